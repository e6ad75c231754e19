#include "search/page_images.h"

#include <curl/curl.h>

#include <cstdlib>
#include <memory>
#include <unordered_set>
#include <utility>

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

// The extensions of the path an <a href> must end in to count as an image file.
constexpr std::string_view kImageExtensions[] = {
    ".jpg", ".jpeg", ".jpe", ".jfif", ".png", ".gif", ".webp", ".bmp",
    ".tif", ".tiff", ".svg", ".avif", ".jxl", ".ico", ".heic", ".heif"};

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

// True when the path of address (query and fragment left out) ends in an image extension.
bool NamesImageFile(std::string_view address) {
  address = address.substr(0, address.find_first_of("?#"));
  const size_t slash = address.rfind('/');
  const std::string name =
      AsciiLower(slash == std::string_view::npos ? address : address.substr(slash + 1));
  for (const std::string_view extension : kImageExtensions) {
    if (name.size() > extension.size() && name.ends_with(extension)) return true;
  }
  return false;
}

// True when the space-separated tokens of a rel attribute include token (any case).
bool RelHolds(std::string_view tag, std::string_view token) {
  const auto rel = TagAttribute(tag, "rel");
  if (!rel) return false;
  std::string_view rest = *rel;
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

struct TUrlDeleter {
  void operator()(CURLU* handle) const { curl_url_cleanup(handle); }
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

std::string LargestSrcsetCandidate(std::string_view srcset) {
  const std::vector<TSrcsetCandidate> candidates = ParseSrcset(srcset);
  const TSrcsetCandidate* best = nullptr;
  for (const TSrcsetCandidate& candidate : candidates) {
    if (candidate.width && (!best || *candidate.width > *best->width)) best = &candidate;
  }
  if (best) return best->address;
  // No widths: the largest density, a candidate without a descriptor counting as 1x; with no
  // densities either every candidate is 1x and the first is kept.
  for (const TSrcsetCandidate& candidate : candidates) {
    if (!best || candidate.density.value_or(1.0) > best->density.value_or(1.0)) best = &candidate;
  }
  return best ? best->address : std::string();
}

std::string ResolveAddress(std::string_view base, std::string_view address) {
  std::string clean;
  for (const char c : TrimBlanks(address)) {
    if (c != '\t' && c != '\n' && c != '\r') clean += c;
  }
  if (clean.empty()) return {};
  const std::unique_ptr<CURLU, TUrlDeleter> handle(curl_url());
  if (!handle) return {};
  const unsigned flags = CURLU_NON_SUPPORT_SCHEME | CURLU_URLENCODE;
  if (curl_url_set(handle.get(), CURLUPART_URL, std::string(base).c_str(), flags) != CURLUE_OK ||
      curl_url_set(handle.get(), CURLUPART_URL, clean.c_str(), flags) != CURLUE_OK) {
    return {};
  }
  char* resolved = nullptr;
  if (curl_url_get(handle.get(), CURLUPART_URL, &resolved, 0) != CURLUE_OK || !resolved) return {};
  std::string out = resolved;
  curl_free(resolved);
  return out;
}

TPageImageCollector::TPageImageCollector(std::string page_address)
    : page_address_(std::move(page_address)) {}

void TPageImageCollector::Add(std::string_view address, std::string origin) {
  address = TrimBlanks(address);
  if (address.empty() || StartsWithNoCase(address, "data:")) return;
  raw_.push_back({std::string(address), std::move(origin)});
}

void TPageImageCollector::TakeTag(std::string_view tag) {
  const std::string name = TagName(tag);
  if (name == "img") {
    if (const auto src = TagAttribute(tag, "src")) Add(*src, "img src");
    for (const std::string_view lazy : kLazyAttributes) {
      if (const auto value = TagAttribute(tag, lazy)) Add(*value, "img " + std::string(lazy));
    }
    if (const auto srcset = TagAttribute(tag, "srcset")) {
      Add(LargestSrcsetCandidate(*srcset), "img srcset");
    }
    if (const auto srcset = TagAttribute(tag, "data-srcset")) {
      Add(LargestSrcsetCandidate(*srcset), "img data-srcset");
    }
  } else if (name == "source") {
    if (const auto srcset = TagAttribute(tag, "srcset")) {
      Add(LargestSrcsetCandidate(*srcset), "source srcset");
    }
    if (const auto srcset = TagAttribute(tag, "data-srcset")) {
      Add(LargestSrcsetCandidate(*srcset), "source data-srcset");
    }
  } else if (name == "a") {
    if (const auto href = TagAttribute(tag, "href")) {
      if (NamesImageFile(*href)) Add(*href, "a href");
      if (next_.empty() && RelHolds(tag, "next")) next_ = *href;
    }
  } else if (name == "meta") {
    auto key = TagAttribute(tag, "property");
    if (!key) key = TagAttribute(tag, "name");
    if (key) {
      const std::string lowered = AsciiLower(TrimBlanks(*key));
      if (lowered == "og:image" || lowered == "og:image:url" || lowered == "og:image:secure_url" ||
          lowered == "twitter:image" || lowered == "twitter:image:src") {
        if (const auto content = TagAttribute(tag, "content")) Add(*content, lowered);
      }
    }
  } else if (name == "link") {
    if (const auto href = TagAttribute(tag, "href")) {
      if (RelHolds(tag, "image_src")) Add(*href, "link image_src");
      if (next_.empty() && RelHolds(tag, "next")) next_ = *href;
    }
  } else if (name == "base") {
    if (const auto href = TagAttribute(tag, "href"); href && !base_) {
      base_ = ResolveAddress(page_address_, *href);
    }
  }
  if (const auto style = TagAttribute(tag, "style")) {
    for (const std::string& url : StyleUrls(*style)) Add(url, name + " style");
  }
}

std::string TPageImageCollector::Resolve(std::string_view address) const {
  const std::string resolved =
      ResolveAddress(base_ && !base_->empty() ? *base_ : page_address_, address);
  return IsHttpAddress(resolved) ? resolved : std::string();
}

std::vector<TPageImage> TPageImageCollector::Images() const {
  std::vector<TPageImage> images;
  std::unordered_set<std::string> seen;
  for (const TPageImage& raw : raw_) {
    std::string address = Resolve(raw.address);
    if (address.empty() || !seen.insert(address).second) continue;
    images.push_back({std::move(address), raw.origin});
  }
  return images;
}

std::string TPageImageCollector::NextPage() const {
  return next_.empty() ? std::string() : Resolve(next_);
}

}  // namespace quorvane
