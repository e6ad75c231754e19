// What the fuzz targets share: a broken invariant ends the run with its name and the text it
// broke on, and inputs are handed over in buffers of exactly their size, so that AddressSanitizer
// catches any read past their end.
#pragma once

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>

namespace quorvane::fuzz {

[[noreturn]] inline void Fail(const char* what, std::string_view detail = {}) {
  std::fprintf(stderr, "invariant broken: %s [%.*s]\n", what, static_cast<int>(detail.size()),
               detail.data());
  std::abort();
}

inline void Check(bool holds, const char* what, std::string_view detail = {}) {
  if (!holds) Fail(what, detail);
}

// A copy of some bytes in a heap block of exactly their size (std::string keeps spare room
// behind its text, where a read past the end would go unnoticed).
class TExactBytes {
 public:
  explicit TExactBytes(std::string_view bytes)
      : size_(bytes.size()), data_(new char[bytes.size()]) {
    if (size_ > 0) std::memcpy(data_.get(), bytes.data(), size_);
  }
  // Even an empty text has a block of its own (of size 0), so any read of it is caught.
  std::string_view View() const { return {data_.get(), size_}; }

 private:
  std::size_t size_;
  std::unique_ptr<char[]> data_;
};

}  // namespace quorvane::fuzz
