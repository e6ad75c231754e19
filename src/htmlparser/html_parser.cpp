#include "htmlparser/html_parser.h"

#include <cstring>

#include "common/text.h"
#include "htmlparser/classify.h"
#include "htmlparser/html_text.h"

namespace quorvane {
namespace {

constexpr std::string_view kTitleEndTag = "/TITLE";

// The first words that make DoTag do more than raise OnFoundTag.
enum class TTagWord { kOther, kA, kImg, kFrame, kMeta, kComment, kTitle, kTitleEnd };

bool UpperEquals(std::string_view word, std::string_view upper) {
  if (word.size() != upper.size()) return false;
  for (std::size_t i = 0; i < word.size(); ++i) {
    char c = word[i];
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 32);
    if (c != upper[i]) return false;
  }
  return true;
}

// The tag's first word is everything before its first space (only code 32 separates), so a tag
// without a space keeps its ">" in the word: «title>» is not "TITLE".
TTagWord FirstWordOf(std::string_view tag) {
  const void* space = std::memchr(tag.data(), ' ', tag.size());
  const std::string_view word =
      space ? tag.substr(0, static_cast<const char*>(space) - tag.data()) : tag;
  switch (word.size()) {
    case 1:
      return UpperEquals(word, "A") ? TTagWord::kA : TTagWord::kOther;
    case 3:
      if (UpperEquals(word, "IMG")) return TTagWord::kImg;
      return word == "!--" ? TTagWord::kComment : TTagWord::kOther;
    case 4:
      return UpperEquals(word, "META") ? TTagWord::kMeta : TTagWord::kOther;
    case 5:
      if (UpperEquals(word, "FRAME")) return TTagWord::kFrame;
      return UpperEquals(word, "TITLE") ? TTagWord::kTitle : TTagWord::kOther;
    case 6:
      return UpperEquals(word, kTitleEndTag) ? TTagWord::kTitleEnd : TTagWord::kOther;
    default:
      return TTagWord::kOther;
  }
}

}  // namespace

// What one Execute carries from line to line. Each Execute has its own, so the buffers never
// move under a scan that is still running.
struct THTMLParser::TScan {
  bool inside_tag = false;
  // The open tag's text after its last "<", kept only when the tag goes on past a line break.
  std::string tag_tail;
  // The open text run's part from earlier lines, kept only while somebody wants text runs.
  std::string text_tail;
  // The open text run has characters that were not kept.
  bool text_skipped = false;
  // A copy of the tag text for the filing that follows OnFoundTag: the handler may change the
  // line the tag text points into.
  std::string tag_copy;
};

void THTMLParser::SetHTML(const TStringList& lines) {
  if (&lines == &html_) return;  // clearing first would lose the lines being copied
  html_.Clear();
  for (const std::string& line : lines.Items()) html_.Add(line);
}

std::string_view THTMLParser::CurrentLine(int index, std::string_view line) const {
  const auto& items = html_.Items();
  const auto at = static_cast<std::size_t>(index);
  // The same buffer with the same length is still the list's item: keep reading it in place.
  if (at < items.size() && items[at].data() == line.data() && items[at].size() == line.size()) {
    return line;
  }
  return html_.Get(index);
}

void THTMLParser::Execute() {
  parsed_.ClearScanLists();
  TScan scan;
  const int line_count = html_.Count();
  for (int number = 1; number <= line_count; ++number) {
    const int index = number - 1;
    std::string_view line = html_.Get(index);
    std::size_t pos = 0;
    while (pos < line.size()) {
      if (OnParsing) {
        OnParsing(*this, number, html_.Count());
        line = CurrentLine(index, line);
        if (pos >= line.size()) break;
        pos = Feed(scan, line, pos, pos + 1);
      } else {
        pos = Feed(scan, line, pos, line.size());
      }
      line = CurrentLine(index, line);
    }
  }
  // A text run or a tag still open after the last line is dropped.
}

