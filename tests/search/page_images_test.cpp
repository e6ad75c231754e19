// The images of any page: each source the collector reads, the srcset rules, resolution against
// the page and its <base>, entities, duplicates and data: placeholders, on small pages scanned by
// the tag scanner as a run scans them.
#include "search/page_images.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "htmlparser/html_parser.h"

namespace quorvane {
namespace {

// The address has a directory, a file name and a query, so the kinds of relative address give
// different results: "a.jpg" drops "index.html?sort=new" and lands in /albums/cats/, while
// "?page=3" keeps index.html and replaces the query.
constexpr std::string_view kPage = "https://gallery.example/albums/cats/index.html?sort=new";

// "address <origin>" of each image of a page, and its next page, as the scanner hands it on.
struct TCollected {
  // Kept in the order the collector returns them, so comparing the whole vector checks order,
  // duplicates and origins along with the addresses.
  std::vector<std::string> images;
  // Empty when the page names no usable next page.
  std::string next;
};

// The scanner calls the handler for the tags it finds while Execute() runs; the handler passes on
// the tag text together with whether it stands inside an HTML comment, since the collector can't
// tell that from the tag alone.
TCollected Collect(std::string_view html, std::string_view address = kPage) {
  TPageImageCollector collector{std::string(address)};
  THTMLParser parser;
  parser.HTML().SetText(html);
  // Must be set before Execute(), which makes the calls. The captured references stay valid
  // because collector and parser both live until Collect returns.
  parser.OnFoundTag = [&](THTMLParser& sender, std::string_view tag) {
    collector.TakeTag(tag, sender.InComment());
  };
  parser.Execute();
  TCollected collected;
  // Read after the whole page has been scanned: a base element further down still changes the
  // addresses of images before it, and a later candidate in a picture element can replace an
  // earlier one.
  for (const TPageImage& image : collector.Images()) {
    collected.images.push_back(image.address + " <" + image.origin + ">");
  }
  collected.next = collector.NextPage();
  return collected;
}

TEST(PageImagesTest, EachSourceWithItsOrigin) {
  const std::string html = R"html(<html><head>
<meta property="og:image" content="/share/og.jpg">
<meta name="twitter:image" content="https://cdn.example/tw.png">
<link rel="image_src" href="thumb/src.gif">
<link rel="stylesheet" href="site.css">
</head><body>
<a href="full/1.JPG?size=orig"><img src="small/1.jpg" alt="one"></a>
<a href="/albums/cats/2.html">not an image</a>
<img src="data:image/gif;base64,R0lGOD" data-src="lazy/2.webp" class="lazy">
<img data-lazy-src="lazy/3.png"><img data-original="lazy/4.png"><img data-lazy="lazy/5.png">
<img data-full-url="full/6.jpeg" src="small/6.jpeg">
<img data-srcset="lazy/7-320.jpg 320w, lazy/7-1280.jpg 1280w">
<picture><source srcset="p/8.avif 1x, p/8@2x.avif 2x" type="image/avif"><img src="p/8.jpg"></picture>
<div style="background-image: url('bg/9.jpg'); border-image: url(bg/10.png)">x</div>
<span style="background:URL( &quot;bg/11.gif&quot; )"></span>
</body></html>)html";
  // The page's address less its file name and query, which is where addresses without a leading
  // slash resolve to.
  const std::string dir = "https://gallery.example/albums/cats/";
  EXPECT_EQ(Collect(html).images, (std::vector<std::string>{
                                      "https://gallery.example/share/og.jpg <og:image>",
                                      "https://cdn.example/tw.png <twitter:image>",
                                      dir + "thumb/src.gif <link image_src>",
                                      dir + "full/1.JPG?size=orig <a href>",
                                      dir + "lazy/2.webp <img data-src>",
                                      dir + "lazy/3.png <img data-lazy-src>",
                                      dir + "lazy/4.png <img data-original>",
                                      dir + "lazy/5.png <img data-lazy>",
                                      dir + "full/6.jpeg <img data-full-url>",
                                      dir + "lazy/7-1280.jpg <img data-srcset>",
                                      dir + "p/8@2x.avif <source srcset>",
                                      dir + "bg/9.jpg <div style>",
                                      dir + "bg/10.png <div style>",
                                      dir + "bg/11.gif <span style>",
                                  }));
}

// One image per picture: a link to an image file around a thumbnail, an <img>'s src beside its
// srcset, a <picture>'s sources beside its <img>, and images inside HTML comments.
TEST(PageImagesTest, OneImagePerPicture) {
  const std::string dir = "https://gallery.example/albums/cats/";
  const struct {
    std::string_view name;
    std::string_view html;
    // An image missing here is as much a part of the check as one listed, since the vectors must
    // be equal in full.
    std::vector<std::string> images;
  } cases[] = {
      {"a thumbnail inside a link to its full size",
       R"(<a href="full/1.jpg"><img src="thumb/1.jpg" srcset="thumb/1@2x.jpg 2x"></a>)"
       R"(<a href="full/2.png" class=x><picture><source srcset="t/2.webp"><img src="t/2.png">)"
       "</picture></A><img src=after.jpg>",
       {dir + "full/1.jpg <a href>", dir + "full/2.png <a href>", dir + "after.jpg <img src>"}},
      {"a link to no image file keeps its <img>",
       R"(<a href="photo/1.html"><img src="thumb/1.jpg"></a><a href="full/2.jpg?x=1">)"
       R"(<a href="/about"><img src="logo.png"></a>)",
       {dir + "thumb/1.jpg <img src>", dir + "full/2.jpg?x=1 <a href>",
        dir + "logo.png <img src>"}},
      {"src beside its srcset's largest",
       R"(<img src="s.jpg" srcset="m.jpg 640w, l.jpg 1280w"><img src="x1.jpg" srcset="x2.jpg 2x">)"
       R"(<img src="h.jpg" srcset="half.jpg 0.5x"><img src="one.jpg" srcset="other.jpg 1x">)",
       {dir + "l.jpg <img srcset>", dir + "x2.jpg <img srcset>", dir + "h.jpg <img src>",
        dir + "other.jpg <img srcset>"}},
      {"a srcset without descriptors is 1x, so its first stands for src",
       R"(<img src="fallback.jpg" srcset="first.jpg, second.jpg"><img src=s.jpg srcset="">)",
       {dir + "first.jpg <img srcset>", dir + "s.jpg <img src>"}},
      {"lazy-loading attributes stand for src and srcset; placeholders are no candidates",
       R"(<img src="data:image/gif;base64,R0lG" data-src="real.jpg" srcset="data:x 2x">)"
       R"(<img src="low.jpg" data-srcset="hi.jpg 900w" srcset="mid.jpg 300w">)"
       R"(<img src="small.jpg" data-lazy-src="" data-original="big.jpg">)",
       {dir + "real.jpg <img data-src>", dir + "hi.jpg <img data-srcset>",
        dir + "big.jpg <img data-original>"}},
      {"a picture's sources and its <img>: the largest, where the picture starts",
       R"(<picture><source srcset="p/1.avif 1x, p/1@3x.avif 3x"><source srcset="p/1.webp 2x">)"
       R"(<img src="p/1.jpg"></picture><picture><source srcset="q/a.webp 400w">)"
       R"(<img srcset="q/b.jpg 800w"></picture><picture><source srcset="r/x.webp"></picture>)"
       R"(<source srcset="s/alone.webp 1x, s/alone2.webp 2x">)",
       {dir + "p/1@3x.avif <source srcset>", dir + "q/b.jpg <img srcset>",
        dir + "r/x.webp <source srcset>", dir + "s/alone2.webp <source srcset>"}},
      {"images inside HTML comments",
       "<!-- <img src=\"c/1.jpg\"> <a href=\"c/2.jpg\"></a> -->\n<img src=k/1.jpg>"
       "<!--<img src=c/3.jpg>--><!-- x --><img src=k/2.jpg><!-->"
       "<img src=k/3.jpg><!--\n<meta property=og:image content=c/4.jpg>\n"
       "<div style=\"background:url(c/5.jpg)\">\n--><img src=k/4.jpg>",
       {dir + "k/1.jpg <img src>", dir + "k/2.jpg <img src>", dir + "k/3.jpg <img src>",
        dir + "k/4.jpg <img src>"}},
      {"a comment's <base>, next page and link to an image name nothing",
       R"(<!-- <base href="/old/"> <a href="full.jpg"> --><img src="t.jpg">)",
       {dir + "t.jpg <img src>"}},
  };
  // Collect makes a new collector for each case, so an unclosed link or picture in one page can't
  // hide images of the next.
  for (const auto& c : cases) {
    EXPECT_EQ(Collect(c.html).images, c.images) << c.name;
  }
  // The commented link comes first and would win if comments were read, giving p2; p3 shows that
  // it leaves the place free for the real one.
  EXPECT_EQ(Collect("<!-- <link rel=next href=p2> --><a rel=next href=p3>").next, dir + "p3");
}

// The largest candidate by the standard's parsing rules.
TEST(PageImagesTest, SrcsetLargestCandidate) {
  // A candidate with an invalid descriptor is dropped as a whole rather than read as 1x: in "x.jpg
  // 100w 2x, y.jpg 50w" the bigger x.jpg is out and y.jpg wins. Dropping it doesn't stop the
  // parser, which goes on with the candidate after the next comma outside parentheses.
  const struct {
    std::string_view srcset;
    // Empty when no valid candidate is left, as for a blank srcset or one made of commas.
    std::string_view largest;
  } cases[] = {
      {"a.jpg 320w, b.jpg 1280w, c.jpg 640w", "b.jpg"},
      {"a.jpg 1x, b.jpg 3x, c.jpg 2x", "b.jpg"},
      {"a.jpg, b.jpg 2x", "b.jpg"},    // a.jpg is 1x
      {"a.jpg 2x, b.jpg", "a.jpg"},    // b.jpg is 1x
      {"a.jpg, b.jpg", "a.jpg"},       // no descriptors: the first
      {"a.jpg 1x,b.jpg 2x", "b.jpg"},  // no blank after the comma
      {"a.jpg 100w,b.jpg 200w", "b.jpg"},
      {"a,b.jpg 100w, c,d.jpg 50w", "a,b.jpg"},  // commas inside addresses
      {"a.jpg,, b.jpg 2x", "b.jpg"},             // trailing commas end the address
      {"a.jpg,b.jpg 2x", "a.jpg,b.jpg"},         // one address: no blank after its comma
      {"x.jpg 100w 2x, y.jpg 50w", "y.jpg"},     // a width and a density: x dropped
      {"x.jpg 100w 200w, y.jpg 50w", "y.jpg"},   // two widths: dropped
      {"x.jpg 0w, y.jpg 50w", "y.jpg"},          // zero width: dropped
      {"x.jpg 1.x, y.jpg 0.5x", "y.jpg"},        // "1." is no number
      {"x.jpg +2x, y.jpg .5x", "y.jpg"},         // nor "+2"
      {"x.jpg 2e1x, y.jpg 3x", "x.jpg"},         // an exponent is fine
      {"x.jpg 100h, y.jpg 1x", "y.jpg"},         // a height needs a width
      {"x.jpg 100w 50h, y.jpg 90w", "x.jpg"},
      {"x.jpg 2x (min-width: 1px, max-width: 9px), y.jpg 3x", "y.jpg"},  // unknown descriptor
      {"x.jpg (a, b) 4x", ""},          // parentheses keep their comma: invalid
      {"x.jpg 2x, y.jpg 2x", "x.jpg"},  // equals: the first
      {"data:image/png;base64,AAAA 1x, z.png 2x", "z.png"},
      {"  \t\n ", ""},
      {",,,", ""},
  };
  // The srcset itself is the failure message, as these cases have no names.
  for (const auto& c : cases) {
    EXPECT_EQ(LargestSrcsetCandidate(c.srcset), c.largest) << c.srcset;
  }
  // The addresses and descriptors themselves.
  const auto candidates = ParseSrcset("a.jpg 640w,b,c.jpg\t2.5x ,d.jpg");
  // An ASSERT, because the lines below index the candidates and must not run when there are fewer.
  ASSERT_EQ(candidates.size(), 3u);
  EXPECT_EQ(candidates[0].address, "a.jpg");
  EXPECT_EQ(candidates[0].width, 640);
  EXPECT_EQ(candidates[1].address, "b,c.jpg");
  // 2.5 has an exact binary form, so comparing with == is sound here.
  EXPECT_EQ(candidates[1].density, 2.5);
  EXPECT_EQ(candidates[2].address, "d.jpg");
  // Without a descriptor the parser leaves both fields unset or zero; it does not write in the
  // implied 1x, so code that compares candidates has to allow for that.
  EXPECT_FALSE(candidates[2].width || candidates[2].density);
}

// With a base of /static/v2/, "../b.jpg" climbs one level to /static/b.jpg, and the second base,
// x/, changes nothing. In the last check the scheme HTTP comes out in lower case, "/y/../3.jpg"
// shrinks to "/3.jpg" with port 8443 kept, and the address with an unclosed "[" is dropped without
// disturbing 7.jpg after it.
TEST(PageImagesTest, AddressesResolvedAgainstThePageAndItsBase) {
  // In turn: beside the page, one directory up, from the root of the host, another host with the
  // page's scheme, a new query on the page itself, and blanks, which are cut at the ends and
  // become %20 inside.
  const std::string_view body = R"(<img src="a.jpg"><img src="../b.jpg"><img src="/c.jpg">
<img src="//other.example/d.jpg"><img src="?e.jpg"><img src=" f g.jpg ">)";
  EXPECT_EQ(Collect(body).images,
            (std::vector<std::string>{
                "https://gallery.example/albums/cats/a.jpg <img src>",
                "https://gallery.example/albums/b.jpg <img src>",
                "https://gallery.example/c.jpg <img src>",
                "https://other.example/d.jpg <img src>",
                "https://gallery.example/albums/cats/index.html?e.jpg <img src>",
                "https://gallery.example/albums/cats/f%20g.jpg <img src>",
            }));
  // The first <base href> counts for every address, those before it too; itself relative to
  // the page.
  EXPECT_EQ(
      Collect("<img src=a.jpg><base href=\"/static/v2/\"><base href=x/><img src=../b.jpg>").images,
      (std::vector<std::string>{"https://gallery.example/static/v2/a.jpg <img src>",
                                "https://gallery.example/static/b.jpg <img src>"}));
  // An absolute base replaces scheme and host too, so an https page can give http images.
  EXPECT_EQ(Collect("<base href=\"http://cdn.example/i/\"><img src=a.jpg>").images,
            std::vector<std::string>{"http://cdn.example/i/a.jpg <img src>"});
  // Absolute and relative addresses in turn: each relative one against the page, not against
  // the absolute one before it.
  EXPECT_EQ(Collect("<img src=\"HTTP://cdn.example/x/1.jpg\"><img src=2.jpg>"
                    "<img src=\"https://cdn.example:8443/y/../3.jpg\"><img src=../4.jpg>"
                    "<img src=\"http://[bad/5.jpg\"><img src=7.jpg>")
                .images,
            (std::vector<std::string>{
                "http://cdn.example/x/1.jpg <img src>",
                "https://gallery.example/albums/cats/2.jpg <img src>",
                "https://cdn.example:8443/3.jpg <img src>",
                "https://gallery.example/albums/4.jpg <img src>",
                "https://gallery.example/albums/cats/7.jpg <img src>",
            }));
}

