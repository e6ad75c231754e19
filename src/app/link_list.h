// The link list: the image links of a run in the link order, shown by a view of our own. The
// links are a TLinkListModel (app/link_list_model.h) over the core's TSortedLinks, and the
// view's rows all have one height, so neither an insert nor a paint ever walks every row. What
// assistive tools see of it is in app/link_list_accessible.h. Main thread only.
#pragma once

#include <QAbstractItemView>
#include <QStringList>
#include <array>
#include <cstdint>
#include <string>
#include <utility>

#include "app/link_list_model.h"
#include "app/list_widgets.h"

namespace quorvane {

// The view of a TLinkListModel: one column of rows of one height, with the type-ahead search of
// the window's lists. Where a row lies is arithmetic, so an insert only moves the scroll range
// and a paint draws the rows in sight; nothing ever walks every row. The row width follows the
// widest link, so the horizontal scroll bar reaches the end of every link.
class TLinkList : public QAbstractItemView {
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
  // Removes the selected rows.
  void RemoveSelected();

  // The widest link in pixels, the text alone.
  int WidestText() const;
  // The height of every row; the font's line height and a pixel each side by default.
  int RowHeight() const;
  void SetRowHeight(int height);

  // Counts every change of the rows, for what caches anything per row (assistive tools' view).
  std::uint64_t RowsGeneration() const { return rows_generation_; }

  QRect visualRect(const QModelIndex& index) const override;
  void scrollTo(const QModelIndex& index, ScrollHint hint = EnsureVisible) override;
  QModelIndex indexAt(const QPoint& point) const override;

 protected:
  QModelIndex moveCursor(CursorAction action, Qt::KeyboardModifiers modifiers) override;
  int horizontalOffset() const override;
  int verticalOffset() const override;
  bool isIndexHidden(const QModelIndex&) const override { return false; }
  void setSelection(const QRect& rect, QItemSelectionModel::SelectionFlags command) override;
  QRegion visualRegionForSelection(const QItemSelection& selection) const override;
  void updateGeometries() override;
  void rowsInserted(const QModelIndex& parent, int start, int end) override;
  void paintEvent(QPaintEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  void keyboardSearch(const QString&) override {}
  void changeEvent(QEvent* event) override;

 private:
  // The greater of widest and link's drawn width; a link that cannot be the wider by the sum of
  // its characters' advances is not measured whole.
  int Wider(const std::string& link, int widest) const;
  // link's width as it is drawn: the whole text laid out with fractional advances, rounded up.
  int Measure(const std::string& link) const;
  void MeasureAdvances();
  // The width of every row: the widest link with the item margins, at least the viewport's.
  int RowWidth() const;
  // The rows that rect (in viewport coordinates) touches, clipped to the list.
  std::pair<int, int> RowsIn(const QRect& rect) const;
  // The scroll range and the paint follow a change of the rows once per pass of events, however
  // many rows changed in it.
  void RowsChanged();
  void ApplyRowsChanged();

  TLinkListModel model_;
  TTypeAheadSearch type_ahead_;
  std::array<qreal, 128> advances_{};
  int row_height_ = 0;
  bool rows_changed_ = false;  // ApplyRowsChanged is on its way
  std::uint64_t rows_generation_ = 0;
  mutable int widest_ = 0;
  mutable bool widest_stale_ = false;  // rows were removed: measured again when next needed
};

}  // namespace quorvane
