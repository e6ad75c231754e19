// libFuzzer target for the picture header reader and the JPEG scan counter: any bytes, handed
// over in a buffer of exactly their size. A stated size must be the bytes where its format puts
// it (a plain model of PNG, GIF, WebP and JPEG frames), a head cut anywhere states the same size
// or none, and the scan counter gives the same count for any split of the same bytes, never more
// than the FF DA pairs in them. Built and run by scripts/fuzz (clang++, -fsanitize=fuzzer,
// address,undefined).
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "common/picture_header.h"
#include "fuzz_support.h"

namespace {

using quorvane::ReadPictureHeader;
using quorvane::TJpegScanCounter;
using quorvane::TPictureHeader;
using quorvane::fuzz::Check;
using quorvane::fuzz::TExactBytes;

uint32_t At(std::string_view bytes, size_t at, size_t count, bool big_endian) {
  uint32_t value = 0;
  for (size_t i = 0; i < count; ++i) {
    value = value << 8 | static_cast<uint8_t>(bytes[at + (big_endian ? i : count - 1 - i)]);
  }
  return value;
}

// Where the model knows the place of the size, the size stated must be the bytes found there.
void CheckPlace(std::string_view bytes, const TPictureHeader& header) {
  if (!header.HasSize()) return;
  const std::string& format = header.format;
  if (format == "png") {
    Check(bytes.size() >= 24 && header.width == At(bytes, 16, 4, true) &&
              header.height == At(bytes, 20, 4, true),
          "a PNG's size is its IHDR's", bytes);
  } else if (format == "gif") {
    const uint32_t width = At(bytes, 6, 2, false), height = At(bytes, 8, 2, false);
    if (width > 0 && height > 0) {
      Check(header.width == width && header.height == height, "a GIF's size is its screen's",
            bytes);
    }
    Check(header.width <= 0xFFFF && header.height <= 0xFFFF, "a GIF's size fits 16 bits", bytes);
  } else if (format == "webp") {
    const std::string_view chunk = bytes.substr(12, 4);
    if (chunk == "VP8X") {
      Check(header.width == At(bytes, 24, 3, false) + 1 &&
                header.height == At(bytes, 27, 3, false) + 1,
            "a VP8X canvas", bytes);
    } else if (chunk == "VP8L") {
      const uint32_t bits = At(bytes, 21, 4, false);
      Check(header.width == (bits & 0x3FFF) + 1 && header.height == ((bits >> 14) & 0x3FFF) + 1,
            "a VP8L size", bytes);
    } else {
      Check(chunk == "VP8 " && header.width <= 0x3FFF && header.height <= 0x3FFF,
            "a VP8 size of 14 bits", bytes);
    }
  } else if (format == "jpeg") {
    // Some frame marker in the bytes states this size.
    bool found = false;
    for (size_t i = 2; i + 9 <= bytes.size() && !found; ++i) {
      const auto marker = static_cast<uint8_t>(bytes[i + 1]);
      found = static_cast<uint8_t>(bytes[i]) == 0xFF && marker >= 0xC0 && marker <= 0xCF &&
              marker != 0xC4 && marker != 0xC8 && marker != 0xCC &&
              At(bytes, i + 5, 2, true) == header.height &&
              At(bytes, i + 7, 2, true) == header.width;
    }
    Check(found, "a JPEG's size is a frame header's", bytes);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  const TExactBytes exact(input);
  const std::string_view bytes = exact.View();

  const TPictureHeader header = ReadPictureHeader(bytes);
  Check(header.HasSize() == (header.width > 0), "a size has both sides or none", bytes);
  Check(!header.progressive || header.format == "jpeg", "only a JPEG is progressive", bytes);
  CheckPlace(bytes, header);
  // A head cut short states the same size or none (each cut in a buffer of its own size).
  for (size_t cut : {size / 2, size / 3, size > 0 ? size - 1 : 0}) {
    const TExactBytes part_bytes(bytes.substr(0, cut));
    const TPictureHeader part = ReadPictureHeader(part_bytes.View());
    if (part.HasSize()) {
      Check(part.width == header.width && part.height == header.height &&
                part.format == header.format,
            "a cut head states another size", bytes);
    }
  }

  TJpegScanCounter whole;
  whole.Feed(bytes);
  uint64_t pairs = 0;
  for (size_t i = 0; i + 1 < size; ++i) {
    if (static_cast<uint8_t>(bytes[i]) == 0xFF && static_cast<uint8_t>(bytes[i + 1]) == 0xDA) {
      ++pairs;
    }
  }
  Check(whole.Scans() <= pairs, "more scans than FF DA pairs", bytes);
  // The same bytes in pieces whose sizes the first byte chooses.
  const size_t piece = size > 0 ? 1 + static_cast<uint8_t>(bytes[0]) % 13 : 1;
  TJpegScanCounter pieces;
  for (size_t at = 0; at < size; at += piece) {
    const TExactBytes chunk(bytes.substr(at, piece));
    pieces.Feed(chunk.View());
  }
  Check(pieces.Scans() == whole.Scans() && pieces.Done() == whole.Done(),
        "a split changed the scan count", bytes);
  return 0;
}
