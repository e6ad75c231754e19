/*
 * Checks, on real Qt widgets, that staying on top can be switched on a visible window without
 * flicker, and that clipboard text arrives unchanged. The window test compares the widget's state
 * with the native window's after each switch, while an event filter counts hides and shows.
 */
#include "platform/qt_desktop_services.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QClipboard>
#include <QTest>
#include <QWidget>
#include <QWindow>

namespace quorvane {
namespace {

// Counts the times a widget was hidden or shown.
class TShowHideCounter : public QObject {
 public:
  int count = 0;

 protected:
  // Returning false lets the event go on to the window, so counting does not change what is
  // tested.
  bool eventFilter(QObject*, QEvent* event) override {
    if (event->type() == QEvent::Hide || event->type() == QEvent::Show) ++count;
    return false;
  }
};

TEST(StayOnTopTest, TogglesInPlaceWithoutHidingOrRecreatingTheWindow) {
  QWidget window;
  window.setGeometry(120, 90, 300, 200);
  window.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
  const QRect place = window.geometry();
  // Kept for its identity: a recreated native window would show as another pointer at the end.
  const QWindow* native = window.windowHandle();
  TShowHideCounter counter;
  // Installed after the window is exposed, so its first show is not counted.
  window.installEventFilter(&counter);

  TQtDesktopServices services;
  for (const bool on_top : {true, false, true, false}) {
    services.SetStayOnTop(window, on_top);
    QApplication::processEvents();
    EXPECT_EQ(bool(window.windowFlags() & Qt::WindowStaysOnTopHint), on_top);
    // The widget's flag alone could change without reaching the native window, so both are
    // compared.
    EXPECT_EQ(bool(window.windowHandle()->flags() & Qt::WindowStaysOnTopHint), on_top);
    EXPECT_TRUE(window.isVisible());
    EXPECT_EQ(window.geometry(), place);
  }
  EXPECT_EQ(counter.count, 0) << "the window was hidden and shown again";
  EXPECT_EQ(window.windowHandle(), native) << "the native window was made anew";
}

TEST(StayOnTopTest, AWindowNotShownYetStartsWithTheFlag) {
  QWidget window;
  ApplyStayOnTop(window, true);
  EXPECT_FALSE(window.isVisible());
  window.show();
  ASSERT_NE(window.windowHandle(), nullptr);
  EXPECT_TRUE(window.windowHandle()->flags() & Qt::WindowStaysOnTopHint);
}

TEST(ClipboardTest, TextGoesOnTheClipboardWhole) {
  TQtDesktopServices services;
  const QString text = "a\r\nb\r\n";
  EXPECT_TRUE(services.SetClipboardText(text));
  EXPECT_EQ(QApplication::clipboard()->text(), text);
  // An empty text must replace the earlier one and still count as success.
  EXPECT_TRUE(services.SetClipboardText(""));
  EXPECT_EQ(QApplication::clipboard()->text(), "");
}

}  // namespace
}  // namespace quorvane
