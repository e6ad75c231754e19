/*
 * Lays links out as rows of one height, so a row's place comes from arithmetic on the scroll bar
 * values, and painting, hit-testing and selection share that mapping. A change of the rows or the
 * font leads to RowsChanged, which queues one ApplyRowsChanged to set the scroll ranges and
 * repaint. The widest link is a running maximum: inserts raise it, while a removal or a new font
 * marks it stale, to be measured again when a row width is next needed.
 */
#include "app/link_list.h"

#include <QAccessible>
#include <QEvent>
#include <QFontMetrics>
#include <QFontMetricsF>
#include <QKeyEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QScrollBar>
#include <QStyle>
#include <algorithm>
#include <cmath>
#include <iterator>
#include <vector>

#include "app/link_list_accessible.h"

namespace quorvane {

TLinkList::TLinkList(QWidget* parent) : QAbstractItemView(parent), model_(this) {
  // The static's initializer runs once per process, so further lists do not install the factory
  // again.
  static const bool kAccessible = [] {
    QAccessible::installFactory(LinkListAccessible);
    return true;
  }();
  (void)kAccessible;
  setModel(&model_);
  setEditTriggers(QAbstractItemView::NoEditTriggers);
  setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
  setHorizontalScrollMode(QAbstractItemView::ScrollPerPixel);
  MeasureAdvances();
  // A removed row may have been the widest, and the maximum alone cannot tell which link comes
  // next.
  connect(&model_, &QAbstractItemModel::rowsRemoved, this, [this] {
    widest_stale_ = true;
    RowsChanged();
  });
  // Zero is stored as a current width, not a stale one, which holds only when the reset leaves no
  // rows.
  connect(&model_, &QAbstractItemModel::modelReset, this, [this] {
    widest_ = 0;
    widest_stale_ = false;
    RowsChanged();
  });
}

QString TLinkList::Text(int row) const { return QString::fromStdString(model_.At(row)); }

QStringList TLinkList::Texts() const {
  QStringList texts;
  texts.reserve(model_.Count());
  for (int row = 0; row < model_.Count(); ++row) texts << Text(row);
  return texts;
}

void TLinkList::addItems(const QStringList& texts) {
  for (const QString& text : texts) addItem(text);
}

bool TLinkList::IsSelected(int row) const {
  return selectionModel()->isSelected(model_.index(row, 0));
}

void TLinkList::SetSelected(int row, bool selected) {
  selectionModel()->select(model_.index(row, 0),
                           selected ? QItemSelectionModel::Select : QItemSelectionModel::Deselect);
}

void TLinkList::RemoveSelected() {
  // The selection as runs of rows, removed from the last so the earlier rows keep their numbers.
  std::vector<int> rows;
  // Plain numbers are copied out before the first removal, since each removal changes the
  // selection being read.
  for (const QModelIndex& index : selectionModel()->selectedIndexes()) rows.push_back(index.row());
  std::sort(rows.begin(), rows.end());
  // With rows 2, 3, 4 and 7 selected, the first pass removes 7 to 7; the second walks back from 4
  // to 2 and removes 2 to 4.
  for (auto end = rows.end(); end != rows.begin();) {
    auto first = std::prev(end);
    while (first != rows.begin() && *std::prev(first) == *first - 1) --first;
    model_.Remove(*first, *std::prev(end));
    end = first;
  }
}

int TLinkList::WidestText() const {
  if (widest_stale_) {
    // Starts from zero because the old maximum may belong to a link that is gone or to another
    // font.
    widest_ = 0;
    for (int row = 0; row < model_.Count(); ++row) {
      widest_ = Wider(model_.At(row), widest_);
    }
    widest_stale_ = false;
  }
  return widest_;
}

// Zero or less means no height was set. The result divides pixel positions in indexAt and RowsIn,
// so it must stay above zero.
int TLinkList::RowHeight() const {
  return row_height_ > 0 ? row_height_ : fontMetrics().height() + 2;
}

void TLinkList::SetRowHeight(int height) {
  row_height_ = height;
  RowsChanged();
}

int TLinkList::RowWidth() const {
  // The item text margins on both sides, and a character's slack.
  const int margins = 2 * (style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, this) + 1);
  const int widest = WidestText() + margins + fontMetrics().averageCharWidth();
  return std::max(widest, viewport()->width());
}

QRect TLinkList::visualRect(const QModelIndex& index) const {
  if (!index.isValid() || index.model() != &model_) return {};
  // With rows of 20 pixels and the list scrolled by 50, row 3 starts at 3 * 20 - 50 = 10 in the
  // viewport.
  return {-horizontalOffset(), index.row() * RowHeight() - verticalOffset(), RowWidth(),
          RowHeight()};
}

