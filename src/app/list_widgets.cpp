#include "app/list_widgets.h"

#include <QApplication>
#include <QKeyEvent>

namespace quorvane {

void SelectOnly(QListWidget& list, int row) {
  if (row < 0 || row >= list.count()) return;
  list.setCurrentRow(row, QItemSelectionModel::ClearAndSelect);
  list.scrollToItem(list.item(row));
}

void TTypeAheadListWidget::keyPressEvent(QKeyEvent* event) {
  const QString text = event->text();
  const bool printable = !text.isEmpty() && text.at(0).isPrint() &&
                         !(event->modifiers() & (Qt::ControlModifier | Qt::AltModifier));
  const bool backspace = event->key() == Qt::Key_Backspace;
  if (!printable && !backspace) {
    QListWidget::keyPressEvent(event);
    return;
  }
  const bool fresh =
      !last_key_.isValid() || last_key_.elapsed() >= QApplication::keyboardInputInterval();
  if (fresh) prefix_.clear();
  if (backspace) {
    prefix_.chop(1);
  } else {
    prefix_ += text;
  }
  last_key_.start();
  SelectFirstWithPrefix();
  event->accept();
}

void TTypeAheadListWidget::SelectFirstWithPrefix() {
  for (int row = 0; row < count(); ++row) {
    if (item(row)->text().startsWith(prefix_, Qt::CaseInsensitive)) {
      SelectOnly(*this, row);
      return;
    }
  }
}

void TOneLetterListWidget::keyboardSearch(const QString& search) {
  if (search.isEmpty() || count() == 0) return;
  const QString letter = search.right(1);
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
