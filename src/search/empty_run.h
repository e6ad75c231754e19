// Why a "Get image links" run found nothing: one reading of the last page fetched and the
// scan's counts, shared by the window's status bar and the command line.
#pragma once

#include <string>

#include "search/engines.h"
#include "search/link_scan.h"
#include "search/page_fetch.h"

namespace quorvane {

enum class TEmptyRunReason {
  kFormatList,         // links were there, the format list left every one out
  kControlCharacters,  // links were there, each held a control character
  kNoPage,             // no page could be fetched at all
  kRateLimited,        // a 429, or a rate-limit / "unusual traffic" page
  kConsentPage,        // a consent or cookie page came instead of results
  kErrorStatus,        // the server answered with a status outside 200..299
  kEmptyAnswer,        // the page holds nothing but blanks
  kScriptShell,        // a page built by scripts, with nothing for a plain HTTP client to read
  kNoResultLinks,      // a readable page without result links
  kCaptcha,            // a search engine asks for a CAPTCHA
  kUnknownShape,       // an engine's page holds none of the result shapes we know
  kNoImages,           // any other page whose HTML names no image
};

struct TEmptyRunDiagnosis {
  TEmptyRunReason reason = TEmptyRunReason::kNoResultLinks;
  std::string text;  // one line for the user, without a final "."
};

// Names the reason a run found nothing. page is the last page the run fetched, nullptr when no
// page step got an answer; counts covers the whole run. Links refused by the format list come
// first: they are the one reason the user can mend at once; then links left out for a control
// character. The page rules look at the status,
// the final address and the text (ASCII case ignored), in this order: rate limit, consent page,
// error status, empty answer, script-only shell. Never throws but std::bad_alloc; any thread.
TEmptyRunDiagnosis DiagnoseEmptyRun(const TFetchedPage* page, const TLinkScanCounts& counts);

// The same for a run on engine. kResultLinks is read as above, with the advice to use Google's
// basic page when a google.<tld> host sent a script-only shell. The other engines: a CAPTCHA
// (Yandex's "x-yandex-captcha" header, or a final address whose path names a captcha) and a
// rate limit (429; DuckDuckGo's 202, 403 and 418) come first, then the consent page, the error
// status and the empty answer as above; then a page without any result of the engine's shapes
// says the engine may have changed its pages. Any other page: "23 images, all left out by the
// format list: .webp 20, .svg 3", the page problems above, or no image in its HTML.
TEmptyRunDiagnosis DiagnoseEmptyRun(const TFetchedPage* page, const TLinkScanCounts& counts,
                                    const TSearchEngine& engine);

}  // namespace quorvane
