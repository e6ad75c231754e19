/*
 * Sends hand-made Qt drag events to a plain window and checks what the drop target attached to it
 * does with them. A parameterized test covers the search for the first address in a uri-list on
 * its own; most others go through a fixture that holds the window, a line edit inside it and the
 * target. Its helpers turn mime data and offered actions into enter, move and drop events and read
 * the answer back from the event. The two drop handlers write the URL they see into a shared log,
 * so one comparison checks both the order of the calls and the moment the URL changed.
 */
#include "droptarget/url_drop_target.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QDropEvent>
#include <QLineEdit>
#include <QMimeData>
#include <QWidget>
#include <stdexcept>
#include <string>
#include <vector>

#include "droptarget/uri_list.h"

namespace quorvane {
namespace {

constexpr Qt::DropActions kCopyMoveLink = Qt::CopyAction | Qt::MoveAction | Qt::LinkAction;

// A uri-list body and the address expected from it; nullopt means that the list holds no address
// at all.
struct UriListCase {
  const char* list;
  std::optional<std::string> first;
};

class FirstUriListAddressTest : public testing::TestWithParam<UriListCase> {};

TEST_P(FirstUriListAddressTest, SkipsCommentsAndBlankLines) {
  EXPECT_EQ(FirstUriListAddress(GetParam().list), GetParam().first) << GetParam().list;
}

// Lines may end in CRLF or a bare LF, even mixed, and the last address needs no line end. An empty
// list and one with only a comment both give nullopt, not an empty string.
INSTANTIATE_TEST_SUITE_P(
    Cases, FirstUriListAddressTest,
    testing::Values(UriListCase{"http://a/b\r\nhttp://c/d\r\n", "http://a/b"},
                    UriListCase{"# dragged from a page\r\nhttp://a/b\r\n", "http://a/b"},
                    UriListCase{"\r\n\nhttp://a/b", "http://a/b"},
                    UriListCase{"http://a/b\n", "http://a/b"}, UriListCase{"", std::nullopt},
                    UriListCase{"# only a comment\r\n", std::nullopt}));

// What an event left for the drag source to see.
struct Answer {
  bool accepted;
  // Compared only for accepted events; for a refused one the tests look at accepted alone.
  Qt::DropAction action;
};

// QWidget members need a QApplication to exist before the fixture is constructed.
class DropTargetTest : public testing::Test {
 protected:
  DropTargetTest() {
    window_.resize(200, 100);
    edit_->setGeometry(10, 10, 100, 20);
    target_ = new TURLDropTarget(&window_);
    // The handlers read the URL at the moment of the call, so "before:" shows the old value and
    // "drop:" the new one.
    target_->OnBeforeDrop = [this](TURLDropTarget&) { log_.push_back("before:" + target_->URL()); };
    target_->OnDrop = [this](TURLDropTarget&) { log_.push_back("drop:" + target_->URL()); };
    window_.show();
  }

