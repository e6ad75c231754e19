/*
 * Checks how entry paths are joined, how nested folders are made and which files a folder clean-up
 * lists. The tests that touch the disk each work in a TTempDir of their own, on real files.
 * Failure to make a folder shows in two ways: false for a path the file system refuses, an
 * exception for an empty name.
 */
#include "common/folder_files.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <vector>

#include "support/temp_dir.h"

namespace quorvane {
namespace {

namespace fs = std::filesystem;

TEST(FolderFilesTest, EntryPathJoinsWithOneSeparator) {
  EXPECT_EQ(FolderEntryPath("/data/pics", "1_a.jpg"), "/data/pics/1_a.jpg");
  EXPECT_EQ(FolderEntryPath("/data/pics/", "1_a.jpg"), "/data/pics/1_a.jpg");
  EXPECT_EQ(FolderEntryPath("/", "a"), "/a");
  EXPECT_EQ(FolderEntryPath("", "a"), "a");  // no folder: the current one
}

TEST(FolderFilesTest, ForceDirectoriesMakesMissingParents) {
  test::TTempDir dir;
  const std::string nested = dir.File("a/b/c");
  EXPECT_TRUE(ForceDirectories(nested));
  EXPECT_TRUE(fs::is_directory(nested));
  EXPECT_TRUE(ForceDirectories(nested)) << "an existing folder is fine";
}

TEST(FolderFilesTest, ForceDirectoriesReportsAFolderItCannotMake) {
  test::TTempDir dir;
  test::WriteFileText(dir.File("file"), "x");
  // A regular file stands in the way, first as a parent and then under the wanted name itself, so
  // a path that merely exists is not enough for true.
  EXPECT_FALSE(ForceDirectories(dir.File("file/sub")));
  EXPECT_FALSE(ForceDirectories(dir.File("file")));
}

// "Delete files" while a batch runs took the workers' temporary files away and their downloads
// failed: the program's own temporary files stay, look-alikes go.
TEST(FolderFilesTest, FilesToDeleteLeaveTheProgramsTemporaryFilesAlone) {
  test::TTempDir dir;
  const struct {
    const char* name;
    bool stays;
  } files[] = {
      {".quorvane-4242-17.tmp", true},
      {".quorvane-1-0.tmp", true},
      {"0_a.jpg", false},
      {".hidden", false},
      {".quorvane-x-1.tmp", false},
      {".quorvane-12-.tmp", false},
      {"quorvane-12-3.tmp", false},
      {".quorvane-12-3.tmp.jpg", false},
  };
  for (const auto& file : files) test::WriteFileText(dir.File(file.name), "x");
  const std::vector<std::string> listed = FilesToDelete(dir.Path().string());
  // Eight files less the two that stay. The count also catches an entry listed twice or one
  // outside the table, which the loop below would miss.
  EXPECT_EQ(listed.size(), 6u);
  for (const auto& file : files) {
    const bool is_listed =
        std::find(listed.begin(), listed.end(), dir.File(file.name)) != listed.end();
    EXPECT_EQ(is_listed, !file.stays) << file.name;
  }
}

TEST(FolderFilesTest, ForceDirectoriesRefusesAnEmptyName) {
  try {
    ForceDirectories("");
    FAIL() << "no error";
  } catch (const std::runtime_error& error) {
    EXPECT_STREQ(error.what(), "Unable to create directory");
  }
}

}  // namespace
}  // namespace quorvane
