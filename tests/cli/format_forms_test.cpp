// The image formats as people write them: each form's list, and the names it passes under the
// window's test.
#include "cli/format_forms.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/image_format.h"

namespace quorvane::cli {
namespace {

// The names each list is tried on: lower and upper case, one the lists leave out, one without
// an extension and one whose extension runs into a query (which only every extension passes).
const std::vector<std::string> kNames = {"a.jpg", "b.PNG", "c.webp", "d", "e.jpg?w=1"};

TEST(WrittenFormatsTest, EveryFormGivesTheWindowsListAndItsLinks) {
  const struct {
    const char* written;
    const char* list;  // nullptr: every extension
    std::vector<bool> passes;
  } cases[] = {
      {"jpg png", "*.jpg *.png", {true, true, false, false, false}},
      {"jpg,png,webp", "*.jpg *.png *.webp", {true, true, true, false, false}},
      {"jpg, png", "*.jpg *.png", {true, true, false, false, false}},
      {"*.JPG,*.png", "*.jpg *.png", {true, true, false, false, false}},
      {"*.JPG", "*.jpg", {true, false, false, false, false}},
      {".jpg .png", "*.jpg *.png", {true, true, false, false, false}},
      {"\tJpG\n", "*.jpg", {true, false, false, false, false}},
      // The window's own list comes back as it was.
      {"*.jpg *.jpeg *.png *.gif *.bmp",
       "*.jpg *.jpeg *.png *.gif *.bmp",
       {true, true, false, false, false}},
      {"*", nullptr, {true, true, true, false, true}},
      {"all", nullptr, {true, true, true, false, true}},
      {"ALL", nullptr, {true, true, true, false, true}},
      {"*.*", nullptr, {true, true, true, false, true}},
      {"png *", nullptr, {true, true, true, false, true}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.written);
    const TFormatList formats = WrittenFormats(c.written);
    ASSERT_EQ(formats.error, "");
    EXPECT_EQ(formats.list, c.list ? std::string(c.list) : std::string(kEveryFormat));
    for (size_t i = 0; i < kNames.size(); ++i) {
      EXPECT_EQ(MatchesFormatList(kNames[i], formats.list), c.passes[i]) << kNames[i];
    }
  }
}

TEST(WrittenFormatsTest, NoFormatOrNoExtensionIsAnError) {
  const struct {
    const char* written;
    const char* error;
  } cases[] = {
      {"", "no image format given (for example: jpg png)"},
      {" , ,", "no image format given (for example: jpg png)"},
      {"jpg/png", "jpg/png is no file extension (for example: jpg, *.png, .webp)"},
      {"*.", "*. is no file extension (for example: jpg, *.png, .webp)"},
      {"*jpg", "*jpg is no file extension (for example: jpg, *.png, .webp)"},
      {"tar.gz", "tar.gz is no file extension (for example: jpg, *.png, .webp)"},
      {"jp\x1b", "jp\\x1b is no file extension (for example: jpg, *.png, .webp)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.written);
    const TFormatList formats = WrittenFormats(c.written);
    EXPECT_EQ(formats.error, c.error);
    EXPECT_EQ(formats.list, "");
  }
}

// The window's rule stands for every list a field or a settings line can hold: the list of
// every extension is none of them.
TEST(WrittenFormatsTest, TheListOfEveryExtensionIsNoTypedList) {
  EXPECT_FALSE(MatchesFormatList("a.jpg", "*"));
  EXPECT_FALSE(MatchesFormatList("a.jpg", "all"));
  EXPECT_FALSE(MatchesFormatList("a.jpg", std::string_view("*", 1)));
  EXPECT_FALSE(MatchesFormatList("a", kEveryFormat));
}

}  // namespace
}  // namespace quorvane::cli
