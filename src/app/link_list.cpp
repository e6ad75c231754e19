#include "app/link_list.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QEvent>
#include <QFontMetrics>
#include <QFontMetricsF>
#include <QKeyEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QPointer>
#include <QScrollBar>
#include <QStyle>
#include <algorithm>
#include <cmath>
#include <iterator>
#include <unordered_map>

#include "common/text.h"

namespace quorvane {
namespace {

// A block splits in two halves once it holds this many links: an insert moves at most this many
// strings within one block, and a lookup walks one entry per block of the block starts.
constexpr size_t kFullBlock = 512;

// One row of the link list as assistive tools see it: a list item named by its link.
class TLinkRowAccessible : public QAccessibleInterface {
 public:
  TLinkRowAccessible(TLinkList* list, int row) : list_(list), row_(row) {}

  int Row() const { return row_; }
  const TLinkList* List() const { return list_; }

  bool isValid() const override { return list_ && row_ < list_->count(); }
  QObject* object() const override { return nullptr; }
  QWindow* window() const override { return list_ ? list_->window()->windowHandle() : nullptr; }
  QAccessibleInterface* childAt(int, int) const override { return nullptr; }
  QAccessibleInterface* parent() const override {
    return list_ ? QAccessible::queryAccessibleInterface(list_.data()) : nullptr;
  }
  QAccessibleInterface* child(int) const override { return nullptr; }
  int childCount() const override { return 0; }
  int indexOfChild(const QAccessibleInterface*) const override { return -1; }
  QString text(QAccessible::Text kind) const override {
    return kind == QAccessible::Name && isValid() ? list_->Text(row_) : QString();
  }
  void setText(QAccessible::Text, const QString&) override {}
  QRect rect() const override {
    if (!isValid()) return {};
    const QRect shown =
        list_->visualRect(list_->Model().index(row_, 0)).intersected(list_->viewport()->rect());
    return {list_->viewport()->mapToGlobal(shown.topLeft()), shown.size()};
  }
  QAccessible::Role role() const override { return QAccessible::ListItem; }
  QAccessible::State state() const override {
    QAccessible::State state;
    if (!isValid()) return state;
    const QModelIndex index = list_->Model().index(row_, 0);
    state.selectable = true;
    state.focusable = true;
    state.multiSelectable = true;
    state.selected = list_->IsSelected(row_);
    state.focused = list_->hasFocus() && list_->currentIndex() == index;
    state.offscreen = !list_->visualRect(index).intersects(list_->viewport()->rect());
    return state;
  }

 private:
  QPointer<TLinkList> list_;
  int row_;
};

// The link list as assistive tools see it: a list whose children are its rows, made as they
// are asked for and dropped whenever the rows change.
class TLinkListAccessible : public QAccessibleWidget {
 public:
  explicit TLinkListAccessible(TLinkList* list) : QAccessibleWidget(list, QAccessible::List) {}
  // Runs when the list is being destroyed: the list itself is not touched any more.
  ~TLinkListAccessible() override {
    for (const auto& [row, id] : rows_) QAccessible::deleteAccessibleInterface(id);
  }
  TLinkListAccessible(const TLinkListAccessible&) = delete;
  TLinkListAccessible& operator=(const TLinkListAccessible&) = delete;

  int childCount() const override { return List()->count(); }
  QAccessibleInterface* child(int index) const override {
    if (generation_ != List()->RowsGeneration()) ForgetRows();
    if (index < 0 || index >= childCount()) return nullptr;
    if (const auto known = rows_.find(index); known != rows_.end()) {
      return QAccessible::accessibleInterface(known->second);
    }
    auto* row = new TLinkRowAccessible(List(), index);
    rows_[index] = QAccessible::registerAccessibleInterface(row);
    return row;
  }
  int indexOfChild(const QAccessibleInterface* child) const override {
    const auto* row = dynamic_cast<const TLinkRowAccessible*>(child);
    return row && row->List() == List() && row->isValid() ? row->Row() : -1;
  }
  QAccessibleInterface* childAt(int x, int y) const override {
    const QModelIndex index = List()->indexAt(List()->viewport()->mapFromGlobal(QPoint(x, y)));
    return index.isValid() ? child(index.row()) : nullptr;
  }
  QAccessibleInterface* focusChild() const override {
    const int row = List()->currentRow();
    return List()->hasFocus() && row >= 0 ? child(row) : nullptr;
  }

 private:
  TLinkList* List() const { return static_cast<TLinkList*>(widget()); }
  void ForgetRows() const {
    for (const auto& [row, id] : rows_) QAccessible::deleteAccessibleInterface(id);
    rows_.clear();
    generation_ = List()->RowsGeneration();
  }

