#include "search/page_images.h"

#include <curl/curl.h>

#include <array>
#include <bit>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <utility>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "common/text.h"
#include "htmlparser/html_text.h"
#include "search/address_parts.h"
#include "search/engines.h"

namespace quorvane {
namespace {

// The blanks of HTML: space, tab, line feed, form feed, carriage return.
bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\f' || c == '\r'; }
bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// The attributes a lazy-loading script reads the real address from, with one address each.
constexpr std::string_view kLazyAttributes[] = {"data-src", "data-lazy-src", "data-original",
                                                "data-lazy", "data-full-url"};

// The extensions of the path an <a href> must end in to count as an image file; each holds one
// ".", its first character.
constexpr std::string_view kImageExtensions[] = {
    ".jpg", ".jpeg", ".jpe", ".jfif", ".png", ".gif", ".webp", ".bmp",
    ".tif", ".tiff", ".svg", ".avif", ".jxl", ".ico", ".heic", ".heif"};
constexpr bool ExtensionsHoldOneDot() {
  for (const std::string_view extension : kImageExtensions) {
    if (extension.rfind('.') != 0) return false;
  }
  return true;
}
static_assert(ExtensionsHoldOneDot());

std::string_view TrimBlanks(std::string_view text) {
  while (!text.empty() && IsBlank(text.front())) text.remove_prefix(1);
  while (!text.empty() && IsBlank(text.back())) text.remove_suffix(1);
  return text;
}

// A valid non-negative integer: one or more digits.
std::optional<long long> NonNegativeInteger(std::string_view text) {
  if (text.empty() || text.size() > 18) return std::nullopt;
  long long value = 0;
  for (const char c : text) {
    if (!IsDigit(c)) return std::nullopt;
    value = value * 10 + (c - '0');
  }
  return value;
}

// A valid floating-point number: an optional "-", digits and/or "." with digits, an optional
// exponent ("e", an optional sign, digits).
std::optional<double> FloatingPoint(std::string_view text) {
  size_t i = 0;
  if (i < text.size() && text[i] == '-') ++i;
  const size_t integer = i;
  while (i < text.size() && IsDigit(text[i])) ++i;
  bool digits = i > integer;
  if (i < text.size() && text[i] == '.') {
    const size_t fraction = ++i;
    while (i < text.size() && IsDigit(text[i])) ++i;
    if (i == fraction) return std::nullopt;
    digits = true;
  }
  if (!digits) return std::nullopt;
  if (i < text.size() && (text[i] == 'e' || text[i] == 'E')) {
    ++i;
    if (i < text.size() && (text[i] == '-' || text[i] == '+')) ++i;
    const size_t exponent = i;
    while (i < text.size() && IsDigit(text[i])) ++i;
    if (i == exponent) return std::nullopt;
  }
  if (i != text.size()) return std::nullopt;
  return std::strtod(std::string(text).c_str(), nullptr);
}

// The descriptors of one candidate, read into it; false when they make it invalid.
bool ReadDescriptors(const std::vector<std::string>& descriptors, TSrcsetCandidate& candidate) {
  bool height = false;
  for (const std::string& descriptor : descriptors) {
    if (descriptor.empty()) return false;
    const std::string_view number = std::string_view(descriptor).substr(0, descriptor.size() - 1);
    switch (descriptor.back()) {
      case 'w': {
        if (candidate.width || candidate.density) return false;
        const auto width = NonNegativeInteger(number);
        if (!width || *width == 0) return false;
        candidate.width = width;
        break;
      }
      case 'x': {
        if (candidate.width || candidate.density || height) return false;
        const auto density = FloatingPoint(number);
        if (!density || *density < 0) return false;
        candidate.density = density;
        break;
      }
      case 'h': {
        if (height || candidate.density) return false;
        const auto value = NonNegativeInteger(number);
        if (!value || *value == 0) return false;
        height = true;
        break;
      }
      default:
        return false;
    }
  }
  return !height || candidate.width.has_value();
}

// The first of the characters of marks in text, npos for none; for a few marks and text that
// is mostly other characters (find_first_of calls memchr on the marks for each character).
size_t FirstOf(std::string_view text, std::string_view marks) {
  for (size_t i = 0; i < text.size(); ++i) {
    for (const char mark : marks) {
      if (text[i] == mark) return i;
    }
  }
  return std::string_view::npos;
}

// True when the path of address (query and fragment left out) ends in an image extension.
bool NamesImageFile(std::string_view address) {
  address = address.substr(0, FirstOf(address, "?#"));
  const size_t slash = address.rfind('/');
  const std::string_view name =
      slash == std::string_view::npos ? address : address.substr(slash + 1);
  // Each extension holds one ".", its first character: a name ending in one has it from its
  // last "." on, after at least one other character.
  const size_t dot = name.rfind('.');
  if (dot == std::string_view::npos || dot == 0) return false;
  for (const std::string_view extension : kImageExtensions) {
    if (EqualsNoCase(name.substr(dot), extension)) return true;
  }
  return false;
}

// True when the space-separated tokens of a rel attribute's value include token (any case).
bool RelHolds(std::string_view rel, std::string_view token) {
  std::string_view rest = rel;
  while (!rest.empty()) {
    while (!rest.empty() && IsBlank(rest.front())) rest.remove_prefix(1);
    size_t end = 0;
    while (end < rest.size() && !IsBlank(rest[end])) ++end;
    if (end > 0 && EqualsNoCase(rest.substr(0, end), token)) return true;
    rest.remove_prefix(end);
  }
  return false;
}

// The addresses of the url(...) functions in a style attribute's text, quoted or not.
std::vector<std::string> StyleUrls(std::string_view style) {
  std::vector<std::string> urls;
  size_t at = FindNoCase(style, "url(");
  while (at != std::string_view::npos) {
    size_t i = at + 4;
    while (i < style.size() && IsBlank(style[i])) ++i;
    size_t end;
    if (i < style.size() && (style[i] == '"' || style[i] == '\'')) {
      const char quote = style[i++];
      end = style.find(quote, i);
    } else {
      end = style.find(')', i);
    }
    if (end == std::string_view::npos) break;
    urls.emplace_back(TrimBlanks(style.substr(i, end - i)));
    const size_t next = FindNoCase(style.substr(end), "url(");
    at = next == std::string_view::npos ? next : end + next;
  }
  return urls;
}

// A set of views of texts kept elsewhere, for the addresses of one page: open addressing in one
// array sized for all of them at the start, so that a text added allocates nothing.
class TViewSet {
 public:
  struct TSlot {
    std::string_view text;
    size_t hash = 0;
    bool used = false;
  };

