// libFuzzer target for the images of any page: the srcset rules and the collector on the tag
// scanner's tags. Four kinds of input, by the first byte:
// - a srcset made from a model (addresses with commas inside, width or density descriptors or
//   none, separators with and without blanks): ParseSrcset gives back exactly the model's
//   candidates, and the largest is the model's choice;
// - a page made from a model (tags of each source with relative addresses, links to image files
//   left open or closed around thumbnails and pictures, an <img>'s src beside its srcset,
//   <picture>s, tags inside HTML comments, text between them): the collector lists exactly the
//   model's images, resolved, each once, with their origins: one per <img> or <picture> (its
//   largest candidate, src counting as 1x), none inside a link to an image file, none from a
//   comment;
// - a page of <img src> with addresses made of pieces of address syntax (schemes, slashes, dot
//   segments, ports, brackets, escapes, blanks), some repeated, after an optional <base href>:
//   the collector lists exactly what a fresh copy of the parsed base resolves each address to
//   with libcurl, in page order, http(s) only, each once;
// - any bytes as a srcset and as a page: every candidate is a run of non-blanks of the input
//   that does not end in ",", with a positive width or a non-negative density; every image is an
//   http(s) address, listed once, with an origin; the next page is empty or http(s).
// The inputs sit in buffers of exactly their size. Built and run by scripts/fuzz.
#include <curl/curl.h>
#include <fuzzer/FuzzedDataProvider.h>

#include <cstdint>
#include <memory>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "common/text.h"
#include "fuzz_support.h"
#include "htmlparser/html_parser.h"
#include "search/address_parts.h"
#include "search/page_images.h"

