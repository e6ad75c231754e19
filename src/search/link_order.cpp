/*
 * Defines the listing order in one place: SortLinks sorts by LinkBefore, so both agree on which
 * links are equal.
 */
#include "search/link_order.h"

#include <algorithm>

#include "common/text.h"

namespace quorvane {

bool LinkBefore(std::string_view a, std::string_view b) { return CompareNoCase(a, b) < 0; }

void SortLinks(std::vector<std::string>& links) {
  std::stable_sort(links.begin(), links.end(),
                   [](const std::string& a, const std::string& b) { return LinkBefore(a, b); });
}

}  // namespace quorvane
