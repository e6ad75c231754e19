// The window on a real X11 display (a private Xvfb with a window manager): the clipboard as
// other programs read it, keep-on-top as the window manager sees it, and a real drag from another
// program. Driven from outside with xdotool, read back with xclip and xprop.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>
#include <xcb/xcb.h>

#include <QAbstractNativeEventFilter>
#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QGuiApplication>
#include <QLineEdit>
#include <QListWidget>
#include <QProcess>
#include <QPushButton>
#include <QTest>
#include <QWindow>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <vector>

#include "app/link_list.h"
#include "app/tform1.h"
#include "platform/qt_desktop_services.h"
#include "support/temp_dir.h"
#include "support/xvfb.h"

namespace quorvane {
namespace {

// Runs a program to its end while this process goes on answering X (the clipboard is served
// from here). Returns its standard output; fails the test when it does not end in time.
QByteArray RunProgram(const QString& program, const QStringList& arguments,
                      int timeout_ms = 10000) {
  QProcess process;
  process.start(program, arguments);
  if (!process.waitForStarted()) {
    ADD_FAILURE() << program.toStdString() << " did not start";
    return {};
  }
  const bool ended =
      QTest::qWaitFor([&] { return process.state() == QProcess::NotRunning; }, timeout_ms);
  EXPECT_TRUE(ended) << program.toStdString() << " did not end";
  if (!ended) process.kill();
  process.waitForFinished();
  return process.readAllStandardOutput();
}

// Counts the X server's notices that one window was unmapped.
class TUnmapCounter : public QAbstractNativeEventFilter {
 public:
  explicit TUnmapCounter(xcb_window_t window) : window_(window) {}
  int count = 0;
  bool nativeEventFilter(const QByteArray&, void* message, qintptr*) override {
    const auto* event = static_cast<const xcb_generic_event_t*>(message);
    if ((event->response_type & 0x7f) == XCB_UNMAP_NOTIFY &&
        reinterpret_cast<const xcb_unmap_notify_event_t*>(event)->window == window_) {
      ++count;
    }
    return false;
  }

 private:
  xcb_window_t window_;
};

class X11DesktopTest : public testing::Test {
 protected:
  void SetUp() override {
    form_ = std::make_unique<TForm1>(services_, TForm1Options{dir_.File("quorvane.ini")});
    services_.SetParentWindow(form_.get());
    // Now and then openbox, still settling after its start, leaves the first window it is given
    // unmapped; shown again, the window comes up.
    for (int attempt = 0; attempt < 3; ++attempt) {
      form_->show();
      if (QTest::qWaitForWindowExposed(form_.get(), 4000)) break;
      form_->hide();
    }
    ASSERT_TRUE(form_->isVisible() && form_->windowHandle()->isExposed());
    window_id_ = QString::number(form_->winId());
  }

  // A real click on a control, from outside the program; true once arrived() holds.
  bool Click(QWidget& control, const std::function<bool()>& arrived) {
    const QPoint centre = control.mapTo(form_.get(), control.rect().center());
    RunProgram("xdotool", {"mousemove", "--window", window_id_, QString::number(centre.x()),
                           QString::number(centre.y()), "sleep", "0.1", "click", "1"});
    return QTest::qWaitFor(arrived, 3000);
  }

  QByteArray WindowState() { return RunProgram("xprop", {"-id", window_id_, "_NET_WM_STATE"}); }