namespace {

using quorvane::fuzz::Check;
using quorvane::fuzz::TExactBytes;

constexpr std::string_view kPage = "http://fuzz.example/d/page.html";
constexpr std::string_view kDirectory = "http://fuzz.example/d/";

bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\f' || c == '\r'; }

std::string Pick(FuzzedDataProvider& data, std::string_view alphabet, size_t min, size_t max) {
  const size_t length = data.ConsumeIntegralInRange<size_t>(min, max);
  std::string out;
  for (size_t i = 0; i < length; ++i) {
    out += alphabet[data.ConsumeIntegralInRange<size_t>(0, alphabet.size() - 1)];
  }
  return out;
}

struct TModelCandidate {
  std::string address;
  int kind;  // 0 none, 1 width, 2 density
  long long width;
  int density;  // in tenths, written "d.d"
};

void SrcsetModel(FuzzedDataProvider& data) {
  std::vector<TModelCandidate> model;
  std::string srcset = Pick(data, " \t\n,", 0, 3);
  const size_t count = data.ConsumeIntegralInRange<size_t>(1, 6);
  for (size_t i = 0; i < count; ++i) {
    TModelCandidate candidate;
    // Not starting with "," (leading commas separate) nor ending with one (trailing ones end
    // the address).
    candidate.address = Pick(data, "ab", 1, 1) + Pick(data, "ab,./:%()", 0, 6) + "j";
    candidate.kind = data.ConsumeIntegralInRange(0, 2);
    candidate.width = data.ConsumeIntegralInRange<long long>(1, 100000);
    candidate.density = data.ConsumeIntegralInRange(0, 99);
    srcset += candidate.address;
    if (candidate.kind == 1) {
      srcset += Pick(data, " \t", 1, 2) + std::to_string(candidate.width) + "w";
    } else if (candidate.kind == 2) {
      srcset += Pick(data, " \t", 1, 2) + std::to_string(candidate.density / 10) + "." +
                std::to_string(candidate.density % 10) + "x";
    }
    // A candidate without descriptors needs a blank before or after its comma.
    if (candidate.kind == 0 || data.ConsumeBool()) {
      srcset += data.ConsumeBool() ? Pick(data, " \n", 1, 2) + "," : "," + Pick(data, " \n", 1, 2);
    } else {
      srcset += ",";
    }
    model.push_back(std::move(candidate));
  }
  const TExactBytes exact(srcset);
  const auto parsed = quorvane::ParseSrcset(exact.View());
  Check(parsed.size() == model.size(), "every candidate of the model parsed", srcset);
  const TModelCandidate* best = nullptr;
  for (size_t i = 0; i < model.size(); ++i) {
    const TModelCandidate& expected = model[i];
    Check(parsed[i].address == expected.address, "the model's address", srcset);
    Check(parsed[i].width.has_value() == (expected.kind == 1) &&
              (expected.kind != 1 || *parsed[i].width == expected.width),
          "the model's width", srcset);
    Check(parsed[i].density.has_value() == (expected.kind == 2) &&
              (expected.kind != 2 ||
               static_cast<int>(*parsed[i].density * 10 + 0.5) == expected.density),
          "the model's density", srcset);
    if (expected.kind == 1 && (!best || best->kind != 1 || expected.width > best->width)) {
      best = &expected;
    }
  }
  if (!best) {
    for (const TModelCandidate& candidate : model) {
      const int density = candidate.kind == 2 ? candidate.density : 10;
      if (!best || density > (best->kind == 2 ? best->density : 10)) best = &candidate;
    }
  }
  Check(quorvane::LargestSrcsetCandidate(exact.View()) == best->address, "the model's largest",
        srcset);
}

std::vector<quorvane::TPageImage> Collect(std::string_view html, std::string* next = nullptr) {
  quorvane::TPageImageCollector collector{std::string(kPage)};
  quorvane::THTMLParser parser;
  parser.HTML().SetText(html);
  parser.OnFoundTag = [&](quorvane::THTMLParser& sender, std::string_view tag) {
    collector.TakeTag(tag, sender.InComment());
  };
  parser.Execute();
  if (next) *next = collector.NextPage();
  return collector.Images();
}

void PageModel(FuzzedDataProvider& data) {
  std::string html;
  std::vector<quorvane::TPageImage> model;
  std::set<std::string> seen;
  const auto expect = [&](const std::string& name, const char* origin) {
    const std::string address = std::string(kDirectory) + name;
    if (seen.insert(address).second) model.push_back({address, origin});
  };
  // An <a> to an image file is open: its pictures are its thumbnail and give nothing.
  bool in_image_link = false;
  const auto picture = [&](const std::string& name, const char* origin) {
    if (!in_image_link) expect(name, origin);
  };
  const size_t count = data.ConsumeIntegralInRange<size_t>(0, 12);
  for (size_t i = 0; i < count; ++i) {
    html += Pick(data, "ab xy\n.", 0, 5);
    const std::string name = Pick(data, "abcXYZ019-_", 1, 8);
    switch (data.ConsumeIntegralInRange(0, 11)) {
      case 0:
        html += "<img src=\"" + name + "\">";
        picture(name, "img src");
        break;
      case 1:
        html += "<img data-src=\"" + name + "\" src=\"data:image/gif;base64,AA\">";
        picture(name, "img data-src");
        break;
      case 2:
        html += "<a href=\"" + name + ".jpg\">";
        expect(name + ".jpg", "a href");
        in_image_link = true;
        break;
      case 8:
        html += data.ConsumeBool() ? "</a>" : "</A >";
        in_image_link = false;
        break;
      case 9: {
        // src is a candidate at 1x unless the srcset holds a 1x one; the larger density wins,
        // the srcset's candidate on a tie.
        const int density = data.ConsumeIntegralInRange(0, 2);  // 0.5x, 1x, 2x
        const char* const written[] = {"0.5x", "1x", "2x"};
        html += "<img src=\"" + name + "\" srcset=\"" + name + "s " + written[density] + "\">";
        if (density == 0) {
          picture(name, "img src");
        } else {
          picture(name + "s", "img srcset");
        }
        break;
      }
      case 10: {
        // A picture's sources and its <img>: the largest.
        const int width = data.ConsumeIntegralInRange(1, 999);
        const int img_width = data.ConsumeIntegralInRange(1, 999);
        html += "<picture><source srcset=\"" + name + "a " + std::to_string(width) + "w, " + name +
                "b 1x\"><img src=\"" + name + "c\" srcset=\"" + name + "d " +
                std::to_string(img_width) + "w\"></picture>";
        if (img_width > width) {
          picture(name + "d", "img srcset");
        } else {
          picture(name + "a", "source srcset");
        }
        break;
      }
      case 11:
        // Nothing inside a comment counts, whatever it holds; a line break may sit in it.
        html += "<!-- <img src=\"" + name + "\">" + Pick(data, " \n", 0, 2) + "<a href=\"" + name +
                ".png\"><base href=\"/x/\"></a> " + name + " -->";
        break;
      case 3:
        html += "<meta property=\"og:image\" content=\"" + name + "\">";
        expect(name, "og:image");
        break;
      case 4:
        html += "<link rel=\"image_src\" href=\"" + name + "\">";
        expect(name, "link image_src");
        break;
      case 5:
        html += "<div style=\"background:url('" + name + "')\">";
        expect(name, "div style");
        break;
      case 6: {
        const int small = data.ConsumeIntegralInRange(1, 999);
        const int large = data.ConsumeIntegralInRange(1, 999);
        html += "<img src=\"" + name + "\" srcset=\"" + name + "s " + std::to_string(small) +
                "w, " + name + "l " + std::to_string(large) + "w\">";
        picture(name + (large > small ? "l" : "s"), "img srcset");
        break;
      }
      default:
        html += "<a href=\"" + name + ".html\">";
        in_image_link = false;  // an <a> ends the one before it
        break;
    }
  }
  const TExactBytes exact(html);
  const auto images = Collect(exact.View());
  Check(images.size() == model.size(), "as many images as the model", html);
  for (size_t i = 0; i < images.size(); ++i) {
    Check(images[i].address == model[i].address && images[i].origin == model[i].origin,
          "the model's image and origin", html);
  }
}

// address resolved against base the plain way: a fresh handle parsed from base, the address set
// on it, the whole address read back. Empty when either is no valid address.
std::string ReferenceResolve(const std::string& base, std::string_view address) {
  while (!address.empty() && IsBlank(address.front())) address.remove_prefix(1);
  while (!address.empty() && IsBlank(address.back())) address.remove_suffix(1);
  std::string clean;
  for (const char c : address) {
    if (c != '\t' && c != '\n' && c != '\r') clean += c;
  }
  constexpr unsigned kFlags = CURLU_NON_SUPPORT_SCHEME | CURLU_URLENCODE;
  const auto cleanup = [](CURLU* handle) { curl_url_cleanup(handle); };
  const std::unique_ptr<CURLU, decltype(cleanup)> parsed(curl_url(), cleanup);
  if (!parsed || curl_url_set(parsed.get(), CURLUPART_URL, base.c_str(), kFlags) != CURLUE_OK ||
      clean.empty()) {
    return {};
  }
  const std::unique_ptr<CURLU, decltype(cleanup)> handle(curl_url_dup(parsed.get()), cleanup);
  char* resolved = nullptr;
  if (!handle || curl_url_set(handle.get(), CURLUPART_URL, clean.c_str(), kFlags) != CURLUE_OK ||
      curl_url_get(handle.get(), CURLUPART_URL, &resolved, 0) != CURLUE_OK || !resolved) {
    return {};
  }
  std::string out = resolved;
  curl_free(resolved);
  return out;
}

std::string AddressOfPieces(FuzzedDataProvider& data) {
  static constexpr std::string_view kPieces[] = {
      "http:",        "https:",    "HTTPS:", "ftp:", "data:", "mailto:", "x-y.z:", "//", "/",
      "\\",           "../",       "./",     "..",   ".",     "?",       "#",      "a",  "b.jpg",
      "host.example", "H.Example", ":8080",  ":443", ":",     "@",       "[",      "]",  "[::1]",
      "%20",          "%",         "%zz",    " ",    "\t",    "=",       ";",      "~",  "\xC3\xA9",
      "\x01",         "'"};
  std::string address;
  for (size_t count = data.ConsumeIntegralInRange<size_t>(0, 8); count > 0; --count) {
    address += kPieces[data.ConsumeIntegralInRange<size_t>(0, std::size(kPieces) - 1)];
  }
  return address;
}

void AddressesModel(FuzzedDataProvider& data) {
  std::string html;
  std::string base(kPage);
  if (data.ConsumeBool()) {
    const std::string href = AddressOfPieces(data);
    html += "<base href=\"" + href + "\">";
    if (const std::string resolved = ReferenceResolve(base, href); !resolved.empty()) {
      base = resolved;
    }
  }
  std::vector<std::string> written;
  for (size_t count = data.ConsumeIntegralInRange<size_t>(0, 10); count > 0; --count) {
    written.push_back(!written.empty() && data.ConsumeBool()
                          ? written[data.ConsumeIntegralInRange<size_t>(0, written.size() - 1)]
                          : AddressOfPieces(data));
    html += "<img src=\"" + written.back() + "\">";
  }
  std::vector<std::string> model;
  std::set<std::string> seen;
  for (std::string_view address : written) {
    while (!address.empty() && IsBlank(address.front())) address.remove_prefix(1);
    if (address.empty() || quorvane::StartsWithNoCase(address, "data:")) continue;
    const std::string resolved = ReferenceResolve(base, address);
    if (quorvane::IsHttpAddress(resolved) && seen.insert(resolved).second) {
      model.push_back(resolved);
    }
  }
  const TExactBytes exact(html);
  const auto images = Collect(exact.View());
  Check(images.size() == model.size(), "as many images as the reference resolves", html);
  for (size_t i = 0; i < images.size(); ++i) {
    Check(images[i].address == model[i] && images[i].origin == "img src",
          "the address the reference resolves", html);
  }
}

void AnyBytes(FuzzedDataProvider& data) {
  const std::string srcset = data.ConsumeRandomLengthString(512);
  const TExactBytes exact_srcset(srcset);
  for (const auto& candidate : quorvane::ParseSrcset(exact_srcset.View())) {
    Check(!candidate.address.empty() && candidate.address.back() != ',', "an address", srcset);
    Check(srcset.find(candidate.address) != std::string::npos, "an address of the input", srcset);
    for (const char c : candidate.address) Check(!IsBlank(c), "no blank in an address", srcset);
    Check(!candidate.width || *candidate.width > 0, "a positive width", srcset);
    Check(!candidate.density || *candidate.density >= 0, "a non-negative density", srcset);
    Check(!(candidate.width && candidate.density), "one descriptor", srcset);
  }
  const std::string html = data.ConsumeRemainingBytesAsString();
  const TExactBytes exact_html(html);
  std::string next;
  std::set<std::string> seen;
  for (const auto& image : Collect(exact_html.View(), &next)) {
    Check(quorvane::IsHttpAddress(image.address), "an http(s) image", image.address);
    Check(seen.insert(image.address).second, "each image once", image.address);
    Check(!image.origin.empty(), "an origin", image.address);
  }
  Check(next.empty() || quorvane::IsHttpAddress(next), "an http(s) next page", next);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* bytes, size_t size) {
  FuzzedDataProvider data(bytes, size);
  switch (data.ConsumeIntegralInRange(0, 3)) {
    case 0:
      SrcsetModel(data);
      break;
    case 1:
      PageModel(data);
      break;
    case 2:
      AddressesModel(data);
      break;
    default:
      AnyBytes(data);
      break;
  }
  return 0;
}
