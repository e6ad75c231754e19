// The window's small commands and the drop target, through the real window offscreen.
#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QDropEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMimeData>
#include <QPushButton>
#include <QStatusBar>
#include <QTest>
#include <QWindow>
#include <algorithm>
#include <filesystem>
#include <optional>

#include "app/form_fixture.h"
#include "app/link_list.h"
#include "common/ini_file.h"
#include "download/batch_names.h"
#include "droptarget/url_drop_target.h"

// Readable failures: texts as text.
inline void PrintTo(const QString& text, std::ostream* out) {
  *out << '"' << text.toStdString() << '"';
}

namespace quorvane {
namespace {

namespace fs = std::filesystem;
using test::WriteFileText;

// Base fixture for the window's commands. A test presses the real controls, and the fake services
// record each outside effect as a call with a kind and a text, which the test then compares. No
// browser, dialog or clipboard is needed to see what a command asked for.
class CommandsTest : public testing::Test, public test::FormFixture {
 protected:
  // Makes the window on the first call and returns the same one afterwards. What the creation
  // reads, such as trash or a settings file, must therefore be in place before a test first calls
  // this.
  TForm1& Form() {
    if (!form) {
      TForm1Options options{SettingsPath()};
      options.trash = trash;
      CreateForm(std::move(options));
      form->show();
      // Waits until the window is on the screen, because DoubleClick needs its native handle and
      // laid-out lists. EXPECT is used since gtest's ASSERT macros cannot stand in a function that
      // returns a value.
      EXPECT_TRUE(QTest::qWaitForWindowExposed(form.get()));
    }
    return *form;
  }

  // A template because ListBox1 and the other lists may be of different types; it relies on
  // clear() and addItems() alone. An empty items leaves the list empty.
  template <typename List>
  static void Fill(List& list, const QStringList& items) {
    list.clear();
    list.addItems(items);
  }

  // Reads the texts in row order. The overload below does the same for the link list, so tests
  // compare either kind with one call.
  static QStringList Items(const QListWidget& list) {
    QStringList items;
    for (int row = 0; row < list.count(); ++row) items << list.item(row)->text();
    return items;
  }
  static QStringList Items(const TLinkList& list) { return list.Texts(); }

  // A double-click on row as the window system delivers it (press, release, press, release);
  // row -1 clicks below the items.
  static void DoubleClick(QAbstractItemView& list, int row) {
    // For row -1 the rectangle stays unused: the point is then 3 pixels above the bottom of the
    // viewport. That is below the items only while the list is short, so tests using -1 fill in
    // few rows or none.
    const QRect item = row >= 0 ? list.visualRect(list.model()->index(row, 0)) : QRect();
    const QPoint place = row >= 0 ? QPoint(item.left() + 10, item.center().y())
                                  : QPoint(5, list.viewport()->height() - 3);
    QWidget* window = list.window();
    // The events go to the native window, so Qt finds the widget under the point and routes them
    // as it does for a user. The point must therefore be mapped from the viewport to the window's
    // coordinates.
    QTest::mouseDClick(window->windowHandle(), Qt::LeftButton, Qt::NoModifier,
                       list.viewport()->mapTo(window, place));
    // Without a pause longer than the double-click interval, the first press of the next call
    // could be taken as a continuation of this one.
    QTest::qWait(QApplication::doubleClickInterval() + 50);  // the next click starts afresh
  }

  // Lists the texts of the recorded calls of one kind. It serves more than opening: tests also ask
  // for "clipboard", "folder", "explore" and "stay-on-top".
  QStringList Opened(const std::string& kind) const {
    QStringList texts;
    for (const auto& call : services.CallsOf(kind)) texts << call.text;
    return texts;
  }

