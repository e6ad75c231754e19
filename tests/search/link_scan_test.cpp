/*
 * Tests the steps from a result page to its image links: taking the link of one tag, labelling and
 * summing up the refused ones, collecting over a page and sorting. The caller's TLinkScanCounts
 * adds up across calls, so expected tallies depend on the calls before them.
 */
#include "search/link_scan.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/result_page_fixture.h"

namespace quorvane {
namespace {

constexpr char kDefaultFormats[] = "*.jpg *.jpeg *.png *.gif *.bmp";

std::string Tag(const std::string& link) { return test::ResultTag(link).substr(1); }

TEST(LinkScanTest, TakeImageLinkCutsTestsAndCounts) {
  TLinkScanCounts counts;
  EXPECT_EQ(TakeImageLink(Tag("pics/cat.JPG"), kDefaultFormats, counts), "pics/cat.JPG");
  EXPECT_EQ(TakeImageLink(Tag("pics/a.webp"), kDefaultFormats, counts), "");
  EXPECT_EQ(TakeImageLink(Tag("pics/b.WEBP"), kDefaultFormats, counts), "");
  EXPECT_EQ(TakeImageLink(Tag("pics/noextension"), kDefaultFormats, counts), "");
  EXPECT_EQ(TakeImageLink("a href=/go?imgurl=x.jpg>", kDefaultFormats, counts), "")
      << "cut empty: no \"imgrefurl\"";
  EXPECT_EQ(TakeImageLink("img src=x.jpg>", kDefaultFormats, counts), "");
  // Six calls, but "img src" is no result tag. The five are one accepted, three refused and one
  // cut empty, which is not counted as refused.
  EXPECT_EQ(counts.result_tags, 5);
  EXPECT_EQ(counts.accepted, 1);
  EXPECT_EQ(counts.refused, (std::map<std::string, int>{{".webp", 2}, {"none", 1}}));
  EXPECT_EQ(counts.Refused(), 3);
}

// A query or fragment shrinks to its mark and "...", so links differing only there share a label.
// A slash after the dot gives "none", unlike in FileExtension.
TEST(LinkScanTest, ExtensionLabels) {
  const struct {
    const char* link;
    const char* label;
  } cases[] = {
      {"pics/cat.WebP", ".webp"},       {"pics/cat", "none"},
      {"img.host/cat", "none"},         {"pics/cat.jpg?w=200", ".jpg?..."},
      {"pics/cat.png#top", ".png#..."}, {"pics/cat.", "."},
      {"c:\\pics\\cat", "none"},
  };
  for (const auto& c : cases) EXPECT_EQ(ExtensionLabel(c.link), c.label) << c.link;
}

TEST(LinkScanTest, RefusedSummaryNamesTheMostFrequentFirst) {
  TLinkScanCounts counts;
  EXPECT_EQ(RefusedSummary(counts), "");
  counts.refused = {{".webp", 10}, {"none", 2}};
  EXPECT_EQ(RefusedSummary(counts), "12 links left out by the format list: .webp 10, none 2");
  counts.refused = {{".svg", 1}};
  EXPECT_EQ(RefusedSummary(counts), "1 link left out by the format list: .svg 1");
  // Equal counts follow in name order. Six labels are named and ".g" becomes "...", yet the total
  // 5 + 6 = 11 includes it.
  counts.refused = {{".a", 1}, {".b", 1}, {".c", 5}, {".d", 1}, {".e", 1}, {".f", 1}, {".g", 1}};
  EXPECT_EQ(RefusedSummary(counts),
            "11 links left out by the format list: .c 5, .a 1, .b 1, .d 1, .e 1, .f 1, ...");
}

TEST(LinkScanTest, CollectsThePageLinksInPageOrder) {
  TLinkScanCounts counts;
  const auto links = CollectImageLinks(test::ResultPage("20"), kDefaultFormats, counts);
  EXPECT_EQ(links, test::PageLinks("20"));
  EXPECT_EQ(counts.accepted, 4);
  EXPECT_EQ(counts.refused, (std::map<std::string, int>{{".tiff", 1}}));
  // Four accepted and one refused leave one tag that gave no link.
  EXPECT_EQ(counts.result_tags, 6) << "the comment's tag is no tag";
}

TEST(LinkScanTest, SortsWithoutRegardToCaseKeepingEqualLinksInOrder) {
  // "b", "B", "b" are equal once lowered and must keep this order, which needs a stable sort.
  std::vector<std::string> links = {"b", "B", "a", "_", "C", "b", "A"};
  SortLinks(links);
  EXPECT_EQ(links, (std::vector<std::string>{"_", "a", "A", "b", "B", "b", "C"}))
      << "'_' sorts before the letters once they are lowered";
}

}  // namespace
}  // namespace quorvane
