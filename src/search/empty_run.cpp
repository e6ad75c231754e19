#include "search/empty_run.h"

#include <string_view>

#include "common/text.h"

namespace quorvane {
namespace {

// Below this many visible characters a page that carries scripts is taken for a shell that only
// a browser can fill.
constexpr size_t kShellVisibleText = 200;

bool Holds(std::string_view text, std::string_view part) {
  return text.find(part) != std::string_view::npos;
}

// The host of an address ("consent.example.com" of "https://consent.example.com/x?y").
std::string_view HostOf(std::string_view address) {
  const size_t scheme = address.find("://");
  if (scheme == std::string_view::npos) return {};
  std::string_view rest = address.substr(scheme + 3);
  rest = rest.substr(0, rest.find_first_of("/?#"));
  if (const size_t at = rest.rfind('@'); at != std::string_view::npos) rest = rest.substr(at + 1);
  return rest.substr(0, rest.find(':'));
}

// The path and query of an address, from the first "/" after the host.
std::string_view PathOf(std::string_view address) {
  const size_t scheme = address.find("://");
  const size_t start = scheme == std::string_view::npos ? 0 : scheme + 3;
  const size_t slash = address.find('/', start);
  return slash == std::string_view::npos ? std::string_view() : address.substr(slash);
}

bool RateLimited(const TFetchedPage& page, std::string_view lowered,
                 std::string_view lowered_path) {
  return page.transfer.status == 429 || Holds(lowered_path, "/sorry/") ||
         Holds(lowered, "unusual traffic") || Holds(lowered, "too many requests") ||
         (Holds(lowered, "captcha") && Holds(lowered, "<form"));
}

bool ConsentPage(std::string_view lowered_host, std::string_view lowered_path,
                 std::string_view lowered) {
  if (lowered_host.starts_with("consent.") || lowered_path.starts_with("/consent")) return true;
  if (Holds(lowered, "before you continue")) return true;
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
    if (Holds(lowered.substr(noscript, end == std::string_view::npos ? end : end - noscript),
              "javascript")) {
      return true;
    }
  }
  // Visible characters: outside tags, and outside script and style elements.
  size_t visible = 0;
  size_t i = 0;
  while (i < lowered.size() && visible < kShellVisibleText) {
    if (lowered[i] != '<') {
      if (static_cast<unsigned char>(lowered[i]) > ' ') ++visible;
      ++i;
      continue;
    }
    for (const std::string_view element : {"script", "style"}) {
      if (lowered.substr(i + 1, element.size()) == element) {
        const size_t close = lowered.find("</" + std::string(element), i);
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
  if (counts.Refused() > 0) return Diagnosis(R::kFormatList, RefusedSummary(counts));
  if (!page) return Diagnosis(R::kNoPage, "No result page could be fetched");

  const std::string lowered = AsciiLower(page->text);
  const std::string host = AsciiLower(HostOf(page->transfer.final_address));
  const std::string path = AsciiLower(PathOf(page->transfer.final_address));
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
  if (counts.result_tags == 0 && ScriptShell(lowered)) {
    return Diagnosis(R::kScriptShell,
                     "The page is a script-only shell that a plain HTTP client cannot read");
  }
  return Diagnosis(R::kNoResultLinks, "No result links on the page");
}

}  // namespace quorvane