  // Where "Delete files" finds the home Trash; none unless a test says so.
  TTrashEnvironment trash;
};

// --- double-clicks ---

TEST_F(CommandsTest, ADoubleClickOpensOnlyWebAddressesOfTheLinkList) {
  // One link text and whether a double-click on it may reach the browser.
  struct Case {
    QString text;
    bool opened;
  };
  // The scheme is matched without regard to case, but it must be the very start of the text, so a
  // leading blank is enough to refuse. The long address has 19 characters before the filler: 19 +
  // 981 = 1,000.
  const Case cases[] = {
      {"http://img.example/a.jpg", true},
      {"HTTPS://img.example/b.png", true},
      {"file:///etc/passwd", false},
      {"/usr/bin/xterm", false},
      {"evil.desktop", false},
      {"javascript:alert(1)", false},
      {" http://leading.blank/", false},
      {"http://img.example/" + QString(981, 'x'), true},  // 1,000 characters, opened whole
  };
  TForm1& form = Form();
  for (const Case& c : cases) {
    Fill(*form.ListBox1, {c.text});
    // One window serves all cases, so the record is emptied before each; otherwise an address
    // opened earlier would count for the next one.
    services.calls.clear();
    DoubleClick(*form.ListBox1, 0);
    EXPECT_EQ(Opened("open-url"), c.opened ? QStringList{c.text} : QStringList{})
        << c.text.toStdString();
    // A refused text is refused silently: no message, and no attempt to open it as a file instead.
    EXPECT_TRUE(services.Messages().isEmpty()) << c.text.toStdString();
    EXPECT_TRUE(services.CallsOf("open-path").empty()) << c.text.toStdString();
    EXPECT_EQ(Items(*form.ListBox1), QStringList{c.text}) << "the list is unchanged";
  }
}

// On the link list the current item decides, not the selection. The first double-click makes row 1
// current, and the second, on the blank area after the selection is cleared, opens the same
// address again.
TEST_F(CommandsTest, ADoubleClickOpensTheFocusedItemSelectedOrNot) {
  TForm1& form = Form();
  Fill(*form.ListBox1, {"http://a/1.jpg", "http://a/2.jpg", "http://a/3.jpg"});
  DoubleClick(*form.ListBox1, 1);
  form.ListBox1->clearSelection();  // the focused item stays current
  DoubleClick(*form.ListBox1, -1);  // below the items
  EXPECT_EQ(Opened("open-url"), (QStringList{"http://a/2.jpg", "http://a/2.jpg"}));
}

TEST_F(CommandsTest, ADoubleClickOnTheFailedListOpensTheSelectedAddress) {
  TForm1& form = Form();
  Fill(*form.ListBox2, {"http://a/1.jpg", "ftp://a/2.jpg", "http://a/3.jpg"});
  DoubleClick(*form.ListBox2, 2);
  // The ftp address is skipped without a message, the same rule as on the link list.
  DoubleClick(*form.ListBox2, 1);  // not a web address: not opened
  EXPECT_EQ(Opened("open-url"), QStringList{"http://a/3.jpg"});
  EXPECT_TRUE(services.Messages().isEmpty());
}

TEST_F(CommandsTest, ADoubleClickOnTheFileListOpensTheFile) {
  TForm1& form = Form();
  const QString file = QString::fromStdString(dir.File("0_a.jpg"));
  // The test creates neither file: the command passes the item's text on as it stands, a relative
  // path included, and does not check it first.
  Fill(*form.ListBox3, {file, "relative/1_b.png"});
  DoubleClick(*form.ListBox3, 0);
  DoubleClick(*form.ListBox3, 1);
  EXPECT_EQ(Opened("open-path"), (QStringList{file, "relative/1_b.png"}));
  EXPECT_TRUE(services.CallsOf("open-url").empty());
}

// Index -1 stands for "no item". Each of the three lists reports it once, whether it is empty or
// holds an item that is neither current nor selected, and nothing is opened.
TEST_F(CommandsTest, ADoubleClickWithoutACurrentItemIsAListError) {
  TForm1& form = Form();
  DoubleClick(*form.ListBox1, -1);  // empty lists
  DoubleClick(*form.ListBox3, -1);
  Fill(*form.ListBox2, {"http://a/1.jpg"});
  form.ListBox2->clearSelection();
  DoubleClick(*form.ListBox2, -1);  // an item, none selected
  // This QStringList constructor makes three copies of the same text, one for each double-click.
  EXPECT_EQ(services.Messages(), QStringList(3, "List index out of bounds (-1)"));
  EXPECT_TRUE(services.CallsOf("open-url").empty());
  EXPECT_TRUE(services.CallsOf("open-path").empty());
}

// --- the link list ---

TEST_F(CommandsTest, DeleteRemovesTheSelectedLinksWhateverTheModifiers) {
  TForm1& form = Form();
  for (const Qt::KeyboardModifiers modifiers :
       {Qt::KeyboardModifiers(Qt::NoModifier), Qt::KeyboardModifiers(Qt::ShiftModifier),
        Qt::KeyboardModifiers(Qt::ControlModifier)}) {
    // The list is filled again for each modifier, since the previous round removed three of its
    // links.
    QStringList links;
    for (int i = 0; i < 10; ++i) links << QString("http://a/%1.jpg").arg(i);
    Fill(*form.ListBox1, links);
    for (const int row : {1, 4, 8}) form.ListBox1->SetSelected(row, true);
    form.ListBox1->setFocus();
    QTest::keyClick(form.ListBox1, Qt::Key_Delete, modifiers);
    // The expected list is cut from the highest row down, so the lower indexes stay valid.
    // Removing row 1 first would move the link at row 4 to row 3, and the wrong one would go next.
    for (const int row : {8, 4, 1}) links.removeAt(row);
    EXPECT_EQ(Items(*form.ListBox1), links) << modifiers.toInt();
    // Ten links less the three selected ones leave 7, and the label is updated by the same key
    // press.
    EXPECT_EQ(form.Label2->text(), "Image links found = 7") << modifiers.toInt();
  }
}

TEST_F(CommandsTest, EveryKeyRewritesTheLinkCount) {
  TForm1& form = Form();
  Fill(*form.ListBox1, {"http://a/1.jpg", "http://a/2.jpg"});
  for (const Qt::Key key : {Qt::Key_Delete, Qt::Key_Down, Qt::Key_A}) {
    // With nothing selected, Delete removes nothing, so the count must still be 2 for all three
    // keys. The text "stale" makes the rewriting visible, as the right number alone would not show
    // it.
    form.ListBox1->clearSelection();
    form.Label2->setText("stale");
    QTest::keyClick(form.ListBox1, key);
    EXPECT_EQ(form.Label2->text(), "Image links found = 2") << key;
  }
}

TEST_F(CommandsTest, ClearListEmptiesTheLinkListOnly) {
  TForm1& form = Form();
  Fill(*form.ListBox1, {"http://a/1.jpg", "http://a/2.jpg"});
  // The other two lists are filled so that the test would notice if the button emptied them as
  // well.
  Fill(*form.ListBox2, {"http://a/3.jpg"});
  Fill(*form.ListBox3, {"/tmp/0_1.jpg"});
  QTest::mouseClick(form.Button6, Qt::LeftButton);
  EXPECT_EQ(form.ListBox1->count(), 0);
  EXPECT_EQ(Items(*form.ListBox2), QStringList{"http://a/3.jpg"});
  EXPECT_EQ(Items(*form.ListBox3), QStringList{"/tmp/0_1.jpg"});
  EXPECT_EQ(form.Label2->text(), "Image links found = 0");
}

TEST_F(CommandsTest, CopyListPutsEveryLinkWithCrLfOnTheClipboard) {
  TForm1& form = Form();
  Fill(*form.ListBox1, {"a", "b"});
  QTest::mouseClick(form.Button9, Qt::LeftButton);
  Fill(*form.ListBox1, {});
  QTest::mouseClick(form.Button9, Qt::LeftButton);
  // The line end follows each link, the last one included. An empty list still replaces the
  // clipboard's content, with an empty text, rather than leaving it as it was.
  EXPECT_EQ(Opened("clipboard"), (QStringList{"a\r\nb\r\n", ""}));
  EXPECT_TRUE(services.Messages().isEmpty());
}

TEST_F(CommandsTest, AClipboardThatRefusesTheTextIsAnError) {
  TForm1& form = Form();
  Fill(*form.ListBox1, {"a"});
  // Makes the fake clipboard fail, so the command has to report it instead of appearing to have
  // copied.
  services.clipboard_succeeds = false;
  QTest::mouseClick(form.Button9, Qt::LeftButton);
  EXPECT_EQ(services.Messages(), QStringList{"Cannot open clipboard."});
}

// --- the download folder ---

TEST_F(CommandsTest, SetFolderPutsTheConfirmedFolderInEdit2WithASlash) {
  const QString pics = QString::fromStdString(dir.File("pics"));
  fs::create_directory(dir.File("pics"));
  // The answer the fake dialog gives (confirmed, folder, to be created) and the text Edit2 must
  // then hold.
  struct Case {
    TFolderChoice choice;
    QString edit2;
  };
  // Exactly one slash ends the result: it is added to "pics", not doubled on "pics/", and the root
  // stays "/" rather than becoming "//". A cancelled dialog changes nothing.
  const Case cases[] = {
      {{true, pics, false}, pics + "/"},
      {{true, pics + "/", false}, pics + "/"},
      {{true, "/", false}, "/"},
      {{false, {}, false}, "unchanged"},  // cancelled
  };
  TForm1& form = Form();
  for (const Case& c : cases) {
    // Reset before each case, so that a folder left by the case before cannot pass for a result of
    // this one.
    form.Edit2->setText("unchanged");
    services.folder_answers = {c.choice};
    QTest::mouseClick(form.Button3, Qt::LeftButton);
    EXPECT_EQ(form.Edit2->text(), c.edit2) << c.choice.folder.toStdString();
  }
  EXPECT_TRUE(services.Messages().isEmpty());
  EXPECT_TRUE(form.Button1->isEnabled()) << "Edit2's change enables Download";
}

TEST_F(CommandsTest, SetFolderCreatesAFolderConfirmedForCreation) {
  TForm1& form = Form();
  // Neither "new" nor "deeper" exists yet, so the missing parent has to be made as well.
  const QString fresh = QString::fromStdString(dir.File("new/deeper"));
  services.folder_answers = {{true, fresh, true}};
  QTest::mouseClick(form.Button3, Qt::LeftButton);
  EXPECT_TRUE(fs::is_directory(dir.File("new/deeper")));
  EXPECT_EQ(form.Edit2->text(), fresh + "/");

  // A folder that cannot be made still lands in Edit2, and nothing is said.
  WriteFileText(dir.File("file"), "x");
  // The parent "file" has just been written as a regular file, so no folder can be made under it.
  const QString blocked = QString::fromStdString(dir.File("file/sub"));
  services.folder_answers = {{true, blocked, true}};
  QTest::mouseClick(form.Button3, Qt::LeftButton);
  EXPECT_EQ(form.Edit2->text(), blocked + "/");
  EXPECT_TRUE(services.Messages().isEmpty());
}

// An empty name differs from a folder that cannot be made: it is reported, and Edit2 keeps its
// text.
TEST_F(CommandsTest, AnEmptyNameConfirmedForCreationIsAnError) {
  TForm1& form = Form();
  form.Edit2->setText("before");
  services.folder_answers = {{true, "", true}};
  QTest::mouseClick(form.Button3, Qt::LeftButton);
  EXPECT_EQ(services.Messages(), QStringList{"Unable to create directory."});
  EXPECT_EQ(form.Edit2->text(), "before");
}

// A folder the settings file cannot hold whole would come back another folder at the next start:
// "Set folder" says so and leaves Edit2 and the disk alone.
TEST_F(CommandsTest, SetFolderRefusesAFolderTheSettingsFileCannotHold) {
  // A real folder path of 2,046 characters (with its "/" added, the most the file holds), made of
  // names short enough for the file system.
  std::string path = dir.Path().string();
  // Each pass adds a slash and up to 200 letters, so no name gets too long for the file system.
  // The last pass adds what is left, and the loop ends at exactly kMaxValueLength - 1 characters,
  // leaving room for the closing slash.
  while (path.size() < TIniFile::kMaxValueLength - 1) {
    path += '/';
    path += std::string(std::min<size_t>(200, TIniFile::kMaxValueLength - 1 - path.size()), 'a');
  }
  // If the path stood one character short of the goal, the last pass added just a slash and no
  // letters. Replacing it by a letter keeps the length and gives a path without a closing slash.
  if (path.back() == '/') path.back() = 'a';
  const QString longest = QString::fromStdString(path);
  const struct {
    QString folder;
    QString message;  // empty: taken
  } cases[] = {
      {longest, ""},
      {longest + "b", kFolderTooLong},
      {QString::fromStdString(dir.File("two\nlines")), kFolderWithControl},
      {QString::fromStdString(dir.File("a\tb")), kFolderWithControl},
  };
  TForm1& form = Form();
  for (const auto& c : cases) {
    form.Edit2->setText("before/");
    services.calls.clear();
    // Every case is confirmed for creation, so a refused folder appearing on the disk would show
    // that the check came too late.
    services.folder_answers = {{true, c.folder, true}};
    QTest::mouseClick(form.Button3, Qt::LeftButton);
    const bool taken = c.message.isEmpty();
    EXPECT_EQ(form.Edit2->text(), taken ? c.folder + "/" : QString("before/")) << c.folder.size();
    EXPECT_EQ(services.Messages(), taken ? QStringList{} : QStringList{c.message});
    EXPECT_EQ(fs::is_directory(c.folder.toStdString()), taken) << "made only once taken";
  }
}

// Typed or pasted: Edit2 keeps the last text the file can hold and the status bar says why.
TEST_F(CommandsTest, Edit2RefusesATextTheSettingsFileCannotHold) {
  TForm1& form = Form();
  // The slash and kMaxValueLength - 1 letters together have exactly the longest length the file
  // holds, so one further letter is already refused.
  const QString held = "/" + QString(static_cast<int>(TIniFile::kMaxValueLength) - 1, 'a');
  form.Edit2->setText(held);
  EXPECT_EQ(form.Edit2->text(), held);
  form.Edit2->setCursorPosition(static_cast<int>(held.size()));
  QTest::keyClicks(form.Edit2, "b");
  EXPECT_EQ(form.Edit2->text(), held);
  EXPECT_EQ(form.StatusBar1->currentMessage(), kFolderTooLong);
  // Counted in bytes as the file stores them: 1,100 two-byte letters are too many.
  form.Edit2->setText(QString(1100, QChar(0x00E9)) + "/");
  // The refused text has just 1,101 characters, but takes 1,100 * 2 + 1 = 2,201 bytes, over the
  // limit of 2,047. A check that counted characters would have let it in.
  EXPECT_EQ(form.Edit2->text(), held);
  // A text that fits is taken again after the refusals, so the field does not stay stuck on the
  // held one.
  form.Edit2->setText("/pics/");
  EXPECT_EQ(form.Edit2->text(), "/pics/");
}

TEST_F(CommandsTest, TheFolderDialogStartsAtEdit2sFolderElseTheCurrentOne) {
  const QString existing = QString::fromStdString(dir.Path().string());
  struct Case {
    QString edit2;
    QString start;
  };
  // The dialog gets the folder without its closing slash. An empty text and a folder that does not
  // exist both fall back to the current folder, with no attempt to use an existing parent.
  const Case cases[] = {
      {existing + "/", existing},
      {"", QDir::currentPath()},
      {existing + "/missing/", QDir::currentPath()},
  };
  TForm1& form = Form();
  for (const Case& c : cases) {
    form.Edit2->setText(c.edit2);
    services.calls.clear();
    QTest::mouseClick(form.Button3, Qt::LeftButton);
    EXPECT_EQ(Opened("folder"), QStringList{c.start}) << c.edit2.toStdString();
  }
}

TEST_F(CommandsTest, OpenFolderShowsEdit2sTextAsItIs) {
  TForm1& form = Form();
  for (const QString& folder : {QString("/data/pics/"), QString("")}) {
    form.Edit2->setText(folder);
    QTest::mouseClick(form.Button5, Qt::LeftButton);
  }
  // The third click finds Edit2 still empty, which gives the second "" in the expected list. The
  // call is made and recorded although it fails.
  services.open_succeeds = false;
  QTest::mouseClick(form.Button5, Qt::LeftButton);
  EXPECT_EQ(Opened("explore"), (QStringList{"/data/pics/", "", ""}));
  EXPECT_TRUE(services.Messages().isEmpty()) << "nothing is reported either way";
}

// A download folder with every kind of entry, and entries beside it that must survive; the
// desktop's Trash under a home of the test's own (the process's own HOME and XDG_DATA_HOME lead
// there too, so nothing can reach the real home).
class DeleteFilesTest : public CommandsTest, public testing::WithParamInterface<const char*> {
 protected:
  // Builds the tree before any test calls Form(), as the window is given trash when it is created.
  // Tests that want another Trash change it before that call.
  void SetUp() override {
    root_ = dir.Path();
    trash = {(root_ / "home").string(), (root_ / "home" / "data").string()};
    SetEnvironment("HOME", trash.home);
    SetEnvironment("XDG_DATA_HOME", trash.data_home);
    fs::create_directories(root_ / "home" / "data");
    const fs::path pics = root_ / "pics";
    fs::create_directories(pics / "sub");
    // Each file holds its own name, so that a test can recognise its bytes after the move. The
    // hidden file counts like the others.
    for (const char* name : {"0_a.jpg", "1_b.png", ".hidden"}) {
      WriteFileText((pics / name).string(), name);
    }
    WriteFileText((pics / "locked.jpg").string(), "x");
    // A file without write permission is left out of the count and stays where it is.
    fs::permissions(pics / "locked.jpg",
                    fs::perms::owner_write | fs::perms::group_write | fs::perms::others_write,
                    fs::perm_options::remove);
    WriteFileText((pics / "sub" / "inner.jpg").string(), "x");
    WriteFileText((root_ / "outside.txt").string(), "x");
    // A link to a file is treated as a file and moves itself, while the link to a folder made next
    // stays. The files to move are thus 0_a.jpg, 1_b.png, .hidden and link.txt: four.
    fs::create_symlink(root_ / "outside.txt", pics / "link.txt");
    fs::create_directory_symlink(pics / "sub", pics / "sublink");
    // If the folder text "pics" were joined to "0_a.jpg" without a slash, the result would name
    // this file.
    WriteFileText((root_ / "pics0_a.jpg").string(), "x");  // beside, named like an entry
  }
  void TearDown() override {
    // Last set first: a variable set twice gets its first saved value back.
    for (auto entry = saved_.rbegin(); entry != saved_.rend(); ++entry) {
      // Example: a test that sets HOME again leaves two entries for it, the real value and then
      // the test's home. Going backwards restores the test's home first and the real value last;
      // going forwards would leave the test's home in place.
      const auto& [name, value] = *entry;
      // No saved value means that the variable was not set at all, which is different from being
      // set to an empty text, so it is removed again.
      if (value) {
        ::setenv(name.c_str(), value->c_str(), 1);
      } else {
        ::unsetenv(name.c_str());
      }
    }
  }

