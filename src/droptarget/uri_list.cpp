/*
 * Walks the list line by line on views, copying only the address it returns.
 */
#include "droptarget/uri_list.h"

namespace quorvane {

std::optional<std::string> FirstUriListAddress(std::string_view uri_list) {
  while (!uri_list.empty()) {
    const size_t end = uri_list.find('\n');
    std::string_view line = uri_list.substr(0, end);
    // A last line without a line feed leaves nothing, which ends the loop.
    uri_list = end == std::string_view::npos ? std::string_view() : uri_list.substr(end + 1);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (!line.empty() && line.front() != '#') return std::string(line);
  }
  return std::nullopt;
}

}  // namespace quorvane
