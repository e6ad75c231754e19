// quorvane-cli as a user runs it: a process of its own, against result pages and images served
// on 127.0.0.1, its settings file and download folder in a temporary folder.
#include <gtest/gtest.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QSpinBox>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <mutex>
#include <nlohmann/json.hpp>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "app/form_fixture.h"
#include "app/link_list.h"
#include "common/text.h"
#include "search/engine_fixtures.h"
#include "support/result_page_fixture.h"
#include "support/run_process.h"
#include "support/test_certificate.h"
#include "support/test_http_server.h"
#include "support/wait_until.h"

namespace quorvane {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using test::HasPseudoTerminal;
using test::ReadFileText;
using test::RunProcess;
using test::TProcessOptions;
using test::TProcessResult;

// A PNG's signature first: the command line keeps only pictures unless told otherwise.
std::string ImageBody(const std::string& name) {
  return std::string("\x89PNG\r\n\x1a\n", 8) + "image bytes of " + name;
}

std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  size_t start = 0;
  while (start < text.size()) {
    const size_t end = text.find('\n', start);
    lines.push_back(text.substr(start, end - start));
    if (end == std::string::npos) break;
    start = end + 1;
  }
  return lines;
}

std::set<std::string> FilesIn(const fs::path& folder) {
  std::set<std::string> names;
  for (const auto& entry : fs::directory_iterator(folder)) {
    names.insert(entry.path().filename().string());
  }
  return names;
}

// The Referer a recorded request named; empty: none.
std::string RefererOf(const test::RecordedRequest& request) {
  const auto found = request.headers.find("Referer");
  return found == request.headers.end() ? std::string() : found->second;
}

bool Holds(const std::string& text, const std::string& part) {
  return text.find(part) != std::string::npos;
}

// What the program says when it is called without a subcommand.
constexpr char kUsage[] =
    "usage: quorvane-cli [--settings FILE] links [OPTIONS] URL\n"
    "       quorvane-cli [--settings FILE] download [OPTIONS] [FILE]\n"
    "       quorvane-cli [--settings FILE] get [OPTIONS] URL\n"
    "see quorvane-cli --help\n";

class CliTest : public testing::Test, public test::FormFixture {
 protected:
  void SetUp() override {
    server_.Serve({
        // A link with a quote, a backslash and a byte that is no UTF-8.
        {"/odd", 200, "text/html", test::ResultTag("http://img.test/a\\b\"c\xff.jpg") + "</a>"},
        {"/nothing", 503, "text/html", "<html><body>Service Unavailable</body></html>"},
        {R"(/missing/(.*))", 404, "text/plain", "not here"},
        {R"(/page/(.*))", 200, "text/html",
         "<!DOCTYPE html><HTML><body>Not an image</body></HTML>"},
    });
    auto& http = server_.Server();
    http.Get("/images", [](const httplib::Request& request, httplib::Response& response) {
      response.set_content(test::ResultPage(request.get_param_value("start")), "text/html");
    });
    // Result pages whose links lead to this server: two images and a missing one a page.
    http.Get("/local", [this](const httplib::Request& request, httplib::Response& response) {
      const std::string start = request.get_param_value("start");
      std::string page = "<html><body>\n";
      for (const std::string name : {"b.jpg", "A.png"}) {
        page += test::ResultTag(Url("/img/" + start + "_" + name)) + "</a>\n";
      }
      page += test::ResultTag(Url("/missing/" + start + ".gif")) + "</a>\n";
      response.set_content(page + "</body></html>", "text/html");
    });
    http.Get(R"(/img/(.*))", [](const httplib::Request& request, httplib::Response& response) {
      response.set_content(ImageBody(request.matches[1]), "image/jpeg");
    });
    // An answer after 100 ms: a slow host that makes transfers pile up.
    http.Get(R"(/slow/(.*))", [](const httplib::Request& request, httplib::Response& response) {
      std::this_thread::sleep_for(100ms);
      response.set_content(ImageBody(request.matches[1]), "image/jpeg");
    });
    // Headers, then nothing until the test ends.
    http.Get(R"(/stall/(.*))", [this](const httplib::Request&, httplib::Response& response) {
      response.set_content_provider(100, "image/jpeg", [this](size_t, size_t, httplib::DataSink&) {
        StallUntilReleased();
        return false;
      });
    });
    // Half the announced body, then the connection closes.
    http.Get(R"(/cut/(.*))", [](const httplib::Request&, httplib::Response& response) {
      response.set_content_provider(1000, "image/jpeg",
                                    [](size_t offset, size_t, httplib::DataSink& sink) {
                                      if (offset > 0) return false;
                                      return sink.write(std::string(500, 'x').data(), 500);
                                    });
    });
    // A gallery of three pages, each naming the next and the last the first again.
    http.Get(R"(/gallery/(\w+)\.html)", [](const httplib::Request& request,
                                           httplib::Response& response) {
      const std::string page = request.matches[1];
      const std::string next = page == "one" ? "two" : page == "two" ? "three" : "one";
      response.set_content("<html><head><link rel=\"next\" href=\"" + next +
                               ".html\"></head><body><a href=\"/img/" + page +
                               "-full.jpg\"><img src=\"/img/" + page +
                               "-thumb.jpg\"></a><img data-src=\"/img/" + page +
                               ".png\" src=\"data:image/gif;base64,R0lGOD\"><img src=\"/img/" +
                               page + ".webp\"></body></html>",
                           "text/html");
    });
    // Engines by their own paths and queries, answering with their recorded pages.
    const auto serve = [&http](const std::string& path, const std::string& fixture) {
      auto body = std::make_shared<const std::string>(test::EngineFixture(fixture));
      http.Get(path, [body](const httplib::Request& request, httplib::Response& response) {
        if (request.get_param_value("text") == "captcha") {
          response.set_header("X-Yandex-Captcha", "captcha");
          response.set_content("{}", "application/json");
          return;
        }
        response.set_content(*body, "text/html");
      });
    };
    serve("/images/async", "bing-images-async-2021.html");
    serve("/search/images", "yahoo-images-2021.json");
    serve("/images/search", "yandex-images-2021.json");
    serve("/", "duckduckgo-token.html");
    serve("/i.js", "duckduckgo-images.json");
    // Half of the announced body, then nothing until the test ends.
    http.Get(R"(/half/(.*))", [this](const httplib::Request&, httplib::Response& response) {
      response.set_content_provider(2000, "image/jpeg",
                                    [this](size_t offset, size_t, httplib::DataSink& sink) {
                                      if (offset == 0)
                                        return sink.write(std::string(1000, 'x').data(), 1000);
                                      StallUntilReleased();
                                      return false;
                                    });
    });
    // Each answer held until its group of as many requests as the test expects has arrived: a
    // host that sees how many transfers a client runs against it at once.
    http.Get(R"(/together/(.*))",
             [this](const httplib::Request& request, httplib::Response& response) {
               {
                 std::unique_lock lock(together_mutex_);
                 const int group_end = (arrived_ / together_ + 1) * together_;
                 ++arrived_;
                 ++inside_;
                 most_inside_ = std::max(most_inside_, inside_);
                 together_changed_.notify_all();
                 together_changed_.wait_for(lock, 10s, [&] { return arrived_ >= group_end; });
                 --inside_;
               }
               response.set_content(ImageBody(request.matches[1]), "image/jpeg");
             });
    server_.Start(32);
    fs::create_directory(Folder());
    test::WriteFileText(SettingsPath(), "");  // an empty settings file: every default
  }

  void TearDown() override {
    released_.store(true);
    server_.Stop();
  }

  void StallUntilReleased() {
    test::WaitUntil([this] { return released_.load(); }, 20s);
  }

  fs::path Folder() const { return dir.Path() / "pics"; }
  std::string Url(const std::string& path) const { return server_.Url(path); }

  // The command line with its settings file in the test's folder.
  TProcessResult Cli(std::vector<std::string> args, const TProcessOptions& options = {}) {
    args.insert(args.begin(), {"--settings", SettingsPath()});
    return RunProcess(QUORVANE_CLI_EXE, args, options);
  }

  TProcessResult Download(const std::vector<std::string>& links, std::vector<std::string> args) {
    const std::string list = dir.File("links.txt");
    std::string text;
    for (const auto& link : links) text += link + "\n";
    test::WriteFileText(list, text);
    args.insert(args.begin(), "download");
    args.push_back(list);
    return Cli(args);
  }

  std::mutex together_mutex_;
  std::condition_variable together_changed_;
  int together_ = 1;  // the requests of a group /together/ waits for
  int arrived_ = 0;
  int inside_ = 0;
  int most_inside_ = 0;
  test::TestHttpServer server_;
  std::atomic<bool> released_{false};
};

// The command line and the window, on the same five pages with the same format list, list the
// same links in the same order.
TEST_F(CliTest, LinksOfFivePagesEqualTheWindows) {
  const std::string address = Url("/images?q=cat");
  TForm1& window = CreateForm();
  window.Edit1->setText(QString::fromStdString(address));
  window.SpinEdit1->setValue(5);
  window.imgrefs->click();
  std::vector<std::string> listed;
  for (int i = 0; i < window.ListBox1->count(); ++i) {
    listed.push_back(window.ListBox1->Model().At(i));
  }
  ASSERT_EQ(listed.size(), 20u);
  const std::string formats = window.Edit3->text().toStdString();
  server_.ClearRequests();

  const TProcessResult result = Cli({"links", address, "--pages", "5", "--formats", formats});
  EXPECT_EQ(result.status, 0) << result.err;
  EXPECT_EQ(Lines(result.out), listed);
  const auto err = Lines(result.err);
  ASSERT_EQ(err.size(), 7u) << result.err;
  EXPECT_EQ(err[0], "Start detail missing from URL has been added.");
  EXPECT_EQ(err[1], "page 1/5: 4 links, status 200, " + address + "&start=0&ndsp=20");
  EXPECT_EQ(err[5], "page 5/5: 4 links, status 200, " + address + "&start=80&ndsp=20");
  // skip.tiff on every page: named, although links were found.
  EXPECT_EQ(err[6], "5 links left out by the format list: .tiff 5");
  std::vector<std::string> targets;
  for (const auto& request : server_.Requests()) targets.push_back(request.target);
  EXPECT_EQ(targets.size(), 5u);
  EXPECT_EQ(targets.front(), "/images?q=cat&start=0&ndsp=20");
}

// Any other page: the command line follows the gallery's next pages once round, prints each
// link's origin with --origin (the thumbnail inside each link to its full size is no link of its
// own), and the window lists the same links.
TEST_F(CliTest, LinksOfAGalleryOfThreePages) {
  const std::string address = Url("/gallery/one.html");
  const TProcessResult result = Cli({"links", address, "--pages", "5", "--origin"});
  EXPECT_EQ(result.status, 0) << result.err;
  std::vector<std::string> expected;
  for (const std::string page : {"one", "three", "two"}) {
    expected.push_back(Url("/img/" + page + "-full.jpg") + "\ta href");
    expected.push_back(Url("/img/" + page + ".png") + "\timg data-src");
  }
  EXPECT_EQ(Lines(result.out), expected);
  EXPECT_EQ(Lines(result.err), (std::vector<std::string>{
                                   "page 1/5: 2 links, status 200, " + address,
                                   "page 2/5: 2 links, status 200, " + Url("/gallery/two.html"),
                                   "page 3/5: 2 links, status 200, " + Url("/gallery/three.html"),
                                   "3 links left out by the format list: .webp 3"}));
  EXPECT_EQ(server_.Requests().size(), 3u);
  const TProcessResult json = Cli({"links", address, "--pages", "5", "--json"});
  ASSERT_EQ(Lines(json.out).size(), expected.size()) << json.err;
  const nlohmann::json first = nlohmann::json::parse(Lines(json.out)[0]);
  EXPECT_EQ(first.at("found_in"), "a href");
  EXPECT_EQ(first.at("engine"), "the page");
  EXPECT_EQ(first.at("result_page"), address);

  TForm1& window = CreateForm();
  window.Edit1->setText(QString::fromStdString(address));
  window.SpinEdit1->setValue(5);
  window.imgrefs->click();
  std::vector<std::string> listed;
  for (int i = 0; i < window.ListBox1->count(); ++i) {
    listed.push_back(window.ListBox1->Model().At(i) + "\t");
  }
  std::vector<std::string> links;
  for (const std::string& line : expected) links.push_back(line.substr(0, line.find('\t') + 1));
  EXPECT_EQ(listed, links);
  EXPECT_TRUE(services.Messages().isEmpty());  // no start completion, links found
}

