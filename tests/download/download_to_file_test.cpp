// DownloadToFile against a real server on 127.0.0.1 whose endpoints misbehave on purpose.
#include "download/download_to_file.h"

#include <gtest/gtest.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <future>
#include <map>
#include <mutex>
#include <random>
#include <string>
#include <thread>

#include "support/gate.h"
#include "support/refusing_socket.h"
#include "support/test_http_server.h"
#include "support/wait_until.h"

namespace quorvane {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// Bytes that look like image data: zeros among them, and never an "h", so no slice can hold
// "html" unless a test puts it there.
std::string ImageBytes(size_t size, unsigned seed = 7) {
  std::mt19937 random(seed);
  std::string bytes(size, '\0');
  for (char& byte : bytes) {
    byte = static_cast<char>(random() & 0xFF);
    if (byte == 'h' || byte == 'H') byte = 'x';
  }
  return bytes;
}

std::string ReadFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

// The largest file this process holds open in folder, named or unnamed (an unnamed file shows in
// /proc as "folder/#inode (deleted)"): how much of a body the download has written so far.
std::uintmax_t LargestOpenFileIn(const fs::path& folder) {
  std::uintmax_t largest = 0;
  std::error_code error;
  const fs::path real_folder = fs::canonical(folder, error);
  for (const auto& fd : fs::directory_iterator("/proc/self/fd", error)) {
    const fs::path target = fs::read_symlink(fd.path(), error);
    if (error || target.parent_path() != real_folder) continue;
    const std::uintmax_t size = fs::file_size(fd.path(), error);  // follows the descriptor
    if (!error) largest = std::max(largest, size);
  }
  return largest;
}

void WriteFile(const fs::path& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary) << bytes;
}

const std::string kImage = ImageBytes(300 * 1024);
const std::string kLargeImage = ImageBytes(3 * 1024 * 1024 + 17, 11);
const std::string kHtmlPage =
    "<!DOCTYPE HTML PUBLIC \"-//W3C//DTD HTML 4.01//EN\">\r\n<HTML><HEAD><TITLE>Not "
    "here</TITLE></HEAD><BODY>Gone.</BODY></HTML>\r\n";

// Image data with text at a position: used for the "Block HTML files" slices.
std::string ImageWith(const std::string& text, size_t at, size_t size = 4096) {
  std::string bytes = ImageBytes(size, 3);
  std::replace(bytes.begin(), bytes.end(), '\0', '.');
  bytes.replace(at, text.size(), text);
  return bytes;
}

