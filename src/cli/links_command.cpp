#include "cli/links_command.h"

#include <exception>
#include <optional>
#include <vector>

#include "common/text.h"
#include "search/empty_run.h"
#include "search/link_scan.h"
#include "search/page_fetch.h"
#include "search/result_pages.h"

namespace quorvane::cli {

std::string AddressError(const std::string& address) {
  const size_t scheme_end = address.find("://");
  if (scheme_end == std::string::npos || scheme_end == 0) {
    return "the address has no scheme (http:// or https://): " + address;
  }
  const std::string_view scheme = std::string_view(address).substr(0, scheme_end);
  if (!EqualsNoCase(scheme, "http") && !EqualsNoCase(scheme, "https")) {
    return "only http and https addresses can be read: " + address;
  }
  return {};
}

int RunLinks(const TLinksOptions& options, std::ostream& out, std::ostream& err) {
  std::string address = options.address;
  if (CompleteStartDetail(address)) err << "Start detail missing from URL has been added.\n";

  std::vector<std::string> links;
  TLinkScanCounts counts;
  std::optional<TFetchedPage> last_page;
  for (int page = 1; page <= options.pages; ++page) {
    err << "page " << page << "/" << options.pages << ": ";
    try {
      // An address already advanced stays advanced, so after a failed step the next one asks
      // for the page after it, as in the window.
      address = NextPageAddress(address);
      TFetchedPage fetched = FetchPage(address);
      const std::vector<std::string> found =
          CollectImageLinks(fetched.text, options.formats, counts);
      links.insert(links.end(), found.begin(), found.end());
      err << found.size() << (found.size() == 1 ? " link" : " links") << ", status "
          << fetched.transfer.status << ", " << address;
      if (!fetched.transfer.limit_reason.empty()) {
        err << " (cut short: " << fetched.transfer.limit_reason << ")";
      }
      err << "\n";
      last_page = std::move(fetched);
    } catch (const std::exception& error) {
      err << "There has been problem and this function failed: " << error.what() << "\n";
    }
  }

  SortLinks(links);
  for (const std::string& link : links) out << link << '\n';
  out.flush();
  if (links.empty()) {
    err << "No image links found! "
        << DiagnoseEmptyRun(last_page ? &*last_page : nullptr, counts).text << "\n";
    return 1;
  }
  if (const std::string refused = RefusedSummary(counts); !refused.empty()) err << refused << "\n";
  return 0;
}

}  // namespace quorvane::cli
