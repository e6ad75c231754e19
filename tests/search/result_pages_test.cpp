/*
 * Checks how a search address is cut into items, put together again and moved on from one result
 * page to the next. CompleteStartDetail first adds a start parameter in place if there is none,
 * FirstPageAddress then gives the address in its rebuilt form, and NextPageAddress takes that
 * result and raises the start by 20. The order matters, because the last two throw EConvertError
 * when they find no start value they can read. The number rules behind that are checked on their
 * own through ParseInt32.
 */
#include "search/result_pages.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/text.h"

namespace quorvane {
namespace {

using Items = std::vector<std::string>;

// Blanks separate items like "&" does, and blanks around an "&" belong to it. The end is the
// subtle part: "a&" and "a &" give an empty last item, but "a& " doesn't. Quotes count at the
// start of an item, where they protect "&" and blanks, and a doubled quote inside stands for one.
TEST(SplitDelimitedTest, CutsAtDelimitersBlanksAndQuotes) {
  const struct {
    // A std::string, so that the last case can carry a zero byte; its length of 6 is given because
    // the literal would otherwise be cut at that byte.
    std::string text;
    Items items;
  } cases[] = {
      {"", {}},
      {"   ", {}},
      {"a&b", {"a", "b"}},
      {"  a & b  ", {"a", "b"}},
      {"a b\tc", {"a", "b", "c"}},
      {"a&&b", {"a", "", "b"}},
      {"a&", {"a", ""}},
      {"a& ", {"a"}},
      {"a &", {"a", ""}},
      {"&", {"", ""}},
      {"&a", {"", "a"}},
      {"\"a&b c\"&d", {"a&b c", "d"}},
      {"\"a\"\"b\"&c", {"a\"b", "c"}},
      {"\"ab\"cd", {"ab", "cd"}},
      {"\"abc", {"ab"}},  // never closed: the rest less its last character
      {"\"a\"\"bc", {"a\"b"}},
      {"\"", {""}},
      {"x\"y&z", {"x\"y", "z"}},  // a quote inside an item is ordinary
      {"\xE4\xF6&\xFF", {"\xE4\xF6", "\xFF"}},
      {std::string("a&b\0&c", 6), {"a", "b"}},  // a zero byte ends the text
  };
  for (const auto& c : cases) {
    EXPECT_EQ(SplitDelimited(c.text).Items(), c.items) << "[" << c.text << "]";
  }
}

// Empty items keep their "&", so "a&&b&" survives being split and joined. Quotes are not put back.
TEST(JoinParametersTest, PutsAnAmpersandBetweenItems) {
  EXPECT_EQ(JoinParameters(TStringList()), "");
  EXPECT_EQ(JoinParameters(TStringList({"a"})), "a");
  EXPECT_EQ(JoinParameters(TStringList({"a", "", "b", ""})), "a&&b&");
}

// The marker is "&start=" in lower case with its ampersand. "?start=40" and "&Start=40" therefore
// don't count and get a second start parameter.
TEST(CompleteStartDetailTest, AppendsOnlyWhenTheExactMarkerIsMissing) {
  const struct {
    std::string address;
    bool completed;
    std::string result;
  } cases[] = {
      {"http://h/s?q=cat", true, "http://h/s?q=cat&start=0&ndsp=20"},
      {"http://h/s?q=cat&start=40", false, "http://h/s?q=cat&start=40"},
      {"http://h/s?q=cat&Start=40", true, "http://h/s?q=cat&Start=40&start=0&ndsp=20"},
      {"http://h/s?start=40&q=cat", true, "http://h/s?start=40&q=cat&start=0&ndsp=20"},
      {"", true, "&start=0&ndsp=20"},
  };
  for (const auto& c : cases) {
    // A copy, because the call changes its argument in place.
    std::string address = c.address;
    EXPECT_EQ(CompleteStartDetail(address), c.completed) << c.address;
    EXPECT_EQ(address, c.result);
  }
}

// What one click does to the address before the first page is fetched, and the page after it.
std::string ClickedFirstPage(std::string address) {
  // Has to come first: an address without a start parameter would make FirstPageAddress throw.
  CompleteStartDetail(address);
  return FirstPageAddress(address);
}

TEST(NextPageAddressTest, TheFirstPageIsTheOneGivenThenTheStartAdvancesByTwenty) {
  const struct {
    std::string typed;
    std::string first_page;
    std::string second_page;
  } cases[] = {
      {"http://h/s?q=cat", "http://h/s?q=cat&start=0&ndsp=20", "http://h/s?q=cat&start=20&ndsp=20"},
      {"http://h/s?q=cat&Start=40", "http://h/s?q=cat&start=40&start=0&ndsp=20",
       "http://h/s?q=cat&start=60&start=0&ndsp=20"},
      {"http://h/s?start=40&q=cat", "http://h/s?start=40&q=cat&start=0&ndsp=20",
       "http://h/s?start=40&q=cat&start=20&ndsp=20"},
      {"http://h/s?q=red cat&start=0", "http://h/s?q=red&cat&start=0",
       "http://h/s?q=red&cat&start=20"},
      {" http://h/s?q=cat & start=0 ", "http://h/s?q=cat&start=0&start=0&ndsp=20",
       "http://h/s?q=cat&start=20&start=0&ndsp=20"},
      {"\"http://h/s?q=cat\"", "http://h/s?q=cat&start=0&ndsp=20",
       "http://h/s?q=cat&start=20&ndsp=20"},
      {"http://h/s?q=cat&&start=0", "http://h/s?q=cat&&start=0", "http://h/s?q=cat&&start=20"},
      {"http://h/s?q=cat&start=0&", "http://h/s?q=cat&start=0&", "http://h/s?q=cat&start=20&"},
      {"http://h/s?q=cat&start=0& ", "http://h/s?q=cat&start=0", "http://h/s?q=cat&start=20"},
      {"http://h/s?q=cat&start=2147483640", "http://h/s?q=cat&start=2147483640",
       "http://h/s?q=cat&start=-2147483636"},
      {"http://h/s?q=cat&start=-20", "http://h/s?q=cat&start=-20", "http://h/s?q=cat&start=0"},
      {"http://h/s?q=cat&start=$10", "http://h/s?q=cat&start=16", "http://h/s?q=cat&start=36"},
      {"http://h/s?q=cat&start=0xFFFFFFF0", "http://h/s?q=cat&start=-16",
       "http://h/s?q=cat&start=4"},
  };
  for (const auto& c : cases) {
    const std::string first = ClickedFirstPage(c.typed);
    EXPECT_EQ(first, c.first_page) << c.typed;
    // Goes on from the rebuilt first page, not from the typed text, as a run does.
    EXPECT_EQ(NextPageAddress(first), c.second_page) << c.typed;
  }
}

// Each result is the input of the next step, so the address itself is the only state carried from
// page to page.
TEST(NextPageAddressTest, FiveStepsAndASecondRunGoOnFromTheLastPage) {
  std::string address = "http://h/s?q=cat";
  ASSERT_TRUE(CompleteStartDetail(address));
  address = FirstPageAddress(address);
  EXPECT_EQ(address, "http://h/s?q=cat&start=0&ndsp=20");
  for (int start = 20; start <= 80; start += 20) {
    address = NextPageAddress(address);
    EXPECT_EQ(address, "http://h/s?q=cat&start=" + std::to_string(start) + "&ndsp=20");
  }
  // A second click reads the last page again, then goes on after it.
  ASSERT_FALSE(CompleteStartDetail(address));
  EXPECT_EQ(FirstPageAddress(address), "http://h/s?q=cat&start=80&ndsp=20");
  EXPECT_EQ(NextPageAddress(address), "http://h/s?q=cat&start=100&ndsp=20");
}

// The first start parameter decides even if a later one is readable: "start=1=2&start=7" fails on
// "1=2". FirstPageAddress adds nothing to the value, but reads it as a number and so throws as
// well.
TEST(NextPageAddressTest, FailsWithoutAUsableStartValue) {
  for (const char* address : {
           "http://h/s?q=cat&start=abc", "http://h/s?q=cat&start=", "http://h/s?q=cat",
           "\"http://h/s?q=cat&start=0\"",  // one quoted item: no parameter is named "start"
           "http://h/s?q=cat&start=12x", "http://h/s?q=cat&start=2147483648",
           "http://h/s?q=cat&start=1=2&start=7",  // the first one counts: value "1=2"
       }) {
    EXPECT_THROW(NextPageAddress(address), EConvertError) << address;
    EXPECT_THROW(FirstPageAddress(address), EConvertError) << address;
  }
}

// Decimal text must fit a signed 32-bit number, while hex is taken as a bit pattern of up to eight
// digits, so "$FFFFFFFF" is -1. Leading blanks are allowed, trailing ones are not.
TEST(StartValueConversionTest, FollowsTheNumberRules) {
  const struct {
    const char* text;
    // Empty means not a number, which keeps a failure apart from a real 0.
    std::optional<std::int32_t> value;
  } cases[] = {
      {"0", 0},
      {"40", 40},
      {"  40", 40},
      {"+40", 40},
      {"-40", -40},
      {"007", 7},
      {"2147483647", 2147483647},
      {"-2147483648", INT32_MIN},
      {"2147483648", std::nullopt},
      {"-2147483649", std::nullopt},
      {"99999999999999999999", std::nullopt},
      {"$1F", 31},
      {"x1f", 31},
      {"X1F", 31},
      {"0x1F", 31},
      {"0X1f", 31},
      {"-$10", -16},
      {"$FFFFFFFF", -1},
      {"$80000000", INT32_MIN},
      {"0x000000001", std::nullopt},  // more than eight hex digits
      {"$", std::nullopt},
      {"0x", std::nullopt},
      {"x", std::nullopt},
      {"", std::nullopt},
      {"-", std::nullopt},
      {"+", std::nullopt},
      {"40 ", std::nullopt},
      {"4 0", std::nullopt},
      {"abc", std::nullopt},
      {"$G", std::nullopt},
      {"1e3", std::nullopt},
      {"--1", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(ParseInt32(c.text), c.value) << "[" << c.text << "]";
}

}  // namespace
}  // namespace quorvane