  // most: how many texts at most go in; the array stays at most half full.
  explicit TViewSet(size_t most) : slots_(std::bit_ceil(2 * most + 2)) {}

  // The slot that holds text, else the free one where it goes (with its hash filled in).
  TSlot& Find(std::string_view text) {
    const size_t hash = std::hash<std::string_view>{}(text);
    const size_t mask = slots_.size() - 1;
    for (size_t i = hash & mask;; i = (i + 1) & mask) {
      TSlot& slot = slots_[i];
      if (!slot.used) {
        slot.hash = hash;
        return slot;
      }
      if (slot.hash == hash && slot.text == text) return slot;
    }
  }

  // Adds text (the view itself is kept); false when it was there already.
  bool Insert(std::string_view text) {
    TSlot& slot = Find(text);
    if (slot.used) return false;
    slot.text = text;
    slot.used = true;
    return true;
  }

 private:
  std::vector<TSlot> slots_;
};

struct TUrlDeleter {
  void operator()(CURLU* handle) const { curl_url_cleanup(handle); }
};

// One part of a parsed address as libcurl hands it out; false when the address has none (and
// then an empty text).
class TUrlPart {
 public:
  TUrlPart(CURLU* handle, CURLUPart which) {
    if (curl_url_get(handle, which, &text_, 0) == CURLUE_OK && text_) {
      view_ = text_;
    } else {
      text_ = nullptr;
    }
  }
  ~TUrlPart() { curl_free(text_); }
  TUrlPart(const TUrlPart&) = delete;
  TUrlPart& operator=(const TUrlPart&) = delete;

  explicit operator bool() const { return text_ != nullptr; }
  std::string_view operator*() const { return view_; }
  const std::string_view* operator->() const { return &view_; }