void TLinkList::scrollTo(const QModelIndex& index, ScrollHint hint) {
  if (!index.isValid()) return;
  ApplyRowsChanged();  // the range must already hold the row
  const int top = index.row() * RowHeight();
  const int height = viewport()->height();
  QScrollBar* bar = verticalScrollBar();
  // The bar clamps what it is given to its range, so targets before the start or past the end need
  // no check here.
  switch (hint) {
    case PositionAtTop:
      bar->setValue(top);
      break;
    case PositionAtBottom:
      bar->setValue(top + RowHeight() - height);
      break;
    case PositionAtCenter:
      bar->setValue(top - (height - RowHeight()) / 2);
      break;
    case EnsureVisible:
      if (top < bar->value()) {
        bar->setValue(top);
      } else if (top + RowHeight() > bar->value() + height) {
        // Scrolls just far enough to show the whole row: row 9 of 20 pixels in a viewport of 100
        // gives 180 + 20 - 100 = 100.
        bar->setValue(top + RowHeight() - height);
      }
      break;
  }
}

QModelIndex TLinkList::indexAt(const QPoint& point) const {
  const int y = point.y() + verticalOffset();
  // A negative y must be refused before the division, which rounds toward zero and would turn -5
  // into row 0.
  if (y < 0 || point.x() < 0 || point.x() >= viewport()->width()) return {};
  const int row = y / RowHeight();
  return row < model_.Count() ? model_.index(row, 0) : QModelIndex();
}

QModelIndex TLinkList::moveCursor(CursorAction action, Qt::KeyboardModifiers) {
  const int count = model_.Count();
  if (count == 0) return {};
  const QModelIndex current = currentIndex();
  const int row = current.isValid() ? current.row() : -1;
  // Counts whole rows only, but at least one, so the page keys still move in a viewport lower than
  // a row.
  const int page = std::max(1, viewport()->height() / RowHeight());
  int next = row;
  switch (action) {
    case MoveUp:
    case MovePrevious:
      next = row < 0 ? 0 : row - 1;
      break;
    case MoveDown:
    case MoveNext:
      next = row + 1;
      break;
    case MovePageUp:
      next = row - page;
      break;
    case MovePageDown:
      next = row < 0 ? page - 1 : row + page;
      break;
    case MoveHome:
      next = 0;
      break;
    case MoveEnd:
      next = count - 1;
      break;
    case MoveLeft:
    case MoveRight:
      return current;
  }
  // Steps past either end stop at the end: page up from row 2 with a page of 5 gives -3, hence row
  // 0.
  return model_.index(std::clamp(next, 0, count - 1), 0);
}

int TLinkList::horizontalOffset() const { return horizontalScrollBar()->value(); }

int TLinkList::verticalOffset() const { return verticalScrollBar()->value(); }

// For an empty list last is -1, below first, so callers must allow for an empty span. With rows of
// 20 pixels scrolled by 50, a rect from 0 to 99 covers 50 to 149, rows 2 to 7.
std::pair<int, int> TLinkList::RowsIn(const QRect& rect) const {
  const int top = rect.top() + verticalOffset();
  const int bottom = rect.bottom() + verticalOffset();
  const int first = std::max(0, top / RowHeight());
  const int last = std::min(model_.Count() - 1, std::max(0, bottom) / RowHeight());
  return {first, last};
}

void TLinkList::setSelection(const QRect& rect, QItemSelectionModel::SelectionFlags command) {
  const auto [first, last] = RowsIn(rect.normalized());
  QItemSelection selection;
  if (first <= last) selection.select(model_.index(first, 0), model_.index(last, 0));
  // An empty selection is passed on too, so that a command with the Clear flag still deselects.
  selectionModel()->select(selection, command);
}

QRegion TLinkList::visualRegionForSelection(const QItemSelection& selection) const {
  QRegion region;
  const QRect shown = viewport()->rect();
  for (const QItemSelectionRange& range : selection) {
    const QRect top = visualRect(model_.index(range.top(), 0));
    const QRect bottom = visualRect(model_.index(range.bottom(), 0));
    // The rows of a range adjoin, so one rectangle from its first to its last row covers them all.
    region += QRect(top.topLeft(), bottom.bottomRight()).intersected(shown);
  }
  return region;
}

