// libFuzzer target for THTMLParser: any bytes, cut into lines anywhere, scanned as two pages in a
// row with every event assigned. Checks what must hold for any input and compares every event, the
// comment state of every tag (InComment) and the whole parse result with the plain
// character-by-character model of the scanner. One input in
// four is scanned instead with handlers that change HTML or start a nested scan while it runs.
// Built and run by scripts/fuzz (clang++, -fsanitize=fuzzer,address,undefined).
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz_support.h"
#include "htmlparser/event_log.h"
#include "htmlparser/html_parser.h"
#include "htmlparser/html_text.h"
#include "htmlparser/parsed_dump.h"
#include "htmlparser/reference_scanner.h"

namespace {

using quorvane::ContainsNoCase;
using quorvane::THTMLParser;
using quorvane::fuzz::Check;
using quorvane::fuzz::Fail;
using quorvane::testing::DumpParsed;
using quorvane::testing::TEventLog;
using quorvane::testing::TReferenceScanner;

// Cuts `text` into lines: at every "\n" of the input and wherever the cut stream says so.
std::vector<std::string> CutIntoLines(std::string_view text, uint32_t& cuts) {
  std::vector<std::string> lines;
  std::string line;
  for (const char c : text) {
    cuts = cuts * 1103515245u + 12345u;
    if (c == '\n' || ((cuts >> 16) & 7) == 0) {
      lines.push_back(line);
      line.clear();
      if (c == '\n') continue;
    }
    line += c;
  }
  lines.push_back(line);
  return lines;
}

struct TChecker {
  TEventLog log;
  std::vector<bool> tags_in_comment;
  std::int32_t line_count = 0;
  std::size_t parsing_calls = 0;

  void Attach(THTMLParser& parser, bool with_parsing) {
    parser.OnFoundTag = [this](THTMLParser& sender, std::string_view tag) {
      tags_in_comment.push_back(sender.InComment());
      Check(!tag.empty() && tag.back() == '>', "tag text ends with >", tag);
      Check(tag.find("!--") == std::string_view::npos, "tag text has no !--", tag);
      Check(static_cast<unsigned char>(tag.front()) > 32, "tag text is trimmed", tag);
      Check(tag.find('<') == std::string_view::npos, "tag text starts after the last <", tag);
      log.Add("tag", tag);
    };
    parser.OnFoundText = [this](THTMLParser&, std::string_view text) {
      Check(!text.empty(), "text run is not empty");
      Check(text.find('<') == std::string_view::npos, "text run has no <", text);
      log.Add("text", text);
    };
    parser.OnFoundComment = [this](THTMLParser&, std::string_view comment) {
      log.Add("comment", comment);
    };
    parser.OnFoundHyperlink = [this](THTMLParser&, std::string_view link) {
      Check(link.find("://") != std::string_view::npos, "other hyperlink has ://", link);
      Check(!ContainsNoCase(link, "MAILTO:") && !ContainsNoCase(link, "FTP://") &&
                !ContainsNoCase(link, "HTTP://"),
            "other hyperlink is of no filed kind", link);
      log.Add("hyperlink", link);
    };
    if (with_parsing) {
      parser.OnParsing = [this](THTMLParser&, std::int32_t line, std::int32_t total) {
        Check(line >= 1 && line <= line_count, "line number within the page");
        Check(total == line_count, "total is the line count");
        ++parsing_calls;
      };
    }
  }
};

}  // namespace