 private:
  char* text_ = nullptr;
  std::string_view view_;
};

}  // namespace

std::vector<TSrcsetCandidate> ParseSrcset(std::string_view input) {
  std::vector<TSrcsetCandidate> candidates;
  size_t pos = 0;
  while (true) {
    // Blanks and commas between candidates.
    while (pos < input.size() && (IsBlank(input[pos]) || input[pos] == ',')) ++pos;
    if (pos >= input.size()) return candidates;
    const size_t url_begin = pos;
    while (pos < input.size() && !IsBlank(input[pos])) ++pos;
    std::string_view url = input.substr(url_begin, pos - url_begin);
    std::vector<std::string> descriptors;
    if (url.back() == ',') {
      while (!url.empty() && url.back() == ',') url.remove_suffix(1);
    } else {
      // The descriptor tokenizer: a comma outside parentheses ends the candidate.
      enum { kInDescriptor, kInParens, kAfterDescriptor } state = kInDescriptor;
      std::string current;
      while (pos < input.size()) {
        const char c = input[pos];
        if (state == kInDescriptor) {
          if (IsBlank(c)) {
            if (!current.empty()) descriptors.push_back(std::move(current));
            current.clear();
            state = kAfterDescriptor;
          } else if (c == ',') {
            ++pos;
            break;
          } else {
            if (c == '(') state = kInParens;
            current += c;
          }
        } else if (state == kInParens) {
          if (c == ')') state = kInDescriptor;
          current += c;
        } else if (!IsBlank(c)) {
          state = kInDescriptor;
          continue;  // the character starts the next descriptor
        }
        ++pos;
      }
      if (!current.empty()) descriptors.push_back(std::move(current));
    }
    TSrcsetCandidate candidate;
    candidate.address = std::string(url);
    if (!url.empty() && ReadDescriptors(descriptors, candidate)) {
      candidates.push_back(std::move(candidate));
    }
  }
}

bool TPageImageCollector::TPick::Consider(std::string_view candidate,
                                          std::optional<long long> candidate_width,
                                          std::optional<double> candidate_density,
                                          std::string_view from) {
  if (candidate_width) {
    if (width && *candidate_width <= *width) return false;
    width = candidate_width;
  } else {
    const double value = candidate_density.value_or(1.0);
    if (any && (width || value <= density)) return false;
    density = value;
  }
  address.assign(candidate);
  origin = from;
  any = true;
  return true;
}

std::string LargestSrcsetCandidate(std::string_view srcset) {
  TPageImageCollector::TPick pick;
  for (const TSrcsetCandidate& candidate : ParseSrcset(srcset)) {
    pick.Consider(candidate.address, candidate.width, candidate.density, {});
  }
  return pick.address;
}

namespace {

// Resolves addresses against one base address, parsed once.
class TAddressResolver {
 public:
  explicit TAddressResolver(std::string_view base) : base_(curl_url()), absolute_(curl_url()) {
    if (base_ &&
        curl_url_set(base_.get(), CURLUPART_URL, std::string(base).c_str(), kFlags) != CURLUE_OK) {
      base_.reset();
    }
  }

  // The address resolved; empty when it or the base is no valid address.
  std::string operator()(std::string_view address) {
    address = TrimBlanks(address);
    unsigned found = 0;
    for (const char c : address) found |= kByteKinds[static_cast<unsigned char>(c)];
    if ((found & kDropped) == 0) {
      clean_.assign(address);
    } else {
      clean_.clear();
      for (const char c : address) {
        if ((kByteKinds[static_cast<unsigned char>(c)] & kDropped) == 0) clean_ += c;
      }
    }
    if (clean_.empty() || !base_) return {};
    // An address with a scheme replaces whatever a handle holds, so it is the same against an
    // empty handle as against the base, and a relative address fails against an empty one. The
    // empty handle is tried first, so that absolute addresses need no copy of the base; an
    // address without ":" has no scheme and goes to the copy straight away. Percent-encoding
    // on the parse only changes blanks and bytes beyond ASCII: an address without either is
    // parsed the same without it, and libcurl spares a copy of it byte by byte.
    CURLU* handle = absolute_.get();
    if (!handle || clean_.find(':') == std::string::npos ||
        curl_url_set(handle, CURLUPART_URL, nullptr, 0) != CURLUE_OK ||
        curl_url_set(handle, CURLUPART_URL, clean_.c_str(),
                     (found & kEncoded) != 0 ? kFlags : kFlags & ~CURLU_URLENCODE) != CURLUE_OK) {
      relative_.reset(curl_url_dup(base_.get()));
      handle = relative_.get();
      if (!handle || curl_url_set(handle, CURLUPART_URL, clean_.c_str(), kFlags) != CURLUE_OK) {
        return {};
      }
    }
    return WholeAddress(handle);
  }

