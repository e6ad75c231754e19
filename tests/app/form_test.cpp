/*
 * Drives the real main window through Qt events and checks what a user or the settings file would
 * see: placement, enabling, stored values, hints, errors and closing. Creation is what reads the
 * settings, so tests that need stored values write the file before CreateForm(), and tests of
 * saving close the window and then read the file back. Requests made to the desktop after creation
 * are looked up in services.calls. The table of default places, kControls, serves both the
 * first-start test and the check that a resized window returns to its old layout.
 */
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QFileInfo>
#include <QIcon>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QSet>
#include <QSpinBox>
#include <QStatusBar>
#include <QStatusTipEvent>
#include <QTest>
#include <filesystem>

#include "app/form_fixture.h"
#include "app/link_list.h"
#include "common/ini_file.h"

namespace quorvane {
namespace {

using test::ReadFileText;
using test::WriteFileText;

// gtest builds a new object for each test, so each starts with its own empty folder, recorder and
// no window. Members go in reverse order of declaration: the window is destroyed before the
// services it was given and before the folder of its settings file.
class FormTest : public testing::Test, public test::FormFixture {};

// One row of expectations: name is the Qt object name that findChild() looks up, and place is x,
// y, width and height relative to the parent widget.
struct ControlCase {
  const char* name;
  QRect place;
  // An empty string is still compared, so "" demands an empty field where nullptr skips the check.
  const char* caption;  // nullptr: not checked
  bool enabled;
  // As isVisible() reports once the window is shown. Rows with true must also have a tooltip.
  bool visible;
};

// Captions keep their "&", since text() returns the access key marker too. Button7 has no caption
// here because its text holds the version, which has a test of its own. Button4 lies inside
// ListBox1: the list ends at 120 + 134 = 254 and the button at 224 + 25 = 249.
const ControlCase kControls[] = {
    {"Label5", {13, 11, 133, 13}, "\"Google Images\" page URL", true, true},
    {"Label11",
     {165, 11, 464, 13},
     "( Open your browser and  set up the search URL for images before using Quorvane )",
     true,
     true},
    {"Edit1", {12, 29, 706, 21}, "", true, true},
    {"Button2", {14, 64, 77, 25}, "&Get URL", true, true},
    {"imgrefs", {95, 64, 91, 25}, "Get image &links", false, true},
    {"Button1", {189, 64, 73, 25}, "&Download", false, true},
    {"Label8", {283, 70, 30, 13}, "Pages", true, true},
    {"SpinEdit1", {323, 65, 36, 22}, nullptr, true, true},
    {"Label12", {380, 70, 70, 13}, "Time out (sec):", true, true},
    {"SpinEdit2", {464, 65, 41, 22}, nullptr, true, true},
    {"Label6", {517, 70, 66, 13}, "Image formats", true, true},
    {"Edit3", {589, 66, 129, 21}, "*.jpg *.jpeg *.png *.gif *.bmp", true, true},
    {"Label2", {17, 101, 101, 13}, "Image links found = 0", true, true},
    {"Label10", {149, 100, 187, 13}, "  (double-click to try opening in browser)", true, true},
    {"CheckBox1", {354, 96, 118, 17}, "Keep window on &top", true, true},
    {"AvBox", {485, 96, 113, 17}, "Block &HTML files", true, true},
    {"Button6", {597, 96, 57, 17}, "&Clear list", true, true},
    {"Button9", {660, 96, 57, 17}, "Co&py list", true, true},
    {"ListBox1", {13, 120, 707, 134}, nullptr, true, true},
    {"Button4", {634, 224, 77, 25}, "&STOP", true, false},
    {"Label1", {13, 272, 86, 13}, "Active threads = 0", true, true},
    {"ProgressBar1", {117, 272, 601, 17}, nullptr, true, true},
    {"Edit2", {13, 302, 460, 21}, "", true, true},
    {"Button3", {482, 301, 73, 25}, "Set &folder", true, true},
    {"Button5", {560, 301, 73, 25}, "&Open folder", true, true},
    {"Button8", {639, 301, 73, 25}, "D&elete files", true, true},
    {"Label3", {13, 328, 114, 13}, "Downloaded images = 0", true, true},
    {"Label7", {157, 328, 202, 13}, "(double-click to try opening with file viewer)", true, true},
    {"ListBox3", {13, 344, 705, 121}, nullptr, true, true},
    {"Label4", {13, 473, 106, 13}, "Download failed URLs", true, true},
    {"Label9", {141, 472, 187, 13}, "  (double-click to try opening in browser)", true, true},
    {"ListBox2", {13, 489, 705, 69}, nullptr, true, true},
    {"StatusBar1", {0, 572, 734, 25}, nullptr, true, true},
    {"Button7", {536, 577, 185, 19}, nullptr, true, true},
    {"Memo1", {5, 720, 713, 49}, "Memo1", true, false},
};

// QAbstractButton covers push buttons and check boxes alike. A widget of another kind gives a null
// string, so a new kind of control with a caption in kControls needs a branch here first.
QString Caption(QWidget* widget) {
  if (auto* label = qobject_cast<QLabel*>(widget)) return label->text();
  if (auto* button = qobject_cast<QAbstractButton*>(widget)) return button->text();
  if (auto* edit = qobject_cast<QLineEdit*>(widget)) return edit->text();
  if (auto* memo = qobject_cast<QPlainTextEdit*>(widget)) return memo->toPlainText();
  return {};
}

TEST_F(FormTest, FirstStartShowsEveryControlInItsPlaceAndState) {
  TForm1& form = CreateForm();
  // Children of a hidden window report isVisible() as false, so the window must be shown before
  // the table is checked.
  form.show();
  EXPECT_EQ(form.windowTitle(), "Quorvane");
  EXPECT_EQ(form.size(), QSize(734, 597));
  EXPECT_LT(form.minimumSize().height(), 597) << "the window can be made smaller";
  EXPECT_GT(form.maximumSize().height(), 597) << "and larger";
  for (const ControlCase& c : kControls) {
    auto* widget = form.findChild<QWidget*>(c.name);
    // An assertion that ends the test, because the lines after it dereference the pointer.
    ASSERT_NE(widget, nullptr) << c.name;
    if (qobject_cast<QLabel*>(widget)) {
      // Labels keep their place and grow to the right with their text.
      EXPECT_EQ(widget->pos(), c.place.topLeft()) << c.name;
      EXPECT_EQ(widget->height(), c.place.height()) << c.name;
      EXPECT_GE(widget->width(), c.place.width()) << c.name;
      // Being as wide as placed is not enough: with a wider font the text can need more than the
      // table's width.
      EXPECT_GE(widget->width(), widget->sizeHint().width()) << c.name << " is clipped";
    } else {
      EXPECT_EQ(widget->geometry(), c.place) << c.name;
    }
    EXPECT_EQ(widget->isEnabled(), c.enabled) << c.name;
    EXPECT_EQ(widget->isVisible(), c.visible) << c.name;
    if (c.caption) {
      EXPECT_EQ(Caption(widget), c.caption) << c.name;
    }
    if (c.visible) {
      EXPECT_FALSE(widget->toolTip().isEmpty()) << c.name << " has no tooltip";
    }
  }
  EXPECT_EQ(form.SpinEdit1->value(), 5);
  EXPECT_EQ(form.SpinEdit1->minimum(), 1);
  EXPECT_EQ(form.SpinEdit1->maximum(), 5);
  EXPECT_EQ(form.SpinEdit2->value(), 10);
  EXPECT_EQ(form.SpinEdit2->maximum(), 30);
  EXPECT_TRUE(form.CheckBox1->isChecked());
  EXPECT_TRUE(form.windowFlags() & Qt::WindowStaysOnTopHint) << "ticked, and on top";
  EXPECT_FALSE(form.AvBox->isChecked());
  EXPECT_EQ(form.ListBox1->selectionMode(), QAbstractItemView::ExtendedSelection);
  EXPECT_EQ(form.ListBox3->selectionMode(), QAbstractItemView::ExtendedSelection);
  EXPECT_EQ(form.ListBox2->selectionMode(), QAbstractItemView::SingleSelection);
  EXPECT_EQ(form.ProgressBar1->value(), 0);
  EXPECT_EQ(form.ProgressBar1->maximum(), 100);
  // Button1 starts disabled, so the colour groups are named outright; a lookup without a group
  // would use the widget's current one.
  EXPECT_EQ(form.Button1->palette().color(QPalette::Active, QPalette::ButtonText),
            QColor(128, 0, 0));
  EXPECT_NE(form.Button1->palette().color(QPalette::Disabled, QPalette::ButtonText),
            QColor(128, 0, 0))
      << "the disabled button must look disabled";
  EXPECT_EQ(form.Label12->palette().color(QPalette::WindowText), QColor(128, 0, 64));
  // The request to keep the window on top was moved to creation_calls, so a call found here would
  // be an extra one made since then.
  EXPECT_TRUE(services.calls.empty());
}

// Every control at its default place, labels at least as wide as placed.
void ExpectDefaultPlaces(TForm1& form) {
  for (const ControlCase& c : kControls) {
    auto* widget = form.findChild<QWidget*>(c.name);
    // A failed assertion leaves this helper, not the test that called it, which goes on with its
    // next statement.
    ASSERT_NE(widget, nullptr) << c.name;
    if (qobject_cast<QLabel*>(widget)) {
      EXPECT_EQ(widget->pos(), c.place.topLeft()) << c.name;
    } else {
      EXPECT_EQ(widget->geometry(), c.place) << c.name;
    }
  }
}

// A larger window gives the three lists the room, moves what is below them and right of them,
// and widens the fields; a smaller one takes the room back down to a few rows a list; back at
// the default size every control is where it was.
TEST_F(FormTest, TheListsTakeTheRoomOfAResizedWindow) {
  TForm1& form = CreateForm();
  form.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&form));
  form.resize(734 + 100, 597 + 162);
  // Growth of the three lists over their default heights. Those add up to 134 + 121 + 69 = 324, so
  // 162 more is half as much again: exact shares would be 67, 60.5 and 34.5. Checking the sum
  // catches a pixel lost or gained in rounding.
  const int grown = (form.ListBox1->height() - 134) + (form.ListBox3->height() - 121) +
                    (form.ListBox2->height() - 69);
  EXPECT_EQ(grown, 162);
  EXPECT_GT(form.ListBox1->height() - 134, form.ListBox2->height() - 69) << "by their heights";
  EXPECT_GT(form.ListBox2->height(), 69);
  EXPECT_EQ(form.ListBox1->width(), 707 + 100);
  EXPECT_EQ(form.Edit1->width(), 706 + 100);
  EXPECT_EQ(form.Edit2->width(), 460 + 100);
  // The button sits below the first list but above the other two, so it moves down by the growth
  // of ListBox1 alone, not by the whole 162.
  EXPECT_EQ(form.Button8->geometry(),
            QRect(639 + 100, 301 + form.ListBox1->height() - 134, 73, 25));
  // QRect::bottomRight() is the last pixel inside the rectangle, hence 76 and 24 for a button of
  // 77 by 25.
  EXPECT_EQ(form.Button4->geometry().bottomRight(),
            QPoint(634 + 100 + 76, 224 + 24 + form.ListBox1->height() - 134))
      << "STOP keeps to the corner of the link list";
  EXPECT_EQ(form.StatusBar1->geometry(), QRect(0, 572 + 162, 734 + 100, 25));
  EXPECT_EQ(form.Button7->geometry(), QRect(536 + 100, 577 + 162, 185, 19));
  // The report may reach to 10 pixels before Button7, whose left edge is now at 636, which gives
  // 626.
  EXPECT_EQ(form.RunReport->maximumWidth(), 536 + 100 - 10) << "the report takes the new room";
  EXPECT_EQ(form.Edit3->geometry(), QRect(589, 66, 129, 21)) << "the top rows stay";

