/*
 * Tells a body's kind by testing its first bytes from the most certain evidence to the least.
 * Fixed binary signatures come first, then the brands of an ISO media box, and what remains goes
 * to the text tests. Those look for a root element, a known HTML opening, XML and JSON, and fall
 * back to plain text or unknown bytes, so an answer always comes out. The functions share no state
 * and work on views of the caller's buffer.
 */
#include "common/content_sniff.h"

#include <algorithm>
#include <cstdint>

#include "common/text.h"

namespace quorvane {
namespace {

bool StartsWith(std::string_view text, std::string_view prefix) {
  return text.substr(0, prefix.size()) == prefix;
}

bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\f'; }

std::string_view SkipBlanks(std::string_view text) {
  size_t i = 0;
  while (i < text.size() && IsBlank(text[i])) ++i;
  return text.substr(i);
}

// Does no bounds check: the caller must make sure that at + 4 bytes are there. The cast to
// unsigned char keeps a byte of 0x80 or more from being sign-extended over the higher bits.
uint32_t LittleEndian32(std::string_view bytes, size_t at) {
  uint32_t value = 0;
  for (size_t i = 0; i < 4; ++i) {
    value |= static_cast<uint32_t>(static_cast<unsigned char>(bytes[at + i])) << (8 * i);
  }
  return value;
}

uint32_t BigEndian32(std::string_view bytes, size_t at) {
  uint32_t value = 0;
  for (size_t i = 0; i < 4; ++i) {
    value = value << 8 | static_cast<unsigned char>(bytes[at + i]);
  }
  return value;
}

// An ISO base media file's first box is "ftyp": its major brand and its compatible brands name
// what the file is.
TContentKind IsoMediaKind(std::string_view head) {
  if (head.size() < 16 || head.substr(4, 4) != "ftyp") return {};
  // The box's own size is clamped to the head, so a huge value cannot lead the loop past the bytes
  // at hand; a size below 12 leaves no brand to read.
  const size_t box_end = std::min<size_t>(BigEndian32(head, 0), head.size());
  bool avif = false, heif = false;
  // Bytes 12 to 15 are the minor version, not a brand, hence the first step of 8: a 24-byte box is
  // read at 8, 16 and 20.
  for (size_t at = 8; at + 4 <= box_end; at += at == 8 ? 8 : 4) {  // the major brand, then the list
    const std::string_view brand = head.substr(at, 4);
    if (brand == "avif" || brand == "avis") avif = true;
    for (const char* heif_brand :
         {"heic", "heix", "hevc", "hevx", "heim", "heis", "mif1", "msf1"}) {
      if (brand == heif_brand) heif = true;
    }
  }
  // Both flags are gathered before choosing because an AVIF file may also list a general brand
  // such as "mif1"; AVIF must win whatever their order.
  if (avif) return {true, "image/avif", ".avif"};
  if (heif) return {true, "image/heif", ".heic"};
  return {};
}

// The first element of an XML text, past a byte order mark, the declaration, comments,
// processing instructions and the document type; empty when the head holds none.
std::string_view FirstElement(std::string_view text) {
  if (StartsWith(text, "\xEF\xBB\xBF")) text.remove_prefix(3);
  for (;;) {
    text = SkipBlanks(text);
    // Must be tested before "<!": a comment may contain '>', which would end it too early there.
    if (StartsWith(text, "<!--")) {
      const size_t end = text.find("-->", 4);
      if (end == std::string_view::npos) return {};
      text.remove_prefix(end + 3);
    } else if (StartsWith(text, "<?") || StartsWith(text, "<!")) {
      const size_t end = text.find('>');
      if (end == std::string_view::npos) return {};
      text.remove_prefix(end + 1);
    } else {
      return StartsWith(text, "<") ? text : std::string_view{};
    }
  }
}

bool IsElement(std::string_view element, std::string_view name) {
  if (!StartsWith(element, name)) return false;
  // A name cut off by the end of the head counts; otherwise a delimiter must follow, so "<svgx" is
  // not "<svg".
  if (element.size() == name.size()) return true;
  const char next = element[name.size()];
  return IsBlank(next) || next == '>' || next == '/';
}

// Printable UTF-8 with blanks; a sequence cut off by the end of the head still counts.
bool IsText(std::string_view head) {
  for (size_t i = 0; i < head.size();) {
    const auto byte = static_cast<unsigned char>(head[i]);
    size_t length = 1;
    if (byte < 0x80) {
      if (byte < 0x20 && !IsBlank(head[i])) return false;
    } else if (byte >= 0xC2 && byte <= 0xDF) {
      length = 2;
    } else if (byte >= 0xE0 && byte <= 0xEF) {
      length = 3;
    } else if (byte >= 0xF0 && byte <= 0xF4) {
      length = 4;
    } else {
      return false;
    }
    // The bound on head.size() lets a cut sequence pass: a head ending in E2 82 has one
    // continuation byte checked, then i steps past the end and the loop stops.
    for (size_t k = 1; k < length && i + k < head.size(); ++k) {
      if ((static_cast<unsigned char>(head[i + k]) & 0xC0) != 0x80) return false;
    }
    i += length;
  }
  return true;
}

TContentKind TextKind(std::string_view head) {
  const std::string_view text =
      SkipBlanks(StartsWith(head, "\xEF\xBB\xBF") ? head.substr(3) : head);
  // Looks past a prolog that text still starts with, so an SVG behind a declaration or doctype is
  // found before the HTML openings are tried.
  const std::string_view element = FirstElement(head);
  if (IsElement(element, "<svg") || IsElement(element, "<svg:svg")) {
    return {true, "image/svg+xml", ".svg"};
  }
  for (const char* html : {"<!doctype html", "<html", "<head", "<body", "<meta", "<title",
                           "<script", "<div", "<p>", "<br", "<h1", "<a "}) {
    if (StartsWithNoCase(text, html)) return {false, "text/html", ""};
  }
  if (StartsWith(text, "<?xml") || !element.empty()) {
    // An XML text or a page whose first tag is none of the above; "html" anywhere near the top
    // still makes it a web page.
    for (size_t i = 0; i + 5 <= text.size() && i < 1024; ++i) {
      if (StartsWithNoCase(text.substr(i), "<html")) return {false, "text/html", ""};
    }
    return {false, StartsWith(text, "<?xml") ? "application/xml" : "text/html", ""};
  }
  if (StartsWith(text, "{") || StartsWith(text, "[")) return {false, "application/json", ""};
  return IsText(head) ? TContentKind{false, "text/plain", ""}
                      : TContentKind{false, "application/octet-stream", ""};
}

}  // namespace

TContentKind SniffContent(std::string_view head) {
  if (head.empty()) return {false, "application/x-empty", ""};
  if (StartsWith(head, "\xFF\xD8\xFF")) return {true, "image/jpeg", ".jpg"};
  if (StartsWith(head, "\x89PNG\r\n\x1A\n")) return {true, "image/png", ".png"};
  if (StartsWith(head, "GIF87a") || StartsWith(head, "GIF89a")) return {true, "image/gif", ".gif"};
  if (head.size() >= 12 && StartsWith(head, "RIFF") && head.substr(8, 4) == "WEBP") {
    return {true, "image/webp", ".webp"};
  }
  // The explicit length keeps the NUL in the signature; a plain literal would end at it.
  if (StartsWith(head, std::string_view("II*\0", 4)) ||
      StartsWith(head, std::string_view("MM\0*", 4))) {
    return {true, "image/tiff", ".tif"};
  }
  // Two letters could just as well begin a text, so the header size at offset 14 must match too;
  // 18 bytes are what reading it takes.
  if (head.size() >= 18 && StartsWith(head, "BM")) {
    // The size of the header after the file header names the bitmap's version.
    const uint32_t info_size = LittleEndian32(head, 14);
    for (const uint32_t known : {12u, 40u, 52u, 56u, 64u, 108u, 124u}) {
      if (info_size == known) return {true, "image/bmp", ".bmp"};
    }
  }
  if (head.size() >= 6 && StartsWith(head, std::string_view("\0\0\1\0", 4)) &&
      (head[4] != 0 || head[5] != 0)) {
    return {true, "image/vnd.microsoft.icon", ".ico"};
  }
  // Other "ftyp" files come back with picture false and go on to the tests below.
  if (TContentKind iso = IsoMediaKind(head); iso.picture) return iso;
  if (StartsWith(head, "%PDF-")) return {false, "application/pdf", ""};
  if (StartsWith(head, "PK\3\4")) return {false, "application/zip", ""};
  return TextKind(head);
}

std::string NotAPictureReason(const TContentKind& kind) {
  return "not a picture (" + kind.type + ")";
}

}  // namespace quorvane