 private:
  static constexpr unsigned kFlags = CURLU_NON_SUPPORT_SCHEME | CURLU_URLENCODE;

  // What a byte of an address is to the resolver: dropped (tabs and line breaks) or changed by
  // CURLU_URLENCODE (blanks and bytes beyond ASCII); most bytes are neither.
  static constexpr unsigned kDropped = 1;
  static constexpr unsigned kEncoded = 2;
  static constexpr std::array<unsigned char, 256> kByteKinds = [] {
    std::array<unsigned char, 256> kinds{};
    kinds['\t'] = kinds['\n'] = kinds['\r'] = kDropped;
    kinds[' '] = kEncoded;
    for (size_t byte = 0x80; byte < 0x100; ++byte) kinds[byte] = kEncoded;
    return kinds;
  }();

  // The handle's address written out whole. libcurl writes it with its own printf, which takes
  // longer than the parse. An http(s) address of only a host, a port, a path, a query and a
  // fragment is put together here from the parts libcurl hands out, as its writer puts them
  // (a path always starting with "/", no "?" before an empty query); with anything more (a user,
  // a password, options, a zone id, an IPv6 or a "%" in the host) libcurl writes it.
  static std::string WholeAddress(CURLU* handle) {
    const TUrlPart scheme(handle, CURLUPART_SCHEME);
    const TUrlPart host(handle, CURLUPART_HOST);
    if ((*scheme == "http" || *scheme == "https") && !host->empty() && host->front() != '[' &&
        host->find('%') == std::string_view::npos && !TUrlPart(handle, CURLUPART_USER) &&
        !TUrlPart(handle, CURLUPART_PASSWORD) && !TUrlPart(handle, CURLUPART_OPTIONS) &&
        !TUrlPart(handle, CURLUPART_ZONEID)) {
      const TUrlPart port(handle, CURLUPART_PORT);
      const TUrlPart path(handle, CURLUPART_PATH);
      const TUrlPart query(handle, CURLUPART_QUERY);
      const TUrlPart fragment(handle, CURLUPART_FRAGMENT);
      std::string out;
      out.reserve(scheme->size() + host->size() + port->size() + path->size() + query->size() +
                  fragment->size() + 8);
      out.append(*scheme).append("://").append(*host);
      if (port) out.append(":").append(*port);
      if (!path->starts_with('/')) out += '/';
      out.append(*path);
      if (!query->empty()) out.append("?").append(*query);
      if (fragment) out.append("#").append(*fragment);
      return out;
    }
    char* resolved = nullptr;
    if (curl_url_get(handle, CURLUPART_URL, &resolved, 0) != CURLUE_OK || !resolved) return {};
    std::string out = resolved;
    curl_free(resolved);
    return out;
  }

