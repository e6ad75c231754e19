/*
 * Pins down where the settings file goes: first the path derived from the executable's own, then
 * the choice between that path and a configuration folder. The folder tests work inside a
 * temporary directory, so a path is accepted or refused by what exists on disk.
 */
#include "app/settings_location.h"

#include <gtest/gtest.h>

#include <filesystem>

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

// Only the last dot of the file name counts: a.b.c becomes a.b.ini, while the dot in the folder
// q.d is left alone.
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
  const std::string exe = dir.File("missing-folder/quorvane");
  EXPECT_EQ(SettingsFilePath(exe, dir.File("xdg"), "/home/x"),
            dir.File("xdg/quorvane/quorvane.ini"));
  // Nothing here makes this folder, so SettingsFilePath must have created it.
  EXPECT_TRUE(std::filesystem::is_directory(dir.File("xdg/quorvane")));
  EXPECT_EQ(SettingsFilePath(exe, "", dir.File("home")),
            dir.File("home/.config/quorvane/quorvane.ini"));
}

}  // namespace
}  // namespace quorvane
