// The link list: the image links of a run, sorted byte by byte without regard to ASCII case,
// duplicates kept in their order of arrival. A run adds thousands of links one at a time while
// the window stays live, so each insert must cost the same however long the list is: the links
// live in blocks of a few hundred (a sorted place is found in O(log n) comparisons, an insert
// moves at most one block), and the view's rows all have one height, so a frame's layout never
// asks each row for its size. Main thread only.
#pragma once

#include <QAbstractListModel>
#include <QListView>
#include <QStringList>
#include <array>
#include <string>
#include <string_view>
#include <vector>

#include "app/list_widgets.h"

namespace quorvane {

class TLinkListModel : public QAbstractListModel {
 public:
  using QAbstractListModel::QAbstractListModel;

  int rowCount(const QModelIndex& parent = {}) const override;
  QVariant data(const QModelIndex& index, int role) const override;

  int Count() const { return count_; }
  // The link at row, 0 <= row < Count().
  const std::string& At(int row) const;
  // Where link belongs: after every link that sorts before it or equal to it.
  int SortedPlace(std::string_view link) const;
  // Inserts link at its sorted place; returns its row.
  int InsertSorted(std::string link);
  // Inserts link at row (0..Count()), wherever that is in the order.
  void Insert(int row, std::string link);
  // Removes the rows first..last.
  void Remove(int first, int last);
  void Clear();

 private:
  // The block holding row and the row's place in it; row == Count() gives the end of the last.
  std::pair<size_t, size_t> Locate(int row) const;
  void SplitIfFull(size_t block);
  void RenumberFrom(size_t block);

  std::vector<std::vector<std::string>> blocks_;  // never an empty one
  std::vector<int> starts_;                       // the first row of each block
  int count_ = 0;
};

// The view of a TLinkListModel, with the type-ahead search of the window's lists and a width
// that covers the widest link, so the horizontal scroll bar reaches the end of every link.
class TLinkList : public QListView {
 public:
  explicit TLinkList(QWidget* parent = nullptr);

  TLinkListModel& Model() { return model_; }
  const TLinkListModel& Model() const { return model_; }
  const QString& Prefix() const { return type_ahead_.Prefix(); }

  // The list in the words of the window's other lists.
  int count() const { return model_.Count(); }
  QString Text(int row) const;
  QStringList Texts() const;
  void clear() { model_.Clear(); }
  void addItem(const QString& text) { model_.Insert(model_.Count(), text.toStdString()); }
  void addItems(const QStringList& texts);
  int currentRow() const { return currentIndex().isValid() ? currentIndex().row() : -1; }
  bool IsSelected(int row) const;
  void SetSelected(int row, bool selected);
  // Removes the selected rows; the row after the last of them becomes current.
  void RemoveSelected();

  // The widest link in pixels, the text alone.
  int WidestText() const;
  // The height of every row; 0 (the default) leaves the style's.
  int RowHeight() const { return row_height_; }
  void SetRowHeight(int height) { row_height_ = height; }

 protected:
  void keyPressEvent(QKeyEvent* event) override;
  void keyboardSearch(const QString&) override {}
  void changeEvent(QEvent* event) override;

 private:
  // A link's width from the advances of its characters; kerning aside, which the slack of the
  // size hint covers. Characters outside ASCII are measured with the whole text.
  int Measure(const std::string& link) const;
  void MeasureAdvances();
  void OnRowsInserted(int first, int last);

  TLinkListModel model_;
  TTypeAheadSearch type_ahead_;
  std::array<int, 128> advances_{};
  int row_height_ = 0;
  mutable int widest_ = 0;
  mutable bool widest_stale_ = false;  // rows were removed: measured again when next needed
};

}  // namespace quorvane