  test::TTempDir dir_;
  TQtDesktopServices services_;
  std::unique_ptr<TForm1> form_;
  QString window_id_;
};

TEST_F(X11DesktopTest, CopiedLinksCanBePastedInAnotherProgram) {
  form_->ListBox1->addItems({"http://a.example/1.jpg", "http://b.example/2.png"});
  const QByteArray expected = "http://a.example/1.jpg\r\nhttp://b.example/2.png\r\n";
  ASSERT_TRUE(Click(*form_->Button9, [&] {
    return QGuiApplication::clipboard()->text().toUtf8() == expected;
  })) << "the click did not copy the list";
  EXPECT_EQ(RunProgram("xclip", {"-o", "-selection", "clipboard"}), expected);
  QTest::qWait(500);
  EXPECT_EQ(RunProgram("xclip", {"-o", "-selection", "clipboard"}), expected)
      << "still there later";
}

TEST_F(X11DesktopTest, KeepOnTopChangesTheStateInPlace) {
  // Ticked at start, and on top from the start.
  EXPECT_TRUE(QTest::qWaitFor([&] { return WindowState().contains("_NET_WM_STATE_ABOVE"); }, 3000))
      << WindowState().toStdString();
  const QRect frame = form_->frameGeometry();
  TUnmapCounter unmaps(static_cast<xcb_window_t>(form_->winId()));
  QApplication::instance()->installNativeEventFilter(&unmaps);
  const WId native = form_->winId();

  for (const bool on_top : {false, true, false, true}) {
    ASSERT_TRUE(Click(*form_->CheckBox1, [&] { return form_->CheckBox1->isChecked() == on_top; }))
        << "the click did not tick the box";
    const bool above = QTest::qWaitFor(
        [&] { return WindowState().contains("_NET_WM_STATE_ABOVE") == on_top; }, 3000);
    EXPECT_TRUE(above) << "on top " << on_top << ": " << WindowState().toStdString();
    EXPECT_EQ(form_->frameGeometry(), frame) << "the window moved";
  }
  QApplication::instance()->removeNativeEventFilter(&unmaps);
  EXPECT_EQ(unmaps.count, 0) << "the window was unmapped (it flickers)";
  EXPECT_EQ(form_->winId(), native) << "the window was made anew";
  EXPECT_TRUE(form_->isVisible());
}

TEST_F(X11DesktopTest, ALinkDraggedFromAnotherProgramLandsInTheAddressField) {
  const QString link = "http://images.example/search?q=herons&tbm=isch";
  QProcess source;
  source.start(DRAG_SOURCE_EXE, {link});
  ASSERT_TRUE(source.waitForStarted());
  QByteArray source_window;
  ASSERT_TRUE(QTest::qWaitFor(
      [&] {
        source_window += source.readAllStandardOutput();
        return source_window.contains('\n');
      },
      10000));
  const QString source_id = QString::fromLatin1(source_window.trimmed().mid(7));  // "window="
  QTest::qWait(300);

  // Press in the source, move over the address field in small steps, release there.
  const QPoint target = form_->Edit1->mapTo(form_.get(), QPoint(200, 10));
  QStringList steps = {"mousemove", "--window",  source_id, "80",    "50", "sleep",
                       "0.2",       "mousedown", "1",       "sleep", "0.3"};
  for (int step = 0; step <= 4; ++step) {
    steps << "mousemove"
          << "--window" << window_id_ << QString::number(target.x() + step * 5)
          << QString::number(target.y()) << "sleep"
          << "0.2";
  }
  steps << "mouseup"
        << "1";
  RunProgram("xdotool", steps, 20000);

  EXPECT_TRUE(QTest::qWaitFor([&] { return form_->Edit1->text() == link; }, 5000))
      << "Edit1: " << form_->Edit1->text().toStdString();
  EXPECT_TRUE(form_->imgrefs->isEnabled());
  ASSERT_TRUE(source.waitForFinished(5000));
  EXPECT_EQ(source.readAllStandardOutput().trimmed(), "action=1")
      << "the source must be told copy, never move";
}

}  // namespace
}  // namespace quorvane

namespace {

// Starts program with the given arguments; its process id, or -1.
pid_t Spawn(std::vector<const char*> argv) {
  argv.push_back(nullptr);
  const pid_t pid = ::fork();
  if (pid == 0) {
    quorvane::test::TXvfb::StayWithParent();
    ::execvp(argv[0], const_cast<char* const*>(argv.data()));
    ::_exit(127);
  }
  return pid;
}

// The window manager is ready once it has published its desktop on the root window (its first
// announcement comes earlier).
bool WaitForWindowManager() {
  for (int attempt = 0; attempt < 200; ++attempt) {
    if (::system("xprop -root _NET_CLIENT_LIST_STACKING _OB_THEME 2>&1 | grep -q 'not found'") !=
        0) {
      return true;
    }
    ::usleep(50'000);
  }
  return false;
}

}  // namespace

// Starts the private X server and a window manager before the application connects, so Qt
// meets a managed display from the start.
int main(int argc, char** argv) {
  testing::InitGoogleTest(&argc, argv);
  quorvane::test::TXvfb xvfb;
  if (xvfb.Display().empty()) {
    std::fprintf(stderr, "Xvfb did not start\n");
    return 1;
  }
  ::setenv("DISPLAY", xvfb.Display().c_str(), 1);
  ::setenv("QT_QPA_PLATFORM", "xcb", 1);
  const pid_t window_manager = Spawn({"openbox", "--sm-disable"});
  if (window_manager < 0 || !WaitForWindowManager()) {
    std::fprintf(stderr, "openbox did not take over the display\n");
    return 1;
  }
  int result = 1;
  {
    QApplication app(argc, argv);
    QApplication::setApplicationName("Quorvane");
    result = RUN_ALL_TESTS();
  }
  ::kill(window_manager, SIGTERM);
  ::waitpid(window_manager, nullptr, 0);
  return result;
}
