#include "common/text.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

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
  EXPECT_EQ(ParseInt32(c.text, THexPrefixes::kDollarXAndZeroX), c.with_bare_x) << c.text;
  EXPECT_EQ(ParseInt32(c.text, THexPrefixes::kDollarAndZeroX), c.without_bare_x) << c.text;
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

// What a terminal obeys is found and shown as its bytes; what it only shows passes unchanged.
TEST(TextTest, ControlCharactersAreFoundAndPrintedAsTheirBytes) {
  const struct {
    std::string text;
    bool control;
    std::string printed;
  } cases[] = {
      {"http://h/a.jpg", false, "http://h/a.jpg"},
      {"http://h/a\nb.jpg", true, "http://h/a\\x0ab.jpg"},
      {"\x1b]0;title\x07\x1b[2J", true, "\\x1b]0;title\\x07\\x1b[2J"},
      {std::string("a\0b", 3), true, "a\\x00b"},
      {"a\x7f", true, "a\\x7f"},
      {"\t", true, "\\x09"},
      // C1 controls in UTF-8: U+009B (CSI) and U+0085 (NEL); U+00A0 and U+00E9 are characters.
      {"a\xc2\x9b"
       "31mred",
       true, "a\\xc2\\x9b31mred"},
      {"\xc2\x85", true, "\\xc2\\x85"},
      {"caf\xc3\xa9 \xc2\xa0", false, "caf\xc3\xa9 \xc2\xa0"},
      // A lone C2 at the end, and bytes that are no UTF-8, are no control.
      {"a\xc2", false, "a\xc2"},
      {"\x9b\xff", false, "\x9b\xff"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(HoldsControlCharacter(c.text), c.control) << c.printed;
    EXPECT_EQ(PrintableText(c.text), c.printed);
    EXPECT_FALSE(HoldsControlCharacter(PrintableText(c.text))) << c.printed;
  }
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

// The comparison skips equal bytes in runs of eight: a difference or a case change anywhere,
// in a run or after the last whole one, must still count as it does byte by byte.
TEST(TextTest, CompareNoCaseAgreesWithAByteModelAtEveryPlace) {
  const auto model = [](std::string_view a, std::string_view b) {
    for (size_t i = 0; i < std::min(a.size(), b.size()); ++i) {
      const int ca = static_cast<unsigned char>(AsciiLower(std::string(1, a[i]))[0]);
      const int cb = static_cast<unsigned char>(AsciiLower(std::string(1, b[i]))[0]);
      if (ca != cb) return ca < cb ? -1 : 1;
    }
    return a.size() == b.size() ? 0 : (a.size() < b.size() ? -1 : 1);
  };
  const std::string base = "http://img.example.com/photos/2019/img123.jpg";
  for (size_t at = 0; at < base.size(); ++at) {
    for (const char c : {'A', 'z', '0', '\xC4', '_'}) {
      std::string other = base;
      other[at] = c;
      std::string upper = base;
      upper[at] = AsciiUpper(std::string(1, base[at]))[0];
      for (const auto& [a, b] :
           {std::pair{base, other}, std::pair{other, base}, std::pair{base, upper},
            std::pair{upper, base}, std::pair{base, base.substr(0, at)}}) {
        SCOPED_TRACE(a + " / " + b);
        EXPECT_EQ(CompareNoCase(a, b), model(a, b));
      }
    }
  }
}

}  // namespace
}  // namespace quorvane