class DownloadToFileTest : public testing::Test {
 protected:
  static void SetUpTestSuite() {
    stalls_released_.Close();
    server_ = new test::TestHttpServer();
    server_->Serve({
        {"/image.jpg", 200, "image/jpeg", kImage},
        {"/large.jpg", 200, "image/jpeg", kLargeImage},
        {"/empty.jpg", 200, "image/jpeg", ""},
        {"/missing.jpg", 404, "text/plain", "no such image"},
        {"/gone.jpg", 410},
        {"/broken.jpg", 500, "image/jpeg", kImage},
        {"/moved.jpg", 302, "", "", {{"Location", "/image.jpg"}}},
        {"/to-file.jpg", 302, "", "", {{"Location", "file:///etc/passwd"}}},
        {"/page.jpg", 200, "text/html", kHtmlPage},
    });
    auto& http = server_->Server();
    // No length announced: the body grows as it arrives.
    http.Get("/chunked.jpg", [](const httplib::Request&, httplib::Response& response) {
      response.set_chunked_content_provider(
          "image/jpeg", [](size_t offset, httplib::DataSink& sink) {
            if (offset >= kLargeImage.size()) {
              sink.done();
              return true;
            }
            const size_t count = std::min<size_t>(100000, kLargeImage.size() - offset);
            return sink.write(kLargeImage.data() + offset, count);
          });
    });
    // Half the announced body, then nothing until the test ends.
    http.Get("/stall.jpg", [](const httplib::Request&, httplib::Response& response) {
      response.set_content_provider(kImage.size(), "image/jpeg",
                                    [](size_t offset, size_t, httplib::DataSink& sink) {
                                      if (offset == 0)
                                        return sink.write(kImage.data(), kImage.size() / 2);
                                      stalls_released_.WaitOpen();
                                      return false;
                                    });
    });
    // Headers, then a pause of ?ms= milliseconds before the whole body.
    http.Get("/slow.jpg", [](const httplib::Request& request, httplib::Response& response) {
      const auto pause = std::chrono::milliseconds(std::stoi(request.get_param_value("ms")));
      response.set_content_provider(
          kImage.size(), "image/jpeg", [pause](size_t offset, size_t, httplib::DataSink& sink) {
            if (offset == 0) {
              if (stalls_released_.WaitOpen(pause)) return false;
            }
            return sink.write(kImage.data() + offset, kImage.size() - offset);
          });
    });
    // One byte every 200 ms, until the test ends.
    http.Get("/drip.jpg", [](const httplib::Request&, httplib::Response& response) {
      response.set_content_provider(kImage.size(), "image/jpeg",
                                    [](size_t offset, size_t, httplib::DataSink& sink) {
                                      if (stalls_released_.WaitOpen(200ms)) return false;
                                      return sink.write(kImage.data() + offset, 1);
                                    });
    });
    // Half the announced body, then the connection is closed.
    http.Get("/dropped.jpg", [](const httplib::Request&, httplib::Response& response) {
      response.set_content_provider(kImage.size(), "image/jpeg",
                                    [](size_t offset, size_t, httplib::DataSink& sink) {
                                      if (offset == 0)
                                        return sink.write(kImage.data(), kImage.size() / 2);
                                      return false;
                                    });
    });
    // The body the test put there last (Serve).
    http.Get("/served.jpg", [](const httplib::Request&, httplib::Response& response) {
      std::lock_guard lock(served_mutex_);
      response.set_content(served_, "image/jpeg");
    });
    // ?busy= answers of ?status= (with ?after= as Retry-After when given) before the image; the
    // count is kept per ?id=.
    http.Get("/busy.jpg", [](const httplib::Request& request, httplib::Response& response) {
      int seen = 0;
      {
        std::lock_guard lock(served_mutex_);
        seen = busy_counts_[request.get_param_value("id")]++;
      }
      if (seen < std::stoi(request.get_param_value("busy"))) {
        response.status = std::stoi(request.get_param_value("status"));
        if (request.has_param("after")) {
          response.set_header("Retry-After", request.get_param_value("after"));
        }
        response.set_content("busy", "text/plain");
        return;
      }
      response.set_content(kImage, "image/jpeg");
    });
    // 64 KB pieces with no end, until the client lets go.
    http.Get("/endless.jpg", [](const httplib::Request&, httplib::Response& response) {
      response.set_chunked_content_provider("image/jpeg", [](size_t, httplib::DataSink& sink) {
        return sink.write(kImage.data(), 64 * 1024);
      });
    });
    // ?text= placed at ?at= in 4 KB of image data.
    http.Get("/with-text.jpg", [](const httplib::Request& request, httplib::Response& response) {
      response.set_content(
          ImageWith(request.get_param_value("text"), std::stoul(request.get_param_value("at")),
                    std::stoul(request.get_param_value("size"))),
          "image/jpeg");
    });
    // One 1024-byte slice holding "html", then a pause until the test opens the gate, then the
    // rest; with ?late=1 the rest holds "html" again.
    http.Get("/tick.jpg", [](const httplib::Request& request, httplib::Response& response) {
      const bool late = request.has_param("late");
      std::string body = ImageWith("html", 100, 3 * 1024);
      if (late) body.replace(2500, 4, "html");
      response.set_content_provider(body.size(), "image/jpeg",
                                    [body](size_t offset, size_t, httplib::DataSink& sink) {
                                      if (offset == 0) {
                                        const bool written = sink.write(body.data(), 1024);
                                        first_slice_sent_.Open();
                                        return written;
                                      }
                                      if (!tick_done_.WaitOpen()) return false;
                                      return sink.write(body.data() + offset, body.size() - offset);
                                    });
    });
    server_->Start(16);
  }

  static void TearDownTestSuite() {
    stalls_released_.Open();
    tick_done_.Open();
    delete server_;
    server_ = nullptr;
  }

  void SetUp() override {
    folder_ =
        fs::temp_directory_path() / ("quorvane-download-" + std::to_string(::getpid()) + "-" +
                                     testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(folder_);
    fs::create_directories(folder_);
    server_->ClearRequests();
  }
  void TearDown() override { fs::remove_all(folder_); }

  bool Download(const std::string& target, const fs::path& file) {
    return DownloadToFile(server_->Url(target), file.string(), settings_);
  }

  // Every entry of the test folder: nothing temporary may be left behind.
  std::vector<std::string> FolderEntries() const {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder_)) {
      names.push_back(entry.path().filename().string());
    }
    std::sort(names.begin(), names.end());
    return names;
  }

  static void Serve(const std::string& body) {
    std::lock_guard lock(served_mutex_);
    served_ = body;
  }

  static inline test::TestHttpServer* server_ = nullptr;
  static inline std::mutex served_mutex_;
  static inline std::string served_;
  static inline std::map<std::string, int> busy_counts_;
  static inline test::TGate stalls_released_;
  static inline test::TGate first_slice_sent_;
  static inline test::TGate tick_done_;
  DownloadSettings settings_;
  fs::path folder_;
};

TEST_F(DownloadToFileTest, WritesTheWholeBody) {
  struct Case {
    const char* target;
    const std::string* body;
  };
  const std::string empty;
  for (const Case& c : {Case{"/image.jpg", &kImage}, Case{"/large.jpg", &kLargeImage},
                        Case{"/chunked.jpg", &kLargeImage}, Case{"/empty.jpg", &empty},
                        Case{"/moved.jpg", &kImage}}) {
    SCOPED_TRACE(c.target);
    const fs::path file = folder_ / "0_out.jpg";
    TDownloadReport report;
    ASSERT_TRUE(DownloadToFile(server_->Url(c.target), file.string(), settings_, &report));
    EXPECT_EQ(report.bytes, c.body->size());
    EXPECT_EQ(report.failure, "");
    EXPECT_TRUE(fs::exists(file));
    EXPECT_EQ(ReadFile(file), *c.body);
    EXPECT_EQ(FolderEntries(), std::vector<std::string>{"0_out.jpg"});
    fs::remove(file);
  }
}