  // Sets a variable for the whole process and notes its former value for TearDown. Changes to the
  // environment should go through here first, or they would leak into later tests.
  void SetEnvironment(const std::string& name, const std::string& value) {
    const char* old = std::getenv(name.c_str());
    // The old value is copied before setenv runs, because the pointer from getenv may no longer be
    // valid afterwards.
    saved_.emplace_back(name, old ? std::optional<std::string>(old) : std::nullopt);
    ::setenv(name.c_str(), value.c_str(), 1);
  }

  // Everything under the test's folder but the home, sorted.
  std::vector<std::string> Remaining() const {
    std::vector<std::string> names;
    // By default this iterator does not enter links to folders, so "pics/sublink" is listed but
    // nothing beneath it.
    for (const auto& entry : fs::recursive_directory_iterator(root_)) {
      const std::string name = entry.path().lexically_relative(root_).string();
      // Tests by the start of the name, so everything under "home" is skipped, and so is a sibling
      // such as "home-fresh".
      if (name.rfind("home", 0) != 0) names.push_back(name);
    }
    std::sort(names.begin(), names.end());
    return names;
  }
  std::vector<std::string> InTrash() const {
    std::vector<std::string> names;
    std::error_code error;
    // With an error code, a Trash that has not been made yet gives an empty list instead of an
    // exception, which is what a test expects when nothing was moved.
    for (const auto& entry : fs::directory_iterator(root_ / "home/data/Trash/files", error)) {
      names.push_back(entry.path().filename().string());
    }
    std::sort(names.begin(), names.end());
    return names;
  }

