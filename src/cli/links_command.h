// quorvane-cli links: the image links of result pages, as "Get image links" collects them.
#pragma once

#include <ostream>
#include <string>

namespace quorvane::cli {

struct TLinksOptions {
  std::string address;
  int pages = 5;
  std::string formats;
  // Read Google's image search through its basic page (google.<tld> hosts only).
  bool google_basic_page = true;
  // A folder to keep every fetched page in; empty: none kept.
  std::string save_pages;
};

// Runs the search run over options.pages pages from options.address, prints the links found to
// out, sorted as the window lists them, one a line, and a line per page to err. When nothing was
// found it says why on err. With save_pages, every fetched answer is written there as
// page-NN.html in the order fetched, and index.txt names each one's status and addresses.
// Returns the exit status: 0 when links were found, 1 when none were, 2 when the pages' folder
// cannot be made. Never throws but std::bad_alloc.
int RunLinks(const TLinksOptions& options, std::ostream& out, std::ostream& err);

// The error for an address the command line will not fetch (no scheme, or not http or https),
// or the empty text.
std::string AddressError(const std::string& address);

}  // namespace quorvane::cli
