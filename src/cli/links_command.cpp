#include "cli/links_command.h"

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <optional>
#include <set>
#include <utility>
#include <vector>

#include "common/text.h"
#include "search/link_order.h"
#include "search/link_scan.h"
#include "search/search_run.h"

namespace quorvane::cli {

std::string AddressError(const std::string& address) {
  const size_t scheme_end = address.find("://");
  if (scheme_end == std::string::npos || scheme_end == 0) {
    return "the address has no scheme (http:// or https://): " + address;
  }
  const std::string_view scheme = std::string_view(address).substr(0, scheme_end);
  if (!IsWebScheme(scheme)) {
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

// The scheme and host (with its port) of an address: "https://example.org" of
// "https://example.org/search?q=x".
std::string Origin(const std::string& address) {
  const size_t scheme_end = address.find("://");
  if (scheme_end == std::string::npos) return {};
  const size_t host_end = address.find_first_of("/?#", scheme_end + 3);
  return address.substr(0, host_end);
}

}  // namespace

std::vector<TListedLink> CollectLinks(const TLinksOptions& options, std::ostream& err, bool live,
                                      int* status) {
  if (status) *status = 0;
  std::optional<TPageKeeper> keeper;
  if (!options.save_pages.empty()) {
    keeper.emplace(options.save_pages);
    if (const std::string error = keeper->Prepare(); !error.empty()) {
      err << "quorvane-cli: " << PrintableText(error) << "\n";
      if (status) *status = 2;
      return {};
    }
  }
  // On a live line each report replaces the one before; a message keeps a line of its own.
  const char* const line_start = live ? "\r\x1b[K" : "";
  const char* const line_end = live ? "" : "\n";

  // Words are a search on each engine asked in turn; an address is read as it is.
  std::vector<std::pair<std::string, const TSearchEngine*>> searches;
  if (IsSearchWords(options.address)) {
    for (const std::string& name : options.engines) {
      const TSearchEngine* engine = QueryEngineNamed(name);
      if (!engine) engine = &EngineOf(TEngineKind::kBing);
      searches.emplace_back(QueryAddress(*engine, options.address, options.search_base), engine);
    }
    if (searches.empty()) {
      const TSearchEngine& bing = EngineOf(TEngineKind::kBing);
      searches.emplace_back(QueryAddress(bing, options.address, options.search_base), &bing);
    }
  } else {
    searches.emplace_back(options.address, nullptr);
  }

  std::vector<TListedLink> links;
  // The links of the engines asked before: a link found again is listed once, with its first
  // engine's page.
  std::set<std::string> listed_before;
  TSearchRun run;
  for (const auto& [address, engine] : searches) {
    std::string step_address;
    int step = 1;
    run.formats = [&options] { return options.formats; };
    run.on_message = [&err, line_start](std::string_view message, std::string_view) {
      // A failed step is told on its page's line.
      if (message != kStepFailedMessage) err << line_start << PrintableText(message) << "\n";
    };
    run.on_address = [&step_address](const std::string& address) { step_address = address; };
    run.on_link = [&](const TFoundLink& link) {
      if (listed_before.count(link.image) > 0) return;
      links.push_back({link.image, link.page, step, step_address, std::string(run.Engine().name),
                       link.origin, link.by_path, link.referer});
    };
    if (keeper) {
      run.on_page = [&keeper](const std::string& address, const TFetchedPage& page) {
        keeper->Keep(address, page);
      };
    }
    run.on_step_end = [&](const TPageStepEnd& end) {
      err << line_start << "page " << end.number << "/" << options.pages << ": ";
      if (end.page) {
        err << end.links << (end.links == 1 ? " link" : " links") << ", status "
            << end.page->transfer.status << ", " << PrintableText(end.address);
        if (!end.page->transfer.limit_reason.empty()) {
          err << " (cut short: " << PrintableText(end.page->transfer.limit_reason) << ")";
        }
        err << line_end;
      } else {
        err << kStepFailedMessage << ": " << PrintableText(end.error) << "\n";
      }
      err.flush();
      step = end.number + 1;
    };
    TSearchRunOptions run_options;
    run_options.pages = options.pages;
    run_options.google_basic_page = options.google_basic_page;
    run_options.engine = engine;
    run_options.fetch.max_size = options.max_page_size;
    run_options.fetch.net.ca_file = options.ca_file;
    step = 1;
    run.Run(address, run_options);
    for (const TListedLink& found : links) listed_before.insert(found.link);
  }

  // The link list's order (LinkBefore): case-free, equal links in the order they came.
  std::stable_sort(links.begin(), links.end(), [](const TListedLink& a, const TListedLink& b) {
    return LinkBefore(a.link, b.link);
  });
  // A live line is left open for the caller's next one to draw over, unless a message follows.
  std::string message;
  if (links.empty()) {
    message = std::string(kNoLinksMessage) + " " + run.Report(true);
  } else {
    message = run.Report(false);
  }
  if (!message.empty()) err << (live ? "\n" : "") << PrintableText(message) << "\n";
  err.flush();
  if (status) *status = links.empty() ? 1 : 0;
  return links;
}

int RunLinks(const TLinksOptions& options, std::ostream& out, std::ostream& err) {
  int status = 0;
  const std::vector<TListedLink> links = CollectLinks(options, err, /*live=*/false, &status);
  for (const TListedLink& found : links) {
    if (options.json) {
      out << LinkJson(found) << '\n';
    } else if (options.origin) {
      out << PrintableText(found.link) << '\t'
          << PrintableText(found.found_in.empty() ? found.engine : found.found_in) << '\n';
    } else {
      out << PrintableText(found.link) << '\n';
    }
  }
  out.flush();
  return status;
}

std::string LinkJson(const TListedLink& found) {
  nlohmann::ordered_json object = {{"link", found.link}};
  object["image_page"] = found.image_page.empty() ? nlohmann::ordered_json(nullptr)
                                                  : nlohmann::ordered_json(found.image_page);
  object["page"] = found.page;
  object["result_page"] = found.result_page;
  object["engine"] = found.engine;
  object["origin"] = Origin(found.result_page);
  object["found_in"] = found.found_in.empty() ? nlohmann::ordered_json(nullptr)
                                              : nlohmann::ordered_json(found.found_in);
  std::string text = object.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
  // The dump escapes the controls below 32; DEL and the C1 controls, which a terminal obeys as
  // well, come out as they are. They stand inside strings only, where \u escapes keep the value.
  if (!HoldsControlCharacter(text)) return text;
  std::string escaped;
  escaped.reserve(text.size() + 12);
  for (size_t i = 0; i < text.size(); ++i) {
    const auto c = static_cast<unsigned char>(text[i]);
    const auto next = i + 1 < text.size() ? static_cast<unsigned char>(text[i + 1]) : 0;
    if (c == 0x7f || (c == 0xc2 && next >= 0x80 && next <= 0x9f)) {
      char code[8];
      std::snprintf(code, sizeof code, "\\u%04x", c == 0x7f ? 0x7fu : next);
      escaped += code;
      if (c == 0xc2) ++i;
    } else {
      escaped += text[i];
    }
  }
  return escaped;
}

}  // namespace quorvane::cli
