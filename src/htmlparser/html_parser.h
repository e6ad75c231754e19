// THTMLParser: the tag scanner of result pages. It cuts the lines of HTML text into tags and the
// text runs between them, raises events for them, follows the page title and files the links,
// sources and meta data of "A", "IMG", "FRAME" and "META" tags in its Parsed result.
// Single-threaded: use an instance from one thread only (the main thread in this program).
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "common/string_list.h"
#include "htmlparser/parsed.h"

namespace quorvane {

class THTMLParser;

// Event types; the sender comes first. Texts are views that are valid only during the call.
using TOnFoundComment = std::function<void(THTMLParser& sender, std::string_view comment)>;
using TOnFoundHyperlink = std::function<void(THTMLParser& sender, std::string_view hyperlink)>;
using TOnFoundTag = std::function<void(THTMLParser& sender, std::string_view tag)>;
using TOnFoundText = std::function<void(THTMLParser& sender, std::string_view text)>;
using TOnParsing = std::function<void(THTMLParser& sender, std::int32_t lines, std::int32_t total)>;

class THTMLParser {
 public:
  // Creates Parsed first, then the empty HTML lines. No event is assigned.
  THTMLParser() = default;
  THTMLParser(const THTMLParser&) = delete;
  THTMLParser& operator=(const THTMLParser&) = delete;

  // The input text, one line per item: the component's own list, never replaced.
  TStringList& HTML() { return html_; }
  const TStringList& HTML() const { return html_; }
  // Replaces the lines of HTML by copies of `lines` (the list object stays the same). Assigning
  // the component's own list leaves it as it is. Throws only std::bad_alloc.
  void SetHTML(const TStringList& lines);

  // The result object the component owns, never replaced.
  TParsed& Parsed() { return parsed_; }
  const TParsed& Parsed() const { return parsed_; }

  // Optional events, raised only when assigned, from inside Execute. Assign a lambda or
  // std::bind_front(&TForm1::HTMLParser1FoundTag, this). A handler may assign any event; the
  // change counts from the next character on. Replacing the running handler itself destroys it,
  // so that must be its last action. A handler must not start another Execute on this
  // component, and should not change HTML while a scan runs (see Execute).
  TOnFoundComment OnFoundComment;      // a tag whose first word is "!--"
  TOnFoundHyperlink OnFoundHyperlink;  // an "A" link that is of none of the filed kinds
  TOnFoundTag OnFoundTag;              // every tag text without "!--", e.g. «a href=x>»
  TOnFoundText OnFoundText;            // every non-empty text run ended by a "<"
  TOnParsing OnParsing;                // before every character: (1-based line, line count)

  // Scans the HTML lines as one continuous text (nothing at the line breaks). Clears the seven
  // plain lists of Parsed first; the pairs, Title, Keyword, Description and the title collection
  // carry over from earlier scans. Events are raised synchronously on the calling thread.
  // Throws whatever an event handler throws, at once (what was filed stays filed), and
  // EListError when a line that was counted at the start is no longer there when it is read.
  // If a handler changes the line being scanned, the scan goes on in its new text at the same
  // position; if that line is gone, EListError.
  void Execute();

  // During OnFoundTag: whether the tag handed on starts inside an HTML comment, that is its
  // last "<" comes after a "<!--" and before the "-->" that ends it (the first one from the
  // comment's own "--" on, so "<!-->" is a whole comment). The marks are read in the text as
  // the scan reads it, the lines joined, as its "!--" test reads them. The cuts of tags and runs
  // and every event stay as they are: this only tells.
  bool InComment() const { return in_comment_; }

 private:
  struct TScan;

  // A finished text run: collected as the title while the title is being collected, else
  // reported through OnFoundText.
  void DoText(std::string_view text);
  // A finished tag text (after its last "<", through its ">").
  void DoTag(TScan& scan, std::string_view tag);
  // Scans line[pos, end) until its end or until a text run or a tag has been handed on.
  // Returns the position after what it consumed.
  std::size_t Feed(TScan& scan, std::string_view line, std::size_t pos, std::size_t end);
  // Feeds line `index` from `pos` to its end while no OnParsing is assigned, following the line
  // if a handler changes it. Returns the position where it stopped.
  std::size_t ScanLine(TScan& scan, int index, std::string_view& line, std::size_t pos);
  // The text of line `index` as it is now: `line` itself while the list still holds that very
  // text, else the list's current item. Throws EListError when the line is gone.
  std::string_view CurrentLine(int index, std::string_view line) const;
  // Whether a text run is of any use: OnFoundText or the title collection, or OnParsing (a
  // handler that may assign OnFoundText in the middle of a run).
  bool WantsText() const { return in_title_ || OnFoundText || OnParsing; }

  // Parsed is created before HTML. (C++ destroys them in reverse; neither destructor does more
  // than free memory, so the order cannot be seen.)
  TParsed parsed_;
  TStringList html_;

  // The title collection lives as long as the component and survives scans.
  bool in_title_ = false;
  std::string title_text_;
  std::string title_end_tag_;

  // An HTML comment is open in the text scanned so far: a "<!--" came and no "-->" after it
  // yet. A "<" is looked at once its tag ends or a later "<" gives the tag up; no other mark
  // lies in between, so during OnFoundTag this is the state at the tag's "<".
  bool in_comment_ = false;
};

}  // namespace quorvane
