// The image searches "Get image links" knows: how an address is recognised, how each next page's
// address is made, what its pages are fetched with and where a result's full-size address and
// its page sit in them. Pure text work on page text, no network; any thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quorvane {

enum class TEngineKind {
  kResultLinks,  // a result page whose links carry "?imgurl="
  kGoogleBasic,  // Google's image search, read through its basic page for feature phones
  kBing,
  kYahoo,
  kYandex,
  kDuckDuckGo,
  kEcosia,
  kAnyPage,  // any other page: its images, and the pages after it that it names
};

struct TSearchEngine {
  TEngineKind kind;
  std::string_view name;         // for reports: "Bing"
  std::string_view offset_name;  // the query parameter that names the page ("start", "first")
  std::int64_t first_offset;     // its value on the first page when the address has none
  std::int64_t step;             // added from page to page
  std::string_view agent;        // the agent its pages are fetched with; empty: the page reader's
  // The address a search for words starts from, the words (encoded) appended; empty for one that
  // takes no plain query.
  std::string_view query_address = {};
};

// Each row of the table, kResultLinks first.
const std::vector<TSearchEngine>& SearchEngines();
const TSearchEngine& EngineOf(TEngineKind kind);

// The engine of an address, by its path and query, so that any host can stand in for an engine:
// "/images/async" or "/images/search" with "q=" is Bing, "/images/search" with "text=" Yandex,
// "/search/images" with "p=" Yahoo, "/images" with "q=" on an Ecosia host (ecosia.h) Ecosia,
// (parameters after a ";" in the path, Yahoo's ";_ylt=…", are left out of the path compared),
// "iar=images" or "ia=images" DuckDuckGo. Before them: a google.<tld> host with "tbm=isch" or
// "udm=2" is Google's basic page when google_basic_page is set; any address with "tbm=isch" or
// "udm=2" or holding "&start=" is kResultLinks, and so is one with a query parameter "q" or "start"
// (a search whose result pages are stepped by "start"). Every other address is kAnyPage.
const TSearchEngine& RecogniseEngine(std::string_view address, bool google_basic_page = true);

// True for text typed where an address goes that is words to search for: no "://" in it, and a
// blank between two words or neither "." nor "/" ("cute cats", "owls"; not "example.org/cats").
bool IsSearchWords(std::string_view text);

// The engine that takes a plain query named name (any case: "Bing", "duckduckgo"); nullptr for
// none.
const TSearchEngine* QueryEngineNamed(std::string_view name);

// The names of the engines that take a plain query, in table order, joined by ", ".
std::string QueryEngineNames();

// The address of a search for words on engine: its query address with the words, trimmed,
// appended (letters, digits and "-._~" as they are, a blank as "+", every other byte as %XX).
// With base ("http://127.0.0.1:8080"), the address's scheme and host are base's instead. Empty
// for an engine that takes no plain query.
std::string QueryAddress(const TSearchEngine& engine, std::string_view words,
                         std::string_view base = {});

// True for a google.<tld> host ("www.google.com", "images.google.co.uk"), any case.
bool IsGoogleHost(std::string_view host);

// The address of page index (0 for the first) of an engine other than kResultLinks, from the
// address the user gave (Google's: the address the user sees; GoogleBasicAddress is fetched): its
// offset parameter set to the address's own value (the engine's first offset when it has none or no
// number) plus index steps. Bing steps by the address's "count" when it names one. DuckDuckGo's
// pages need its token: see DuckDuckGoPageAddress.
std::string EnginePageAddress(const TSearchEngine& engine, std::string_view address, int index);

// Google's basic page for a Google image search address: the same host with the path
// "/wml/search", "udm=2" read as "tbm=isch", and "lr" and "cr" left out (a language or country
// made the page answer nothing). Other parameters stay in their order.
std::string GoogleBasicAddress(std::string_view address);

// DuckDuckGo's token ("vqd") in its search page: the digits and "-" after "vqd=" (quoted or
// not). Empty when the page holds none.
std::string DuckDuckGoToken(std::string_view page);

// The JSON answer of DuckDuckGo's page index for the address the user gave.
std::string DuckDuckGoPageAddress(std::string_view address, std::string_view token, int index);

// Request headers an engine's page wants beside its agent ("Referer: ..."), for a page of the
// address the user gave.
std::vector<std::string> EngineHeaders(const TSearchEngine& engine, std::string_view address);

// One result of an engine: the full-size image and the page it sits on, decoded.
struct TEngineResult {
  std::string image;
  std::string page;
};

// The markup of an engine's answer for the tag scanner: Yahoo's JSON "html", Yandex's
// blocks' "html" one after the other (a "<" between two), or the text itself when it is no such
// JSON; in each, "<" and
// ">" inside quoted attribute values written as entities, since the scanner ends a tag at any
// ">" (the attribute is decoded before it is read). Empty for DuckDuckGo (a JSON answer).
std::string EngineMarkup(const TSearchEngine& engine, std::string_view text);

// The result a tag text of the scanner («a class="iusc" m="{...}">») holds for the engine:
// Bing's "a" of class "iusc" (m: murl, purl), Yahoo's "li" with data (ourl or iurl, rurl),
// Yandex's element of class "serp-item" with data-bem (img_href, snippet.url). The attribute's
// entities are decoded, then its JSON read (ReadJson: JSON nesting deeper than kMaxJsonNesting
// is no JSON). nullopt when the tag has none of these shapes; a result with an empty image when
// it has one but its JSON holds no address.
std::optional<TEngineResult> EngineResultOfTag(const TSearchEngine& engine, std::string_view tag);

// Every result a tag text holds for the engine: EngineResultOfTag's one, or Yandex's results in
// a data-state (YandexStateResults). Empty when the tag holds none.
std::vector<TEngineResult> EngineResultsOfTag(const TSearchEngine& engine, std::string_view tag);

// The results of a JSON answer (DuckDuckGo's: results[].image, results[].url). Empty for
// anything else, or text that is no such JSON.
std::vector<TEngineResult> EngineJsonResults(const TSearchEngine& engine, std::string_view text);

// Decodes the character references of HTML text: the named ones "&amp;", "&lt;", "&gt;",
// "&quot;", "&apos;", "&nbsp;" and numeric ones ("&#39;", "&#x2F;", at most 10 characters
// between "&" and ";"), a ";" required. Anything else stays as written. Linear in the text.
std::string DecodeEntities(std::string_view text);

// The value of attribute name (any case) of a tag text as the scanner gives it («a x="1" y=2>»),
// entities decoded; nullopt when the tag has no such attribute.
std::optional<std::string> TagAttribute(std::string_view tag, std::string_view name);

// True when the class attribute of a tag text names word among its words.
bool TagHasClass(std::string_view tag, std::string_view word);

// The tag's name, lowered («a» of «A href=x>»).
std::string TagName(std::string_view tag);
// The tag's name as written («A» of «A href=x>»).
std::string_view TagNameAsWritten(std::string_view tag);

// The attributes of a tag text in order, cut as TagAttribute cuts them, without copying: a
// reader of a tag's many attributes walks the tag once.
class TTagAttributeReader {
 public:
  explicit TTagAttributeReader(std::string_view tag);
  // The next attribute's name and its value as written (entities not decoded; empty for an
  // attribute without "="); false after the last. The views point into the tag.
  bool Next(std::string_view& name, std::string_view& value);

 private:
  std::string_view tag_;
  size_t at_ = 0;
};

}  // namespace quorvane
