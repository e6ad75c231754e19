/*
 * Asks the browsers one by one for the page they show and sorts the first answer into accepted or
 * rejected. The overload taking an environment wraps GetBrowserURL in a callable and hands it to
 * the other, so the sorting knows nothing of sessions or deadlines.
 */
#include "browser/browser_url.h"

#include "browser/chromium_session.h"
#include "browser/firefox_session.h"
#include "search/engines.h"

namespace quorvane {
namespace {

constexpr char kGoogle[] = "google";
constexpr char kImageSearch[] = "tbm=isch";

std::string UpToZeroByte(std::string text) {
  const size_t zero = text.find('\0');
  if (zero != std::string::npos) text.resize(zero);
  return text;
}

}  // namespace

std::string GetBrowserURL(std::string_view service, const TBrowserEnvironment& environment,
                          BrowserDeadline deadline) {
  if (service == "firefox") return UpToZeroByte(FirefoxCurrentPage(environment, deadline));
  if (service == "chromium") return UpToZeroByte(ChromiumCurrentPage(environment, deadline));
  return "";
}

TSearchURLResult FindSearchURL(const BrowserQuery& ask) {
  std::string reply;
  for (const std::string_view service : kBrowserServices) {
    reply = ask(service);
    if (!reply.empty()) break;
  }
  // No browser answered: rejected stays false, which tells this case from a page that is no image
  // search.
  if (reply.empty()) return {};
  if (reply.find(kGoogle) != std::string::npos && reply.find(kImageSearch) != std::string::npos) {
    return {std::move(reply), false};
  }
  // The image searches of other engines, and Google's by "udm=2", by the search run's table.
  const TEngineKind kind = RecogniseEngine(reply).kind;
  const bool google = kind == TEngineKind::kGoogleBasic && reply.find(kGoogle) != std::string::npos;
  // kGoogleBasic passes only through the google flag; kResultLinks and kAnyPage never pass, and
  // any other kind does.
  if (google || (kind != TEngineKind::kResultLinks && kind != TEngineKind::kGoogleBasic &&
                 kind != TEngineKind::kAnyPage)) {
    return {std::move(reply), false};
  }
  return {"", true};
}

TSearchURLResult FindSearchURL(const TBrowserEnvironment& environment) {
  // Fixed once before the first query, so time spent by one back end is taken from those after it.
  const BrowserDeadline deadline = std::chrono::steady_clock::now() + kBrowserLookupLimit;
  return FindSearchURL(
      [&](std::string_view service) { return GetBrowserURL(service, environment, deadline); });
}

}  // namespace quorvane