  // The minimum width equals the default width, so this takes back the added 100 and then squeezes
  // the height alone.
  form.resize(form.minimumSize());
  EXPECT_EQ(form.minimumSize().width(), 734);
  for (QWidget* list : {static_cast<QWidget*>(form.ListBox1), static_cast<QWidget*>(form.ListBox3),
                        static_cast<QWidget*>(form.ListBox2)}) {
    // 45 pixels for each list, however different their default heights are.
    EXPECT_EQ(list->height(), 3 * 13 + 6) << list->objectName().toStdString();
  }
  EXPECT_EQ(form.StatusBar1->geometry().bottom(), form.height() - 1);
  // bottom() is the last row of pixels that belongs to the list, so being less than the next
  // control's y means they do not overlap.
  EXPECT_LT(form.ListBox2->geometry().bottom(), form.StatusBar1->y());
  EXPECT_LT(form.ListBox1->geometry().bottom(), form.Label1->y());

  // Going back after both growing and shrinking shows that places do not drift through rounding
  // from one resize to the next.
  form.resize(734, 597);
  ExpectDefaultPlaces(form);
}

// OpeningSize() is called without a window, so this needs no fixture. On the second screen 734
// fits into 853 but 597 does not fit into 506, so the height alone is cut. The third is narrower
// than the default width, and the minimum size is returned although the screen cannot hold it.
TEST(FormSizeTest, OpensAtTheDefaultSizeOrWhatTheScreenHas) {
  const struct {
    QRect available;
    QSize opening;
  } cases[] = {
      {{0, 0, 1280, 800}, {734, 597}},
      {{0, 27, 853, 506}, {734, 506}},  // 1280 x 800 at a scale of 1.5, under a panel
      {{0, 0, 640, 300}, TForm1::MinimumClientSize()},
  };
  for (const auto& c : cases) EXPECT_EQ(TForm1::OpeningSize(c.available), c.opening);
}

