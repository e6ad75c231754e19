/*
 * Cuts one image address out of a tag by plain text search, without parsing the tag's attributes.
 */
#include "search/image_link.h"

#include <cstdint>

namespace quorvane {

std::string CutImageLink(std::string_view tag) {
  const size_t start_marker = tag.find(kImageUrlMarker);
  if (start_marker == std::string_view::npos) return {};
  const size_t end_marker = tag.find(kImageRefMarker);
  if (end_marker == std::string_view::npos) return {};
  const size_t begin = start_marker + kImageUrlMarker.size();
  // Signed, since "imgrefurl" may come first: end_marker 10 and begin 20 give -15, where size_t
  // would wrap.
  const auto length = static_cast<std::int64_t>(end_marker) - static_cast<std::int64_t>(begin) - 5;
  if (length <= 0 || begin >= tag.size()) return {};
  return std::string(tag.substr(begin, static_cast<size_t>(length)));
}

}  // namespace quorvane
