/*
 * Checks how a run that found no images explains itself, as a reason code and as the sentence
 * shown for it. A helper scans a small page with a format list, puts the same text into a fetched
 * page with a status and a final address, and asks for the diagnosis. The tables then show which
 * rule wins when several could apply: refused links come before the status, and the status before
 * script or missing-link reasons. A missing page is diagnosed from the counts alone.
 */
#include "search/empty_run.h"

#include <gtest/gtest.h>

#include <string>

#include "support/result_page_fixture.h"

namespace quorvane {
namespace {

using R = TEmptyRunReason;

// Has no .webp and no .tiff, which the tests below rely on to get links refused by the default
// list.
constexpr char kDefaultFormats[] = "*.jpg *.jpeg *.png *.gif *.bmp";

// The page as a run would have scanned it with formats: the counts come from the real scan.
TEmptyRunDiagnosis Diagnose(long status, const std::string& text,
                            const std::string& final_address = "https://images.test/search?q=x",
                            const std::string& formats = kDefaultFormats) {
  TLinkScanCounts counts;
  // Has to run before the diagnosis, which is not given the format list and knows of refused links
  // through these counts alone.
  CollectImageLinks(text, formats, counts);
  TFetchedPage page;
  page.text = text;
  // Status and final address are the two transfer fields set here; the others keep their defaults.
  page.transfer.status = status;
  page.transfer.final_address = final_address;
  return DiagnoseEmptyRun(&page, counts);
}

// One small page per reason, reduced to what its rule looks at.
TEST(EmptyRunTest, NamesTheReasonOfEachKindOfPage) {
  // Gives one page 600 characters of script and no readable text. That page has no noscript note,
  // so it shows that a script shell is recognised by its content too.
  const std::string script(600, 'x');
  const struct {
    const char* what;
    long status;
    std::string text;
    std::string final_address;
    R reason;
  } cases[] = {
      {"429", 429, "<html><body>Slow down</body></html>", "https://images.test/search",
       R::kRateLimited},
      {"unusual traffic", 200,
       "<html><body><p>Our systems have detected Unusual Traffic from your network.</p></body>",
       "https://images.test/search", R::kRateLimited},
      {"sorry page", 503, "<html></html>", "https://www.images.test/sorry/index?continue=x",
       R::kRateLimited},
      {"captcha form", 200, "<form action=/verify><div class=g-recaptcha></div></form>",
       "https://images.test/search", R::kRateLimited},
      {"consent host", 200, "<html><body>Hello</body></html>",
       "https://consent.images.test/ml?continue=x", R::kConsentPage},
      {"before you continue", 200, "<h1>Before you continue to Images</h1>",
       "https://images.test/search", R::kConsentPage},
      {"cookie form", 200,
       "<p>We use cookies.</p><form action=/save><button>Accept all</button>"
       "<input name=consent value=yes></form>",
       "https://images.test/search", R::kConsentPage},
      {"404", 404, "<html><body><h1>Not Found</h1></body></html>", "https://images.test/x",
       R::kErrorStatus},
      {"500, empty", 500, "", "https://images.test/x", R::kErrorStatus},
      {"empty", 200, "", "https://images.test/search", R::kEmptyAnswer},
      {"blanks only", 200, " \r\n\t\n", "https://images.test/search", R::kEmptyAnswer},
      // Block pages: named for the engine that sent them, before the other rules.
      {"google enablejs", 200,
       "<script>x()</script><noscript><meta http-equiv=refresh "
       "content=\"0;url=/httpservice/retry/enablejs?sei=1\"></noscript>",
       "https://www.google.com/search?q=x", R::kBrowserWanted},
      {"enablejs outside noscript", 200,
       "<script>x('/httpservice/retry/enablejs')</script><noscript>JavaScript</noscript>",
       "https://www.google.com/search?q=x", R::kScriptShell},
      {"baidu security check", 200,
       "<html><head><title>\u767e\u5ea6\u5b89\u5168\u9a8c\u8bc1</title></head></html>",
       "https://image.baidu.com/search/index?word=x", R::kBrowserWanted},
      {"baidu words in the body", 200,
       "<title>Cats</title><p>\u767e\u5ea6\u5b89\u5168\u9a8c\u8bc1</p>",
       "https://image.baidu.com/search/index?word=x", R::kNoResultLinks},
      {"duckduckgo anomaly, 202", 202, "{\"response\":{\"anomalyDetectionBlock\":{}}}",
       "https://duckduckgo.com/i.js?q=x", R::kBrowserWanted},
      {"duckduckgo anomaly script", 200, "<script src=\"/anomaly.js?cc=1\"></script>",
       "https://duckduckgo.com/?q=x", R::kBrowserWanted},
      {"anomaly page with an error status", 403, "<div class=anomaly-modal></div>",
       "https://duckduckgo.com/?q=x", R::kErrorStatus},
      {"noscript", 200,
       "<html><script src=app.js></script><noscript>Please enable JavaScript to view the "
       "results.</noscript><div>Images of many kinds and more words to read here, and yet more "
       "words, enough to pass for a page with text on it, were it not for the noscript note "
       "that says otherwise, and a few more words to be sure of it.</div></html>",
       "https://images.test/search", R::kScriptShell},
      {"scripts, no text", 200,
       "<html><body><div id=root></div><script>" + script +
           "</script><style>p{}</style></body></html>",
       "https://images.test/search", R::kScriptShell},
      {"readable page", 200, "<html><body><p>No results for cats.</p></body></html>",
       "https://images.test/search", R::kNoResultLinks},
  };
  // The order of the rules shows where a page fits two of them. The duckduckgo anomaly page with
  // status 403 is an error status, yet the same engine's anomaly answer with 202 is a wanted
  // browser. The sorry page has status 503 but counts as rate limited because of its address. The
  // Baidu words must stand in the title: in the body of a page titled Cats they give no result
  // links.
  for (const auto& c : cases) {
    EXPECT_EQ(Diagnose(c.status, c.text, c.final_address).reason, c.reason) << c.what;
  }
}

TEST(EmptyRunTest, Texts) {
  EXPECT_EQ(Diagnose(404, "x").text, "The server answered with status 404");
  EXPECT_EQ(Diagnose(200, "").text, "The server sent an empty page");
  EXPECT_EQ(Diagnose(200, "<p>nothing</p>").text, "No result links on the page");
  // This sentence carries the final address, so that the user sees where the request ended up; the
  // three above do without it.
  EXPECT_EQ(Diagnose(200, "<p>x</p>", "https://consent.images.test/ml").text,
            "A consent or cookie page came instead of results (https://consent.images.test/ml)");
  // A null page is a valid argument and stands for a run in which no page arrived.
  EXPECT_EQ(DiagnoseEmptyRun(nullptr, {}).reason, R::kNoPage);
  EXPECT_EQ(DiagnoseEmptyRun(nullptr, {}).text, "No result page could be fetched");
}

// Links refused by the format list are named first, whatever the page looks like otherwise.
TEST(EmptyRunTest, TheFormatListComesFirst) {
  // Three result links, none of them in the default list: two end in .webp and the third has no
  // extension, which is counted under the name none. The text therefore reads 3 links, .webp 2,
  // none 1.
  const std::string page =
      test::ResultTag("pics/a.webp") + test::ResultTag("pics/b.webp") + test::ResultTag("pics/c");
  // Status 404 alone would give the error status, as in the test above; the refused links outrank
  // it.
  const auto diagnosis = Diagnose(404, page);
  EXPECT_EQ(diagnosis.reason, R::kFormatList);
  EXPECT_EQ(diagnosis.text, "3 links left out by the format list: .webp 2, none 1");
  // The refused links also outrank a missing page: the counts hold one .webp, so the reason is the
  // format list and not kNoPage.
  EXPECT_EQ(DiagnoseEmptyRun(nullptr, {0, 0, {{".webp", 1}}}).reason, R::kFormatList);
}

// The result pages the window and command-line tests serve.
TEST(EmptyRunTest, OnTheServedResultPages) {
  // With .webp as the whole list, the served page's five links are refused, one for each of five
  // extensions. The text lists the extensions in alphabetical order.
  const auto refused = Diagnose(200, test::ResultPage("20"), "http://127.0.0.1/images", ".webp");
  EXPECT_EQ(refused.reason, R::kFormatList);
  EXPECT_EQ(refused.text,
            "5 links left out by the format list: .gif 1, .jpeg 1, .jpg 1, .png 1, .tiff 1");
  // An empty format list leaves out every link; "skip.tiff" is refused by either list.
  EXPECT_EQ(Diagnose(200, test::ResultPage("40"), "http://127.0.0.1/images", "").text,
            "5 links left out by the format list: .gif 1, .jpeg 1, .jpg 1, .png 1, .tiff 1");
  // The page fetch tests' plain page, and their error page with a format list that refuses its
  // one link.
  EXPECT_EQ(Diagnose(200, "<html>result page</html>").reason, R::kNoResultLinks);
  // The extension is read from the imgurl value up to the ampersand entity, so x.jpg gives .jpg. A
  // single refused link takes the singular in the text.
  EXPECT_EQ(
      Diagnose(404, "<a href=/go?imgurl=x.jpg&amp;imgrefurl=y>", "http://127.0.0.1/missing", ".png")
          .text,
      "1 link left out by the format list: .jpg 1");
}

}  // namespace
}  // namespace quorvane