  mutable std::unordered_map<int, QAccessible::Id> rows_;
  mutable std::uint64_t generation_ = 0;
};

QAccessibleInterface* LinkListAccessible(const QString&, QObject* object) {
  auto* list = dynamic_cast<TLinkList*>(object);
  return list ? new TLinkListAccessible(list) : nullptr;
}

}  // namespace

int TLinkListModel::rowCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : count_;
}

QVariant TLinkListModel::data(const QModelIndex& index, int role) const {
  if (role != Qt::DisplayRole || !index.isValid() || index.row() >= count_) return {};
  return QString::fromStdString(At(index.row()));
}

std::pair<size_t, size_t> TLinkListModel::Locate(int row) const {
  if (blocks_.empty()) return {0, 0};
  if (row >= count_) return {blocks_.size() - 1, blocks_.back().size()};
  // The last block starting at or before row.
  const auto after = std::upper_bound(starts_.begin(), starts_.end(), row);
  const auto block = static_cast<size_t>(std::distance(starts_.begin(), after) - 1);
  return {block, static_cast<size_t>(row - starts_[block])};
}

const std::string& TLinkListModel::At(int row) const {
  const auto [block, offset] = Locate(row);
  return blocks_[block][offset];
}

int TLinkListModel::SortedPlace(std::string_view link) const {
  // The blocks whose first link sorts before link or equal to it come first; link goes after
  // every equal link of the last of them, and no later block holds an equal one.
  const auto after = std::partition_point(blocks_.begin(), blocks_.end(),
                                          [link](const std::vector<std::string>& block) {
                                            return CompareNoCase(block.front(), link) <= 0;
                                          });
  if (after == blocks_.begin()) return 0;
  const size_t block = static_cast<size_t>(std::distance(blocks_.begin(), after) - 1);
  const auto& links = blocks_[block];
  const auto place = std::upper_bound(links.begin(), links.end(), link,
                                      [](std::string_view wanted, const std::string& listed) {
                                        return CompareNoCase(wanted, listed) < 0;
                                      });
  return starts_[block] + static_cast<int>(std::distance(links.begin(), place));
}

int TLinkListModel::InsertSorted(std::string link) {
  const int row = SortedPlace(link);
  Insert(row, std::move(link));
  return row;
}

void TLinkListModel::Insert(int row, std::string link) {
  row = std::clamp(row, 0, count_);
  beginInsertRows({}, row, row);
  if (blocks_.empty()) {
    blocks_.emplace_back();
    starts_.push_back(0);
  }
  const auto [block, offset] = Locate(row);
  auto& links = blocks_[block];
  links.insert(links.begin() + static_cast<std::ptrdiff_t>(offset), std::move(link));
  ++count_;
  for (size_t later = block + 1; later < starts_.size(); ++later) ++starts_[later];
  SplitIfFull(block);
  endInsertRows();
}

void TLinkListModel::SplitIfFull(size_t block) {
  if (blocks_[block].size() < kFullBlock) return;
  auto& full = blocks_[block];
  const auto half = full.begin() + static_cast<std::ptrdiff_t>(full.size() / 2);
  std::vector<std::string> second(std::make_move_iterator(half),
                                  std::make_move_iterator(full.end()));
  full.erase(half, full.end());
  const int second_start = starts_[block] + static_cast<int>(full.size());
  blocks_.insert(blocks_.begin() + static_cast<std::ptrdiff_t>(block) + 1, std::move(second));
  starts_.insert(starts_.begin() + static_cast<std::ptrdiff_t>(block) + 1, second_start);
}

void TLinkListModel::Remove(int first, int last) {
  first = std::max(first, 0);
  last = std::min(last, count_ - 1);
  if (first > last) return;
  beginRemoveRows({}, first, last);
  for (int row = last; row >= first; --row) {
    const auto [block, offset] = Locate(row);
    auto& links = blocks_[block];
    links.erase(links.begin() + static_cast<std::ptrdiff_t>(offset));
    --count_;
    if (links.empty()) {
      blocks_.erase(blocks_.begin() + static_cast<std::ptrdiff_t>(block));
      starts_.erase(starts_.begin() + static_cast<std::ptrdiff_t>(block));
      RenumberFrom(block);
    } else {
      RenumberFrom(block + 1);
    }
  }
  endRemoveRows();
}

void TLinkListModel::RenumberFrom(size_t block) {
  for (; block < blocks_.size(); ++block) {
    starts_[block] =
        block == 0 ? 0 : starts_[block - 1] + static_cast<int>(blocks_[block - 1].size());
  }
}

void TLinkListModel::Clear() {
  beginResetModel();
  blocks_.clear();
  starts_.clear();
  count_ = 0;
  endResetModel();
}

