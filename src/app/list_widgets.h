// List boxes with the keyboard search of the window's lists: a type-ahead prefix for the link
// and failure lists, a plain one-letter search for the list of downloaded files.
#pragma once

#include <QElapsedTimer>
#include <QListWidget>
#include <QString>
#include <functional>

class QAbstractItemView;
class QKeyEvent;

namespace quorvane {

// Characters typed less than QApplication::keyboardInputInterval() apart build a prefix; the
// first item that begins with it (without regard to case) becomes the only selection.
// Backspace shortens the prefix; an empty prefix selects the first item.
class TTypeAheadSearch {
 public:
  // Takes a printable character or Backspace typed into list and selects; false leaves any other
  // key to the list.
  bool KeyPressed(QAbstractItemView& list, const QKeyEvent& event);
  const QString& Prefix() const { return prefix_; }

 private:
  QString prefix_;
  QElapsedTimer last_key_;
};

class TTypeAheadListWidget : public QListWidget {
 public:
  using QListWidget::QListWidget;
  const QString& Prefix() const { return type_ahead_.Prefix(); }

 protected:
  void keyPressEvent(QKeyEvent* event) override;
  void keyboardSearch(const QString&) override {}

 private:
  TTypeAheadSearch type_ahead_;
};

// Each typed character moves to the next item that begins with it, wrapping at the end.
class TOneLetterListWidget : public QListWidget {
 public:
  using QListWidget::QListWidget;

 protected:
  void keyboardSearch(const QString& search) override;
};

// Selects row alone, the way a click without Shift or Ctrl does.
void SelectOnly(QAbstractItemView& list, int row);

// Calls handler at every double-click on list, on an item or beside the items; the click before
// it has already made its item current. The list then handles the click as usual.
void OnDoubleClick(QAbstractItemView& list, std::function<void()> handler);

// Calls handler with every key pressed in list, before the list handles the key.
void OnKeyDown(QAbstractItemView& list, std::function<void(QKeyEvent&)> handler);

}  // namespace quorvane
