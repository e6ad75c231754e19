#include "common/folder_files.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <stdexcept>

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
  EXPECT_FALSE(ForceDirectories(dir.File("file/sub")));
  EXPECT_FALSE(ForceDirectories(dir.File("file")));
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