TEST_F(DownloadToFileTest, SendsTheAgentAndBypassesCaches) {
  ASSERT_TRUE(Download("/image.jpg", folder_ / "a.jpg"));
  const auto requests = server_->Requests();
  ASSERT_EQ(requests.size(), 1u);
  const auto& headers = requests[0].headers;
  auto header = [&](const char* name) {
    auto found = headers.find(name);
    return found == headers.end() ? std::string("(none)") : found->second;
  };
  EXPECT_EQ(requests[0].method, "GET");
  EXPECT_EQ(header("User-Agent"), "Quorvane");
  EXPECT_EQ(header("Cache-Control"), "no-cache");
  EXPECT_EQ(header("Pragma"), "no-cache");
  // A compressed answer would change nothing the user sees, so none is asked for.
  EXPECT_EQ(header("Accept-Encoding"), "(none)");
}

// Every failure returns false, leaves the folder as it was (no file, no temporary file) and
// says why.
TEST_F(DownloadToFileTest, FailuresWriteNothing) {
  settings_.SetBlockHtml(true);
  settings_.SetTimeOut(1);
  const struct {
    std::string url;
    const char* reason;  // nullptr: libcurl's own text, whatever it is
    bool whole = true;   // false: libcurl's own text, which holds reason
  } cases[] = {
      {server_->Url("/missing.jpg"), "HTTP 404"},
      {server_->Url("/gone.jpg"), "HTTP 410"},
      {server_->Url("/broken.jpg"), "HTTP 500"},
      {server_->Url("/dropped.jpg"), "bytes remaining to read", false},
      {server_->Url("/stall.jpg"), "no data for 1 s"},
      {server_->Url("/page.jpg"), "refused as HTML"},
      {server_->Url("/to-file.jpg"), nullptr},
      {"http://127.0.0.1:1/image.jpg", "Couldn't connect to server", false},
      {"file:///etc/passwd", nullptr},
      {"not a url at all", nullptr},
      {"", nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.url);
    const fs::path file = folder_ / "1_out.jpg";
    TDownloadReport report;
    EXPECT_FALSE(DownloadToFile(c.url, file.string(), settings_, &report));
    EXPECT_EQ(FolderEntries(), std::vector<std::string>{});
    if (c.reason && c.whole) {
      EXPECT_EQ(report.failure, c.reason);
    } else if (c.reason) {
      EXPECT_NE(report.failure.find(c.reason), std::string::npos) << report.failure;
    } else {
      EXPECT_FALSE(report.failure.empty());
      EXPECT_EQ(report.failure.find("HTTP"), std::string::npos) << report.failure;
    }
  }
}

TEST_F(DownloadToFileTest, ReceiveTimeOut) {
  struct Case {
    int time_out;
    int pause_ms;
    bool expected;
  };
  for (const Case& c : {Case{1, 3000, false}, Case{3, 1200, true},
                        // 0: no receive time-out at all, however long the pause.
                        Case{0, 2500, true}}) {
    SCOPED_TRACE(testing::Message() << "time-out " << c.time_out << " s, pause " << c.pause_ms);
    settings_.SetTimeOut(c.time_out);
    const fs::path file = folder_ / "out.jpg";
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(Download("/slow.jpg?ms=" + std::to_string(c.pause_ms), file), c.expected);
    const auto elapsed = std::chrono::steady_clock::now() - start;
    EXPECT_EQ(fs::exists(file), c.expected);
    if (!c.expected) {
      // The watchdog looks about once a second; the margin covers that and a busy machine.
      EXPECT_GE(elapsed, std::chrono::seconds(c.time_out));
      EXPECT_LT(elapsed, std::chrono::seconds(c.time_out) + 2500ms);
    }
    fs::remove(file);
  }
}

TEST_F(DownloadToFileTest, StallMidBodyEndsWithinTheTimeOut) {
  settings_.SetTimeOut(1);
  const auto start = std::chrono::steady_clock::now();
  EXPECT_FALSE(Download("/stall.jpg", folder_ / "out.jpg"));
  EXPECT_LT(std::chrono::steady_clock::now() - start, 3500ms);
  EXPECT_EQ(FolderEntries(), std::vector<std::string>{});
}

