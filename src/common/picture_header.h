// The size a picture states in its header, read from its first bytes without decoding it, and
// the count of a JPEG's scans: what a decoder would have to allocate and work through, known
// before it starts. Beside content_sniff.h, which names a body's kind from the same bytes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace quorvane {

// How many of a file's first bytes ReadPictureHeader is usually handed: past the headers a JPEG
// usually puts before its frame (Exif with its thumbnail, an ICC profile), and a BMP's, ICO's or
// TIFF's first entries.
inline constexpr size_t kPictureHeaderBytes = 64 * 1024;

struct TPictureHeader {
  // "jpeg", "png", "gif", "webp", "bmp", "tiff", "ico", "pnm"; empty: none of these.
  std::string format;
  // The size the header states; both 0 when the head does not state it (cut short, damaged,
  // or a size of 0).
  uint32_t width = 0;
  uint32_t height = 0;
  bool progressive = false;  // a JPEG whose frame is progressive (SOF2, SOF6, SOF10, SOF14)

  bool HasSize() const { return width > 0 && height > 0; }
  uint64_t Pixels() const { return uint64_t{width} * height; }
};

// The header of the picture that head begins with. The size comes from where its format puts
// it: a JPEG's first frame header (SOF0-SOF15 but DHT, JPG and DAC), a PNG's IHDR, a GIF's
// logical screen (its first image when the screen states 0), a WebP's VP8X canvas or its VP8 or
// VP8L bitstream header, a BMP's info header (its height without sign), a TIFF's first image
// (ImageWidth and ImageLength), the largest image of an ICO (every entry's own PNG or BMP header
// must be in head, else no size), a PNM's text header. Reads nothing past head; more bytes never
// change a size once stated. Never throws; any thread.
TPictureHeader ReadPictureHeader(std::string_view head);

// Counts the scans (SOS segments) of a JPEG stream handed over in pieces of any size: walks its
// segments by their lengths and the entropy-coded data after each scan header to the next
// marker, so the bytes of an Exif thumbnail or a comment never count. Stops at the end of the
// image (EOI) or at bytes that are no JPEG, after which Feed ignores what it is given. Any split
// of the same bytes gives the same count. Memory and time are linear in the bytes fed, with a
// constant state. Never throws; one thread at a time.
class TJpegScanCounter {
 public:
  void Feed(std::string_view bytes);
  uint64_t Scans() const { return scans_; }
  // The end of the image was reached, or the bytes stopped being a JPEG.
  bool Done() const { return state_ == TState::kDone; }

 private:
  enum class TState {
    kSignature,  // the first two bytes, FF D8
    kMarker,     // expecting FF and a marker code
    kLength,     // the two bytes of a segment's length
    kSkip,       // a segment's payload
    kEntropy,    // the data after a scan header, up to the next marker that is not RSTn
    kDone,
  };
  TState state_ = TState::kSignature;
  uint32_t position_ = 0;  // bytes of the current field already seen
  uint8_t marker_ = 0;     // the marker whose segment is read
  uint32_t remaining_ = 0;
  bool after_ff_ = false;  // kMarker: FF seen (fill bytes too); kEntropy: the last byte was FF
  uint64_t scans_ = 0;
};

}  // namespace quorvane
