/*
 * Checks reading and rewriting of INI files on real files in a temporary folder. Values set with
 * WriteString are looked for on disk only after UpdateFile, which is also where a file that can't
 * be written shows as EIniFileError. Tests of the written text compare the whole file, so entry
 * order, blank lines and line ends are held fixed too.
 */
#include "common/ini_file.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "support/temp_dir.h"

namespace quorvane {
namespace {

using test::ReadFileText;
using test::TTempDir;
using test::WriteFileText;
namespace fs = std::filesystem;

struct ReadCase {
  const char* stored_line;
  const char* value;
};

class IniReadTest : public testing::TestWithParam<ReadCase> {};

// The line is stored with a CRLF end, so each expected value also shows that no \r is left on it.
TEST_P(IniReadTest, DropsBlanksAndOnePairOfQuotes) {
  TTempDir dir;
  WriteFileText(dir.File("a.ini"), std::string("[Settings]\r\n") + GetParam().stored_line + "\r\n");
  TIniFile ini(dir.File("a.ini"));
  EXPECT_EQ(ini.ReadString("Settings", "Folder", "default"), GetParam().value);
}

// Blanks inside quotes survive, and a lone or mismatched quote is no pair and stays. Only the
// first = splits, so a=b comes back whole. An empty value is returned as empty; the default is for
// a missing key.
INSTANTIATE_TEST_SUITE_P(Cases, IniReadTest,
                         testing::Values(ReadCase{"Folder=/home/u/pics/", "/home/u/pics/"},
                                         ReadCase{"Folder =  /a b/  ", "/a b/"},
                                         ReadCase{"Folder=\"/quoted/\"", "/quoted/"},
                                         ReadCase{"Folder=' single '", " single "},
                                         ReadCase{"Folder=\"\"/twice/\"\"", "\"/twice/\""},
                                         ReadCase{"Folder=\"mismatched'", "\"mismatched'"},
                                         ReadCase{"Folder=\"", "\""}, ReadCase{"Folder=", ""},
                                         ReadCase{"folder=lower case key", "lower case key"},
                                         ReadCase{"Folder=a=b", "a=b"},
                                         ReadCase{"Other=x", "default"}));

TEST(IniFileTest, MissingFileOrSectionGivesTheDefault) {
  TTempDir dir;
  EXPECT_EQ(TIniFile(dir.File("none.ini")).ReadString("Settings", "Folder", "d"), "d");
  WriteFileText(dir.File("a.ini"), "[Other]\nFolder=x\n");
  EXPECT_EQ(TIniFile(dir.File("a.ini")).ReadString("Settings", "Folder", "d"), "d");
  WriteFileText(dir.File("b.ini"), "[ settings ]\nFolder=x\n");
  EXPECT_EQ(TIniFile(dir.File("b.ini")).ReadString("Settings", "Folder", "d"), "x");
}

TEST(IniFileTest, SectionNamesInFileOrderEachOnce) {
  TTempDir dir;
  // A key ahead of the first header adds no name, a header without its closing bracket is skipped,
  // and [profile1] counts as a repeat of Profile1, whose first spelling is kept.
  WriteFileText(dir.File("a.ini"),
                "x=before any section\n[Profile1]\nPath=b\n[General]\n  [ Profile0 ]  \n"
                "[not a header\n[profile1]\n");
  EXPECT_EQ(TIniFile(dir.File("a.ini")).SectionNames(),
            (std::vector<std::string>{"Profile1", "General", "Profile0"}));
  EXPECT_TRUE(TIniFile(dir.File("none.ini")).SectionNames().empty());
}

TEST(IniFileTest, ValuesAreCutTo2047Characters) {
  TTempDir dir;
  const std::string long_value(3000, 'v');
  WriteFileText(dir.File("a.ini"), "[Settings]\nFolder=" + long_value + "\n");
  EXPECT_EQ(TIniFile(dir.File("a.ini")).ReadString("Settings", "Folder", ""),
            long_value.substr(0, 2047));
}

TEST(IniFileTest, NewFileHoldsTheKeysInTheOrderWritten) {
  TTempDir dir;
  TIniFile ini(dir.File("new.ini"));
  ini.WriteString("Settings", "Folder", "/f/");
  ini.WriteString("Settings", "Formats", "*.jpg");
  ini.WriteString("Settings", "TimeOut", "10");
  ini.UpdateFile();
  EXPECT_EQ(ReadFileText(dir.File("new.ini")),
            "[Settings]\nFolder=/f/\nFormats=*.jpg\nTimeOut=10\n");
}

// A folder text holding a line break was saved as two lines and read back as the text before
// the break: one entry is always one line.
TEST(IniFileTest, ALineBreakInAValueNeverSplitsItsEntry) {
  TTempDir dir;
  TIniFile ini(dir.File("a.ini"));
  // Written raw, this value would take three lines, the last a second Formats entry ahead of the
  // real one. The breaks are dropped and nothing is put in their place.
  ini.WriteString("Settings", "Folder", "/home/u/pics\n/home/u\r\nFormats=*.exe");
  ini.WriteString("Settings", "Formats", "*.jpg");
  // Names lose their breaks too: this becomes TimeOut in Settings, so it joins the section already
  // begun.
  ini.WriteString("Set\ntings", "Time\rOut", "10");
  ini.UpdateFile();
  EXPECT_EQ(ReadFileText(dir.File("a.ini")),
            "[Settings]\nFolder=/home/u/pics/home/uFormats=*.exe\nFormats=*.jpg\nTimeOut=10\n");
  const TIniFile back(dir.File("a.ini"));
  EXPECT_EQ(back.ReadString("Settings", "Folder", ""), "/home/u/pics/home/uFormats=*.exe");
  EXPECT_EQ(back.ReadString("Settings", "Formats", ""), "*.jpg");
}

TEST(IniFileTest, RewriteKeepsOtherSectionsAndKeysAndReplacesInPlace) {
  TTempDir dir;
  WriteFileText(dir.File("a.ini"),
                "; comment\r\n[Window]\r\nLeft=5\r\n\r\n[settings]\r\nTIMEOUT=3\r\nExtra=1\r\n"
                "\r\n[Last]\r\nk=v\r\n");
  // TimeOut matches TIMEOUT=3 whatever the case and takes over its line, spelled as written now.
  // Folder has no line yet, so it follows Extra=1, before the blank line that ends the section.
  // CRLF becomes LF even on lines not changed.
  TIniFile ini(dir.File("a.ini"));
  ini.WriteString("Settings", "Folder", "/f/");
  ini.WriteString("Settings", "TimeOut", "12");
  ini.UpdateFile();
  EXPECT_EQ(ReadFileText(dir.File("a.ini")),
            "; comment\n[Window]\nLeft=5\n\n[settings]\nTimeOut=12\nExtra=1\nFolder=/f/\n\n"
            "[Last]\nk=v\n");
}

TEST(IniFileTest, ReadOnlyFileIsNotWrittenAndNamesThePath) {
  TTempDir dir;
  const std::string path = dir.File("ro.ini");
  WriteFileText(path, "[Settings]\nFolder=old\n");
  // Renaming a temporary file over this one would need write access to the folder only, so the
  // file's own mode has to be honoured separately for the old text to survive.
  fs::permissions(path, fs::perms::owner_read | fs::perms::group_read);
  TIniFile ini(path);
  ini.WriteString("Settings", "Folder", "new");
  try {
    ini.UpdateFile();
    FAIL() << "a read-only file was written";
  } catch (const EIniFileError& error) {
    EXPECT_EQ(std::string(error.what()), "Unable to write to " + path);
  }
  EXPECT_EQ(ReadFileText(path), "[Settings]\nFolder=old\n");
  EXPECT_EQ(std::distance(fs::directory_iterator(dir.Path()), fs::directory_iterator()), 1)
      << "a temporary file was left behind";
}

TEST(IniFileTest, MissingFolderIsAWriteError) {
  TTempDir dir;
  TIniFile ini(dir.File("no/such/folder/a.ini"));
  ini.WriteString("Settings", "Folder", "x");
  // The constructor and WriteString stand outside the check: a path in a missing folder is
  // accepted until UpdateFile has to write it.
  EXPECT_THROW(ini.UpdateFile(), EIniFileError);
}

TEST(IniFileTest, RewriteKeepsTheFilesPermissions) {
  TTempDir dir;
  const std::string path = dir.File("a.ini");
  WriteFileText(path, "[Settings]\n");
  // A new file under the common umask 022 would get 0644, so this 0600 shows whether a rewrite
  // carries the old mode over.
  fs::permissions(path, fs::perms::owner_read | fs::perms::owner_write);
  TIniFile ini(path);
  ini.WriteString("Settings", "Folder", "x");
  ini.UpdateFile();
  EXPECT_EQ(fs::status(path).permissions() & fs::perms::all,
            fs::perms::owner_read | fs::perms::owner_write);
}

}  // namespace
}  // namespace quorvane
