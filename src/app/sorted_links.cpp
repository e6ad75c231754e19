/*
 * Finds the place by binary search, which holds only while the list is already in this order.
 */
#include "app/sorted_links.h"

#include <QListWidget>

#include "common/text.h"

namespace quorvane {

int SortedLinkPlace(const QListWidget& list, const std::string& link) {
  int low = 0;
  int high = list.count();
  while (low < high) {
    const int middle = low + (high - low) / 2;
    // Equal items push low past them: "B" into a, b, c lands at 2.
    if (CompareNoCase(list.item(middle)->text().toStdString(), link) <= 0) {
      low = middle + 1;
    } else {
      high = middle;
    }
  }
  return low;
}

void InsertSortedLink(QListWidget& list, const std::string& link) {
  list.insertItem(SortedLinkPlace(list, link), QString::fromStdString(link));
}

}  // namespace quorvane
