/*
 * Holds the table of search engines and the rules in which they differ: how an address is
 * recognised, how its pages are numbered and how results are read. RecogniseEngine picks a table
 * entry, EnginePageAddress numbers its pages, EngineMarkup turns an answer into markup, and
 * EngineResultsOfTag reads one tag of it. DuckDuckGo takes another path, through DuckDuckGoToken,
 * DuckDuckGoPageAddress and EngineJsonResults. The tag functions expect the text after the "<",
 * starting with the tag's name. The constant tables are the only shared state.
 */
#include "search/engines.h"

#include <array>
#include <nlohmann/json.hpp>

#include "common/json_read.h"
#include "common/text.h"
#include "search/address_parts.h"
#include "search/ecosia.h"
#include "search/engine_json.h"
#include "search/yandex_state.h"

namespace quorvane {
namespace {

using nlohmann::json;

// What engines that want a browser are sent; a plain client's name gets other pages or none.
constexpr std::string_view kBrowserAgent =
    "Mozilla/5.0 (X11; Linux x86_64; rv:128.0) Gecko/20100101 Firefox/128.0";
// Google answers a plain client with its basic page only when the client is a feature phone.
constexpr std::string_view kFeaturePhoneAgent =
    "Nokia6230i/2.0 (03.80) Profile/MIDP-2.0 Configuration/CLDC-1.1";

bool HasValue(std::string_view address, std::string_view name, std::string_view value) {
  const auto found = QueryValue(address, name);
  return found && *found == value;
}

bool HasParameter(std::string_view address, std::string_view name) {
  return QueryValue(address, name).has_value();
}

bool IsImageSearch(std::string_view address) {
  // Both spellings mean the same image search here; GoogleBasicAddress rewrites the second into
  // the first.
  return HasValue(address, "tbm", "isch") || HasValue(address, "udm", "2");
}

// The string at key of an object; empty when it is missing or no string.
std::string StringAt(const json& object, std::string_view key) {
  const json& found = JsonMember(object, key);
  return found.is_string() ? found.get<std::string>() : std::string();
}

// True when the class attribute's words include word.
bool HasClass(std::string_view tag, std::string_view word) {
  const auto classes = TagAttribute(tag, "class");
  if (!classes) return false;
  std::string_view rest = *classes;
  while (!rest.empty()) {
    const size_t blank = rest.find_first_of(" \t\r\n\f");
    // Whole words are compared, so "iusc" does not match a class named "iusc-wide".
    if (rest.substr(0, blank) == word) return true;
    if (blank == std::string_view::npos) break;
    // Two blanks in a row give an empty word, which equals no real class name.
    rest.remove_prefix(blank + 1);
  }
  return false;
}

bool IsTagBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\f'; }

// The characters that end an attribute's name (a blank, "=" or ">") and an unquoted value (a
// blank or ">") in a tag text; a table, as a reader looks at every character of its tags.
constexpr unsigned char kEndsName = 1;
// The two constants are separate bits, so one table entry can answer both questions.
constexpr unsigned char kEndsValue = 2;
constexpr std::array<unsigned char, 256> kTagStops = [] {
  std::array<unsigned char, 256> stops{};
  for (const char c : {' ', '\t', '\r', '\n', '\f', '>'}) {
    stops[static_cast<unsigned char>(c)] = kEndsName | kEndsValue;
  }
  // "=" does not end an unquoted value, so href=/a?b=c is read whole.
  stops['='] = kEndsName;
  return stops;
}();
bool Stops(char c, unsigned char what) {
  // The cast matters where char is signed: a byte above 127 would otherwise index before the
  // table.
  return (kTagStops[static_cast<unsigned char>(c)] & what) != 0;
}

// Writes "<" and ">" inside quoted attribute values as entities; comments stay as they are.
std::string GuardQuotedMarkup(std::string_view text) {
  // Once this is done, a ">" inside a quoted value can no longer be mistaken for the end of its
  // tag: title="a>b" becomes title="a&gt;b". TagAttribute turns the entities back through
  // DecodeEntities, so readers of the attribute get the original characters.
  std::string out;
  // Each guarded character grows from one byte to four; the extra sixteenth leaves room for some
  // of them without a new allocation.
  out.reserve(text.size() + text.size() / 16);
  size_t i = 0;
  while (i < text.size()) {
    if (text[i] != '<') {
      out += text[i++];
      continue;
    }
    if (text.substr(i, 4) == "<!--") {
      const size_t end = text.find("-->", i + 4);
      // A comment that is never closed runs to the end of the text and is copied whole.
      const size_t stop = end == std::string_view::npos ? text.size() : end + 3;
      out.append(text.substr(i, stop - i));
      i = stop;
      continue;
    }
    // A tag: copy through its ">", guarding the quoted values.
    out += text[i++];
    // A quote opens a value only after "=", with blanks allowed between. Elsewhere it is an
    // ordinary character, so a stray apostrophe in a tag does not swallow the text up to the next
    // one.
    bool after_equals = false;
    while (i < text.size() && text[i] != '>') {
      const char c = text[i];
      if ((c == '"' || c == '\'') && after_equals) {
        const size_t close = text.find(c, i + 1);
        // Without a closing quote, the value takes the rest of the text.
        const size_t stop = close == std::string_view::npos ? text.size() : close + 1;
        for (size_t j = i; j < stop; ++j) {
          if (text[j] == '<') {
            out += "&lt;";
          } else if (text[j] == '>') {
            out += "&gt;";
          } else {
            out += text[j];
          }
        }
        i = stop;
        after_equals = false;
        continue;
      }
      if (c == '=') {
        after_equals = true;
      } else if (!IsTagBlank(c)) {
        after_equals = false;
      }
      out += c;
      ++i;
    }
    // Copies the closing ">", unless the text ended inside the tag.
    if (i < text.size()) out += text[i++];
  }
  return out;
}

// Appends the UTF-8 form of a code point; nothing for one outside Unicode or a surrogate.
void AppendUtf8(std::string& out, std::uint32_t code) {
  if (code == 0 || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) return;
  if (code < 0x80) {
    out += static_cast<char>(code);
  } else if (code < 0x800) {
    // The lead byte takes the high bits and each following byte six more: 0xE9 becomes C3 A9, from
    // 0xE9 >> 6 = 3 and 0xE9 & 0x3F = 0x29.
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

// The longest reference DecodeEntities decodes, between its "&" and ";": "#x" and eight hex
// digits. A ";" farther away ends no reference.
constexpr size_t kLongestReference = 10;

// The code point of a numeric reference's digits ("39", "x2F"); nullopt when they are none.
std::optional<std::uint32_t> NumericReference(std::string_view digits) {
  int base = 10;
  if (!digits.empty() && (digits[0] == 'x' || digits[0] == 'X')) {
    base = 16;
    digits.remove_prefix(1);
  }
  // Eight digits are the most that surely fit: FFFFFFFF just fills 32 bits, so the sum below
  // cannot overflow.
  if (digits.empty() || digits.size() > 8) return std::nullopt;
  std::uint32_t code = 0;
  for (const char c : digits) {
    int digit = -1;
    if (c >= '0' && c <= '9') digit = c - '0';
    if (base == 16 && c >= 'a' && c <= 'f') digit = c - 'a' + 10;
    if (base == 16 && c >= 'A' && c <= 'F') digit = c - 'A' + 10;
    // Also refuses hex letters in a decimal reference, since they leave digit at -1.
    if (digit < 0) return std::nullopt;
    code = code * static_cast<std::uint32_t>(base) + static_cast<std::uint32_t>(digit);
  }
  return code;
}

}  // namespace

const std::vector<TSearchEngine>& SearchEngines() {
  // Built once, on the first call, and constant from then on, so the references and pointers that
  // EngineOf and QueryEngineNamed return stay valid. The numbers in a row are the first page's
  // offset and the step from page to page, both counted in the query parameter named before them.
  static const std::vector<TSearchEngine> kEngines = {
      {TEngineKind::kResultLinks, "result links", "start", 0, 20, ""},
      {TEngineKind::kGoogleBasic, "Google's basic page", "start", 0, 10, kFeaturePhoneAgent},
      {TEngineKind::kBing, "Bing", "first", 1, 35, kBrowserAgent,
       "https://www.bing.com/images/search?q="},
      {TEngineKind::kYahoo, "Yahoo", "b", 1, 60, kBrowserAgent,
       "https://images.search.yahoo.com/search/images?p="},
      {TEngineKind::kYandex, "Yandex", "p", 0, 1, kBrowserAgent,
       "https://yandex.com/images/search?text="},
      {TEngineKind::kDuckDuckGo, "DuckDuckGo", "s", 0, 100, kBrowserAgent,
       "https://duckduckgo.com/?iar=images&q="},
      {TEngineKind::kEcosia, "Ecosia", "p", 0, 1, kBrowserAgent,
       "https://www.ecosia.org/images?q="},
      {TEngineKind::kAnyPage, "the page", "", 0, 0, ""},
  };
  return kEngines;
}

const TSearchEngine& EngineOf(TEngineKind kind) {
  for (const TSearchEngine& engine : SearchEngines()) {
    if (engine.kind == kind) return engine;
  }
  // A kind without a row falls back to the first one, result links, so the order of the table
  // matters here.
  return SearchEngines().front();
}

bool IsSearchWords(std::string_view text) {
  text = Trim(text);
  if (text.empty() || text.find("://") != std::string_view::npos) return false;
  const size_t blank = text.find_first_of(" \t");
  // A blank decides before any dot does: "v1.2 logo" is search words, "example.com" is not, and
  // "oak" is.
  if (blank != std::string_view::npos) return true;
  return text.find_first_of("./") == std::string_view::npos;
}

const TSearchEngine* QueryEngineNamed(std::string_view name) {
  for (const TSearchEngine& engine : SearchEngines()) {
    // Engines without a query address cannot be asked by words, so their names are not found here.
    if (!engine.query_address.empty() && EqualsNoCase(engine.name, Trim(name))) return &engine;
  }
  return nullptr;
}

std::string QueryEngineNames() {
  std::string names;
  for (const TSearchEngine& engine : SearchEngines()) {
    if (engine.query_address.empty()) continue;
    if (!names.empty()) names += ", ";
    names += engine.name;
  }
  return names;
}

std::string QueryAddress(const TSearchEngine& engine, std::string_view words,
                         std::string_view base) {
  if (engine.query_address.empty()) return {};
  std::string address(engine.query_address);
  if (!base.empty()) {
    while (base.ends_with('/')) base.remove_suffix(1);
    address = std::string(base) + address.substr(OriginOf(address).size());
  }
  static constexpr char kHex[] = "0123456789ABCDEF";
  for (const char c : Trim(words)) {
    const auto byte = static_cast<unsigned char>(c);
    // Letters, digits and these four marks need no escape in a query. Everything else but a space
    // is written byte by byte, so a UTF-8 "é" becomes "%C3%A9".
    if ((byte >= 'a' && byte <= 'z') || (byte >= 'A' && byte <= 'Z') ||
        (byte >= '0' && byte <= '9') || c == '-' || c == '.' || c == '_' || c == '~') {
      address += c;
    } else if (c == ' ') {
      // A space becomes "+", and a "+" in the words is escaped as "%2B" below, so the two stay
      // distinct.
      address += '+';
    } else {
      address += '%';
      address += kHex[byte >> 4];
      address += kHex[byte & 15];
    }
  }
  return address;
}

bool IsGoogleHost(std::string_view host) {
  const std::string lowered = AsciiLower(host);
  std::string_view rest = lowered;
  const size_t at = rest.find("google.");
  if (at == std::string_view::npos || (at > 0 && rest[at - 1] != '.')) return false;
  rest.remove_prefix(at + 7);
  // One or two labels of letters after "google.": "com", "de", "co.uk".
  int labels = 0;
  while (!rest.empty()) {
    const size_t dot = rest.find('.');
    const std::string_view label = rest.substr(0, dot);
    if (label.empty()) return false;
    for (const char c : label) {
      if (c < 'a' || c > 'z') return false;
    }
    ++labels;
    if (dot == std::string_view::npos) break;
    rest.remove_prefix(dot + 1);
  }
  // "google.co.uk" has two labels and passes; "google.a.b.c" has three and does not. A bare
  // "google." has none.
  return labels >= 1 && labels <= 2;
}

const TSearchEngine& RecogniseEngine(std::string_view address, bool google_basic_page) {
  // The tests run from the most telling sign to the vaguest, and the first that fits wins.
  // Changing their order changes the engine for addresses that fit several, since many engines
  // share the parameter "q".
  if (IsImageSearch(address)) {
    const bool google = google_basic_page && IsGoogleHost(HostOf(address));
    return EngineOf(google ? TEngineKind::kGoogleBasic : TEngineKind::kResultLinks);
  }
  // "/images" with "q" is too common a shape to name an engine, so the host has to agree.
  if (PathOnly(address) == "/images" && HasParameter(address, "q") &&
      IsEcosiaHost(HostOf(address))) {
    return EngineOf(TEngineKind::kEcosia);
  }
  // An address already paged by "start" is kept with the result links, even if its path would fit
  // an engine below.
  if (address.find("&start=") != std::string_view::npos) return EngineOf(TEngineKind::kResultLinks);
  // Parameters of the path's last segment (Yahoo's ";_ylt=…;_ylu=…") name no other page.
  std::string_view path = PathOnly(address);
  // "/search/images;_ylt=x" is compared as "/search/images".
  path = path.substr(0, path.find(';'));
  if ((path == "/images/async" || path == "/images/search") && HasParameter(address, "q")) {
    return EngineOf(TEngineKind::kBing);
  }
  // Bing and Yandex share this path, and the name of the words' parameter tells them apart.
  if (path == "/images/search" && HasParameter(address, "text")) {
    return EngineOf(TEngineKind::kYandex);
  }
  if (path == "/search/images" && HasParameter(address, "p")) return EngineOf(TEngineKind::kYahoo);
  // Has to come before the test for "q" below, which a DuckDuckGo address would pass as well.
  if (HasValue(address, "iar", "images") || HasValue(address, "ia", "images")) {
    return EngineOf(TEngineKind::kDuckDuckGo);
  }
  if (HasParameter(address, "q") || HasParameter(address, "start")) {
    return EngineOf(TEngineKind::kResultLinks);
  }
  return EngineOf(TEngineKind::kAnyPage);
}

std::string EnginePageAddress(const TSearchEngine& engine, std::string_view address, int index) {
  // Sixty-four bits, since the step and the index may each be large 32-bit numbers whose product
  // would overflow.
  std::int64_t first = engine.first_offset;
  // Pages are counted from the offset the address already has, so index 0 is the page the user
  // gave. A value that is no number falls back to the engine's first offset.
  if (const auto own = QueryValue(address, engine.offset_name)) {
    first = ParseInt32(*own).value_or(static_cast<std::int32_t>(engine.first_offset));
  }
  std::int64_t step = engine.step;
  if (engine.kind == TEngineKind::kBing) {
    if (const auto count = QueryValue(address, "count")) {
      // A count of zero or less is ignored, as the pages would then not move forward.
      if (const auto value = ParseInt32(*count); value && *value > 0) step = *value;
    }
  }
  // Bing with no offset of its own gives 1 + 35 * 2 = 71 for index 2; with first=36 and count=50,
  // index 1 gives 86.
  return WithQueryValue(address, engine.offset_name, std::to_string(first + step * index));
}

std::string GoogleBasicAddress(std::string_view address) {
  std::string basic = std::string(OriginOf(address)) + "/wml/search";
  const size_t mark = address.find('?', OriginOf(address).size());
  if (mark == std::string_view::npos) return basic;
  std::string_view query = address.substr(mark + 1);
  query = query.substr(0, query.find('#'));
  char separator = '?';
  while (true) {
    const size_t amp = query.find('&');
    std::string_view item = query.substr(0, amp);
    const std::string_view name = item.substr(0, item.find('='));
    // Puts the image search in its other spelling. "?lr=x&q=cat&udm=2" comes out as
    // "?q=cat&tbm=isch".
    if (item == "udm=2") item = "tbm=isch";
    if (name != "lr" && name != "cr" && !item.empty()) {
      basic += separator;
      basic += item;
      // Switched only once an item has been written, so dropping the first items leaves no "&"
      // right after the path.
      separator = '&';
    }
    if (amp == std::string_view::npos) break;
    query.remove_prefix(amp + 1);
  }
  return basic;
}

std::string DuckDuckGoToken(std::string_view page) {
  size_t at = page.find("vqd=");
  while (at != std::string_view::npos) {
    size_t i = at + 4;
    // The token may be quoted or bare: both vqd="4-12" and vqd=4-12& give "4-12".
    if (i < page.size() && (page[i] == '"' || page[i] == '\'')) ++i;
    const size_t begin = i;
    while (i < page.size() && ((page[i] >= '0' && page[i] <= '9') || page[i] == '-')) ++i;
    if (i > begin) return std::string(page.substr(begin, i - begin));
    // This place had no digits or dashes after the mark, so the search goes on to the next one.
    at = page.find("vqd=", at + 4);
  }
  return {};
}

std::string DuckDuckGoPageAddress(std::string_view address, std::string_view token, int index) {
  // The words are taken as written in the address, still escaped, and so must not be escaped
  // again.
  const std::string_view query = QueryValue(address, "q").value_or("");
  const auto& engine = EngineOf(TEngineKind::kDuckDuckGo);
  // The offset goes up by 100 a page: index 2 asks for s=200.
  return std::string(OriginOf(address)) + "/i.js?o=json&q=" + std::string(query) +
         "&l=wt-wt&vqd=" + std::string(token) +
         "&p=1&s=" + std::to_string(engine.first_offset + engine.step * index);
}

std::vector<std::string> EngineHeaders(const TSearchEngine& engine, std::string_view address) {
  if (engine.kind == TEngineKind::kDuckDuckGo) {
    return {"Referer: " + std::string(OriginOf(address)) + "/"};
  }
  return {};
}

std::string EngineMarkup(const TSearchEngine& engine, std::string_view text) {
  switch (engine.kind) {
    case TEngineKind::kDuckDuckGo:
      // Its results are read by EngineJsonResults, so there is no markup to scan.
      return {};
    case TEngineKind::kYahoo: {
      const json answer = ReadJson(text);
      // Yahoo's answer may be JSON with the markup in "html". Anything else leaves the switch and
      // is treated as a plain HTML page.
      if (answer.is_object()) return GuardQuotedMarkup(StringAt(answer, "html"));
      break;
    }
    case TEngineKind::kYandex: {
      const json answer = ReadJson(text);
      // A Yandex answer that is no JSON object is taken for an HTML page; an object without a
      // "blocks" array gives empty markup.
      if (!answer.is_object()) break;
      // Each block's markup on its own: a "<" between two blocks ends a tag left open by the
      // first, so no tag is made of two blocks' pieces.
      std::string markup;
      if (const auto blocks = answer.find("blocks"); blocks != answer.end() && blocks->is_array()) {
        for (const json& block : *blocks) {
          if (!markup.empty()) markup += '<';
          markup += GuardQuotedMarkup(StringAt(block, "html"));
        }
      }
      return markup;
    }
    default:
      break;
  }
  return GuardQuotedMarkup(text);
}

std::optional<TEngineResult> EngineResultOfTag(const TSearchEngine& engine, std::string_view tag) {
  std::optional<std::string> data;
  std::string_view image_key;
  std::string_view page_key;
  switch (engine.kind) {
    case TEngineKind::kBing:
      if (TagName(tag) != "a" || !HasClass(tag, "iusc")) return std::nullopt;
      data = TagAttribute(tag, "m");
      image_key = "murl";
      page_key = "purl";
      break;
    case TEngineKind::kYahoo:
      if (TagName(tag) != "li") return std::nullopt;
      data = TagAttribute(tag, "data");
      image_key = "ourl";
      page_key = "rurl";
      break;
    case TEngineKind::kYandex:
      // The class alone decides here, whatever the tag's name.
      if (!HasClass(tag, "serp-item")) return std::nullopt;
      data = TagAttribute(tag, "data-bem");
      break;
    default:
      return std::nullopt;
  }
  if (!data) return std::nullopt;
  // TagAttribute has already decoded the entities, so quotes written as &quot; are real quotes
  // again when the JSON is read.
  const json value = ReadJson(*data);
  TEngineResult result;
  if (engine.kind == TEngineKind::kYandex) {
    // Read in place: a value is never copied.
    const json& item = JsonMember(value, "serp-item");
    result.image = StringAt(item, "img_href");
    // The preview is a second choice, used when "img_href" gave nothing. The test for an empty
    // array has to come before front(), which is undefined on one.
    if (const json& preview = JsonMember(item, "preview");
        result.image.empty() && preview.is_array() && !preview.empty()) {
      result.image = StringAt(preview.front(), "url");
    }
    result.page = StringAt(JsonMember(item, "snippet"), "url");
  } else {
    result.image = StringAt(value, image_key);
    if (result.image.empty() && engine.kind == TEngineKind::kYahoo) {
      // "iurl" stands in only when "ourl" is missing, empty or no string.
      result.image = StringAt(value, "iurl");
    }
    result.page = StringAt(value, page_key);
  }
  // Returned even when an address was not found, so a caller has to expect an empty image or page.
  return result;
}

std::vector<TEngineResult> EngineResultsOfTag(const TSearchEngine& engine, std::string_view tag) {
  if (engine.kind == TEngineKind::kYandex) {
    // A value here is final even if its list is empty; only nullopt lets the tag be read in the
    // "serp-item" shape.
    if (std::optional<std::vector<TEngineResult>> state = YandexStateResults(tag)) {
      return std::move(*state);
    }
  }
  std::vector<TEngineResult> results;
  if (std::optional<TEngineResult> result = EngineResultOfTag(engine, tag)) {
    results.push_back(std::move(*result));
  }
  return results;
}

bool TagHasClass(std::string_view tag, std::string_view word) { return HasClass(tag, word); }

std::string JsonStringAt(const json& object, std::string_view key) { return StringAt(object, key); }

std::vector<TEngineResult> EngineJsonResults(const TSearchEngine& engine, std::string_view text) {
  std::vector<TEngineResult> results;
  if (engine.kind != TEngineKind::kDuckDuckGo) return results;
  const json answer = ReadJson(text);
  if (!answer.is_object()) return results;
  const auto list = answer.find("results");
  if (list == answer.end() || !list->is_array()) return results;
  for (const json& item : *list) {
    // An item without an image address still becomes a result, with an empty image, so the length
    // of the list matches the answer's.
    results.push_back({StringAt(item, "image"), StringAt(item, "url")});
  }
  return results;
}

std::string DecodeEntities(std::string_view text) {
  static constexpr std::pair<std::string_view, std::string_view> kNamed[] = {
      {"amp", "&"}, {"lt", "<"}, {"gt", ">"}, {"quot", "\""}, {"apos", "'"}, {"nbsp", "\xC2\xA0"},
  };
  std::string out;
  out.reserve(text.size());
  // One pass, and decoded text is not looked at again: "&amp;lt;" becomes "&lt;", not "<".
  size_t i = 0;
  while (i < text.size()) {
    const size_t amp = text.find('&', i);
    if (amp == std::string_view::npos) {
      out.append(text.substr(i));
      break;
    }
    out.append(text.substr(i, amp - i));
    i = amp + 1;
    // The ";" is looked for only as far as the longest reference reaches, so that each "&"
    // costs a bounded look whatever follows it.
    const size_t semicolon = text.substr(i, kLongestReference + 1).find(';');
    if (semicolon == std::string_view::npos) {
      // i already stands past the "&", so the text behind it is copied in the next round.
      out += '&';
      continue;
    }
    const std::string_view name = text.substr(i, semicolon);
    bool decoded = false;
    if (!name.empty() && name[0] == '#') {
      // Tested here as well as in AppendUtf8, which would drop such a code silently. This way a
      // reference like "&#0;" stays in the text as written.
      if (const auto code = NumericReference(name.substr(1));
          code && *code > 0 && *code <= 0x10FFFF && !(*code >= 0xD800 && *code <= 0xDFFF)) {
        AppendUtf8(out, *code);
        decoded = true;
      }
    } else {
      for (const auto& [entity, character] : kNamed) {
        // Compared with case, so "&AMP;" is left as it is.
        if (name == entity) {
          out.append(character);
          decoded = true;
          break;
        }
      }
    }
    if (decoded) {
      // semicolon counts from i, not from the start of text. In "&amp;" i is 1 and semicolon 3, so
      // i moves to 5, just past the reference.
      i += semicolon + 1;
    } else {
      // An unknown reference such as "&copy;" survives whole: the "&" is written here and the rest
      // follows in the next round.
      out += '&';
    }
  }
  return out;
}

std::string TagName(std::string_view tag) { return AsciiLower(TagNameAsWritten(tag)); }

TTagAttributeReader::TTagAttributeReader(std::string_view tag) : tag_(tag) {
  while (at_ < tag_.size() && !IsTagBlank(tag_[at_]) && tag_[at_] != '>') ++at_;  // the name
}

bool TTagAttributeReader::Next(std::string_view& name, std::string_view& value) {
  const std::string_view tag = tag_;
  size_t i = at_;
  while (i < tag.size() && (IsTagBlank(tag[i]) || tag[i] == '/')) ++i;
  if (i >= tag.size() || tag[i] == '>') {
    // Moves to the end, so that further calls return false too.
    at_ = tag.size();
    return false;
  }
  const size_t name_begin = i;
  while (i < tag.size() && !Stops(tag[i], kEndsName)) ++i;
  // The name is empty when a "=" comes first. The branch below then steps over that "=", so every
  // successful call moves forward and a loop over Next ends.
  name = tag.substr(name_begin, i - name_begin);
  while (i < tag.size() && IsTagBlank(tag[i])) ++i;
  // Cleared first, so an attribute without "=" does not keep the value of the one before.
  value = {};
  if (i < tag.size() && tag[i] == '=') {
    ++i;
    while (i < tag.size() && IsTagBlank(tag[i])) ++i;
    if (i < tag.size() && (tag[i] == '"' || tag[i] == '\'')) {
      const char quote = tag[i];
      const size_t close = tag.find(quote, i + 1);
      // A quote that is never closed gives a value reaching to the end of the tag, and the next
      // call finds nothing more.
      const size_t end = close == std::string_view::npos ? tag.size() : close;
      // A view into the tag with its entities still in place; TagAttribute decodes the one value
      // it returns.
      value = tag.substr(i + 1, end - i - 1);
      i = close == std::string_view::npos ? tag.size() : close + 1;
    } else {
      const size_t begin = i;
      while (i < tag.size() && !Stops(tag[i], kEndsValue)) ++i;
      value = tag.substr(begin, i - begin);
    }
  }
  at_ = i;
  return true;
}

std::optional<std::string> TagAttribute(std::string_view tag, std::string_view name) {
  TTagAttributeReader reader(tag);
  std::string_view attribute, value;
  while (reader.Next(attribute, value)) {
    // The first attribute of that name wins. One without a value gives an empty string, which
    // differs from the nullopt for a missing one.
    if (EqualsNoCase(attribute, name)) return DecodeEntities(value);
  }
  return std::nullopt;
}

std::string_view TagNameAsWritten(std::string_view tag) {
  size_t end = 0;
  while (end < tag.size() && !IsTagBlank(tag[end]) && tag[end] != '>' && tag[end] != '/') ++end;
  // A view into tag, so comparing a name costs no allocation; TagName makes the lower-cased copy.
  return tag.substr(0, end);
}

}  // namespace quorvane
