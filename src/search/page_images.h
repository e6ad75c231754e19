// The images of any web page, collected from the tags the tag scanner hands on: links to image
// files, image sources and their lazy-loading attributes, the largest candidate of each srcset,
// the page's share images and url(...) in inline styles; and the address of the page's next
// page. Addresses are resolved with libcurl's URL API against the page's address and its
// <base href>. No network, no Qt; one collector per page, any thread.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quorvane {

// One candidate of a srcset attribute: its address as written and its descriptor.
struct TSrcsetCandidate {
  std::string address;
  std::optional<long long> width;  // "640w"
  std::optional<double> density;   // "2x"; neither: 1x
};

// The candidates of a srcset attribute by the HTML standard's rules: addresses are runs of
// non-blanks (commas inside them stay, trailing commas end the candidate), descriptors are cut
// at commas outside parentheses, and a candidate whose descriptors are invalid (two widths, a
// width and a density, a zero width, "1.x") is dropped. Never throws but std::bad_alloc.
std::vector<TSrcsetCandidate> ParseSrcset(std::string_view srcset);

// The largest candidate of a srcset: the largest width, else the largest density (a candidate
// without a descriptor counts as 1x), else the first; the first of equals. Empty when none.
std::string LargestSrcsetCandidate(std::string_view srcset);

// An image the page names, resolved, and where it was found ("img src", "a href", "og:image").
struct TPageImage {
  std::string address;
  std::string origin;
};

class TPageImageCollector {
 public:
  // page_address: the page's final address (after redirects).
  explicit TPageImageCollector(std::string page_address);

  // One tag text as the scanner hands it on («img src="a.jpg">»).
  void TakeTag(std::string_view tag);

  // The http(s) images of the tags taken so far, in page order, each address once, resolved
  // against the page's address and its first <base href>.
  std::vector<TPageImage> Images() const;
  // The page's next page (the first <link rel=next> or <a rel=next>), resolved; empty when it
  // names none or it is no http(s) address.
  std::string NextPage() const;

 private:
  // The images and the next page named by a tag that may name any (TakeTag's first cut done).
  [[gnu::noinline]] void ReadTag(std::string_view tag);
  void Add(std::string_view address, std::string_view origin);
  // What the page's addresses are resolved against: its <base href>, else its address.
  std::string BaseAddress() const;

  std::string page_address_;
  std::optional<std::string> base_;
  std::vector<TPageImage> raw_;  // as written (entities decoded), unresolved
  std::string next_;
};

// An address resolved against base with libcurl's URL API; empty when either is no valid
// address. Blanks around the address and tabs and line breaks inside it are dropped first.
std::string ResolveAddress(std::string_view base, std::string_view address);

}  // namespace quorvane