// Tag and attribute names in any letter case, style attributes among other attributes, and
// links whose entities come before or after their query.
TEST(PageImagesTest, NamesInAnyCaseAndEntitiesInLinks) {
  // The numbers missing from the result are the point. up/5.jpg is in a second style attribute,
  // and the first one counts. up/6.jpg and up/7.jpg are in a data-style attribute and a title,
  // which merely contain the word style. "up/.png" has an extension but no name. up/11.html has
  // ".png" in its query alone, and "up/12&#63;.png" decodes to "up/12?.png", whose path has no
  // extension.
  const std::string html =
      "<IMG SRC=\"up/1.jpg\"><Img Data-Src=\"up/2.jpg\">"
      "<DIV class=x STYLE=\"background:url(up/3.jpg)\"></DIV>"
      "<tr data-y=\"1\" sTyLe='background:url(up/4.jpg)' style='background:url(up/5.jpg)'>"
      "<p data-style=\"url(up/6.jpg)\" title=\"style: url(up/7.jpg)\">"
      "<A HREF=\"up/8.JPEG\"></A><a href=\"up/9&#46;png\"><a href=\"up/10.png?a=1&amp;b=2\">"
      "<a href=\"up/.png\"><a href=\"up/11.html?x=&#46;png\"><a href=\"up/12&#63;.png\">"
      "<a href=\"up/13.gif#&amp;\"></a>"
      "<SOURCE SRCSET=\"up/14.avif\"><META PROPERTY=\"OG:IMAGE\" CONTENT=\"up/15.jpg\">"
      "<LINK REL=\"IMAGE_SRC\" HREF=\"up/16.jpg\"><sTyLe>x</style>";
  const std::string dir = "https://gallery.example/albums/cats/up/";
  // A link is judged after its entities are decoded, by the path without query and fragment:
  // "up/9&#46;png" becomes 9.png and is taken, and "13.gif#&amp;" still ends in .gif before the
  // "#".
  EXPECT_EQ(Collect(html).images, (std::vector<std::string>{
                                      dir + "1.jpg <img src>",
                                      dir + "2.jpg <img data-src>",
                                      dir + "3.jpg <div style>",
                                      dir + "4.jpg <tr style>",
                                      dir + "8.JPEG <a href>",
                                      dir + "9.png <a href>",
                                      dir + "10.png?a=1&b=2 <a href>",
                                      dir + "13.gif#& <a href>",
                                      dir + "14.avif <source srcset>",
                                      dir + "15.jpg <og:image>",
                                      dir + "16.jpg <link image_src>",
                                  }));
}

