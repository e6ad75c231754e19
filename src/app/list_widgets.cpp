/*
 * Adds keyboard search and event hooks to Qt item views. Both searches pick a row by comparing
 * display text and hand it to SelectOnly, which moves the current item and the selection together.
 * The type-ahead search carries its prefix and timer from key to key, while the one-letter search
 * starts from the current row and keeps nothing. The hooks are event filters, so a handler runs
 * before the view sees the event.
 */
#include "app/list_widgets.h"

#include <QApplication>
#include <QKeyEvent>

namespace quorvane {
namespace {

// Hands events of one type to a handler and lets them go on to their target. Owned by the
// target, so it lives as long as the target does.
class TEventHook : public QObject {
 public:
  TEventHook(QObject& target, QEvent::Type type, std::function<void(QEvent&)> handler)
      : QObject(&target), type_(type), handler_(std::move(handler)) {
    target.installEventFilter(this);
  }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->type() == type_) handler_(*event);
    // The base class returns false, which lets the event travel on to its target.
    return QObject::eventFilter(watched, event);
  }

 private:
  QEvent::Type type_;
  std::function<void(QEvent&)> handler_;
};

}  // namespace

void OnDoubleClick(QAbstractItemView& list, std::function<void()> handler) {
  // Qt delivers a scroll area's mouse events to its viewport, so a filter on the list itself would
  // miss them.
  new TEventHook(*list.viewport(), QEvent::MouseButtonDblClick,
                 [handler = std::move(handler)](QEvent&) { handler(); });
}

void OnKeyDown(QAbstractItemView& list, std::function<void(QKeyEvent&)> handler) {
  new TEventHook(list, QEvent::KeyPress, [handler = std::move(handler)](QEvent& event) {
    handler(static_cast<QKeyEvent&>(event));
  });
}

void SelectOnly(QAbstractItemView& list, int row) {
  const QAbstractItemModel* model = list.model();
  if (!model || row < 0 || row >= model->rowCount()) return;
  const QModelIndex index = model->index(row, 0);
  list.selectionModel()->setCurrentIndex(index, QItemSelectionModel::ClearAndSelect);
  list.scrollTo(index);
}

bool TTypeAheadSearch::KeyPressed(QAbstractItemView& list, const QKeyEvent& event) {
  const QString text = event.text();
  const bool printable = !text.isEmpty() && text.at(0).isPrint() &&
                         !(event.modifiers() & (Qt::ControlModifier | Qt::AltModifier));
  const bool backspace = event.key() == Qt::Key_Backspace;
  if (!printable && !backspace) return false;
  // With an interval of 500 ms, "b" typed 300 ms after "a" searches for "ab"; after 500 ms it
  // searches for "b" alone.
  const bool fresh =
      !last_key_.isValid() || last_key_.elapsed() >= QApplication::keyboardInputInterval();
  if (fresh) prefix_.clear();
  if (backspace) {
    prefix_.chop(1);
  } else {
    prefix_ += text;
  }
  last_key_.start();
  const QAbstractItemModel* model = list.model();
  const int rows = model ? model->rowCount() : 0;
  for (int row = 0; row < rows; ++row) {
    // An empty prefix matches row 0. When nothing matches, the selection stays and the key still
    // counts as handled.
    if (model->index(row, 0).data().toString().startsWith(prefix_, Qt::CaseInsensitive)) {
      SelectOnly(list, row);
      break;
    }
  }
  return true;
}

void TTypeAheadListWidget::keyPressEvent(QKeyEvent* event) {
  if (type_ahead_.KeyPressed(*this, *event)) {
    event->accept();
  } else {
    QListWidget::keyPressEvent(event);
  }
}

void TOneLetterListWidget::keyboardSearch(const QString& search) {
  if (search.isEmpty() || count() == 0) return;
  const QString letter = search.right(1);
  // Without a current item this is -1, so the first step looks at row 0. The last step comes back
  // to the current row, so a sole match is found again.
  const int start = currentRow();
  for (int step = 1; step <= count(); ++step) {
    const int row = (start + step) % count();
    if (item(row)->text().startsWith(letter, Qt::CaseInsensitive)) {
      SelectOnly(*this, row);
      return;
    }
  }
}

}  // namespace quorvane
