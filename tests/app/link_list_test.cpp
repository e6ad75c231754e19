#include "app/link_list.h"

#include <gtest/gtest.h>

#include <QAccessible>
#include <QApplication>
#include <QFontDatabase>
#include <QFontMetricsF>
#include <QScrollBar>
#include <QTest>
#include <algorithm>
#include <cmath>
#include <random>
#include <string>
#include <vector>

#include "common/text.h"

namespace quorvane {
namespace {

std::vector<std::string> Links(const TLinkListModel& model) {
  std::vector<std::string> links;
  for (int row = 0; row < model.Count(); ++row) links.push_back(model.At(row));
  return links;
}

// What the list must hold: the links in order of arrival, stably sorted without regard to case.
std::vector<std::string> Sorted(std::vector<std::string> links) {
  std::stable_sort(links.begin(), links.end(),
                   [](const auto& a, const auto& b) { return CompareNoCase(a, b) < 0; });
  return links;
}

TEST(LinkListModelTest, KeepsThousandsOfLinksSortedAcrossItsBlocks) {
  // Enough links for many blocks, with case variants and duplicates whose order of arrival
  // must survive every split.
  std::mt19937 random(3);
  std::uniform_int_distribution<int> pick(0, 799);
  std::vector<std::string> arrived;
  TLinkListModel model;
  for (int i = 0; i < 6000; ++i) {
    std::string link = "http://img.test/" + std::to_string(pick(random)) + ".jpg";
    if (i % 3 == 0) link[0] = 'H';                // same link but for case
    link += "#" + std::to_string(i % 2 ? i : 0);  // half of them equal but for arrival
    const int row = model.InsertSorted(link);
    ASSERT_EQ(model.At(row), link);
    arrived.push_back(link);
  }
  EXPECT_EQ(model.Count(), 6000);
  EXPECT_EQ(Links(model), Sorted(arrived));
}

TEST(LinkListModelTest, EqualLinksGoAfterTheOnesAlreadyThere) {
  TLinkListModel model;
  for (const char* link : {"b", "a", "B", "c", "A", "b"}) model.InsertSorted(link);
  EXPECT_EQ(Links(model), (std::vector<std::string>{"a", "A", "b", "B", "b", "c"}));
  EXPECT_EQ(model.SortedPlace("B"), 5);
  EXPECT_EQ(model.SortedPlace(""), 0);
  EXPECT_EQ(model.SortedPlace("z"), 6);
}

TEST(LinkListModelTest, RemovesRangesAnywhereAndTellsTheView) {
  TLinkListModel model;
  std::vector<std::string> expected;
  for (int i = 0; i < 2000; ++i) {
    char name[16];
    std::snprintf(name, sizeof name, "l%05d", i);
    model.Insert(model.Count(), name);
    expected.push_back(name);
  }
  int removed_signals = 0;
  QObject::connect(
      &model, &QAbstractItemModel::rowsRemoved,
      [&](const QModelIndex&, int first, int last) { removed_signals += last - first + 1; });
  // Across block ends, a whole block and more, the first row and the last.
  const std::pair<int, int> ranges[] = {{1990, 1999}, {700, 1400}, {0, 0}, {250, 260}};
  int removed = 0;
  for (const auto& [first, last] : ranges) {
    model.Remove(first, last);
    expected.erase(expected.begin() + first, expected.begin() + last + 1);
    removed += last - first + 1;
    ASSERT_EQ(Links(model), expected);
  }
  EXPECT_EQ(removed_signals, removed);
  model.Remove(5, 2);  // nothing
  EXPECT_EQ(Links(model), expected);
  // Inserting after removals still finds the sorted place.
  EXPECT_EQ(model.InsertSorted("l00700x"), 688);
  EXPECT_EQ(model.At(688), "l00700x");
  model.Clear();
  EXPECT_EQ(model.Count(), 0);
  EXPECT_EQ(model.InsertSorted("x"), 0);
}

class LinkListViewTest : public testing::Test {
 protected:
  void SetUp() override {
    list_.resize(200, 120);
    list_.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&list_));
  }
  TLinkList list_;
};