// Duplicates are found by comparing decoded and resolved addresses, so "./a.jpg" equals "a.jpg",
// while A.JPG differs because letter case in a path counts. The first find keeps its place and its
// origin: a.jpg stays an img src although a link names it later.
TEST(PageImagesTest, EntitiesDuplicatesAndWhatIsDropped) {
  // The first address mixes three ways of writing a character: &amp; and &#38; both give "&", and
  // &#x31; gives "1". The link after it decodes to the same address, but names no image file, so
  // the a.jpg inside it is kept. The last tag has placeholders in both attributes and gives
  // nothing.
  const std::string html =
      "<img src=\"pic.php?id=1&amp;size=big&#38;x=&#x31;\">"
      "<a href=\"pic.php?id=1&amp;size=big&amp;x=1\"><img src=\"a.jpg\"></a>"
      "<a href=\"A.JPG\">case differs: another address</a><a href=\"a.jpg\">same</a>"
      "<img src=\"./a.jpg\"><img src=\"data:image/png;base64,iVBOR\">"
      "<img src=\"javascript:void(0)\"><img src=\"ftp://ftp.example/x.jpg\">"
      "<img src=\"mailto:a@b.example\"><img src=\"\"><img src=\"http://[bad/x.jpg\">"
      "<img src=\"data:image/gif;base64,R0lG\" data-lazy-src=\"data:image/gif;base64,R0lG\">";
  EXPECT_EQ(Collect(html).images,
            (std::vector<std::string>{
                "https://gallery.example/albums/cats/pic.php?id=1&size=big&x=1 <img src>",
                "https://gallery.example/albums/cats/a.jpg <img src>",
                "https://gallery.example/albums/cats/A.JPG <a href>",
            }));
}

