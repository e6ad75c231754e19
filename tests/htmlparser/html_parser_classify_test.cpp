// Filing of "A", "IMG", "FRAME" and "META" tags into the parse results.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "htmlparser/event_log.h"
#include "htmlparser/html_parser.h"
#include "htmlparser/parsed_dump.h"

namespace quorvane {
namespace {

using testing::DumpParsed;
using testing::RecordInto;
using testing::SetLines;
using testing::TEventLog;

// One page, what its scan files and which hyperlink events it raises. Only the https row expects
// an event, so the events default to none.
struct TFilingCase {
  std::string page;
  // Every non-empty list of the result after the scan, as DumpParsed writes it.
  std::vector<std::string> filed;
  std::vector<std::string> hyperlink_events = {};
};

// The lines of DumpParsed that hold something.
std::vector<std::string> NonEmptyLists(const TParsed& parsed) {
  std::vector<std::string> lines;
  const std::string dump = DumpParsed(parsed);
  size_t start = 0;
  while (start < dump.size()) {
    // Relies on DumpParsed ending every line with a line break: with npos, end + 1 would wrap to 0
    // and the loop would start over.
    const size_t end = dump.find('\n', start);
    const std::string line = dump.substr(start, end - start);
    const bool text_line = line.starts_with("Title:") || line.starts_with("Keyword:") ||
                           line.starts_with("Description:");
    // A text shows its brackets even when empty, while a list shows one pair per entry and none
    // when it has no entries. So "Title: []" is dropped, but "Hyperlinks: []" stays, because it is
    // a list with one empty string.
    const bool empty = text_line ? line.ends_with("[]") : line.find('[') == std::string::npos;
    if (!empty) lines.push_back(line);
    start = end + 1;
  }
  return lines;
}

TEST(HTMLParserFilingTest, FilesLinksSourcesAndMetaData) {
  // The expected lines stand in dump order: the Local and Remote pairs first, then the plain
  // lists. An unquoted value runs on to the closing bracket, so href=x.htm is filed as "x.htm>".
  // An http address goes to Remote, but https and sftp ones go to Local. A mailto link is filed
  // whole in Hyperlinks and without its prefix in EMails. An "A" tag without href still adds an
  // empty string to Hyperlinks and Locallinks. In the data-src row the first "src=" found wins,
  // which gives lazy.jpg and not real.jpg.
  const TFilingCase cases[] = {
      {"<a href=\"Page.htm\">",
       {"HTML.Local: [Page.htm]", "Hyperlinks: [Page.htm]", "Locallinks: [Page.htm]"}},
      {"<A HREF=\"index.shtml\">",
       {"HTML.Local: [index.shtml]", "Hyperlinks: [index.shtml]", "Locallinks: [index.shtml]"}},
      {"<a Href=\"index.shtml\">",
       {"HTML.Local: [index.shtml]", "Hyperlinks: [index.shtml]", "Locallinks: [index.shtml]"}},
      {"<a href=\"page.php?id=3\">",
       {"PHP.Local: [page.php?id=3]", "Hyperlinks: [page.php?id=3]",
        "Locallinks: [page.php?id=3]"}},
      {"<a href=\"Http://host/Photo.JPG\">",
       {"Image.Remote: [Http://host/Photo.JPG]", "Hyperlinks: [Http://host/Photo.JPG]",
        "HTTPlinks: [Http://host/Photo.JPG]"}},
      {"<a href=\"HTTPS://host/A.GIF\">",
       {"Image.Local: [HTTPS://host/A.GIF]", "Hyperlinks: [HTTPS://host/A.GIF]"},
       {"hyperlink:HTTPS://host/A.GIF"}},
      {"<a href=\"mailto:info\">", {"Hyperlinks: [mailto:info]", "EMails: [info]"}},
      {"<a href=\"MailTo:a.b@c.d\">", {"Hyperlinks: [MailTo:a.b@c.d]", "EMails: [a.b@c.d]"}},
      {"<a href=\"ftp://host/x.zip\">",
       {"Hyperlinks: [ftp://host/x.zip]", "FTPlinks: [ftp://host/x.zip]"}},
      {"<a href=\"sftp://host/x.cab\">",
       {"ActiveX.Local: [sftp://host/x.cab]", "Hyperlinks: [sftp://host/x.cab]",
        "FTPlinks: [sftp://host/x.cab]"}},
      {"<a href=x.htm>", {"HTML.Local: [x.htm>]", "Hyperlinks: [x.htm>]", "Locallinks: [x.htm>]"}},
      {"<a name=top>", {"Hyperlinks: []", "Locallinks: []"}},
      {"<a href=\"HTTP://\">", {"Hyperlinks: [HTTP://]", "HTTPlinks: [HTTP://]"}},
      {"<a href=\"http://h/s.js\"><a href=\"m.MPEG\"><a href=\"x.asp\"><a href=\"y.cgi\">",
       {"Media.Local: [m.MPEG]", "Java.Remote: [http://h/s.js]", "ASP.Local: [x.asp]",
        "PERL.Local: [y.cgi]", "Hyperlinks: [http://h/s.js] [m.MPEG] [x.asp] [y.cgi]",
        "HTTPlinks: [http://h/s.js]", "Locallinks: [m.MPEG] [x.asp] [y.cgi]"}},
      // A link with "!--" in it is filed although OnFoundTag does not hear of it.
      {"<a href=\"!--.htm\">",
       {"HTML.Local: [!--.htm]", "Hyperlinks: [!--.htm]", "Locallinks: [!--.htm]"}},
      // The first word must be exactly "A": «a>» and tab-separated words are not.
      {"<a><a\thref=\"x.htm\">", {}},
      // Short and long tags, and where the first space falls.
      {"<img>", {}},
      {"<img a>", {"Images: []"}},
      {"<a b>", {"Hyperlinks: []", "Locallinks: []"}},
      {"<IMG\tsrc=a>", {}},
      {"<img    src=a>", {"Images: [a>]"}},
      {"<frameset src=a>", {}},
      {"<metadata name=\"keyword\" content=\"k\">", {}},
      {"<img src='a.jpg'>", {"Images: ['a.jpg'>]"}},
      {"<img src = a.jpg>", {"Images: [src ]"}},
      {"<img alt=x>", {"Images: []"}},
      {"<IMG data-src=\"lazy.jpg\" src=\"real.jpg\">", {"Images: [lazy.jpg]"}},
      {"<frame src=\"top.html\">", {"FramePages: [top.html]"}},
      {"<FRAME src=top.html>", {"FramePages: [top.html>]"}},
      {"<iframe src=\"top.html\">", {}},
      {"<meta name=\"Description\" content=\"A page\">", {"Description: [A page]"}},
      {"<meta name=\"keywords\" content=\"a,b\">", {}},
      {"<meta name=\"KEYWORD\" content=\"a,b\"><meta name=\"keyword\" content=\"c\">",
       {"Keyword: [c]"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.page);
    // Each row needs its own parser, because the pairs and the meta texts outlive a scan and would
    // show up in the next row.
    THTMLParser parser;
    TEventLog log;
    // RecordInto would log tags and texts as well, so only this handler is set.
    parser.OnFoundHyperlink = [&log](THTMLParser&, std::string_view link) {
      log.Add("hyperlink", link);
    };
    SetLines(parser, {c.page});
    parser.Execute();
    EXPECT_EQ(NonEmptyLists(parser.Parsed()), c.filed);
    EXPECT_EQ(log.events, c.hyperlink_events);
  }
}

TEST(HTMLParserFilingTest, HyperlinkEventComesBeforeTheLinkIsInHyperlinks) {
  THTMLParser parser;
  // Starts at -1 so that a handler that never ran cannot pass for one that saw an empty list.
  int seen_in_hyperlinks = -1;
  parser.OnFoundHyperlink = [&](THTMLParser& sender, std::string_view) {
    seen_in_hyperlinks = sender.Parsed().Hyperlinks().Count();
  };
  SetLines(parser, {"<a href=\"local.htm\"><a href=\"https://h/x\">"});
  parser.Execute();
  // At the https link only local.htm is in the list; the link itself follows once the handler
  // returns, which makes two.
  EXPECT_EQ(seen_in_hyperlinks, 1);
  EXPECT_EQ(parser.Parsed().Hyperlinks().Count(), 2);
}

TEST(HTMLParserFilingTest, TagEventComesBeforeTheFiling) {
  THTMLParser parser;
  std::vector<int> images_seen;
  parser.OnFoundTag = [&](THTMLParser& sender, std::string_view) {
    images_seen.push_back(sender.Parsed().Images().Count());
  };
  SetLines(parser, {"<img src=a><img src=b>"});
  parser.Execute();
  // Each tag event sees only the images of earlier tags: none at the first, one at the second.
  EXPECT_EQ(images_seen, (std::vector<int>{0, 1}));
}

}  // namespace
}  // namespace quorvane
