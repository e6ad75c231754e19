// quorvane-cli links: the image links of result pages, as "Get image links" collects them.
#pragma once

#include <ostream>
#include <string>

namespace quorvane::cli {

struct TLinksOptions {
  std::string address;
  int pages = 5;
  std::string formats;
};

// Steps through options.pages result pages from options.address with the window's paging,
// prints the links they hold to out, sorted as the window lists them, one a line, and a line per
// page to err. When nothing was found it says why on err. Returns the exit status: 0 when links
// were found, 1 when none were. Never throws but std::bad_alloc.
int RunLinks(const TLinksOptions& options, std::ostream& out, std::ostream& err);

// The error for an address the command line will not fetch (no scheme, or not http or https),
// or the empty text.
std::string AddressError(const std::string& address);

}  // namespace quorvane::cli
