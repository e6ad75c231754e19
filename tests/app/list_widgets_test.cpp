/*
 * Sends simulated key presses to two list widgets and checks which item becomes current. One joins
 * keys typed within the keyboard input interval into a prefix; the other searches afresh on each
 * key.
 */
#include "app/list_widgets.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QTest>

namespace quorvane {
namespace {

QString Current(const QListWidget& list) {
  // With no current item this gives an empty string, so an expectation fails instead of
  // dereferencing null.
  return list.currentItem() ? list.currentItem()->text() : QString();
}

class TypeAheadTest : public testing::Test {
 protected:
  void SetUp() override {
    // Application-wide, in milliseconds; the pause test reads it back and waits 600 ms in all.
    QApplication::setKeyboardInputInterval(500);
    list_.addItems({"apple", "Banana", "bandana", "berry", "Cherry"});
    list_.setSelectionMode(QAbstractItemView::ExtendedSelection);
    list_.show();
  }
  void Type(const QString& text) {
    for (QChar c : text) QTest::keyClick(&list_, c.toLatin1());
  }

  TTypeAheadListWidget list_;
};

TEST_F(TypeAheadTest, CharactersTypedQuicklyBuildAPrefixWithoutRegardToCase) {
  Type("BAN");
  EXPECT_EQ(Current(list_), "Banana");
  // The prefix is now "band", which "Banana" no longer matches.
  Type("d");
  EXPECT_EQ(Current(list_), "bandana");
  EXPECT_EQ(list_.selectedItems().size(), 1);
}

TEST_F(TypeAheadTest, APauseStartsANewPrefix) {
  Type("ba");
  QTest::qWait(QApplication::keyboardInputInterval() + 100);
  // Were the old prefix kept, "bac" would match nothing and "Banana" would stay current.
  Type("c");
  EXPECT_EQ(Current(list_), "Cherry");
}

TEST_F(TypeAheadTest, BackspaceShortensThePrefixAndEmptySelectsTheFirst) {
  Type("band");
  EXPECT_EQ(Current(list_), "bandana");
  QTest::keyClick(&list_, Qt::Key_Backspace);
  EXPECT_EQ(list_.Prefix(), "ban");
  EXPECT_EQ(Current(list_), "Banana");
  // Three presses empty "ban".
  for (int i = 0; i < 3; ++i) QTest::keyClick(&list_, Qt::Key_Backspace);
  EXPECT_EQ(list_.Prefix(), "");
  EXPECT_EQ(Current(list_), "apple");
}

TEST_F(TypeAheadTest, NoMatchKeepsTheSelection) {
  Type("be");
  EXPECT_EQ(Current(list_), "berry");
  Type("z");
  EXPECT_EQ(Current(list_), "berry");
}

TEST(OneLetterSearchTest, EachLetterMovesToTheNextItemBeginningWithIt) {
  TOneLetterListWidget list;
  // The paths begin with "/", so a "b" further in must not match.
  list.addItems({"/p/0_a.jpg", "/p/1_b.jpg", "banana", "bee", "cat"});
  list.show();
  QTest::keyClick(&list, 'b');
  EXPECT_EQ(Current(list), "banana");
  QTest::keyClick(&list, 'b');
  EXPECT_EQ(Current(list), "bee");
  QTest::keyClick(&list, 'b');
  EXPECT_EQ(Current(list), "banana") << "wraps to the first";
  QTest::keyClick(&list, 'c');
  EXPECT_EQ(Current(list), "cat") << "no prefix is built from quick keys";
}

}  // namespace
}  // namespace quorvane
