// The numbered target path of each link and the image-format test on it.
#include "download/batch_names.h"

#include <gtest/gtest.h>

#include "common/image_format.h"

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

// A long name is cut to its last 33 bytes at a character boundary: a UTF-8 character the cut
// would split goes whole, so the name stays valid UTF-8 (a file the window can show, open and
// trash).
TEST(BatchNames, ALongNameIsCutBetweenCharacters) {
  const std::string a30(30, 'a');
  const struct {
    std::string name;
    std::string kept;
  } cases[] = {
      {std::string(7, 'x') + std::string(33, 'a'), std::string(33, 'a')},  // ASCII, 40 bytes
      // Two bytes: the cut falls after its first byte, or just before the character.
      {"xyz\u00e9" + std::string(32, 'a'), std::string(32, 'a')},
      {"xyz\u00e9" + std::string(31, 'a'), "\u00e9" + std::string(31, 'a')},
      // Three bytes, the cut after its first and after its second.
      {"xy\u20ac" + std::string(31, 'a'), std::string(31, 'a')},
      {"xy\u20ac" + std::string(32, 'a'), std::string(32, 'a')},
      {"xy\u20ac" + a30, "\u20ac" + a30},
      // Four bytes, the cut after its first, second and third.
      {"x\U0001F600" + a30, a30},
      {"x\U0001F600" + std::string(31, 'a'), std::string(31, 'a')},
      {"x\U0001F600" + std::string(32, 'a'), std::string(32, 'a')},
      {"x\U0001F600" + std::string(29, 'a'), "\U0001F600" + std::string(29, 'a')},
      // Nothing but two-byte characters: 40 bytes keep 16 whole ones, 32 bytes.
      {[] {
         std::string name;
         for (int i = 0; i < 20; ++i) name += "\u00e9";
         return name;
       }(),
       [] {
         std::string name;
         for (int i = 0; i < 16; ++i) name += "\u00e9";
         return name;
       }()},
      // No UTF-8 at all: each byte becomes "%80" before the cut.
      {std::string(40, '\x80'),
       [] {
         std::string name;
         for (int i = 0; i < 11; ++i) name += "%80";
         return name;
       }()},
      // Short names are never touched, whatever their bytes.
      {"\U0001F600" + std::string(28, 'a'), "\U0001F600" + std::string(28, 'a')},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(TargetName("http://a.example/" + c.name), c.kept);
    EXPECT_EQ(PathTargetName("https://a.example/p/" + c.name + "?w=1"), c.kept);
    EXPECT_LE(c.kept.size(), 33u);
  }
}

// A name from a link that is no valid UTF-8 (a page in another encoding) keeps its valid
// characters and writes each other byte as "%XX": Qt cannot name such a file, so the window
// could neither open nor trash it.
TEST(BatchNames, BytesThatAreNoUtf8AreWrittenAsEscapes) {
  const struct {
    const char* name;
    const char* kept;
  } cases[] = {
      {"caf\xe9.jpg", "caf%E9.jpg"},                    // Latin-1
      {"caf\xc3\xa9.jpg", "caf\xc3\xa9.jpg"},           // UTF-8: as it is
      {"\xc0\xafx.jpg", "%C0%AFx.jpg"},                 // an overlong "/"
      {"\xed\xa0\x80.jpg", "%ED%A0%80.jpg"},            // a surrogate
      {"\xf4\x90\x80\x80.jpg", "%F4%90%80%80.jpg"},     // past U+10FFFF
      {"x.jpg\xe2\x82", "x.jpg%E2%82"},                 // a character cut short
      {"\xe2\x82\xac\x80.png", "\xe2\x82\xac%80.png"},  // one byte too many
      // Escaped first, then cut to the last 33 bytes.
      {"\xff\xfe"
       "abcdefghijklmnopqrstuvwxyz0123.jpg",
       "bcdefghijklmnopqrstuvwxyz0123.jpg"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.kept);
    EXPECT_EQ(TargetName(std::string("http://a.example/") + c.name), c.kept);
    EXPECT_EQ(PathTargetName(std::string("https://a.example/") + c.name), c.kept);
  }
}