TEST_F(FormTest, EnterInTheAddressRunsGetImageLinksAndCtrlQCloses) {
  TForm1& form = CreateForm();
  form.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&form));
  int clicks = 0;
  // A disabled QPushButton emits no clicked signal, so the counter tells a real click from an
  // Enter that was ignored.
  QObject::connect(form.imgrefs, &QPushButton::clicked, [&] { ++clicks; });
  form.Edit1->setFocus();
  QTest::keyClick(form.Edit1, Qt::Key_Return);
  EXPECT_EQ(clicks, 0) << "nothing to read yet: the button is disabled";
  form.Edit1->setText("http://127.0.0.1/");  // never fetched: the handler is cut off below
  // Removes the connections from the button to the form and keeps the counting lambda, which has
  // no tie to the form. Without this the second Enter would start a real request.
  QObject::disconnect(form.imgrefs, nullptr, &form, nullptr);
  QTest::keyClick(form.Edit1, Qt::Key_Return);
  EXPECT_EQ(clicks, 1);

  // Every button has an access key, each a different one.
  QSet<QChar> keys;
  // Hidden buttons are found as well, so STOP takes part although it is not on show.
  for (QAbstractButton* button : form.findChildren<QAbstractButton*>()) {
    const QString text = button->text();
    const qsizetype amp = text.indexOf('&');
    ASSERT_GE(amp, 0) << button->objectName().toStdString();
    // Compared in lower case because access keys ignore case: "&Get URL" gives g and "Co&py list"
    // gives p. A new button needs a letter that is still free.
    EXPECT_FALSE(keys.contains(text.at(amp + 1).toLower())) << text.toStdString();
    keys.insert(text.at(amp + 1).toLower());
  }

  QTest::keyClick(&form, Qt::Key_Q, Qt::ControlModifier);
  EXPECT_FALSE(form.isVisible());
  EXPECT_TRUE(QFileInfo::exists(QString::fromStdString(SettingsPath())))
      << "closed through the close query, which saves the settings";
}

