#include "htmlparser/html_parser.h"

#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstring>
#include <utility>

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

// The tag's first word is everything before its first space (only code 32 separates), so a tag
// without a space keeps its ">" in the word: «title>» is not "TITLE". No word that acts ends with
// ">" or is longer than six characters, so only a space among the first seven counts.
TTagWord FirstWordOf(std::string_view tag) {
  std::size_t length = 0;
  if (tag.size() >= 8 && std::endian::native == std::endian::little) {
    std::uint64_t bytes;
    std::memcpy(&bytes, tag.data(), 8);
    const std::uint64_t spaces = bytes ^ 0x2020202020202020ULL;
    const std::uint64_t zero_bytes =
        (spaces - 0x0101010101010101ULL) & ~spaces & 0x8080808080808080ULL;
    if (zero_bytes == 0) return TTagWord::kOther;
    length = static_cast<std::size_t>(std::countr_zero(zero_bytes)) / 8;
  } else {
    const std::size_t limit = std::min<std::size_t>(tag.size(), 7);
    while (length < limit && tag[length] != ' ') ++length;
    if (length == limit) return TTagWord::kOther;
  }
  const std::string_view word = tag.substr(0, length);
  switch (word.size()) {
    case 1:
      return EqualsNoCase(word, "A") ? TTagWord::kA : TTagWord::kOther;
    case 3:
      if (EqualsNoCase(word, "IMG")) return TTagWord::kImg;
      return word == "!--" ? TTagWord::kComment : TTagWord::kOther;
    case 4:
      return EqualsNoCase(word, "META") ? TTagWord::kMeta : TTagWord::kOther;
    case 5:
      if (EqualsNoCase(word, "FRAME")) return TTagWord::kFrame;
      return EqualsNoCase(word, "TITLE") ? TTagWord::kTitle : TTagWord::kOther;
    case 6:
      return EqualsNoCase(word, kTitleEndTag) ? TTagWord::kTitleEnd : TTagWord::kOther;
    default:
      return TTagWord::kOther;
  }
}

// The first "<" or ">" in [p, end), or nullptr; `floor` <= p is the start of the line, which
// may be read too. Both characters are searched in one pass, 32 bytes at a time where SSE2 is
// there, and the last few bytes with a block that reaches back before p.
inline const char* FindMarker(const char* floor, const char* p, const char* end) {
#if defined(__SSE2__)
  const __m128i lt = _mm_set1_epi8('<');
  const __m128i gt = _mm_set1_epi8('>');
  const auto markers = [&](const char* at) {
    const __m128i block = _mm_loadu_si128(reinterpret_cast<const __m128i*>(at));
    return static_cast<unsigned>(
        _mm_movemask_epi8(_mm_or_si128(_mm_cmpeq_epi8(block, lt), _mm_cmpeq_epi8(block, gt))));
  };
  while (end - p >= 32) {
    const unsigned mask = markers(p) | (markers(p + 16) << 16);
    if (mask != 0) return p + std::countr_zero(mask);
    p += 32;
  }
  if (end - p >= 16) {
    const unsigned mask = markers(p);
    if (mask != 0) return p + std::countr_zero(mask);
    p += 16;
  }
  if (p < end && end - floor >= 16) {
    const char* const block = end - 16;
    const auto skip = static_cast<unsigned>(p - block);
    const unsigned mask = markers(block) >> skip;
    return mask != 0 ? p + std::countr_zero(mask) : nullptr;
  }
#else
  (void)floor;
#endif
  for (; p < end; ++p) {
    if (*p == '<' || *p == '>') return p;
  }
  return nullptr;
}

// Whether the n bytes at p hold a `c`: whole blocks, the last one overlapping the one before, so
// short tags need no byte loop.
inline bool HasByte(const char* p, std::size_t n, char c) {
#if defined(__SSE2__)
  if (n >= 16) {
    const __m128i wanted = _mm_set1_epi8(c);
    const char* const last = p + n - 16;
    for (;; p += 16) {
      if (p > last) p = last;
      const __m128i block = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
      if (_mm_movemask_epi8(_mm_cmpeq_epi8(block, wanted)) != 0) return true;
      if (p == last) return false;
    }
  }
#endif
  if (n >= 8 && std::endian::native == std::endian::little) {
    const std::uint64_t pattern = 0x0101010101010101ULL * static_cast<unsigned char>(c);
    std::uint64_t head;
    std::uint64_t tail;
    std::memcpy(&head, p, 8);
    std::memcpy(&tail, p + n - 8, 8);
    for (std::uint64_t bytes : {head ^ pattern, tail ^ pattern}) {
      if (((bytes - 0x0101010101010101ULL) & ~bytes & 0x8080808080808080ULL) != 0) return true;
    }
    return false;
  }
  return std::memchr(p, c, n) != nullptr;
}

