/*
 * Checks which settings file the program uses and what it reads from and writes to it.
 * SettingsFilePath picks the path, beside the executable or in a configuration folder;
 * ReadSettings turns the file there into a TSettings; WriteSettings puts back the keys the window
 * edits. The tests use real files in a temporary folder, and the tables of file texts reuse one
 * path, cleared or overwritten before each case.
 */
#include "common/settings_location.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "common/ini_file.h"
#include "support/temp_dir.h"

namespace quorvane {
namespace {

struct BesideCase {
  const char* exe;
  const char* ini;
};

class IniPathBesideTest : public testing::TestWithParam<BesideCase> {};

TEST_P(IniPathBesideTest, ReplacesTheExtensionOfTheFileName) {
  EXPECT_EQ(IniPathBeside(GetParam().exe), GetParam().ini);
}

INSTANTIATE_TEST_SUITE_P(Cases, IniPathBesideTest,
                         testing::Values(BesideCase{"/opt/q/quorvane", "/opt/q/quorvane.ini"},
                                         BesideCase{"/opt/q/quorvane.bin", "/opt/q/quorvane.ini"},
                                         BesideCase{"/opt/q.d/quorvane", "/opt/q.d/quorvane.ini"},
                                         BesideCase{"/opt/q/a.b.c", "/opt/q/a.b.ini"}));

TEST(SettingsLocationTest, BesideTheExecutableWhenTheFolderIsWritable) {
  test::TTempDir dir;
  EXPECT_EQ(SettingsFilePath(dir.File("quorvane"), "/nowhere", "/nowhere"),
            dir.File("quorvane.ini"));
}

TEST(SettingsLocationTest, ConfigurationFolderWhenTheExecutablesFolderIsOutOfReach) {
  test::TTempDir dir;
  // A folder that does not exist is out of reach for root too, whom a missing write permission
  // would not stop.
  const std::string exe = dir.File("missing-folder/quorvane");
  EXPECT_EQ(SettingsFilePath(exe, dir.File("xdg"), "/home/x"),
            dir.File("xdg/quorvane/quorvane.ini"));
  // Choosing the path also creates the folders down to it, so that a later write finds them.
  EXPECT_TRUE(std::filesystem::is_directory(dir.File("xdg/quorvane")));
  EXPECT_EQ(SettingsFilePath(exe, "", dir.File("home")),
            dir.File("home/.config/quorvane/quorvane.ini"));
}

// Installed under /usr the folder is writable for root only; even then nothing is written there.
TEST(SettingsLocationTest, InstalledCopyKeepsItsSettingsInTheConfigurationFolder) {
  test::TTempDir dir;
  std::filesystem::create_directories(dir.File("usr/bin"));
  // The link gives one folder two names, which can be matched only by resolving it; the two texts
  // differ.
  std::filesystem::create_directory_symlink(dir.File("usr/bin"), dir.File("bin"));
  test::WriteFileText(dir.File("usr/bin/quorvane.ini"), "[Settings]\nFolder=/left/over/\n");
  const std::string config_ini = dir.File("xdg/quorvane/quorvane.ini");

  // The same folder however it is spelt, and however the program was started.
  for (const auto& [exe, installed] : std::vector<std::pair<std::string, std::string>>{
           {dir.File("usr/bin/quorvane"), dir.File("usr/bin")},
           {dir.File("usr/bin/quorvane"), dir.File("usr/bin/")},
           {dir.File("usr/bin/quorvane"), dir.File("usr/lib/../bin")},
           {dir.File("bin/quorvane"), dir.File("usr/bin")},
           {dir.File("usr/bin/quorvane"), dir.File("bin")}}) {
    SCOPED_TRACE(exe + " installed in " + installed);
    // usr/bin is writable here, so without the installed folder the answer would be the ini beside
    // the executable. In the case with usr/lib/../bin, usr/lib is never created, so the folders
    // match only once the ".." is folded away; looking the path up as spelt would fail.
    EXPECT_EQ(SettingsFilePath(exe, dir.File("xdg"), "/home/x", installed), config_ini);
  }
  EXPECT_TRUE(std::filesystem::is_directory(dir.File("xdg/quorvane")));
}

TEST(SettingsLocationTest, CopyOutsideTheInstalledFolderStaysBesideItself) {
  test::TTempDir dir;
  std::filesystem::create_directories(dir.File("build/src/app"));
  std::filesystem::create_directories(dir.File("usr/bin"));
  // None of these matches the executable's folder: another folder, none given, and one that does
  // not exist. An empty or missing folder must not count as a match.
  for (const std::string& installed : {dir.File("usr/bin"), std::string(), dir.File("missing")}) {
    SCOPED_TRACE("installed in '" + installed + "'");
    EXPECT_EQ(
        SettingsFilePath(dir.File("build/src/app/quorvane"), dir.File("xdg"), "/home/x", installed),
        dir.File("build/src/app/quorvane.ini"));
  }
}

TEST(SettingsLocationTest, ALeaveAloneReaderCreatesNoFolder) {
  test::TTempDir dir;
  // The last argument, false, asks for the path alone: the choice follows the same rule, but not
  // even the outer xdg folder appears.
  EXPECT_EQ(SettingsFilePath(dir.File("missing-folder/quorvane"), dir.File("xdg"), "", "", false),
            dir.File("xdg/quorvane/quorvane.ini"));
  EXPECT_FALSE(std::filesystem::exists(dir.File("xdg")));
}

TEST(ReadSettingsTest, DefaultsRangeAndNumbers) {
  test::TTempDir dir;
  // Section and key names match in any case, and $1F is hexadecimal 31, lowered to the maximum of
  // 30. A number out of range moves to the nearest bound (-4 gives 0), while text that is no
  // number gives the default.
  const struct {
    const char* file;  // nullptr: no file at all
    const char* folder;
    const char* formats;
    int time_out;
  } cases[] = {
      {nullptr, "", kDefaultFormats, kDefaultTimeOut},
      {"[Settings]\nFolder=/pics/\nFormats=.webp\nTimeOut=25\n", "/pics/", ".webp", 25},
      {"[settings]\nTIMEOUT=$1F\n", "", kDefaultFormats, 30},  // 31, brought into range
      {"[Settings]\nTimeOut=-4\n", "", kDefaultFormats, 0},
      {"[Settings]\nTimeOut=ten\n", "", kDefaultFormats, kDefaultTimeOut},
      {"[Other]\nFolder=/x/\n", "", kDefaultFormats, kDefaultTimeOut},
  };
  for (const auto& c : cases) {
    const std::string path = dir.File("quorvane.ini");
    // The path is shared, so a file left by an earlier case must not answer for a case that has
    // none. Removing a missing file is no error.
    std::filesystem::remove(path);
    if (c.file) test::WriteFileText(path, c.file);
    const TSettings settings = ReadSettings(path);
    EXPECT_EQ(settings.folder, c.folder) << (c.file ? c.file : "no file");
    EXPECT_EQ(settings.formats, c.formats) << (c.file ? c.file : "no file");
    EXPECT_EQ(settings.time_out, c.time_out) << (c.file ? c.file : "no file");
  }
}

// What the window writes reads back the same, and the keys it does not edit stay as they were.
TEST(WriteSettingsTest, WritesTheWindowsKeysAndKeepsTheRest) {
  test::TTempDir dir;
  const std::string path = dir.File("quorvane.ini");
  test::WriteFileText(path, "[Settings]\nFolder=/old/\nPicturesOnly=1\nPerHost=3\n[Other]\nA=b\n");
  // pictures_only and per_host are not set here, yet the 1 and 3 in the file must come back, so
  // the write may not touch those keys.
  TSettings settings;
  settings.folder = "/pics/";
  settings.formats = "*.png *.webp";
  settings.time_out = 25;
  WriteSettings(path, settings);
  const TSettings read = ReadSettings(path);
  EXPECT_EQ(read.folder, "/pics/");
  EXPECT_EQ(read.formats, "*.png *.webp");
  EXPECT_EQ(read.time_out, 25);
  EXPECT_EQ(read.pictures_only, true);
  EXPECT_EQ(read.per_host, 3);
  EXPECT_NE(test::ReadFileText(path).find("[Other]\nA=b"), std::string::npos)
      << test::ReadFileText(path);
}

// A folder the file cannot hold whole is never stored changed: cut after a "/" it would name its
// parent, and "Delete files" would offer the parent's files.
TEST(WriteSettingsTest, AFolderTheFileCannotHoldIsNeverStoredChanged) {
  test::TTempDir dir;
  // Two slashes and kMaxValueLength - 2 letters make exactly kMaxValueLength characters, the
  // longest value that reads back whole. With "pictures/" added, a read would stop right after the
  // parent's slash.
  const std::string longest = "/" + std::string(TIniFile::kMaxValueLength - 2, 'a') + "/";
  const std::string parent_cut = longest + "pictures/";  // a read would cut it to its parent
  // A line break inside the folder would end its line in the file early, so such a folder is
  // refused like one that is too long, and /old/ stays.
  const struct {
    std::string folder;
    const char* read;  // nullptr: the folder reads back whole
  } cases[] = {
      {longest, nullptr},
      {parent_cut, "/old/"},
      {"/home/u/pics\n/", "/old/"},
      {"/home/u/pics\r/", "/old/"},
  };
  for (const auto& c : cases) {
    const std::string path = dir.File("quorvane.ini");
    test::WriteFileText(path, "[Settings]\nFolder=/old/\n");
    TSettings settings;
    settings.folder = c.folder;
    settings.formats = "*.png";
    WriteSettings(path, settings);
    const TSettings read = ReadSettings(path);
    EXPECT_EQ(read.folder, c.read ? c.read : c.folder) << c.folder.size();
    EXPECT_FALSE(read.folder_too_long);
    EXPECT_EQ(read.formats, "*.png") << "the other keys are still saved";
  }
}

// A file that already holds a longer Folder (written by hand or by an older version) gives no
// folder, and says so, rather than the text a read cuts it to.
TEST(ReadSettingsTest, AFolderLongerThanAReadGivesNone) {
  test::TTempDir dir;
  const std::string path = dir.File("quorvane.ini");
  const std::string base = "/" + std::string(TIniFile::kMaxValueLength - 2, 'a') + "/";
  test::WriteFileText(path, "[Settings]\nFolder=" + base + "pictures/\nFormats=*.png\n");
  const TSettings cut = ReadSettings(path);
  // The cut text would be base, which looks like a proper folder. The flag tells this empty folder
  // apart from a file that names none.
  EXPECT_TRUE(cut.folder_too_long);
  EXPECT_EQ(cut.folder, "");
  EXPECT_EQ(cut.formats, "*.png");

  // The quotes do not count towards the limit: the text after the = is two characters longer, but
  // the value inside is exactly at the bound.
  test::WriteFileText(path, "[Settings]\nFolder=\"" + base + "\"\n");
  const TSettings whole = ReadSettings(path);
  EXPECT_FALSE(whole.folder_too_long);
  EXPECT_EQ(whole.folder, base);
}

TEST(ReadSettingsTest, GoogleBasicPageIsOnUnlessZero) {
  test::TTempDir dir;
  // Only a 0, with or without blanks around it, switches the page off; an empty value or a word
  // leaves it on.
  const struct {
    const char* file;  // nullptr: no file at all
    bool basic_page;
  } cases[] = {
      {nullptr, true},
      {"[Settings]\nGoogleBasicPage=0\n", false},
      {"[Settings]\nGoogleBasicPage= 0 \n", false},
      {"[Settings]\ngooglebasicpage=1\n", true},
      {"[Settings]\nGoogleBasicPage=no\n", true},
      {"[Settings]\nGoogleBasicPage=\n", true},
  };
  for (const auto& c : cases) {
    const std::string path = dir.File("quorvane.ini");
    std::filesystem::remove(path);
    if (c.file) test::WriteFileText(path, c.file);
    EXPECT_EQ(ReadSettings(path).google_basic_page, c.basic_page) << (c.file ? c.file : "none");
  }
}

}  // namespace
TEST(ReadSettingsTest, MaxFileSizeInBytesWithItsDefault) {
  test::TTempDir dir;
  // The default is 2^30 bytes. 5000000000 needs more than 32 bits and must come through whole; the
  // row of nines needs more than 64 and gives the default instead of wrapping. 20MB is refused,
  // not read as 20.
  const struct {
    const char* file;  // nullptr: no file at all
    std::uint64_t max_size;
  } cases[] = {
      {nullptr, std::uint64_t{1} << 30},
      {"[Settings]\nMaxFileSize=1048576\n", 1048576},
      {"[Settings]\nMaxFileSize= 5000000000 \n", 5000000000},
      {"[Settings]\nMaxFileSize=0\n", std::uint64_t{1} << 30},
      {"[Settings]\nMaxFileSize=-5\n", std::uint64_t{1} << 30},
      {"[Settings]\nMaxFileSize=20MB\n", std::uint64_t{1} << 30},
      {"[Settings]\nMaxFileSize=99999999999999999999999\n", std::uint64_t{1} << 30},
  };
  for (const auto& c : cases) {
    const std::string path = dir.File("quorvane.ini");
    std::filesystem::remove(path);
    if (c.file) test::WriteFileText(path, c.file);
    EXPECT_EQ(ReadSettings(path).max_file_size, c.max_size) << (c.file ? c.file : "none");
  }
}

TEST(ReadSettingsTest, PerHostIsANumberFromZeroUp) {
  test::TTempDir dir;
  // Zero is a value of its own here, unlike for MaxFileSize, and -1 gives the default 6 instead of
  // being raised to 0 as TimeOut is.
  const struct {
    const char* file;  // nullptr: no file at all
    int per_host;
  } cases[] = {
      {nullptr, 6},
      {"[Settings]\nPerHost=2\n", 2},
      {"[Settings]\nPerHost= 0 \n", 0},  // no limit
      {"[Settings]\nPerHost=-1\n", 6},
      {"[Settings]\nPerHost=six\n", 6},
      {"[Settings]\nPerHost=\n", 6},
  };
  for (const auto& c : cases) {
    const std::string path = dir.File("quorvane.ini");
    std::filesystem::remove(path);
    if (c.file) test::WriteFileText(path, c.file);
    EXPECT_EQ(ReadSettings(path).per_host, c.per_host) << (c.file ? c.file : "none");
  }
}

TEST(ReadSettingsTest, PicturesOnlyIsSetOnlyByOneOrZero) {
  test::TTempDir dir;
  // Unset is a third state beside true and false, so a value other than 1 or 0 must give nullopt,
  // not false.
  const struct {
    const char* file;  // nullptr: no file at all
    std::optional<bool> pictures_only;
  } cases[] = {
      {nullptr, std::nullopt},
      {"[Settings]\nPicturesOnly=1\n", true},
      {"[Settings]\nPicturesOnly= 0 \n", false},
      {"[Settings]\nPicturesOnly=yes\n", std::nullopt},
      {"[Settings]\nPicturesOnly=\n", std::nullopt},
  };
  for (const auto& c : cases) {
    const std::string path = dir.File("quorvane.ini");
    std::filesystem::remove(path);
    if (c.file) test::WriteFileText(path, c.file);
    EXPECT_EQ(ReadSettings(path).pictures_only, c.pictures_only) << (c.file ? c.file : "none");
  }
}

}  // namespace quorvane
