// The link list's order: items sorted byte by byte without regard to ASCII case, duplicates
// kept. QListWidget's own sorting is case-sensitive, so links are inserted at a computed place.
#pragma once

#include <string>

class QListWidget;

namespace quorvane {

// Where link belongs in list: after every item that sorts before it or equal to it, so equal
// links keep their order of arrival. Main thread only; never throws.
int SortedLinkPlace(const QListWidget& list, const std::string& link);

// Inserts link at its sorted place. Main thread only.
void InsertSortedLink(QListWidget& list, const std::string& link);

}  // namespace quorvane
