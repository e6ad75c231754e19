#include "cli/links_command.h"

#include <algorithm>
#include <exception>
#include <nlohmann/json.hpp>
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

namespace {

// The scheme and host (with its port) of an address: "https://example.org" of
// "https://example.org/search?q=x".
std::string Origin(const std::string& address) {
  const size_t scheme_end = address.find("://");
  if (scheme_end == std::string::npos) return {};
  const size_t host_end = address.find_first_of("/?#", scheme_end + 3);
  return address.substr(0, host_end);
}

}  // namespace

std::vector<TFoundLink> CollectLinks(const TLinksOptions& options, std::ostream& err, bool live) {
  // On a live line each report replaces the one before; a failure keeps a line of its own.
  const char* const line_start = live ? "\r\x1b[K" : "";
  const char* const line_end = live ? "" : "\n";
  std::string address = options.address;
  if (CompleteStartDetail(address)) {
    err << line_start << "Start detail missing from URL has been added.\n";
  }

  std::vector<TFoundLink> links;
  TLinkScanCounts counts;
  std::optional<TFetchedPage> last_page;
  for (int page = 1; page <= options.pages; ++page) {
    err << line_start << "page " << page << "/" << options.pages << ": " << std::flush;
    try {
      // An address already advanced stays advanced, so after a failed step the next one asks
      // for the page after it, as in the window.
      address = NextPageAddress(address);
      TFetchedPage fetched = FetchPage(address);
      const std::vector<std::string> found =
          CollectImageLinks(fetched.text, options.formats, counts);
      for (const std::string& link : found) links.push_back({link, page, address});
      err << found.size() << (found.size() == 1 ? " link" : " links") << ", status "
          << fetched.transfer.status << ", " << address << line_end << std::flush;
      last_page = std::move(fetched);
    } catch (const std::exception& error) {
      err << "There has been problem and this function failed: " << error.what() << "\n";
    }
  }

  // The link list's order (SortLinks): case-free, equal links in the order they came.
  std::stable_sort(links.begin(), links.end(), [](const TFoundLink& a, const TFoundLink& b) {
    return CompareNoCase(a.link, b.link) < 0;
  });
  // A live line is left open for the caller's next one to draw over, unless a message follows.
  std::string message;
  if (links.empty()) {
    message =
        "No image links found! " + DiagnoseEmptyRun(last_page ? &*last_page : nullptr, counts).text;
  } else {
    message = RefusedSummary(counts);
  }
  if (!message.empty()) err << (live ? "\n" : "") << message << "\n";
  err.flush();
  return links;
}

int RunLinks(const TLinksOptions& options, std::ostream& out, std::ostream& err) {
  const std::vector<TFoundLink> links = CollectLinks(options, err, /*live=*/false);
  for (const TFoundLink& found : links)
    out << (options.json ? LinkJson(found) : found.link) << '\n';
  out.flush();
  return links.empty() ? 1 : 0;
}

std::string LinkJson(const TFoundLink& found) {
  const nlohmann::ordered_json object = {{"link", found.link},
                                         {"page", found.page},
                                         {"result_page", found.result_page},
                                         {"origin", Origin(found.result_page)}};
  return object.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

}  // namespace quorvane::cli