void TLinkList::updateGeometries() {
  const int height = viewport()->height();
  QScrollBar* vertical = verticalScrollBar();
  vertical->setSingleStep(RowHeight());
  vertical->setPageStep(height);
  // The range ends where the last row meets the bottom edge: 100 rows of 20 pixels in a viewport
  // of 300 give 1700.
  vertical->setRange(0, std::max(0, model_.Count() * RowHeight() - height));
  QScrollBar* horizontal = horizontalScrollBar();
  const int width = viewport()->width();
  horizontal->setSingleStep(std::max(1, fontMetrics().averageCharWidth()));
  horizontal->setPageStep(width);
  horizontal->setRange(0, std::max(0, RowWidth() - width));
  QAbstractItemView::updateGeometries();
}

void TLinkList::rowsInserted(const QModelIndex& parent, int start, int end) {
  // While the width is stale, the coming full measurement will take in the new rows as well.
  if (!widest_stale_) {
    for (int row = start; row <= end; ++row) widest_ = Wider(model_.At(row), widest_);
  }
  QAbstractItemView::rowsInserted(parent, start, end);
  RowsChanged();
}

void TLinkList::RowsChanged() {
  // Counted before the early return, so caches per row notice each change even when a layout is
  // already queued.
  ++rows_generation_;
  if (rows_changed_) return;
  rows_changed_ = true;
  QMetaObject::invokeMethod(this, &TLinkList::ApplyRowsChanged, Qt::QueuedConnection);
}

void TLinkList::ApplyRowsChanged() {
  if (!rows_changed_) return;
  // Cleared first, so a change made during the update queues a new call. When scrollTo has applied
  // the change early, the queued call finds the flag down and returns.
  rows_changed_ = false;
  updateGeometries();
  viewport()->update();
}

void TLinkList::paintEvent(QPaintEvent* event) {
  QPainter painter(viewport());
  const auto [first, last] = RowsIn(event->rect());
  QStyleOptionViewItem option;
  initViewItemOption(&option);
  const QModelIndex current = currentIndex();
  const bool focused = hasFocus();
  for (int row = first; row <= last; ++row) {
    const QModelIndex index = model_.index(row, 0);
    // A fresh copy for each row keeps one row's selected or focus state from carrying over to the
    // next.
    QStyleOptionViewItem item = option;
    item.rect = visualRect(index);
    if (selectionModel()->isSelected(index)) item.state |= QStyle::State_Selected;
    if (focused && index == current) item.state |= QStyle::State_HasFocus;
    itemDelegateForIndex(index)->paint(&painter, item, index);
  }
}

int TLinkList::Wider(const std::string& link, int widest) const {
  // The sum of the characters' own advances is cheap but only close: a glyph's advance inside a
  // text is hinted apart from the glyph alone, and on some fonts a long link is a few percent
  // wider than the sum. A link whose sum comes near the widest is measured whole, as it is drawn.
  qreal estimate = 0;
  for (const char c : link) {
    const auto byte = static_cast<unsigned char>(c);
    // A byte of 128 or more belongs to a multibyte UTF-8 character, for which the table has no
    // advance, so the whole link is measured.
    if (byte >= advances_.size()) return std::max(widest, Measure(link));
    estimate += advances_[byte];
  }
  // The margin covers the estimate's error. With a widest of 1000, a sum of 700 gives 883 and is
  // skipped, while 800 gives 1008 and is measured.
  if (estimate * 1.25 + 8 < widest) return widest;
  return std::max(widest, Measure(link));
}

int TLinkList::Measure(const std::string& link) const {
  return static_cast<int>(
      std::ceil(QFontMetricsF(font()).horizontalAdvance(QString::fromStdString(link))));
}

void TLinkList::MeasureAdvances() {
  const QFontMetricsF metrics(font());
  for (size_t c = 0; c < advances_.size(); ++c) {
    advances_[c] = metrics.horizontalAdvance(QChar(static_cast<char16_t>(c)));
  }
}

void TLinkList::keyPressEvent(QKeyEvent* event) {
  // The type-ahead search sees each key first; only keys it does not take reach the view's own
  // navigation.
  if (type_ahead_.KeyPressed(*this, *event)) {
    event->accept();
  } else {
    QAbstractItemView::keyPressEvent(event);
  }
}

void TLinkList::changeEvent(QEvent* event) {
  if (event->type() == QEvent::FontChange) {
    // The advances must be renewed before anything is measured again, since Wider decides by them
    // which links to skip.
    MeasureAdvances();
    widest_stale_ = true;
    RowsChanged();
  }
  QAbstractItemView::changeEvent(event);
}

}  // namespace quorvane