  std::unique_ptr<CURLU, TUrlDeleter> base_;
  std::unique_ptr<CURLU, TUrlDeleter> absolute_;  // emptied before each address
  std::unique_ptr<CURLU, TUrlDeleter> relative_;  // a copy of base_ per relative address
  std::string clean_;
};

}  // namespace

std::string ResolveAddress(std::string_view base, std::string_view address) {
  return TAddressResolver(base)(address);
}

TPageImageCollector::TPageImageCollector(std::string page_address)
    : page_address_(std::move(page_address)) {}

namespace {

// An address that can name an image: not empty once trimmed, no data: placeholder.
bool IsImageAddress(std::string_view address) {
  address = TrimBlanks(address);
  return !address.empty() && !StartsWithNoCase(address, "data:");
}

}  // namespace

void TPageImageCollector::Add(std::string_view address, std::string_view origin) {
  if (!IsImageAddress(address)) return;
  raw_.push_back({std::string(TrimBlanks(address)), std::string(origin)});
}

bool TPageImageCollector::PickCandidates(std::optional<std::string_view> srcset,
                                         std::string_view srcset_origin,
                                         std::optional<std::string_view> src,
                                         std::string_view src_origin, TPick& pick) {
  bool taken = false;
  // The standard adds src to the candidates when the srcset holds no width and no 1x.
  bool src_counts = true;
  if (srcset) {
    for (const TSrcsetCandidate& candidate : ParseSrcset(*srcset)) {
      if (!IsImageAddress(candidate.address)) continue;
      if (candidate.width || candidate.density.value_or(1.0) == 1.0) src_counts = false;
      taken |= pick.Consider(candidate.address, candidate.width, candidate.density, srcset_origin);
    }
  }
  if (src && src_counts && IsImageAddress(*src)) {
    taken |= pick.Consider(TrimBlanks(*src), std::nullopt, 1.0, src_origin);
  }
  return taken;
}

void TPageImageCollector::Place(size_t slot, TPick& pick, bool keep) {
  if (keep) {
    raw_[slot].address.assign(pick.address);
    raw_[slot].origin.assign(pick.origin);
  } else {
    raw_[slot] = {std::move(pick.address), std::move(pick.origin)};
  }
}

namespace {

// The attributes the collector reads, the first of each name as TagAttribute gives it.
enum TWanted : size_t {
  kSrc,
  kDataSrc,
  kDataLazySrc,
  kDataOriginal,
  kDataLazy,
  kDataFullUrl,
  kSrcset,
  kDataSrcset,
  kHref,
  kRel,
  kProperty,
  kName,
  kContent,
  kStyle,
  kWantedCount
};
constexpr std::string_view kWantedNames[kWantedCount] = {
    "src",           "data-src", "data-lazy-src", "data-original", "data-lazy",
    "data-full-url", "srcset",   "data-srcset",   "href",          "rel",
    "property",      "name",     "content",       "style"};
constexpr bool LazyAttributesAreWanted() {
  for (size_t lazy = 0; lazy < std::size(kLazyAttributes); ++lazy) {
    if (kWantedNames[kDataSrc + lazy] != kLazyAttributes[lazy]) return false;
  }
  return kDataSrc + std::size(kLazyAttributes) == kSrcset;
}
static_assert(LazyAttributesAreWanted());

// Where an image of a lazy-loading attribute was found, in the order of kLazyAttributes.
constexpr std::string_view kLazyOrigins[] = {
    "img data-src", "img data-lazy-src", "img data-original", "img data-lazy", "img data-full-url"};
constexpr bool LazyOriginsMatch() {
  for (size_t lazy = 0; lazy < std::size(kLazyAttributes); ++lazy) {
    if (kLazyOrigins[lazy].substr(4) != kLazyAttributes[lazy]) return false;
  }
  return std::size(kLazyOrigins) == std::size(kLazyAttributes);
}
static_assert(LazyOriginsMatch());

// An attribute's value with its entities decoded when it is first read. Most values have no
// "&": those are the view into the tag, without a copy.
class TDecoded {
 public:
  explicit TDecoded(std::string_view written) : written_(written) {}
  std::string_view Written() const { return written_; }
  std::string_view operator*() const {
    if (!decoded_ready_ && written_.find('&') != std::string_view::npos) {
      decoded_ = DecodeEntities(written_);
      decoded_ready_ = true;
    }
    return decoded_ready_ ? std::string_view(decoded_) : written_;
  }

 private:
  std::string_view written_;
  // A string and a flag rather than an optional string: g++ 12 at -O1 takes the optional's
  // string inside the optional TDecoded for uninitialized (-Wmaybe-uninitialized).
  mutable std::string decoded_;
  mutable bool decoded_ready_ = false;
};

// name equals lower (in lower case) without regard to the case of ASCII letters; inline, as it
// runs for every attribute of the tags read.
constexpr bool IsName(std::string_view name, std::string_view lower) {
  if (name.size() != lower.size()) return false;
  for (size_t i = 0; i < name.size(); ++i) {
    if (AsciiLower(name[i]) != lower[i]) return false;
  }
  return true;
}

// One walk over the tag's attributes: the values (as written) of the wanted ones.
struct TWantedValues {
  std::optional<std::string_view> values[kWantedCount];

