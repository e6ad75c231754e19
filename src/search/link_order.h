// The order the image links of a run are listed in, by the window's list and by quorvane-cli
// alike: byte by byte without regard to ASCII case, shorter first when one is the start of the
// other, equal links in the order they came.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace quorvane {

// Whether link a is listed before link b: a strict weak order, under which links that differ
// only in ASCII case are equal. Never throws; any thread.
bool LinkBefore(std::string_view a, std::string_view b);

// Sorts links into that order, equal links kept in the order they came (the order the window's
// list inserts them in). Any thread.
void SortLinks(std::vector<std::string>& links);

}  // namespace quorvane
