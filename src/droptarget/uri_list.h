// Reading a text/uri-list, the form in which browsers and file managers drag addresses.
// Plain C++; any thread.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace quorvane {

// The first address of a URI list: its lines end in CR LF (a bare LF is taken too), lines that
// start with "#" are comments, blank lines are skipped. Nothing when the list holds no address.
// Never throws.
std::optional<std::string> FirstUriListAddress(std::string_view uri_list);

}  // namespace quorvane