TEST_F(FormTest, CountLabelsGrowWithTheirText) {
  TForm1& form = CreateForm();
  form.show();
  form.Label2->setText("Image links found = 123456");
  // Lets a resize that was posted as an event take place before the width is measured.
  QApplication::processEvents();
  EXPECT_GE(form.Label2->width(), form.Label2->sizeHint().width());
}

TEST_F(FormTest, TabOrderFollowsTheForm) {
  TForm1& form = CreateForm();
  const std::vector<QWidget*> order = {
      form.ListBox1, form.Memo1,        form.Button1, form.Button2, form.Edit1,   form.imgrefs,
      form.Button4,  form.ProgressBar1, form.Edit2,   form.Button3, form.Button5, form.ListBox2,
      form.ListBox3, form.SpinEdit1,    form.Button6, form.Edit3,   form.AvBox,   form.CheckBox1,
      form.Button7,  form.SpinEdit2,    form.Button8, form.Button9};
  // Walk the focus chain once round; inner parts of controls and labels are not listed.
  std::vector<QWidget*> chain;
  // The focus chain is a ring, so the walk ends where it began. Starting at the first expected
  // control lets the two lists be compared without rotating one of them. Hidden widgets are part
  // of the ring, so Memo1 and Button4 are expected too.
  QWidget* widget = order.front();
  do {
    if (std::find(order.begin(), order.end(), widget) != order.end()) chain.push_back(widget);
    widget = widget->nextInFocusChain();
  } while (widget != order.front());
  EXPECT_EQ(chain, order);
}

