/*
 * Recognises a picture by its first bytes and reads its width and height from the header without
 * decoding it. ReadPictureHeader picks a format function by signature; that function reads numbers
 * through TBytes, whose reads yield nullopt past the end, and sets a size through WithSize only
 * when both sides are known and above zero. A head that is cut short after its signature thus
 * still gives the format's name. TJpegScanCounter works apart from this: it is fed a JPEG in
 * pieces of any length and counts the scans, keeping its place between calls in its members.
 */
#include "common/picture_header.h"

#include <algorithm>
#include <cstring>
#include <optional>

namespace quorvane {
namespace {

using namespace std::string_view_literals;

// Reads of fixed-size numbers at an offset; nullopt when they would reach past the bytes.
class TBytes {
 public:
  explicit TBytes(std::string_view bytes) : bytes_(bytes) {}
  size_t Size() const { return bytes_.size(); }
  bool Has(size_t at, size_t count) const {
    // Subtracting after the first test avoids the overflow that at + count could have with a large
    // offset taken from the file.
    return at <= bytes_.size() && count <= bytes_.size() - at;
  }
  std::optional<uint8_t> U8(size_t at) const {
    if (!Has(at, 1)) return std::nullopt;
    return static_cast<uint8_t>(bytes_[at]);
  }
  std::optional<uint32_t> Unsigned(size_t at, size_t count, bool big_endian) const {
    if (!Has(at, count)) return std::nullopt;
    uint32_t value = 0;
    for (size_t i = 0; i < count; ++i) {
      // The most significant byte is taken first in either order: bytes 34 12 read as
      // little-endian give 0x1234. Callers ask for at most 4 bytes, which is what value can hold.
      const auto byte = static_cast<uint8_t>(bytes_[at + (big_endian ? i : count - 1 - i)]);
      value = value << 8 | byte;
    }
    return value;
  }
  std::optional<uint32_t> Be16(size_t at) const { return Unsigned(at, 2, true); }
  std::optional<uint32_t> Be32(size_t at) const { return Unsigned(at, 4, true); }
  std::optional<uint32_t> Le16(size_t at) const { return Unsigned(at, 2, false); }
  std::optional<uint32_t> Le24(size_t at) const { return Unsigned(at, 3, false); }
  std::optional<uint32_t> Le32(size_t at) const { return Unsigned(at, 4, false); }
  bool Matches(size_t at, std::string_view text) const {
    return Has(at, text.size()) && bytes_.substr(at, text.size()) == text;
  }