  // style_only: only the style attribute is looked for.
  TWantedValues(std::string_view tag, bool style_only) {
    TTagAttributeReader reader(tag);
    std::string_view name, value;
    while (reader.Next(name, value)) {
      if (style_only) {
        if (IsName(name, kWantedNames[kStyle])) {
          values[kStyle] = value;
          return;
        }
        continue;
      }
      if (const size_t wanted = WantedOf(name); wanted < kWantedCount && !values[wanted]) {
        values[wanted] = value;
      }
    }
  }

  // The wanted attribute called name, kWantedCount for none: only the names of its size are
  // compared.
  static constexpr size_t WantedOf(std::string_view name) {
    const auto either = [name](TWanted a, TWanted b) -> size_t {
      if (IsName(name, kWantedNames[a])) return a;
      return IsName(name, kWantedNames[b]) ? b : kWantedCount;
    };
    switch (name.size()) {
      case 3:
        return either(kSrc, kRel);
      case 4:
        return either(kHref, kName);
      case 5:
        return either(kStyle, kStyle);
      case 6:
        return either(kSrcset, kSrcset);
      case 7:
        return either(kContent, kContent);
      case 8:
        return either(kDataSrc, kProperty);
      case 9:
        return either(kDataLazy, kDataLazy);
      case 11:
        return either(kDataSrcset, kDataSrcset);
      case 13:
        if (IsName(name, kWantedNames[kDataLazySrc])) return kDataLazySrc;
        return either(kDataOriginal, kDataFullUrl);
      default:
        return kWantedCount;
    }
  }
  static constexpr bool EachWantedFound() {
    for (size_t wanted = 0; wanted < kWantedCount; ++wanted) {
      if (WantedOf(kWantedNames[wanted]) != wanted) return false;
    }
    return true;
  }
  // The value with its entities decoded.
  std::optional<TDecoded> operator[](TWanted wanted) const {
    if (!values[wanted]) return std::nullopt;
    return TDecoded(*values[wanted]);
  }
};
static_assert(TWantedValues::EachWantedFound());

// The tags whose attributes name images beyond their inline style.
enum TTagKind : int {
  kOther,
  kImg,
  kSource,
  kPicture,
  kA,
  kMeta,
  kLink,
  kBase,
  kAEnd,
  kPictureEnd
};

// True when the tag's name (as TagNameAsWritten cuts it: up to a blank, ">" or "/") is lower in
// any letter case: the tag starts with it and the name ends right after it. No name has to be
// cut out first.
constexpr bool NameIs(std::string_view tag, std::string_view lower) {
  if (tag.size() < lower.size() || !IsName(tag.substr(0, lower.size()), lower)) return false;
  if (tag.size() == lower.size()) return true;
  const char next = tag[lower.size()];
  return next == ' ' || next == '\t' || next == '\r' || next == '\n' || next == '\f' ||
         next == '>' || next == '/';
}

// The kind of a tag text by its name. Most tags are none of those, and their first letter
// tells it without reading the name. Setting bit 5 folds the case of a letter and makes nothing
// else a letter.
[[gnu::always_inline]] inline TTagKind KindOf(std::string_view tag) {
  if (tag.empty()) return kOther;
  switch (tag[0] | 0x20) {
    case 'a':
      return NameIs(tag, "a") ? kA : kOther;
    case 'i':
      return NameIs(tag, "img") ? kImg : kOther;
    case 'm':
      return NameIs(tag, "meta") ? kMeta : kOther;
    case 'l':
      return NameIs(tag, "link") ? kLink : kOther;
    case 'b':
      return NameIs(tag, "base") ? kBase : kOther;
    case 's':
      return NameIs(tag, "source") ? kSource : kOther;
    case 'p':
      return NameIs(tag, "picture") ? kPicture : kOther;
    case '/':
      // End tags: most are of other names, told by their second letter.
      if (tag.size() < 2) return kOther;
      switch (tag[1] | 0x20) {
        case 'a':
          return NameIs(tag.substr(1), "a") ? kAEnd : kOther;
        case 'p':
          return NameIs(tag.substr(1), "picture") ? kPictureEnd : kOther;
        default:
          return kOther;
      }
    default:
      return kOther;
  }
}

// True when text holds "style" in any letter case; a tag without it has no style attribute.
// Most tags have no "y" at all: sixteen (else eight) bytes at a time are looked through for one,
// the last block overlapping the one before it, so that no byte is left for a loop of its own.
bool HoldsStyle(std::string_view text) {
  const char* const p = text.data();
  const size_t n = text.size();
  const auto folded = [p](size_t i, char lower) { return (p[i] | 0x20) == lower; };
  const auto style_at = [&](size_t y) {
    return y >= 2 && y + 2 < n && folded(y - 2, 's') && folded(y - 1, 't') && folded(y + 1, 'l') &&
           folded(y + 2, 'e');
  };
#if defined(__SSE2__)
  if (n >= 16) {
    const __m128i bit5 = _mm_set1_epi8(0x20);
    const __m128i y = _mm_set1_epi8('y');
    for (size_t i = 0;; i += 16) {
      if (i + 16 > n) i = n - 16;
      const __m128i block = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i));
      auto ys =
          static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(_mm_or_si128(block, bit5), y)));
      for (; ys != 0; ys &= ys - 1) {
        if (style_at(i + static_cast<size_t>(std::countr_zero(ys)))) return true;
      }
      if (i + 16 == n) return false;
    }
  }
