/*
 * Finds attributes in tag text, unwraps their values and cuts addresses into parts. A value is
 * reached in two steps: GetAttribute's result goes to GetAttrValue, which leaves the quotes to
 * TextAfterChar. SplitURL and URLFileName share CutProtocol and must keep cutting the last segment
 * by the same rules. Nothing is stored between calls, and a returned view is valid only as long as
 * the text it points into.
 */
#include "htmlparser/html_text.h"

#include <cstring>

#include "common/text.h"

namespace quorvane {
namespace {

constexpr std::string_view kSchemeSeparator = "://";
constexpr std::string_view kMailto = "MAILTO:";

bool IsAsciiLetter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

// Reads text without a length check, so the caller must ensure that at + needle.size() lies within
// text.
bool EqualsNoCaseAt(std::string_view text, size_t at, std::string_view needle) {
  for (size_t i = 0; i < needle.size(); ++i) {
    if (AsciiUpper(text[at + i]) != AsciiUpper(needle[i])) return false;
  }
  return true;
}

}  // namespace

size_t FindNoCase(std::string_view text, std::string_view needle) {
  if (needle.empty() || needle.size() > text.size()) return std::string_view::npos;
  const size_t last_start = text.size() - needle.size();
  // A needle with a character that has no other case ("://", "MAILTO:") is searched by that
  // character with memchr; only the places where it occurs are compared.
  size_t anchor = 0;
  while (anchor < needle.size() && IsAsciiLetter(needle[anchor])) ++anchor;
  if (anchor < needle.size()) {
    const char* const base = text.data();
    size_t from = anchor;
    // For "MAILTO:" in "x mailto:a" the anchor is the colon at 6, so places 6 to 9 are searched;
    // the hit at 8 is compared from 2.
    const size_t to = last_start + anchor + 1;  // the anchor's places that leave room for needle
    while (from < to) {
      const void* hit = std::memchr(base + from, needle[anchor], to - from);
      if (hit == nullptr) return std::string_view::npos;
      const auto at = static_cast<size_t>(static_cast<const char*>(hit) - base) - anchor;
      if (EqualsNoCaseAt(text, at, needle)) return at;
      from = at + anchor + 1;
    }
    return std::string_view::npos;
  }
  const char first_upper = AsciiUpper(needle[0]);
  // The needle holds only letters here, so adding 32 to the upper-case form gives the lower-case
  // one.
  const char first_lower = static_cast<char>(first_upper + 32);
  for (size_t at = 0; at <= last_start; ++at) {
    const char c = text[at];
    if (c != first_upper && c != first_lower) continue;
    if (EqualsNoCaseAt(text, at + 1, needle.substr(1))) return at;
  }
  return std::string_view::npos;
}

std::string_view GetAttribute(std::string_view tag, std::string_view name) {
  const size_t start = FindNoCase(tag, name);
  if (start == std::string_view::npos) return {};
  // The walk stops at a blank outside double quotes, at any ">", or at the last character.
  const char* const base = tag.data();
  // A match means that tag is not empty, so this cannot wrap around.
  const size_t last = tag.size() - 1;
  bool in_quotes = false;
  size_t at = start;
  while (true) {
    if (in_quotes) {
      // Inside quotes only the closing quote and ">" matter: jump to the nearer one.
      const size_t rest = last + 1 - at;
      const auto* quote = static_cast<const char*>(std::memchr(base + at, '"', rest));
      const size_t span = quote ? static_cast<size_t>(quote - (base + at)) : rest;
      // The search stops before the quote, so a ">" within the value still ends the attribute.
      const auto* close = static_cast<const char*>(std::memchr(base + at, '>', span));
      if (close != nullptr) return tag.substr(start, static_cast<size_t>(close - base) - start + 1);
      if (quote == nullptr) return tag.substr(start);
      // Landing on the closing quote lets the toggle below leave the quoted state.
      at = static_cast<size_t>(quote - base);
    }
    const char c = tag[at];
    if (c == '"') in_quotes = !in_quotes;
    if ((c == ' ' && !in_quotes) || c == '>' || at == last) break;
    ++at;
  }
  // The stopping character is included: "href" in «a href="x y" id=1>» gives «href="x y" » with
  // its blank.
  return tag.substr(start, at - start + 1);
}

std::string_view GetAttrValue(std::string_view attribute) {
  const size_t equals = attribute.find('=');
  const std::string_view value =
      equals == std::string_view::npos ? attribute : attribute.substr(equals + 1);
  return TextAfterChar(value, '"');
}

std::string_view TextAfterChar(std::string_view text, char c) {
  const size_t first = text.find(c);
  if (first == std::string_view::npos) return text;
  const std::string_view rest = text.substr(first + 1);
  return rest.substr(0, rest.find(c));
}

namespace {

// The address without its protocol, and the protocol, as SplitURL's first step cuts them.
struct TProtocolCut {
  std::string_view protocol;
  std::string_view rest;
};

// A "://" anywhere wins over "MAILTO:". The protocol view points into url or at a constant, so it
// outlives the call.
TProtocolCut CutProtocol(std::string_view url, bool mailto_any_case) {
  const size_t separator = url.find(kSchemeSeparator);
  if (separator != std::string_view::npos) {
    return {url.substr(0, separator), url.substr(separator + kSchemeSeparator.size())};
  }
  const size_t mailto = mailto_any_case ? FindNoCase(url, kMailto) : url.find(kMailto);
  if (mailto != std::string_view::npos) {
    // The first seven characters go, wherever "MAILTO:" stood.
    return {kMailto, url.substr(kMailto.size())};
  }
  return {"http", url};
}

}  // namespace

TURLParts SplitURL(std::string_view url) {
  TURLParts parts;
  if (url.empty()) return parts;
  const TProtocolCut cut = CutProtocol(url, false);
  parts.protocol = cut.protocol;
  const size_t last_slash = cut.rest.rfind('/');
  const size_t segment_start = last_slash == std::string_view::npos ? 0 : last_slash + 1;
  parts.path = cut.rest.substr(0, segment_start);
  const std::string_view segment = cut.rest.substr(segment_start);
  // The dot may stand in the query: "list?v=1.2" gives the file name "list", while "list?v=1" goes
  // whole into the path as "list?v=1/".
  if (segment.find('.') == std::string_view::npos) {
    parts.path += segment;
    if (parts.path.empty() || parts.path.back() != '/') parts.path += '/';
  } else if (const size_t question = segment.find('?'); question != std::string_view::npos) {
    parts.file_name = segment.substr(0, question);
    parts.parameters = segment.substr(question + 1);
  } else {
    parts.file_name = segment;
  }
  return parts;
}

std::string_view URLFileName(std::string_view url) {
  if (url.empty()) return {};
  // Letter case must not matter here, because SplitURL would be given "mailto:" in upper case.
  const std::string_view rest = CutProtocol(url, true).rest;
  const size_t last_slash = rest.rfind('/');
  const std::string_view segment =
      last_slash == std::string_view::npos ? rest : rest.substr(last_slash + 1);
  if (segment.find('.') == std::string_view::npos) return {};
  return segment.substr(0, segment.find('?'));
}

std::string_view FileNameExtension(std::string_view file_name) {
  // The index is one past the character looked at, so the unsigned count can end at zero. "a.b\c"
  // stops at the backslash and gives an empty result.
  for (size_t at = file_name.size(); at > 0; --at) {
    const char c = file_name[at - 1];
    if (c == '.') return file_name.substr(at - 1);
    if (c == '\\' || c == ':') break;
  }
  return {};
}

}  // namespace quorvane
