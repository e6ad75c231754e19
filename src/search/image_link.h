// Cutting the full-size image address out of the tag of one search result link.
#pragma once

#include <string>
#include <string_view>

namespace quorvane {

inline constexpr std::string_view kImageUrlMarker = "?imgurl=";
inline constexpr std::string_view kImageRefMarker = "imgrefurl";

// The text after the first "?imgurl=" that ends five characters before the first "imgrefurl"
// (those five are the "&amp;" between the two parameters in a result page). Empty when either
// marker is missing or "imgrefurl" does not lie far enough behind. Not decoded or unescaped:
// with a plain "&" the last four characters of the address are lost, as the pages never use
// one. Never throws; any thread.
std::string CutImageLink(std::string_view tag);

}  // namespace quorvane
