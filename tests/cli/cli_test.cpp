// quorvane-cli as a user runs it: a process of its own, against result pages and images served
// on 127.0.0.1, its settings file and download folder in a temporary folder.
#include <gtest/gtest.h>
#include <pty.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QSpinBox>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "app/form_fixture.h"
#include "app/link_list.h"
#include "support/result_page_fixture.h"
#include "support/run_process.h"
#include "support/test_http_server.h"

namespace quorvane {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using test::ReadFileText;
using test::RunProcess;
using test::TProcessOptions;
using test::TProcessResult;

std::string ImageBody(const std::string& name) { return "image bytes of " + name; }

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

bool Holds(const std::string& text, const std::string& part) {
  return text.find(part) != std::string::npos;
}

class CliTest : public testing::Test, public test::FormFixture {
 protected:
  void SetUp() override {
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
    // A link with a quote, a backslash and a byte that is no UTF-8.
    http.Get("/odd", [](const httplib::Request&, httplib::Response& response) {
      response.set_content(test::ResultTag("http://img.test/a\\b\"c\xff.jpg") + "</a>",
                           "text/html");
    });
    http.Get("/nothing", [](const httplib::Request&, httplib::Response& response) {
      response.status = 503;
      response.set_content("<html><body>Service Unavailable</body></html>", "text/html");
    });
    http.Get(R"(/img/(.*))", [](const httplib::Request& request, httplib::Response& response) {
      response.set_content(ImageBody(request.matches[1]), "image/jpeg");
    });
    http.Get(R"(/missing/(.*))", [](const httplib::Request&, httplib::Response& response) {
      response.status = 404;
      response.set_content("not here", "text/plain");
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
    http.Get(R"(/page/(.*))", [](const httplib::Request&, httplib::Response& response) {
      response.set_content("<!DOCTYPE html><HTML><body>Not an image</body></HTML>", "text/html");
    });
    server_.Start(32);
    fs::create_directory(Folder());
  }

  void TearDown() override {
    released_.store(true);
    server_.Stop();
  }

  void StallUntilReleased() {
    const auto deadline = std::chrono::steady_clock::now() + 20s;
    while (!released_.load() && std::chrono::steady_clock::now() < deadline) {
      std::this_thread::sleep_for(10ms);
    }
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
  EXPECT_EQ(err[1], "page 1/5: 4 links, status 200, " + address + "&start=20&ndsp=20");
  EXPECT_EQ(err[5], "page 5/5: 4 links, status 200, " + address + "&start=100&ndsp=20");
  // skip.tiff on every page: named, although links were found.
  EXPECT_EQ(err[6], "5 links left out by the format list: .tiff 5");
  std::vector<std::string> targets;
  for (const auto& request : server_.Requests()) targets.push_back(request.target);
  EXPECT_EQ(targets.size(), 5u);
  EXPECT_EQ(targets.front(), "/images?q=cat&start=20&ndsp=20");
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
                "failed: " + links[3] + ": transfer closed with 500 bytes remaining to read",
                "failed: " + links[4] + ": refused as HTML",
                "failed: " + links[5] + ": left out by the format list (.webp)",
            }))
      << result.err;
  EXPECT_TRUE(Holds(result.err, "7 links: 2 downloaded (")) << result.err;
  EXPECT_TRUE(Holds(result.err, "), 5 failed\n")) << result.err;
  // Not a terminal: a plain line per file.
  EXPECT_TRUE(Holds(result.err, "done   " + (Folder() / "0_a.jpg").string() + " (" +
                                    std::to_string(ImageBody("a.jpg").size()) + " bytes)\n"))
      << result.err;
  EXPECT_TRUE(Holds(result.err, "failed " + links[1] + ": HTTP 404\n")) << result.err;
  EXPECT_FALSE(Holds(result.err, "\r"));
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
  EXPECT_EQ(result.status, 1) << result.err;  // c.jpg: not in these formats
  EXPECT_EQ(FilesIn(folder), (std::set<std::string>{"0_b.png", "1_a.gif"}));
  EXPECT_EQ(ReadFileText((folder / "1_a.gif").string()), ImageBody("a.gif"));
  EXPECT_TRUE(
      Holds(result.err, "failed: " + Url("/img/c.jpg") + ": left out by the format list (.jpg)\n"))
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
  int terminal[2];
  if (::openpty(&terminal[0], &terminal[1], nullptr, nullptr, nullptr) != 0) {
    GTEST_SKIP() << "this machine gives out no pseudo-terminal";
  }
  ::close(terminal[0]);
  ::close(terminal[1]);
  TProcessOptions options;
  options.err_on_terminal = true;
  options.input = Url("/img/a.jpg") + "\n" + Url("/missing/b.jpg") + "\n";
  const TProcessResult result = Cli({"download", "--folder", Folder().string()}, options);
  EXPECT_EQ(result.status, 1) << result.err;
  EXPECT_TRUE(Holds(result.err, "\r\x1b[K1/2 done, 1 failed, 20 B, ")) << result.err;
  EXPECT_TRUE(Holds(result.err, "B/s")) << result.err;
  EXPECT_FALSE(Holds(result.err, "done   ")) << "no line per file";
  EXPECT_TRUE(Holds(result.err, "2 links: 1 downloaded (20 B in ")) << result.err;
  EXPECT_TRUE(Holds(result.err, "failed: " + Url("/missing/b.jpg") + ": HTTP 404")) << result.err;
  EXPECT_EQ(FilesIn(Folder()), std::set<std::string>{"0_a.jpg"});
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
      {{"download", list},
       "quorvane-cli: no download folder: give --folder, or choose one in the "
       "window\n"},
      {{"fetch"}, "quorvane-cli: A subcommand is required\n"},
      {{}, "quorvane-cli: A subcommand is required\n"},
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
  EXPECT_FALSE(fs::exists(SettingsPath())) << "the settings file is only read";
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
  EXPECT_EQ(FilesIn(Folder()), std::set<std::string>{"0_20_A.png"});

