// Records what a THTMLParser reports, as one line per event ("tag:a href=x>", "text:abc",
// "comment:x ", "hyperlink:https://a", "parsing:1/3"), so tests compare whole sequences.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "htmlparser/html_parser.h"

namespace quorvane::testing {

struct TEventLog {
  std::vector<std::string> events;

  void Add(std::string_view kind, std::string_view text) {
    std::string line(kind);
    line += ':';
    line += text;
    events.push_back(std::move(line));
  }
};

// Assigns the tag, text and comment events (and the hyperlink event when `hyperlinks`).
inline void RecordInto(THTMLParser& parser, TEventLog& log, bool hyperlinks = true) {
  parser.OnFoundTag = [&log](THTMLParser&, std::string_view tag) { log.Add("tag", tag); };
  parser.OnFoundText = [&log](THTMLParser&, std::string_view text) { log.Add("text", text); };
  parser.OnFoundComment = [&log](THTMLParser&, std::string_view text) { log.Add("comment", text); };
  if (hyperlinks) {
    parser.OnFoundHyperlink = [&log](THTMLParser&, std::string_view link) {
      log.Add("hyperlink", link);
    };
  }
}

// The lines as HTML of the parser.
inline void SetLines(THTMLParser& parser, const std::vector<std::string>& lines) {
  parser.HTML().Clear();
  for (const std::string& line : lines) parser.HTML().Add(line);
}

}  // namespace quorvane::testing