TEST_F(FormTest, UpdateButtonShowsTheOwnVersion) {
  TForm1& form = CreateForm();
  EXPECT_EQ(form.Button7->text(),
            QString("Check for &updates [Ver: ") + PROJECT_DOTTED_VERSION + "]");
}

TEST_F(FormTest, WindowShowsTheProgramIconInEveryRenderedSize) {
  TForm1& form = CreateForm();
  const QIcon icon = form.windowIcon();
  const QList<QSize> sizes = icon.availableSizes();
  for (const int side : {16, 22, 24, 32, 48, 64, 128, 256}) {
    EXPECT_TRUE(sizes.contains(QSize(side, side))) << side;
  }
  // The picture itself, not an empty frame: its middle is opaque.
  const QImage picture = icon.pixmap(48, 48).toImage();
  // pixmap() may return a picture smaller than asked for, and the pixel read below needs the full
  // size.
  ASSERT_EQ(picture.size(), QSize(48, 48));
  EXPECT_EQ(qAlpha(picture.pixel(24, 24)), 255);
}

TEST_F(FormTest, FirstCloseCreatesTheSettingsWithTheKeysInOrder) {
  TForm1& form = CreateForm();
  form.show();
  EXPECT_FALSE(form.Closed());
  EXPECT_TRUE(form.close());
  // Compared as a whole, so the order of the keys counts, and a key with an empty value is still
  // written.
  EXPECT_EQ(ReadFileText(SettingsPath()),
            "[Settings]\nFolder=\nFormats=*.jpg *.jpeg *.png *.gif *.bmp\nTimeOut=10\n");
  EXPECT_TRUE(form.Closed());
  EXPECT_EQ(form.ThreadList(), nullptr) << "the worker list is released at close";
}

// A stored folder longer than a read gives is not taken cut (after a "/" it would be its parent):
// the field starts empty and the status bar says why.
TEST_F(FormTest, AStoredFolderTooLongToReadWholeIsNotTaken) {
  // The leading "/", the run of letters and the six characters of "/pics/" make the value 7 longer
  // than kMaxValueLength.
  const std::string stored = "/" + std::string(TIniFile::kMaxValueLength, 'a') + "/pics/";
  WriteFileText(SettingsPath(), "[Settings]\nFolder=" + stored + "\n");
  TForm1& form = CreateForm();
  EXPECT_EQ(form.Edit2->text(), "");
  EXPECT_EQ(form.StatusBar1->currentMessage(), kFolderTooLongToRead);
  form.close();
  EXPECT_NE(ReadFileText(SettingsPath()).find("Folder=\n"), std::string::npos)
      << "an empty field is saved as it stands";
}

TEST_F(FormTest, CloseWritesWhatTheControlsHold) {
  WriteFileText(SettingsPath(), "[Other]\nkey=kept\n[Settings]\nFolder=/old/\nUnknown=stays\n");
  TForm1& form = CreateForm();
  form.Edit2->setText("/new folder/");
  form.Edit3->setText(".png");
  form.SpinEdit2->setValue(25);
  form.close();
  // Folder is replaced on its own line, the foreign section and the unknown key stay where they
  // were, and the two keys the file lacked are appended to the section.
  EXPECT_EQ(ReadFileText(SettingsPath()),
            "[Other]\nkey=kept\n[Settings]\nFolder=/new folder/\nUnknown=stays\nFormats=.png\n"
            "TimeOut=25\n");
}

TEST_F(FormTest, TimeOutThatIsNoNumberAtCloseIsWrittenAsZero) {
  TForm1& form = CreateForm();
  auto* editor = form.SpinEdit2->findChild<QLineEdit*>();
  ASSERT_NE(editor, nullptr);
  // setText() on the inner editor goes round the validator that would stop these letters when
  // typed. The file then gets 0, not the 10 the control held before.
  editor->setText("abc");
  form.close();
  EXPECT_NE(ReadFileText(SettingsPath()).find("\nTimeOut=0\n"), std::string::npos);
}

struct TimeOutCase {
  // The raw text after "TimeOut=", blanks and quotes included.
  const char* stored;
  int shown;
};