  // Nothing found: links' message and status, no download.
  fs::remove_all(Folder());
  fs::create_directory(Folder());
  const TProcessResult nothing =
      Cli({"get", Url("/nothing?start=0"), "--pages", "1", "--folder", Folder().string()});
  EXPECT_EQ(nothing.status, 1);
  EXPECT_EQ(Lines(nothing.err).back(), "No image links found! The server answered with status 503");
  EXPECT_TRUE(FilesIn(Folder()).empty());
}

// On a terminal, get draws one line over and over: the pages, then the downloads.
TEST_F(CliTest, GetShowsOneLiveLineOnATerminal) {
  int terminal[2];
  if (::openpty(&terminal[0], &terminal[1], nullptr, nullptr, nullptr) != 0) {
    GTEST_SKIP() << "this machine gives out no pseudo-terminal";
  }
  ::close(terminal[0]);
  ::close(terminal[1]);
  TProcessOptions options;
  options.err_on_terminal = true;
  const TProcessResult result = Cli(
      {"get", Url("/local?q=owl&start=0"), "--pages", "2", "--folder", Folder().string()}, options);
  EXPECT_EQ(result.status, 1) << result.err;
  EXPECT_TRUE(Holds(result.err, "\r\x1b[Kpage 1/2: 3 links, status 200, " +
                                    Url("/local?q=owl&start=20") + "\r\x1b[Kpage 2/2: "))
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
    EXPECT_EQ(object.size(), 4u);
    EXPECT_EQ(object.at("link"), Lines(plain.out)[i]);
    const int page = object.at("page");
    EXPECT_EQ(object.at("result_page"), Url("/local?q=owl&start=" + std::to_string(page * 20)));
    EXPECT_TRUE(Holds(object.at("link"), "/img/" + std::to_string(page * 20) + "_") ||
                Holds(object.at("link"), "/missing/" + std::to_string(page * 20) + "."));
    EXPECT_EQ(object.at("origin"), origin);
  }

  const TProcessResult odd =
      Cli({"links", Url("/odd?start=0"), "--pages", "1", "--formats", ".jpg", "--json"});
  EXPECT_EQ(odd.status, 0) << odd.err;
  ASSERT_EQ(Lines(odd.out).size(), 1u) << odd.out;
  const nlohmann::json object = nlohmann::json::parse(Lines(odd.out)[0]);
  EXPECT_EQ(object.at("link"), "http://img.test/a\\b\"c\xef\xbf\xbd.jpg");
  EXPECT_EQ(object.at("page"), 1);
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
  for (const char* option : {"--pages", "--formats", "--folder", "--timeout", "--jobs"}) {
    EXPECT_TRUE(Holds(get_help.out, option)) << get_help.out;
  }

  const TProcessResult version = RunProcess(QUORVANE_CLI_EXE, {"--version"});
  EXPECT_EQ(version.status, 0);
  EXPECT_EQ(version.out, std::string("quorvane-cli ") + PROJECT_DOTTED_VERSION + "\n");
}

}  // namespace
}  // namespace quorvane