#endif
  if (n < 8) {
    for (size_t y = 2; y + 2 < n; ++y) {
      if (folded(y, 'y') && style_at(y)) return true;
    }
    return false;
  }
  constexpr std::uint64_t kOnes = 0x0101010101010101ULL;
  for (size_t i = 0;; i += 8) {
    if (i + 8 > n) i = n - 8;
    std::uint64_t word;
    std::memcpy(&word, p + i, sizeof word);
    const std::uint64_t x = (word | (kOnes * 0x20)) ^ (kOnes * 'y');  // zero bytes: "y" or "Y"
    if (((x - kOnes) & ~x & (kOnes * 0x80)) != 0) {
      for (size_t k = i; k < i + 8; ++k) {
        if (folded(k, 'y') && style_at(k)) return true;
      }
    }
    if (i + 8 == n) return false;
  }
}

}  // namespace

void TPageImageCollector::TakeTag(std::string_view tag, bool in_comment) {
  if (in_comment) return;
  // Most tags of a page are none of those: only their inline style is read, and a tag that
  // does not hold the word has none. Those leave here, before the walk over the attributes
  // and what it needs.
  const TTagKind kind = KindOf(tag);
  if (kind == kOther) {
    if (!HoldsStyle(tag)) return;
  } else if (kind == kAEnd) {
    in_image_link_ = false;
    return;
  } else if (kind == kPictureEnd) {
    picture_slot_.reset();
    return;
  }
  ReadTag(tag, kind);
}

