// List boxes with the keyboard search of the window's lists: a type-ahead prefix for the link
// and failure lists, a plain one-letter search for the list of downloaded files.
#pragma once

#include <QElapsedTimer>
#include <QListWidget>
#include <QString>
#include <functional>

class QKeyEvent;

namespace quorvane {

// Characters typed less than QApplication::keyboardInputInterval() apart build a prefix; the
// first item that begins with it (without regard to case) becomes the only selection.
// Backspace shortens the prefix; an empty prefix selects the first item.
class TTypeAheadListWidget : public QListWidget {
 public:
  using QListWidget::QListWidget;
  const QString& Prefix() const { return prefix_; }

 protected:
  void keyPressEvent(QKeyEvent* event) override;
  void keyboardSearch(const QString&) override {}

 private:
  void SelectFirstWithPrefix();

  QString prefix_;
  QElapsedTimer last_key_;
};

// Each typed character moves to the next item that begins with it, wrapping at the end.
class TOneLetterListWidget : public QListWidget {
 public:
  using QListWidget::QListWidget;

 protected:
  void keyboardSearch(const QString& search) override;
};

// Selects row alone, the way a click without Shift or Ctrl does.
void SelectOnly(QListWidget& list, int row);

// Calls handler at every double-click on list, on an item or beside the items; the click before
// it has already made its item current. The list then handles the click as usual.
void OnDoubleClick(QListWidget& list, std::function<void()> handler);

// Calls handler with every key pressed in list, before the list handles the key.
void OnKeyDown(QListWidget& list, std::function<void(QKeyEvent&)> handler);

}  // namespace quorvane
