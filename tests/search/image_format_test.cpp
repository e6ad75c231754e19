/*
 * Checks by tables how a name is cut to its extension and how an extension is sought in a format
 * list. The cut keeps the letters as they stand and the match lowers them, so the expected values
 * of the two tables differ in case.
 */
#include "common/image_format.h"

#include <gtest/gtest.h>

namespace quorvane {
namespace {

constexpr const char* kDefaultFormats = "*.jpg *.jpeg *.png *.gif *.bmp";

// The dot stays in the result, so "cat." gives "." and only a name with no usable dot gives "".
TEST(FileExtensionTest, CutsAtTheLastDotUnlessABackslashOrColonFollows) {
  const struct {
    const char* name;
    const char* extension;
  } cases[] = {
      {"cat.jpg", ".jpg"},
      {"pics.old/cat", ".old/cat"},  // "/" is not a separator
      {"pics/cat.jpg?w=200", ".jpg?w=200"},
      {"pics/cat", ""},
      {"img.host/cat", ".host/cat"},
      {"cat.", "."},
      {"a.b\\cat", ""},
      {"a.b:cat", ""},
      {"c:\\x\\cat.tar.gz", ".gz"},
      {"", ""},
      {"PICS/CAT.PNG", ".PNG"},
  };
  for (const auto& c : cases) EXPECT_EQ(FileExtension(c.name), c.extension) << c.name;
}

// Only the name is lowered: ".JPG" is sought as ".jpg", which a list in capitals lacks. "pics/cat"
// must fail although an empty string occurs in every text.
TEST(MatchesFormatListTest, LowersTheExtensionAndLooksForItAnywhereInTheList) {
  const struct {
    const char* name;
    const char* formats;
    bool matches;
  } cases[] = {
      {"pics/cat.JPG", kDefaultFormats, true},
      {"PICS/CAT.PNG", kDefaultFormats, true},
      {"pics/cat.jpg?w=200", kDefaultFormats, false},
      {"img.host/cat", kDefaultFormats, false},
      {"pics/cat", kDefaultFormats, false},
      {"pics/cat.", kDefaultFormats, true},  // "." occurs in any list with a dot
      {"pics/cat.", "jpg png", false},
      {"pics/cat.jp", kDefaultFormats, true},  // any substring counts
      {"pics/cat.jpg", ".JPG .PNG", false},
      {"pics/cat.JPG", ".JPG .PNG", false},
      {"pics/cat.jpg", "jpg png", false},
      {"pics/cat.jpg", "", false},
      {"pics/cat.tiff", kDefaultFormats, false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(MatchesFormatList(c.name, c.formats), c.matches) << c.name << " in " << c.formats;
  }
}

}  // namespace
}  // namespace quorvane