// A view of uniform rows sizes every row like its last one: the width must still reach the end
// of the widest link, wherever it is, or the scroll bar would cut the long ones off.
// Characters are laid out with fractional advances, so a long link is measured whole: with a
// font whose advances round down, a sum of whole-pixel advances falls short of the drawn text.
// Every font family the machine has at the window's size is tried, as the default font decides.
TEST_F(LinkListViewTest, TheScrollRangeCoversTheWidestLinkWhereverItIs) {
  QStringList families = QFontDatabase::families();
  families.prepend(QString());  // the default font first
  for (const QString& family : families) {
    SCOPED_TRACE(family.toStdString());
    QFont font = QApplication::font();
    if (!family.isEmpty()) font.setFamily(family);
    list_.setFont(font);
    list_.clear();
    const std::string wide = "http://img.test/" + std::string(120, 'W') + "/Path_to.jpg";
    list_.Model().InsertSorted(wide);
    list_.Model().InsertSorted("http://z.test/a.jpg");  // the last row, and a short one
    QApplication::processEvents();
    const QString wide_text = QString::fromStdString(wide);
    const int wide_width =
        static_cast<int>(std::ceil(QFontMetricsF(list_.font()).horizontalAdvance(wide_text)));
    EXPECT_GE(list_.visualRect(list_.Model().index(0, 0)).width(), wide_width);
    EXPECT_GE(list_.horizontalScrollBar()->maximum() + list_.viewport()->width(), wide_width);

    // Once the wide one is gone the range shrinks to what is left.
    list_.SetSelected(0, true);
    list_.RemoveSelected();
    QApplication::processEvents();
    EXPECT_EQ(list_.Texts(), QStringList{"http://z.test/a.jpg"});
    EXPECT_LT(list_.visualRect(list_.Model().index(0, 0)).width(), wide_width);
  }
}

TEST_F(LinkListViewTest, RemoveSelectedTakesEveryRunOfSelectedRows) {
  for (const char* link : {"a", "b", "c", "d", "e", "f", "g"}) list_.addItem(link);
  for (const int row : {0, 2, 3, 6}) list_.SetSelected(row, true);
  list_.RemoveSelected();
  EXPECT_EQ(list_.Texts(), (QStringList{"b", "e", "f"}));
  EXPECT_FALSE(list_.IsSelected(0));
}

TEST_F(LinkListViewTest, TypedCharactersSelectTheFirstLinkWithThatPrefix) {
  QApplication::setKeyboardInputInterval(500);
  list_.addItems({"http://a.test/1.jpg", "HTTP://B.test/2.jpg", "http://b.test/3.jpg"});
  list_.setFocus();
  for (const char c : std::string("http://b")) QTest::keyClick(&list_, c);
  EXPECT_EQ(list_.Prefix(), "http://b");
  EXPECT_EQ(list_.currentRow(), 1);
  EXPECT_TRUE(list_.IsSelected(1));
}

// The list is drawn by the program itself, so what a screen reader learns of its rows comes from
// the list's own accessible interface; it must follow inserts that shift the rows.
TEST_F(LinkListViewTest, AssistiveToolsReadEachRowAsAListItem) {
  list_.addItems({"http://a.test/1.jpg", "http://b.test/2.jpg"});
  QAccessibleInterface* view = QAccessible::queryAccessibleInterface(&list_);
  ASSERT_NE(view, nullptr);
  EXPECT_EQ(view->role(), QAccessible::List);
  EXPECT_EQ(view->childCount(), 2);
  EXPECT_EQ(view->child(1)->text(QAccessible::Name), "http://b.test/2.jpg");
  EXPECT_EQ(view->child(1)->role(), QAccessible::ListItem);
  EXPECT_EQ(view->child(2), nullptr);

  list_.Model().InsertSorted("http://0.test/0.jpg");  // every row moves down one
  list_.SetSelected(2, true);
  ASSERT_EQ(view->childCount(), 3);
  EXPECT_EQ(view->child(1)->text(QAccessible::Name), "http://a.test/1.jpg");
  QAccessibleInterface* selected = view->child(2);
  EXPECT_EQ(selected->text(QAccessible::Name), "http://b.test/2.jpg");
  EXPECT_TRUE(selected->state().selected);
  EXPECT_FALSE(view->child(0)->state().selected);
  EXPECT_EQ(view->indexOfChild(selected), 2);
  EXPECT_EQ(selected->parent(), view);
  const QRect row = selected->rect();
  EXPECT_EQ(view->childAt(row.center().x(), row.center().y()), selected);
}

}  // namespace
}  // namespace quorvane