TEST(BatchNames, AnEngineLinkIsNamedByItsPath) {
  struct Case {
    const char* link;
    const char* path;
  };
  const Case cases[] = {
      {"https://a.example/p/cat.jpg?w=800&h=600", "/p/3_cat.jpg"},
      {"https://a.example/cat.png#top", "/p/3_cat.png"},
      {"https://a.example/cat.gif?next=/dir/x.bmp", "/p/3_cat.gif"},  // a "/" in the query
      {"https://a.example/dir/?x=1", "/p/3_"},
      {"https://a.example?x=y.jpg", "/p/3_"},
      {"https://a.example/a%5Cb:c.jpg", "/p/3_c.jpg"},
      {"https://a.example/a\\b.jpg", "/p/3_b.jpg"},
      {"https://a.example/abcdefghijklmnopqrstuvwxyz0123456789.jpg?s=1",
       "/p/3_hijklmnopqrstuvwxyz0123456789.jpg"},
  };
  for (const Case& c : cases) EXPECT_EQ(TargetPath("/p/", 3, c.link, true), c.path) << c.link;
  // A result link keeps its whole last part, query and all.
  EXPECT_EQ(TargetPath("/p/", 3, "https://a.example/cat.jpg?w=800"), "/p/3_cat.jpg?w=800");
}

TEST(BatchNames, FormatTestOnTargetPaths) {
  // The batch applies the shared image-format test to the whole target path; "/" is no
  // separator there, so a dot in the folder counts when the name has none.
  struct Case {
    const char* folder;
    const char* link;
    const char* formats;
    bool passes;
  };
  const Case cases[] = {
      {"/p/", "http://h/cat.jpg", "*.jpg *.jpeg *.png *.gif *.bmp", true},
      {"/p/", "http://h/CAT.PNG", "*.jpg *.jpeg *.png *.gif *.bmp", true},
      {"/p/", "http://h/photo.jpg?w=1", "*.jpg *.jpeg *.png *.gif *.bmp", false},
      {"/p/", "http://h/dir/", "*.jpg", false},
      {"/my.pics", "http://h/cat", "*.jpg", false},
      {"/my.pics", "http://h/cat", "*.jpg .pics/0_cat", true},
      {"/p/", "http://h/cat.jp", "*.jpg", true},
      {"/p/", "http://h/cat.jpg", ".JPG", false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(MatchesFormatList(TargetPath(c.folder, 0, c.link), c.formats), c.passes)
        << c.folder << " " << c.link;
  }
}

// The name a picture takes by its content: only the name's extension changes, and only where it
// names another type.
TEST(BatchNames, ContentNamedPath) {
  const struct {
    const char* path;
    const char* extension;
    const char* named;
  } cases[] = {
      {"/p/3_photo.png", ".jpg", "/p/3_photo.jpg"},
      {"/p/3_photo.jpg", ".png", "/p/3_photo.png"},
      {"/p/3_photo.jpg", ".jpg", "/p/3_photo.jpg"},
      {"/p/3_photo.JPG", ".jpg", "/p/3_photo.JPG"},
      {"/p/3_photo.jpeg", ".jpg", "/p/3_photo.jpeg"},
      {"/p/3_photo.jfif", ".jpg", "/p/3_photo.jfif"},
      {"/p/3_scan.tiff", ".tif", "/p/3_scan.tiff"},
      {"/p/3_shot.heif", ".heic", "/p/3_shot.heif"},
      {"/p/3_shot.heic", ".avif", "/p/3_shot.avif"},
      {"/p/3_photo", ".png", "/p/3_photo.png"},
      {"/p/3_", ".gif", "/p/3_.gif"},
      {"/p/3_image.php", ".webp", "/p/3_image.webp"},
      // Not a short extension: kept, the type's added.
      {"/p/3_x.jpg?w=800", ".png", "/p/3_x.jpg?w=800.png"},
      {"/p/3_x.gif&s=1", ".gif", "/p/3_x.gif&s=1.gif"},
      // A dot of the folder is no extension of the name.
      {"/p.d/3_photo", ".png", "/p.d/3_photo.png"},
      {"3_photo.bmp", ".ico", "3_photo.ico"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(ContentNamedPath(c.path, c.extension), c.named) << c.path << " " << c.extension;
  }
}

}  // namespace
}  // namespace quorvane
