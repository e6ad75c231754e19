// quorvane-cli links: the image links of result pages, as "Get image links" collects them.
#pragma once

#include <ostream>
#include <string>
#include <vector>

namespace quorvane::cli {

struct TLinksOptions {
  std::string address;
  int pages = 5;
  std::string formats;
  bool json = false;  // a JSON object a line instead of the bare link
};

// An image link and where it was found.
struct TFoundLink {
  std::string link;
  int page = 0;             // the result page it was on, 1 for the first
  std::string result_page;  // that page's address
};

// Steps through options.pages result pages from options.address with the window's paging and
// returns the links they hold, sorted as the window lists them. Reports on err: a line per page
// (with live set, one line drawn over for all pages and left open for the caller's next live
// line to draw over), and when nothing was found, why; else the links the format list left out.
// Never throws but std::bad_alloc.
std::vector<TFoundLink> CollectLinks(const TLinksOptions& options, std::ostream& err, bool live);

// CollectLinks, then the links on out, one a line (LinkJson with options.json). Returns the exit
// status: 0 when links were found, 1 when none were. Never throws but std::bad_alloc.
int RunLinks(const TLinksOptions& options, std::ostream& out, std::ostream& err);

// One JSON object on one line: {"link":…,"page":…,"result_page":…,"origin":…}, where origin is
// the scheme and host of the result page (the search service asked). Bytes that are no UTF-8
// are written as U+FFFD. Never throws but std::bad_alloc.
std::string LinkJson(const TFoundLink& found);

// The error for an address the command line will not fetch (no scheme, or not http or https),
// or the empty text.
std::string AddressError(const std::string& address);

}  // namespace quorvane::cli
