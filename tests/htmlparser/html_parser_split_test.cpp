// Where the lines break must not matter: the scan of a text cut into lines anywhere reports the
// same tags, texts and comments, and files the same results, as the scan of the text as one line.
// Both are also checked against a plain character-by-character model of the scanner.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "htmlparser/event_log.h"
#include "htmlparser/html_parser.h"
#include "htmlparser/parsed_dump.h"
#include "htmlparser/reference_scanner.h"

namespace quorvane {
namespace {

using testing::DumpParsed;
using testing::RecordInto;
using testing::SetLines;
using testing::TEventLog;
using testing::TReferenceScanner;

// Pieces that make the scanner's paths likely: tags, comments, the title, links of every kind.
const char* const kPieces[] = {"<",
                               ">",
                               "<a href=\"",
                               "x.htm\">",
                               "http://h/i.jpg",
                               "<img src=",
                               "<!-- ",
                               "-->",
                               "<!--",
                               "<title ",
                               "<title>",
                               "</title>",
                               "</title ",
                               "<TITLE x>",
                               " ",
                               "text",
                               "\t",
                               "\"",
                               "<p>",
                               "mailto:m",
                               "<frame src=",
                               "<meta name=keyword content=k>",
                               "<<",
                               ">>",
                               "https://s/a.cab",
                               "ftp://f/",
                               "\r",
                               "/"};

std::string RandomText(std::mt19937& random, int pieces) {
  std::uniform_int_distribution<size_t> pick(0, std::size(kPieces) - 1);
  std::string text;
  for (int i = 0; i < pieces; ++i) text += kPieces[pick(random)];
  return text;
}

std::vector<std::string> CutAnywhere(std::mt19937& random, const std::string& text) {
  std::vector<std::string> lines;
  std::uniform_int_distribution<int> cut(0, 3);
  std::string line;
  for (const char c : text) {
    while (cut(random) == 0) {  // empty lines too
      lines.push_back(line);
      line.clear();
    }
    line += c;
  }
  lines.push_back(line);
  return lines;
}

struct TScanResult {
  std::vector<std::string> events;
  std::string parsed;
  std::vector<bool> tags_in_comment;  // InComment of every tag handed on
};

// Scans `pages` one after the other with one parser, so the title collection carries over.
TScanResult Scan(const std::vector<std::vector<std::string>>& pages) {
  THTMLParser parser;
  TEventLog log;
  RecordInto(parser, log);
  TScanResult result;
  parser.OnFoundTag = [&](THTMLParser& sender, std::string_view tag) {
    log.Add("tag", tag);
    result.tags_in_comment.push_back(sender.InComment());
  };
  for (const auto& lines : pages) {
    SetLines(parser, lines);
    parser.Execute();
    log.events.push_back("--");
    result.parsed += DumpParsed(parser.Parsed());
  }
  result.events = log.events;
  return result;
}

TScanResult ScanWithModel(const std::vector<std::vector<std::string>>& pages) {
  TReferenceScanner model;
  TScanResult result;
  for (const auto& lines : pages) {
    model.Execute(lines);
    model.log.events.push_back("--");
    result.parsed += DumpParsed(model.parsed);
  }
  result.events = model.log.events;
  result.tags_in_comment = model.tags_in_comment;
  return result;
}

TEST(HTMLParserSplitTest, LineBreaksChangeNothing) {
  std::mt19937 random(20240601);
  for (int round = 0; round < 400; ++round) {
    const std::string first = RandomText(random, 12);
    const std::string second = RandomText(random, 12);
    SCOPED_TRACE(first + "\n--\n" + second);
    const TScanResult whole = Scan({{first}, {second}});
    const std::vector<std::vector<std::string>> cut_pages = {CutAnywhere(random, first),
                                                             CutAnywhere(random, second)};
    const TScanResult cut = Scan(cut_pages);
    EXPECT_EQ(cut.events, whole.events);
    EXPECT_EQ(cut.parsed, whole.parsed);
    const TScanResult model = ScanWithModel({{first}, {second}});
    EXPECT_EQ(whole.events, model.events);
    EXPECT_EQ(whole.parsed, model.parsed);
    EXPECT_EQ(whole.tags_in_comment, model.tags_in_comment);
    EXPECT_EQ(cut.tags_in_comment, whole.tags_in_comment);
    if (HasFailure()) break;
  }
}

// OnParsing makes the scan go one character at a time: on one-character lines and on long ones.
TEST(HTMLParserSplitTest, OneCharacterPerLineAndProgressChangeNothing) {
  std::mt19937 random(7);
  for (int round = 0; round < 100; ++round) {
    const std::string text = RandomText(random, 16);
    SCOPED_TRACE(text);
    std::vector<std::string> chars;
    for (const char c : text) chars.emplace_back(1, c);
    const TScanResult whole = Scan({{text}});

    for (const std::vector<std::string>& lines : {chars, std::vector<std::string>{text}}) {
      THTMLParser parser;
      TEventLog log;
      RecordInto(parser, log);
      int parsing_calls = 0;
      parser.OnParsing = [&](THTMLParser&, std::int32_t, std::int32_t) { ++parsing_calls; };
      SetLines(parser, lines);
      parser.Execute();
      log.events.push_back("--");
      EXPECT_EQ(log.events, whole.events);
      EXPECT_EQ(DumpParsed(parser.Parsed()), whole.parsed);
      EXPECT_EQ(parsing_calls, static_cast<int>(text.size()));
    }
    if (HasFailure()) break;
  }
}

}  // namespace
}  // namespace quorvane
