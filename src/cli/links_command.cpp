#include "cli/links_command.h"

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <optional>
#include <vector>

#include "common/text.h"
#include "search/link_scan.h"
#include "search/search_run.h"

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

// Writes each fetched page into folder as page-NN.html and a line about it into index.txt.
class TPageKeeper {
 public:
  explicit TPageKeeper(std::filesystem::path folder) : folder_(std::move(folder)) {}

  // Makes the folder; the error in words, or the empty text.
  std::string Prepare() {
    std::error_code error;
    std::filesystem::create_directories(folder_, error);
    if (error) return "cannot make the folder " + folder_.string() + ": " + error.message();
    index_.open(folder_ / "index.txt", std::ios::binary | std::ios::trunc);
    if (!index_) return "cannot write in the folder " + folder_.string();
    return {};
  }

  void Keep(const std::string& address, const TFetchedPage& page) {
    ++count_;
    char name[32];
    std::snprintf(name, sizeof name, "page-%02d.html", count_);
    std::ofstream(folder_ / name, std::ios::binary | std::ios::trunc) << page.text;
    index_ << name << " status " << page.transfer.status << " " << address;
    if (page.transfer.final_address != address) index_ << " -> " << page.transfer.final_address;
    index_ << "\n";
    index_.flush();
  }

 private:
  std::filesystem::path folder_;
  std::ofstream index_;
  int count_ = 0;
};

}  // namespace

int RunLinks(const TLinksOptions& options, std::ostream& out, std::ostream& err) {
  std::optional<TPageKeeper> keeper;
  if (!options.save_pages.empty()) {
    keeper.emplace(options.save_pages);
    if (const std::string error = keeper->Prepare(); !error.empty()) {
      err << "quorvane-cli: " << error << "\n";
      return 2;
    }
  }

  std::vector<std::string> links;
  TSearchRun run;
  run.formats = [&options] { return options.formats; };
  run.on_message = [&err](std::string_view message, std::string_view) {
    // A failed step is told on its page's line.
    if (message != kStepFailedMessage) err << message << "\n";
  };
  run.on_link = [&links](const TFoundLink& link) { links.push_back(link.image); };
  if (keeper) {
    run.on_page = [&keeper](const std::string& address, const TFetchedPage& page) {
      keeper->Keep(address, page);
    };
  }
  run.on_step_end = [&err, &options](const TPageStepEnd& end) {
    err << "page " << end.number << "/" << options.pages << ": ";
    if (end.page) {
      err << end.links << (end.links == 1 ? " link" : " links") << ", status "
          << end.page->transfer.status << ", " << end.address;
      if (!end.page->transfer.limit_reason.empty()) {
        err << " (cut short: " << end.page->transfer.limit_reason << ")";
      }
      err << "\n";
    } else {
      err << kStepFailedMessage << ": " << end.error << "\n";
    }
  };
  TSearchRunOptions run_options;
  run_options.pages = options.pages;
  run_options.google_basic_page = options.google_basic_page;
  run.Run(options.address, run_options);

  SortLinks(links);
  for (const std::string& link : links) out << link << '\n';
  out.flush();
  if (links.empty()) {
    err << kNoLinksMessage << " " << run.Report(true) << "\n";
    return 1;
  }
  if (const std::string refused = run.Report(false); !refused.empty()) err << refused << "\n";
  return 0;
}

}  // namespace quorvane::cli
