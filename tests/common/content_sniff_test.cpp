#include "common/content_sniff.h"

#include <gtest/gtest.h>

#include <string>

namespace quorvane {
namespace {

using namespace std::string_literals;  // "..."s keeps zero bytes

// A BMP file header followed by the size of the header that comes after it.
std::string Bmp(char info_size) { return "BM"s + std::string(12, '\0') + info_size + "\0\0\0"s; }

// An ISO media file's first box: ftyp with a major brand and compatible brands.
std::string Ftyp(const std::string& brands) {
  const std::string body = "ftyp" + brands;
  const auto size = static_cast<char>(4 + body.size());
  return "\0\0\0"s + size + body;
}

TEST(SniffContent, KnowsEachPictureByItsFirstBytes) {
  const struct {
    std::string head;
    const char* type;
    const char* extension;
  } cases[] = {
      {"\xFF\xD8\xFF\xE0\0\x10JFIF\0"s, "image/jpeg", ".jpg"},
      {"\xFF\xD8\xFF\xDB"s, "image/jpeg", ".jpg"},
      {"\x89PNG\r\n\x1A\n\0\0\0\rIHDR"s, "image/png", ".png"},
      {"GIF89a\x01\0\x01\0"s, "image/gif", ".gif"},
      {"GIF87a"s, "image/gif", ".gif"},
      {"RIFF\x24\0\0\0WEBPVP8 "s, "image/webp", ".webp"},
      {"II*\0\x08\0\0\0"s, "image/tiff", ".tif"},
      {"MM\0*\0\0\0\x08"s, "image/tiff", ".tif"},
      {Bmp(40), "image/bmp", ".bmp"},
      {Bmp(124), "image/bmp", ".bmp"},
      {"\0\0\1\0\1\0\x10\x10"s, "image/vnd.microsoft.icon", ".ico"},
      {Ftyp("avif\0\0\0\0mif1miaf"s), "image/avif", ".avif"},
      {Ftyp("mif1\0\0\0\0mif1avifmiaf"s), "image/avif", ".avif"},  // AVIF among the compatible
      {Ftyp("heic\0\0\0\0mif1heic"s), "image/heif", ".heic"},
      {"<svg xmlns=\"http://www.w3.org/2000/svg\"/>", "image/svg+xml", ".svg"},
      {"\xEF\xBB\xBF<?xml version=\"1.0\"?>\n<!-- drawn by hand -->\n"
       "<!DOCTYPE svg PUBLIC \"-//W3C//DTD SVG 1.1//EN\" \"x\">\n<svg>",
       "image/svg+xml", ".svg"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.type);
    const TContentKind kind = SniffContent(c.head);
    EXPECT_TRUE(kind.picture);
    EXPECT_EQ(kind.type, c.type);
    EXPECT_EQ(kind.extension, c.extension);
  }
}

// What image hosts send in place of a picture, and signatures cut short or only nearly right.
TEST(SniffContent, NamesWhatIsNoPicture) {
  const struct {
    std::string head;
    const char* type;
  } cases[] = {
      {"<!DOCTYPE html>\n<html><head><title>Hotlinking not allowed", "text/html"},
      {"\n\n  <HTML>\n<BODY>404 Not Found</BODY></HTML>", "text/html"},
      {"<?xml version=\"1.0\"?>\n<!DOCTYPE html PUBLIC \"-//W3C//DTD XHTML 1.0//EN\" \"x\">\n"
       "<html xmlns=\"http://www.w3.org/1999/xhtml\">",
       "text/html"},
      {"<?xml version=\"1.0\"?><Error><Code>AccessDenied</Code></Error>", "application/xml"},
      {"<svgx>not an svg</svgx>", "text/html"},
      {"{\"error\": \"not found\"}", "application/json"},
      {"%PDF-1.7\n", "application/pdf"},
      {"PK\3\4\x14\0"s, "application/zip"},
      {"Access denied\n", "text/plain"},
      {"Zugriff verweigert – überprüfen", "text/plain"},
      {"", "application/x-empty"},
      {"\xFF\xD8"s, "application/octet-stream"},         // a JPEG signature cut short
      {"\x89PNG\r\n\x1A"s, "application/octet-stream"},  // the same for PNG
      {"RIFF\x24\0\0\0WAVEfmt "s, "application/octet-stream"},
      {Bmp(99), "application/octet-stream"},  // "BM" with a header size no bitmap has
      {"BM", "text/plain"},
      {"\0\0\1\0\0\0"s, "application/octet-stream"},  // an icon file with no image
      {Ftyp("isom\0\0\0\0isomiso2mp41"s), "application/octet-stream"},  // a video
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.head);
    const TContentKind kind = SniffContent(c.head);
    EXPECT_FALSE(kind.picture);
    EXPECT_EQ(kind.type, c.type);
    EXPECT_EQ(kind.extension, "");
  }
  EXPECT_EQ(NotAPictureReason(SniffContent("<html>")), "not a picture (text/html)");
}

// The box size of ftyp bounds the brands read: a brand after the box is another box's bytes.
TEST(SniffContent, ReadsBrandsOnlyInsideTheFirstBox) {
  std::string head = Ftyp("isom\0\0\0\0isom"s) + "\0\0\0\x10" + "avif" + "avifavif";
  EXPECT_FALSE(SniffContent(head).picture);
  // A box claiming more than the head holds is read up to the head's end.
  std::string long_box = "\0\0\x10\0ftypmif1\0\0\0\0avif"s;
  EXPECT_EQ(SniffContent(long_box).type, "image/avif");
}

}  // namespace
}  // namespace quorvane
