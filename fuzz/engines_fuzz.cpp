// libFuzzer target for the engines' readers: any answer read as Bing's markup (the entity-decoded
// "m" attribute's JSON), Yahoo's or Yandex's JSON answer with markup inside (Yandex's data-state
// among it), Ecosia's articles, DuckDuckGo's JSON answer, and DuckDuckGo's token page. Invariants:
// every link the run would list is an http or https address that occurs in the input once decoded
// (character references and JSON string escapes undone, in any order, up to three layers deep, as
// the answers nest them, and the line breaks dropped as the tag scanner drops them), and the
// token is a run of digits and "-" that occurs in the input as it is. The input sits in a buffer
// of exactly its size. Built and run by scripts/fuzz.
#include <fuzzer/FuzzedDataProvider.h>

#include <cstdint>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "common/text.h"
#include "fuzz_support.h"
#include "htmlparser/html_parser.h"
#include "search/engine_tag_reader.h"
#include "search/engines.h"
#include "search/link_scan.h"

namespace {

using quorvane::fuzz::Check;
using quorvane::fuzz::TExactBytes;

void AppendUtf8(std::string& out, std::uint32_t code) {
  if (code < 0x80) {
    out += static_cast<char>(code);
  } else if (code < 0x800) {
    out += static_cast<char>(0xC0 | (code >> 6));
    out += static_cast<char>(0x80 | (code & 0x3F));
  } else if (code < 0x10000) {
    out += static_cast<char>(0xE0 | (code >> 12));
    out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (code & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (code >> 18));
    out += static_cast<char>(0x80 | ((code >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (code & 0x3F));
  }
}

int Hex(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Four hex digits at text[i]; -1 when they are not.
long Hex4(std::string_view text, size_t i) {
  if (i + 4 > text.size()) return -1;
  long value = 0;
  for (size_t k = i; k < i + 4; ++k) {
    const int digit = Hex(text[k]);
    if (digit < 0) return -1;
    value = value * 16 + digit;
  }
  return value;
}

// JSON's string escapes undone wherever they stand (surrogate pairs joined).
std::string UnescapeJson(std::string_view text) {
  std::string out;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '\\' || i + 1 >= text.size()) {
      out += text[i];
      continue;
    }
    const char c = text[++i];
    switch (c) {
      case 'n':
        out += '\n';
        break;
      case 't':
        out += '\t';
        break;
      case 'r':
        out += '\r';
        break;
      case 'b':
        out += '\b';
        break;
      case 'f':
        out += '\f';
        break;
      case 'u': {
        long code = Hex4(text, i + 1);
        if (code < 0) {
          out += "\\u";
          break;
        }
        i += 4;
        if (code >= 0xD800 && code <= 0xDBFF && i + 2 < text.size() && text[i + 1] == '\\' &&
            text[i + 2] == 'u') {
          const long low = Hex4(text, i + 3);
          if (low >= 0xDC00 && low <= 0xDFFF) {
            code = 0x10000 + ((code - 0xD800) << 10) + (low - 0xDC00);
            i += 6;
          }
        }
        AppendUtf8(out, static_cast<std::uint32_t>(code));
        break;
      }
      default:
        out += c;  // \" \\ \/ and anything else: the character itself
    }
  }
  return out;
}

// Character references undone: the named five and nbsp, and numeric ones.
std::string DecodeReferences(std::string_view text) {
  static const std::pair<std::string_view, std::string_view> kNamed[] = {
      {"&amp;", "&"},   {"&lt;", "<"},   {"&gt;", ">"},
      {"&quot;", "\""}, {"&apos;", "'"}, {"&nbsp;", "\xC2\xA0"}};
  std::string out;
  for (size_t i = 0; i < text.size(); ++i) {
    bool done = false;
    if (text[i] == '&') {
      for (const auto& [entity, character] : kNamed) {
        if (text.substr(i, entity.size()) == entity) {
          out += character;
          i += entity.size() - 1;
          done = true;
          break;
        }
      }
      if (!done && i + 1 < text.size() && text[i + 1] == '#') {
        // Looked for only as far as a reference reaches: a run of "&#" costs no more than its
        // length.
        const size_t reach = text.substr(i, 13).find(';');
        const size_t semicolon = reach == std::string_view::npos ? reach : i + reach;
        if (semicolon != std::string_view::npos) {
          std::string_view digits = text.substr(i + 2, semicolon - i - 2);
          const bool hex = !digits.empty() && (digits[0] == 'x' || digits[0] == 'X');
          if (hex) digits.remove_prefix(1);
          std::uint64_t code = 0;
          bool ok = !digits.empty() && digits.size() <= 8;
          for (const char c : digits) {
            const int digit = hex ? Hex(c) : (c >= '0' && c <= '9' ? c - '0' : -1);
            if (digit < 0) ok = false;
            code = code * (hex ? 16 : 10) + static_cast<std::uint64_t>(digit < 0 ? 0 : digit);
          }
          if (ok && code > 0 && code <= 0x10FFFF && !(code >= 0xD800 && code <= 0xDFFF)) {
            AppendUtf8(out, static_cast<std::uint32_t>(code));
            i = semicolon;
            done = true;
          }
        }
      }
    }
    if (!done) out += text[i];
  }
  return out;
}

// The text without its line breaks, as the tag scanner reads a page: cut into lines, the breaks
// dropped, the lines one continuous text.
std::string WithoutLineBreaks(std::string_view text) {
  std::string out;
  for (const char c : text) {
    if (c != '\r' && c != '\n') out += c;
  }
  return out;
}

// The input and every text reached from it by undoing one layer after another, and by dropping
// the line breaks once between any two layers (an answer's JSON is read before its markup is cut
// into lines, the markup is cut before an attribute is decoded).
std::vector<std::string> Decodings(std::string_view input) {
  using TText = std::pair<std::string, bool>;  // a text, and whether its breaks were dropped
  std::set<TText> seen;
  std::vector<TText> layer;
  const auto keep = [&](std::vector<TText>& into, std::string text, bool dropped) {
    if (!dropped) {
      TText joined{WithoutLineBreaks(text), true};
      if (seen.insert(joined).second) into.push_back(std::move(joined));
    }
    TText kept{std::move(text), dropped};
    if (seen.insert(kept).second) into.push_back(std::move(kept));
  };
  keep(layer, std::string(input), false);
  for (int depth = 0; depth < 3; ++depth) {
    std::vector<TText> next;
    for (const auto& [text, dropped] : layer) {
      keep(next, UnescapeJson(text), dropped);
      keep(next, DecodeReferences(text), dropped);
    }
    layer = std::move(next);
  }
  std::set<std::string> texts;
  for (const auto& [text, dropped] : seen) texts.insert(text);
  return {texts.begin(), texts.end()};
}

bool IsHttp(std::string_view link) {
  const auto starts = [&](std::string_view prefix) {
    if (link.size() < prefix.size()) return false;
    for (size_t i = 0; i < prefix.size(); ++i) {
      char c = link[i];
      if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
      if (c != prefix[i]) return false;
    }
    return true;
  };
  return starts("http://") || starts("https://");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, size_t size) {
  using namespace quorvane;
  FuzzedDataProvider provider(data, size);
  const int reader = provider.ConsumeIntegralInRange(0, 4);
  const TExactBytes input(provider.ConsumeRemainingBytesAsString());
  const std::string_view text = input.View();

  static constexpr TEngineKind kKinds[] = {TEngineKind::kBing, TEngineKind::kYahoo,
                                           TEngineKind::kYandex, TEngineKind::kDuckDuckGo,
                                           TEngineKind::kEcosia};
  const TSearchEngine& engine = EngineOf(kKinds[reader]);
  std::vector<TEngineResult> results;
  if (engine.kind == TEngineKind::kDuckDuckGo) {
    results = EngineJsonResults(engine, text);
  } else {
    TEngineTagReader tag_reader(engine);
    const auto take = [&](std::vector<TEngineResult> taken) {
      for (TEngineResult& result : taken) results.push_back(std::move(result));
    };
    THTMLParser parser;
    parser.HTML().SetText(EngineMarkup(engine, text));
    parser.OnFoundTag = [&](THTMLParser&, std::string_view tag) { take(tag_reader.TakeTag(tag)); };
    parser.Execute();
    take(tag_reader.Finish());
  }

  std::vector<std::string> decodings;
  std::set<std::string> found_links;  // each link looked for once: a long answer repeats them
  TLinkScanCounts counts;
  for (const TEngineResult& result : results) {
    const std::string link = TakeEngineLink(result.image, "*.jpg *.png *.gif .", counts);
    if (link.empty()) continue;
    Check(IsHttp(link), "a listed link is an http or https address", link);
    Check(!HoldsControlCharacter(link), "a listed link holds no control character", link);
    if (!found_links.insert(link).second) continue;
    if (decodings.empty()) decodings = Decodings(text);
    bool found = false;
    for (const std::string& decoded : decodings) {
      if (decoded.find(link) != std::string::npos) found = true;
    }
    Check(found, "a listed link occurs in the decoded input", link);
  }
  Check(counts.result_tags == static_cast<int>(results.size()), "every result is counted");

  const std::string token = DuckDuckGoToken(text);
  for (const char c : token) Check((c >= '0' && c <= '9') || c == '-', "token characters", token);
  Check(token.empty() || text.find("vqd=") != std::string_view::npos, "a token has its vqd=");
  Check(token.empty() || text.find(token) != std::string_view::npos, "the token is in the input",
        token);
  return 0;
}
