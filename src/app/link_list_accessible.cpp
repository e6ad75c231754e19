/*
 * Answers assistive tools' questions about a link list by asking the live view for text, geometry,
 * selection and focus. The list's interface makes row interfaces on request and keeps their ids by
 * row number. Before a lookup it compares the view's change counter with the one it stored and
 * drops all the ids if they differ, because a row interface knows only its number, not its link.
 */
#include "app/link_list_accessible.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QPointer>
#include <QWindow>
#include <cstdint>
#include <unordered_map>

#include "app/link_list.h"

namespace quorvane {
namespace {

// One row of the link list as assistive tools see it: a list item named by its link.
class TLinkRowAccessible : public QAccessibleInterface {
 public:
  TLinkRowAccessible(TLinkList* list, int row) : list_(list), row_(row) {}

  int Row() const { return row_; }
  const TLinkList* List() const { return list_; }

  // The list pointer turns null when the list is destroyed, and the row may lie past the end after
  // a removal, so both are checked before the list is used.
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
    // Clipped to the viewport, so a row scrolled partly out reports only its visible part, in
    // screen coordinates.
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
    // Works from the stored ids alone, which is why it does not share ForgetRows, whose last step
    // reads the list.
    for (const auto& [row, id] : rows_) QAccessible::deleteAccessibleInterface(id);
  }
  TLinkListAccessible(const TLinkListAccessible&) = delete;
  TLinkListAccessible& operator=(const TLinkListAccessible&) = delete;

  int childCount() const override { return List()->count(); }
  QAccessibleInterface* child(int index) const override {
    // Must come before the lookup: after an insert at row 0, the interface stored for row 3 would
    // name another link.
    if (generation_ != List()->RowsGeneration()) ForgetRows();
    if (index < 0 || index >= childCount()) return nullptr;
    if (const auto known = rows_.find(index); known != rows_.end()) {
      return QAccessible::accessibleInterface(known->second);
    }
    auto* row = new TLinkRowAccessible(List(), index);
    // Registering hands the interface to Qt's cache, which owns it from then on, so it is released
    // through its id and not with delete.
    rows_[index] = QAccessible::registerAccessibleInterface(row);
    return row;
  }
  int indexOfChild(const QAccessibleInterface* child) const override {
    const auto* row = dynamic_cast<const TLinkRowAccessible*>(child);
    // A row of another list, or one past the end, is not a child here.
    return row && row->List() == List() && row->isValid() ? row->Row() : -1;
  }
  QAccessibleInterface* childAt(int x, int y) const override {
    const QModelIndex index = List()->indexAt(List()->viewport()->mapFromGlobal(QPoint(x, y)));
    // Going through child() gives the same interface for the same row as long as the rows do not
    // change.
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
    // Storing the counter marks the emptied map as current, so the next child() keeps what it
    // adds.
    generation_ = List()->RowsGeneration();
  }

  mutable std::unordered_map<int, QAccessible::Id> rows_;
  mutable std::uint64_t generation_ = 0;
};

}  // namespace

QAccessibleInterface* LinkListAccessible(const QString&, QObject* object) {
  auto* list = dynamic_cast<TLinkList*>(object);
  return list ? new TLinkListAccessible(list) : nullptr;
}

}  // namespace quorvane