// A byte every 200 ms never trips the receive time-out; the speed floor ends the download.
TEST_F(DownloadToFileTest, ADripSlowerThanTheSpeedFloorFails) {
  settings_.SetTimeOut(1);
  settings_.SetSpeedFloor(1024, 1500);
  TDownloadReport report;
  const auto start = std::chrono::steady_clock::now();
  EXPECT_FALSE(DownloadToFile(server_->Url("/drip.jpg"), (folder_ / "0_drip.jpg").string(),
                              settings_, &report));
  const auto elapsed = std::chrono::steady_clock::now() - start;
  EXPECT_EQ(report.failure, "too slow: under 1 KB/s for 1500 ms");
  EXPECT_GE(elapsed, 1500ms);
  EXPECT_LT(elapsed, 5s);
  EXPECT_EQ(FolderEntries(), std::vector<std::string>{});
  // A quick body passes the same floor.
  EXPECT_TRUE(Download("/image.jpg", folder_ / "0_image.jpg"));
}

TEST_F(DownloadToFileTest, BlockHtmlFiles) {
  struct Case {
    const char* name;
    std::string text;
    size_t at;
    size_t size;
    bool block;
    bool expected;
  };
  const Case cases[] = {
      {"mixed case before the first zero", std::string("HtMl\0", 5), 40, 4096, true, false},
      {"only after a zero byte", std::string("\0html", 5), 40, 4096, true, true},
      {"split across the 1024-byte boundary", "html", 1022, 4096, true, true},
      {"in the second slice", "hTML", 1500, 4096, true, false},
      {"in the short last slice", "html", 4096, 4100, true, false},
      {"zero in the slice before, none in its own", std::string("\0.....html", 10), 1020, 4096,
       true, false},
      {"not ticked", "html", 40, 4096, false, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    settings_.SetBlockHtml(c.block);
    const fs::path file = folder_ / "out.jpg";
    std::string query =
        "/with-text.jpg?at=" + std::to_string(c.at) + "&size=" + std::to_string(c.size) + "&text=";
    for (const char byte : c.text) {
      char escaped[4];
      std::snprintf(escaped, sizeof escaped, "%%%02X", static_cast<unsigned char>(byte));
      query += escaped;
    }
    EXPECT_EQ(Download(query, file), c.expected);
    EXPECT_EQ(fs::exists(file), c.expected);
    if (c.expected) {
      EXPECT_EQ(ReadFile(file), ImageWith(c.text, c.at, c.size));
    }
    fs::remove(file);
  }
}

TEST_F(DownloadToFileTest, HtmlPageInCapitals) {
  const fs::path file = folder_ / "page.jpg";
  settings_.SetBlockHtml(true);
  EXPECT_FALSE(Download("/page.jpg", file));
  EXPECT_FALSE(fs::exists(file));
  settings_.SetBlockHtml(false);
  EXPECT_TRUE(Download("/page.jpg", file));
  EXPECT_EQ(ReadFile(file), kHtmlPage);
}

// Ticking "Block HTML files" during a transfer counts from the next slice on: what was already
// received is not tested again, what comes after is.
TEST_F(DownloadToFileTest, FlagTickedDuringTransfer) {
  for (const bool html_later : {false, true}) {
    SCOPED_TRACE(html_later ? "html after the tick" : "html only before the tick");
    settings_.SetBlockHtml(false);
    first_slice_sent_.Close();
    tick_done_.Close();
    const fs::path file = folder_ / "out.jpg";
    auto result = std::async(std::launch::async, [&] {
      return Download(html_later ? "/tick.jpg?late=1" : "/tick.jpg", file);
    });
    ASSERT_TRUE(first_slice_sent_.WaitOpen(10s));
    // A slice is written only after its HTML test: once the file holds the first one, ticking
    // the flag can count only from the next.
    ASSERT_TRUE(test::WaitUntil([&] { return LargestOpenFileIn(folder_) >= 1024; }, 10s));
    settings_.SetBlockHtml(true);
    tick_done_.Open();
    EXPECT_EQ(result.get(), !html_later);
    EXPECT_EQ(fs::exists(file), !html_later);
    fs::remove(file);
  }
}

TEST_F(DownloadToFileTest, ExistingFileIsNeverReplaced) {
  const fs::path file = folder_ / "3_keep.jpg";
  WriteFile(file, "the earlier file");
  settings_.SetTimeOut(1);
  settings_.SetBlockHtml(true);
  for (const char* failing : {"/missing.jpg", "/dropped.jpg", "/stall.jpg", "/page.jpg"}) {
    SCOPED_TRACE(failing);
    EXPECT_FALSE(Download(failing, file));
    EXPECT_EQ(ReadFile(file), "the earlier file");
  }
  // Another picture of the same name takes the next free name, and says so.
  TDownloadReport report;
  EXPECT_TRUE(DownloadToFile(server_->Url("/image.jpg"), file.string(), settings_, &report));
  EXPECT_EQ(ReadFile(file), "the earlier file");
  EXPECT_EQ(report.path, (folder_ / "3_keep (2).jpg").string());
  EXPECT_FALSE(report.existed);
  EXPECT_EQ(ReadFile(report.path), kImage);
  // The same picture again has arrived already: nothing is written.
  report = {};
  EXPECT_TRUE(DownloadToFile(server_->Url("/image.jpg"), file.string(), settings_, &report));
  EXPECT_EQ(report.path, (folder_ / "3_keep (2).jpg").string());
  EXPECT_TRUE(report.existed);
  EXPECT_EQ(report.bytes, kImage.size());
  EXPECT_EQ(FolderEntries(), (std::vector<std::string>{"3_keep (2).jpg", "3_keep.jpg"}));
}

// The body gets a name only once it is complete: a write cut short by a signal, a crash or the
// window's quick exit leaves nothing in the folder.
TEST_F(DownloadToFileTest, OnlyTheCompleteFileIsEverNamed) {
  const int watch = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
  ASSERT_GE(watch, 0);
  ASSERT_GE(inotify_add_watch(watch, folder_.c_str(), IN_CREATE | IN_MOVED_TO), 0);
  EXPECT_TRUE(Download("/large.jpg", folder_ / "0_large.jpg"));
  std::vector<std::string> named;
  alignas(inotify_event) char buffer[16 * 1024];
  for (ssize_t count; (count = read(watch, buffer, sizeof buffer)) > 0;) {
    for (char* at = buffer; at < buffer + count;) {
      const auto* event = reinterpret_cast<const inotify_event*>(at);
      if (event->len > 0) named.emplace_back(event->name);
      at += sizeof(inotify_event) + event->len;
    }
  }
  close(watch);
  EXPECT_EQ(named, std::vector<std::string>{"0_large.jpg"});
}

TEST_F(DownloadToFileTest, UnwritableTargetRaisesTheError) {
  const fs::path missing_folder = folder_ / "no such folder" / "0_a.jpg";
  try {
    Download("/image.jpg", missing_folder);
    ADD_FAILURE() << "no error";
  } catch (const DownloadFileError& error) {
    EXPECT_NE(std::string(error.what()).find(missing_folder.string()), std::string::npos)
        << error.what();
  }
  EXPECT_FALSE(fs::exists(missing_folder.parent_path()));

  // A folder in the target's place stays; the file takes the next free name.
  fs::create_directory(folder_ / "0_b.jpg");
  EXPECT_TRUE(Download("/image.jpg", folder_ / "0_b.jpg"));
  EXPECT_TRUE(fs::is_directory(folder_ / "0_b.jpg"));
  EXPECT_EQ(FolderEntries(), (std::vector<std::string>{"0_b (2).jpg", "0_b.jpg"}));
}

// The largest file: a body announced longer fails before it arrives, one that grows past it
// (endless, or without an announced length) fails as it passes; nothing is left behind.
TEST_F(DownloadToFileTest, ABodyLongerThanTheLargestFileFails) {
  const struct {
    const char* target;
    std::uint64_t max_size;
    const char* reason;  // empty: arrives
  } cases[] = {
      {"/large.jpg", 1 << 20, "larger than 1 MiB, the largest file allowed"},
      {"/chunked.jpg", 1 << 20, "larger than 1 MiB, the largest file allowed"},
      {"/endless.jpg", 3 << 20, "larger than 3 MiB, the largest file allowed"},
      {"/chunked.jpg", kLargeImage.size() - 1,
       "larger than 3145744 bytes, the largest file allowed"},
      {"/large.jpg", kLargeImage.size(), ""},
      {"/chunked.jpg", kLargeImage.size(), ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.target << " " << c.max_size);
    settings_.SetMaxSize(c.max_size);
    const fs::path file = folder_ / "0_big.jpg";
    TDownloadReport report;
    const bool ok = DownloadToFile(server_->Url(c.target), file.string(), settings_, &report);
    EXPECT_EQ(report.failure, c.reason);
    EXPECT_EQ(ok, std::string(c.reason).empty());
    if (ok) {
      EXPECT_EQ(ReadFile(file), kLargeImage);
      fs::remove(file);
    }
    EXPECT_EQ(FolderEntries(), std::vector<std::string>{});
  }
}

// The body goes to disk as it arrives: a folder that cannot take it fails at the first bytes,
// not once a stalled body has ended.
TEST_F(DownloadToFileTest, TheBodyIsWrittenAsItArrives) {
  settings_.SetTimeOut(0);
  const fs::path file = folder_ / "no such folder" / "0_a.jpg";
  auto download = std::async(std::launch::async, [&] {
    try {
      Download("/stall.jpg", file);
    } catch (const DownloadFileError& error) {
      return std::string(error.what());
    }
    return std::string("no error");
  });
  const bool ended = download.wait_for(10s) == std::future_status::ready;
  if (!ended) stalls_released_.Open();  // lets the download end, and the test with it
  EXPECT_TRUE(ended) << "the download waited for the rest of the body";
  EXPECT_NE(download.get().find(file.string()), std::string::npos);
}

// "Pictures only" reads the first bytes, whatever the name or the server's word: a page a host
// sends for an image fails with its kind, already before the whole page has arrived.
TEST_F(DownloadToFileTest, PicturesOnlyFailsWhatIsNoPicture) {
  const std::string big_page = "<!DOCTYPE html><html><body>" + std::string(300000, ' ') + "</html>";
  const struct {
    std::string body;
    const char* reason;  // empty: arrives
  } cases[] = {
      {std::string("\x89PNG\r\n\x1a\n", 8) + kImage, ""},
      {"\xFF\xD8\xFF\xE0" + kLargeImage, ""},
      {"GIF89a" + std::string(10, '\0'), ""},
      {kHtmlPage, "not a picture (text/html)"},
      {big_page, "not a picture (text/html)"},
      {kImage, "not a picture (application/octet-stream)"},
      {"", "not a picture (application/x-empty)"},
  };
  settings_.SetPicturesOnly(true);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.body.substr(0, 16));
    Serve(c.body);
    const fs::path file = folder_ / "0_p.jpg";
    TDownloadReport report;
    const bool ok = DownloadToFile(server_->Url("/served.jpg"), file.string(), settings_, &report);
    EXPECT_EQ(report.failure, c.reason);
    EXPECT_EQ(ok, std::string(c.reason).empty());
    if (ok) {
      EXPECT_EQ(ReadFile(file), c.body);
      fs::remove(file);
    }
    EXPECT_EQ(FolderEntries(), std::vector<std::string>{});
  }
  // Off, the page arrives as any body does.
  settings_.SetPicturesOnly(false);
  Serve(kHtmlPage);
  EXPECT_TRUE(Download("/served.jpg", folder_ / "0_p.jpg"));
}