  // Kept in the byte order that Remaining sorts by, because the vectors are compared element by
  // element. "/" sorts before "0", so "pics0_a.jpg" comes after everything inside "pics".
  const std::vector<std::string> all_ = {"outside.txt",     "pics",         "pics/.hidden",
                                         "pics/0_a.jpg",    "pics/1_b.png", "pics/link.txt",
                                         "pics/locked.jpg", "pics/sub",     "pics/sub/inner.jpg",
                                         "pics/sublink",    "pics0_a.jpg"};
  fs::path root_;
  // Former values in the order they were set, one entry for each SetEnvironment call; TearDown
  // reads them from the back.
  std::vector<std::pair<std::string, std::optional<std::string>>> saved_;
};

TEST_P(DeleteFilesTest, AsksFirstWithNoAsTheDefaultAndNoKeepsEverything) {
  TForm1& form = Form();
  // The parameter is "/" or "", so each of these tests runs with the folder text ending in a slash
  // and without one. The question must repeat the text as typed.
  const QString folder = QString::fromStdString((root_ / "pics").string() + GetParam());
  form.Edit2->setText(folder);
  services.yes_no_answers = {false};
  QTest::mouseClick(form.Button8, Qt::LeftButton);
  const auto questions = services.CallsOf("question");
  ASSERT_EQ(questions.size(), 1u);
  EXPECT_EQ(questions[0].caption, "Delete files");
  // The count leaves out locked.jpg, sub and sublink, so the user is asked about just the files
  // that would move.
  EXPECT_TRUE(questions[0].text.startsWith("Move the 4 files in " + folder + " to the Trash?"))
      << questions[0].text.toStdString();
  EXPECT_EQ(questions[0].default_answer, TAnswer::kNo);
  EXPECT_EQ(Remaining(), all_);
  EXPECT_TRUE(InTrash().empty());
  EXPECT_EQ(services.calls.size(), 1u) << "nothing else is shown";
}

TEST_P(DeleteFilesTest, YesMovesTheFilesDirectlyInTheFolderToTheTrashAndNothingElse) {
  TForm1& form = Form();
  form.Edit2->setText(QString::fromStdString((root_ / "pics").string() + GetParam()));
  services.yes_no_answers = {true};
  QTest::mouseClick(form.Button8, Qt::LeftButton);
  // What stays is the locked file, the subfolder with its content, the link to the folder and both
  // files beside pics. None of them is reported as a failure, as they were not in the count.
  EXPECT_EQ(Remaining(),
            (std::vector<std::string>{"outside.txt", "pics", "pics/locked.jpg", "pics/sub",
                                      "pics/sub/inner.jpg", "pics/sublink", "pics0_a.jpg"}));
  EXPECT_EQ(InTrash(), (std::vector<std::string>{".hidden", "0_a.jpg", "1_b.png", "link.txt"}));
  // Restorable: the bytes are there, with the record of where each came from.
  EXPECT_EQ(test::ReadFileText((root_ / "home/data/Trash/files/0_a.jpg").string()), "0_a.jpg");
  // The info record must name the full original path, with one slash between folder and file, even
  // when the typed folder had none.
  EXPECT_NE(test::ReadFileText((root_ / "home/data/Trash/info/0_a.jpg.trashinfo").string())
                .find("Path=" + (root_ / "pics" / "0_a.jpg").string()),
            std::string::npos);
  EXPECT_TRUE(fs::is_symlink(root_ / "home/data/Trash/files/link.txt"))
      << "the link, not its target";
  EXPECT_EQ(QApplication::overrideCursor(), nullptr) << "the cursor is put back";
  EXPECT_EQ(services.calls.size(), 1u) << "the question only";
}

// A new account: the home has no ~/.local/share yet. The Trash is made there and every file goes
// into it; nothing lands in the current folder (as it did beside the program).
TEST_P(DeleteFilesTest, AFreshHomeGetsItsTrashAndTheCurrentFolderNothing) {
  const fs::path fresh = root_ / "home-fresh";
  fs::create_directories(fresh);
  // With an empty data_home the Trash has to be found from the home alone, under .local/share.
  trash = {fresh.string(), ""};
  SetEnvironment("HOME", trash.home);
  // This call is made for its note of the former value; the next line then removes the variable,
  // since set but empty is not the same as unset.
  SetEnvironment("XDG_DATA_HOME", "");
  ::unsetenv("XDG_DATA_HOME");
  const test::TTempDir current;
  const fs::path before = fs::current_path();
  // The process moves into an empty folder, so a file put in a relative place by mistake would
  // show up there.
  fs::current_path(current.Path());
  TForm1& form = Form();
  form.Edit2->setText(QString::fromStdString((root_ / "pics").string() + GetParam()));
  services.yes_no_answers = {true};
  QTest::mouseClick(form.Button8, Qt::LeftButton);
  // Restored before the checks, so that a failing one cannot leave later tests in a folder that is
  // about to be removed.
  fs::current_path(before);
  std::vector<std::string> trashed;
  std::error_code error;
  for (const auto& entry : fs::directory_iterator(fresh / ".local/share/Trash/files", error)) {
    trashed.push_back(entry.path().filename().string());
  }
  std::sort(trashed.begin(), trashed.end());
  EXPECT_EQ(trashed, (std::vector<std::string>{".hidden", "0_a.jpg", "1_b.png", "link.txt"}));
  EXPECT_TRUE(fs::exists(fresh / ".local/share/Trash/info/1_b.png.trashinfo"));
  EXPECT_TRUE(fs::is_empty(current.Path())) << "nothing beside the program";
  EXPECT_EQ(services.calls.size(), 1u) << "the question only";
}

// Files that stay are counted in a message, with why they stayed.
TEST_P(DeleteFilesTest, FilesThatStaySayWhy) {
  // outside.txt is a regular file, so no Trash can be made beneath it and each of the four moves
  // fails for the same reason, which the single message gives once.
  trash.data_home = (root_ / "outside.txt" / "data").string();  // a file where a folder must be
  TForm1& form = Form();
  const QString folder = QString::fromStdString((root_ / "pics").string() + GetParam());
  form.Edit2->setText(folder);
  services.yes_no_answers = {true};
  QTest::mouseClick(form.Button8, Qt::LeftButton);
  EXPECT_EQ(Remaining(), all_);
  EXPECT_EQ(services.Messages(),
            QStringList{"4 of the 4 files could not be moved to the Trash and are still in " +
                        folder + ": " + QString::fromStdString(trash.data_home) +
                        "/Trash cannot be made: not a directory"});
}

// Files the batch named after links whose cut splits a UTF-8 character, or whose bytes are no
// UTF-8 at all, are files the window can name: they go to the Trash like the rest.
TEST_P(DeleteFilesTest, FilesNamedAfterAnyLinkGoToTheTrash) {
  const std::string pics = (root_ / "pics").string();
  std::vector<std::string> names;
  // The batch keeps the last 33 bytes of a name. The first has 2 + 3 + 27 + 4 = 36, so the cut
  // drops "xy" and one byte of the three-byte character. The second has 1 + 4 + 26 + 4 = 35 and
  // loses "x" and one byte of four. The third holds a lone byte that is not valid UTF-8.
  for (const std::string& link : {"http://a.example/xy\u20ac" + std::string(27, 'a') + ".jpg",
                                  "http://a.example/x\U0001F600" + std::string(26, 'b') + ".jpg",
                                  std::string("http://a.example/caf\xe9.jpg")}) {
    // Numbering goes on from 2, after the 0_ and 1_ files of SetUp; the three names get 2, 3 and
    // 4.
    const std::string path = TargetPath(pics, static_cast<int>(names.size()) + 2, link);
    WriteFileText(path, link);
    names.push_back(fs::path(path).filename().string());
  }
  TForm1& form = Form();
  form.Edit2->setText(QString::fromStdString(pics + GetParam()));
  services.yes_no_answers = {true};
  QTest::mouseClick(form.Button8, Qt::LeftButton);
  std::vector<std::string> trashed = {".hidden", "0_a.jpg", "1_b.png", "link.txt"};
  trashed.insert(trashed.end(), names.begin(), names.end());
  // InTrash returns sorted names, so the expected list must be sorted after the new ones are
  // added.
  std::sort(trashed.begin(), trashed.end());
  EXPECT_EQ(InTrash(), trashed);
  EXPECT_EQ(services.calls.size(), 1u) << "the question only: no file was left behind";
}

INSTANTIATE_TEST_SUITE_P(WithAndWithoutTheSlash, DeleteFilesTest, testing::Values("/", ""));

// A folder pasted with a line break was saved as two lines, and the next start (and "Delete
// files") worked on the text before the break.
TEST_F(CommandsTest, TheFolderFieldDropsControlCharactersAndSavesOneLine) {
  TForm1& form = Form();
  form.Edit2->clear();
  form.Edit2->insert("/home/u/pics\n");  // what a paste does
  EXPECT_EQ(form.Edit2->text(), "/home/u/pics");
  // Position 8 is just after "/home/u/". Of the four characters inserted there, only the "x"
  // survives, so the cursor moves on by one, to 9.
  form.Edit2->setCursorPosition(8);
  form.Edit2->insert("\tx\r\n");
  EXPECT_EQ(form.Edit2->text(), "/home/u/xpics");
  EXPECT_EQ(form.Edit2->cursorPosition(), 9);
  // Closing the window writes the settings, so the file can be read right after it.
  EXPECT_TRUE(form.close());
  const std::string ini = test::ReadFileText(SettingsPath());
  // The line breaks on both sides prove that the value stands whole on a line of its own.
  EXPECT_NE(ini.find("\nFolder=/home/u/xpics\n"), std::string::npos) << ini;
}

TEST_F(CommandsTest, DeleteFilesWithNothingToDeleteSaysSoAndAsksNothing) {
  // The folder holds nothing but a subfolder, which does not count as a file to delete.
  fs::create_directories(dir.Path() / "empty" / "sub");
  TForm1& form = Form();
  form.Edit2->setText(QString::fromStdString((dir.Path() / "empty").string()));
  QTest::mouseClick(form.Button8, Qt::LeftButton);
  EXPECT_TRUE(services.CallsOf("question").empty());
  EXPECT_EQ(services.Messages(),
            QStringList{"There are no files to delete in " + form.Edit2->text()});
}

TEST_F(CommandsTest, DeleteFilesWithAnEmptyFolderTextDeletesNothing) {
  WriteFileText(dir.File("0_a.jpg"), "x");
  const fs::path before = fs::current_path();
  // An empty folder text joined to a file name would point into the current folder, so that folder
  // is made one with a file to lose.
  fs::current_path(dir.Path());
  TForm1& form = Form();
  form.Edit2->setText("");
  // A yes is ready, so that a question asked by mistake would go through and cost the file. No
  // call of any kind is expected, not even a message.
  services.yes_no_answers = {true};
  QTest::mouseClick(form.Button8, Qt::LeftButton);
  fs::current_path(before);
  EXPECT_TRUE(fs::exists(dir.File("0_a.jpg")));
  EXPECT_TRUE(services.calls.empty());
}

// --- the window ---

TEST_F(CommandsTest, KeepOnTopFollowsTheBoxFromTheStartAndAtEveryChange) {
  TForm1& form = Form();
  EXPECT_TRUE(form.CheckBox1->isChecked());
  // The window flag and the native window's flag are checked apart, because the widget could hold
  // the hint without the window system having been told.
  EXPECT_TRUE(form.windowFlags() & Qt::WindowStaysOnTopHint) << "ticked, and on top";
  ASSERT_NE(form.windowHandle(), nullptr);
  EXPECT_TRUE(form.windowHandle()->flags() & Qt::WindowStaysOnTopHint) << "the native window too";
  // The call made during creation is kept apart in creation_calls, so services.calls starts empty
  // and tests can count what their own commands cause.
  ASSERT_EQ(creation_calls.size(), 1u);
  EXPECT_EQ(creation_calls[0].kind, "stay-on-top");
  EXPECT_EQ(creation_calls[0].text, "on");
  const QPoint place = form.pos();
  // The box starts ticked, so three clicks give off, on, off. In Qt, changing window flags hides
  // the window, so each round also checks that it is visible again and has not moved.
  for (const bool on_top : {false, true, false}) {
    QTest::mouseClick(form.CheckBox1, Qt::LeftButton);
    EXPECT_EQ(form.CheckBox1->isChecked(), on_top);
    EXPECT_EQ(bool(form.windowFlags() & Qt::WindowStaysOnTopHint), on_top);
    EXPECT_TRUE(form.isVisible());
    EXPECT_EQ(form.pos(), place);
  }
  form.CheckBox1->setChecked(true);  // a change by the program counts too
  EXPECT_TRUE(form.windowFlags() & Qt::WindowStaysOnTopHint);
  // Three clicks and one change by the program make four calls; the "on" from the creation is not
  // among them.
  EXPECT_EQ(Opened("stay-on-top"), (QStringList{"off", "on", "off", "on"}));
}

// --- the drop target ---

void DropOn(QWidget& window, const QMimeData& data) {
  const Qt::DropActions offered = Qt::CopyAction | Qt::MoveAction | Qt::LinkAction;
  QDragEnterEvent enter(QPoint(100, 100), offered, &data, Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(&window, &enter);
  QDropEvent drop(QPointF(100, 100), offered, &data, Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(&window, &drop);
}

TEST_F(CommandsTest, ADroppedLinkLandsInTheAddressField) {
  TForm1& form = Form();
  // Carries a type but no text. Dropping it does not clear the field for good; it brings back the
  // last text dropped, which is empty at first and the owls address later.
  QMimeData nothing;
  nothing.setData("application/octet-stream", "x");
  DropOn(form, nothing);  // no text yet: the empty URL
  EXPECT_EQ(form.Edit1->text(), "");
  EXPECT_FALSE(form.imgrefs->isEnabled());

  QMimeData link;
  link.setText("http://images.example/search?q=owls");
  DropOn(form, link);
  EXPECT_EQ(form.Edit1->text(), "http://images.example/search?q=owls");
  // A non-empty address enables the search button, so the drop has the same effect as typing.
  EXPECT_TRUE(form.imgrefs->isEnabled());

  form.Edit1->setText("typed meanwhile");
  DropOn(form, nothing);  // the last text dropped comes back
  EXPECT_EQ(form.Edit1->text(), "http://images.example/search?q=owls");
  EXPECT_EQ(form.URLDropTarget1->URL(), "http://images.example/search?q=owls");
}

TEST_F(CommandsTest, NoControlCatchesADropForItself) {
  TForm1& form = Form();
  // Qt gives a drop to the nearest widget under the pointer that accepts drops. A line edit
  // accepts them by default, so a child left that way would take the text for itself and the
  // window's target would not see it.
  for (QWidget* control : form.findChildren<QWidget*>()) {
    EXPECT_FALSE(control->acceptDrops()) << control->objectName().toStdString();
  }
  EXPECT_TRUE(form.acceptDrops());
}

}  // namespace
}  // namespace quorvane
