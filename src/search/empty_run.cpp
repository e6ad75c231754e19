/*
 * Turns the last page fetched and the scan's counts into one reason and one line of text. The
 * general function tests its rules in a fixed order and returns at the first that fits, so the
 * order decides which reason wins. The function for an engine puts its own tests before that and
 * then rewords or replaces the general answer. The text tests are plain substring searches, so
 * their helpers need input that is already lower-cased.
 */
#include "search/empty_run.h"

#include <string_view>

#include "common/text.h"
#include "search/address_parts.h"

namespace quorvane {
namespace {

// Below this many visible characters a page that carries scripts is taken for a shell that only
// a browser can fill.
constexpr size_t kShellVisibleText = 200;

bool Holds(std::string_view text, std::string_view part) {
  return text.find(part) != std::string_view::npos;
}

bool RateLimited(const TFetchedPage& page, std::string_view lowered,
                 std::string_view lowered_path) {
  // The status settles it alone; the other tests catch limit pages sent with another status. The
  // word "captcha" counts only together with a form, as a page may merely mention it.
  return page.transfer.status == 429 || Holds(lowered_path, "/sorry/") ||
         Holds(lowered, "unusual traffic") || Holds(lowered, "too many requests") ||
         (Holds(lowered, "captcha") && Holds(lowered, "<form"));
}

bool ConsentPage(std::string_view lowered_host, std::string_view lowered_path,
                 std::string_view lowered) {
  // The final address is enough here, so a redirect to a consent host is recognised whatever
  // language the page is in.
  if (lowered_host.starts_with("consent.") || lowered_path.starts_with("/consent")) return true;
  if (Holds(lowered, "before you continue")) return true;
  // Single words such as "consent" or "cookie" also occur on ordinary pages, so a form has to be
  // there as well.
  return Holds(lowered, "consent") && Holds(lowered, "<form") &&
         (Holds(lowered, "cookie") || Holds(lowered, "accept all"));
}

// A page whose readable text is nearly nil while it carries scripts, or that says it needs
// JavaScript in its <noscript>.
bool ScriptShell(std::string_view lowered) {
  if (!Holds(lowered, "<script")) return false;
  const size_t noscript = lowered.find("<noscript");
  if (noscript != std::string_view::npos) {
    const size_t end = lowered.find("</noscript", noscript);
    // With no closing tag end is npos, and substr then takes everything to the end of the page.
    if (Holds(lowered.substr(noscript, end == std::string_view::npos ? end : end - noscript),
              "javascript")) {
      return true;
    }
  }
  // Visible characters: outside tags, and outside script and style elements.
  size_t visible = 0;
  size_t i = 0;
  // Counting stops at the limit, so a long readable page is not walked to its end.
  while (i < lowered.size() && visible < kShellVisibleText) {
    if (lowered[i] != '<') {
      // The cast makes bytes above 127 count as visible where char is signed. Bytes are counted,
      // not characters, so a two-byte UTF-8 letter adds two.
      if (static_cast<unsigned char>(lowered[i]) > ' ') ++visible;
      ++i;
      continue;
    }
    for (const std::string_view element : {"script", "style"}) {
      if (lowered.substr(i + 1, element.size()) == element) {
        const size_t close = lowered.find("</" + std::string(element), i);
        // Moves to the closing tag, which the search for ">" below then steps over. An element
        // that is never closed takes up the rest of the page.
        i = close == std::string_view::npos ? lowered.size() : close;
        break;
      }
    }
    const size_t end = lowered.find('>', i);
    i = end == std::string_view::npos ? lowered.size() : end + 1;
  }
  return visible < kShellVisibleText;
}

TEmptyRunDiagnosis Diagnosis(TEmptyRunReason reason, std::string text) {
  return {reason, std::move(text)};
}

}  // namespace

TEmptyRunDiagnosis DiagnoseEmptyRun(const TFetchedPage* page, const TLinkScanCounts& counts) {
  using R = TEmptyRunReason;
  // The counts are read before the page, so these two answers also come when page is null.
  if (counts.Refused() > 0) return Diagnosis(R::kFormatList, RefusedSummary(counts));
  if (counts.control > 0) return Diagnosis(R::kControlCharacters, ControlSummary(counts));
  // Everything below dereferences page.
  if (!page) return Diagnosis(R::kNoPage, "No result page could be fetched");

  const std::string lowered = AsciiLower(page->text);
  const std::string host = AsciiLower(HostOf(page->transfer.final_address));
  const std::string path = AsciiLower(PathOf(page->transfer.final_address));
  // Has to precede the status test, which would otherwise report a 429 as a plain error status.
  // The consent test stands before it for the same reason: such a page may come with any status.
  if (RateLimited(*page, lowered, path)) {
    return Diagnosis(R::kRateLimited,
                     "The server is limiting requests: a rate-limit or \"unusual traffic\" page "
                     "came instead of results");
  }
  if (ConsentPage(host, path, lowered)) {
    return Diagnosis(R::kConsentPage, "A consent or cookie page came instead of results (" +
                                          page->transfer.final_address + ")");
  }
  if (page->transfer.status < 200 || page->transfer.status > 299) {
    return Diagnosis(R::kErrorStatus,
                     "The server answered with status " + std::to_string(page->transfer.status));
  }
  if (Trim(page->text).empty()) return Diagnosis(R::kEmptyAnswer, "The server sent an empty page");
  // A page on which the scan found result tags is not called a shell, however little text it
  // shows.
  if (counts.result_tags == 0 && ScriptShell(lowered)) {
    return Diagnosis(R::kScriptShell,
                     "The page is a script-only shell that a plain HTTP client cannot read");
  }
  return Diagnosis(R::kNoResultLinks, "No result links on the page");
}

TEmptyRunDiagnosis DiagnoseEmptyRun(const TFetchedPage* page, const TLinkScanCounts& counts,
                                    const TSearchEngine& engine) {
  using R = TEmptyRunReason;
  const std::string name(engine.name);
  // These runs take the general answer unchanged, apart from the added advice when a Google host
  // sent a script-only shell.
  if (engine.kind == TEngineKind::kResultLinks) {
    TEmptyRunDiagnosis diagnosis = DiagnoseEmptyRun(page, counts);
    if (diagnosis.reason == R::kScriptShell && page &&
        IsGoogleHost(HostOf(page->transfer.final_address))) {
      diagnosis.text +=
          "; Google answers a plain client so: use Google's basic page (turn "
          "GoogleBasicPage on in the settings file, or leave out --full-page)";
    }
    return diagnosis;
  }
  if (engine.kind == TEngineKind::kAnyPage) {
    // Only when nothing was accepted. One image reads "1 image, left out by the format list: ...",
    // and 23 read "23 images, all left out by the format list: ...".
    if (counts.Refused() > 0 && counts.accepted == 0) {
      const int images = counts.result_tags;
      return Diagnosis(R::kFormatList,
                       std::to_string(images) + (images == 1 ? " image" : " images") + ", " +
                           (images == 1 ? "" : "all ") +
                           "left out by the format list: " + RefusedExtensions(counts));
    }
    TEmptyRunDiagnosis general = DiagnoseEmptyRun(page, counts);
    // Both reasons would describe missing links; with no image tag counted, the missing images are
    // the more useful answer.
    if (general.reason == R::kNoResultLinks || general.reason == R::kScriptShell) {
      if (counts.result_tags == 0) {
        return Diagnosis(R::kNoImages,
                         "No images in the page's HTML; the page may build them with scripts");
      }
    }
    return general;
  }
  // Past this line page is not null, and no link was refused or held a control character.
  if (counts.Refused() > 0 || counts.control > 0 || !page) return DiagnoseEmptyRun(page, counts);

  const long status = page->transfer.status;
  // Tested before the general rules, which would report a page with "captcha" and a form as a rate
  // limit.
  bool captcha = Holds(AsciiLower(PathOf(page->transfer.final_address)), "captcha");
  for (const std::string& header : page->transfer.answer_headers) {
    if (StartsWithNoCase(header, "x-yandex-captcha:")) captcha = true;
  }
  if (captcha) {
    return Diagnosis(R::kCaptcha, name +
                                      " asks for a CAPTCHA: it takes this client for a robot; "
                                      "try again later");
  }
  // DuckDuckGo's 202 lies within 200..299, so the general rules would not see it as a failure, and
  // they would call 403 and 418 plain error statuses.
  const bool limited = status == 429 || (engine.kind == TEngineKind::kDuckDuckGo &&
                                         (status == 202 || status == 403 || status == 418));
  if (limited) {
    return Diagnosis(R::kRateLimited, name + " is limiting requests (status " +
                                          std::to_string(status) + "); try again later");
  }
  TEmptyRunDiagnosis general = DiagnoseEmptyRun(page, counts);
  // These four reasons hold for any engine and just get its name in front. The others, a
  // script-only shell among them, give way to the answers below, which depend on the result tags.
  switch (general.reason) {
    case R::kConsentPage:
    case R::kErrorStatus:
    case R::kEmptyAnswer:
    case R::kRateLimited:
      general.text = name + ": " + general.text;
      return general;
    default:
      break;
  }
  if (counts.result_tags == 0) {
    if (engine.kind == TEngineKind::kGoogleBasic) {
      return Diagnosis(R::kUnknownShape,
                       "Google's basic page held no result links: Google changes it now and "
                       "then, so reading it is best effort");
    }
    return Diagnosis(R::kUnknownShape,
                     "The page has none of the result shapes Quorvane knows "
                     "for " +
                         name + ": the engine may have changed its pages");
  }
  // Result tags were counted, yet no link was refused or held a control character, so what is left
  // to report is results without a usable address.
  return Diagnosis(R::kNoResultLinks, name + "'s " + std::to_string(counts.result_tags) +
                                          " results held no http or https image address");
}

}  // namespace quorvane
