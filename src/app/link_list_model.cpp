/*
 * Settles the row numbers first, then changes links_ between Qt's begin and end calls, which must
 * name the exact rows before the container changes.
 */
#include "app/link_list_model.h"

#include <algorithm>
#include <utility>

namespace quorvane {

int TLinkListModel::rowCount(const QModelIndex& parent) const {
  // A valid parent is itself a row, and rows of a flat list have no children.
  return parent.isValid() ? 0 : links_.Count();
}

QVariant TLinkListModel::data(const QModelIndex& index, int role) const {
  if (role != Qt::DisplayRole || !index.isValid() || index.row() >= links_.Count()) return {};
  return QString::fromStdString(links_.At(index.row()));
}

int TLinkListModel::InsertSorted(std::string link) {
  const int row = links_.SortedPlace(link);
  Insert(row, std::move(link));
  return row;
}

void TLinkListModel::Insert(int row, std::string link) {
  row = std::clamp(row, 0, links_.Count());
  beginInsertRows({}, row, row);
  links_.Insert(row, std::move(link));
  endInsertRows();
}

void TLinkListModel::Remove(int first, int last) {
  first = std::max(first, 0);
  // On an empty list last becomes -1, so nothing is removed; with 5 links, Remove(3, 9) takes rows
  // 3 and 4.
  last = std::min(last, links_.Count() - 1);
  if (first > last) return;
  beginRemoveRows({}, first, last);
  links_.Remove(first, last);
  endRemoveRows();
}

void TLinkListModel::Clear() {
  beginResetModel();
  links_.Clear();
  endResetModel();
}

}  // namespace quorvane
