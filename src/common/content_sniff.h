// What a body holds, read from its first bytes rather than from its name or the server's word:
// the download's "pictures only" check, and the name a file is given by its content.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace quorvane {

// How many of a body's first bytes SniffContent wants to see (fewer when the body is shorter).
inline constexpr size_t kSniffBytes = 4096;

struct TContentKind {
  bool picture = false;
  std::string type;       // a media type: "image/png", "text/html", "application/octet-stream"
  std::string extension;  // for a picture, the usual file name extension with its dot: ".png"
};

// The kind of a body from its first bytes (head). A picture is one of the signatures of JPEG,
// PNG, GIF, WebP, BMP, TIFF, ICO, AVIF and HEIF, or an XML text whose root element is <svg>.
// Anything else is named by what it looks like: HTML, XML, JSON, PDF, ZIP, plain text, else
// application/octet-stream; an empty head is "application/x-empty". Never throws; any thread.
TContentKind SniffContent(std::string_view head);

// "not a picture (text/html)": the reason a body that is no picture fails.
std::string NotAPictureReason(const TContentKind& kind);

}  // namespace quorvane