void TPageImageCollector::ReadTag(std::string_view tag, int tag_kind) {
  const auto kind = static_cast<TTagKind>(tag_kind);
  const bool style_only = kind == kOther || kind == kPicture;
  const TWantedValues values(tag, style_only);
  switch (kind) {
    case kImg:
    case kSource: {
      if (in_image_link_) break;
      const bool img = kind == kImg;
      // The lazy-loading attributes hold what a script puts in place of src and srcset.
      std::optional<TDecoded> srcset = values[kDataSrcset];
      std::string_view srcset_origin = img ? "img data-srcset" : "source data-srcset";
      if (!srcset) {
        srcset = values[kSrcset];
        srcset_origin = img ? "img srcset" : "source srcset";
      }
      std::optional<TDecoded> src;
      std::string_view src_origin;
      if (img) {
        for (size_t lazy = 0; lazy < std::size(kLazyAttributes) && !src; ++lazy) {
          if (auto lazy_value = values[static_cast<TWanted>(kDataSrc + lazy)];
              lazy_value && IsImageAddress(**lazy_value)) {
            src = std::move(lazy_value);
            src_origin = kLazyOrigins[lazy];
          }
        }
        if (!src) {
          src = values[kSrc];
          src_origin = "img src";
        }
      }
      const auto text = [](const std::optional<TDecoded>& decoded) {
        return decoded ? std::optional<std::string_view>(**decoded) : std::nullopt;
      };
      if (picture_slot_) {
        // One of the picture's candidates; its <img> is its last.
        if (PickCandidates(text(srcset), srcset_origin, text(src), src_origin, picture_)) {
          Place(*picture_slot_, picture_, true);
        }
        if (img) picture_slot_.reset();
      } else {
        TPick pick;
        if (PickCandidates(text(srcset), srcset_origin, text(src), src_origin, pick)) {
          raw_.emplace_back();
          Place(raw_.size() - 1, pick, false);
        }
      }
      break;
    }
    case kPicture:
      if (in_image_link_) break;
      picture_slot_ = raw_.size();
      raw_.push_back({});
      picture_ = {};
      break;
    case kA:
      in_image_link_ = false;  // an <a> ends the one before it
      if (const auto href = values[kHref]) {
        // The file name ends at the query: an entity only after it leaves the name as written,
        // and the links of result pages are not decoded for nothing.
        const std::string_view written = href->Written();
        const size_t end = FirstOf(written, "?#&");
        const bool plain = end != std::string_view::npos && written[end] != '&';
        if (NamesImageFile(plain ? written : **href) && IsImageAddress(**href)) {
          Add(**href, "a href");
          in_image_link_ = true;
        }
        if (next_.empty()) {
          if (const auto rel = values[kRel]; rel && RelHolds(**rel, "next")) next_ = **href;
        }
      }
      break;
    case kMeta: {
      auto key = values[kProperty];
      if (!key) key = values[kName];
      if (key) {
        const std::string lowered = AsciiLower(TrimBlanks(**key));
        if (lowered == "og:image" || lowered == "og:image:url" ||
            lowered == "og:image:secure_url" || lowered == "twitter:image" ||
            lowered == "twitter:image:src") {
          if (const auto content = values[kContent]) Add(**content, lowered);
        }
      }
      break;
    }
    case kLink:
      if (const auto href = values[kHref]) {
        const auto rel = values[kRel];
        if (rel && RelHolds(**rel, "image_src")) Add(**href, "link image_src");
        if (next_.empty() && rel && RelHolds(**rel, "next")) next_ = **href;
      }
      break;
    case kBase:
      if (const auto href = values[kHref]; href && !base_) {
        base_ = ResolveAddress(page_address_, **href);
      }
      break;
    case kOther:
    case kAEnd:
    case kPictureEnd:
      break;
  }
  if (const auto style = values[kStyle]) {
    const std::vector<std::string> urls = StyleUrls(**style);
    if (!urls.empty()) {
      const std::string origin = AsciiLower(TagNameAsWritten(tag)) + " style";
      for (const std::string& url : urls) Add(url, origin);
    }
  }
}

std::string TPageImageCollector::BaseAddress() const {
  return base_ && !base_->empty() ? *base_ : page_address_;
}

std::vector<TPageImage> TPageImageCollector::Images() const {
  std::vector<TPageImage> images;
  // The views of both sets point into raw_ and images; images is never reallocated.
  images.reserve(raw_.size());
  TViewSet seen_written(raw_.size());
  TViewSet seen(raw_.size());
  TAddressResolver resolve(BaseAddress());
  for (const TPageImage& raw : raw_) {
    // The same text resolves to the same address, one listed or refused already: a page that
    // shows a thumbnail many times has it resolved once.
    if (!seen_written.Insert(raw.address)) continue;
    std::string address = resolve(raw.address);
    if (!IsHttpAddress(address)) continue;
    TViewSet::TSlot& slot = seen.Find(address);
    if (slot.used) continue;
    images.push_back({std::move(address), raw.origin});
    slot.text = images.back().address;
    slot.used = true;
  }
  return images;
}

std::string TPageImageCollector::NextPage() const {
  if (next_.empty()) return {};
  std::string address = ResolveAddress(BaseAddress(), next_);
  return IsHttpAddress(address) ? address : std::string();
}

}  // namespace quorvane
