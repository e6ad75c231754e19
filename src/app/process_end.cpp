/*
 * Flushes the C output streams first, since _Exit runs no exit handlers.
 */
#include "app/process_end.h"

#include <cstdio>
#include <cstdlib>

namespace quorvane {

void EndProcessWithoutWaiting(int status) {
  std::fflush(nullptr);
  std::_Exit(status);
}

}  // namespace quorvane
