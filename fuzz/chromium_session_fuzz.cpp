// libFuzzer target for the Chromium session log replay: any bytes as a Session_* file, and the
// same bytes behind a valid header. The page it names is always bytes copied out of the log.
// Built by scripts/fuzz chromium-session.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "browser/chromium_session.h"

namespace {

void Check(std::string_view log) {
  const std::string page = quorvane::SelectedPageOfSessionLog(log);
  if (!page.empty() && log.find(page) == std::string_view::npos) {
    std::fprintf(stderr, "page not taken from the log: %s\n", page.c_str());
    std::abort();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  Check(input);
  Check(std::string("SNSS\3\0\0\0", 8) + std::string(input));
  return 0;
}
