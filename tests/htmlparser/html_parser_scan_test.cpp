// The tag scanner: what it reports for a text, the title collection, progress, and what a
// scan clears, keeps and abandons.
#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

#include "common/string_list.h"
#include "htmlparser/event_log.h"
#include "htmlparser/html_parser.h"

namespace quorvane {
namespace {

using testing::RecordInto;
using testing::SetLines;
using testing::TEventLog;
using Events = std::vector<std::string>;

// A page, the events expected in order and the title afterwards. The default title also checks
// that pages without a collected title leave it empty.
struct TScanCase {
  const char* name;
  std::vector<std::string> lines;
  Events events;
  std::string title = "";
};

// Takes single characters so that a zero byte counts; a string built from a literal would end
// there.
std::string Bytes(std::initializer_list<char> chars) { return std::string(chars); }

TEST(HTMLParserScanTest, ReportsTagsTextsAndComments) {
  // Comment text is the tag without its first four and last three characters, whatever those last
  // three are: "!-- abc>" has eight characters and leaves "a", and "!-- x -->" has nine and leaves
  // "x ". While a title is collected, a swallowed tag is appended with a second closing bracket,
  // and the next run of text replaces everything collected so far. So x, b, y, i, z ends as "z",
  // while x, b with no text after it ends as "x" plus the doubled b tag.
  const TScanCase cases[] = {
      {"plain tag", {"<a href=x>"}, {"tag:a href=x>"}},
      {"text between tags", {"<p>Hello</p>"}, {"tag:p>", "text:Hello", "tag:/p>"}},
      {"blank run", {"<p> </p>"}, {"tag:p>", "text: ", "tag:/p>"}},
      {"text at the end is dropped", {"a<b>c"}, {"text:a", "tag:b>"}},
      {"text ended by an open tag", {"<p>text<b"}, {"tag:p>", "text:text"}},
      {"> outside a tag is text", {"x > y <p>"}, {"text:x > y ", "tag:p>"}},
      {"only the part after the last <", {"<a <b>"}, {"tag:b>"}},
      {"empty tag", {"<>"}, {"tag:>"}},
      {"> in quotes ends the tag",
       {"<a title=\"x>y\">z<p>"},
       {"tag:a title=\"x>", "text:y\">z", "tag:p>"}},
      {"leading blanks trimmed", {"< img src=x>"}, {"tag:img src=x>"}},
      {"leading control characters trimmed",
       {Bytes({'<', '\t', '\x01', ' ', 'p', '>'})},
       {"tag:p>"}},
      {"comment", {"<!-- x -->"}, {"comment:x "}},
      {"comment without blank is nothing", {"<!--x-->"}, {}},
      {"short comment gives empty text", {"<!-- >"}, {"comment:"}},
      {"eight characters give one", {"<!-- abc>"}, {"comment:a"}},
      {"!-- anywhere suppresses the tag", {"<p class=!-->"}, {}},
      {"zero bytes are text",
       {Bytes({'a', '\0', 'b', '<', 'p', '>'})},
       {Bytes({'t', 'e', 'x', 't', ':', 'a', '\0', 'b'}), "tag:p>"}},
      // Lines are one continuous text with nothing at the breaks.
      {"tag split over two lines", {"<a", "href=x>"}, {"tag:ahref=x>"}},
      {"text over three lines", {"<p>ab", "c", "d<q>"}, {"tag:p>", "text:abcd", "tag:q>"}},
      {"< in a later line restarts the tag", {"<a <b", "c>"}, {"tag:bc>"}},
      {"< and > on a later line", {"<a", "x<b>"}, {"tag:b>"}},
      {"empty lines are skipped", {"<p", "", ">t", "", "<q>"}, {"tag:p>", "text:t", "tag:q>"}},
      {"line ends right after <", {"x<", "p>"}, {"text:x", "tag:p>"}},
      // Title collection: «<title>» keeps its ">" in the first word and starts nothing.
      {"plain title is not collected",
       {"<title>Page</title>"},
       {"tag:title>", "text:Page", "tag:/title>"}},
      {"title with attributes is collected",
       {"<title lang=en>Page</title >"},
       {"tag:title lang=en>", "tag:/title >"},
       "Page"},
      {"title in any case",
       {"<TITLE lang=en>T</Title >"},
       {"tag:TITLE lang=en>", "tag:/Title >"},
       "T"},
      {"title over lines",
       {"<title ", ">Pa", "ge</title", " >"},
       {"tag:title >", "tag:/title >"},
       "Page"},
      {"collected tags show >>",
       {"<title a>x<b>y<i>z</title >"},
       {"tag:title a>", "tag:/title >"},
       "z"},
      {"swallowed tags keep the collected text",
       {"<title a>x<b></title >"},
       {"tag:title a>", "tag:/title >"},
       "x<b>>"},
      {"end tag alone empties the title", {"</title >"}, {"tag:/title >"}, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A new parser for each row, because an unfinished title collection would carry on into the
    // next scan.
    THTMLParser parser;
    TEventLog log;
    RecordInto(parser, log);
    SetLines(parser, c.lines);
    parser.Execute();
    EXPECT_EQ(log.events, c.events);
    EXPECT_EQ(parser.Parsed().Title(), c.title);
  }
}

// The "!--" test and the first word look at tags of every length; cover both ends of each.
TEST(HTMLParserScanTest, CommentMarkAnywhereInATagOfAnyLengthSuppressesItsEvent) {
  for (std::size_t length = 3; length <= 40; ++length) {
    // Slides the mark from the first to the last place it fits. Length 3 has one place and length
    // 40 has 38, which makes 741 scans in all.
    for (std::size_t at = 0; at + 3 <= length; ++at) {
      std::string tag(length, 'x');
      tag.replace(at, 3, "!--");
      THTMLParser parser;
      TEventLog log;
      RecordInto(parser, log);
      // Same length and same place, but one character short of the mark. Its event must come,
      // which proves that the scan went on and that the test does not match too much.
      const std::string near_miss = tag.substr(0, at) + "!-x" + tag.substr(at + 3);
      SetLines(parser, {"<" + tag + "><" + near_miss + ">"});
      parser.Execute();
      EXPECT_EQ(log.events, (Events{"tag:" + near_miss + ">"})) << tag;
    }
  }
}

// InComment tells which tags start inside an HTML comment; the tags handed on stay the same.
// Each scan runs twice: in jumps from mark to mark, and a character at a time (OnParsing).
TEST(HTMLParserScanTest, InCommentTellsTheTagsInsideAComment) {
  // "*" marks the tags for which InComment was true during the event. The table pins the odd ends:
  // a comment may close right after its opening dashes, with none or one more dash before the
  // bracket, but an exclamation mark there leaves it open. The marks may be split over lines, with
  // empty lines between, but any other character between the dashes and the bracket breaks them.
  const struct {
    const char* name;
    std::vector<std::string> lines;
    Events tags;  // "*" before a tag inside a comment
  } cases[] = {
      {"tags inside and after",
       {"<p><!-- <img src=a> <b> --><i>"},
       {"p>", "*img src=a>", "*b>", "i>"}},
      {"a tag that holds the end", {"<!-- <a x -->y<b>"}, {"*a x -->", "b>"}},
      {"comments without tags",
       {"<!-- x --><a><!-- a > b --><c><!---->", "<d>"},
       {"a>", "c>", "d>"}},
      {"abrupt ends", {"<!--><a><!---><b><!--!><c>--><d>"}, {"a>", "b>", "*c>", "d>"}},
      {"\"->\", \"--!>\" and \"-- >\" end nothing",
       {"<!--<a>-><b>--!><c>-- ><d>--><e>"},
       {"*a>", "*b>", "*c>", "*d>", "e>"}},
      {"over lines", {"<!--", "<a>", "--><b>"}, {"*a>", "b>"}},
      {"marks across line breaks, empty and short lines",
       {"<!", "-", "", "-<a>-", "-", "><b>"},
       {"*a>", "b>"}},
      {"no end across a line break",
       {"<!--<a>-", "x", "><b>-", "", "-", "><c>"},
       {"*a>", "*b>", "c>"}},
      {"the end's dashes on the line before", {"<a><!--", "<b>--", "><c>-->"}, {"a>", "*b>", "c>"}},
      {"a \"<!--\" inside a tag", {"<a <!-- <b>--><c>"}, {"*b>", "c>"}},
      {"no comment: \"<!-\" and \"< !--\"", {"<!-<a>< !-- <b>"}, {"a>", "b>"}},
  };
  // Both passes share the same expected tags, so the two ways of scanning cannot drift apart.
  for (const bool by_character : {false, true}) {
    for (const auto& c : cases) {
      THTMLParser parser;
      Events tags;
      parser.OnFoundTag = [&tags](THTMLParser& sender, std::string_view tag) {
        // InComment has to be asked inside the handler, since it speaks of the tag being reported.
        tags.push_back((sender.InComment() ? "*" : "") + std::string(tag));
      };
      if (by_character) parser.OnParsing = [](THTMLParser&, std::int32_t, std::int32_t) {};
      SetLines(parser, c.lines);
      parser.Execute();
      EXPECT_EQ(tags, c.tags) << c.name << (by_character ? " (a character at a time)" : "");
    }
  }
}

// The end of a comment is read from the tag as scanned: the handler replaces the line the tag
// text points into (under the sanitizer build a read of the old text is a fault).
TEST(HTMLParserScanTest, ACommentEndsAsScannedEvenWhenTheHandlerChangesItsLine) {
  THTMLParser parser;
  Events tags;
  parser.OnFoundTag = [&tags](THTMLParser& sender, std::string_view tag) {
    tags.push_back((sender.InComment() ? "*" : "") + std::string(tag));
    // Only the first event replaces the line. The scan goes on at the same offset, 109, which now
    // lies among the 200 x characters, so "c>" is read from the new line.
    if (tags.size() == 1) sender.HTML().Put(0, "<!-- <b " + std::string(200, 'x') + "><c>");
  };
  SetLines(parser, {"<!-- <b " + std::string(100, '-') + "><c>"});
  parser.Execute();
  // The dashes at the end of the first tag close the comment, so "c>" has no star. Judged by the
  // new text, which has x there, the comment would still be open.
  EXPECT_EQ(tags, (Events{"*b " + std::string(100, '-') + ">", "c>"}));
}

TEST(HTMLParserScanTest, ACollectionThatNeverEndsSwallowsLaterTagsAcrossScans) {
  THTMLParser parser;
  TEventLog log;
  RecordInto(parser, log);
  // The end tag without a blank has "/title>" as its first word, which does not end the
  // collection, so the link and its text are swallowed.
  SetLines(parser, {"<title lang=en>Page</title><a href=x.htm>y</a>"});
  parser.Execute();
  EXPECT_EQ(log.events, (Events{"tag:title lang=en>", "tag:/title>"}));
  EXPECT_EQ(parser.Parsed().Hyperlinks().Count(), 0);
  EXPECT_EQ(parser.Parsed().HTML().Local().Count(), 0);
  // The title is set only when an end tag is recognized; until then the collected text stays out
  // of sight.
  EXPECT_EQ(parser.Parsed().Title(), "");

  // Still collecting in the next scan: no text, only tags with "/TITLE" in them.
  log.events.clear();
  SetLines(parser, {"<p>more<a href=\"/title\">", "<img src=a.jpg></title >"});
  parser.Execute();
  // The link is reported and filed because its address contains "/title", but it does not end the
  // collection: the image after it is still swallowed.
  EXPECT_EQ(log.events, (Events{"tag:a href=\"/title\">", "tag:/title >"}));
  EXPECT_EQ(parser.Parsed().Hyperlinks().Items(), (std::vector<std::string>{"/title"}));
  EXPECT_EQ(parser.Parsed().Images().Count(), 0);
  // "more" replaced what was collected before it, the reported link added nothing, and the image
  // tag was appended with its second bracket.
  EXPECT_EQ(parser.Parsed().Title(), "more<img src=a.jpg>>");

  // Ended: the next scan reports again.
  log.events.clear();
  SetLines(parser, {"<p>t<q>"});
  parser.Execute();
  EXPECT_EQ(log.events, (Events{"tag:p>", "text:t", "tag:q>"}));
}

TEST(HTMLParserScanTest, TheTitleTextOfAnUnendedCollectionCarriesTheLastRunAndTags) {
  THTMLParser parser;
  SetLines(parser, {"<title lang=en>Page</title><a href=x.htm>y</a>"});
  parser.Execute();
  SetLines(parser, {"</title >"});
  parser.Execute();
  // "y" replaced "Page", and the closing a tag was appended after it. The second scan holds
  // nothing but the end tag, so the collected text must have survived from the first.
  EXPECT_EQ(parser.Parsed().Title(), "y</a>>");
}

TEST(HTMLParserScanTest, ParsingReportsLineAndCountBeforeEveryCharacter) {
  THTMLParser parser;
  std::vector<std::pair<int, int>> calls;
  parser.OnParsing = [&calls](THTMLParser&, std::int32_t line, std::int32_t total) {
    calls.emplace_back(line, total);
  };
  SetLines(parser, {"ab", "", "c"});
  parser.Execute();
  EXPECT_EQ(calls, (std::vector<std::pair<int, int>>{{1, 3}, {1, 3}, {3, 3}}));
}

TEST(HTMLParserScanTest, LineCountIsTakenOnceButTotalIsTheCountAtEachCall) {
  THTMLParser parser;
  std::vector<std::pair<int, int>> calls;
  parser.OnParsing = [&calls](THTMLParser& sender, std::int32_t line, std::int32_t total) {
    calls.emplace_back(line, total);
    // Adds a line at the first call only, after that call has already received the old total of 3.
    if (calls.size() == 1) sender.HTML().Add("<added>");
  };
  TEventLog log;
  RecordInto(parser, log);
  SetLines(parser, {"ab", "", "<c>"});
  parser.Execute();
  // Every later call reports 4, yet the scan stops after the three lines it counted at the start,
  // so the added tag raises no event.
  EXPECT_EQ(calls, (std::vector<std::pair<int, int>>{{1, 3}, {1, 4}, {3, 4}, {3, 4}, {3, 4}}));
  EXPECT_EQ(log.events, (Events{"text:ab", "tag:c>"}));
}

TEST(HTMLParserScanTest, EventsAssignedDuringAScanTakeEffectAtOnce) {
  THTMLParser parser;
  TEventLog log;
  int parsing_calls = 0;
  parser.OnFoundTag = [&](THTMLParser& sender, std::string_view tag) {
    log.Add("tag", tag);
    if (tag == "p>") {
      sender.OnFoundText = [&log](THTMLParser&, std::string_view text) { log.Add("text", text); };
    }
    if (tag == "q>") {
      sender.OnParsing = [&](THTMLParser&, std::int32_t, std::int32_t) { ++parsing_calls; };
    }
  };
  SetLines(parser, {"a<p>b", "c", "d<q>ef", "gh<r>"});
  parser.Execute();
  // "a" is missing because no text handler existed yet when it ended. "bcd" and "efgh" each span a
  // line break and arrive in one piece.
  EXPECT_EQ(log.events, (Events{"tag:p>", "text:bcd", "tag:q>", "text:efgh", "tag:r>"}));
  EXPECT_EQ(parsing_calls, 7);  // «ef», «gh<r>»
}

TEST(HTMLParserScanTest, EmptyHTMLOnlyClearsTheScanLists) {
  THTMLParser parser;
  parser.Parsed().Hyperlinks().Add("old");
  parser.Parsed().FramePages().Add("old");
  // Stands for the Local and Remote pairs, which a scan does not clear, unlike the lists filled
  // above.
  parser.Parsed().HTML().Local().Add("kept");
  TEventLog log;
  RecordInto(parser, log);
  parser.OnParsing = [&log](THTMLParser&, std::int32_t, std::int32_t) { log.Add("parsing", ""); };
  // With no lines there is nothing to report, not even progress, but the clearing still takes
  // place.
  parser.Execute();
  EXPECT_TRUE(log.events.empty());
  EXPECT_EQ(parser.Parsed().Hyperlinks().Count(), 0);
  EXPECT_EQ(parser.Parsed().FramePages().Count(), 0);
  EXPECT_EQ(parser.Parsed().HTML().Local().Count(), 1);
}

TEST(HTMLParserScanTest, SetHTMLCopiesIntoTheOwnList) {
  THTMLParser parser;
  TStringList& own = parser.HTML();
  own.Add("stale");
  TStringList lines;
  lines.Add("<a>");
  lines.Add("b");
  parser.SetHTML(lines);
  // Changing the source afterwards must not show in the parser, which holds a copy.
  lines.Put(0, "changed");
  // The list object itself stays the same, so a reference taken earlier remains usable.
  EXPECT_EQ(&parser.HTML(), &own);
  EXPECT_EQ(parser.HTML().Items(), (std::vector<std::string>{"<a>", "b"}));
  parser.SetHTML(parser.HTML());  // assigning its own list keeps it
  EXPECT_EQ(parser.HTML().Items(), (std::vector<std::string>{"<a>", "b"}));
}

TEST(HTMLParserScanTest, TwoScansClearThePlainListsAndKeepThePairsAndTexts) {
  THTMLParser parser;
  // Gives every plain list, two of the pairs and all three texts a value, so that the second scan
  // shows which of them it clears.
  SetLines(parser,
           {"<title lang=en>First</title >",
            "<meta name=\"keyword\" content=\"k1\"><meta name=\"description\" content=\"d1\">",
            "<a href=\"a.htm\"><a href=\"http://h/b.jpg\"><a href=\"mailto:m\">",
            "<a href=\"ftp://h/f\"><img src=\"i.gif\"><frame src=\"f.htm\">"});
  parser.Execute();
  SetLines(parser, {"<meta name=\"keyword\" content=\"k2\"><a href=\"c.php\">"});
  parser.Execute();
  // Refers to the parser's own results, so the checks after the third scan see the new state
  // without fetching it again.
  const TParsed& parsed = parser.Parsed();
  EXPECT_EQ(parsed.Hyperlinks().Items(), (std::vector<std::string>{"c.php"}));
  EXPECT_EQ(parsed.Locallinks().Items(), (std::vector<std::string>{"c.php"}));
  EXPECT_EQ(parsed.HTTPlinks().Count(), 0);
  EXPECT_EQ(parsed.EMails().Count(), 0);
  EXPECT_EQ(parsed.FTPlinks().Count(), 0);
  EXPECT_EQ(parsed.Images().Count(), 0);
  EXPECT_EQ(parsed.FramePages().Count(), 0);
  EXPECT_EQ(parsed.HTML().Local().Items(), (std::vector<std::string>{"a.htm"}));
  EXPECT_EQ(parsed.Image().Remote().Items(), (std::vector<std::string>{"http://h/b.jpg"}));
  EXPECT_EQ(parsed.PHP().Local().Items(), (std::vector<std::string>{"c.php"}));
  // Title and description keep the first page's values because the second page has neither; only
  // the keyword is replaced.
  EXPECT_EQ(parsed.Title(), "First");
  EXPECT_EQ(parsed.Keyword(), "k2");
  EXPECT_EQ(parsed.Description(), "d1");

  // The pairs keep growing with the same page.
  parser.Execute();
  // Entries are appended without a check for duplicates, so scanning the same page again files its
  // address twice.
  EXPECT_EQ(parsed.PHP().Local().Items(), (std::vector<std::string>{"c.php", "c.php"}));
  EXPECT_EQ(parsed.Hyperlinks().Items(), (std::vector<std::string>{"c.php"}));
}

TEST(HTMLParserScanTest, AThrowingHandlerEndsTheScanAndKeepsWhatWasFiled) {
  THTMLParser parser;
  TEventLog log;
  RecordInto(parser, log);
  parser.OnFoundTag = [&log](THTMLParser&, std::string_view tag) {
    // Logged before the throw, so the link's event appears in the list although its filing never
    // happens.
    log.Add("tag", tag);
    if (tag.starts_with("a ")) throw std::runtime_error("stop");
  };
  SetLines(parser, {"<title lang=en>", "<img src=\"1.jpg\"><p>x</title ><a href=\"h.htm\">",
                    "<img src=\"2.jpg\"><p>y"});
  EXPECT_THROW(
      {
        try {
          parser.Execute();
        } catch (const std::runtime_error& error) {
          EXPECT_STREQ(error.what(), "stop");
          // Passes the exception on to EXPECT_THROW, which checks the type; the inner catch is
          // there for the message.
          throw;
        }
      },
      std::runtime_error);
  EXPECT_EQ(log.events, (Events{"tag:title lang=en>", "tag:/title >", "tag:a href=\"h.htm\">"}));
  // The image and the p tag collected first were replaced by the text "x", and the end tag had set
  // the title before the exception came.
  EXPECT_EQ(parser.Parsed().Title(), "x");
  EXPECT_EQ(parser.Parsed().Images().Count(), 0);      // swallowed by the title
  EXPECT_EQ(parser.Parsed().Hyperlinks().Count(), 0);  // filing follows the event
  EXPECT_EQ(parser.Parsed().HTML().Local().Count(), 0);
}

TEST(HTMLParserScanTest, AThrowingHyperlinkHandlerLeavesTheLinkOutOfHyperlinks) {
  THTMLParser parser;
  parser.OnFoundHyperlink = [](THTMLParser& sender, std::string_view link) {
    EXPECT_EQ(link, "https://h/a.gif");
    // The image pair is already filled when the event comes, while Hyperlinks is not. That order
    // explains the counts after the throw.
    EXPECT_EQ(sender.Parsed().Image().Local().Count(), 1);
    throw std::logic_error("no");
  };
  SetLines(parser, {"<a href=\"https://h/a.gif\"><a href=\"b.htm\">"});
  EXPECT_THROW(parser.Execute(), std::logic_error);
  EXPECT_EQ(parser.Parsed().Image().Local().Count(), 1);
  EXPECT_EQ(parser.Parsed().Hyperlinks().Count(), 0);
  // The exception ended the scan, so b.htm was never reached.
  EXPECT_EQ(parser.Parsed().HTML().Local().Count(), 0);

  // The next scan starts afresh.
  parser.OnFoundHyperlink = nullptr;
  SetLines(parser, {"<a href=\"b.htm\">"});
  parser.Execute();
  EXPECT_EQ(parser.Parsed().Hyperlinks().Items(), (std::vector<std::string>{"b.htm"}));
}

TEST(HTMLParserScanTest, ReadingALineThatIsGoneIsTheListIndexError) {
  THTMLParser parser;
  parser.OnFoundTag = [](THTMLParser& sender, std::string_view tag) {
    if (tag == "p>") {
      sender.HTML().Delete(2);
      sender.HTML().Delete(1);
    }
  };
  SetLines(parser, {"<p>", "<q>", "<r>"});
  try {
    parser.Execute();
    FAIL() << "no error";
  } catch (const EListError& error) {
    // The scan still expects three lines and asks for the second, whose zero-based index is 1.
    EXPECT_STREQ(error.what(), "List index out of bounds (1)");
  }
}

TEST(HTMLParserScanTest, AHandlerThatEmptiesHTMLMidLineEndsTheScanWithTheIndexError) {
  THTMLParser parser;
  TEventLog log;
  parser.OnFoundTag = [&log](THTMLParser& sender, std::string_view tag) {
    log.Add("tag", tag);
    // The current line goes as well, so reading on within it fails at index 0 and not at the next
    // line.
    sender.HTML().Clear();
  };
  SetLines(parser, {"<p><q><r>", "<s>"});
  try {
    parser.Execute();
    FAIL() << "no error";
  } catch (const EListError& error) {
    EXPECT_STREQ(error.what(), "List index out of bounds (0)");
  }
  EXPECT_EQ(log.events, (Events{"tag:p>"}));
}

TEST(HTMLParserScanTest, AHandlerThatReplacesHTMLMidLineGoesOnInTheNewText) {
  THTMLParser parser;
  TEventLog log;
  RecordInto(parser, log);
  parser.OnFoundTag = [&log](THTMLParser& sender, std::string_view tag) {
    log.Add("tag", tag);
    if (tag == "p>") {
      TStringList lines;
      // The scan keeps its offset. The old p tag ended after three characters, which in this line
      // is just past the x tag, so x is never reported and y is the next one.
      lines.Add("<x><y><a href=\"z.htm\">");
      lines.Add("<last>");
      sender.SetHTML(lines);
    }
  };
  SetLines(parser, {"<p><q>", "<r>"});
  parser.Execute();
  EXPECT_EQ(log.events, (Events{"tag:p>", "tag:y>", "tag:a href=\"z.htm\">", "tag:last>"}));
  EXPECT_EQ(parser.Parsed().Hyperlinks().Items(), (std::vector<std::string>{"z.htm"}));
}

// A tag handler that processes window messages can let another command load a page and scan it
// while this scan waits. Not meant to happen, but the outer scan must survive it.
TEST(HTMLParserScanTest, ANestedScanFromAHandlerLeavesTheOuterScanGoingInTheNewText) {
  THTMLParser parser;
  TEventLog log;
  bool nested = false;
  parser.OnFoundTag = [&](THTMLParser& sender, std::string_view tag) {
    log.Add("tag", tag);
    if (!nested) {
      // Set before the inner scan, which calls this same handler and would otherwise start scans
      // without end.
      nested = true;
      TStringList lines;
      lines.Add("<x><img src=\"n.jpg\">");
      sender.SetHTML(lines);
      sender.Execute();
    }
  };
  SetLines(parser, {"<p><q>", "<r>"});
  EXPECT_THROW(parser.Execute(), EListError);  // line 2 went with the old page
  // The inner scan reports x and the image. The outer one resumes three characters into the new
  // line, just past x, and reports the image again.
  EXPECT_EQ(log.events,
            (Events{"tag:p>", "tag:x>", "tag:img src=\"n.jpg\">", "tag:img src=\"n.jpg\">"}));
  // One entry from each scan: the inner scan cleared the list when it started, and the outer one
  // then added to what the inner had filed.
  EXPECT_EQ(parser.Parsed().Images().Items(), (std::vector<std::string>{"n.jpg", "n.jpg"}));
}

TEST(HTMLParserScanTest, TheTagIsFiledAsScannedEvenWhenTheHandlerChangesItsLine) {
  THTMLParser parser;
  parser.OnFoundTag = [](THTMLParser& sender, std::string_view) {
    // Replaces the line while its only tag is being reported. What remains for the scan is text
    // without a tag, so nothing else can be filed.
    sender.HTML().Put(0, std::string(200, 'x'));
  };
  SetLines(parser, {"<img src=\"" + std::string(100, 'a') + ".jpg\">"});
  parser.Execute();
  // Filing follows the event but still yields the full old address, so it cannot depend on the
  // line as it stands after the handler.
  EXPECT_EQ(parser.Parsed().Images().Items(),
            (std::vector<std::string>{std::string(100, 'a') + ".jpg"}));
}

}  // namespace
}  // namespace quorvane
