/*
 * Cuts a web address into host, origin, path and query values by searching for its separators;
 * nothing is decoded or checked for validity. PathOnly, OriginOf, QueryOf and WithQueryValue all
 * measure from AfterHost, the point where the host part stops. The text results are views into the
 * caller's address and must not outlive it, except for WithQueryValue, which builds a new string.
 */
#include "search/address_parts.h"

#include "common/text.h"

namespace quorvane {
namespace {

// The first "/", "?" or "#" of text from start on, npos for none. (find_first_of calls memchr on
// the three characters for every character of the host.)
size_t HostEnd(std::string_view text, size_t start = 0) {
  for (size_t i = start; i < text.size(); ++i) {
    if (text[i] == '/' || text[i] == '?' || text[i] == '#') return i;
  }
  return std::string_view::npos;
}

// Where the part after the host begins: the first "/", "?" or "#" after "://" (or the end).
size_t AfterHost(std::string_view address) {
  const size_t scheme = address.find("://");
  const size_t start = scheme == std::string_view::npos ? 0 : scheme + 3;
  const size_t end = HostEnd(address, start);
  return end == std::string_view::npos ? address.size() : end;
}

// The query of an address without its "?", up to any fragment.
std::string_view QueryOf(std::string_view address) {
  const size_t mark = address.find('?', AfterHost(address));
  if (mark == std::string_view::npos) return {};
  std::string_view query = address.substr(mark + 1);
  return query.substr(0, query.find('#'));
}

}  // namespace

std::string_view HostOf(std::string_view address) {
  const size_t scheme = address.find("://");
  if (scheme == std::string_view::npos) return {};
  std::string_view rest = address.substr(scheme + 3);
  // The cut comes first, so that an "@" or ":" in the path or query is not taken for a user or a
  // port.
  rest = rest.substr(0, HostEnd(rest));
  // The user part goes before the port is looked for, because "user:word@host" has a ":" of its
  // own.
  if (const size_t at = rest.rfind('@'); at != std::string_view::npos) rest = rest.substr(at + 1);
  return rest.substr(0, rest.find(':'));
}

std::string_view PathOf(std::string_view address) {
  const size_t scheme = address.find("://");
  const size_t start = scheme == std::string_view::npos ? 0 : scheme + 3;
  const size_t slash = address.find('/', start);
  return slash == std::string_view::npos ? std::string_view() : address.substr(slash);
}

std::string_view PathOnly(std::string_view address) {
  const size_t start = AfterHost(address);
  if (start >= address.size() || address[start] != '/') return {};
  std::string_view path = address.substr(start);
  return path.substr(0, path.find_first_of("?#"));
}

std::string_view OriginOf(std::string_view address) {
  return address.substr(0, AfterHost(address));
}

std::optional<std::string_view> QueryValue(std::string_view address, std::string_view name) {
  std::string_view query = QueryOf(address);
  while (!query.empty()) {
    const size_t amp = query.find('&');
    const std::string_view item = query.substr(0, amp);
    const size_t equals = item.find('=');
    // Without a "=", equals is npos and substr keeps the whole item, which is then the name.
    if (item.substr(0, equals) == name) {
      return equals == std::string_view::npos ? std::string_view() : item.substr(equals + 1);
    }
    if (amp == std::string_view::npos) break;
    query.remove_prefix(amp + 1);
  }
  return std::nullopt;
}

std::string WithQueryValue(std::string_view address, std::string_view name,
                           std::string_view value) {
  const std::string item = std::string(name) + "=" + std::string(value);
  const size_t mark = address.find('?', AfterHost(address));
  const size_t fragment = address.find('#', AfterHost(address));
  if (mark == std::string_view::npos || (fragment != std::string_view::npos && fragment < mark)) {
    const size_t at = fragment == std::string_view::npos ? address.size() : fragment;
    return std::string(address.substr(0, at)) + "?" + item + std::string(address.substr(at));
  }
  const size_t end = fragment == std::string_view::npos ? address.size() : fragment;
  size_t begin = mark + 1;
  while (begin <= end) {
    size_t amp = address.find('&', begin);
    // Clamped to the end of the query, so that an "&" inside the fragment is not taken for a
    // separator.
    if (amp == std::string_view::npos || amp > end) amp = end;
    const std::string_view current = address.substr(begin, amp - begin);
    if (current.substr(0, current.find('=')) == name) {
      return std::string(address.substr(0, begin)) + item + std::string(address.substr(amp));
    }
    begin = amp + 1;
  }
  // An empty query or one ending in "&" needs no further separator: "?" becomes "?s=35", while
  // "?x=1" becomes "?x=1&s=35".
  const bool bare = end == mark + 1 || address[end - 1] == '&';
  return std::string(address.substr(0, end)) + (bare ? "" : "&") + item +
         std::string(address.substr(end));
}

bool IsHttpAddress(std::string_view address) {
  return (StartsWithNoCase(address, "http://") || StartsWithNoCase(address, "https://")) &&
         !HostOf(address).empty();
}

std::string_view PathName(std::string_view address) {
  // Working on PathOnly keeps a "/" inside the query, as in "?u=a/b", from being taken for the
  // last one.
  const std::string_view path = PathOnly(address);
  const size_t slash = path.rfind('/');
  return slash == std::string_view::npos ? std::string_view() : path.substr(slash + 1);
}

}  // namespace quorvane
