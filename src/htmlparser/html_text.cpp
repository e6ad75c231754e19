#include "htmlparser/html_text.h"

#include <cstring>

namespace quorvane {
namespace {

constexpr std::string_view kSchemeSeparator = "://";
constexpr std::string_view kMailto = "MAILTO:";

char UpperAscii(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 32) : c; }

bool EqualsNoCaseAt(std::string_view text, size_t at, std::string_view needle) {
  for (size_t i = 0; i < needle.size(); ++i) {
    if (UpperAscii(text[at + i]) != UpperAscii(needle[i])) return false;
  }
  return true;
}

}  // namespace

size_t FindNoCase(std::string_view text, std::string_view needle) {
  if (needle.empty() || needle.size() > text.size()) return std::string_view::npos;
  const char first_upper = UpperAscii(needle[0]);
  const char first_lower = (first_upper >= 'A' && first_upper <= 'Z')
                               ? static_cast<char>(first_upper + 32)
                               : first_upper;
  const size_t last_start = text.size() - needle.size();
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
  bool in_quotes = false;
  size_t stop = start;
  for (; stop < tag.size(); ++stop) {
    const char c = tag[stop];
    if (c == '"') in_quotes = !in_quotes;
    if ((c == ' ' && !in_quotes) || c == '>' || stop + 1 == tag.size()) break;
  }
  return tag.substr(start, stop - start + 1);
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
  const std::string_view rest = CutProtocol(url, true).rest;
  const size_t last_slash = rest.rfind('/');
  const std::string_view segment =
      last_slash == std::string_view::npos ? rest : rest.substr(last_slash + 1);
  if (segment.find('.') == std::string_view::npos) return {};
  return segment.substr(0, segment.find('?'));
}

std::string_view FileNameExtension(std::string_view file_name) {
  const size_t delimiter = file_name.find_last_of(".\\:");
  if (delimiter == std::string_view::npos || file_name[delimiter] != '.') return {};
  return file_name.substr(delimiter);
}

}  // namespace quorvane