// --fix-extension: a picture is named by its content, by the rules of every new file: inside
// its folder, never over another file, the same bytes found there taken as arrived.
TEST_F(DownloadToFileTest, FixExtensionNamesAPictureByItsContent) {
  const std::string png = std::string("\x89PNG\r\n\x1a\n", 8) + kImage;
  const std::string jpeg = "\xFF\xD8\xFF\xE0" + kImage;
  const struct {
    std::string body;
    const char* name;
    const char* already_there;  // a file put there first, with other bytes; nullptr: none
    const char* saved_as;
  } cases[] = {
      {png, "3_photo.jpg", nullptr, "3_photo.png"},
      {jpeg, "3_photo.png", nullptr, "3_photo.jpg"},
      {jpeg, "3_photo.JPEG", nullptr, "3_photo.JPEG"},  // another spelling of the same type
      {png, "4_photo", nullptr, "4_photo.png"},
      {png, "5_x.jpg?w=80", nullptr, "5_x.jpg?w=80.png"},
      {png, "6_photo.jpg", "6_photo.png", "6_photo (2).png"},
      {png, "7_photo.png", nullptr, "7_photo.png"},
      // No picture: the name stays.
      {kHtmlPage, "8_page.jpg", nullptr, "8_page.jpg"},
  };
  settings_.SetFixExtension(true);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(folder_);
    fs::create_directories(folder_);
    if (c.already_there) WriteFile(folder_ / c.already_there, "an earlier file");
    Serve(c.body);
    TDownloadReport report;
    ASSERT_TRUE(DownloadToFile(server_->Url("/served.jpg"), (folder_ / c.name).string(), settings_,
                               &report))
        << report.failure;
    EXPECT_EQ(report.path, (folder_ / c.saved_as).string());
    EXPECT_FALSE(report.existed);
    EXPECT_EQ(ReadFile(report.path), c.body);
    if (c.already_there) {
      EXPECT_EQ(ReadFile(folder_ / c.already_there), "an earlier file");
    }
    EXPECT_EQ(FolderEntries().size(), c.already_there ? 2u : 1u);
  }
  // Run again, the file named by its content is found there.
  TDownloadReport again;
  Serve(png);
  WriteFile(folder_ / "6_photo.png", "an earlier file");
  for (int run = 0; run < 2; ++run) {
    EXPECT_TRUE(DownloadToFile(server_->Url("/served.jpg"), (folder_ / "6_photo.jpg").string(),
                               settings_, &again));
  }
  EXPECT_EQ(again.path, (folder_ / "6_photo (2).png").string());
  EXPECT_TRUE(again.existed);
  // Off, the name is the one asked for.
  settings_.SetFixExtension(false);
  EXPECT_TRUE(DownloadToFile(server_->Url("/served.jpg"), (folder_ / "9_photo.jpg").string(),
                             settings_, &again));
  EXPECT_EQ(again.path, (folder_ / "9_photo.jpg").string());
}

