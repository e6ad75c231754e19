// The search run against a local server: the page loop's rules, its messages and report, and
// each engine played by the server under its own paths and queries.
#include "search/search_run.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <map>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "common/settings_location.h"
#include "common/text.h"
#include "search/empty_run.h"
#include "search/engine_fixtures.h"
#include "support/result_page_fixture.h"
#include "support/test_http_server.h"

namespace quorvane {
namespace {

using namespace std::chrono_literals;
using test::EngineFixture;

// What a run told its front end, in order.
struct TRecord {
  std::vector<std::string> messages;  // "message" or "message: detail"
  std::vector<std::string> addresses;
  std::vector<TFoundLink> links;
  std::vector<std::string> steps;  // "1 ok 4" (step, fetched, links) or "2 failed"
  std::vector<std::string> fetched;
};

class SearchRunTest : public testing::Test {
 protected:
  void SetUp() override {
    // Result-link pages by their start value, as the window's tests serve them.
    server_.Server().Get(
        "/images", [](const httplib::Request& request, httplib::Response& response) {
          response.set_content(test::ResultPage(request.get_param_value("start")), "text/html");
        });
  }
  void TearDown() override { server_.Stop(); }

  // Serves body as HTML at path (every query) with status and headers.
  void Serve(const std::string& path, std::string body, int status = 200,
             httplib::Headers headers = {}) {
    server_.Serve({{path, status, "text/html", std::move(body), std::move(headers)}});
  }

  // A run whose hooks write into record_.
  void Hook(TSearchRun& run) {
    run.formats = [] { return std::string(kDefaultFormats); };
    run.on_message = [this](std::string_view message, std::string_view detail) {
      record_.messages.push_back(std::string(message) +
                                 (detail.empty() ? "" : ": " + std::string(detail)));
    };
    run.on_address = [this](const std::string& address) { record_.addresses.push_back(address); };
    run.on_link = [this](const TFoundLink& link) { record_.links.push_back(link); };
    run.on_page = [this](const std::string& address, const TFetchedPage&) {
      record_.fetched.push_back(address);
    };
    run.on_step_end = [this](const TPageStepEnd& end) {
      record_.steps.push_back(std::to_string(end.number) +
                              (end.page ? " ok " + std::to_string(end.links) : " failed"));
    };
  }

  TSearchRunOptions Options(int pages) const {
    TSearchRunOptions options;
    options.pages = pages;
    options.fetch.connect_timeout = 2s;
    options.fetch.receive_timeout = 2s;
    return options;
  }

  std::vector<std::string> Targets() const {
    std::vector<std::string> targets;
    for (const auto& request : server_.Requests()) targets.push_back(request.target);
    return targets;
  }

  std::vector<std::string> Images() const {
    std::vector<std::string> images;
    for (const auto& link : record_.links) images.push_back(link.image);
    return images;
  }

