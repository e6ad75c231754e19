// The images of any web page, collected from the tags the tag scanner hands on: links to image
// files, one image per picture (the largest candidate of an <img> or a <picture>, none for one
// inside a link to an image file), the page's share images and url(...) in inline styles; and
// the address of the page's next page. Tags inside HTML comments name nothing. Addresses are
// resolved with libcurl's URL API against the page's address and its <base href>. No network, no
// Qt; one collector per page, any thread.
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

  // One tag text as the scanner hands it on («img src="a.jpg">»); in_comment: it starts inside
  // an HTML comment (THTMLParser::InComment), and then it names nothing at all.
  //  - An <img> gives one image: the largest of its candidates, those of its srcset (its
  //    data-srcset when it has one) and its src (its first lazy-loading attribute when it has
  //    one) at 1x, src counting only when the srcset holds no width and no 1x candidate, as
  //    the HTML standard chooses; data: placeholders are no candidates.
  //  - A <picture> gives one image: the largest of its <source> candidates and its <img>'s,
  //    listed where the <picture> starts.
  //  - Inside an <a> whose href names an image file (until its </a> or the next <a>), <img>,
  //    <source> and <picture> give nothing: the link's picture is the full size of the
  //    thumbnail they show.
  void TakeTag(std::string_view tag, bool in_comment);

  // The http(s) images of the tags taken so far, in page order, each address once, resolved
  // against the page's address and its first <base href>.
  std::vector<TPageImage> Images() const;
  // The page's next page (the first <link rel=next> or <a rel=next>), resolved; empty when it
  // names none or it is no http(s) address.
  std::string NextPage() const;

 private:
  // The largest candidate of one picture so far (see TakeTag), and where it is listed.
  struct TPick {
    std::string address;
    std::string origin;
    std::optional<long long> width;
    double density = 0;
    bool any = false;
    // Takes the candidate when it is larger than the one taken: any width beats a density, a
    // larger width or density a smaller one (none counting as 1x), the first of equals stays.
    // True when taken.
    bool Consider(std::string_view candidate, std::optional<long long> candidate_width,
                  std::optional<double> candidate_density, std::string_view from);
  };
  friend std::string LargestSrcsetCandidate(std::string_view srcset);

  // The images and the next page named by a tag that may name any (TakeTag's first cut done).
  [[gnu::noinline]] void ReadTag(std::string_view tag, int kind);
  void Add(std::string_view address, std::string_view origin);
  // The candidates of an <img> or a <source> into pick; false when none was taken.
  static bool PickCandidates(std::optional<std::string_view> srcset, std::string_view srcset_origin,
                             std::optional<std::string_view> src, std::string_view src_origin,
                             TPick& pick);
  // Lists pick at raw_[slot]; a copy when keep, else moved.
  void Place(size_t slot, TPick& pick, bool keep);
  // What the page's addresses are resolved against: its <base href>, else its address.
  std::string BaseAddress() const;

  std::string page_address_;
  std::optional<std::string> base_;
  std::vector<TPageImage> raw_;  // as written (entities decoded), unresolved; empty: nothing
  std::string next_;
  // An <a> to an image file is open: the pictures inside it are its thumbnail.
  bool in_image_link_ = false;
  // An open <picture>: its slot in raw_ and its largest candidate so far.
  std::optional<size_t> picture_slot_;
  TPick picture_;
};

// An address resolved against base with libcurl's URL API; empty when either is no valid
// address. Blanks around the address and tabs and line breaks inside it are dropped first.
std::string ResolveAddress(std::string_view base, std::string_view address);

}  // namespace quorvane