 private:
  std::string_view bytes_;
};

struct TSize {
  uint32_t width = 0;
  uint32_t height = 0;
};

TPictureHeader WithSize(const char* format, std::optional<uint32_t> width,
                        std::optional<uint32_t> height) {
  TPictureHeader header;
  header.format = format;
  // Both sides or neither: a width of 640 with a height of 0 leaves the size unset.
  if (width && height && *width > 0 && *height > 0) {
    header.width = *width;
    header.height = *height;
  }
  return header;
}

// A marker of a frame header: SOF0-SOF15 but DHT (C4), JPG (C8) and DAC (CC).
bool IsFrameMarker(uint8_t marker) {
  return marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC;
}

// A marker that stands alone, without a length: RST0-RST7 and TEM.
bool IsStandaloneMarker(uint8_t marker) {
  return (marker >= 0xD0 && marker <= 0xD7) || marker == 0x01;
}

// Walks the segments from just after the two signature bytes to the first frame header. The result
// is "jpeg" without a size when the bytes run out, a length is below 2, or a start, end or scan
// marker comes first.
TPictureHeader Jpeg(const TBytes& bytes) {
  TPictureHeader header;
  header.format = "jpeg";
  size_t at = 2;
  while (at < bytes.Size()) {
    // As a decoder does: bytes between segments are skipped to the next FF, fill bytes (FF)
    // before a marker code too.
    while (at < bytes.Size() && *bytes.U8(at) != 0xFF) ++at;
    while (at < bytes.Size() && *bytes.U8(at) == 0xFF) ++at;
    const std::optional<uint8_t> marker = bytes.U8(at);
    if (!marker) break;
    ++at;
    if (*marker == 0x00 || IsStandaloneMarker(*marker)) continue;      // FF 00 is no marker
    if (*marker == 0xD8 || *marker == 0xD9 || *marker == 0xDA) break;  // no frame before these
    const std::optional<uint32_t> length = bytes.Be16(at);
    if (!length || *length < 2) break;
    if (IsFrameMarker(*marker)) {
      // Length, precision, then the number of lines and the number of samples per line.
      const std::optional<uint32_t> height = bytes.Be16(at + 3);
      const std::optional<uint32_t> width = bytes.Be16(at + 5);
      if (!height || !width) break;
      header = WithSize("jpeg", width, height);
      header.progressive = *marker == 0xC2 || *marker == 0xC6 || *marker == 0xCA || *marker == 0xCE;
      break;
    }
    // at still points at the length field, which counts its own two bytes: a length of 16 moves 16
    // bytes on, to the next marker.
    at += *length;
  }
  return header;
}

TPictureHeader Png(const TBytes& bytes) {
  // IHDR has to be the first chunk: after 8 signature bytes and 4 of length its name is at 12, and
  // its data starts at 16.
  if (!bytes.Matches(12, "IHDR")) return WithSize("png", {}, {});
  return WithSize("png", bytes.Be32(16), bytes.Be32(20));
}

TPictureHeader Gif(const TBytes& bytes) {
  const std::optional<uint32_t> width = bytes.Le16(6);
  const std::optional<uint32_t> height = bytes.Le16(8);
  if (!width || !height) return WithSize("gif", {}, {});
  if (*width > 0 && *height > 0) return WithSize("gif", width, height);
  // A screen of 0: the first image's size, past the colour table and any extensions.
  const std::optional<uint8_t> flags = bytes.U8(10);
  if (!flags) return WithSize("gif", {}, {});
  size_t at = 13;
  // Bit 7 says that a global colour table follows; the low three bits n give 2 << n colours of 3
  // bytes. With n = 7 that is 256 colours in 768 bytes, and at becomes 781.
  if (*flags & 0x80) at += 3 * (size_t{2} << (*flags & 7));
  for (;;) {
    const std::optional<uint8_t> block = bytes.U8(at);
    if (block == 0x2C) return WithSize("gif", bytes.Le16(at + 5), bytes.Le16(at + 7));
    if (block != 0x21) return WithSize("gif", {}, {});
    at += 2;  // the introducer and the label, then sub-blocks up to one of size 0
    for (;;) {
      const std::optional<uint8_t> size = bytes.U8(at);
      if (!size) return WithSize("gif", {}, {});
      // Moves past the size byte and its data. A size of 0 ends the extension, and the outer loop
      // looks at the next block.
      at += 1 + *size;
      if (*size == 0) break;
    }
  }
}

TPictureHeader WebP(const TBytes& bytes) {
  if (bytes.Matches(12, "VP8X")) {
    const std::optional<uint32_t> width = bytes.Le24(24);
    const std::optional<uint32_t> height = bytes.Le24(27);
    if (!width || !height) return WithSize("webp", {}, {});
    // Each side is stored less one in 24 bits: 799 means 800.
    return WithSize("webp", *width + 1, *height + 1);
  }
  if (bytes.Matches(12, "VP8L")) {
    const std::optional<uint32_t> bits = bytes.Le32(21);
    if (bytes.U8(20) != 0x2F || !bits) return WithSize("webp", {}, {});
    // Two 14-bit fields, each holding a side less one: the lowest bits are the width, the next 14
    // the height. 0x3FFF gives 16384.
    return WithSize("webp", (*bits & 0x3FFF) + 1, (*bits >> 14 & 0x3FFF) + 1);
  }
  if (bytes.Matches(12, "VP8 ")) {
    // The start code after the 3-byte frame tag is present in key frames only, and the size
    // follows it.
    if (!bytes.Matches(23, "\x9D\x01\x2A"sv)) return WithSize("webp", {}, {});
    const std::optional<uint32_t> width = bytes.Le16(26);
    const std::optional<uint32_t> height = bytes.Le16(28);
    if (!width || !height) return WithSize("webp", {}, {});
    return WithSize("webp", *width & 0x3FFF, *height & 0x3FFF);  // the top bits are a scale
  }
  return WithSize("webp", {}, {});
}

// The absolute value of a 32-bit two's complement number. Negating in unsigned arithmetic is
// defined for 0x80000000 too, where the signed negation would overflow: the result is 2147483648.
std::optional<uint32_t> Magnitude(std::optional<uint32_t> value) {
  if (!value) return std::nullopt;
  const auto signed_value = static_cast<int32_t>(*value);
  return signed_value < 0 ? 0u - *value : *value;
}

TPictureHeader Bmp(const TBytes& bytes) {
  const std::optional<uint32_t> info_size = bytes.Le32(14);
  // An info header of 12 bytes is the core kind with 16-bit sides; for other sizes the sides are
  // read as 32-bit numbers.
  if (info_size == 12u) return WithSize("bmp", bytes.Le16(18), bytes.Le16(20));
  const std::optional<uint32_t> width = bytes.Le32(18);
  if (!width || static_cast<int32_t>(*width) < 0) return WithSize("bmp", {}, {});
  return WithSize("bmp", width, Magnitude(bytes.Le32(22)));  // negative: stored top down
}

// Follows the offset at byte 4 to the first directory: a two-byte count, then entries of 12 bytes
// with tag, type, count and value. The scan ends as soon as tags 256 (width) and 257 (height) have
// both been read.
TPictureHeader Tiff(const TBytes& bytes) {
  const bool big_endian = bytes.Matches(0, "MM");
  const std::optional<uint32_t> ifd = bytes.Unsigned(4, 4, big_endian);
  if (!ifd) return WithSize("tiff", {}, {});
  const std::optional<uint32_t> entries = bytes.Unsigned(*ifd, 2, big_endian);
  if (!entries) return WithSize("tiff", {}, {});
  std::optional<uint32_t> width, height;
  for (uint32_t i = 0; i < *entries; ++i) {
    // Widened first so that a large offset does not wrap in 32 bits. With the directory at 8,
    // entry 1 is at 22.
    const size_t entry = size_t{*ifd} + 2 + 12 * size_t{i};
    const std::optional<uint32_t> tag = bytes.Unsigned(entry, 2, big_endian);
    const std::optional<uint32_t> type = bytes.Unsigned(entry + 2, 2, big_endian);
    if (!tag || !type) return WithSize("tiff", {}, {});
    if (*tag != 256 && *tag != 257) continue;
    // A SHORT (3) sits in the first two bytes of the value field, a LONG (4) fills it.
    std::optional<uint32_t> value;
    if (*type == 3) value = bytes.Unsigned(entry + 8, 2, big_endian);
    if (*type == 4) value = bytes.Unsigned(entry + 8, 4, big_endian);
    if (!value) return WithSize("tiff", {}, {});
    (*tag == 256 ? width : height) = value;
    if (width && height) break;
  }
  return WithSize("tiff", width, height);
}

// Reports the largest image by area, the earlier one on a tie. One entry whose header is out of
// reach leaves the whole size unknown, since that image might be the largest.
TPictureHeader Ico(const TBytes& bytes) {
  const std::optional<uint32_t> count = bytes.Le16(4);
  if (!count || *count == 0) return WithSize("ico", {}, {});
  TSize largest;
  for (uint32_t i = 0; i < *count; ++i) {
    const size_t entry = 6 + 16 * size_t{i};
    const std::optional<uint32_t> offset = bytes.Le32(entry + 12);
    if (!offset) return WithSize("ico", {}, {});
    // Each image states its own size in its own header; the directory's bytes say at most 256.
    TSize size;
    if (bytes.Matches(*offset, "\x89PNG\r\n\x1A\n"sv)) {
      const std::optional<uint32_t> width = bytes.Be32(size_t{*offset} + 16);
      const std::optional<uint32_t> height = bytes.Be32(size_t{*offset} + 20);
      if (!bytes.Matches(size_t{*offset} + 12, "IHDR") || !width || !height) {
        return WithSize("ico", {}, {});
      }
      size = {*width, *height};
    } else {
      const std::optional<uint32_t> width = Magnitude(bytes.Le32(size_t{*offset} + 4));
      const std::optional<uint32_t> height = Magnitude(bytes.Le32(size_t{*offset} + 8));
      if (!width || !height) return WithSize("ico", {}, {});
      size = {*width, *height / 2};  // the height of the colours and of the mask together
    }
    // The areas are compared in 64 bits, where the product of two 32-bit sides fits.
    if (uint64_t{size.width} * size.height > uint64_t{largest.width} * largest.height) {
      largest = size;
    }
  }
  return WithSize("ico", largest.width, largest.height);
}

bool IsPnmBlank(uint8_t c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\f'; }

TPictureHeader Pnm(const TBytes& bytes) {
  // "P1".."P6", then the width and the height in decimal, between blanks and "#" comments.
  size_t at = 2;
  uint32_t numbers[2] = {0, 0};
  for (uint32_t& number : numbers) {
    for (;;) {
      const std::optional<uint8_t> c = bytes.U8(at);
      if (!c) return WithSize("pnm", {}, {});
      if (*c == '#') {
        while (bytes.U8(at) && bytes.U8(at) != '\n') ++at;
      } else if (IsPnmBlank(*c)) {
        ++at;
      } else {
        break;
      }
    }
    uint64_t value = 0;
    size_t digits = 0;
    for (std::optional<uint8_t> c = bytes.U8(at); c && *c >= '0' && *c <= '9'; c = bytes.U8(at)) {
      value = value * 10 + (*c - '0');
      // Checked after each digit, so the 64-bit value cannot overflow, however many digits come.
      if (value > UINT32_MAX) return WithSize("pnm", {}, {});
      ++at;
      ++digits;
    }
    // The number must end inside head: a longer one may follow.
    const std::optional<uint8_t> after = bytes.U8(at);
    if (digits == 0 || !after || !(IsPnmBlank(*after) || *after == '#')) {
      return WithSize("pnm", {}, {});
    }
    number = static_cast<uint32_t>(value);
  }
  return WithSize("pnm", numbers[0], numbers[1]);
}

}  // namespace

TPictureHeader ReadPictureHeader(std::string_view head) {
  const TBytes bytes(head);
  if (bytes.Matches(0, "\xFF\xD8"sv)) return Jpeg(bytes);
  if (bytes.Matches(0, "\x89PNG\r\n\x1A\n"sv)) return Png(bytes);
  if (bytes.Matches(0, "GIF87a") || bytes.Matches(0, "GIF89a")) return Gif(bytes);
  if (bytes.Matches(0, "RIFF") && bytes.Matches(8, "WEBP")) return WebP(bytes);
  // The sv suffix keeps the zero bytes in the signature; a plain literal would end at the first
  // one.
  if (bytes.Matches(0, "II*\0"sv) || bytes.Matches(0, "MM\0*"sv)) return Tiff(bytes);
  if (bytes.Matches(0, "BM")) return Bmp(bytes);
  if (bytes.Matches(0, "\0\0\1\0"sv)) return Ico(bytes);
  if (bytes.Size() >= 3 && head[0] == 'P' && head[1] >= '1' && head[1] <= '6' &&
      IsPnmBlank(static_cast<uint8_t>(head[2]))) {
    return Pnm(bytes);
  }
  return {};
}

// A state machine over the stream: signature, marker, length, skip, and after a scan header the
// entropy-coded data up to the next real marker. The place is kept in state_, position_,
// remaining_ and after_ff_, so a piece may end at any byte. Pieces must come in order; once kDone
// is reached the rest is ignored.
void TJpegScanCounter::Feed(std::string_view bytes) {
  size_t at = 0;
  while (at < bytes.size() && state_ != TState::kDone) {
    const auto byte = static_cast<uint8_t>(bytes[at]);
    switch (state_) {
      case TState::kSignature:
        if (byte != (position_ == 0 ? 0xFF : 0xD8)) {
          state_ = TState::kDone;
          break;
        }
        ++at;
        if (++position_ == 2) state_ = TState::kMarker;
        break;
      case TState::kEntropy:
        if (!after_ff_) {
          // The data itself: on to its next FF at once.
          const void* ff = std::memchr(bytes.data() + at, 0xFF, bytes.size() - at);
          if (!ff) {
            at = bytes.size();
            break;
          }
          at = static_cast<size_t>(static_cast<const char*>(ff) - bytes.data()) + 1;
          after_ff_ = true;
          break;
        }
        ++at;
        if (byte == 0xFF) break;  // fill
        after_ff_ = false;
        if (byte == 0x00 || (byte >= 0xD0 && byte <= 0xD7)) break;  // a stuffed FF, a restart
        state_ = TState::kMarker;
        after_ff_ = true;
        --at;  // the marker code, read again in kMarker
        break;
      case TState::kMarker:
        ++at;
        if (!after_ff_) {
          after_ff_ = byte == 0xFF;  // anything else before a marker is skipped, as decoders do
          break;
        }
        if (byte == 0xFF) break;  // fill
        after_ff_ = false;
        if (byte == 0x00 || IsStandaloneMarker(byte)) break;
        if (byte == 0xD8 || byte == 0xD9) {
          state_ = TState::kDone;
          break;
        }
        marker_ = byte;
        state_ = TState::kLength;
        position_ = 0;
        remaining_ = 0;
        break;
      case TState::kLength:
        ++at;
        remaining_ = remaining_ << 8 | byte;
        if (++position_ < 2) break;
        if (remaining_ < 2) {
          state_ = TState::kDone;
          break;
        }
        remaining_ -= 2;
        // Counted once the scan header's length is complete, so a scan cut off in its data counts
        // too.
        if (marker_ == 0xDA) ++scans_;
        state_ = TState::kSkip;
        break;
      case TState::kSkip: {
        const size_t skipped = std::min<size_t>(remaining_, bytes.size() - at);
        at += skipped;
        remaining_ -= static_cast<uint32_t>(skipped);
        break;
      }
      case TState::kDone:
        break;
    }
    // Tested after each step, so that a length of 2, with nothing to skip, moves on at once too. A
    // scan header leads to entropy-coded data, other segments to the next marker.
    if (state_ == TState::kSkip && remaining_ == 0) {
      state_ = marker_ == 0xDA ? TState::kEntropy : TState::kMarker;
      after_ff_ = false;
    }
  }
}

}  // namespace quorvane