// --skip-existing: a file there with the announced size is left, and the body is not received;
// any other size, or no size announced, downloads as usual.
TEST_F(DownloadToFileTest, SkipExistingLeavesAFileOfTheAnnouncedSize) {
  settings_.SetSkipExisting(true);
  settings_.SetHashBodies(true);
  const std::string same_size(kLargeImage.size(), 'o');
  const struct {
    const char* target;
    std::vector<std::pair<const char*, std::string>> there;  // name, bytes
    const char* path;                                        // the file reported
    bool skipped;
  } cases[] = {
      {"/large.jpg", {{"1_a.jpg", same_size}}, "1_a.jpg", true},
      // An earlier run's numbered name, after a file of another size.
      {"/large.jpg", {{"1_a.jpg", "short"}, {"1_a (2).jpg", same_size}}, "1_a (2).jpg", true},
      {"/large.jpg", {{"1_a.jpg", "short"}}, "1_a (2).jpg", false},
      {"/large.jpg", {}, "1_a.jpg", false},
      // Chunked: no size announced.
      {"/chunked.jpg", {{"1_a.jpg", same_size}}, "1_a (2).jpg", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.target << " " << c.there.size() << " " << c.path);
    fs::remove_all(folder_);
    fs::create_directories(folder_);
    for (const auto& [name, bytes] : c.there) WriteFile(folder_ / name, bytes);
    const auto received_before = settings_.Bytes().received;
    TDownloadReport report;
    ASSERT_TRUE(
        DownloadToFile(server_->Url(c.target), (folder_ / "1_a.jpg").string(), settings_, &report))
        << report.failure;
    EXPECT_EQ(report.skipped, c.skipped);
    EXPECT_EQ(report.path, (folder_ / c.path).string());
    EXPECT_EQ(report.hashed, !c.skipped);
    if (c.skipped) {
      EXPECT_EQ(report.bytes, 0u);
      EXPECT_EQ(ReadFile(report.path), same_size) << "left as it was";
      // The transfer ended at the answer's headers: at most the first receive block arrived.
      EXPECT_LE(settings_.Bytes().received - received_before, 64u * 1024);
    } else {
      EXPECT_EQ(ReadFile(report.path), kLargeImage);
      TContentHash hash;
      hash.Add(kLargeImage);
      EXPECT_EQ(report.hash, hash.Digest());
    }
    EXPECT_EQ(FolderEntries().size(), c.there.size() + (c.skipped ? 0 : 1));
  }
}

