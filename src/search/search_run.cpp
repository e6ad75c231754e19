/*
 * Turns a start address into a series of page steps, each of which fetches a page, takes its links
 * and hands them to the hooks. Run resets the state and loops; RunStep picks the page's address by
 * the engine's kind and fetches it. JSON answers go straight to TakeLink, while markup goes
 * through Scan, which comes back into TakeTag for each tag. The members carry what the steps
 * share, so one object does one run at a time. The counts, last page and engine outlive the loop
 * because Report reads them, until the next Run clears them.
 */
#include "search/search_run.h"

#include <exception>
#include <stdexcept>
#include <utility>

#include "common/text.h"
#include "htmlparser/html_parser.h"
#include "search/empty_run.h"
#include "search/result_pages.h"

namespace quorvane {
namespace {

// Result-link pages, named by the "start" completion and step.
bool StepsByStart(const TSearchEngine& engine) { return engine.kind == TEngineKind::kResultLinks; }

// Pages whose links carry "?imgurl=": result-link pages and Google's basic page.
bool ReadsResultLinks(const TSearchEngine& engine) {
  return engine.kind == TEngineKind::kResultLinks || engine.kind == TEngineKind::kGoogleBasic;
}

}  // namespace

TFetchedPage TSearchRun::Fetch(const std::string& address, const TPageFetchOptions& options) {
  TFetchedPage page = fetch ? fetch(address, options) : FetchPage(address, options);
  if (on_page) on_page(address, page);
  return page;
}

void TSearchRun::Run(std::string address, const TSearchRunOptions& options) {
  counts_ = {};
  last_page_.reset();
  token_.clear();
  reader_.reset();
  collector_.reset();
  next_page_.clear();
  pages_seen_.clear();
  images_seen_.clear();
  ended_ = false;
  // The pointer is kept after the run for Engine, TakeTag and Report, so an engine handed in
  // through the options must outlive this object's use of it.
  engine_ = options.engine ? options.engine : &RecogniseEngine(address, options.google_basic_page);
  // The order of the tests matters: CompleteStartDetail changes the address, so it has to run even
  // when no on_message is set.
  if (StepsByStart(*engine_) && CompleteStartDetail(address) && on_message) {
    on_message(kStartAddedMessage, {});
  }
  // Taken after the completion and left alone from here on: engines that build a page from its
  // index start from this address, not from the previous step's.
  base_address_ = address;
  if (on_address) on_address(address);
  for (int index = 0; index < options.pages && !ended_; ++index) {
    TPageStepEnd end;
    end.number = index + 1;
    step_links_ = 0;
    try {
      RunStep(address, index, options);
      // Points into last_page_, which the next step replaces, so a hook that wants the page later
      // must copy it.
      end.page = &*last_page_;
    } catch (const std::exception& error) {
      // Nothing of the step is undone: an address already advanced stays advanced, so the next
      // step asks for the page after the one that failed.
      end.page = nullptr;
      end.error = error.what();
    }
    end.address = address;
    // A step that fails midway still reports the links it had already listed.
    end.links = step_links_;
    if (on_step_end) on_step_end(end);
    if (end.page == nullptr && on_message) on_message(kStepFailedMessage, end.error);
  }
}

void TSearchRun::RunStep(std::string& address, int index, const TSearchRunOptions& options) {
  TPageFetchOptions fetch_options = options.fetch;
  fetch_options.agent = std::string(engine_->agent);
  fetch_options.headers = EngineHeaders(*engine_, base_address_);

  if (engine_->kind == TEngineKind::kAnyPage) {
    RunPageStep(address, index, fetch_options);
    return;
  }
  std::string fetch_address;
  if (StepsByStart(*engine_)) {
    // The first step reads the page the address names, each later one the page after it.
    address = index == 0 ? FirstPageAddress(address) : NextPageAddress(address);
    fetch_address = address;
  } else if (engine_->kind == TEngineKind::kDuckDuckGo) {
    // Read once and reused by later steps; while it is still empty, each step tries again.
    if (token_.empty()) {
      TFetchedPage token_page = Fetch(base_address_, fetch_options);
      token_ = DuckDuckGoToken(token_page.text);
      // Stored before the throw, so that Report can examine the token page when no token was
      // found.
      last_page_ = std::move(token_page);
      if (token_.empty()) {
        throw std::runtime_error("DuckDuckGo's search page holds no token (vqd) for its results");
      }
    }
    address = DuckDuckGoPageAddress(base_address_, token_, index);
    fetch_address = address;
  } else {
    address = EnginePageAddress(*engine_, base_address_, index);
    fetch_address =
        engine_->kind == TEngineKind::kGoogleBasic ? GoogleBasicAddress(address) : address;
  }
  if (on_address) on_address(address);
  // Must be set before any link is taken, as TakeLink uses it as the Referer of links without a
  // page.
  step_address_ = address;

  TFetchedPage page = Fetch(fetch_address, fetch_options);
  if (engine_->kind == TEngineKind::kDuckDuckGo) {
    const std::vector<TEngineResult> results = EngineJsonResults(*engine_, page.text);
    last_page_ = std::move(page);
    for (const TEngineResult& result : results) TakeLink(result);
    return;
  }
  // The lines are cut as the window's hidden memo would cut them (CR LF, lone CR, lone LF).
  TStringList lines;
  // The text has to be read before the page is moved into last_page_ below.
  lines.SetText(ReadsResultLinks(*engine_) ? page.text : EngineMarkup(*engine_, page.text));
  last_page_ = std::move(page);  // kept for the report of a run that finds nothing
  reader_.emplace(*engine_);
  Scan(lines);
  for (const TEngineResult& result : reader_->Finish()) TakeLink(result);
  reader_.reset();
}

void TSearchRun::Scan(TStringList& lines) {
  if (scan) {
    scan(lines);
    return;
  }
  THTMLParser parser;
  // Swapped, not copied: the caller's lines no longer hold the page afterwards.
  parser.HTML().Items().swap(lines.Items());
  parser.OnFoundTag = [this](THTMLParser& sender, std::string_view tag) {
    TakeTag(tag, sender.InComment());
  };
  parser.Execute();
}

void TSearchRun::RunPageStep(std::string& address, int index,
                             const TPageFetchOptions& fetch_options) {
  if (index > 0) address = next_page_;
  next_page_.clear();
  // Set before the fetch, so a step that throws leaves it true and the loop stops.
  ended_ = true;  // unless the page names a next one not fetched yet
  pages_seen_.insert(address);
  if (on_address) on_address(address);
  TFetchedPage page = Fetch(address, fetch_options);
  const std::string arrived =
      page.transfer.final_address.empty() ? address : page.transfer.final_address;
  step_address_ = arrived;
  // Both addresses count as seen: if a leads to b, a later next link to either one ends the run.
  pages_seen_.insert(arrived);
  TStringList lines;
  lines.SetText(page.text);
  collector_.emplace(arrived);
  last_page_ = std::move(page);
  Scan(lines);
  const std::vector<TPageImage> images = collector_->Images();
  next_page_ = collector_->NextPage();
  collector_.reset();
  for (const TPageImage& image : images) {
    // An image refused by the format list is remembered too, so its repeat on a later page is not
    // counted again.
    if (images_seen_.insert(image.address).second) TakeLink({image.address, {}}, image.origin);
  }
  ended_ = next_page_.empty() || pages_seen_.count(next_page_) > 0;
}

std::string TSearchRun::TakeTag(std::string_view tag, bool in_comment) {
  if (engine_->kind == TEngineKind::kAnyPage) {
    // The collector exists only while RunPageStep scans; a tag handed in at another time is
    // dropped.
    if (collector_) collector_->TakeTag(tag, in_comment);
    return {};
  }
  if (ReadsResultLinks(*engine_)) {
    std::string link = TakeImageLink(tag, formats ? formats() : std::string(), counts_);
    if (!link.empty()) {
      ++step_links_;
      if (on_link) on_link({link, {}, {}, false, {}});
    }
    return link;
  }
  std::string first;
  for (const TEngineResult& result :
       reader_ ? reader_->TakeTag(tag) : EngineResultsOfTag(*engine_, tag)) {
    // Every result is counted and passed on, though only the first kept link is returned.
    std::string link = TakeLink(result);
    if (first.empty()) first = std::move(link);
  }
  return first;
}

std::string TSearchRun::TakeLink(const TEngineResult& result, std::string origin) {
  std::string link = TakeEngineLink(result.image, formats ? formats() : std::string(), counts_);
  if (!link.empty()) {
    ++step_links_;
    if (on_link) {
      // A page address holding a control character is no address: the link goes on as one
      // whose page is unknown.
      const std::string page = HoldsControlCharacter(result.page) ? std::string() : result.page;
      on_link({link, page, std::move(origin), true, page.empty() ? step_address_ : page});
    }
  }
  return link;
}

std::string TSearchRun::Report(bool nothing_listed) const {
  const std::string control = ControlSummary(counts_);
  if (nothing_listed) {
    TEmptyRunDiagnosis diagnosis =
        DiagnoseEmptyRun(last_page_ ? &*last_page_ : nullptr, counts_, *engine_);
    // The control summary is left off when it is already the reason given, which would say it
    // twice.
    if (!control.empty() && diagnosis.reason != TEmptyRunReason::kControlCharacters) {
      diagnosis.text += "; " + control;
    }
    return diagnosis.text;
  }
  std::string text = RefusedSummary(counts_);
  if (!control.empty()) text += (text.empty() ? "" : "; ") + control;
  return text;
}

}  // namespace quorvane
