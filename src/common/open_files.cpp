/*
 * Reads and raises the process's soft limit on open descriptors through getrlimit and setrlimit.
 */
#include "common/open_files.h"

#include <sys/resource.h>

#include <algorithm>
#include <limits>

namespace quorvane {

std::uint64_t RaiseOpenFileLimit() {
  rlimit limit{};
  if (getrlimit(RLIMIT_NOFILE, &limit) != 0) return OpenFileLimit();
  // Never below the current soft limit: 1024 soft with 1048576 hard gives 65536, while a soft
  // limit of 100000 stays.
  const rlim_t wanted =
      std::max(limit.rlim_cur, std::min<rlim_t>(limit.rlim_max, kHighestOpenFiles));
  if (wanted != limit.rlim_cur) {
    limit.rlim_cur = wanted;
    setrlimit(RLIMIT_NOFILE, &limit);  // refused: the old limit stays, and the batch sizes to it
  }
  return OpenFileLimit();
}

std::uint64_t OpenFileLimit() {
  rlimit limit{};
  if (getrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY) {
    return std::numeric_limits<std::uint64_t>::max();
  }
  return limit.rlim_cur;
}

}  // namespace quorvane