// Handlers that change HTML, or start a scan of their own, while the scan runs: not allowed, but
// a handler that processes window messages can let it happen. The scan must stay memory-safe and
// end, or stop with the list's index error.
void ScanWithMeddling(const std::vector<std::vector<std::string>>& pages, uint8_t pace) {
  THTMLParser parser;
  int tags = 0;
  int depth = 0;
  const auto meddle = [&](THTMLParser& sender) {
    ++tags;
    if (pace == 0 || tags % (pace % 7 + 1) != 0) return;
    quorvane::TStringList& html = sender.HTML();
    switch ((tags / (pace % 7 + 1) + pace / 7) % 7) {
      case 0:
        if (html.Count() > 0) html.Put(0, std::string(static_cast<std::size_t>(tags % 40), '<'));
        break;
      case 1:
        if (html.Count() > 0) html.Delete(html.Count() - 1);
        break;
      case 2:
        for (int i = 0; i < 20; ++i) html.Add("<p>");  // the item vector moves
        break;
      case 3:
        html.Clear();
        break;
      case 4: {
        quorvane::TStringList other;
        other.Add("<a href=\"x.htm\">t</a><title x>");
        sender.SetHTML(other);
        break;
      }
      case 5:
        if (depth == 0) {
          ++depth;
          try {
            sender.Execute();
          } catch (const quorvane::EListError&) {
          }
          --depth;
        }
        break;
      default:
        if (html.Count() > 0) html.Insert(0, "<b>");
        break;
    }
  };
  parser.OnFoundTag = [&](THTMLParser& sender, std::string_view tag) {
    Check(!tag.empty() && tag.back() == '>', "tag text ends with >", tag);
    meddle(sender);
  };
  parser.OnFoundText = [&](THTMLParser& sender, std::string_view) { meddle(sender); };
  if (pace & 0x80) {
    parser.OnParsing = [&](THTMLParser& sender, std::int32_t, std::int32_t) { meddle(sender); };
  }
  for (const auto& lines : pages) {
    quorvane::TStringList list;
    for (const std::string& line : lines) list.Add(line);
    parser.SetHTML(list);
    try {
      parser.Execute();
    } catch (const quorvane::EListError&) {
    }
  }
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 3) return 0;
  // Header: mode flags, where the first page ends, and the seed of the line cuts.
  const bool with_parsing = (data[0] & 1) != 0;
  const bool meddling = (data[0] & 2) != 0;
  const std::string_view body(reinterpret_cast<const char*>(data) + 3, size - 3);
  const std::size_t split = body.empty() ? 0 : data[1] % (body.size() + 1);
  uint32_t cuts = data[2] | (static_cast<uint32_t>(data[0]) << 8);
  const std::vector<std::vector<std::string>> pages = {CutIntoLines(body.substr(0, split), cuts),
                                                       CutIntoLines(body.substr(split), cuts)};

  if (meddling) {
    ScanWithMeddling(pages, data[1]);
    return 0;
  }

  THTMLParser parser;
  TChecker checker;
  checker.Attach(parser, with_parsing);
  TReferenceScanner model;
  for (const auto& lines : pages) {
    quorvane::TStringList list;
    std::size_t characters = 0;
    for (const std::string& line : lines) {
      list.Add(line);
      characters += line.size();
    }
    parser.SetHTML(list);
    checker.line_count = list.Count();
    checker.parsing_calls = 0;
    parser.Execute();
    model.Execute(lines);
    if (with_parsing) Check(checker.parsing_calls == characters, "one OnParsing per character");
    if (checker.log.events != model.log.events) Fail("events as the model's", "");
    if (checker.tags_in_comment != model.tags_in_comment) {
      Fail("the comment state of every tag as the model's", "");
    }
    // The seven plain lists hold what this scan filed, and the rest what all scans filed.
    if (DumpParsed(parser.Parsed()) != DumpParsed(model.parsed)) Fail("results as the model's", "");
  }
  // The helpers on raw bytes too.
  const quorvane::TURLParts parts = quorvane::SplitURL(body);
  Check(parts.protocol.size() + parts.path.size() + parts.file_name.size() +
                parts.parameters.size() <=
            body.size() + 8,
        "SplitURL invents nothing");
  (void)quorvane::GetAttrValue(quorvane::GetAttribute(body, body.substr(0, split % 8)));
  return 0;
}
