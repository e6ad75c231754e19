// One "Get image links" run, shared by the window and the command line: the page loop (the
// address completed, stepped, fetched, scanned, its links counted, the last page kept), the
// run's messages and its report. The front end hands in the fetch, and may hand in the scan, so
// the window can fetch off its main thread and keep itself live between two tags; the command
// line calls the run directly. No Qt; the run itself is single-threaded.
#pragma once

#include <functional>
#include <optional>
#include <set>
#include <string>
#include <string_view>

#include "common/string_list.h"
#include "search/engine_tag_reader.h"
#include "search/engines.h"
#include "search/link_scan.h"
#include "search/page_fetch.h"
#include "search/page_images.h"

namespace quorvane {

inline constexpr std::string_view kStartAddedMessage =
    "Start detail missing from URL has been added.";
inline constexpr std::string_view kStepFailedMessage =
    "There has been problem and this function failed";
inline constexpr std::string_view kNoLinksMessage = "No image links found!";

// A link the run found: the full-size image and, when the engine names it, its page.
struct TFoundLink {
  std::string image;
  std::string page;
  std::string origin;  // where a page's image was found ("img src", "og:image"); else empty
  // An engine's full-size address, whose extension and file name are its path's; false for a
  // "?imgurl=" result link, named and tested by its whole last part.
  bool by_path = false;
  // Sent as the image's Referer: its page, else the page it was listed on; empty for a
  // "?imgurl=" result link.
  std::string referer;
};

// The end of one page step, whether it got its page or failed.
struct TPageStepEnd {
  int number = 0;                      // 1-based
  std::string address;                 // the address of the step (the one the user sees)
  const TFetchedPage* page = nullptr;  // the page; nullptr when the step failed
  int links = 0;                       // links listed from this page
  std::string error;                   // why the step failed; empty when it did not
};

struct TSearchRunOptions {
  int pages = 5;
  // Read a Google image search through Google's basic page (google.<tld> hosts only).
  bool google_basic_page = true;
  // The engine the address is read as; nullptr: the one RecogniseEngine names. A search for
  // words names its engine, whatever host a test's base address gives it.
  const TSearchEngine* engine = nullptr;
  // Time-outs and the net set-up of every fetch; the agent and headers come from the engine.
  TPageFetchOptions fetch;
};

class TSearchRun {
 public:
  // --- What the front end hands in. Each is called on the thread that calls Run. A hook ends
  // the whole run at once by throwing anything that is not a std::exception (the window does so
  // when it closes); a std::exception thrown during a page step fails that step only. ---

  // Fetches one page (blocking). Default: FetchPage.
  std::function<TFetchedPage(const std::string& address, const TPageFetchOptions& options)> fetch;
  // Scans lines of markup with the front end's tag scanner, handing every tag to TakeTag.
  // Default: a THTMLParser of the run's own.
  std::function<void(TStringList& lines)> scan;
  // The format list, read afresh for every link. Default: the empty list.
  std::function<std::string()> formats;
  // A message for the user: the start completion and a failed step (detail: what failed).
  std::function<void(std::string_view message, std::string_view detail)> on_message;
  // The address as completed, before the first step; then each step's address before its
  // fetch, as the user should see it.
  std::function<void(const std::string& address)> on_address;
  // A link that passed the format list (and holds no control character; a page it names that
  // holds one is left out, as unknown).
  std::function<void(const TFoundLink& link)> on_link;
  // Every fetched answer, in order (the token page of an engine included).
  std::function<void(const std::string& address, const TFetchedPage& page)> on_page;
  // The end of a page step.
  std::function<void(const TPageStepEnd& end)> on_step_end;

  // Runs options.pages page steps from address. Result-link addresses ("start") are completed
  // with "&start=0&ndsp=20" when they hold no "&start=" (telling on_message); the first step
  // reads the page the address names and each later one the page 20 results on (a failed step's
  // page counts as read). An engine's own addresses, Google's basic page among them, start at
  // the page the address names and go on with the engine's parameter and step. Any other page
  // is fetched as it is, then the page it names as its next (rel="next"), each page once: the
  // run ends early when a page names none or one already fetched. After a failed step the run
  // goes on with the next page (any other page's run ends there). Counts, the last page and the
  // engine are reset first.
  // Throws what a hook throws that is not a std::exception.
  void Run(std::string address, const TSearchRunOptions& options);

  // The run's rule for one tag of a scanned page: the link it holds for the run's engine (the
  // "?imgurl=" cut, or the engine's results, the first link kept told when a tag holds many),
  // counted; passed on to on_link and returned when
  // the format list keeps it, else the empty text. The engine is the last run's, kResultLinks
  // before any run. Any other page's images are told after its scan (its <base> may come
  // late): this returns the empty text for them. in_comment: the tag starts inside an HTML
  // comment (THTMLParser::InComment), which only any other page's images heed.
  std::string TakeTag(std::string_view tag, bool in_comment);

  const TSearchEngine& Engine() const { return *engine_; }
  const TLinkScanCounts& Counts() const { return counts_; }
  // The last page a step fetched, for the report.
  const std::optional<TFetchedPage>& LastPage() const { return last_page_; }

  // The status line after the run: why nothing was found when nothing_listed (the front end
  // knows: the user may have emptied the list meanwhile), else what the format list left out;
  // either followed by how many links held a control character (ControlSummary) when any did,
  // unless that is the reason. Empty when nothing is to be said.
  std::string Report(bool nothing_listed) const;

 private:
  TFetchedPage Fetch(const std::string& address, const TPageFetchOptions& options);
  // One page step: index counts from 0.
  void RunStep(std::string& address, int index, const TSearchRunOptions& options);
  std::string TakeLink(const TEngineResult& result, std::string origin = {});
  // Hands every tag of the page's lines to TakeTag, through the front end's scan if it has one.
  void Scan(TStringList& lines);
  // The step of any other page: index 0 fetches the address given, later ones the page the
  // last one named.
  void RunPageStep(std::string& address, int index, const TPageFetchOptions& fetch_options);

  const TSearchEngine* engine_ = &EngineOf(TEngineKind::kResultLinks);
  std::string base_address_;  // the address an engine's pages are made from
  std::string token_;         // DuckDuckGo's, once read
  // The engine's reader of the page being scanned.
  std::optional<TEngineTagReader> reader_;
  std::string step_address_;  // the page being read, the Referer of its links that name none
  TLinkScanCounts counts_;
  std::optional<TFetchedPage> last_page_;
  int step_links_ = 0;
  // Any other page: its collector while it is scanned, the next page it named, the pages
  // fetched (asked for and arrived at) and the images listed so far.
  std::optional<TPageImageCollector> collector_;
  std::string next_page_;
  std::set<std::string> pages_seen_;
  std::set<std::string> images_seen_;
  bool ended_ = false;
};

}  // namespace quorvane