  // Sends one drag event of type to the window, as the drag-and-drop machinery would.
  Answer Send(QEvent::Type type, const QMimeData& data, Qt::DropActions offered) {
    const QPointF place(50, 50);
    // The event class has to match the type, because Qt handlers cast by type. Whatever is neither
    // enter nor move goes out as a drop.
    if (type == QEvent::DragEnter) {
      QDragEnterEvent event(place.toPoint(), offered, &data, Qt::LeftButton, Qt::NoModifier);
      // sendEvent delivers synchronously, so the event can live on the stack and already carries
      // the handler's verdict on the next line.
      QApplication::sendEvent(&window_, &event);
      return {event.isAccepted(), event.dropAction()};
    }
    if (type == QEvent::DragMove) {
      QDragMoveEvent event(place.toPoint(), offered, &data, Qt::LeftButton, Qt::NoModifier);
      QApplication::sendEvent(&window_, &event);
      return {event.isAccepted(), event.dropAction()};
    }
    QDropEvent event(place, offered, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(&window_, &event);
    return {event.isAccepted(), event.dropAction()};
  }

  // A whole drag: enter, one move, drop. Returns the drop's answer.
  Answer DragAndDrop(const QMimeData& data, Qt::DropActions offered = kCopyMoveLink) {
    // The answers to enter and move are ignored and the drop is sent regardless, so a refused drag
    // also tests the refusal in the drop itself.
    Send(QEvent::DragEnter, data, offered);
    Send(QEvent::DragMove, data, offered);
    return Send(QEvent::Drop, data, offered);
  }

  // QMimeData is a QObject and cannot be copied, hence the pointer. In DragAndDrop(*Text("first"))
  // the temporary lives until the whole drag is over.
  static std::unique_ptr<QMimeData> Text(const QString& text) {
    auto data = std::make_unique<QMimeData>();
    data->setText(text);
    return data;
  }

  QWidget window_;
  // Must stay declared after window_, whose address its initializer takes; as the parent, the
  // window deletes it.
  QLineEdit* edit_ = new QLineEdit(&window_);
  TURLDropTarget* target_ = nullptr;
  std::vector<std::string> log_;
};

TEST_F(DropTargetTest, ATextDropBecomesTheUrlBetweenTheTwoEvents) {
  const auto data = Text("http://img.example/search?q=cats");
  const Answer answer = DragAndDrop(*data);
  EXPECT_TRUE(answer.accepted);
  EXPECT_EQ(answer.action, Qt::CopyAction);
  EXPECT_EQ(target_->URL(), "http://img.example/search?q=cats");
  EXPECT_EQ(log_, (std::vector<std::string>{"before:", "drop:http://img.example/search?q=cats"}));
}

TEST_F(DropTargetTest, AnswersCopyElseLinkAndRefusesAMoveOnlySource) {
  const auto data = Text("x");
  struct Case {
    Qt::DropActions offered;
    bool accepted;
    Qt::DropAction action;
  };
  const Case cases[] = {
      {kCopyMoveLink, true, Qt::CopyAction},
      {Qt::CopyAction | Qt::MoveAction, true, Qt::CopyAction},
      {Qt::MoveAction | Qt::LinkAction, true, Qt::LinkAction},
      {Qt::MoveAction, false, Qt::MoveAction},
  };
  for (const Case& c : cases) {
    for (const QEvent::Type type : {QEvent::DragEnter, QEvent::DragMove}) {
      const Answer answer = Send(type, *data, c.offered);
      EXPECT_EQ(answer.accepted, c.accepted) << c.offered.toInt() << " " << type;
      // The action in the move-only row is a placeholder that is not compared.
      if (c.accepted) {
        EXPECT_EQ(answer.action, c.action) << c.offered.toInt() << " " << type;
      }
    }
  }
}

TEST_F(DropTargetTest, AMoveOnlySourceDropsNothing) {
  const auto data = Text("moved");
  const Answer answer = DragAndDrop(*data, Qt::MoveAction);
  EXPECT_FALSE(answer.accepted);
  EXPECT_EQ(target_->URL(), "");
  // An empty log means that neither handler ran, although a drop event was sent.
  EXPECT_TRUE(log_.empty()) << "no drop took place";
}

TEST_F(DropTargetTest, AUriListOnlyDropGivesItsFirstAddress) {
  QMimeData data;
  data.setData("text/uri-list", "# from a page\r\nhttp://a.example/1.jpg\r\nhttp://b.example/\r\n");
  EXPECT_TRUE(DragAndDrop(data).accepted);
  EXPECT_EQ(target_->URL(), "http://a.example/1.jpg");
}

TEST_F(DropTargetTest, PlainTextWinsOverTheUriList) {
  // A browser drags a link as its address in three forms; the plain text is the one taken.
  QMimeData data;
  data.setData("text/uri-list", "http://list.example/\r\n");
  // The length is spelled out because the data contains zero bytes; without it QByteArray would
  // stop after the "h".
  data.setData("text/x-moz-url", QByteArray("h\0t\0t\0p\0", 8));
  data.setText("http://text.example/");
  DragAndDrop(data);
  EXPECT_EQ(target_->URL(), "http://text.example/");
}

TEST_F(DropTargetTest, TwoDropsInARowKeepTheSecond) {
  DragAndDrop(*Text("first"));
  DragAndDrop(*Text("second"));
  EXPECT_EQ(target_->URL(), "second");
  EXPECT_EQ(log_.back(), "drop:second");
}

TEST_F(DropTargetTest, ADropWithoutTextKeepsTheUrlAndStillCallsBothEvents) {
  DragAndDrop(*Text("kept"));
  // Leaves only the second drag in the log.
  log_.clear();
  QMimeData picture;
  picture.setData("image/png", QByteArray("\x89PNG", 4));
  const Answer answer = DragAndDrop(picture);
  EXPECT_FALSE(answer.accepted) << "the source learns that nothing was taken";
  EXPECT_EQ(target_->URL(), "kept");
  // Unlike a move-only drag, a drop without text still runs both handlers, and both see the old
  // URL.
  EXPECT_EQ(log_, (std::vector<std::string>{"before:kept", "drop:kept"}));
}

TEST_F(DropTargetTest, TextEndsAtItsFirstZero) {
  DragAndDrop(*Text(QString::fromUtf8("http://a/\xc3\xa4", 12) + QChar(0) + "tail"));
  // The last character takes two bytes, so this also pins the URL to UTF-8, besides dropping
  // "tail".
  EXPECT_EQ(target_->URL(), "http://a/\xc3\xa4");
}

TEST_F(DropTargetTest, DragHandlersDecideWhetherTheDragIsTaken) {
  const auto data = Text("x");
  int entered = 0;
  target_->OnDragEnter = [&](TURLDropTarget& sender, bool& accept) {
    EXPECT_EQ(&sender, target_);
    // The flag arrives as true for an acceptable drag, and a handler that leaves it alone keeps
    // that answer.
    EXPECT_TRUE(accept);
    ++entered;
  };
  EXPECT_TRUE(Send(QEvent::DragEnter, *data, kCopyMoveLink).accepted) << "left untouched";
  target_->OnDragOver = [](TURLDropTarget&, bool& accept) { accept = false; };
  EXPECT_FALSE(Send(QEvent::DragMove, *data, kCopyMoveLink).accepted);
  bool left = false;
  target_->OnDragLeave = [&](TURLDropTarget&, bool&) { left = true; };
  QDragLeaveEvent leave;
  QApplication::sendEvent(&window_, &leave);
  // Still one after the move and the leave: those do not call OnDragEnter.
  EXPECT_EQ(entered, 1);
  EXPECT_TRUE(left);
}

TEST_F(DropTargetTest, TheWholeWindowTakesTheDrops) {
  EXPECT_TRUE(window_.acceptDrops());
  // QLineEdit accepts drops by default and the fixture never changes that, so constructing the
  // target must have switched it off.
  EXPECT_FALSE(edit_->acceptDrops()) << "a drop on the edit field must reach the window";
}

TEST(DropTargetOwnerTest, TheOwnerMustBeAWindow) {
  QWidget window;
  QWidget* control = new QWidget(&window);
  // The cast gives both list elements the same type, without which the loop would not compile. A
  // child widget is not a window and is refused like null.
  for (QWidget* owner : {static_cast<QWidget*>(nullptr), control}) {
    try {
      TURLDropTarget target(owner);
      // ADD_FAILURE rather than FAIL, which would return from the test before the second owner is
      // tried.
      ADD_FAILURE() << "no error";
    } catch (const std::invalid_argument& error) {
      EXPECT_STREQ(error.what(), "Invalid class typecast");
    }
  }
}

}  // namespace
}  // namespace quorvane
