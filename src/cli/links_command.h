// quorvane-cli links: the image links of result pages, as "Get image links" collects them.
#pragma once

#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

#include "common/settings_location.h"

namespace quorvane::cli {

struct TLinksOptions {
  std::string address;
  int pages = 5;
  std::string formats;
  // Read Google's image search as it is rather than through its basic page (--full-page).
  bool full_page = false;
  // Read Google's image search through its basic page (google.<tld> hosts only): the settings
  // file's choice, unless full_page.
  bool google_basic_page = true;
  // The largest page read (the settings file's MaxPageSize): a longer one is cut there.
  std::uint64_t max_page_size = kDefaultMaxPageSize;
  // A folder to keep every fetched page in; empty: none kept.
  std::string save_pages;
  bool json = false;  // a JSON object a line instead of the bare link
  // Each link followed by a tab and where it was found (--origin).
  bool origin = false;
  // When address is words to search for (IsSearchWords): the engines asked in turn (--engine,
  // else the settings file's Engine), their links merged; none: Bing.
  std::vector<std::string> engines;
  // The scheme and host that take the place of the engines' own in such a search (the settings
  // file's SearchBase); empty: the engines' own.
  std::string search_base;
  // The certificates trusted in place of the system's store (TNetSetup::ca_file); empty: the
  // system's.
  std::string ca_file;
};

// An image link and where it was found.
struct TListedLink {
  std::string link;
  std::string image_page;   // the page the image sits on, where the search names it
  int page = 0;             // the result page it was on, 1 for the first
  std::string result_page;  // that page's address
  std::string engine;       // the search read: "Bing", "Google"...
  std::string found_in;     // where a page's image was found ("img src"); else empty
  bool by_path = false;     // an engine's link, named and tested by its path (TFoundLink)
  std::string referer;      // sent when it is downloaded (TFoundLink)
};

// Runs the search run over options.pages result pages from options.address (words: a search on
// each of options.engines in turn, a link found again left out) and returns the links found, sorted
// as the window lists them. Reports on err: a line per page (with live set, one line drawn over for
// all pages and left open for the caller's next live line to draw over), and when nothing was
// found, why; else the links the format list left out. With save_pages, every fetched answer is
// written there as page-NN.html in the order fetched, and index.txt names each one's status and
// addresses; a folder that cannot be made sets status to 2 and nothing is fetched. Never throws but
// std::bad_alloc.
std::vector<TListedLink> CollectLinks(const TLinksOptions& options, std::ostream& err, bool live,
                                      int* status = nullptr);

// CollectLinks, then the links on out, one a line (LinkJson with options.json; with
// options.origin the link, a tab and where it was found: the page's tag and attribute that named
// it, or for a search's result the search read). Returns the exit
// status: 0 when links were found, 1 when none were, 2 when the pages' folder cannot be made.
// Never throws but std::bad_alloc.
int RunLinks(const TLinksOptions& options, std::ostream& out, std::ostream& err);

// One JSON object on one line: {"link":…,"image_page":…,"page":…,"result_page":…,"engine":…,
// "origin":…,"found_in":…}, where origin is the scheme and host of the result page (the search
// service asked) and found_in where a page's image was found ("img src"); image_page and
// found_in are null where the search does not name them. Bytes that are no UTF-8 are
// written as U+FFFD, and every control character (DEL and U+0080..U+009F included) as a \u
// escape, so that a line shown on a terminal cannot drive it. Never throws but std::bad_alloc.
std::string LinkJson(const TListedLink& found);

// The error for an address the command line will not fetch (no scheme, or not http or https),
// or the empty text.
std::string AddressError(const std::string& address);

}  // namespace quorvane::cli