// xxHash64 with the seed 0, whatever pieces the bytes arrive in.
TEST(ContentHash, IsXxHash64InAnyPieces) {
  std::string long_text;
  for (int round = 0; round < 3; ++round) {
    for (int byte = 0; byte < 256; ++byte) long_text += static_cast<char>(byte);
  }
  long_text += "tail!";
  const struct {
    std::string bytes;
    std::uint64_t hash;
  } cases[] = {
      {"", 0xef46db3751d8e999ull},
      {"a", 0xd24ec4f1a98c6e5bull},
      {"abc", 0x44bc2cf5ad770999ull},
      {"foobar", 0xa2aa05ed9085aaf9ull},
      {std::string(31, 'x'), 0x60dd0d01083b99f0ull},
      {std::string(32, 'x'), 0xe2df261fc2ec30ebull},
      {long_text, 0x26bbff34e506daffull},
  };
  for (const auto& c : cases) {
    for (const size_t piece :
         {size_t{1}, size_t{7}, size_t{31}, size_t{32}, size_t{33}, size_t{1000}}) {
      SCOPED_TRACE(testing::Message() << c.bytes.size() << " bytes in pieces of " << piece);
      TContentHash hash;
      for (size_t at = 0; at < c.bytes.size(); at += piece) {
        hash.Add(std::string_view(c.bytes).substr(at, piece));
      }
      EXPECT_EQ(hash.Digest(), c.hash);
    }
  }
}

// An HTTP date (IMF-fixdate) as a query value: "Sun,%2006%20Nov%201994%2008%3A49%3A37%20GMT".
std::string HttpDateParameter(std::chrono::system_clock::time_point when) {
  static constexpr const char* kDays[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
  static constexpr const char* kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                            "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  const std::time_t time = std::chrono::system_clock::to_time_t(when);
  std::tm parts{};
  gmtime_r(&time, &parts);
  char text[64];
  std::snprintf(text, sizeof text, "%s,%%20%02d%%20%s%%20%04d%%20%02d%%3A%02d%%3A%02d%%20GMT",
                kDays[parts.tm_wday], parts.tm_mday, kMonths[parts.tm_mon], parts.tm_year + 1900,
                parts.tm_hour, parts.tm_min, parts.tm_sec);
  return text;
}

// A busy server (429, 503) and a connection lost before the answer are tried twice more, after
// the server's Retry-After (seconds or an HTTP date) or a growing pause; the reason of a last
// failure counts the tries. A Retry-After beyond the longest wait (30 s) fails at once and says
// how long the server asked for. Every other failure fails at once.
TEST_F(DownloadToFileTest, BusyServersAndLostConnectionsAreTriedAgain) {
  const auto now = std::chrono::system_clock::now();
  const struct {
    std::string target;
    std::string reason;  // empty: arrives
    int requests;
  } cases[] = {
      {"/busy.jpg?id=a&busy=1&status=503&after=1", "", 2},
      {"/busy.jpg?id=b&busy=2&status=429", "", 3},
      {"/busy.jpg?id=c&busy=9&status=503&after=0", "HTTP 503 (3 tries)", 3},
      {"/busy.jpg?id=d&busy=9&status=500", "HTTP 500", 1},
      {"/missing.jpg", "HTTP 404", 1},
      {"/busy.jpg?id=e&busy=9&status=503&after=3600", "the server asks to wait 1 h", 1},
      {"/busy.jpg?id=f&busy=9&status=429&after=31", "the server asks to wait 31 s", 1},
      {"/busy.jpg?id=g&busy=9&status=503&after=" + HttpDateParameter(now + 2h),
       "the server asks to wait 2 h", 1},
      // A date already past: tried again at once.
      {"/busy.jpg?id=h&busy=1&status=503&after=" + HttpDateParameter(now - 1h), "", 2},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.target);
    server_->ClearRequests();
    const fs::path file = folder_ / "0_busy.jpg";
    TDownloadReport report;
    const bool ok = DownloadToFile(server_->Url(c.target), file.string(), settings_, &report);
    EXPECT_EQ(report.failure, c.reason);
    EXPECT_EQ(ok, std::string(c.reason).empty());
    EXPECT_EQ(server_->Requests().size(), static_cast<size_t>(c.requests));
    if (ok) {
      EXPECT_EQ(ReadFile(file), kImage);
    }
    fs::remove(file);
  }

  // The longest wait is the record's: one of 1 s refuses a Retry-After of 2.
  {
    server_->ClearRequests();
    TBusyHosts hosts(1s);
    TDownloadReport report;
    EXPECT_FALSE(DownloadToFile(server_->Url("/busy.jpg?id=i&busy=9&status=503&after=2"),
                                (folder_ / "0_busy.jpg").string(), settings_, &report, {}, {},
                                &hosts));
    EXPECT_EQ(report.failure, "the server asks to wait 2 s");
    EXPECT_EQ(server_->Requests().size(), 1u);
  }

  // A port that refuses every connection: three tries, and the reason says so.
  const test::TRefusingSocket refusing;
  TDownloadReport report;
  EXPECT_FALSE(DownloadToFile("http://127.0.0.1:" + std::to_string(refusing.Port()) + "/a.jpg",
                              (folder_ / "0_a.jpg").string(), settings_, &report));
  EXPECT_NE(report.failure.find("(3 tries)"), std::string::npos) << report.failure;
  EXPECT_EQ(FolderEntries(), std::vector<std::string>{});
}