class TimeOutSettingTest : public testing::TestWithParam<TimeOutCase>, public test::FormFixture {};

TEST_P(TimeOutSettingTest, IsReadThenLimited) {
  WriteFileText(SettingsPath(), std::string("[Settings]\nTimeOut=") + GetParam().stored + "\n");
  TForm1& form = CreateForm();
  EXPECT_EQ(form.SpinEdit2->value(), GetParam().shown) << GetParam().stored;
  // The control and the download settings must agree after loading, before the user has touched
  // anything.
  EXPECT_EQ(form.Settings().TimeOut(), GetParam().shown);
}

// Numbers are read first and limited afterwards: 45 becomes 30 and -3 becomes 0. Hexadecimal is
// taken after 0x, 0X or $, so $1E is 30, but x1E is no number. What cannot be read gives the
// default 10, and so does 99999999999, which overflows 32 bits and is not capped at 30. Blanks and
// quotes around a value are dropped.
INSTANTIATE_TEST_SUITE_P(Cases, TimeOutSettingTest,
                         testing::Values(TimeOutCase{"45", 30}, TimeOutCase{"-3", 0},
                                         TimeOutCase{"abc", 10}, TimeOutCase{"0x1E", 30},
                                         TimeOutCase{"0X14", 20}, TimeOutCase{"$1E", 30},
                                         TimeOutCase{"", 10}, TimeOutCase{"  7  ", 7},
                                         TimeOutCase{"'12'", 12}, TimeOutCase{"x1E", 10},
                                         TimeOutCase{"99999999999", 10}, TimeOutCase{"0", 0}));

TEST_F(FormTest, SettingsValuesLoseBlanksAndQuotes) {
  WriteFileText(SettingsPath(),
                "[Settings]\nFolder =  \"/home/u/my pics/\"  \nFormats=' .jpg .png '\n");
  TForm1& form = CreateForm();
  EXPECT_EQ(form.Edit2->text(), "/home/u/my pics/");
  // Blanks outside the quotes go, those inside stay. Single and double quotes work alike.
  EXPECT_EQ(form.Edit3->text(), " .jpg .png ");
}

TEST_F(FormTest, FolderInTheSettingsEnablesDownloadAtOnce) {
  WriteFileText(SettingsPath(), "[Settings]\nFolder=/pics/\n");
  TForm1& form = CreateForm();
  EXPECT_TRUE(form.Button1->isEnabled());
  // The page address is not among the stored settings, so this button still waits for one.
  EXPECT_FALSE(form.imgrefs->isEnabled());
}

TEST_F(FormTest, EnablingFollowsTypedAndAssignedText) {
  TForm1& form = CreateForm();
  form.show();
  QTest::keyClicks(form.Edit1, "ab");
  EXPECT_TRUE(form.imgrefs->isEnabled());
  QTest::keyClick(form.Edit1, Qt::Key_Backspace);
  EXPECT_TRUE(form.imgrefs->isEnabled());
  QTest::keyClick(form.Edit1, Qt::Key_Backspace);
  EXPECT_FALSE(form.imgrefs->isEnabled()) << "deleting the last character disables it";
  QTest::keyClick(form.Edit1, Qt::Key_Space);
  EXPECT_TRUE(form.imgrefs->isEnabled()) << "a single blank counts";

  // setText() emits textChanged but not textEdited, so this fails if enabling is ever tied to
  // typing alone.
  form.Edit2->setText(" ");
  EXPECT_TRUE(form.Button1->isEnabled());
  form.Edit2->setText("");
  EXPECT_FALSE(form.Button1->isEnabled());
  form.Edit1->setText("");
  EXPECT_FALSE(form.imgrefs->isEnabled());
  form.Edit1->setText("not even an address");
  EXPECT_TRUE(form.imgrefs->isEnabled());
}

TEST_F(FormTest, DownloadSettingsFollowTheControls) {
  TForm1& form = CreateForm();
  EXPECT_EQ(form.Settings().TimeOut(), 10);
  EXPECT_FALSE(form.Settings().BlockHtml());
  form.SpinEdit2->setValue(3);
  EXPECT_EQ(form.Settings().TimeOut(), 3);
  form.AvBox->click();
  EXPECT_TRUE(form.Settings().BlockHtml());
  form.AvBox->click();
  EXPECT_FALSE(form.Settings().BlockHtml());
  // Stepping with the keyboard must reach the settings as setValue() does: 3 becomes 4.
  QTest::keyClick(form.SpinEdit2, Qt::Key_Up);
  EXPECT_EQ(form.Settings().TimeOut(), 4);
}

