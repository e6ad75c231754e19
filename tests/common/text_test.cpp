#include "common/text.h"

#include <gtest/gtest.h>

#include <optional>

namespace quorvane {
namespace {

struct ParseCase {
  const char* text;
  std::optional<std::int32_t> with_bare_x;     // "$", "x", "X", "0x", "0X"
  std::optional<std::int32_t> without_bare_x;  // "$", "0x", "0X"
};

class ParseInt32Test : public testing::TestWithParam<ParseCase> {};

TEST_P(ParseInt32Test, ReadsWholeNumbersOnly) {
  const ParseCase& c = GetParam();
  EXPECT_EQ(ParseInt32(c.text, HexPrefixes::kDollarXAndZeroX), c.with_bare_x) << c.text;
  EXPECT_EQ(ParseInt32(c.text, HexPrefixes::kDollarAndZeroX), c.without_bare_x) << c.text;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ParseInt32Test,
    testing::Values(
        ParseCase{"0", 0, 0}, ParseCase{"40", 40, 40}, ParseCase{"  40", 40, 40},
        ParseCase{"+7", 7, 7}, ParseCase{"-3", -3, -3}, ParseCase{"0x1E", 30, 30},
        ParseCase{"0X1e", 30, 30}, ParseCase{"$1E", 30, 30}, ParseCase{"x1E", 30, std::nullopt},
        ParseCase{"X1e", 30, std::nullopt}, ParseCase{"-$1E", -30, -30},
        ParseCase{"$FFFFFFFF", -1, -1}, ParseCase{"$80000000", INT32_MIN, INT32_MIN},
        ParseCase{"$123456789", std::nullopt, std::nullopt},
        ParseCase{"2147483647", INT32_MAX, INT32_MAX},
        ParseCase{"-2147483648", INT32_MIN, INT32_MIN},
        ParseCase{"2147483648", std::nullopt, std::nullopt},
        ParseCase{"-2147483649", std::nullopt, std::nullopt},
        ParseCase{"99999999999999999999", std::nullopt, std::nullopt},
        ParseCase{"", std::nullopt, std::nullopt}, ParseCase{"-", std::nullopt, std::nullopt},
        ParseCase{"$", std::nullopt, std::nullopt}, ParseCase{"0x", std::nullopt, std::nullopt},
        ParseCase{"abc", std::nullopt, std::nullopt}, ParseCase{"12 ", std::nullopt, std::nullopt},
        ParseCase{"1a", std::nullopt, std::nullopt}, ParseCase{"$1G", std::nullopt, std::nullopt}));

TEST(TextTest, TrimDropsControlCharactersAndBlanksOnly) {
  EXPECT_EQ(Trim(" \t\r\n\x01 a b \x1f"), "a b");
  EXPECT_EQ(Trim("\xa0x\xa0"), "\xa0x\xa0");  // bytes above 127 are characters
  EXPECT_EQ(Trim("   "), "");
}

TEST(TextTest, CaseRulesTouchAsciiLettersOnly) {
  EXPECT_EQ(AsciiLower("AbC\xC4"), "abc\xC4");
  EXPECT_EQ(AsciiUpper("aBc\xE4"), "ABC\xE4");
  EXPECT_TRUE(EqualsNoCase("START", "start"));
  EXPECT_FALSE(EqualsNoCase("start", "star"));
  EXPECT_LT(CompareNoCase("apple", "Banana"), 0);
  EXPECT_GT(CompareNoCase("b", "A"), 0);
  EXPECT_LT(CompareNoCase("ab", "abc"), 0);
  EXPECT_TRUE(StartsWithNoCase("HTTPS://a", "https:"));
  EXPECT_FALSE(StartsWithNoCase("http", "https:"));
  EXPECT_FALSE(StartsWithNoCase(" http:", "http:"));
}

}  // namespace
}  // namespace quorvane
