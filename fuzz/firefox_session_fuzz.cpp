// libFuzzer target for the Firefox session store reader: any bytes as a whole recovery.jsonlz4
// (damaged LZ4 frames, wrong sizes) and as the JSON inside one (odd JSON). Checks that a decoded
// frame has exactly the size its header claims. Built and run by scripts/fuzz firefox-session.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string_view>

#include "browser/firefox_session.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  if (const auto json = quorvane::DecodeMozLz4(input)) {
    const std::uint32_t claimed =
        static_cast<std::uint32_t>(data[8]) | static_cast<std::uint32_t>(data[9]) << 8 |
        static_cast<std::uint32_t>(data[10]) << 16 | static_cast<std::uint32_t>(data[11]) << 24;
    if (json->size() != claimed) {
      std::fprintf(stderr, "decoded %zu bytes, the header claims %u\n", json->size(), claimed);
      std::abort();
    }
    (void)quorvane::SelectedPageOfSession(*json);
  }
  (void)quorvane::SelectedPageOfSession(input);
  return 0;
}
