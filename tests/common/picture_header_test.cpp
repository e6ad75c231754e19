/*
 * Builds the first bytes of picture files by hand and checks what ReadPictureHeader and
 * TJpegScanCounter make of them. Be and Le write the numbers, the builders for the formats place
 * them, and tables pair the bytes with the format, size or scan count expected. Both tests also
 * break up their input: the header test cuts each head at every shorter length, and the counter
 * test feeds the same bytes in pieces of several sizes.
 */
#include "common/picture_header.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace quorvane {
namespace {

using namespace std::string_literals;  // "..."s keeps zero bytes

// The lowest bytes of value, most significant first: Be(640, 2) gives 02 80. Higher bits are
// dropped silently, so value must fit in the count given.
std::string Be(uint32_t value, int bytes) {
  std::string out;
  for (int i = bytes - 1; i >= 0; --i) out += static_cast<char>(value >> (8 * i) & 0xFF);
  return out;
}

// The same number with its least significant byte first: Le(640, 2) gives 80 02.
std::string Le(uint32_t value, int bytes) {
  std::string out;
  for (int i = 0; i < bytes; ++i) out += static_cast<char>(value >> (8 * i) & 0xFF);
  return out;
}

// A JPEG segment: its marker, its length and its payload.
std::string Segment(uint8_t marker, const std::string& payload) {
  // The length field counts its own two bytes but not the marker, hence the + 2. That leaves room
  // for a payload of at most 65,533 bytes.
  return "\xFF"s + static_cast<char>(marker) + Be(static_cast<uint32_t>(payload.size() + 2), 2) +
         payload;
}

// A frame header of one component.
std::string Frame(uint8_t marker, uint32_t width, uint32_t height) {
  // Height comes before width in a JPEG frame; swapped, the 640 by 480 case would read as 480 by
  // 640.
  return Segment(marker, "\x08"s + Be(height, 2) + Be(width, 2) + "\x01\x01\x11\x00"s);
}

const std::string kSoi = "\xFF\xD8"s;
const std::string kExif = Segment(0xE1, "Exif\0\0"s + std::string(600, 'x'));

std::string Png(uint32_t width, uint32_t height) {
  // Width lands at offset 16 and height at 20, so a head cut to 22 bytes keeps only half of the
  // height.
  return "\x89PNG\r\n\x1A\n\0\0\0\x0DIHDR"s + Be(width, 4) + Be(height, 4) + "\x08\x06\0\0\0"s;
}

std::string Gif(uint32_t width, uint32_t height) {
  return "GIF89a"s + Le(width, 2) + Le(height, 2) + "\0\0\0"s;
}

std::string WebP(const std::string& chunk) { return "RIFF\0\0\0\0WEBP"s + chunk; }

std::string Bmp(uint32_t info_size, const std::string& sizes) {
  return "BM"s + std::string(12, '\0') + Le(info_size, 4) + sizes + std::string(30, '\0');
}

// A TIFF of one IFD at offset 8 with the given entries (tag, type, value).
std::string Tiff(bool big_endian, const std::vector<std::array<uint32_t, 3>>& entries) {
  const auto n = [&](uint32_t value, int bytes) {
    return big_endian ? Be(value, bytes) : Le(value, bytes);
  };
  std::string out = big_endian ? "MM\0*"s : "II*\0"s;
  out += n(8, 4) + n(static_cast<uint32_t>(entries.size()), 2);
  for (const auto& [tag, type, value] : entries) {
    out += n(tag, 2) + n(type, 2) + n(1, 4);
    // A SHORT (type 3) fills the first two bytes of the four-byte value field in either byte
    // order; written as four big-endian bytes it would land in the last two.
    out += type == 3 ? n(value, 2) + "\0\0"s : n(value, 4);
  }
  return out + n(0, 4);
}

// An ICO of one image at offset 22 whose own header follows the directory.
std::string Ico(const std::string& image) {
  // The 6-byte header and one 16-byte entry make the offset 22. The entry claims 16 by 16, so the
  // 48 and 32000 expected below can come only from the image's own header.
  return "\0\0\1\0\1\0"s + "\x10\x10\0\0\1\0\x20\0"s + Le(static_cast<uint32_t>(image.size()), 4) +
         Le(22, 4) + image;
}

TEST(ReadPictureHeader, ReadsTheSizeWhereEachFormatPutsIt) {
  // VP8X and VP8L store one less than the size (1919 means 1920), and lossy WebP keeps scale bits
  // above the 14 bits of each size. The BMP in an ICO counts picture and mask in its height, so 96
  // stands for 48. In the GIF with an empty screen, flags 0x81 announce a table of 4 colours, the
  // 12 bytes to skip. A recognised format without a usable size still gives its name, with both
  // sizes 0.
  const struct {
    const char* what;
    std::string head;
    const char* format;
    uint32_t width, height;
    bool progressive;
  } cases[] = {
      {"JPEG, baseline", kSoi + kExif + Frame(0xC0, 640, 480), "jpeg", 640, 480, false},
      {"JPEG, progressive, a forged size", kSoi + Frame(0xC2, 32000, 32000), "jpeg", 32000, 32000,
       true},
      {"JPEG, tables and fill bytes before the frame",
       kSoi + Segment(0xDB, std::string(65, '\1')) + "\xFF\xFF\xFF"s + Segment(0xC4, "\0"s) +
           Frame(0xC1, 7, 9),
       "jpeg", 7, 9, false},
      {"JPEG, bytes between segments skipped as a decoder does",
       kSoi + Segment(0xE0, "JFIF\0"s) + "garbage\0"s + Frame(0xCA, 100, 50), "jpeg", 100, 50,
       true},
      {"JPEG, a DHT (C4) is no frame",
       kSoi + Segment(0xC4, Be(0x5000, 2) + Be(0x6000, 2)) + Frame(0xC0, 3, 4), "jpeg", 3, 4,
       false},
      {"JPEG, a scan before any frame", kSoi + Segment(0xDA, "\1\1\0\0\x3F\0"s) + Frame(0xC0, 3, 4),
       "jpeg", 0, 0, false},
      {"JPEG, cut inside the frame", kSoi + Frame(0xC0, 640, 480).substr(0, 6), "jpeg", 0, 0,
       false},
      {"JPEG, a height of 0 (stated later)", kSoi + Frame(0xC0, 640, 0), "jpeg", 0, 0, false},
      {"PNG", Png(300, 200), "png", 300, 200, false},
      {"PNG, no IHDR first", "\x89PNG\r\n\x1A\n\0\0\0\x0DIHDX"s + Be(300, 4) + Be(200, 4), "png", 0,
       0, false},
      {"PNG, cut short", Png(300, 200).substr(0, 22), "png", 0, 0, false},
      {"GIF, its screen", Gif(60, 90), "gif", 60, 90, false},
      {"GIF, a screen of 0: its first image past the colour table and an extension",
       "GIF89a\0\0\0\0\x81\0\0"s + std::string(12, '\7') + "\x21\xF9\x04\1\2\3\4\0"s + "\x2C"s +
           Le(0, 2) + Le(0, 2) + Le(33, 2) + Le(44, 2) + "\0"s,
       "gif", 33, 44, false},
      {"WebP, VP8X canvas", WebP("VP8X\x0A\0\0\0\0\0\0\0"s + Le(1919, 3) + Le(1079, 3)), "webp",
       1920, 1080, false},
      {"WebP, lossless", WebP("VP8L\0\0\0\0\x2F"s + Le((319u) | (239u << 14), 4)), "webp", 320, 240,
       false},
      {"WebP, lossy, with scale bits",
       WebP("VP8 \0\0\0\0\0\0\0\x9D\x01\x2A"s + Le(0x4000 | 320, 2) + Le(0xC000 | 240, 2)), "webp",
       320, 240, false},
      {"WebP, lossy without its start code",
       WebP("VP8 \0\0\0\0\0\0\0\x9D\x01\x2B"s + Le(320, 2) + Le(240, 2)), "webp", 0, 0, false},
      {"BMP", Bmp(40, Le(800, 4) + Le(600, 4)), "bmp", 800, 600, false},
      {"BMP, top down (negative height)", Bmp(124, Le(800, 4) + Le(static_cast<uint32_t>(-600), 4)),
       "bmp", 800, 600, false},
      {"BMP, negative width", Bmp(40, Le(static_cast<uint32_t>(-8), 4) + Le(6, 4)), "bmp", 0, 0,
       false},
      {"BMP, OS/2 core header", Bmp(12, Le(64, 2) + Le(32, 2)), "bmp", 64, 32, false},
      {"TIFF, little-endian SHORTs", Tiff(false, {{254, 4, 0}, {256, 3, 1024}, {257, 3, 768}}),
       "tiff", 1024, 768, false},
      {"TIFF, big-endian LONGs", Tiff(true, {{257, 4, 70000}, {256, 4, 80000}}), "tiff", 80000,
       70000, false},
      {"TIFF, no height", Tiff(false, {{256, 3, 1024}}), "tiff", 0, 0, false},
      {"ICO, its own BMP header (colours and mask)", Ico(Le(40, 4) + Le(48, 4) + Le(96, 4)), "ico",
       48, 48, false},
      {"ICO, an embedded PNG larger than the directory says", Ico(Png(32000, 32000)), "ico", 32000,
       32000, false},
      {"ICO, its image past the head", Ico(""), "ico", 0, 0, false},
      {"PNM", "P6\n# made by hand\n640 480\n255\n"s, "pnm", 640, 480, false},
      {"PNM, the height may go on past the head", "P5 640 48"s, "pnm", 0, 0, false},
      {"not a picture", "<html>", "", 0, 0, false},
      {"nothing", "", "", 0, 0, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const TPictureHeader header = ReadPictureHeader(c.head);
    EXPECT_EQ(header.format, c.format);
    EXPECT_EQ(header.width, c.width);
    EXPECT_EQ(header.height, c.height);
    EXPECT_EQ(header.HasSize(), c.width > 0);
    EXPECT_EQ(header.progressive, c.progressive);
    // A head cut anywhere states the same size or none.
    for (size_t cut = 0; cut < c.head.size(); ++cut) {
      // The PNM case shows why this matters: cut after "640 48", the height must count as unknown,
      // not as 48.
      const TPictureHeader part = ReadPictureHeader(c.head.substr(0, cut));
      if (part.HasSize()) {
        EXPECT_EQ(part.width, c.width) << cut;
        EXPECT_EQ(part.height, c.height) << cut;
      }
    }
  }
  EXPECT_EQ(ReadPictureHeader(kSoi + Frame(0xC2, 32000, 32000)).Pixels(), 1'024'000'000u);
}

// A progressive JPEG's frame, then count scans of one component, each with a little data.
std::string Scans(int count, const std::string& data) {
  std::string out = kSoi + kExif + Frame(0xC2, 64, 64) + Segment(0xC4, std::string(17, '\0'));
  // The segment's length covers only the six bytes of scan header; data lies outside it, so the
  // next marker has to be searched for.
  for (int i = 0; i < count; ++i) out += Segment(0xDA, "\1\1\0\0\0\0"s) + data;
  return out + "\xFF\xD9"s;
}

TEST(JpegScanCounter, CountsTheScansInPiecesOfAnySize) {
  // A stated length of 1 is impossible, since the field counts itself, and it ends the counting at
  // once. The cut case drops 12 of the last 13 bytes (10 of scan segment, 1 of data, 2 of end
  // marker), which leaves a lone FF of the fourth scan: three count, and the counter is not done.
  const struct {
    const char* what;
    std::string bytes;
    uint64_t scans;
    bool done;
  } cases[] = {
      {"none", kSoi + Frame(0xC0, 8, 8) + "\xFF\xD9"s, 0, true},
      {"one", Scans(1, "\x12\x34"s), 1, true},
      {"8000 repeated", Scans(8000, "\x5A"s), 8000, true},
      // Stuffed FF 00, restarts and fill bytes are data; "FF DA" inside a segment is no scan.
      {"data with FF 00, RST and fill", Scans(3, "\xFF\x00\x01\xFF\xD3\x02\xFF\xFF\xFF\x00"s), 3,
       true},
      {"an Exif thumbnail's scans do not count",
       kSoi + Segment(0xE1, "Exif\0\0"s + Scans(5, "\1"s)) + Frame(0xC0, 8, 8) +
           Segment(0xDA, "\1\1\0\0\0\0"s) + "\1\2"s + "\xFF\xD9"s,
       1, true},
      {"scans after the end of the image do not count", Scans(2, "\1"s) + Scans(9, "\1"s), 2, true},
      {"garbage between segments is skipped",
       kSoi + "junk"s + Segment(0xDA, "\1\1\0\0\0\0"s) + "\1"s + "\0\0"s + Segment(0xDA, "\1"s), 2,
       false},
      {"no JPEG", "\x89PNG\r\n\x1A\n"s + Segment(0xDA, ""), 0, true},
      {"a length below 2", kSoi + "\xFF\xDA\0\1"s + Segment(0xDA, ""), 0, true},
      {"cut short", Scans(4, "\x10"s).substr(0, Scans(4, "\x10"s).size() - 12), 3, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // Pieces of one byte split the markers and lengths, so the counter must carry its place from
    // one Feed to the next. Each piece size starts with a fresh counter because of that state.
    for (const size_t piece : {size_t{1}, size_t{2}, size_t{3}, size_t{7}, size_t{4096}}) {
      TJpegScanCounter counter;
      for (size_t at = 0; at < c.bytes.size(); at += piece) counter.Feed(c.bytes.substr(at, piece));
      EXPECT_EQ(counter.Scans(), c.scans) << piece;
      EXPECT_EQ(counter.Done(), c.done) << piece;
    }
  }
}

}  // namespace
}  // namespace quorvane