// An attribute of 16 MiB of ampersands is decoded in one pass (each "&" looks only as far as a
// reference reaches for its ";"): a search to the end from every "&" would take hours, far past
// the test's time-out (TIMEOUT, tests/CMakeLists.txt).
TEST(PageImagesTest, AnAttributeOfAmpersandsIsDecodedInOnePass) {
  // 16u << 20 is 16,777,216 characters. No ";" follows any of them, so no reference is ever
  // completed. The image after the link shows that scanning goes on past the huge attribute and
  // that the link, naming no image file, doesn't hide it.
  const std::string html = "<a href=\"" + std::string(16u << 20, '&') + "\"><img src=\"b.jpg\">";
  EXPECT_EQ(Collect(html).images,
            (std::vector<std::string>{"https://gallery.example/albums/cats/b.jpg <img src>"}));
}

TEST(PageImagesTest, NextPageByRelNext) {
  // The first rel=next in the page wins, whether on a link or an a element: page=3 is kept and
  // page=9 ignored. The new query replaces "sort=new" rather than being added to it.
  EXPECT_EQ(Collect("<link rel=\"prev\" href=\"p1\"><link rel=\"next\" href=\"?page=3\">"
                    "<a rel=next href=\"?page=9\">")
                .next,
            "https://gallery.example/albums/cats/index.html?page=3");
  // rel is a list of words separated by blanks, compared in any letter case, so NEXT counts beside
  // nofollow.
  EXPECT_EQ(Collect("<a class=x rel=\"nofollow NEXT\" href=\"/t/2\">2</a>").next,
            "https://gallery.example/t/2");
  // The word has to match whole, so "nextpage" doesn't count, and neither does the visible text of
  // a link.
  EXPECT_EQ(Collect("<a href=\"/t/2\">next</a><link rel=\"nextpage\" href=\"/t/3\">").next, "");
  // An address that can't be fetched as a page leaves the result empty, even when rel says next.
  EXPECT_EQ(Collect("<a rel=next href=\"javascript:more()\">").next, "");
}

}  // namespace
}  // namespace quorvane