TEST_F(FormTest, UnwritableSettingsAreReportedAndTheWindowStillCloses) {
  WriteFileText(SettingsPath(), "[Settings]\nFolder=/kept/\n");
  // The given permissions replace the old ones, leaving the owner read access: creation can still
  // load the file, and the check at the end can read it. The file has to be written before this
  // line.
  std::filesystem::permissions(SettingsPath(), std::filesystem::perms::owner_read);
  TForm1& form = CreateForm();
  form.show();
  form.Edit2->setText("/changed/");
  EXPECT_TRUE(form.close());
  EXPECT_FALSE(form.isVisible());
  // One failed save gives exactly one message; the check also guards the index below.
  ASSERT_EQ(services.calls.size(), 1u);
  EXPECT_EQ(services.calls[0].kind, "error");
  EXPECT_EQ(services.calls[0].text.toStdString(), "Unable to write to " + SettingsPath() + ".");
  // The failed save must leave the old contents whole, neither emptied nor half written.
  EXPECT_EQ(ReadFileText(SettingsPath()), "[Settings]\nFolder=/kept/\n");
}

TEST_F(FormTest, StatusBarShowsOnlyTheSpinEditHint) {
  TForm1& form = CreateForm();
  form.show();
  // The pointer entering and leaving a control is what raises its hint.
  QEnterEvent enter(QPointF(5, 5), QPointF(5, 5), QPointF(5, 5));
  // On an enter event a widget with a status tip sends a status tip event, which travels up to the
  // window and its status bar. The leave event sends an empty one, which clears the text.
  QApplication::sendEvent(form.SpinEdit1, &enter);
  EXPECT_EQ(form.StatusBar1->currentMessage(), "Pages to downlod - max = 5");
  QEvent leave(QEvent::Leave);
  QApplication::sendEvent(form.SpinEdit1, &leave);
  EXPECT_EQ(form.StatusBar1->currentMessage(), "");
  QApplication::sendEvent(form.Edit1, &enter);
  EXPECT_EQ(form.StatusBar1->currentMessage(), "");
  for (QWidget* widget : form.findChildren<QWidget*>()) {
    if (widget != form.SpinEdit1) {
      EXPECT_TRUE(widget->statusTip().isEmpty()) << widget->objectName().toStdString();
    }
  }
}

struct ErrorTextCase {
  const char* message;
  const char* shown;
};

class ErrorGuardTest : public testing::TestWithParam<ErrorTextCase>, public test::FormFixture {};

TEST_P(ErrorGuardTest, ShowsTheErrorAndGoesOn) {
  TForm1& form = CreateForm();
  bool after = false;
  // Guard() has to catch the exception itself, since one that got out would end the test here.
  form.Guard([&] { throw std::runtime_error(GetParam().message); });
  form.Guard([&] { after = true; });
  EXPECT_TRUE(after);
  // One call for two guarded actions: the one that succeeds asks nothing of the desktop.
  ASSERT_EQ(services.calls.size(), 1u);
  EXPECT_EQ(services.calls[0].kind, "error");
  EXPECT_EQ(services.calls[0].text, QString::fromUtf8(GetParam().shown));
}

// A full stop is added depending on the last character. The cases lie on both sides of "." in
// ASCII: "-" is 45 and "." is 46, and they get none, nor do "!" and ")"; "/" is 47 and gets one,
// as do digits, letters and the two-byte UTF-8 letter. An empty message stays empty.
INSTANTIATE_TEST_SUITE_P(
    Cases, ErrorGuardTest,
    testing::Values(ErrorTextCase{"Disk full", "Disk full."}, ErrorTextCase{"Done.", "Done."},
                    ErrorTextCase{"Failed!", "Failed!"},
                    ErrorTextCase{"(see above)", "(see above)"}, ErrorTextCase{"a-", "a-"},
                    ErrorTextCase{"path/", "path/."}, ErrorTextCase{"count 7", "count 7."},
                    ErrorTextCase{"caf\xC3\xA9", "caf\xC3\xA9."}, ErrorTextCase{"", ""}));

}  // namespace
}  // namespace quorvane
