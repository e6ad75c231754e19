#include "htmlparser/html_parser.h"

#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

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
  // Words are short: a plain loop beats a library call here.
  std::size_t length = 0;
  while (length < tag.size() && tag[length] != ' ') ++length;
  const std::string_view word = tag.substr(0, length);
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

// The first "<" or ">" in [p, end), or nullptr. Both characters are searched in one pass, 16
// bytes at a time where SSE2 is there.
inline const char* FindMarker(const char* p, const char* end) {
#if defined(__SSE2__)
  const __m128i lt = _mm_set1_epi8('<');
  const __m128i gt = _mm_set1_epi8('>');
  while (end - p >= 16) {
    const __m128i block = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    const int mask =
        _mm_movemask_epi8(_mm_or_si128(_mm_cmpeq_epi8(block, lt), _mm_cmpeq_epi8(block, gt)));
    if (mask != 0) return p + __builtin_ctz(static_cast<unsigned>(mask));
    p += 16;
  }
#endif
  for (; p < end; ++p) {
    if (*p == '<' || *p == '>') return p;
  }
  return nullptr;
}

// Whether `tag` contains "!--". Tags are short and were just scanned, so an inline search for
// "!" beats a library call.
inline bool ContainsCommentOpen(std::string_view tag) {
  const char* p = tag.data();
  const char* const end = p + tag.size();
  while (true) {
#if defined(__SSE2__)
    const __m128i bang = _mm_set1_epi8('!');
    while (end - p >= 16) {
      const int mask = _mm_movemask_epi8(
          _mm_cmpeq_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p)), bang));
      if (mask != 0) {
        p += __builtin_ctz(static_cast<unsigned>(mask));
        break;
      }
      p += 16;
    }
#endif
    while (p < end && *p != '!') ++p;
    if (end - p < 3) return false;
    if (p[1] == '-' && p[2] == '-') return true;
    ++p;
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
  const char* const stop = base + end;
  const char* p = base + pos;
  if (!scan.inside_tag) {
    // Outside a tag a ">" is ordinary text: look on to the next "<".
    const char* open = FindMarker(p, stop);
    while (open != nullptr && *open == '>') open = FindMarker(open + 1, stop);
    if (open == nullptr) {
      if (WantsText()) {
        scan.text_tail.append(p, stop);
      } else if (p != stop) {
        scan.text_skipped = true;
      }
      return end;
    }
    std::string_view run(p, static_cast<std::size_t>(open - p));
    const bool has_run = !run.empty() || !scan.text_tail.empty() || scan.text_skipped;
    scan.inside_tag = true;
    scan.tag_tail.clear();
    p = open + 1;
    if (has_run && WantsText()) {
      if (!scan.text_tail.empty()) {
        scan.text_tail.append(run);
        run = scan.text_tail;
      }
      DoText(run);
      scan.text_tail.clear();
      scan.text_skipped = false;
      return static_cast<std::size_t>(p - base);
    }
    // Nobody wants the run (DoText would do nothing): go straight on to the tag.
    scan.text_tail.clear();
    scan.text_skipped = false;
  }

  // Inside a tag: only what follows its last "<" reaches DoTag.
  const char* tag_start = p;
  bool restarted = false;
  const char* marker = FindMarker(p, stop);
  while (marker != nullptr && *marker == '<') {
    tag_start = marker + 1;
    restarted = true;
    marker = FindMarker(tag_start, stop);
  }
  if (marker == nullptr) {
    if (restarted) {
      scan.tag_tail.assign(tag_start, stop);
    } else {
      scan.tag_tail.append(tag_start, stop);
    }
    return end;
  }
  std::string_view tag(tag_start, static_cast<std::size_t>(marker + 1 - tag_start));
  if (!restarted && !scan.tag_tail.empty()) {
    scan.tag_tail.append(tag);
    tag = scan.tag_tail;
  }
  scan.inside_tag = false;
  DoTag(scan, tag);
  return static_cast<std::size_t>(marker + 1 - base);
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
  if (OnFoundTag && !ContainsCommentOpen(tag)) {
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