// Each engine played by the local server: the links of its answers, sorted, a line per page.
TEST_F(CliTest, LinksOfEachEngine) {
  const std::string token = "4-137942461592548063840293786384091825735";
  const struct {
    std::string address;
    size_t links;
    std::string first_page_line;
  } cases[] = {
      {"/images/async?q=cats&count=150", 2 * 144,
       "page 1/2: 144 links, status 200, " + Url("/images/async?q=cats&count=150&first=1")},
      {"/search/images?p=cats", 2 * 59,
       "page 1/2: 59 links, status 200, " + Url("/search/images?p=cats&b=1")},
      {"/images/search?text=birds", 2 * 39,
       "page 1/2: 39 links, status 200, " + Url("/images/search?text=birds&p=0")},
      {"/?q=cats&iar=images", 2 * 3,
       "page 1/2: 3 links, status 200, " +
           Url("/i.js?o=json&q=cats&l=wt-wt&vqd=" + token + "&p=1&s=0")},
  };
  for (const auto& c : cases) {
    const TProcessResult result = Cli({"links", Url(c.address), "--pages", "2"});
    EXPECT_EQ(result.status, 0) << result.err;
    const auto links = Lines(result.out);
    EXPECT_EQ(links.size(), c.links) << c.address;
    EXPECT_TRUE(std::is_sorted(links.begin(), links.end(), [](const auto& a, const auto& b) {
      return strcasecmp(a.c_str(), b.c_str()) < 0;
    })) << c.address;
    const auto err = Lines(result.err);
    ASSERT_GE(err.size(), 2u) << result.err;
    EXPECT_EQ(err[0], c.first_page_line);  // no start completion for an engine
  }
}

TEST_F(CliTest, LinksKeepEveryFetchedPageAndSayWhyAnEngineGaveNothing) {
  const fs::path pages = dir.Path() / "pages";
  const TProcessResult result = Cli({"links", Url("/images/search?text=captcha"), "--pages", "2",
                                     "--save-pages", pages.string()});
  EXPECT_EQ(result.status, 1);
  EXPECT_TRUE(result.out.empty());
  EXPECT_EQ(Lines(result.err).back(),
            "No image links found! Yandex asks for a CAPTCHA: it takes this client for a robot; "
            "try again later");
  EXPECT_EQ(FilesIn(pages), (std::set<std::string>{"index.txt", "page-01.html", "page-02.html"}));
  EXPECT_EQ(ReadFileText((pages / "page-02.html").string()), "{}");
  EXPECT_EQ(ReadFileText((pages / "index.txt").string()),
            "page-01.html status 200 " + Url("/images/search?text=captcha&p=0") + "\n" +
                "page-02.html status 200 " + Url("/images/search?text=captcha&p=1") + "\n");

  // DuckDuckGo's token page is kept too, before its results.
  const fs::path duck = dir.Path() / "duck";
  EXPECT_EQ(Cli({"links", Url("/?q=cats&ia=images"), "--pages", "1", "--save-pages", duck.string()})
                .status,
            0);
  EXPECT_EQ(ReadFileText((duck / "page-01.html").string()),
            test::EngineFixture("duckduckgo-token.html"));
  EXPECT_EQ(ReadFileText((duck / "page-02.html").string()),
            test::EngineFixture("duckduckgo-images.json"));

  // A folder that cannot be made is a set-up error, before anything is fetched.
  test::WriteFileText(dir.File("plain"), "x");
  server_.ClearRequests();
  const TProcessResult refused =
      Cli({"links", Url("/images/async?q=cats"), "--save-pages", dir.File("plain") + "/sub"});
  EXPECT_EQ(refused.status, 2);
  EXPECT_TRUE(server_.Requests().empty());
}

TEST_F(CliTest, LinksTakeTheFormatsOfTheSettingsAndSayWhyNothingWasFound) {
  test::WriteFileText(SettingsPath(), "[Settings]\nFormats=.webp\n");
  const TProcessResult refused = Cli({"links", Url("/images?q=cat&start=0"), "--pages", "2"});
  EXPECT_EQ(refused.status, 1);
  EXPECT_EQ(refused.out, "");
  EXPECT_EQ(Lines(refused.err).back(),
            "No image links found! 10 links left out by the format list: .gif 2, .jpeg 2, "
            ".jpg 2, .png 2, .tiff 2");

  const TProcessResult error_status = Cli({"links", Url("/nothing?start=0"), "--pages", "1"});
  EXPECT_EQ(error_status.status, 1);
  EXPECT_EQ(Lines(error_status.err).back(),
            "No image links found! The server answered with status 503");
}

// The formats as people write them, on the command line and in the settings file: each gives
// the links of the window's list it stands for; an empty list is a usage error.
TEST_F(CliTest, FormatsAsPeopleWriteThem) {
  const std::string address = Url("/images?q=cat&start=0");
  const TProcessResult windows =
      Cli({"links", address, "--pages", "1", "--formats", "*.jpg *.png"});
  ASSERT_EQ(windows.status, 0) << windows.err;
  const TProcessResult every =
      Cli({"links", address, "--pages", "1", "--formats", "*.jpg *.jpeg *.png *.gif *.tiff"});
  ASSERT_EQ(every.status, 0) << every.err;
  ASSERT_NE(windows.out, every.out);
  const struct {
    std::vector<std::string> formats;  // --formats, or none: the settings file's
    std::string settings;
    const std::string* links;
  } cases[] = {
      {{"--formats", "jpg png"}, "", &windows.out},
      {{"--formats", "*.JPG,*.png"}, "", &windows.out},
      {{"--formats", ".jpg, .PNG"}, "", &windows.out},
      {{"--formats", "*"}, "", &every.out},
      {{"--formats", "all"}, "", &every.out},
      {{}, "[Settings]\nFormats=JPG,PNG\n", &windows.out},
      {{}, "[Settings]\nFormats=all\n", &every.out},
      {{"--formats", "jpg png"}, "[Settings]\nFormats=.webp\n", &windows.out},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.formats.empty() ? c.settings : c.formats.back());
    test::WriteFileText(SettingsPath(), c.settings);
    std::vector<std::string> args = {"links", address, "--pages", "1"};
    args.insert(args.end(), c.formats.begin(), c.formats.end());
    const TProcessResult result = Cli(args);
    EXPECT_EQ(result.status, 0) << result.err;
    EXPECT_EQ(result.out, *c.links);
  }

  const std::string list = dir.File("list.txt");
  test::WriteFileText(list, Url("/img/a.jpg") + "\n");
  const struct {
    std::vector<std::string> args;
    std::string settings;
    std::string message;
  } errors[] = {
      {{"links", address, "--formats", ""},
       "",
       "quorvane-cli: --formats: no image format given (for example: jpg png)\n"},
      {{"download", "--folder", Folder().string(), "--formats", " , ", list},
       "",
       "quorvane-cli: --formats: no image format given (for example: jpg png)\n"},
      {{"get", address, "--folder", Folder().string(), "--formats", "jpg/png"},
       "",
       "quorvane-cli: --formats: jpg/png is no file extension (for example: jpg, *.png, "
       ".webp)\n"},
      {{"download", "--folder", Folder().string(), list},
       "[Settings]\nFormats=\n",
       "quorvane-cli: the settings file's Formats: no image format given (for example: jpg "
       "png): give --formats\n"},
  };
  for (const auto& c : errors) {
    SCOPED_TRACE(c.args.front());
    test::WriteFileText(SettingsPath(), c.settings);
    const TProcessResult result = Cli(c.args);
    EXPECT_EQ(result.status, 2);
    EXPECT_EQ(result.err, c.message);
    EXPECT_EQ(result.out, "");
  }
  EXPECT_TRUE(FilesIn(Folder()).empty());
}

// The settings file's largest page: the command line and the window both read no more of a page
// than MaxPageSize bytes, and the command line says why the page was cut short. The first 120
// bytes of the gallery's page end after its first link and the thumbnail inside it, which gives
// no link of its own.
TEST_F(CliTest, APageLongerThanTheSettingsLargestPageIsCutThere) {
  test::WriteFileText(SettingsPath(), "[Settings]\nMaxPageSize=120\n");
  const std::string address = Url("/gallery/one.html");
  const std::vector<std::string> expected = {Url("/img/one-full.jpg")};
  const TProcessResult result = Cli({"links", address, "--pages", "1"});
  EXPECT_EQ(result.status, 0) << result.err;
  EXPECT_EQ(Lines(result.out), expected);
  EXPECT_EQ(Lines(result.err),
            (std::vector<std::string>{"page 1/1: 1 link, status 200, " + address +
                                      " (cut short: the page is larger than 120 bytes)"}));

  TForm1& window = CreateForm();
  window.Edit1->setText(QString::fromStdString(address));
  window.SpinEdit1->setValue(1);
  window.imgrefs->click();
  std::vector<std::string> listed;
  for (int i = 0; i < window.ListBox1->count(); ++i) {
    listed.push_back(window.ListBox1->Model().At(i));
  }
  EXPECT_EQ(listed, expected);
  EXPECT_EQ(window.RunReport->text(), "page 1 cut short: the page is larger than 120 bytes");
}

