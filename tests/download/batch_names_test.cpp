// The numbered target path of each link and the image-format test on it.
#include "download/batch_names.h"

#include <gtest/gtest.h>

namespace quorvane {
namespace {

TEST(BatchNames, TargetPath) {
  struct Case {
    const char* folder;
    int number;
    const char* link;
    const char* path;
  };
  const Case cases[] = {
      {"/home/u/pics/", 0, "http://a.example/img/cat.jpg", "/home/u/pics/0_cat.jpg"},
      // A folder text without the trailing "/" is still the folder.
      {"/home/u/pics", 7, "http://a.example/cat.jpg", "/home/u/pics/7_cat.jpg"},
      {"/home/u/pics", 12, "cat.jpg", "/home/u/pics/12_cat.jpg"},
      {"/p/", 1, "http://a.example/dir/", "/p/1_"},
      {"/p/", 2, "http://a.example\\dir\\x.gif", "/p/2_x.gif"},
      {"/p/", 3, "c:x.png", "/p/3_x.png"},
      {"/p/", 4, "http://a.example/photo.jpg?w=1", "/p/4_photo.jpg?w=1"},
      // 40 characters keep their last 33.
      {"/p/", 5, "http://a.example/abcdefghijklmnopqrstuvwxyz0123456789.jpg",
       "/p/5_hijklmnopqrstuvwxyz0123456789.jpg"},
      {"/p/", 6, "http://a.example/abcdefghijklmnopqrstuvwxyz01.jpg",
       "/p/6_abcdefghijklmnopqrstuvwxyz01.jpg"},  // 32: kept whole
      {"/p/", 8, "http://a.example/abcdefghijklmnopqrstuvwxyz012.jpg",
       "/p/8_abcdefghijklmnopqrstuvwxyz012.jpg"},  // 33: cut to 33, the same
      {"", 9, "http://a.example/cat.jpg", "9_cat.jpg"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(TargetPath(c.folder, c.number, c.link), c.path) << c.link;
  }
  EXPECT_EQ(TargetName(std::string(40, 'n')).size(), 33u);
  EXPECT_EQ(TargetName(std::string(32, 'n')).size(), 32u);
  EXPECT_EQ(TargetName("plain"), "plain");
}

TEST(BatchNames, FormatTest) {
  struct Case {
    const char* path;
    const char* formats;
    const char* extension;
    bool passes;
  };
  const Case cases[] = {
      {"/p/0_cat.jpg", "*.jpg *.jpeg *.png *.gif *.bmp", ".jpg", true},
      {"/p/0_CAT.PNG", "*.jpg *.jpeg *.png *.gif *.bmp", ".png", true},
      {"/p/0_photo.jpg?w=1", "*.jpg *.jpeg *.png *.gif *.bmp", ".jpg?w=1", false},
      {"/p/1_", "*.jpg", "", false},
      {"/my.pics/2_cat", "*.jpg .pics/2_cat", "", false},  // a dot in the folder is no extension
      {"/p/3_cat.jp", "*.jpg", ".jp", true},               // any run of the list counts
      {"/p/4_cat.jpg", ".JPG", ".jpg", false},
      {"/p/5_cat.", "*.jpg", ".", true},
      {"/p/6_cat.jpg", "", ".jpg", false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(TargetExtension(c.path), c.extension) << c.path;
    EXPECT_EQ(PassesFormatList(c.path, c.formats), c.passes) << c.path;
  }
}

}  // namespace
}  // namespace quorvane