// A server that resets the first connection before answering, then answers.
TEST_F(DownloadToFileTest, AConnectionResetBeforeTheAnswerIsTriedAgain) {
  const int listener = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  ASSERT_GE(listener, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  ASSERT_EQ(bind(listener, reinterpret_cast<sockaddr*>(&address), length), 0);
  ASSERT_EQ(getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length), 0);
  ASSERT_EQ(listen(listener, 4), 0);
  const std::string body = "\x89PNG\r\n\x1a\nreset then served";
  std::thread server([listener, &body] {
    const int first = accept(listener, nullptr, nullptr);
    const linger reset{1, 0};  // close with a reset, not an orderly end
    setsockopt(first, SOL_SOCKET, SO_LINGER, &reset, sizeof reset);
    close(first);
    const int second = accept(listener, nullptr, nullptr);
    std::string request;
    char buffer[1024];
    while (request.find("\r\n\r\n") == std::string::npos) {
      const ssize_t count = read(second, buffer, sizeof buffer);
      if (count <= 0) break;
      request.append(buffer, static_cast<size_t>(count));
    }
    const std::string answer = "HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(body.size()) +
                               "\r\nConnection: close\r\n\r\n" + body;
    (void)!write(second, answer.data(), answer.size());
    close(second);
  });
  TDownloadReport report;
  const fs::path file = folder_ / "0_r.png";
  const bool ok =
      DownloadToFile("http://127.0.0.1:" + std::to_string(ntohs(address.sin_port)) + "/r.png",
                     file.string(), settings_, &report);
  server.join();
  close(listener);
  EXPECT_TRUE(ok) << report.failure;
  EXPECT_EQ(ReadFile(file), body);
}

TEST_F(DownloadToFileTest, ManyAtOnce) {
  constexpr int kCalls = 40;
  std::vector<std::future<bool>> results;
  for (int i = 0; i < kCalls; ++i) {
    results.push_back(std::async(std::launch::async, [this, i] {
      return Download(i % 2 ? "/image.jpg" : "/chunked.jpg",
                      folder_ / (std::to_string(i) + "_x.jpg"));
    }));
  }
  for (int i = 0; i < kCalls; ++i) {
    EXPECT_TRUE(results[i].get());
    EXPECT_EQ(ReadFile(folder_ / (std::to_string(i) + "_x.jpg")), i % 2 ? kImage : kLargeImage);
  }
  EXPECT_EQ(FolderEntries().size(), static_cast<size_t>(kCalls));
}

TEST(SliceHoldsHtml, Cases) {
  struct Case {
    std::string slice;
    bool expected;
  };
  const Case cases[] = {
      {"html", true},
      {"<HTML>", true},
      {"xxHtMlxx", true},
      {"htm", false},
      {"htm l", false},
      {"", false},
      {std::string("ht\0ml", 5), false},
      {std::string("\0html", 5), false},
      {std::string("html\0", 5), true},
      // Only ASCII letters fold: bytes with the high bit are not letters.
      {"\xC8\xD4\xCD\xCC", false},
      {"\xE8tml", false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(SliceHoldsHtml(c.slice.data(), c.slice.size()), c.expected)
        << testing::PrintToString(c.slice);
  }
}

}  // namespace
}  // namespace quorvane