// Whether `tag` contains "!--"; most tags have no "!" at all.
inline bool ContainsCommentOpen(std::string_view tag) {
  return HasByte(tag.data(), tag.size(), '!') && tag.find("!--") != std::string_view::npos;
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
  // The last two characters of the lines read so far (the text before a line), kept while a
  // comment is open, for a ">" at the start of a line.
  char before[2] = {0, 0};

  // The text after a "<" that a later "<" gives up (head, then rest): "!--" at its start opens
  // a comment. Either piece may be short.
  static bool OpensComment(std::string_view head, std::string_view rest) {
    char first[3];
    std::size_t n = 0;
    for (const std::string_view piece : {head, rest}) {
      for (std::size_t i = 0; i < piece.size() && n < 3; ++i) first[n++] = piece[i];
    }
    return n == 3 && first[0] == '!' && first[1] == '-' && first[2] == '-';
  }
  // A ">" outside a tag at p of a line that starts at line: whether "--" comes right before it.
  bool EndsComment(const char* p, const char* line) const {
    const std::size_t at = static_cast<std::size_t>(p - line);
    const char last = at >= 1 ? p[-1] : before[1];
    const char second = at >= 2 ? p[-2] : at == 1 ? before[1] : before[0];
    return last == '-' && second == '-';
  }
  // The line read up to end: what comes before the next line.
  void LineRead(std::string_view line) {
    if (line.size() >= 2) {
      before[0] = line[line.size() - 2];
      before[1] = line.back();
    } else if (line.size() == 1) {
      before[0] = before[1];
      before[1] = line[0];
    }
  }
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

inline std::size_t THTMLParser::Feed(TScan& scan, std::string_view line, std::size_t pos,
                                     std::size_t end) {
  const char* const base = line.data();
  const char* const stop = base + end;
  const char* p = base + pos;
  if (!scan.inside_tag) {
    // Outside a tag a ">" is ordinary text: look on to the next "<".
    const char* open = FindMarker(base, p, stop);
    while (open != nullptr && *open == '>') {
      if (in_comment_ && scan.EndsComment(open, base)) in_comment_ = false;
      open = FindMarker(base, open + 1, stop);
    }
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
  const char* marker = FindMarker(base, p, stop);
  while (marker != nullptr && *marker == '<') {
    if (TScan::OpensComment(
            restarted ? std::string_view() : std::string_view(scan.tag_tail),
            std::string_view(tag_start, static_cast<std::size_t>(marker - tag_start)))) {
      in_comment_ = true;
    }
    tag_start = marker + 1;
    restarted = true;
    marker = FindMarker(base, tag_start, stop);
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

void THTMLParser::Execute() {
  parsed_.ClearScanLists();
  TScan scan;
  // A scan started from a handler leaves the comment state of the scan around it as it was.
  struct TCommentState {
    bool& state;
    bool outer;
    ~TCommentState() { state = outer; }
  } comment_state{in_comment_, std::exchange(in_comment_, false)};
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
        line = CurrentLine(index, line);
      } else {
        pos = ScanLine(scan, index, line, pos);
      }
    }
    if (in_comment_) scan.LineRead(line.substr(0, std::min(pos, line.size())));
  }
  // A text run or a tag still open after the last line is dropped.
}

std::size_t THTMLParser::ScanLine(TScan& scan, int index, std::string_view& line, std::size_t pos) {
  do {
    pos = Feed(scan, line, pos, line.size());
    line = CurrentLine(index, line);
  } while (pos < line.size() && !OnParsing);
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
  // The comment marks of the tag text (after its last "<", through its ">"): "!--" at its start
  // opens a comment, "-->" at its end ends the open one after the tag, "<!-->" both (any ">"
  // comes at least four characters after a "<!--", so the dashes are at the earliest the
  // opener's own). The tag that opens a comment holds "!--" and is never handed on. The end is
  // read here: OnFoundTag may change the line the tag text points into.
  if (tag.front() == '!' && tag.starts_with("!--")) in_comment_ = true;
  const bool ends_comment = in_comment_ && tag.ends_with("-->");
  if (in_title_ && !ContainsNoCase(tag, title_end_tag_)) {
    if (ends_comment) in_comment_ = false;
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
  if (ends_comment) in_comment_ = false;
  switch (word) {
    case TTagWord::kA: {
      std::string link = LinkOfTag(tag);
      if (FileLinkByTypeAndKind(parsed_, link) && OnFoundHyperlink) {
        OnFoundHyperlink(*this, link);
      }
      // Last, so that OnFoundHyperlink runs before the link is in Hyperlinks.
      parsed_.Hyperlinks().Add(std::move(link));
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