  test::TestHttpServer server_;
  TRecord record_;
};

TEST_F(SearchRunTest, ResultLinkPagesAreCompletedReadFromTheOneGivenAndSteppedByTwenty) {
  server_.Start();
  TSearchRun run;
  Hook(run);
  const std::string address = server_.Url("/images?q=cat");

  run.Run(address, Options(3));

  EXPECT_EQ(record_.messages, std::vector<std::string>{std::string(kStartAddedMessage)});
  EXPECT_EQ(record_.addresses, (std::vector<std::string>{
                                   address + "&start=0&ndsp=20", address + "&start=0&ndsp=20",
                                   address + "&start=20&ndsp=20", address + "&start=40&ndsp=20"}));
  EXPECT_EQ(Targets(), (std::vector<std::string>{"/images?q=cat&start=0&ndsp=20",
                                                 "/images?q=cat&start=20&ndsp=20",
                                                 "/images?q=cat&start=40&ndsp=20"}));
  EXPECT_EQ(record_.steps, (std::vector<std::string>{"1 ok 4", "2 ok 4", "3 ok 4"}));
  std::vector<std::string> expected;
  for (const char* start : {"0", "20", "40"}) {
    for (const auto& link : test::PageLinks(start)) expected.push_back(link);
  }
  EXPECT_EQ(Images(), expected);  // page order; the front ends sort
  EXPECT_EQ(run.Counts().accepted, 12);
  EXPECT_EQ(run.Report(false), "3 links left out by the format list: .tiff 3");
  ASSERT_TRUE(run.LastPage());
  EXPECT_EQ(run.LastPage()->transfer.final_address, address + "&start=40&ndsp=20");
  // A start the address names is its first page, whatever its value.
  server_.ClearRequests();
  run.Run(server_.Url("/images?q=cat&start=140"), Options(2));
  EXPECT_EQ(Targets(),
            (std::vector<std::string>{"/images?q=cat&start=140", "/images?q=cat&start=160"}));
  // The page reader's own agent for these pages.
  EXPECT_EQ(server_.Requests().front().headers.find("User-Agent")->second, kPageFetchAgent);
}

TEST_F(SearchRunTest, AFailedStepKeepsItsAdvancedAddressAndTheRunGoesOn) {
  server_.Start();
  TSearchRun run;
  Hook(run);
  int fetches = 0;
  run.fetch = [&fetches](const std::string& address, const TPageFetchOptions& options) {
    if (++fetches == 2) throw std::runtime_error("the line dropped");
    return FetchPage(address, options);
  };

  run.Run(server_.Url("/images?q=cat&start=0"), Options(3));

  EXPECT_TRUE(record_.messages ==
              std::vector<std::string>{std::string(kStepFailedMessage) + ": the line dropped"});
  EXPECT_EQ(record_.steps, (std::vector<std::string>{"1 ok 4", "2 failed", "3 ok 4"}));
  EXPECT_EQ(Targets(),
            (std::vector<std::string>{"/images?q=cat&start=0", "/images?q=cat&start=40"}));
}

TEST_F(SearchRunTest, AStepThatCannotMakeItsAddressFailsAndNothingWasFetched) {
  server_.Start();
  TSearchRun run;
  Hook(run);

  run.Run(server_.Url("/images?q=cat&start=abc"), Options(2));

  EXPECT_EQ(record_.messages,
            std::vector<std::string>(
                2, std::string(kStepFailedMessage) + ": 'abc' is not a valid integer value"));
  EXPECT_TRUE(Targets().empty());
  EXPECT_EQ(run.Report(true), "No result page could be fetched");
}

TEST_F(SearchRunTest, AHookEndsTheRunByThrowingWhatIsNoStdException) {
  server_.Start();
  struct TStop {};
  TSearchRun run;
  Hook(run);
  run.on_link = [](const TFoundLink&) { throw TStop{}; };

  EXPECT_THROW(run.Run(server_.Url("/images?q=cat&start=0"), Options(5)), TStop);

  EXPECT_EQ(Targets().size(), 1u);
  EXPECT_TRUE(record_.messages.empty());
  EXPECT_TRUE(record_.steps.empty());
}

// Each engine played by the local server under its own path and query: the pages asked for,
// with the agent and headers the engine wants, and the links of its answer.
TEST_F(SearchRunTest, EachEngineOnALocalServer) {
  Serve("/images/async", EngineFixture("bing-images-async-2021.html"));
  Serve("/search/images(;.*)?", EngineFixture("yahoo-images-2021.json"));
  Serve("/images/search", EngineFixture("yandex-images-2021.json"));
  Serve("/", EngineFixture("duckduckgo-token.html"));
  Serve("/i.js", EngineFixture("duckduckgo-images.json"));
  server_.Start();
  const std::string token = "4-137942461592548063840293786384091825735";
  const struct {
    std::string address;
    int pages;
    std::vector<std::string> targets;
    size_t links;  // of all pages together
    std::string first_page;
  } cases[] = {
      {"/images/async?q=cats&count=150",
       2,
       {"/images/async?q=cats&count=150&first=1", "/images/async?q=cats&count=150&first=151"},
       2 * 144,
       "http://www.glasgowlive.co.uk/news/glasgow-news/scottish-spca-given-abandoned-cats-"
       "13072490"},
      {"/search/images?p=cats&o=js&b=61",
       2,
       {"/search/images?p=cats&o=js&b=61", "/search/images?p=cats&o=js&b=121"},
       2 * 59,
       "https://i.stuff.co.nz/world/australia/89577834/australia-aims-to-cull-2-million-feral-"
       "cats"},
      // Yahoo's own links carry parameters in their path.
      {"/search/images;_ylt=AwrE1x;_ylu=Y29sbwM-?p=cats&o=js",
       1,
       {"/search/images;_ylt=AwrE1x;_ylu=Y29sbwM-?p=cats&o=js&b=1"},
       59,
       "https://i.stuff.co.nz/world/australia/89577834/australia-aims-to-cull-2-million-feral-"
       "cats"},
      {"/images/search?text=birds",
       1,
       {"/images/search?text=birds&p=0"},
       39,
       "https://hdwallsbox.com/northern-cardinal-animals-birds-wallpaper-89672/"},
      {"/?q=cats&iar=images",
       2,
       {"/?q=cats&iar=images", "/i.js?o=json&q=cats&l=wt-wt&vqd=" + token + "&p=1&s=0",
        "/i.js?o=json&q=cats&l=wt-wt&vqd=" + token + "&p=1&s=100"},
       2 * 3,
       "https://en.wikipedia.example/wiki/Cat"},
  };
  for (const auto& c : cases) {
    server_.ClearRequests();
    record_ = {};
    TSearchRun run;
    Hook(run);
    run.Run(server_.Url(c.address), Options(c.pages));
    EXPECT_EQ(Targets(), c.targets) << c.address;
    EXPECT_TRUE(record_.messages.empty()) << c.address;  // no start completion for engines
    ASSERT_EQ(record_.links.size(), c.links) << c.address;
    EXPECT_EQ(record_.links.front().page, c.first_page) << c.address;
    // An image goes out with its page as Referer, else with the result page it was listed on.
    for (const TFoundLink& link : record_.links) {
      EXPECT_TRUE(link.by_path) << link.image;
      if (link.page.empty()) {
        EXPECT_NE(std::find(record_.addresses.begin(), record_.addresses.end(), link.referer),
                  record_.addresses.end())
            << link.image << " " << link.referer;
      } else {
        EXPECT_EQ(link.referer, link.page) << link.image;
      }
    }
    EXPECT_EQ(run.Report(false), RefusedSummary(run.Counts())) << c.address;
    for (const auto& request : server_.Requests()) {
      EXPECT_EQ(request.headers.find("User-Agent")->second, run.Engine().agent) << c.address;
      const bool duck = run.Engine().kind == TEngineKind::kDuckDuckGo;
      EXPECT_EQ(request.headers.count("Referer"), duck ? 1u : 0u) << c.address;
      if (duck) {
        EXPECT_EQ(request.headers.find("Referer")->second, server_.Url("/"));
      }
    }
  }
}

// Yandex as it answers since 2024: its results in a data-state, in the page and in the JSON
// answer's blocks; each full-size picture goes out with its page as Referer.
TEST_F(SearchRunTest, YandexsDataStateInThePageAndInItsJsonAnswer) {
  server_.Server().Get(
      "/images/search", [](const httplib::Request& request, httplib::Response& response) {
        const bool json = request.get_param_value("format") == "json";
        response.set_content(
            EngineFixture(json ? "yandex-images-state.json" : "yandex-images-state.html"),
            json ? "application/json" : "text/html");
      });
  server_.Start();
  for (const char* address :
       {"/images/search?text=birds", "/images/search?format=json&text=birds"}) {
    server_.ClearRequests();
    record_ = {};
    TSearchRun run;
    Hook(run);
    run.Run(server_.Url(address), Options(2));
    EXPECT_EQ(run.Engine().kind, TEngineKind::kYandex) << address;
    EXPECT_EQ(Targets().size(), 2u) << address;
    std::vector<std::string> found;
    for (const TFoundLink& link : record_.links) {
      found.push_back(link.image + " " + link.referer);
      EXPECT_EQ(link.referer, link.page);
    }
    // Two results a page: the third holds only its thumbnail, which is no full-size picture.
    EXPECT_EQ(found, (std::vector<std::string>{
                         "https://birds.example/robin-full.jpg https://birds.example/robin.html",
                         "https://owls.example/owl-large.png https://owls.example/owl.html",
                         "https://birds.example/robin-full.jpg https://birds.example/robin.html",
                         "https://owls.example/owl-large.png https://owls.example/owl.html"}))
        << address;
    EXPECT_EQ(run.Counts().result_tags, 6) << address;
  }
}

// Ecosia, played by the local server: the run's fetch sends what it would ask of
// www.ecosia.org to 127.0.0.1 (Ecosia is known by its host). Its pages go by "p" from the page
// given, with a browser's agent; each picture goes out with its page as Referer.
TEST_F(SearchRunTest, EcosiaStartsAtThePageGivenAndSendsEachPicturesPage) {
  // Under a path of its own: "/images" plays the result-link pages.
  Serve("/ecosia/images", EngineFixture("ecosia-images.html"));
  server_.Start();
  const std::string ecosia = "https://www.ecosia.org";
  const struct {
    std::string address;
    std::vector<std::string> targets;
  } cases[] = {
      {ecosia + "/images?q=oak", {"/ecosia/images?q=oak&p=0", "/ecosia/images?q=oak&p=1"}},
      {ecosia + "/images?q=oak&p=3", {"/ecosia/images?q=oak&p=3", "/ecosia/images?q=oak&p=4"}},
  };
  for (const auto& c : cases) {
    server_.ClearRequests();
    record_ = {};
    TSearchRun run;
    Hook(run);
    run.fetch = [this, &ecosia](const std::string& address, const TPageFetchOptions& options) {
      EXPECT_TRUE(address.starts_with(ecosia + "/images?")) << address;
      return FetchPage(server_.Url("/ecosia" + address.substr(ecosia.size())), options);
    };
    run.Run(c.address, Options(2));
    EXPECT_EQ(run.Engine().kind, TEngineKind::kEcosia);
    EXPECT_EQ(Targets(), c.targets) << c.address;
    EXPECT_TRUE(record_.messages.empty()) << c.address;  // no start completion
    std::vector<std::string> found;
    for (const TFoundLink& link : record_.links) {
      EXPECT_TRUE(link.by_path);
      found.push_back(link.image + " " + link.referer);
    }
    const std::vector<std::string> page = {
        "https://trees.example/photos/oak-full.jpg https://trees.example/oak.html",
        "https://cdn.acorns.example/i/acorn.png?w=1200&h=800 "
        "https://acorns.example/?page=2&lang=en"};
    std::vector<std::string> expected = page;
    expected.insert(expected.end(), page.begin(), page.end());
    EXPECT_EQ(found, expected) << c.address;
    EXPECT_EQ(run.Counts().result_tags, 6) << c.address;
    for (const auto& request : server_.Requests()) {
      EXPECT_EQ(request.headers.find("User-Agent")->second, run.Engine().agent);
    }
  }
}

// Why an engine's run found nothing, from what the server answered. The server plays every
// engine at its own paths and answers by the search words.
TEST_F(SearchRunTest, EachEnginesFailureIsNamed) {
  using R = TEmptyRunReason;
  struct TAnswer {
    int status = 200;
    std::string body;
    httplib::Headers headers;
    std::string redirect;
  };
  auto answers = std::make_shared<const std::map<std::string, TAnswer>>(std::map<std::string,
                                                                                 TAnswer>{
      {"captcha", {200, "{}", {{"X-Yandex-Captcha", "captcha"}}, ""}},
      {"jsoncaptcha", {200, EngineFixture("yandex-captcha.json"), {}, ""}},
      // Block pages: the engine refused a program and wants a browser.
      {"anomaly", {200, "vqd=\"4-1\"", {}, ""}},
      {"anomaly-results", {202, EngineFixture("duckduckgo-anomaly.json"), {}, ""}},
      {"anomalypage", {200, EngineFixture("duckduckgo-anomaly.html"), {}, ""}},
      {"enablejs", {200, EngineFixture("google-enablejs.html"), {}, ""}},
      {"tocaptcha", {302, "", {}, "/showcaptcha?retpath=x"}},
      {"token403", {200, "vqd=\"4-1\"", {}, ""}},
      {"teapot", {418, "", {}, ""}},
      {"accepted", {202, "", {}, ""}},
      {"many", {429, "Too many", {}, ""}},
      {"down", {503, "<html>down for maintenance</html>", {}, ""}},
      {"blank", {200, " \r\n", {}, ""}},
      {"consent", {302, "", {}, "/consent/ask?continue=x"}},
      {"changed",
       {200,
        "<html><body><div class=\"tile\" data-x='{\"murl\":\"https://a/b.jpg\"}'></div>"
        "<p>Quite enough readable text here to be no script shell of any kind at all.</p>"
        "</body></html>",
        {},
        ""}},
      {"relative", {200, "<a class=\"iusc\" m=\"{&quot;murl&quot;:&quot;x.jpg&quot;}\">", {}, ""}},
      {"webp",
       {200, "<a class=\"iusc\" m=\"{&quot;murl&quot;:&quot;https://a/b.webp&quot;}\">", {}, ""}},
  });
  const auto handler = [answers](const httplib::Request& request, httplib::Response& response) {
    std::string words = request.get_param_value("q");
    if (words.empty()) words = request.get_param_value("text");
    if (request.path == "/i.js") words += "-results";
    const auto found = answers->find(words);
    if (words == "token403-results") {
      response.status = 403;
      return;
    }
    if (found == answers->end()) {
      response.status = 404;
      return;
    }
    response.status = found->second.status;
    for (const auto& [name, value] : found->second.headers) response.set_header(name, value);
    if (!found->second.redirect.empty()) response.set_header("Location", found->second.redirect);
    response.set_content(found->second.body, "text/html");
  };
  for (const char* path : {"/images/async", "/images/search", "/", "/i.js"}) {
    server_.Server().Get(path, handler);
  }
  Serve("/showcaptcha", "<html><form>Are you a robot?</form></html>");
  Serve("/search/index", EngineFixture("baidu-security-check.html"));
  Serve("/consent/ask", "<html><form>Before you continue</form></html>");
  server_.Start();
  const struct {
    std::string address;
    R reason;
    std::string text;
  } cases[] = {
      {"/images/search?text=captcha", R::kCaptcha, "Yandex asks for a CAPTCHA"},
      {"/images/search?text=tocaptcha", R::kCaptcha, "Yandex asks for a CAPTCHA"},
      {"/images/search?format=json&text=jsoncaptcha", R::kCaptcha, "Yandex asks for a CAPTCHA"},
      {"/?q=anomaly&ia=images", R::kBrowserWanted,
       "DuckDuckGo refused a program and wants a browser: it sent its check for unusual use"},
      {"/?q=anomalypage&ia=images", R::kBrowserWanted,
       "DuckDuckGo refused a program and wants a browser"},
      {"/?q=enablejs", R::kBrowserWanted,
       "Google refused a program and wants a browser: it sent a page that only asks to turn "
       "JavaScript on"},
      {"/search/index?tn=baiduimage&word=cats", R::kBrowserWanted,
       "Baidu refused a program and wants a browser: it sent its security check instead of "
       "results; open the search in a browser"},
      {"/?q=token403&ia=images", R::kRateLimited, "DuckDuckGo is limiting requests (status 403)"},
      {"/?q=teapot&ia=images", R::kRateLimited, "DuckDuckGo is limiting requests (status 418)"},
      {"/?q=accepted&ia=images", R::kRateLimited, "DuckDuckGo is limiting requests (status 202)"},
      {"/images/async?q=many", R::kRateLimited, "Bing is limiting requests (status 429)"},
      {"/images/async?q=down", R::kErrorStatus, "Bing: The server answered with status 503"},
      {"/images/async?q=blank", R::kEmptyAnswer, "Bing: The server sent an empty page"},
      {"/images/async?q=consent", R::kConsentPage, "Bing: A consent or cookie page"},
      {"/images/async?q=changed", R::kUnknownShape,
       "The page has none of the result shapes Quorvane knows for Bing: the engine may have "
       "changed its pages"},
      {"/images/async?q=relative", R::kNoResultLinks,
       "Bing's 1 results held no http or https image address"},
      {"/images/async?q=webp", R::kFormatList, "1 link left out by the format list: .webp 1"},
  };
  for (const auto& c : cases) {
    TSearchRun run;
    Hook(run);
    run.Run(server_.Url(c.address), Options(1));
    EXPECT_TRUE(record_.links.empty()) << c.address;
    const TEmptyRunDiagnosis diagnosis =
        DiagnoseEmptyRun(run.LastPage() ? &*run.LastPage() : nullptr, run.Counts(), run.Engine());
    EXPECT_EQ(diagnosis.reason, c.reason) << c.address << ": " << diagnosis.text;
    EXPECT_TRUE(diagnosis.text.starts_with(c.text)) << c.address << ": " << diagnosis.text;
    EXPECT_EQ(run.Report(true), diagnosis.text);
  }
}

// A gallery of three pages, each naming the next, the last naming the first again: each page
// once, links from every source with their origin (a thumbnail inside the link to its full size
// gives none), each address once over the run.
TEST_F(SearchRunTest, AnyPageFollowsItsNextPagesOnce) {
  Serve("/gallery/one.html",
        "<html><head><meta property=\"og:image\" content=\"/img/cover.jpg\">"
        "<link rel=\"next\" href=\"two.html\"></head><body>"
        "<a href=\"/img/1-full.jpg\"><img src=\"/img/1-thumb.jpg\"></a>"
        "<img src=\"data:image/gif;base64,R0lGOD\" data-src=\"/img/2.png\">"
        "<img srcset=\"/img/3-small.gif 200w, /img/3-large.gif 1200w\">"
        "<img src=\"/img/4.webp\"><img src=\"/cdn/image/5\"></body></html>");
  Serve("/gallery/two.html",
        "<base href=\"/media/\"><img src=\"6.jpeg\"><a href=\"/img/1-full.jpg\">again</a>"
        "<div style=\"background: url(&quot;7.bmp&quot;)\"></div>"
        "<a rel=\"next\" href=\"/gallery/three.html\">more</a>");
  Serve("/gallery/three.html",
        "<picture><source srcset=\"/img/8.png 1x, /img/8@2x.png 2x\"></picture>"
        "<a rel=\"next\" href=\"/gallery/one.html\">first</a>");
  server_.Start();
  TSearchRun run;
  Hook(run);
  const std::string address = server_.Url("/gallery/one.html");

  run.Run(address, Options(5));

  EXPECT_EQ(run.Engine().kind, TEngineKind::kAnyPage);
  EXPECT_TRUE(record_.messages.empty());  // no start completion
  EXPECT_EQ(Targets(), (std::vector<std::string>{"/gallery/one.html", "/gallery/two.html",
                                                 "/gallery/three.html"}));
  EXPECT_EQ(record_.addresses,
            (std::vector<std::string>{address, address, server_.Url("/gallery/two.html"),
                                      server_.Url("/gallery/three.html")}));
  EXPECT_EQ(record_.steps, (std::vector<std::string>{"1 ok 4", "2 ok 2", "3 ok 1"}));
  std::vector<std::string> found;
  std::vector<std::string> referers;
  for (const TFoundLink& link : record_.links) {
    EXPECT_TRUE(link.page.empty());
    EXPECT_TRUE(link.by_path);
    found.push_back(link.image.substr(server_.Url("").size()) + " <" + link.origin + ">");
    referers.push_back(link.referer.substr(server_.Url("").size()));
  }
  EXPECT_EQ(found,
            (std::vector<std::string>{"/img/cover.jpg <og:image>", "/img/1-full.jpg <a href>",
                                      "/img/2.png <img data-src>", "/img/3-large.gif <img srcset>",
                                      "/media/6.jpeg <img src>", "/media/7.bmp <div style>",
                                      "/img/8@2x.png <source srcset>"}));
  // Each image goes out with the page it was found on as Referer.
  EXPECT_EQ(referers,
            (std::vector<std::string>{"/gallery/one.html", "/gallery/one.html", "/gallery/one.html",
                                      "/gallery/one.html", "/gallery/two.html", "/gallery/two.html",
                                      "/gallery/three.html"}));
  EXPECT_EQ(run.Report(false), "2 links left out by the format list: .webp 1, none 1");
  // The page reader's own agent, and one page when the count says so.
  EXPECT_EQ(server_.Requests().front().headers.find("User-Agent")->second, kPageFetchAgent);
  server_.ClearRequests();
  record_ = {};
  run.Run(server_.Url("/gallery/two.html"), Options(1));
  EXPECT_EQ(Targets(), std::vector<std::string>{"/gallery/two.html"});
  EXPECT_EQ(record_.links.size(), 3u);
}

// A page without a next page is one page; a page that names itself is fetched once; a failed
// page ends the run, since no page names the one after it.
TEST_F(SearchRunTest, AnyPageEndsWhereNoNextPageIs) {
  Serve("/single", "<img src=a.jpg>");
  Serve("/self", "<img src=a.jpg><link rel=next href=\"/self\">");
  server_.Start();
  for (const char* path : {"/single", "/self"}) {
    server_.ClearRequests();
    record_ = {};
    TSearchRun run;
    Hook(run);
    run.Run(server_.Url(path), Options(5));
    EXPECT_EQ(Targets(), std::vector<std::string>{path});
    EXPECT_EQ(record_.steps, std::vector<std::string>{"1 ok 1"}) << path;
  }
  server_.ClearRequests();
  record_ = {};
  TSearchRun run;
  Hook(run);
  run.fetch = [](const std::string&, const TPageFetchOptions&) -> TFetchedPage {
    throw std::runtime_error("the line dropped");
  };
  run.Run(server_.Url("/single"), Options(5));
  EXPECT_EQ(record_.steps, std::vector<std::string>{"1 failed"});
  EXPECT_EQ(record_.messages,
            std::vector<std::string>{std::string(kStepFailedMessage) + ": the line dropped"});
}

// What an empty run on any other page says.
TEST_F(SearchRunTest, AnyPageEmptyRunsSayWhatThePageHeld) {
  std::string refused = "<p>Pictures</p>";
  for (int i = 0; i < 20; ++i) refused += "<img src=\"p" + std::to_string(i) + ".webp\">";
  refused += "<img src=a.svg><img src=b.svg><img src=c.svg>";
  Serve("/refused", refused);
  Serve("/scripts",
        "<html><head><script src=app.js></script></head><body><div id=root></div></body></html>");
  Serve("/text", "<html><body><p>" + std::string(300, 'x') + "</p></body></html>");
  Serve("/gone", "<html>Not here</html>", 404);
  server_.Start();
  const struct {
    std::string path;
    TEmptyRunReason reason;
    std::string text;
  } cases[] = {
      {"/refused", TEmptyRunReason::kFormatList,
       "23 images, all left out by the format list: .webp 20, .svg 3"},
      {"/scripts", TEmptyRunReason::kNoImages,
       "No images in the page's HTML; the page may build them with scripts"},
      {"/text", TEmptyRunReason::kNoImages,
       "No images in the page's HTML; the page may build them with scripts"},
      {"/gone", TEmptyRunReason::kErrorStatus, "The server answered with status 404"},
  };
  for (const auto& c : cases) {
    TSearchRun run;
    Hook(run);
    run.Run(server_.Url(c.path), Options(1));
    EXPECT_TRUE(record_.links.empty()) << c.path;
    const TEmptyRunDiagnosis diagnosis =
        DiagnoseEmptyRun(run.LastPage() ? &*run.LastPage() : nullptr, run.Counts(), run.Engine());
    EXPECT_EQ(diagnosis.reason, c.reason) << c.path;
    EXPECT_EQ(diagnosis.text, c.text) << c.path;
    EXPECT_EQ(run.Report(true), c.text) << c.path;
  }
}

// A link holding a control character is no link, however it came: a result link's own bytes, an
// engine's JSON escape (a page's character reference never makes one). Each is left out and
// counted, the report says how many, and a run that found nothing else says that is why. A page an
// engine names with one is left out as unknown, its image kept.
TEST_F(SearchRunTest, LinksHoldingControlCharactersAreLeftOutAndCounted) {
  const auto bing_result = [](const std::string& image, const std::string& page) {
    return "<a class=\"iusc\" m=\"{&quot;murl&quot;:&quot;" + image +
           "&quot;,&quot;purl&quot;:&quot;" + page + "&quot;}\"></a>\n";
  };
  Serve("/raw", test::ResultTag("http://img.test/a\x1b]0;owned\x07.jpg") + "</a>" +
                    test::ResultTag("http://img.test/b\xc2\x9b"
                                    "2J.jpg") +
                    "</a>" + test::ResultTag("http://img.test/ok.jpg") + "</a>");
  Serve("/only", test::ResultTag("http://img.test/a\x7f.jpg") + "</a>");
  Serve("/gallery.html",
        "<img src=\"a&#10;b.jpg\"><img src=\"c&#x1b;[2J.png\"><img src=\"ok.jpg\">");
  Serve("/images/async",
        bing_result("http://img.test/a\\u000ab.jpg", "http://pages.test/a.html") +
            bing_result("http://img.test/ok.jpg", "http://pages.test/a\\nb.html") +
            bing_result("http://img.test/fine.jpg", "http://pages.test/fine.html"));
  server_.Start();
  const struct {
    std::string path;
    std::vector<std::string> links;  // their paths
    std::vector<std::string> pages;  // each link's page; "": unknown
    std::string report;              // Report(links.empty())
  } cases[] = {
      {"/raw?start=0", {"/ok.jpg"}, {""}, "2 links held control characters and were left out"},
      {"/only?start=0", {}, {}, "1 link held a control character and was left out"},
      // A page's addresses are resolved as a browser resolves them: a line break is dropped,
      // an address with an escape is none.
      {"/gallery.html", {"/ab.jpg", "/ok.jpg"}, {"", ""}, ""},
      {"/images/async?q=x",
       {"/ok.jpg", "/fine.jpg"},
       {"", "http://pages.test/fine.html"},
       "1 link held a control character and was left out"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    record_ = {};
    TSearchRun run;
    Hook(run);
    run.Run(server_.Url(c.path), Options(1));
    std::vector<std::string> links;
    std::vector<std::string> pages;
    for (const TFoundLink& link : record_.links) {
      EXPECT_FALSE(HoldsControlCharacter(link.image + link.page + link.referer)) << link.image;
      links.push_back(link.image.substr(link.image.rfind('/')));
      pages.push_back(link.page);
    }
    EXPECT_EQ(links, c.links);
    EXPECT_EQ(pages, c.pages);
    EXPECT_EQ(run.Report(links.empty()), c.report);
    if (links.empty()) {
      EXPECT_EQ(DiagnoseEmptyRun(&*run.LastPage(), run.Counts(), run.Engine()).reason,
                TEmptyRunReason::kControlCharacters);
    }
  }
  // A link whose page was left out goes out with the result page as its Referer.
  ASSERT_EQ(record_.links.size(), 2u);
  EXPECT_EQ(record_.links[0].referer.rfind(server_.Url("/images/async?q=x"), 0), 0u)
      << record_.links[0].referer;
}

// Google's pages cannot be played on 127.0.0.1 (the rewrite is for Google's hosts only): the
// diagnosis is read from the pages as they would come.
TEST(SearchRunDiagnosisTest, GooglesShellAndBasicPage) {
  TFetchedPage shell;
  shell.text =
      "<html><head><script>load()</script></head><body><noscript>Please enable "
      "JavaScript</noscript></body></html>";
  shell.transfer.status = 200;
  shell.transfer.final_address = "https://www.google.com/search?q=cats&tbm=isch&start=20";
  const TLinkScanCounts none;
  const auto full = DiagnoseEmptyRun(&shell, none, EngineOf(TEngineKind::kResultLinks));
  EXPECT_EQ(full.reason, TEmptyRunReason::kScriptShell);
  EXPECT_NE(full.text.find("use Google's basic page"), std::string::npos) << full.text;
  // Elsewhere the shell is told as before.
  shell.transfer.final_address = "http://127.0.0.1/search?q=cats&tbm=isch";
  EXPECT_EQ(DiagnoseEmptyRun(&shell, none, EngineOf(TEngineKind::kResultLinks)).text,
            DiagnoseEmptyRun(&shell, none).text);

  TFetchedPage basic;
  basic.text = EngineFixture("google-basic.html");
  basic.transfer.status = 200;
  basic.transfer.final_address = "https://www.google.com/wml/search?q=cats&tbm=isch&start=20";
  basic.text.replace(basic.text.find("imgurl"), 6, "imgsrc");
  basic.text.replace(basic.text.find("imgurl"), 6, "imgsrc");
  basic.text.replace(basic.text.find("imgurl"), 6, "imgsrc");
  EXPECT_EQ(DiagnoseEmptyRun(&basic, none, EngineOf(TEngineKind::kGoogleBasic)).reason,
            TEmptyRunReason::kUnknownShape);
}

// Google's basic page, played by the local server: the run's fetch sends what it would ask of
// www.google.com to 127.0.0.1 (the basic page is made for Google's hosts only). Its pages go by
// ten from the start given (0 when none), no start completion, and its links are cut as result
// links are.
TEST_F(SearchRunTest, GooglesBasicPageStartsAtThePageGivenAndStepsByTen) {
  Serve("/wml/search", EngineFixture("google-basic.html"));
  server_.Start();
  const std::string google = "https://www.google.com";
  const struct {
    std::string address;
    std::vector<std::string> targets;
    std::string last_address;  // in the field
  } cases[] = {
      {google + "/search?q=cats&tbm=isch",
       {"/wml/search?q=cats&tbm=isch&start=0", "/wml/search?q=cats&tbm=isch&start=10",
        "/wml/search?q=cats&tbm=isch&start=20"},
       google + "/search?q=cats&tbm=isch&start=20"},
      {google + "/search?q=cats&udm=2&lr=lang_en&cr=countryUS&start=30",
       {"/wml/search?q=cats&tbm=isch&start=30", "/wml/search?q=cats&tbm=isch&start=40",
        "/wml/search?q=cats&tbm=isch&start=50"},
       google + "/search?q=cats&udm=2&lr=lang_en&cr=countryUS&start=50"},
  };
  for (const auto& c : cases) {
    server_.ClearRequests();
    record_ = {};
    TSearchRun run;
    Hook(run);
    run.fetch = [this, &google](const std::string& address, const TPageFetchOptions& options) {
      EXPECT_TRUE(address.starts_with(google + "/wml/search?")) << address;
      return FetchPage(server_.Url(address.substr(google.size())), options);
    };
    run.Run(c.address, Options(3));
    EXPECT_EQ(run.Engine().kind, TEngineKind::kGoogleBasic);
    EXPECT_EQ(Targets(), c.targets) << c.address;
    EXPECT_TRUE(record_.messages.empty()) << c.address;
    EXPECT_EQ(record_.addresses.back(), c.last_address);
    for (const auto& request : server_.Requests()) {
      EXPECT_NE(request.headers.find("User-Agent")->second.find("Nokia6230i"), std::string::npos);
    }
    EXPECT_EQ(
        Images(),
        (std::vector<std::string>{
            "https://upload.example.org/cats/Cat03.jpg", "https://cdn.example.com/kitten.png",
            "https://upload.example.org/cats/Cat03.jpg", "https://cdn.example.com/kitten.png",
            "https://upload.example.org/cats/Cat03.jpg", "https://cdn.example.com/kitten.png"}));
    EXPECT_EQ(run.Report(false), "3 links left out by the format list: .webp 3");
  }
}

}  // namespace
}  // namespace quorvane
