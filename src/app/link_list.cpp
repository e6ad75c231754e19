#include "app/link_list.h"

#include <QEvent>
#include <QFontMetrics>
#include <QKeyEvent>
#include <QStyle>
#include <QStyledItemDelegate>
#include <algorithm>
#include <iterator>

#include "common/text.h"

namespace quorvane {
namespace {

// A block splits in two halves once it holds this many links: an insert moves at most this many
// strings within one block, and a lookup walks one entry per block of the block starts.
constexpr size_t kFullBlock = 512;

// Every row is one line of text in the view's font; the last row's size, which a view of
// uniform rows takes for all of them, is as wide as the widest link.
class TLinkDelegate : public QStyledItemDelegate {
 public:
  explicit TLinkDelegate(TLinkList& list) : QStyledItemDelegate(&list), list_(list) {}

  QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override {
    QSize size = QStyledItemDelegate::sizeHint(option, index);
    const QStyle* style = list_.style();
    // The item view's text margins on both sides, and a character's slack for kerning.
    const int margins = 2 * (style->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, &list_) + 1);
    const int widest = list_.WidestText() + margins + list_.fontMetrics().averageCharWidth();
    size.setWidth(std::max(size.width(), widest));
    if (list_.RowHeight() > 0) size.setHeight(list_.RowHeight());
    return size;
  }

 private:
  TLinkList& list_;
};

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

TLinkList::TLinkList(QWidget* parent) : QListView(parent), model_(this) {
  setModel(&model_);
  setItemDelegate(new TLinkDelegate(*this));
  setUniformItemSizes(true);
  setEditTriggers(QAbstractItemView::NoEditTriggers);
  MeasureAdvances();
  connect(&model_, &QAbstractItemModel::rowsInserted, this,
          [this](const QModelIndex&, int first, int last) { OnRowsInserted(first, last); });
  connect(&model_, &QAbstractItemModel::rowsRemoved, this, [this] { widest_stale_ = true; });
  connect(&model_, &QAbstractItemModel::modelReset, this, [this] {
    widest_ = 0;
    widest_stale_ = false;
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
  // The selection as row ranges, removed from the last so the earlier rows keep their numbers.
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
    for (int row = 0; row < model_.Count(); ++row)
      widest_ = std::max(widest_, Measure(model_.At(row)));
    widest_stale_ = false;
  }
  return widest_;
}

int TLinkList::Measure(const std::string& link) const {
  int width = 0;
  for (const char c : link) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte >= advances_.size())
      return fontMetrics().horizontalAdvance(QString::fromStdString(link));
    width += advances_[byte];
  }
  return width;
}

void TLinkList::MeasureAdvances() {
  const QFontMetrics metrics = fontMetrics();
  for (size_t c = 0; c < advances_.size(); ++c) {
    advances_[c] = metrics.horizontalAdvance(QChar(static_cast<char16_t>(c)));
  }
}

void TLinkList::OnRowsInserted(int first, int last) {
  if (widest_stale_) return;  // measured whole when next needed
  for (int row = first; row <= last; ++row) widest_ = std::max(widest_, Measure(model_.At(row)));
}

void TLinkList::keyPressEvent(QKeyEvent* event) {
  if (type_ahead_.KeyPressed(*this, *event)) {
    event->accept();
  } else {
    QListView::keyPressEvent(event);
  }
}

void TLinkList::changeEvent(QEvent* event) {
  if (event->type() == QEvent::FontChange) {
    MeasureAdvances();
    widest_stale_ = true;
  }
  QListView::changeEvent(event);
}

}  // namespace quorvane
