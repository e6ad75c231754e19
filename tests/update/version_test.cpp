/*
 * Checks how four version numbers become text and how they are read back from an executable's
 * version record. The first suites feed tables of numbers to the padding of one part and to the
 * dotted and packed forms built from four. The later tests go through files: the running test
 * program, a fixture executable whose record the build supplies, and files that have no record.
 * Packed text is what the update check compares, so its odd widths are pinned exactly.
 */
#include "update/version.h"

#include <gtest/gtest.h>

#include "support/temp_dir.h"

namespace quorvane {
namespace {

struct PadCase {
  unsigned n;
  const char* padded;
};

class PadVersionPartTest : public testing::TestWithParam<PadCase> {};

// The expected texts are "00" plus the decimal digits, cut after four characters: 7 gives "007",
// 123 gives "00123" and then "0012".
TEST_P(PadVersionPartTest, KeepsAtMostFourCharacters) {
  EXPECT_EQ(PadVersionPart(GetParam().n), GetParam().padded);
}

INSTANTIATE_TEST_SUITE_P(Cases, PadVersionPartTest,
                         testing::Values(PadCase{0, "000"}, PadCase{7, "007"}, PadCase{10, "0010"},
                                         PadCase{42, "0042"}, PadCase{99, "0099"},
                                         PadCase{100, "0010"}, PadCase{123, "0012"},
                                         PadCase{65535, "0065"}));

struct FormatCase {
  TVersionNumbers numbers;
  const char* dotted;
  const char* packed;
};

class FormatVersionTest : public testing::TestWithParam<FormatCase> {};

TEST_P(FormatVersionTest, GivesBothForms) {
  EXPECT_EQ(FormatVersion(GetParam().numbers, false), GetParam().dotted);
  EXPECT_EQ(FormatVersion(GetParam().numbers, true), GetParam().packed);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, FormatVersionTest,
    testing::Values(FormatCase{{1, 2, 3, 4}, "1.2.3.4", "001002003004"},
                    FormatCase{{2, 10, 0, 123}, "2.10.0.123", "00200100000012"},
                    FormatCase{{10, 0, 0, 0}, "10.0.0.0", "0010000000000"},
                    FormatCase{{0, 0, 0, 0}, "0.0.0.0", "000000000000"},
                    FormatCase{{1, 0, 0, 65535}, "1.0.0.65535", "0010000000065"}));

TEST(VersionTest, TenAndTheHundredsPackAlike) {
  const std::string ten = FormatVersion({1, 10, 0, 0}, true);
  EXPECT_EQ(ten, "0010010000000");
  for (std::uint16_t minor = 100; minor <= 109; ++minor) {
    EXPECT_EQ(FormatVersion({1, minor, 0, 0}, true), ten) << minor;
  }
}

TEST(VersionTest, EmptyNameIsTheRunningExecutable) {
  EXPECT_EQ(GetVersionString("", false), PROJECT_DOTTED_VERSION);
}

TEST(VersionTest, ReadsTheRecordOfAnotherExecutable) {
  EXPECT_EQ(GetVersionString(VERSION_FIXTURE_PATH, false), "2.10.0.123");
  EXPECT_EQ(GetVersionString(VERSION_FIXTURE_PATH, true), "00200100000012");
  TFixedFileInfo info;
  GetFixedFileInfo(VERSION_FIXTURE_PATH, info);
  EXPECT_EQ(info.dwSignature, kFixedFileInfoSignature);
  // The high word holds the first number and the low word the second; the third and fourth share
  // dwFileVersionLS the same way, here 0 and 123.
  EXPECT_EQ(info.dwFileVersionMS, (2u << 16) | 10u);
  EXPECT_EQ(info.dwFileVersionLS, 123u);
}

TEST(VersionTest, FilesWithoutARecordGiveZeroesAndLeaveTheRecordAlone) {
  test::TTempDir dir;
  test::WriteFileText(dir.File("plain.txt"), "no version here");
  // The literal is split because E is a hex digit and would otherwise be taken into the \x7f
  // escape.
  test::WriteFileText(dir.File("short-elf"),
                      "\x7f"
                      "ELF\x02\x01");
  for (const std::string& name : {dir.File("plain.txt"), dir.File("short-elf"), dir.File("missing"),
                                  std::string("/bin/sh"), dir.Path().string()}) {
    EXPECT_EQ(GetVersionString(name, false), "0.0.0.0") << name;
    EXPECT_EQ(GetVersionString(name, true), "000000000000") << name;
    TFixedFileInfo info;
    // A marker value: it survives only if the call leaves the caller's struct untouched.
    info.dwFileVersionMS = 0xABCD;
    GetFixedFileInfo(name, info);
    EXPECT_EQ(info.dwFileVersionMS, 0xABCDu) << name;
  }
}

}  // namespace
}  // namespace quorvane
