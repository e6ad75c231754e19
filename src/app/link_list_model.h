// The model of the link list: TSortedLinks, the core's container of a run's links in the link
// order, told to the view as rows of one column. Every change goes through here, so the view
// hears of each one. Main thread only.
#pragma once

#include <QAbstractListModel>
#include <string>
#include <string_view>

#include "search/sorted_links.h"

namespace quorvane {

class TLinkListModel : public QAbstractListModel {
 public:
  using QAbstractListModel::QAbstractListModel;

  int rowCount(const QModelIndex& parent = {}) const override;
  QVariant data(const QModelIndex& index, int role) const override;

  int Count() const { return links_.Count(); }
  // The link at row, 0 <= row < Count().
  const std::string& At(int row) const { return links_.At(row); }
  // Where link belongs: after every link that sorts before it or equal to it.
  int SortedPlace(std::string_view link) const { return links_.SortedPlace(link); }
  // Inserts link at its sorted place; returns its row.
  int InsertSorted(std::string link);
  // Inserts link at row (0..Count()), wherever that is in the order.
  void Insert(int row, std::string link);
  // Removes the rows first..last.
  void Remove(int first, int last);
  void Clear();

 private:
  TSortedLinks links_;
};

}  // namespace quorvane