// Words are a search: on the settings' engine or Bing, or on each --engine in turn with their
// links merged, a link found again listed once with its first engine's page.
TEST_F(CliTest, LinksOfWordsSearchOneEngineOrSeveralMerged) {
  test::TestHttpServer engines;
  const auto bing_result = [](const std::string& image, const std::string& page) {
    return "<a class=\"iusc\" m=\"{&quot;murl&quot;:&quot;" + image +
           "&quot;,&quot;purl&quot;:&quot;" + page + "&quot;}\"></a>\n";
  };
  engines.Serve({
      {"/images/search", 200, "text/html",
       bing_result("https://a.example/one.jpg", "https://a.example/") +
           bing_result("https://b.example/two.jpg", "https://b.example/bing.html")},
      {"/search/images", 200, "application/json",
       R"({"html":"<li data='{\"ourl\":\"https://b.example/two.jpg\",\"rurl\":\"https://b.example/yahoo.html\"}'></li><li data='{\"ourl\":\"https://c.example/three.png\",\"rurl\":\"https://c.example/\"}'></li>"})"},
  });
  engines.Start();
  const auto listed = [](const TProcessResult& result) {
    std::vector<std::string> found;
    for (const std::string& line : Lines(result.out)) {
      const nlohmann::json object = nlohmann::json::parse(line);
      found.push_back(object.at("link").get<std::string>() + " " +
                      object.at("engine").get<std::string>() + " " +
                      object.at("image_page").get<std::string>());
    }
    return found;
  };
  const struct {
    std::string engine_line;  // in the settings file
    std::vector<std::string> args;
    std::vector<std::string> targets;
    std::vector<std::string> found;
  } cases[] = {
      {"",
       {},
       {"/images/search?q=cute+cats&first=1"},
       {"https://a.example/one.jpg Bing https://a.example/",
        "https://b.example/two.jpg Bing https://b.example/bing.html"}},
      {"Engine=Yahoo\n",
       {},
       {"/search/images?p=cute+cats&b=1"},
       {"https://b.example/two.jpg Yahoo https://b.example/yahoo.html",
        "https://c.example/three.png Yahoo https://c.example/"}},
      {"Engine=Yahoo\n",
       {"--engine", "bing,YAHOO"},
       {"/images/search?q=cute+cats&first=1", "/search/images?p=cute+cats&b=1"},
       {"https://a.example/one.jpg Bing https://a.example/",
        "https://b.example/two.jpg Bing https://b.example/bing.html",
        "https://c.example/three.png Yahoo https://c.example/"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.engine_line + (c.args.empty() ? "" : c.args.back()));
    engines.ClearRequests();
    test::WriteFileText(SettingsPath(),
                        "[Settings]\n" + c.engine_line + "SearchBase=" + engines.Url("") + "\n");
    std::vector<std::string> args = {"links", "cute cats", "--pages", "1", "--json"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    const TProcessResult result = Cli(args);
    EXPECT_EQ(result.status, 0) << result.err;
    std::vector<std::string> targets;
    for (const auto& request : engines.Requests()) targets.push_back(request.target);
    EXPECT_EQ(targets, c.targets);
    EXPECT_EQ(listed(result), c.found) << result.err;
  }
  // An engine that takes no words is a usage error, and nothing is fetched.
  engines.ClearRequests();
  const TProcessResult google = Cli({"links", "cute cats", "--engine", "bing,Google"});
  EXPECT_EQ(google.status, 2);
  EXPECT_EQ(google.err,
            "quorvane-cli: --engine: Google is no engine that takes words (Bing, Yahoo, Yandex, "
            "DuckDuckGo, Ecosia)\n");
  EXPECT_TRUE(engines.Requests().empty());
  engines.Stop();
}

// An engine that refuses a program: links says which engine wants a browser.
TEST_F(CliTest, LinksNameAnEnginesBlockPage) {
  test::TestHttpServer blocking;
  blocking.Serve({
      {"/search", 200, "text/html", test::EngineFixture("google-enablejs.html")},
      {"/search/index", 200, "text/html", test::EngineFixture("baidu-security-check.html")},
      {"/", 200, "text/html", test::EngineFixture("duckduckgo-anomaly.html")},
  });
  blocking.Start();
  const struct {
    std::string path;
    std::string engine;
  } cases[] = {
      {"/search?q=cats", "Google"},
      {"/search/index?tn=baiduimage&word=cats", "Baidu"},
      {"/?q=cats&iar=images", "DuckDuckGo"},
  };
  for (const auto& c : cases) {
    const TProcessResult result = Cli({"links", blocking.Url(c.path), "--pages", "1"});
    EXPECT_EQ(result.status, 1) << c.path;
    EXPECT_EQ(result.out, "") << c.path;
    EXPECT_TRUE(Holds(Lines(result.err).back(), "No image links found! " + c.engine +
                                                    " refused a program and wants a browser: "))
        << result.err;
  }
  blocking.Stop();
}

// good, 404, stalled, cut short, HTML with "Block HTML files", and one the format list refuses.
TEST_F(CliTest, DownloadOfAMixedList) {
  const std::vector<std::string> links = {
      Url("/img/a.jpg"),  Url("/missing/b.jpg"), Url("/stall/c.jpg"), Url("/cut/d.jpg"),
      Url("/page/e.jpg"), Url("/img/f.webp"),    Url("/img/g.png"),
  };
  const auto start = std::chrono::steady_clock::now();
  const TProcessResult result =
      Download(links, {"--folder", Folder().string(), "--timeout", "1", "--block-html"});
  EXPECT_LT(std::chrono::steady_clock::now() - start, 15s)
      << "the stalled one ends by its time-out";
  EXPECT_EQ(result.status, 1) << result.err;
  EXPECT_EQ(result.out, "");
  EXPECT_EQ(FilesIn(Folder()), (std::set<std::string>{"0_a.jpg", "6_g.png"}));
  EXPECT_EQ(ReadFileText((Folder() / "0_a.jpg").string()), ImageBody("a.jpg"));
  EXPECT_EQ(ReadFileText((Folder() / "6_g.png").string()), ImageBody("g.png"));

  const auto err = Lines(result.err);
  const std::set<std::string> failures(
      std::find_if(err.begin(), err.end(),
                   [](const auto& line) { return Holds(line, "links: "); }) +
          1,
      err.end());
  EXPECT_EQ(failures,
            (std::set<std::string>{
                "failed: " + links[1] + ": HTTP 404",
                "failed: " + links[2] + ": no data for 1 s",
                "failed: " + links[3] +
                    ": the connection closed before the whole file arrived (transfer closed with "
                    "500 bytes remaining to read)",
                "failed: " + links[4] + ": refused as HTML",
                "left out: " + links[5] + ": left out by the format list (.webp)",
            }))
      << result.err;
  EXPECT_TRUE(Holds(result.err, "7 links: 2 downloaded (")) << result.err;
  EXPECT_TRUE(Holds(result.err,
                    "), 4 failed, 0 skipped, 1 left out by the format list, 0 duplicates, 0 not "
                    "finished, 0 not started\n"))
      << result.err;
  // Not a terminal: a plain line per file.
  EXPECT_TRUE(Holds(result.err, "done   " + (Folder() / "0_a.jpg").string() + " (" +
                                    std::to_string(ImageBody("a.jpg").size()) + " bytes)\n"))
      << result.err;
  EXPECT_TRUE(Holds(result.err, "failed " + links[1] + ": HTTP 404\n")) << result.err;
  EXPECT_FALSE(Holds(result.err, "\r"));
}

// Two runs into one folder whose links end in the same common name: the second keeps the
// first's file and names the one it wrote; a third run finds both there already.
TEST_F(CliTest, DownloadNeverReplacesAFileOfAnEarlierRun) {
  const struct {
    const char* link;
    const char* line;
  } runs[] = {
      {"/img/cats/hqdefault.jpg", "0_hqdefault.jpg ("},
      {"/img/dogs/hqdefault.jpg", "0_hqdefault (2).jpg ("},
      {"/img/dogs/hqdefault.jpg", "0_hqdefault (2).jpg (41 bytes, already there)"},
  };
  for (const auto& run : runs) {
    TProcessOptions options;
    options.input = Url(run.link) + "\n";
    const TProcessResult result = Cli({"download", "--folder", Folder().string()}, options);
    EXPECT_EQ(result.status, 0) << result.err;
    EXPECT_TRUE(Holds(result.err, "done   " + (Folder() / run.line).string())) << result.err;
  }
  EXPECT_EQ(FilesIn(Folder()), (std::set<std::string>{"0_hqdefault.jpg", "0_hqdefault (2).jpg"}));
  EXPECT_EQ(ReadFileText((Folder() / "0_hqdefault.jpg").string()), ImageBody("cats/hqdefault.jpg"));
  EXPECT_EQ(ReadFileText((Folder() / "0_hqdefault (2).jpg").string()),
            ImageBody("dogs/hqdefault.jpg"));
}

// Under a limit of 128 open files that cannot be raised, 300 links to a slow host: every
// socket beyond the limit used to fail as "Couldn't connect to server". The batch keeps its
// downloads in flight within the limit, and all arrive.
TEST_F(CliTest, ALowLimitOnOpenFilesLosesNoDownload) {
  std::string list;
  for (int i = 0; i < 300; ++i) list += Url("/slow/" + std::to_string(i) + ".jpg") + "\n";
  test::WriteFileText(dir.File("links.txt"), list);
  const TProcessResult result = RunProcess(
      "/usr/bin/prlimit",
      {"--nofile=128:128", QUORVANE_CLI_EXE, "--settings", SettingsPath(), "download", "--folder",
       // One host: without its own limit the limit on open files is what caps the batch.
       Folder().string(), "--per-host", "0", dir.File("links.txt")});
  EXPECT_EQ(result.status, 0) << result.err.substr(result.err.size() -
                                                   std::min<size_t>(2000, result.err.size()));
  EXPECT_EQ(FilesIn(Folder()).size(), 300u);
}

TEST_F(CliTest, DownloadFromStandardInputWithTheSettingsDefaults) {
  const fs::path folder = dir.Path() / "from settings";
  fs::create_directory(folder);
  test::WriteFileText(SettingsPath(),
                      "[Settings]\nFolder=" + folder.string() + "\nFormats=.gif .png\n");
  TProcessOptions options;
  options.input =
      "\r\n  " + Url("/img/b.png") + "  \r\n\n" + Url("/img/a.gif") + "\n" + Url("/img/c.jpg");
  const TProcessResult result = Cli({"download", "--jobs", "1"}, options);
  // c.jpg is not in these formats: left out, which is no failure.
  EXPECT_EQ(result.status, 0) << result.err;
  EXPECT_EQ(FilesIn(folder), (std::set<std::string>{"0_b.png", "1_a.gif"}));
  EXPECT_EQ(ReadFileText((folder / "1_a.gif").string()), ImageBody("a.gif"));
  EXPECT_TRUE(Holds(result.err,
                    "left out: " + Url("/img/c.jpg") + ": left out by the format list (.jpg)\n"))
      << result.err;
  EXPECT_TRUE(Holds(result.err, "3 links: 2 downloaded (")) << result.err;
  EXPECT_TRUE(Holds(result.err,
                    "), 0 failed, 0 skipped, 1 left out by the format list, 0 duplicates, 0 not "
                    "finished, 0 not started\n"))
      << result.err;

  // "-" names standard input too; every link done is status 0.
  options.input = Url("/img/d.png") + "\n";
  const TProcessResult all_done = Cli({"download", "-", "--folder", Folder().string()}, options);
  EXPECT_EQ(all_done.status, 0) << all_done.err;
  EXPECT_EQ(FilesIn(Folder()), (std::set<std::string>{"0_d.png"}));
  EXPECT_TRUE(Holds(all_done.err, "1 link: 1 downloaded (")) << all_done.err;
}

// On a terminal the progress is one line drawn over and over, then the summary.
TEST_F(CliTest, DownloadShowsALiveLineOnATerminal) {
  if (!HasPseudoTerminal()) GTEST_SKIP() << "this machine gives out no pseudo-terminal";
  TProcessOptions options;
  options.err_on_terminal = true;
  options.input = Url("/img/a.jpg") + "\n" + Url("/missing/b.jpg") + "\n";
  const TProcessResult result = Cli({"download", "--folder", Folder().string()}, options);
  EXPECT_EQ(result.status, 1) << result.err;
  EXPECT_TRUE(Holds(result.err, "\r\x1b[K1/2 done, 1 failed, 28 B of 28 B, ")) << result.err;
  EXPECT_TRUE(Holds(result.err, "B/s")) << result.err;
  EXPECT_FALSE(Holds(result.err, "done   ")) << "no line per file";
  EXPECT_TRUE(Holds(result.err, "2 links: 1 downloaded (28 B in ")) << result.err;
  EXPECT_TRUE(Holds(result.err, "failed: " + Url("/missing/b.jpg") + ": HTTP 404")) << result.err;
  EXPECT_EQ(FilesIn(Folder()), std::set<std::string>{"0_a.jpg"});
}

// Comments are no links, a repeated link is fetched once, and the summary says so.
TEST_F(CliTest, CommentsAndRepeatedLinks) {
  TProcessOptions options;
  options.input = "# cats, first try\n" + Url("/img/a.jpg") + "\n  # " + Url("/img/x.jpg") + "\n" +
                  Url("/img/a.jpg") + "\n" + Url("/img/b.jpg") + "\n" + Url("/img/a.jpg") + "\n";
  const TProcessResult result = Cli({"download", "--folder", Folder().string()}, options);
  EXPECT_EQ(result.status, 0) << result.err;
  EXPECT_EQ(FilesIn(Folder()), (std::set<std::string>{"0_a.jpg", "1_b.jpg"}));
  EXPECT_EQ(server_.Requests().size(), 2u);
  EXPECT_TRUE(Holds(result.err, "2 links: 2 downloaded (")) << result.err;
  EXPECT_TRUE(Holds(result.err,
                    "), 0 failed, 0 skipped, 0 left out by the format list, 0 duplicates, 0 not "
                    "finished, 0 not started; 2 lines repeated a link, each fetched once\n"))
      << result.err;
  EXPECT_FALSE(Holds(result.err, "x.jpg")) << result.err;
}

// The library's words come after plain ones.
TEST_F(CliTest, FailureReasonsInPlainWords) {
  const std::string https = "https://127.0.0.1:" + std::to_string(server_.Port()) + "/img/a.jpg";
  const TProcessResult result = Download({https}, {"--folder", Folder().string()});
  EXPECT_EQ(result.status, 1) << result.err;
  EXPECT_TRUE(Holds(result.err, "failed: " + https + ": not an HTTPS server on this port ("))
      << result.err;
}

// The largest file: from the settings file, or --max-size with a unit.
TEST_F(CliTest, ALongerBodyThanTheLargestFileFails) {
  const std::string link = Url("/img/a.jpg");  // a PNG signature and "image bytes of a.jpg": 28
  const struct {
    std::vector<std::string> args;
    const char* settings;
    const char* reason;  // nullptr: arrives
  } cases[] = {
      {{"--max-size", "27"}, "", "larger than 27 bytes, the largest file allowed"},
      {{"--max-size", "28"}, "", nullptr},
      {{}, "[Settings]\nMaxFileSize=12\n", "larger than 12 bytes, the largest file allowed"},
      {{"--max-size", "1k"}, "[Settings]\nMaxFileSize=12\n", nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.settings);
    test::WriteFileText(SettingsPath(), c.settings);
    fs::remove_all(Folder());
    fs::create_directory(Folder());
    std::vector<std::string> args = c.args;
    args.insert(args.end(), {"--folder", Folder().string()});
    const TProcessResult result = Download({link}, args);
    if (c.reason) {
      EXPECT_EQ(result.status, 1) << result.err;
      EXPECT_TRUE(Holds(result.err, "failed: " + link + ": " + c.reason)) << result.err;
      EXPECT_TRUE(FilesIn(Folder()).empty());
    } else {
      EXPECT_EQ(result.status, 0) << result.err;
      EXPECT_EQ(FilesIn(Folder()), std::set<std::string>{"0_a.jpg"});
    }
  }
  EXPECT_EQ(Download({link}, {"--folder", Folder().string(), "--max-size", "0"}).status, 2);
}

// The limit per host: from the settings file, or --per-host. The server holds the answers until
// that many requests are inside at once, and never sees more.
TEST_F(CliTest, DownloadKeepsToTheLimitPerHost) {
  const struct {
    std::vector<std::string> args;
    const char* settings;
    int limit;
  } cases[] = {
      {{}, "[Settings]\nPerHost=2\n", 2},
      {{"--per-host", "3"}, "[Settings]\nPerHost=2\n", 3},
      {{"--per-host", "1"}, "", 1},
  };
  std::vector<std::string> links;
  for (int i = 0; i < 6; ++i) links.push_back(Url("/together/" + std::to_string(i) + ".jpg"));
  for (const auto& c : cases) {
    SCOPED_TRACE(c.limit);
    test::WriteFileText(SettingsPath(), c.settings);
    fs::remove_all(Folder());
    fs::create_directory(Folder());
    {
      std::lock_guard lock(together_mutex_);
      together_ = c.limit;
      arrived_ = 0;
      most_inside_ = 0;
    }
    std::vector<std::string> args = c.args;
    args.insert(args.end(), {"--folder", Folder().string()});
    const TProcessResult result = Download(links, args);
    EXPECT_EQ(result.status, 0) << result.err;
    EXPECT_EQ(FilesIn(Folder()).size(), 6u);
    std::lock_guard lock(together_mutex_);
    EXPECT_EQ(most_inside_, c.limit);
  }
}

// The command line keeps only pictures unless the flag or the settings file says otherwise: a
// host's page in place of its image fails with what it is.
TEST_F(CliTest, PicturesOnlyUnlessToldOtherwise) {
  const std::vector<std::string> links = {Url("/img/a.jpg"), Url("/page/b.jpg")};
  const struct {
    std::vector<std::string> args;
    const char* settings;
    bool page_arrives;
  } cases[] = {
      {{}, "", false},
      {{"--any-content"}, "", true},
      {{}, "[Settings]\nPicturesOnly=0\n", true},
      {{"--pictures-only"}, "[Settings]\nPicturesOnly=0\n", false},
      {{}, "[Settings]\nPicturesOnly=1\n", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.settings << (c.args.empty() ? "" : c.args[0]));
    test::WriteFileText(SettingsPath(), c.settings);
    fs::remove_all(Folder());
    fs::create_directory(Folder());
    std::vector<std::string> args = c.args;
    args.insert(args.end(), {"--folder", Folder().string()});
    const TProcessResult result = Download(links, args);
    if (c.page_arrives) {
      EXPECT_EQ(result.status, 0) << result.err;
      EXPECT_EQ(FilesIn(Folder()), (std::set<std::string>{"0_a.jpg", "1_b.jpg"}));
    } else {
      EXPECT_EQ(result.status, 1) << result.err;
      EXPECT_EQ(FilesIn(Folder()), std::set<std::string>{"0_a.jpg"});
      EXPECT_TRUE(Holds(result.err, "failed: " + links[1] + ": not a picture (text/html)\n"))
          << result.err;
    }
  }
}

// On a terminal the bytes count as they arrive, of the length announced, with the time left.
TEST_F(CliTest, ProgressCountsBytesAsTheyArrive) {
  if (!HasPseudoTerminal()) GTEST_SKIP() << "this machine gives out no pseudo-terminal";
  TProcessOptions options;
  options.err_on_terminal = true;
  options.input = Url("/half/a.jpg") + "\n";
  const TProcessResult result =
      Cli({"download", "--folder", Folder().string(), "--timeout", "2"}, options);
  EXPECT_EQ(result.status, 1) << result.err;
  EXPECT_TRUE(Holds(result.err, "\r\x1b[K0/1 done, 0 failed, 1000 B of 2.0 KB, ")) << result.err;
  EXPECT_TRUE(Holds(result.err, " s left")) << result.err;
  EXPECT_TRUE(Holds(result.err, "failed: " + Url("/half/a.jpg") + ": no data for 2 s"))
      << result.err;
}

// Before every body has begun, the live line counts every link and estimates the bytes from
// the lengths known so far, with the time left they give.
TEST_F(CliTest, TheLiveLineEstimatesFromTheFirstLength) {
  if (!HasPseudoTerminal()) GTEST_SKIP() << "this machine gives out no pseudo-terminal";
  TProcessOptions options;
  options.err_on_terminal = true;
  // One at a time: the second waits while the first holds half its 2000 bytes.
  options.input = Url("/half/a.jpg") + "\n" + Url("/img/b.jpg") + "\n";
  const TProcessResult result =
      Cli({"download", "--folder", Folder().string(), "--timeout", "1", "--jobs", "1"}, options);
  EXPECT_EQ(result.status, 1) << result.err;
  const size_t estimate = result.err.find("\r\x1b[K0/2 done, 0 failed, 1000 B of about 3.9 KB, ");
  ASSERT_NE(estimate, std::string::npos) << result.err;
  const size_t line_end = result.err.find('\r', estimate + 1);
  EXPECT_TRUE(Holds(result.err.substr(estimate, line_end - estimate), " s left")) << result.err;
  EXPECT_TRUE(Holds(result.err, "2 links: 1 downloaded (")) << result.err;
}

// Ctrl-C: the summary of what arrived and what did not, then status 130.
TEST_F(CliTest, InterruptPrintsTheSummaryAndExits130) {
  TProcessOptions options;
  // One at a time: the third link waits for the stalled second and never starts.
  options.input = Url("/img/a.jpg") + "\n" + Url("/stall/b.jpg") + "\n" + Url("/img/c.jpg") + "\n";
  options.interrupt_when = [this] {
    return server_.Requests().size() >= 2 && fs::exists(Folder() / "0_a.jpg");
  };
  const auto start = std::chrono::steady_clock::now();
  const TProcessResult result =
      Cli({"download", "--folder", Folder().string(), "--timeout", "0", "--jobs", "1"}, options);
  EXPECT_LT(std::chrono::steady_clock::now() - start, 15s) << "it did not wait for the stall";
  EXPECT_EQ(result.status, 130) << result.err;
  EXPECT_TRUE(Holds(result.err, "interrupted: 3 links: 1 downloaded (")) << result.err;
  EXPECT_TRUE(Holds(result.err,
                    " s), 0 failed, 0 skipped, 0 left out by the format list, 0 "
                    "duplicates, 1 not finished, 1 not started\n"))
      << result.err;
  EXPECT_TRUE(Holds(result.err, "not started: 1 more\n")) << result.err;
  EXPECT_TRUE(Holds(result.err, "not finished: " + Url("/stall/b.jpg") + "\n")) << result.err;
  EXPECT_EQ(ReadFileText((Folder() / "0_a.jpg").string()), ImageBody("a.jpg"));
}

// Links that never reached their reader are an error, whatever was found.
TEST_F(CliTest, LinksWhoseOutputIsLostAreAnError) {
  TProcessOptions options;
  options.out_file = "/dev/full";
  const TProcessResult result = Cli({"links", Url("/images?q=cat"), "--pages", "1"}, options);
  EXPECT_EQ(result.status, 2) << result.err;
  EXPECT_TRUE(Holds(result.err, "quorvane-cli: cannot write the links to standard output"))
      << result.err;
}

TEST_F(CliTest, AnEmptyListIsNoSuccess) {
  TProcessOptions options;
  options.input = "\n  \n";
  const TProcessResult result = Cli({"download", "--folder", Folder().string()}, options);
  EXPECT_EQ(result.status, 1);
  EXPECT_EQ(result.err, "no links in the list\n");
}

// Each bad input: one line naming it, status 2, nothing fetched and nothing written.
TEST_F(CliTest, BadInputIsAUsageError) {
  const fs::path read_only = dir.Path() / "read-only";
  fs::create_directory(read_only);
  fs::permissions(read_only, fs::perms::owner_read | fs::perms::owner_exec | fs::perms::group_read |
                                 fs::perms::group_exec | fs::perms::others_read |
                                 fs::perms::others_exec);
  const std::string list = dir.File("list.txt");
  test::WriteFileText(list, Url("/img/a.jpg") + "\n");
  // The user "nobody" must reach the program's folder's files and the test's folder; root would
  // write into a read-only folder all the same.
  fs::permissions(dir.Path(), fs::perms::others_read | fs::perms::others_exec,
                  fs::perm_options::add);
  fs::permissions(list, fs::perms::others_read, fs::perm_options::add);
  const std::string folder = Folder().string();
  const struct {
    std::vector<std::string> args;
    std::string message;
    bool as_nobody = false;
  } cases[] = {
      {{"links", "127.0.0.1/images?q=cat"},
       "quorvane-cli: the address has no scheme (http:// or https://): 127.0.0.1/images?q=cat\n"},
      {{"links", "ftp://127.0.0.1/images"},
       "quorvane-cli: only http and https addresses can be read: ftp://127.0.0.1/images\n"},
      {{"links", Url("/images?q=cat"), "--pages", "6"},
       "quorvane-cli: --pages: Value 6 not in range 1 to 5\n"},
      {{"links"}, "quorvane-cli: URL is required\n"},
      {{"download", "--folder", folder, dir.File("no-such-list.txt")},
       "quorvane-cli: cannot read the link list " + dir.File("no-such-list.txt") +
           ": No such file or directory\n"},
      {{"download", "--folder", folder, dir.Path().string()},
       "quorvane-cli: cannot read the link list " + dir.Path().string() + ": Is a directory\n"},
      {{"download", "--folder", dir.File("missing"), list},
       "quorvane-cli: the folder does not exist: " + dir.File("missing") + "\n"},
      {{"download", "--folder", list, list}, "quorvane-cli: not a folder: " + list + "\n"},
      {{"download", "--folder", read_only.string(), list},
       "quorvane-cli: the folder cannot be written: " + read_only.string() + "\n",
       true},
      {{"download", "--folder", folder, "--timeout", "31", list},
       "quorvane-cli: --timeout: Value 31 not in range 0 to 30\n"},
      {{"download", "--folder", folder, "--timeout", "-1", list},
       "quorvane-cli: --timeout: Value -1 not in range 0 to 30\n"},
      {{"download", "--folder", folder, "--jobs", "0", list},
       "quorvane-cli: --jobs: Value 0 not in range 1 to 100000\n"},
      {{"download", "--folder", folder, "--per-host", "-1", list},
       "quorvane-cli: --per-host: Value -1 not in range 0 to 100000\n"},
      {{"download", list},
       "quorvane-cli: no download folder: give --folder, or choose one in the "
       "window\n"},
      {{"download", "--folder", folder, "--referer", "ftp://127.0.0.1/page", list},
       "quorvane-cli: --referer: only http and https addresses can be read: "
       "ftp://127.0.0.1/page\n"},
      {{"download", "--folder", folder, "--referer", "127.0.0.1/page", list},
       "quorvane-cli: --referer: the address has no scheme (http:// or https://): "
       "127.0.0.1/page\n"},
      {{"download", "--folder", folder, "--referer", "http://127.0.0.1/a\r\nX-Evil: 1", list},
       "quorvane-cli: --referer: the address holds a control character\n"},
      {{"fetch"}, "quorvane-cli: A subcommand is required\n" + std::string(kUsage)},
      {{}, kUsage},
  };
  for (const auto& c : cases) {
    std::string shown;
    for (const auto& arg : c.args) shown += arg + " ";
    SCOPED_TRACE(shown);
    TProcessOptions options;
    options.as_nobody = c.as_nobody;
    const TProcessResult result = Cli(c.args, options);
    EXPECT_EQ(result.status, 2);
    EXPECT_EQ(result.err, c.message);
    EXPECT_EQ(result.out, "");
    EXPECT_TRUE(FilesIn(Folder()).empty());
    EXPECT_TRUE(FilesIn(read_only).empty());
  }
  EXPECT_TRUE(server_.Requests().empty());
  EXPECT_EQ(ReadFileText(SettingsPath()), "") << "the settings file is only read";

  // A settings file named but missing, and a list holding a zero byte.
  const std::string missing = dir.File("no-such.ini");
  const TProcessResult no_settings =
      RunProcess(QUORVANE_CLI_EXE, {"--settings", missing, "download", "--folder", folder, list});
  EXPECT_EQ(no_settings.status, 2);
  EXPECT_EQ(no_settings.err, "quorvane-cli: --settings: no settings file " + missing + "\n");
  // A Folder longer than the settings file's reads give is never taken cut (it could name the
  // parent folder).
  const std::string long_folder_ini = dir.File("long-folder.ini");
  test::WriteFileText(long_folder_ini,
                      "[Settings]\nFolder=" + folder + "/" + std::string(2100, 'a') + "\n");
  const TProcessResult long_folder =
      RunProcess(QUORVANE_CLI_EXE, {"--settings", long_folder_ini, "download", list});
  EXPECT_EQ(long_folder.status, 2);
  EXPECT_EQ(long_folder.err,
            "quorvane-cli: the settings file's folder is too long to be read back whole: give "
            "--folder\n");
  TProcessOptions zero;
  zero.input = Url("/img/a.jpg") + "\n" + std::string(1, '\0') + Url("/img/b.jpg") + "\n";
  const TProcessResult zero_byte = Cli({"download", "--folder", folder}, zero);
  EXPECT_EQ(zero_byte.status, 2);
  EXPECT_EQ(zero_byte.err,
            "quorvane-cli: the link list from standard input holds a zero byte at "
            "offset " +
                std::to_string(Url("/img/a.jpg").size() + 1) + ": not a text list\n");
  EXPECT_TRUE(server_.Requests().empty());
  EXPECT_TRUE(FilesIn(Folder()).empty());
}

// get gives the files, the messages' outcome and the status that links and then download give,
// in one run; and says nothing was found as links does.
TEST_F(CliTest, GetIsLinksThenDownload) {
  const std::string address = Url("/local?q=owl&start=0");
  const fs::path by_steps = dir.Path() / "by steps";
  fs::create_directory(by_steps);
  const TProcessResult links = Cli({"links", address, "--pages", "2"});
  ASSERT_EQ(links.status, 0) << links.err;
  ASSERT_EQ(Lines(links.out).size(), 6u) << links.out;
  test::WriteFileText(dir.File("list.txt"), links.out);
  const TProcessResult download =
      Cli({"download", dir.File("list.txt"), "--folder", by_steps.string()});

  const TProcessResult get = Cli({"get", address, "--pages", "2", "--folder", Folder().string()});
  EXPECT_EQ(get.status, download.status);
  EXPECT_EQ(get.status, 1) << "the missing images fail";
  EXPECT_EQ(get.out, "");
  const std::set<std::string> files = FilesIn(Folder());
  EXPECT_EQ(files, FilesIn(by_steps));
  EXPECT_EQ(files.size(), 4u);
  for (const std::string& name : files) {
    EXPECT_EQ(ReadFileText((Folder() / name).string()), ReadFileText((by_steps / name).string()));
  }
  // The page lines of links, then the file lines and the summary of download.
  const auto get_lines = Lines(get.err);
  const auto link_lines = Lines(links.err);
  ASSERT_GT(get_lines.size(), link_lines.size());
  EXPECT_EQ(std::vector<std::string>(get_lines.begin(), get_lines.begin() + link_lines.size()),
            link_lines);
  EXPECT_TRUE(Holds(get.err, "6 links: 4 downloaded (")) << get.err;
  EXPECT_TRUE(Holds(get.err, "failed: " + Url("/missing/20.gif") + ": HTTP 404")) << get.err;

  // The formats given serve both steps: the links and the download.
  fs::remove_all(Folder());
  fs::create_directory(Folder());
  const TProcessResult png =
      Cli({"get", address, "--pages", "1", "--formats", ".png", "--folder", Folder().string()});
  EXPECT_EQ(png.status, 0) << png.err;
  EXPECT_EQ(FilesIn(Folder()), std::set<std::string>{"0_0_A.png"});  // the page given

  // Nothing found: links' message and status, no download.
  fs::remove_all(Folder());
  fs::create_directory(Folder());
  const TProcessResult nothing =
      Cli({"get", Url("/nothing?start=0"), "--pages", "1", "--folder", Folder().string()});
  EXPECT_EQ(nothing.status, 1);
  EXPECT_EQ(Lines(nothing.err).back(), "No image links found! The server answered with status 503");
  EXPECT_TRUE(FilesIn(Folder()).empty());
}

// An engine's links carry a query and sit on pages of their own: get names each file by its
// path, tests the format by the path's extension, and asks with the image's page as Referer,
// which a host that refuses hot-linking insists on.
TEST_F(CliTest, GetNamesAnEnginesImagesByTheirPathAndSendsTheirPage) {
  test::TestHttpServer engine;
  const std::string picture = std::string("\x89PNG\r\n\x1a\n", 8) + "picture bytes";
  engine.Server().Get(
      "/images/async", [&engine](const httplib::Request&, httplib::Response& response) {
        std::string page;
        for (const char* name : {"cat.png?w=800", "dog.png?w=800&h=1", "owl.webp?w=800"}) {
          page += "<a class=\"iusc\" m=\"{&quot;murl&quot;:&quot;" + engine.Url("/guarded/") +
                  name + "&quot;,&quot;purl&quot;:&quot;" + engine.Url("/gallery.html") +
                  "&quot;}\">" + "</a>\n";
        }
        response.set_content(page, "text/html");
      });
  engine.Server().Get(R"(/guarded/(.*))", [&engine, &picture](const httplib::Request& request,
                                                              httplib::Response& response) {
    if (request.get_header_value("Referer") != engine.Url("/gallery.html")) {
      response.status = 403;
      return;
    }
    response.set_content(picture + std::string(request.matches[1]), "image/png");
  });
  engine.Start();
  const TProcessResult get = Cli({"get", engine.Url("/images/async?q=cat"), "--pages", "1",
                                  "--formats", ".png .jpg", "--folder", Folder().string()});
  EXPECT_EQ(get.status, 0) << get.err;
  EXPECT_EQ(FilesIn(Folder()), (std::set<std::string>{"0_cat.png", "1_dog.png"})) << get.err;
  EXPECT_EQ(ReadFileText((Folder() / "0_cat.png").string()), picture + "cat.png");
  EXPECT_TRUE(Holds(get.err, "2 links: 2 downloaded (")) << get.err;
}

// What a download run printed with the time it took taken out: " in 0.1 s)" as " in T s)".
std::string WithoutTime(const std::string& line) {
  const size_t in = line.find(" in ");
  const size_t end = in == std::string::npos ? in : line.find(" s)", in);
  if (end == std::string::npos) return line;
  return line.substr(0, in) + " in T" + line.substr(end);
}

// links > list; download list gives get's files, messages and exit status, on an engine whose
// links carry queries (each named and tested by its path); a list of links all left out by the
// format list is no success.
TEST_F(CliTest, TheTwoStepsEqualGetOnLinksWithQueries) {
  test::TestHttpServer engine;
  engine.Server().Get("/images/async", [&engine](const httplib::Request&,
                                                 httplib::Response& response) {
    std::string page;
    for (const char* name : {"img-1953.jpg?itok=GEaq-70V", "dog.png?w=800&h=1", "owl.webp?w=800",
                             "plain.jpg", "gone.jpg?v=2"}) {
      page += "<a class=\"iusc\" m=\"{&quot;murl&quot;:&quot;" + engine.Url("/pic/") + name +
              "&quot;,&quot;purl&quot;:&quot;" + engine.Url("/gallery.html") + "&quot;}\"></a>\n";
    }
    response.set_content(page, "text/html");
  });
  engine.Server().Get(R"(/pic/(.*))",
                      [](const httplib::Request& request, httplib::Response& response) {
                        if (request.matches[1] == "gone.jpg") {
                          response.status = 404;
                          return;
                        }
                        response.set_content(ImageBody(request.matches[1]), "image/png");
                      });
  engine.Start();
  const std::string address = engine.Url("/images/async?q=owl");
  const std::vector<std::string> formats = {"--formats", "jpg png"};
  std::vector<std::string> links_args = {"links", address, "--pages", "1"};
  links_args.insert(links_args.end(), formats.begin(), formats.end());
  const TProcessResult links = Cli(links_args);
  ASSERT_EQ(links.status, 0) << links.err;
  ASSERT_EQ(Lines(links.out).size(), 4u) << links.out;
  test::WriteFileText(dir.File("list.txt"), links.out);
  const fs::path by_steps = dir.Path() / "by steps";
  fs::create_directory(by_steps);
  std::vector<std::string> download_args = {"download", dir.File("list.txt"), "--folder",
                                            by_steps.string()};
  download_args.insert(download_args.end(), formats.begin(), formats.end());
  const TProcessResult download = Cli(download_args);
  std::vector<std::string> get_args = {"get", address,    "--pages",
                                       "1",   "--folder", Folder().string()};
  get_args.insert(get_args.end(), formats.begin(), formats.end());
  const TProcessResult get = Cli(get_args);

  EXPECT_EQ(get.status, 1) << get.err;
  EXPECT_EQ(download.status, get.status) << download.err;
  const std::set<std::string> files = FilesIn(Folder());
  EXPECT_EQ(files, (std::set<std::string>{"0_dog.png", "2_img-1953.jpg", "3_plain.jpg"}));
  EXPECT_EQ(FilesIn(by_steps), files);
  for (const std::string& name : files) {
    EXPECT_EQ(ReadFileText((Folder() / name).string()), ReadFileText((by_steps / name).string()));
  }
  // After get's page lines, the lines of download, each folder named as its own.
  const auto get_lines = Lines(get.err);
  const auto download_lines = Lines(download.err);
  const auto link_lines = Lines(links.err);
  ASSERT_EQ(get_lines.size(), link_lines.size() + download_lines.size()) << get.err;
  std::multiset<std::string> get_messages;
  std::multiset<std::string> download_messages;
  for (size_t i = 0; i < download_lines.size(); ++i) {
    std::string line = WithoutTime(get_lines[link_lines.size() + i]);
    const size_t folder = line.find(Folder().string());
    if (folder != std::string::npos) line.replace(folder, Folder().string().size(), "FOLDER");
    get_messages.insert(line);
    line = WithoutTime(download_lines[i]);
    const size_t steps = line.find(by_steps.string());
    if (steps != std::string::npos) line.replace(steps, by_steps.string().size(), "FOLDER");
    download_messages.insert(line);
  }
  EXPECT_EQ(get_messages, download_messages) << get.err << download.err;
  EXPECT_TRUE(Holds(download.err, "failed: " + engine.Url("/pic/gone.jpg?v=2") + ": HTTP 404"))
      << download.err;

  // One link with a query, left out by the format list: nothing downloaded, status 1.
  fs::remove_all(by_steps);
  fs::create_directory(by_steps);
  test::WriteFileText(dir.File("list.txt"), engine.Url("/pic/img-1953.jpg?itok=GEaq-70V") + "\n");
  const TProcessResult left_out =
      Cli({"download", dir.File("list.txt"), "--folder", by_steps.string(), "--formats", "png"});
  EXPECT_EQ(left_out.status, 1) << left_out.err;
  EXPECT_EQ(Lines(left_out.err).back(),
            "nothing downloaded: every link was left out by the format list")
      << left_out.err;
  EXPECT_TRUE(FilesIn(by_steps).empty());
  // The same link passes a list that holds its path's extension.
  const TProcessResult kept =
      Cli({"download", dir.File("list.txt"), "--folder", by_steps.string(), "--formats", "jpg"});
  EXPECT_EQ(kept.status, 0) << kept.err;
  EXPECT_EQ(FilesIn(by_steps), std::set<std::string>{"0_img-1953.jpg"});
}

// A certificate made for the test, trusted by --cacert, the settings file's CACertificates, or
// the environment as curl reads it; unknown otherwise, and a file that cannot be read is a usage
// error.
TEST_F(CliTest, TrustACertificateNamedOnTheCommandLineTheSettingsOrTheEnvironment) {
  const test::TTestCertificate certificate;
  test::TestHttpServer secure(&certificate);
  secure.Server().Get("/gallery.html", [](const httplib::Request&, httplib::Response& response) {
    response.set_content("<html><body><img src=\"/img/cat.png\"></body></html>", "text/html");
  });
  secure.Server().Get(R"(/img/(.*))",
                      [](const httplib::Request& request, httplib::Response& response) {
                        response.set_content(ImageBody(request.matches[1]), "image/png");
                      });
  secure.Start();
  const std::string pem = dir.File("test-ca.pem");
  certificate.WritePem(pem);
  const std::string page = secure.Url("/gallery.html");
  const std::string picture = secure.Url("/img/cat.png");
  const std::string list = dir.File("list.txt");
  test::WriteFileText(list, picture + "\n");
  const std::vector<std::string> no_environment = {"CURL_CA_BUNDLE=", "SSL_CERT_FILE="};
  const struct {
    const char* name;
    std::vector<std::string> args;  // after the subcommand's own
    std::string settings;
    std::vector<std::string> environment;
    bool trusted;
  } cases[] = {
      {"the system's store", {}, "", no_environment, false},
      {"--cacert", {"--cacert", pem}, "", no_environment, true},
      {"CACertificates", {}, "[Settings]\nCACertificates=" + pem + "\n", no_environment, true},
      {"SSL_CERT_FILE", {}, "", {"CURL_CA_BUNDLE=", "SSL_CERT_FILE=" + pem}, true},
      {"CURL_CA_BUNDLE", {}, "", {"CURL_CA_BUNDLE=" + pem, "SSL_CERT_FILE="}, true},
      // The one given comes before the environment's.
      {"--cacert over SSL_CERT_FILE",
       {"--cacert", pem},
       "",
       {"CURL_CA_BUNDLE=", "SSL_CERT_FILE=" + dir.File("missing.pem")},
       true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    test::WriteFileText(SettingsPath(), c.settings);
    fs::remove_all(Folder());
    fs::create_directory(Folder());
    TProcessOptions options;
    options.environment = c.environment;
    std::vector<std::string> links_args = {"links", page, "--pages", "1"};
    links_args.insert(links_args.end(), c.args.begin(), c.args.end());
    const TProcessResult links = Cli(links_args, options);
    EXPECT_EQ(links.status, c.trusted ? 0 : 1) << links.err;
    EXPECT_EQ(links.out, c.trusted ? picture + "\n" : "") << links.err;
    std::vector<std::string> download_args = {"download", "--folder", Folder().string(), list};
    download_args.insert(download_args.end(), c.args.begin(), c.args.end());
    const TProcessResult download = Cli(download_args, options);
    EXPECT_EQ(download.status, c.trusted ? 0 : 1) << download.err;
    EXPECT_EQ(FilesIn(Folder()),
              c.trusted ? std::set<std::string>{"0_cat.png"} : std::set<std::string>{})
        << download.err;
  }

  const std::string missing = dir.File("missing.pem");
  const struct {
    std::vector<std::string> args;
    std::string settings;
    std::vector<std::string> environment;
    std::string message;
  } errors[] = {
      {{"links", page, "--cacert", missing},
       "",
       no_environment,
       "quorvane-cli: --cacert: cannot read the certificates file " + missing +
           ": No such file or directory\n"},
      {{"download", "--folder", Folder().string(), "--cacert", dir.Path().string(), list},
       "",
       no_environment,
       "quorvane-cli: --cacert: cannot read the certificates file " + dir.Path().string() +
           ": Is a directory\n"},
      {{"get", page, "--folder", Folder().string()},
       "",
       {"CURL_CA_BUNDLE=", "SSL_CERT_FILE=" + missing},
       "quorvane-cli: SSL_CERT_FILE: cannot read the certificates file " + missing +
           ": No such file or directory\n"},
      {{"links", page},
       "[Settings]\nCACertificates=" + missing + "\n",
       no_environment,
       "quorvane-cli: the settings file's CACertificates: cannot read the certificates file " +
           missing + ": No such file or directory\n"},
  };
  for (const auto& c : errors) {
    SCOPED_TRACE(c.message);
    test::WriteFileText(SettingsPath(), c.settings);
    TProcessOptions options;
    options.environment = c.environment;
    const TProcessResult result = Cli(c.args, options);
    EXPECT_EQ(result.status, 2);
    EXPECT_EQ(result.err, c.message);
    EXPECT_EQ(result.out, "");
  }
}

// On a terminal, get draws one line over and over: the pages, then the downloads.
TEST_F(CliTest, GetShowsOneLiveLineOnATerminal) {
  if (!HasPseudoTerminal()) GTEST_SKIP() << "this machine gives out no pseudo-terminal";
  TProcessOptions options;
  options.err_on_terminal = true;
  const TProcessResult result = Cli(
      {"get", Url("/local?q=owl&start=0"), "--pages", "2", "--folder", Folder().string()}, options);
  EXPECT_EQ(result.status, 1) << result.err;
  EXPECT_TRUE(Holds(result.err, "\r\x1b[Kpage 1/2: 3 links, status 200, " +
                                    Url("/local?q=owl&start=0") + "\r\x1b[Kpage 2/2: "))
      << "the second page draws over the first: " << result.err;
  // The downloads' line draws over the pages' line: no line break between them.
  const size_t downloads = result.err.find("/6 done, ");
  ASSERT_NE(downloads, std::string::npos) << result.err;
  EXPECT_EQ(result.err.rfind('\n', downloads), std::string::npos) << result.err;
  EXPECT_TRUE(Holds(result.err, "\r\x1b[K4/6 done, 2 failed, ")) << result.err;
  EXPECT_FALSE(Holds(result.err, "done   ")) << "no line per file";
  EXPECT_EQ(FilesIn(Folder()).size(), 4u);
}

TEST_F(CliTest, GetUsageErrorsFetchNothing) {
  const struct {
    std::vector<std::string> args;
    std::string message;
  } cases[] = {
      {{"get", "127.0.0.1/local", "--folder", Folder().string()},
       "quorvane-cli: the address has no scheme (http:// or https://): 127.0.0.1/local\n"},
      {{"get", Url("/local?q=owl&start=0")},
       "quorvane-cli: no download folder: give --folder, or choose one in the window\n"},
      {{"get", Url("/local?q=owl&start=0"), "--folder", dir.File("missing")},
       "quorvane-cli: the folder does not exist: " + dir.File("missing") + "\n"},
      {{"get", Url("/local?q=owl&start=0"), "--folder", Folder().string(), "--pages", "0"},
       "quorvane-cli: --pages: Value 0 not in range 1 to 5\n"},
      {{"get", Url("/local?q=owl&start=0"), "--folder", Folder().string(), "--jobs", "0"},
       "quorvane-cli: --jobs: Value 0 not in range 1 to 100000\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.args.back());
    const TProcessResult result = Cli(c.args);
    EXPECT_EQ(result.status, 2);
    EXPECT_EQ(result.err, c.message);
    EXPECT_EQ(result.out, "");
  }
  EXPECT_TRUE(server_.Requests().empty());
  EXPECT_TRUE(FilesIn(Folder()).empty());
}

// links --json: the links of the plain list in its order, each a JSON object with its page,
// the page's address and the origin asked, valid whatever bytes the link holds.
TEST_F(CliTest, LinksAsJson) {
  const std::string address = Url("/local?q=owl&start=0");
  const TProcessResult plain = Cli({"links", address, "--pages", "2"});
  const TProcessResult json = Cli({"links", address, "--pages", "2", "--json"});
  EXPECT_EQ(json.status, 0) << json.err;
  EXPECT_EQ(json.err, plain.err);
  const auto lines = Lines(json.out);
  ASSERT_EQ(lines.size(), Lines(plain.out).size());
  const std::string origin = Url("");
  for (size_t i = 0; i < lines.size(); ++i) {
    SCOPED_TRACE(lines[i]);
    const nlohmann::json object = nlohmann::json::parse(lines[i]);
    EXPECT_EQ(object.size(), 7u);
    EXPECT_TRUE(object.at("found_in").is_null()) << "result links are no page's images";
    EXPECT_EQ(object.at("link"), Lines(plain.out)[i]);
    EXPECT_TRUE(object.at("image_page").is_null()) << "the result links name no page";
    EXPECT_EQ(object.at("engine"), "result links");
    const int page = object.at("page");
    const std::string start = std::to_string((page - 1) * 20);
    EXPECT_EQ(object.at("result_page"), Url("/local?q=owl&start=" + start));
    EXPECT_TRUE(Holds(object.at("link"), "/img/" + start + "_") ||
                Holds(object.at("link"), "/missing/" + start + "."));
    EXPECT_EQ(object.at("origin"), origin);
  }

  const TProcessResult odd =
      Cli({"links", Url("/odd?start=0"), "--pages", "1", "--formats", ".jpg", "--json"});
  EXPECT_EQ(odd.status, 0) << odd.err;
  ASSERT_EQ(Lines(odd.out).size(), 1u) << odd.out;
  const nlohmann::json object = nlohmann::json::parse(Lines(odd.out)[0]);
  EXPECT_EQ(object.at("link"), "http://img.test/a\\b\"c\xef\xbf\xbd.jpg");
  EXPECT_EQ(object.at("page"), 1);

  // An engine names the page each picture sits on.
  const TProcessResult bing = Cli({"links", Url("/images/async?q=cat"), "--pages", "1", "--json"});
  EXPECT_EQ(bing.status, 0) << bing.err;
  ASSERT_FALSE(Lines(bing.out).empty());
  for (const std::string& line : Lines(bing.out)) {
    const nlohmann::json found = nlohmann::json::parse(line);
    EXPECT_EQ(found.at("engine"), "Bing") << line;
    ASSERT_TRUE(found.at("image_page").is_string()) << line;
    EXPECT_EQ(found.at("image_page").get<std::string>().rfind("http", 0), 0u) << line;
    EXPECT_NE(found.at("image_page"), found.at("link")) << line;
  }
}

// --referer goes out with every link of a bare list, which a host that refuses hot-linking
// insists on; in get a link found on a known page keeps that page.
TEST_F(CliTest, TheRefererGivenGoesOutWithEveryLinkWhosePageIsUnknown) {
  test::TestHttpServer host;
  const std::string picture = std::string("\x89PNG\r\n\x1a\n", 8) + "guarded picture";
  host.Server().Get("/images/async", [&host](const httplib::Request&, httplib::Response& response) {
    response.set_content("<a class=\"iusc\" m=\"{&quot;murl&quot;:&quot;" +
                             host.Url("/guarded/cat.png") + "&quot;,&quot;purl&quot;:&quot;" +
                             host.Url("/gallery.html") + "&quot;}\"></a>\n",
                         "text/html");
  });
  host.Server().Get(R"(/guarded/(.*))", [&host, &picture](const httplib::Request& request,
                                                          httplib::Response& response) {
    const std::string referer = request.get_header_value("Referer");
    if (referer != host.Url("/gallery.html") && referer != host.Url("/album.html")) {
      response.status = 403;
      return;
    }
    response.set_content(picture, "image/png");
  });
  host.Start();
  const std::vector<std::string> links = {host.Url("/guarded/a.png"), host.Url("/guarded/b.png")};
  const struct {
    std::vector<std::string> args;
    const char* referer;  // seen by the host for each link; "": none
  } cases[] = {
      {{}, ""},
      {{"--referer", host.Url("/album.html")}, "/album.html"},
      {{"--referer", host.Url("/gallery.html")}, "/gallery.html"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.referer);
    fs::remove_all(Folder());
    fs::create_directory(Folder());
    host.ClearRequests();
    std::vector<std::string> args = c.args;
    args.insert(args.end(), {"--folder", Folder().string()});
    const TProcessResult result = Download(links, args);
    const auto requests = host.Requests();
    ASSERT_EQ(requests.size(), 2u);
    for (const auto& request : requests) {
      const std::string expected = *c.referer ? host.Url(c.referer) : "";
      EXPECT_EQ(RefererOf(request), expected);
    }
    if (*c.referer) {
      EXPECT_EQ(result.status, 0) << result.err;
      EXPECT_EQ(FilesIn(Folder()), (std::set<std::string>{"0_a.png", "1_b.png"}));
    } else {
      EXPECT_EQ(result.status, 1) << result.err;
      EXPECT_TRUE(Holds(result.err, "failed: " + links[0] + ": HTTP 403\n")) << result.err;
      EXPECT_TRUE(FilesIn(Folder()).empty());
    }
  }

  // get: the picture's own page wins over the address given.
  fs::remove_all(Folder());
  fs::create_directory(Folder());
  host.ClearRequests();
  const TProcessResult get =
      Cli({"get", host.Url("/images/async?q=cat"), "--pages", "1", "--referer",
           host.Url("/album.html"), "--folder", Folder().string()});
  EXPECT_EQ(get.status, 0) << get.err;
  EXPECT_EQ(FilesIn(Folder()), std::set<std::string>{"0_cat.png"});
  const auto requests = host.Requests();
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_EQ(RefererOf(requests[1]), host.Url("/gallery.html"));
}

// --fix-extension names each picture by its content, never over another file; without it the
// names are the links'.
TEST_F(CliTest, FixExtensionNamesEachPictureByItsContent) {
  // Every /img/ body starts with a PNG signature.
  const std::vector<std::string> links = {Url("/img/a.jpg"), Url("/img/noext"), Url("/img/c.jpg"),
                                          Url("/img/d.png")};
  const struct {
    bool fix;
    std::set<std::string> files;
  } cases[] = {
      {true, {"0_a.png", "1_noext.png", "2_c.png", "2_c (2).png", "3_d.png"}},
      // The format list cannot judge a name without extension: left out.
      {false, {"0_a.jpg", "2_c.jpg", "2_c.png", "3_d.png"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.fix);
    fs::remove_all(Folder());
    fs::create_directory(Folder());
    test::WriteFileText((Folder() / "2_c.png").string(), "an earlier file");
    std::vector<std::string> args = {"--folder", Folder().string()};
    if (c.fix) args.push_back("--fix-extension");
    const TProcessResult result = Download(links, args);
    EXPECT_EQ(result.status, 0) << result.err;
    EXPECT_EQ(FilesIn(Folder()), c.files);
    EXPECT_EQ(ReadFileText((Folder() / "2_c.png").string()), "an earlier file");
    if (c.fix) {
      EXPECT_EQ(ReadFileText((Folder() / "2_c (2).png").string()), ImageBody("c.jpg"));
      EXPECT_TRUE(Holds(result.err, "done   " + (Folder() / "0_a.png").string() + " ("))
          << result.err;
    }
  }
}

// --skip-existing: a re-run of the same list gives each link the same number and name, so the
// file of an earlier run is found and left, its body never received; a file of another size is
// downloaded beside it.
TEST_F(CliTest, SkipExistingLeavesFilesOfTheAnnouncedSize) {
  test::TestHttpServer host;
  constexpr size_t kBig = 64u << 20;  // far more than the sockets' buffers hold
  std::atomic<size_t> big_bytes_sent{0};
  host.Server().Get(
      "/big.jpg", [&big_bytes_sent](const httplib::Request&, httplib::Response& response) {
        response.set_content_provider(
            kBig, "image/jpeg", [&big_bytes_sent](size_t offset, size_t, httplib::DataSink& sink) {
              std::string piece(std::min<size_t>(64 * 1024, kBig - offset), '\0');
              if (offset == 0) piece.replace(0, 8, std::string("\x89PNG\r\n\x1a\n", 8));
              big_bytes_sent += piece.size();
              return sink.write(piece.data(), piece.size());
            });
      });
  host.Server().Get(R"(/img/(.*))",
                    [](const httplib::Request& request, httplib::Response& response) {
                      response.set_content(ImageBody(request.matches[1]), "image/jpeg");
                    });
  host.Start();
  const std::vector<std::string> links = {host.Url("/big.jpg"), host.Url("/img/a.jpg"),
                                          host.Url("/img/b.jpg")};
  // An earlier run's files: the big one (sparse) and a.jpg with the same sizes, b.jpg not.
  const auto big = Folder() / "0_big.jpg";
  test::WriteFileText(big.string(), "");
  fs::resize_file(big, kBig);
  test::WriteFileText((Folder() / "1_a.jpg").string(), std::string(ImageBody("a.jpg").size(), 'o'));
  test::WriteFileText((Folder() / "2_b.jpg").string(), "shorter");

  const TProcessResult result = Download(links, {"--folder", Folder().string(), "--skip-existing"});
  EXPECT_EQ(result.status, 0) << result.err;
  EXPECT_EQ(FilesIn(Folder()),
            (std::set<std::string>{"0_big.jpg", "1_a.jpg", "2_b.jpg", "2_b (2).jpg"}));
  EXPECT_EQ(ReadFileText((Folder() / "1_a.jpg").string()),
            std::string(ImageBody("a.jpg").size(), 'o'));
  EXPECT_EQ(ReadFileText((Folder() / "2_b (2).jpg").string()), ImageBody("b.jpg"));
  EXPECT_EQ(fs::file_size(big), kBig);
  EXPECT_LT(big_bytes_sent.load(), kBig / 2) << "the big body was not received";
  EXPECT_TRUE(Holds(result.err, "3 links: 1 downloaded (")) << result.err;
  EXPECT_TRUE(Holds(result.err,
                    "), 0 failed, 2 skipped, 0 left out by the format list, 0 duplicates, 0 not "
                    "finished, 0 not started\n"))
      << result.err;
  EXPECT_TRUE(Holds(result.err, "skipped " + (Folder() / "1_a.jpg").string() +
                                    " (already there with the announced size)\n"))
      << result.err;

  // Run again with the same list: every file is there now.
  const TProcessResult again = Download(links, {"--folder", Folder().string(), "--skip-existing"});
  EXPECT_EQ(again.status, 0) << again.err;
  EXPECT_TRUE(Holds(again.err, "3 links: 0 downloaded (")) << again.err;
  EXPECT_TRUE(Holds(again.err,
                    "), 0 failed, 3 skipped, 0 left out by the format list, 0 duplicates, 0 not "
                    "finished, 0 not started\n"))
      << again.err;
  EXPECT_EQ(FilesIn(Folder()).size(), 4u);
}

// Files of one run that hold the same bytes: the later ones by the list's order are counted and
// named as duplicates, and removed on request; the earliest link's file stays even when it
// arrived last.
TEST_F(CliTest, DuplicatesOfOneRunAreNamedAndRemovedOnRequest) {
  test::TestHttpServer host;
  const std::string same = std::string("\x89PNG\r\n\x1a\n", 8) + "one picture on two sites";
  host.Server().Get(R"(/same/(.*))",
                    [&same](const httplib::Request& request, httplib::Response& response) {
                      if (Holds(request.matches[1], "slow/")) std::this_thread::sleep_for(300ms);
                      response.set_content(same, "image/png");
                    });
  host.Server().Get(R"(/img/(.*))",
                    [](const httplib::Request& request, httplib::Response& response) {
                      response.set_content(ImageBody(request.matches[1]), "image/png");
                    });
  host.Start();
  const std::vector<std::string> links = {host.Url("/same/slow/one.png"), host.Url("/img/two.png"),
                                          host.Url("/same/three.png")};
  const std::string first = (Folder() / "0_one.png").string();
  const std::string copy = (Folder() / "2_three.png").string();
  const struct {
    bool remove;
    size_t files;
    const char* summary;
    std::string line;
  } cases[] = {
      {false, 3, ", 1 duplicate, 0 not finished, 0 not started\n",
       "duplicate: " + copy + ": the same bytes as " + first + "\n"},
      {true, 2, ", 1 duplicate (1 removed), 0 not finished, 0 not started\n",
       "duplicate: " + copy + ": the same bytes as " + first + ", removed\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.remove);
    fs::remove_all(Folder());
    fs::create_directory(Folder());
    std::vector<std::string> args = {"--folder", Folder().string()};
    if (c.remove) args.push_back("--no-duplicates");
    const TProcessResult result = Download(links, args);
    EXPECT_EQ(result.status, 0) << result.err;
    EXPECT_TRUE(Holds(result.err, "3 links: 3 downloaded (")) << result.err;
    EXPECT_TRUE(Holds(result.err, c.summary)) << result.err;
    EXPECT_TRUE(Holds(result.err, c.line)) << result.err;
    EXPECT_EQ(FilesIn(Folder()).size(), c.files);
    EXPECT_EQ(ReadFileText(first), same);
    EXPECT_EQ(fs::exists(copy), !c.remove);
  }
}

// Whether text holds a control character besides the line breaks that end its lines.
bool HoldsControlBesideLineBreaks(std::string text) {
  text.erase(std::remove(text.begin(), text.end(), '\n'), text.end());
  return HoldsControlCharacter(text);
}

// A link holding a control character is refused where it comes in, a page's or a list's, and
// counted; whatever is printed (links, messages echoing input) shows them escaped, so nothing
// read from a page, a list or the command line can make two lines of one or drive the terminal.
TEST_F(CliTest, ControlCharactersNeverReachTheTerminal) {
  const std::string escape = "http://img.test/a\x1b]0;owned\x07.jpg";
  const std::string csi =
      "http://img.test/b\xc2\x9b"
      "2J.jpg";
  test::TestHttpServer host;
  host.Serve({{"/controls", 200, "text/html",
               test::ResultTag(escape) + "</a>" + test::ResultTag(csi) + "</a>" +
                   test::ResultTag("http://img.test/ok.jpg") + "</a>"}});
  host.Start();
  const std::string page = host.Url("/controls?start=0");
  const TProcessResult plain = Cli({"links", page, "--pages", "1"});
  EXPECT_EQ(plain.status, 0) << plain.err;
  EXPECT_EQ(plain.out, "http://img.test/ok.jpg\n");
  EXPECT_TRUE(Holds(plain.err, "2 links held control characters and were left out\n")) << plain.err;
  // The address asked, with a C1 control of its own: shown escaped, and in JSON as \u009b.
  const TProcessResult json =
      Cli({"links", host.Url("/controls?q=\xc2\x9b&start=0"), "--pages", "1", "--json"});
  EXPECT_EQ(json.status, 0) << json.err;
  ASSERT_EQ(Lines(json.out).size(), 1u) << json.out;
  EXPECT_TRUE(Holds(json.out, "\\u009b")) << json.out;
  EXPECT_EQ(nlohmann::json::parse(Lines(json.out)[0]).at("result_page"),
            host.Url("/controls?q=\xc2\x9b&start=0"));
  EXPECT_TRUE(Holds(json.err, "/controls?q=\\xc2\\x9b&start=0")) << json.err;
  for (const TProcessResult* result : {&plain, &json}) {
    EXPECT_FALSE(HoldsControlBesideLineBreaks(result->out)) << result->out;
    EXPECT_FALSE(HoldsControlBesideLineBreaks(result->err)) << result->err;
  }

  // A list's lines: an escape, a C1 control, DEL and a tab inside a link; blanks around one are
  // no part of it.
  TProcessOptions options;
  options.input = Url("/img/a.jpg\x1b[2J") + "\n" + Url("/img/b\xc2\x9b.jpg") + "\n" +
                  Url("/img/c\x7f.jpg") + "\n" + Url("/img/d\t.jpg") + "\n\t" + Url("/img/e.jpg") +
                  " \n";
  const TProcessResult list = Cli({"download", "--folder", Folder().string()}, options);
  EXPECT_EQ(list.status, 1) << "lines of the list were left out";
  EXPECT_EQ(FilesIn(Folder()), std::set<std::string>{"0_e.jpg"});
  EXPECT_EQ(server_.Requests().size(), 1u);
  for (int line = 1; line <= 4; ++line) {
    EXPECT_TRUE(Holds(list.err, "line " + std::to_string(line) +
                                    ": the link holds a control character, left out\n"))
        << list.err;
  }
  EXPECT_TRUE(Holds(list.err, "1 link: 1 downloaded (")) << list.err;
  EXPECT_TRUE(Holds(list.err, "; 4 links held control characters and were left out\n")) << list.err;
  EXPECT_FALSE(HoldsControlBesideLineBreaks(list.err)) << list.err;

  // On a terminal the note takes the live line's place; the list's own escape never shows.
  if (HasPseudoTerminal()) {
    options.err_on_terminal = true;
    options.input = "http://127.0.0.1/\x1b]0;owned\x07\n" + Url("/img/f.jpg") + "\n";
    const TProcessResult live = Cli({"download", "--folder", Folder().string()}, options);
    EXPECT_EQ(live.status, 1) << live.err;
    EXPECT_TRUE(Holds(live.err, "\r\x1b[Kline 1: the link holds a control character, left out"))
        << live.err;
    EXPECT_FALSE(Holds(live.err, "\x1b]0;")) << live.err;
    EXPECT_TRUE(fs::exists(Folder() / "0_f.jpg"));
  }

  // What the command line echoes of its own arguments.
  const struct {
    std::vector<std::string> args;
    std::string message;
  } cases[] = {
      {{"links", "ftp://h/\x1b]0;t\x07"},
       "quorvane-cli: only http and https addresses can be read: ftp://h/\\x1b]0;t\\x07\n"},
      {{"download", "--folder", "/no\x1b[2Jwhere", dir.File("links.txt")},
       "quorvane-cli: the folder does not exist: /no\\x1b[2Jwhere\n"},
      {{"download", "--folder", Folder().string(), dir.File("no\nsuch.txt")},
       "quorvane-cli: cannot read the link list " + dir.File("no\\x0asuch.txt") +
           ": No such file or directory\n"},
  };
  for (const auto& c : cases) {
    const TProcessResult result = Cli(c.args);
    EXPECT_EQ(result.status, 2);
    EXPECT_EQ(result.err, c.message);
  }
}

// A list that starts with a byte-order mark, whole or split over several writes: the mark is
// skipped and the first link is kept.
TEST_F(CliTest, AByteOrderMarkBeforeTheFirstLinkIsSkipped) {
  const std::string rest = Url("/img/a.jpg") + "\r\n" + Url("/img/b.jpg") + "\r\n";
  for (const bool split : {false, true}) {
    SCOPED_TRACE(split);
    fs::remove_all(Folder());
    fs::create_directory(Folder());
    std::vector<std::string> pieces = {"\xEF\xBB\xBF" + rest};
    if (split) pieces = {"\xEF", "\xBB", "\xBF" + rest};
    size_t next = 0;
    TProcessOptions options;
    options.more_input = [&] { return next < pieces.size() ? pieces[next++] : std::string(); };
    const TProcessResult result = Cli({"download", "--folder", Folder().string()}, options);
    EXPECT_EQ(result.status, 0) << result.err;
    EXPECT_EQ(FilesIn(Folder()), (std::set<std::string>{"0_a.jpg", "1_b.jpg"}));
    EXPECT_FALSE(Holds(result.err, "not a valid address")) << result.err;
  }
}

// A zero byte past the first piece read: the links before it have started and finish, the list
// ends there, and the status says the list was no text list.
TEST_F(CliTest, AZeroByteLaterInTheListEndsItThere) {
  std::string text = Url("/img/a.jpg") + "\n";
  while (text.size() < 100000) text += "# " + std::string(98, 'c') + "\n";
  const size_t zero = text.size();
  text += std::string(1, '\0') + "\n" + Url("/img/b.jpg") + "\n";
  const std::string list = dir.File("links.txt");
  test::WriteFileText(list, text);
  const TProcessResult result = Cli({"download", "--folder", Folder().string(), list});
  EXPECT_EQ(result.status, 2) << result.err;
  EXPECT_EQ(FilesIn(Folder()), std::set<std::string>{"0_a.jpg"});
  EXPECT_EQ(server_.Requests().size(), 1u);
  EXPECT_TRUE(Holds(result.err, "quorvane-cli: the link list " + list +
                                    " holds a zero byte at offset " + std::to_string(zero) +
                                    ": not a text list\n"))
      << result.err;
  EXPECT_TRUE(Holds(result.err, "1 link: 1 downloaded (")) << result.err;
}

// A list that never ends (a writer that always has more): its links start as they are read,
// so the first files arrive while the list goes on, each numbered by its place among the
// list's links, a link given again fetched once; Ctrl-C ends the run with its summary.
TEST_F(CliTest, AListThatNeverEndsIsDownloadedAsItIsRead) {
  size_t next = 0;
  TProcessOptions options;
  options.more_input = [&] {
    std::string more;
    for (int i = 0; i < 50; ++i, ++next) {
      more += Url("/img/" + std::to_string(next) + ".jpg") + "\n";
      if (next > 0) more += Url("/img/" + std::to_string(next - 1) + ".jpg") + "\n";
    }
    return more;
  };
  options.interrupt_when = [this] {
    return fs::exists(Folder() / "0_0.jpg") && fs::exists(Folder() / "1_1.jpg") &&
           fs::exists(Folder() / "2_2.jpg");
  };
  const TProcessResult result = Cli({"download", "--folder", Folder().string()}, options);
  EXPECT_EQ(result.status, 130) << result.err.substr(0, 2000);
  EXPECT_TRUE(Holds(result.err, "interrupted: ")) << result.err.substr(0, 2000);
  EXPECT_TRUE(Holds(result.err, " lines repeated a link, each fetched once"))
      << result.err.substr(0, 2000);
  for (const int i : {0, 1, 2}) {
    const std::string name = std::to_string(i) + "_" + std::to_string(i) + ".jpg";
    EXPECT_EQ(ReadFileText((Folder() / name).string()), ImageBody(std::to_string(i) + ".jpg"));
  }
  std::set<std::string> targets;
  for (const auto& request : server_.Requests()) {
    EXPECT_TRUE(targets.insert(request.target).second) << request.target << " fetched twice";
  }
}

// A line longer than 64 KB is left out with its number and never echoed, and the links after it
// are numbered on as the list's links. Under a limit on the address space smaller than the line
// itself the run ends all the same: the list is never held whole.
TEST_F(CliTest, AHugeLineIsLeftOutWithItsNumberAndNeverHeld) {
  const struct {
    const char* name;
    size_t line;
    bool limited;  // run under an address-space limit of 256 MiB
  } cases[] = {{"8 MB line", 8 << 20, false},
               {"320 MB line under a 256 MiB limit", 320 << 20, true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
#if defined(__SANITIZE_ADDRESS__)
    // The sanitizer's shadow memory takes more address space than any limit leaves.
    if (c.limited) continue;
#endif
    fs::remove_all(Folder());
    fs::create_directory(Folder());
    server_.ClearRequests();
    size_t left = c.line;
    int step = 0;
    TProcessOptions options;
    options.more_input = [&]() -> std::string {
      if (step == 0) {
        ++step;
        return Url("/img/a.jpg") + "\n";
      }
      if (left > 0) {
        const size_t count = std::min<size_t>(left, 1 << 20);
        left -= count;
        return std::string(count, 'x');
      }
      if (step == 1) {
        ++step;
        return "\n" + Url("/img/b.jpg") + "\n";
      }
      return {};
    };
    std::vector<std::string> args = {QUORVANE_CLI_EXE, "--settings", SettingsPath(),
                                     "download",       "--folder",   Folder().string()};
    if (c.limited) args.insert(args.begin(), "--as=" + std::to_string(256 << 20));
    const TProcessResult result =
        c.limited ? RunProcess("/usr/bin/prlimit", args, options)
                  : RunProcess(args.front(), {args.begin() + 1, args.end()}, options);
    EXPECT_EQ(result.status, 1) << result.err.substr(0, 2000);
    EXPECT_EQ(FilesIn(Folder()), (std::set<std::string>{"0_a.jpg", "1_b.jpg"}));
    EXPECT_TRUE(Holds(result.err, "line 2: longer than 64 KB, left out\n"))
        << result.err.substr(0, 2000);
    EXPECT_TRUE(Holds(result.err, "2 links: 2 downloaded (")) << result.err.substr(0, 2000);
    EXPECT_TRUE(Holds(result.err, "; 1 line longer than 64 KB left out\n"))
        << result.err.substr(0, 2000);
    EXPECT_LT(result.err.size(), 2000u) << "the line is never echoed";
  }
}

// The short options do what the long ones do; -q leaves only the failures and the summary, and
// -o writes the links to a file.
TEST_F(CliTest, ShortOptionsQuietAndOutputFile) {
  const std::string address = Url("/local?q=owl&start=0");
  const TProcessResult printed = Cli({"links", "--pages", "1", address});
  ASSERT_EQ(printed.status, 0) << printed.err;
  const std::string list = dir.File("list.txt");
  const TProcessResult written = Cli({"links", "-p", "1", "-o", list, address});
  EXPECT_EQ(written.status, 0) << written.err;
  EXPECT_EQ(written.out, "");
  EXPECT_EQ(ReadFileText(list), printed.out);
  const TProcessResult unwritable =
      Cli({"links", "-p", "1", "-o", dir.File("no-such-folder/list.txt"), address});
  EXPECT_EQ(unwritable.status, 2);
  EXPECT_EQ(unwritable.err, "quorvane-cli: --output: cannot write " +
                                dir.File("no-such-folder/list.txt") +
                                ": No such file or directory\n");

  const TProcessResult quiet = Cli({"download", "-d", Folder().string(), "-j", "1", "-q", list});
  EXPECT_EQ(quiet.status, 1) << quiet.err;
  EXPECT_EQ(FilesIn(Folder()), (std::set<std::string>{"0_0_A.png", "1_0_b.jpg"}));
  const auto lines = Lines(quiet.err);
  ASSERT_EQ(lines.size(), 3u) << quiet.err;
  EXPECT_EQ(lines[0], "failed " + Url("/missing/0.gif") + ": HTTP 404");
  EXPECT_TRUE(Holds(lines[1], "3 links: 2 downloaded (")) << quiet.err;
  EXPECT_EQ(lines[2], "failed: " + Url("/missing/0.gif") + ": HTTP 404");
}

// The manual page's examples, each run as written by a shell in a home of its own: its
// addresses lead to a local server, and quorvane-cli reads the test's settings file, whose
// folder is the examples'. Each exits 0; the JSON line it shows has the fields of a real one.
TEST_F(CliTest, TheManualsExamplesRunAsWritten) {
  std::string manual = ReadFileText(QUORVANE_CLI_MANUAL);
  for (size_t dash = manual.find("\\-"); dash != std::string::npos;
       dash = manual.find("\\-", dash)) {
    manual.erase(dash, 1);
  }
  std::vector<std::string> examples;
  std::string json_example;
  bool in_example = false;
  for (const std::string& line : Lines(manual)) {
    if (line == ".nf") {
      in_example = true;
    } else if (line == ".fi") {
      in_example = false;
    } else if (in_example && line.rfind("quorvane-cli ", 0) == 0) {
      examples.push_back(line);
    } else if (in_example) {
      json_example += line;
    }
  }
  ASSERT_GE(examples.size(), 8u) << manual;

  test::TestHttpServer site;
  site.Server().Get("/search",
                    [&site](const httplib::Request& request, httplib::Response& response) {
                      const std::string start = request.get_param_value("start");
                      std::string page = "<html><body>\n";
                      for (const std::string name : {"owl.jpg", "owl.png"}) {
                        page += test::ResultTag(site.Url("/img/" + start + "_" + name)) + "</a>\n";
                      }
                      response.set_content(page + "</body></html>", "text/html");
                    });
  site.Server().Get(R"(/img/(.*))",
                    [](const httplib::Request& request, httplib::Response& response) {
                      response.set_content(ImageBody(request.matches[1]), "image/png");
                    });
  site.Start();
  const fs::path home = dir.Path() / "home";
  fs::create_directories(home / "Pictures" / "owls");
  fs::create_directories(home / "Pictures" / "art");
  test::WriteFileText((home / "art.txt").string(), site.Url("/img/art.jpg") + "\n");
  test::WriteFileText(SettingsPath(),
                      "[Settings]\nFolder=" + (home / "Pictures" / "owls").string() + "\n");
  const bool have_jq = RunProcess("/bin/sh", {"-c", "command -v jq"}).status == 0;
  for (std::string example : examples) {
    SCOPED_TRACE(example);
    if (Holds(example, "| jq") && !have_jq) continue;
    for (const char* host : {"https://example.org", "https://example.com"}) {
      for (size_t at = example.find(host); at != std::string::npos; at = example.find(host)) {
        example.replace(at, std::string(host).size(), site.Url(""));
      }
    }
    TProcessOptions options;
    options.environment = {"HOME=" + home.string()};
    const std::string script = "cd \"$HOME\" && quorvane-cli() { '" +
                               std::string(QUORVANE_CLI_EXE) + "' --settings '" + SettingsPath() +
                               "' \"$@\"; } && " + example;
    const TProcessResult result = RunProcess("/bin/bash", {"-c", script}, options);
    EXPECT_EQ(result.status, 0) << result.err;
  }
  EXPECT_FALSE(FilesIn(home / "Pictures" / "owls").empty());
  EXPECT_EQ(FilesIn(home / "Pictures" / "art"), std::set<std::string>{"0_art.jpg"});

  const TProcessResult real = Cli({"links", "--json", "-p", "1", site.Url("/search?q=owls")});
  ASSERT_EQ(real.status, 0) << real.err;
  const auto shown = nlohmann::json::parse(json_example, nullptr, false);
  ASSERT_FALSE(shown.is_discarded()) << json_example;
  const auto line = nlohmann::json::parse(Lines(real.out).front());
  std::vector<std::string> shown_keys;
  std::vector<std::string> real_keys;
  for (const auto& item : shown.items()) shown_keys.push_back(item.key());
  for (const auto& item : line.items()) real_keys.push_back(item.key());
  EXPECT_EQ(shown_keys, real_keys);
  EXPECT_EQ(shown["engine"], line["engine"]);
}

TEST_F(CliTest, HelpAndVersion) {
  const TProcessResult help = RunProcess(QUORVANE_CLI_EXE, {"--help"});
  EXPECT_EQ(help.status, 0);
  EXPECT_TRUE(Holds(help.out, "links")) << help.out;
  EXPECT_TRUE(Holds(help.out, "download")) << help.out;
  const TProcessResult download_help = RunProcess(QUORVANE_CLI_EXE, {"download", "--help"});
  EXPECT_EQ(download_help.status, 0);
  EXPECT_TRUE(Holds(download_help.out, "--block-html")) << download_help.out;
  const TProcessResult get_help = RunProcess(QUORVANE_CLI_EXE, {"get", "--help"});
  EXPECT_EQ(get_help.status, 0);
  for (const char* option :
       {"--pages", "--formats", "--folder", "--timeout", "--jobs", "--per-host"}) {
    EXPECT_TRUE(Holds(get_help.out, option)) << get_help.out;
  }

  // The options as a Linux tool lists them: short and long names, a word for the value, no
  // parser notation.
  const struct {
    const char* command;
    std::vector<std::string> lines;  // each the start of a line of the help
  } helps[] = {
      {"links",
       {"  -p, --pages N ", "  -o, --output FILE ", "  --formats LIST ", "  --cacert FILE ",
        "  --engine NAME[,NAME...] ", "  --save-pages DIR ", "  URL "}},
      {"download",
       {"  -d, --folder DIR ", "  -j, --jobs N ", "  -q, --quiet ", "  --pictures-only ",
        "  --any-content ", "  --max-size SIZE ", "  --timeout SECONDS ", "  --per-host N ",
        "  --referer URL ", "  --cacert FILE ", "  FILE "}},
      {"get",
       {"  -p, --pages N ", "  -d, --folder DIR ", "  -j, --jobs N ", "  -q, --quiet ",
        "  --pictures-only ", "  --any-content ", "  --max-size SIZE "}},
  };
  for (const auto& help_of : helps) {
    SCOPED_TRACE(help_of.command);
    const TProcessResult help = RunProcess(QUORVANE_CLI_EXE, {help_of.command, "--help"});
    EXPECT_EQ(help.status, 0);
    const auto lines = Lines(help.out);
    for (const std::string& start : help_of.lines) {
      EXPECT_TRUE(
          std::any_of(lines.begin(), lines.end(),
                      [&start](const std::string& line) { return line.rfind(start, 0) == 0; }))
          << start << " in " << help.out;
    }
    for (const char* notation : {"{", "UINT", "INT", "TEXT", "POSITIVE", "REQUIRED", "Excludes"}) {
      EXPECT_FALSE(Holds(help.out, notation)) << notation << " in " << help.out;
    }
  }
  EXPECT_TRUE(Holds(RunProcess(QUORVANE_CLI_EXE, {"download", "--help"}).out,
                    "k or KB for kilobytes of 1024 bytes"));
  EXPECT_TRUE(Holds(RunProcess(QUORVANE_CLI_EXE, {"links", "--help"}).out, "--formats 'jpg png'"));

  const TProcessResult version = RunProcess(QUORVANE_CLI_EXE, {"--version"});
  EXPECT_EQ(version.status, 0);
  EXPECT_EQ(version.out, std::string("quorvane-cli ") + PROJECT_DOTTED_VERSION + "\n");
}

}  // namespace
}  // namespace quorvane