std::size_t THTMLParser::Feed(TScan& scan, std::string_view line, std::size_t pos,
                              std::size_t end) {
  const char* const base = line.data();
  while (pos < end) {
    if (!scan.inside_tag) {
      const auto* open = static_cast<const char*>(std::memchr(base + pos, '<', end - pos));
      if (open == nullptr) {
        if (WantsText()) {
          scan.text_tail.append(base + pos, end - pos);
        } else {
          scan.text_skipped = true;
        }
        return end;
      }
      const auto open_pos = static_cast<std::size_t>(open - base);
      std::string_view run = line.substr(pos, open_pos - pos);
      const bool has_run = !run.empty() || !scan.text_tail.empty() || scan.text_skipped;
      scan.inside_tag = true;
      scan.tag_tail.clear();
      pos = open_pos + 1;
      if (has_run && WantsText()) {
        if (!scan.text_tail.empty()) {
          scan.text_tail.append(run);
          run = scan.text_tail;
        }
        DoText(run);
        scan.text_tail.clear();
        scan.text_skipped = false;
        return pos;
      }
      // Nobody wants the run (DoText would do nothing): go straight on to the tag.
      scan.text_tail.clear();
      scan.text_skipped = false;
    } else {
      const auto* close = static_cast<const char*>(std::memchr(base + pos, '>', end - pos));
      if (close == nullptr) {
        // Only what follows the tag's last "<" can reach DoTag.
        const auto* last_open = static_cast<const char*>(memrchr(base + pos, '<', end - pos));
        if (last_open != nullptr) {
          scan.tag_tail.assign(last_open + 1, base + end);
        } else {
          scan.tag_tail.append(base + pos, end - pos);
        }
        return end;
      }
      const auto close_pos = static_cast<std::size_t>(close - base);
      const auto* last_open = static_cast<const char*>(memrchr(base + pos, '<', close_pos - pos));
      std::string_view tag;
      if (last_open != nullptr) {
        tag = std::string_view(last_open + 1, static_cast<std::size_t>(close - last_open));
      } else if (!scan.tag_tail.empty()) {
        scan.tag_tail.append(base + pos, close_pos + 1 - pos);
        tag = scan.tag_tail;
      } else {
        tag = line.substr(pos, close_pos + 1 - pos);
      }
      scan.inside_tag = false;
      pos = close_pos + 1;
      DoTag(scan, tag);
      return pos;
    }
  }
  return pos;
}

void THTMLParser::DoText(std::string_view text) {
  if (in_title_) {
    // The last run replaces what was collected.
    title_text_.assign(text);
  } else if (OnFoundText) {
    OnFoundText(*this, text);
  }
}

void THTMLParser::DoTag(TScan& scan, std::string_view tag) {
  if (in_title_ && !ContainsNoCase(tag, title_end_tag_)) {
    // Swallowed into the title; the tag text keeps its ">", so the title shows «>>».
    title_text_ += '<';
    title_text_ += tag;
    title_text_ += '>';
    return;
  }
  // Trimming both ends: the tag text ends with ">", so only leading characters go.
  while (!tag.empty() && static_cast<unsigned char>(tag.front()) <= 32) tag.remove_prefix(1);
  while (!tag.empty() && static_cast<unsigned char>(tag.back()) <= 32) tag.remove_suffix(1);
  const TTagWord word = FirstWordOf(tag);
  if (OnFoundTag && tag.find("!--") == std::string_view::npos) {
    std::string_view filed = tag;
    if (word == TTagWord::kA || word == TTagWord::kImg || word == TTagWord::kFrame ||
        word == TTagWord::kMeta) {
      scan.tag_copy.assign(tag);
      filed = scan.tag_copy;
    }
    OnFoundTag(*this, tag);
    tag = filed;
  }
  switch (word) {
    case TTagWord::kA: {
      const std::string link = LinkOfTag(tag);
      if (FileLinkByTypeAndKind(parsed_, link) && OnFoundHyperlink) {
        OnFoundHyperlink(*this, link);
      }
      // Last, so that OnFoundHyperlink runs before the link is in Hyperlinks.
      parsed_.Hyperlinks().Add(link);
      break;
    }
    case TTagWord::kImg:
      FileImageSource(parsed_, tag);
      break;
    case TTagWord::kFrame:
      FileFrameSource(parsed_, tag);
      break;
    case TTagWord::kMeta:
      FileMeta(parsed_, tag);
      break;
    case TTagWord::kComment:
      if (OnFoundComment) {
        // From the 5th character, 7 fewer than the tag has: «!-- x -->» gives «x ».
        OnFoundComment(*this, tag.size() >= 8 ? tag.substr(4, tag.size() - 7) : std::string_view());
      }
      break;
    case TTagWord::kTitle:
      // Only a title tag with a space in it gets here: «<title>» arrives as «title>».
      in_title_ = true;
      title_end_tag_ = kTitleEndTag;
      break;
    case TTagWord::kTitleEnd:
      in_title_ = false;
      title_end_tag_.clear();
      parsed_.SetTitle(std::move(title_text_));
      title_text_.clear();
      break;
    case TTagWord::kOther:
      break;
  }
}

}  // namespace quorvane
