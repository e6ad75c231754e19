/*
 * Checks how TStringList splits text into lines and joins them again, rejects bad indexes and
 * reads items as name=value pairs. Each test builds its own list, so none depends on another.
 * Within the index and SetValue checks, later steps rely on the changes made by earlier ones.
 */
#include "common/string_list.h"

#include <gtest/gtest.h>

namespace quorvane {
namespace {

using Lines = std::vector<std::string>;

struct SplitCase {
  std::string text;
  Lines lines;
};

class SetTextTest : public testing::TestWithParam<SplitCase> {};

TEST_P(SetTextTest, CutsAtEveryKindOfBreak) {
  TStringList list;
  list.SetText(GetParam().text);
  EXPECT_EQ(list.Items(), GetParam().lines);
}

// CR LF counts as one break, so "a\n\r\nb" has two breaks and one empty line between them. The
// explicit length 7 keeps the NUL inside the string; splitting stops there, leaving only "ab".
INSTANTIATE_TEST_SUITE_P(
    Cases, SetTextTest,
    testing::Values(SplitCase{"", {}}, SplitCase{"a", {"a"}}, SplitCase{"a\r\nb", {"a", "b"}},
                    SplitCase{"a\rb\nc", {"a", "b", "c"}}, SplitCase{"a\r\n", {"a"}},
                    SplitCase{"a\n\nb", {"a", "", "b"}}, SplitCase{"a\n\r\nb", {"a", "", "b"}},
                    SplitCase{"a\r\rb", {"a", "", "b"}}, SplitCase{"\n", {""}},
                    SplitCase{std::string("ab\0cd\ne", 7), {"ab"}}));

TEST(StringListTest, TextEndsEveryItemWithCrLf) {
  TStringList list(Lines{"a", "", "b"});
  EXPECT_EQ(list.Text(), "a\r\n\r\nb\r\n");
}

TEST(StringListTest, IndexOutsideTheListIsTheListError) {
  TStringList list(Lines{"a"});
  EXPECT_EQ(list.Get(0), "a");
  for (int index : {-1, 1, 5}) {
    try {
      list.Get(index);
      FAIL() << index;
    } catch (const EListError& error) {
      EXPECT_EQ(std::string(error.what()),
                "List index out of bounds (" + std::to_string(index) + ")");
    }
  }
  EXPECT_THROW(list.Delete(1), EListError);
  EXPECT_NO_THROW(list.Insert(1, "end"));
  // The insert at 1, equal to the count, appended an item; with two items now, 3 is past the end.
  EXPECT_THROW(list.Insert(3, "x"), EListError);
}

TEST(StringListTest, NameValueAccessFollowsTheFirstMatchWithoutRegardToCase) {
  TStringList list(Lines{"q=cat", "START=40", "start=80", "novalue", "empty="});
  EXPECT_EQ(list.IndexOfName("Start"), 1);
  EXPECT_EQ(list.Value("start"), "40");
  EXPECT_EQ(list.Value("missing"), "");
  EXPECT_EQ(list.Value("empty"), "");
  EXPECT_EQ(list.IndexOfName("novalue"), -1);

  list.SetValue("start", "60");
  EXPECT_EQ(list.Items(), (Lines{"q=cat", "start=60", "start=80", "novalue", "empty="}));
  list.SetValue("ndsp", "20");
  EXPECT_EQ(list.Items().back(), "ndsp=20");
  // An empty value removes the whole line, so "start=60" moves to the front.
  list.SetValue("q", "");
  EXPECT_EQ(list.Items().front(), "start=60");
}

TEST(StringListTest, ValueKeepsEverythingAfterTheFirstEquals) {
  TStringList list(Lines{"imgurl=a=b=c"});
  EXPECT_EQ(list.Value("IMGURL"), "a=b=c");
}

}  // namespace
}  // namespace quorvane