TLinkList::TLinkList(QWidget* parent) : QAbstractItemView(parent), model_(this) {
  static const bool accessible = [] {
    QAccessible::installFactory(LinkListAccessible);
    return true;
  }();
  (void)accessible;
  setModel(&model_);
  setEditTriggers(QAbstractItemView::NoEditTriggers);
  setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
  setHorizontalScrollMode(QAbstractItemView::ScrollPerPixel);
  MeasureAdvances();
  connect(&model_, &QAbstractItemModel::rowsRemoved, this, [this] {
    widest_stale_ = true;
    RowsChanged();
  });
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
  for (const QModelIndex& index : selectionModel()->selectedIndexes()) rows.push_back(index.row());
  std::sort(rows.begin(), rows.end());
  for (auto end = rows.end(); end != rows.begin();) {
    auto first = std::prev(end);
    while (first != rows.begin() && *std::prev(first) == *first - 1) --first;
    model_.Remove(*first, *std::prev(end));
    end = first;
  }
}

int TLinkList::WidestText() const {
  if (widest_stale_) {
    widest_ = 0;
    for (int row = 0; row < model_.Count(); ++row) {
      widest_ = Wider(model_.At(row), widest_);
    }
    widest_stale_ = false;
  }
  return widest_;
}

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
  return {-horizontalOffset(), index.row() * RowHeight() - verticalOffset(), RowWidth(),
          RowHeight()};
}

void TLinkList::scrollTo(const QModelIndex& index, ScrollHint hint) {
  if (!index.isValid()) return;
  ApplyRowsChanged();  // the range must already hold the row
  const int top = index.row() * RowHeight();
  const int height = viewport()->height();
  QScrollBar* bar = verticalScrollBar();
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
        bar->setValue(top + RowHeight() - height);
      }
      break;
  }
}

QModelIndex TLinkList::indexAt(const QPoint& point) const {
  const int y = point.y() + verticalOffset();
  if (y < 0 || point.x() < 0 || point.x() >= viewport()->width()) return {};
  const int row = y / RowHeight();
  return row < model_.Count() ? model_.index(row, 0) : QModelIndex();
}

QModelIndex TLinkList::moveCursor(CursorAction action, Qt::KeyboardModifiers) {
  const int count = model_.Count();
  if (count == 0) return {};
  const QModelIndex current = currentIndex();
  const int row = current.isValid() ? current.row() : -1;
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
  return model_.index(std::clamp(next, 0, count - 1), 0);
}

int TLinkList::horizontalOffset() const { return horizontalScrollBar()->value(); }

int TLinkList::verticalOffset() const { return verticalScrollBar()->value(); }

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
  selectionModel()->select(selection, command);
}

QRegion TLinkList::visualRegionForSelection(const QItemSelection& selection) const {
  QRegion region;
  const QRect shown = viewport()->rect();
  for (const QItemSelectionRange& range : selection) {
    const QRect top = visualRect(model_.index(range.top(), 0));
    const QRect bottom = visualRect(model_.index(range.bottom(), 0));
    region += QRect(top.topLeft(), bottom.bottomRight()).intersected(shown);
  }
  return region;
}

void TLinkList::updateGeometries() {
  const int height = viewport()->height();
  QScrollBar* vertical = verticalScrollBar();
  vertical->setSingleStep(RowHeight());
  vertical->setPageStep(height);
  vertical->setRange(0, std::max(0, model_.Count() * RowHeight() - height));
  QScrollBar* horizontal = horizontalScrollBar();
  const int width = viewport()->width();
  horizontal->setSingleStep(std::max(1, fontMetrics().averageCharWidth()));
  horizontal->setPageStep(width);
  horizontal->setRange(0, std::max(0, RowWidth() - width));
  QAbstractItemView::updateGeometries();
}

void TLinkList::rowsInserted(const QModelIndex& parent, int start, int end) {
  if (!widest_stale_) {
    for (int row = start; row <= end; ++row) widest_ = Wider(model_.At(row), widest_);
  }
  QAbstractItemView::rowsInserted(parent, start, end);
  RowsChanged();
}

void TLinkList::RowsChanged() {
  ++rows_generation_;
  if (rows_changed_) return;
  rows_changed_ = true;
  QMetaObject::invokeMethod(this, &TLinkList::ApplyRowsChanged, Qt::QueuedConnection);
}

void TLinkList::ApplyRowsChanged() {
  if (!rows_changed_) return;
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
    if (byte >= advances_.size()) return std::max(widest, Measure(link));
    estimate += advances_[byte];
  }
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
  if (type_ahead_.KeyPressed(*this, *event)) {
    event->accept();
  } else {
    QAbstractItemView::keyPressEvent(event);
  }
}

void TLinkList::changeEvent(QEvent* event) {
  if (event->type() == QEvent::FontChange) {
    MeasureAdvances();
    widest_stale_ = true;
    RowsChanged();
  }
  QAbstractItemView::changeEvent(event);
}

}  // namespace quorvane
