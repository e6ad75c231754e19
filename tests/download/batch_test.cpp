// TDownloadBatch: the batch's plan, its counts and failures, and the cap on workers running at
// once, driven through a hand-over queue the test drains as a front end's main loop would.
#include <gtest/gtest.h>
#include <sys/resource.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <memory>
#include <mutex>
#include <set>
#include <thread>

#include "download/download_batch.h"
#include "download/download_thread.h"
#include "support/gate.h"
#include "support/temp_dir.h"
#include "support/test_certificate.h"
#include "support/test_http_server.h"
#include "support/wait_until.h"

namespace quorvane {
namespace {

using namespace std::chrono_literals;

TEST(PlanBatchTest, NumbersByPositionAndTestsTheTargetPath) {
  const auto items =
      PlanBatch({"", "http://h/a.jpg", "http://h/b.webp", "http://h/dir/", "http://h/c.PNG"},
                "/pics", ".jpg .png");
  ASSERT_EQ(items.size(), 4u) << "the empty link is left out";
  const struct {
    const char* path;
    bool accepted;
  } expected[] = {{"/pics/1_a.jpg", true},
                  {"/pics/2_b.webp", false},
                  {"/pics/3_", false},
                  {"/pics/4_c.PNG", true}};
  for (size_t i = 0; i < items.size(); ++i) {
    EXPECT_EQ(items[i].path, expected[i].path);
    EXPECT_EQ(items[i].accepted, expected[i].accepted) << items[i].path;
  }
  EXPECT_EQ(RefusedReason(items[1]), "left out by the format list (.webp)");
  EXPECT_EQ(RefusedReason(items[2]), "left out by the format list (no extension)");
}

// Files named by their content: a name without extension is fetched, as only its content can
// tell what it is; a name the list refuses stays refused.
TEST(PlanBatchTest, NamedByContentANameWithoutExtensionIsTried) {
  const auto items = PlanBatch(
      BareBatchLinks({"http://h/a.jpg", "http://h/b.webp", "http://h/dir/", "http://h/photo"}),
      "/pics.d", ".jpg", true);
  ASSERT_EQ(items.size(), 4u);
  const bool expected[] = {true, false, true, true};
  for (size_t i = 0; i < items.size(); ++i) EXPECT_EQ(items[i].accepted, expected[i]) << i;
  EXPECT_FALSE(PlanBatch(BareBatchLinks({"http://h/photo"}), "/pics.d", ".jpg")[0].accepted);
}

TEST(FailureSummaryTest, CountsEachReasonMostFrequentFirst) {
  const struct {
    std::vector<TBatchFailure> failures;
    const char* summary;
  } cases[] = {
      {{}, ""},
      {{{"a", "HTTP 404"}}, "1 failed: HTTP 404 \u00d71"},
      // Ties keep the order the reasons first came in; an empty reason reads "failed".
      {{{"a", "no data for 10 s"}, {"b", "HTTP 404"}, {"c", "HTTP 404"}, {"d", ""}},
       "4 failed: HTTP 404 \u00d72, no data for 10 s \u00d71, failed \u00d71"},
      {{{"a", "x"}, {"b", "y"}, {"c", "y"}, {"d", "x"}, {"e", "y"}},
       "5 failed: y \u00d73, x \u00d72"},
  };
  for (const auto& c : cases) EXPECT_EQ(FailureSummary(c.failures), c.summary);
}

class BatchTest : public testing::Test {
 protected:
  void SetUp() override {
    server_.Server().Get(
        R"(/img/(.*))", [this](const httplib::Request& request, httplib::Response& response) {
          const int now = ++running_;
          int seen = most_running_.load();
          while (now > seen && !most_running_.compare_exchange_weak(seen, now)) {
          }
          // Long enough for every worker let loose at once to be inside the server together.
          std::this_thread::sleep_for(100ms);
          --running_;
          response.set_content("bytes of " + std::string(request.matches[1]), "image/jpeg");
        });
    // A busy host: 503 with Retry-After: busy_after_ while busy_left_ allows (below 0: always),
    // then the image.
    server_.Server().Get(
        R"(/busy/(.*))", [this](const httplib::Request& request, httplib::Response& response) {
          std::lock_guard lock(busy_mutex_);
          if (busy_left_ != 0) {
            if (busy_left_ > 0) --busy_left_;
            response.status = 503;
            response.set_header("Retry-After", busy_after_);
            return;
          }
          response.set_content("bytes of " + std::string(request.matches[1]), "image/jpeg");
        });
    server_.Serve({{"/missing.jpg", 404}});
    // A host that refuses hot-linking: the image only for a request from its own page.
    server_.Server().Get(
        R"(/guarded/(.*))", [this](const httplib::Request& request, httplib::Response& response) {
          if (request.get_header_value("Referer") != Url("/gallery.html")) {
            response.status = 403;
            return;
          }
          response.set_content("guarded " + std::string(request.matches[1]), "image/jpeg");
        });
    server_.Start(16);
    baseline_ = tdownloadthread::Running();
  }

  void TearDown() override {
    queue_->Close();
    test::WaitUntil([this] { return tdownloadthread::Running() <= baseline_; }, 10s);
  }

  // Runs the workers' reports until the batch has nothing left.
  void RunToTheEnd(TDownloadBatch& batch) {
    const auto deadline = std::chrono::steady_clock::now() + 30s;
    while (batch.Busy() && std::chrono::steady_clock::now() < deadline) {
      queue_->WaitForPending(1, 50ms);
      queue_->ProcessPending();
    }
    ASSERT_FALSE(batch.Busy());
  }

  std::string Url(const std::string& path) const { return server_.Url(path); }

  // count links to the busy host, and the host's answers: busy `left` times (below 0: always),
  // asking for a wait of `after`.
  std::vector<std::string> BusyHost(int count, int left, const std::string& after) {
    {
      std::lock_guard lock(busy_mutex_);
      busy_left_ = left;
      busy_after_ = after;
    }
    std::vector<std::string> links;
    for (int i = 0; i < count; ++i) links.push_back(Url("/busy/" + std::to_string(i) + ".jpg"));
    return links;
  }
  size_t BusyRequests() const {
    size_t count = 0;
    for (const auto& request : server_.Requests()) count += request.target.starts_with("/busy/");
    return count;
  }

  test::TTempDir dir_;
  test::TestHttpServer server_;
  std::atomic<int> running_{0};
  std::atomic<int> most_running_{0};
  int baseline_ = 0;
  std::shared_ptr<TMainThreadQueue> queue_ = std::make_shared<TMainThreadQueue>();
  std::shared_ptr<DownloadSettings> settings_ = std::make_shared<DownloadSettings>();
  std::mutex busy_mutex_;
  int busy_left_ = -1;
  std::string busy_after_ = "1";
};

TEST_F(BatchTest, CountsBytesAndFailuresWithTheirReasons) {
  std::vector<std::string> started, ended, refused;
  TDownloadBatch::TEvents events;
  events.refused = [&](const TBatchItem& item) { refused.push_back(item.link); };
  events.started = [&](tdownloadthread& worker) { started.push_back(worker.ImageURL); };
  events.ended = [&](tdownloadthread& worker) { ended.push_back(worker.ImageURL); };
  TDownloadBatch batch(settings_, queue_, events);
  const std::vector<std::string> links = {Url("/img/a.jpg"), Url("/missing.jpg"), Url("/img/b.txt"),
                                          Url("/img/cd.jpg")};
  batch.Start(links, dir_.Path().string(), ".jpg");
  EXPECT_EQ(refused, std::vector<std::string>{links[2]});
  EXPECT_EQ(started, (std::vector<std::string>{links[0], links[1], links[3]}));
  EXPECT_EQ(batch.Workers().size(), 3u);
  RunToTheEnd(batch);

  EXPECT_EQ(batch.Downloaded(), 2);
  EXPECT_EQ(batch.Bytes(),
            std::string("bytes of a.jpg").size() + std::string("bytes of cd.jpg").size());
  EXPECT_EQ(batch.Failed(), 2);
  EXPECT_EQ(batch.LeftOut(), 1);
  std::set<std::pair<std::string, std::string>> failures;
  for (const auto& failure : batch.Failures()) {
    failures.insert({failure.link, failure.reason});
    EXPECT_EQ(failure.left_out, failure.link == links[2]) << failure.link;
  }
  EXPECT_EQ(failures,
            (std::set<std::pair<std::string, std::string>>{
                {links[1], "HTTP 404"}, {links[2], "left out by the format list (.txt)"}}));
  EXPECT_EQ(std::set<std::string>(ended.begin(), ended.end()),
            (std::set<std::string>{links[0], links[1], links[3]}));
  // The settings' byte counts followed the bodies as they arrived: what came is what is expected.
  const DownloadSettings::TByteCounts counts = settings_->Bytes();
  EXPECT_EQ(counts.received, batch.Bytes());
  EXPECT_EQ(counts.expected, batch.Bytes());
  EXPECT_EQ(counts.begun, 2u) << "the 404 page's body is never taken";
  EXPECT_EQ(counts.unannounced, 0u);
  EXPECT_EQ(test::ReadFileText(dir_.File("3_cd.jpg")), "bytes of cd.jpg");

  // A new batch counts afresh.
  batch.Start({Url("/img/e.jpg")}, dir_.Path().string(), ".jpg");
  RunToTheEnd(batch);
  EXPECT_EQ(batch.Downloaded(), 1);
  EXPECT_EQ(batch.Failed(), 0);
}

TEST(TransferHostTest, SchemeHostAndPortInLowerCase) {
  const struct {
    const char* link;
    const char* host;
  } cases[] = {
      {"HTTPS://Img.Example/a/b.jpg?x=1", "https://img.example:443"},
      {"http://img.example/a.jpg", "http://img.example:80"},
      {"http://img.example:80/b.jpg", "http://img.example:80"},
      {"http://img.example:8080/a.jpg", "http://img.example:8080"},
      {"http://user@img.example/a.jpg", "http://img.example:80"},
      {"img.example/a.jpg", "http://img.example:80"},  // libcurl fetches it over http
      {"http://[::1]:81/a.jpg", "http://[::1]:81"},
      {"", ""},
      {"http://", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(TransferHost(c.link), c.host) << c.link;
}

// Links added to a running batch, and to one whose workers have all ended, are numbered on
// from the list so far, tested, queued under the jobs limit and counted with the first ones.
TEST_F(BatchTest, LinksAddedLaterAreNumberedOnAndCountedWithTheFirst) {
  settings_->SetPerHost(0);
  TDownloadBatch batch(settings_, queue_, {});
  batch.Start({Url("/img/a.jpg"), Url("/img/b.jpg")}, dir_.Path().string(), ".jpg", 2);
  batch.Add(BareBatchLinks({Url("/img/c.jpg"), Url("/img/d.txt"), "", Url("/missing.jpg")}));
  EXPECT_EQ(batch.Workers().size(), 2u);
  EXPECT_EQ(batch.Waiting(), 2u) << "c.jpg and missing.jpg wait for the jobs limit";
  RunToTheEnd(batch);
  batch.Add(BareBatchLinks({Url("/img/f.jpg")}));
  RunToTheEnd(batch);
  EXPECT_EQ(batch.Downloaded(), 4);
  EXPECT_EQ(batch.Failed(), 2);
  EXPECT_EQ(batch.LeftOut(), 1);
  EXPECT_LE(most_running_.load(), 2);
  std::set<std::string> files;
  for (const auto& entry : std::filesystem::directory_iterator(dir_.Path())) {
    files.insert(entry.path().filename().string());
  }
  EXPECT_EQ(files, (std::set<std::string>{"0_a.jpg", "1_b.jpg", "2_c.jpg", "6_f.jpg"}));
}

TEST_F(BatchTest, AJobsLimitCapsTheWorkersRunningAtOnce) {
  settings_->SetPerHost(0);  // the links share one host: its own limit is shown elsewhere
  std::vector<std::string> links;
  for (int i = 0; i < 8; ++i) links.push_back(Url("/img/" + std::to_string(i) + ".jpg"));
  size_t most_workers = 0;
  TDownloadBatch::TEvents events;
  TDownloadBatch* batch_seen = nullptr;
  events.started = [&](tdownloadthread&) {
    most_workers = std::max(most_workers, batch_seen->Workers().size());
  };
  TDownloadBatch batch(settings_, queue_, events);
  batch_seen = &batch;
  batch.Start(links, dir_.Path().string(), ".jpg", 3);
  EXPECT_EQ(batch.Workers().size(), 3u);
  EXPECT_EQ(batch.Waiting(), 5u);
  RunToTheEnd(batch);
  EXPECT_EQ(batch.Downloaded(), 8);
  EXPECT_EQ(most_workers, 3u);
  EXPECT_LE(most_running_.load(), 3);
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir_.Path()), {}), 8);

  // Without a limit they all start at once.
  batch.Start(links, dir_.Path().string(), ".jpg");
  EXPECT_EQ(batch.Workers().size(), 8u);
  EXPECT_EQ(batch.Waiting(), 0u);
  RunToTheEnd(batch);
  EXPECT_EQ(batch.Downloaded(), 8);
}

// Under a low limit on open files a batch larger than the descriptors allow still arrives
// whole: the batch caps the downloads in flight instead of letting sockets fail as if the server
// had refused them.
TEST_F(BatchTest, TheLimitOnOpenFilesCapsTheDownloadsInFlight) {
  // 1024 less the 64 kept for the program and 3 for each of the 32 idle transfers, over 4; a
  // low limit leaves the idle transfers a quarter of what is free.
  const struct {
    std::uint64_t open_files;
    int transfers;
    size_t idle;
  } cases[] = {{1024, 216, 32}, {128, 12, 5}, {10, 1, 0}};
  for (const auto& c : cases) {
    EXPECT_EQ(TransfersTheLimitAllows(c.open_files), c.transfers) << c.open_files;
    EXPECT_EQ(IdleTransfersTheLimitAllows(c.open_files), c.idle) << c.open_files;
  }
  rlimit saved{};
  ASSERT_EQ(getrlimit(RLIMIT_NOFILE, &saved), 0);
  rlimit low = saved;
  low.rlim_cur = 128;
  settings_->SetPerHost(0);  // the links share one host: its own limit is shown elsewhere
  ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &low), 0);
  std::vector<std::string> links;
  for (int i = 0; i < 200; ++i) links.push_back(Url("/img/" + std::to_string(i) + ".jpg"));
  size_t most_workers = 0;
  TDownloadBatch::TEvents events;
  TDownloadBatch* batch_seen = nullptr;
  events.started = [&](tdownloadthread&) {
    most_workers = std::max(most_workers, batch_seen->Workers().size());
  };
  TDownloadBatch batch(settings_, queue_, events);
  batch_seen = &batch;
  batch.Start(links, dir_.Path().string(), ".jpg");
  // The ones waiting for a descriptor are part of the batch still running.
  EXPECT_EQ(batch.Workers().size() + batch.Waiting(), 200u);
  EXPECT_TRUE(batch.Busy());
  RunToTheEnd(batch);
  ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &saved), 0);
  for (const auto& failure : batch.Failures())
    ADD_FAILURE() << failure.link << ": " << failure.reason;
  EXPECT_EQ(batch.Downloaded(), 200);
  EXPECT_EQ(most_workers, static_cast<size_t>(TransfersTheLimitAllows(128)));
}

// Twenty files from one host two at a time, over HTTP and HTTPS, through a share as the front
// ends give it: the workers hand their connections on, so the server sees two connections, and
// every file arrives whole.
TEST_F(BatchTest, TheFilesOfAHostShareItsConnections) {
  settings_->SetPerHost(2);
  test::TTestCertificate certificate;
  const std::string ca_file = dir_.File("ca.pem");
  certificate.WritePem(ca_file);
  for (const bool tls : {false, true}) {
    SCOPED_TRACE(tls ? "https" : "http");
    test::TestHttpServer host(tls ? &certificate : nullptr);
    host.Server().set_keep_alive_max_count(1000);
    host.Server().Get(
        R"(/pic/(\d+)\.jpg)", [](const httplib::Request& request, httplib::Response& response) {
          const int number = std::stoi(request.matches[1]);
          response.set_content(std::string(30000 + number, 'a' + number), "image/jpeg");
        });
    host.Start();
    std::vector<std::string> links;
    for (int i = 0; i < 20; ++i) links.push_back(host.Url("/pic/" + std::to_string(i) + ".jpg"));
    TNetSetup net;
    net.share = TTransferShare::Create();
    net.ca_file = ca_file;
    const std::string folder = dir_.File(tls ? "https" : "http");
    std::filesystem::create_directory(folder);
    TDownloadBatch batch(settings_, queue_, {}, net);
    batch.Start(links, folder, ".jpg");
    RunToTheEnd(batch);
    for (const auto& failure : batch.Failures())
      ADD_FAILURE() << failure.link << ": " << failure.reason;
    EXPECT_EQ(batch.Downloaded(), 20);
    for (int i = 0; i < 20; ++i) {
      EXPECT_EQ(
          test::ReadFileText(folder + "/" + std::to_string(i) + "_" + std::to_string(i) + ".jpg"),
          std::string(30000 + i, 'a' + i))
          << i;
    }
    std::set<int> ports;
    for (const test::RecordedRequest& request : host.Requests()) ports.insert(request.client_port);
    EXPECT_EQ(host.Requests().size(), 20u);
    EXPECT_LE(ports.size(), 2u);
    EXPECT_LE(net.share->IdleCount(), 2u);
    net.share->CloseIdle();
  }
}

// An engine's link is named by its path and sent with its page as Referer; a result link keeps
// its whole last part as its name, query and all; numbering runs over both.
TEST_F(BatchTest, EngineLinksAreNamedByTheirPathAndSendTheirPage) {
  const auto items = PlanBatch({{"http://h/a/cat.jpg?w=800", "http://h/p.html", true},
                                {"http://h/b/dog.jpg?w=800", "", false},
                                {"http://h/c/?id=7.jpg", "", true}},
                               "/pics", ".jpg");
  ASSERT_EQ(items.size(), 3u);
  EXPECT_EQ(items[0].path, "/pics/0_cat.jpg");
  EXPECT_EQ(items[0].page, "http://h/p.html");
  EXPECT_TRUE(items[0].accepted);
  EXPECT_EQ(items[1].path, "/pics/1_dog.jpg?w=800");
  EXPECT_FALSE(items[1].accepted);
  EXPECT_EQ(items[2].path, "/pics/2_");
  EXPECT_FALSE(items[2].accepted);

  std::vector<std::string> paths;
  TDownloadBatch::TEvents events;
  events.outcome = [&](tdownloadthread& worker, bool ok) {
    if (ok) paths.push_back(worker.Report.path);
  };
  TDownloadBatch batch(settings_, queue_, events);
  const std::string folder = dir_.Path().string();
  batch.Start(std::vector<TBatchLink>{{Url("/guarded/cat.jpg?w=800#x"), Url("/gallery.html"), true},
                                      {Url("/guarded/dog.jpg?w=800"), "", true},
                                      {Url("/guarded/owl.jpg"), Url("/elsewhere.html"), true}},
              folder, ".jpg");
  RunToTheEnd(batch);
  EXPECT_EQ(batch.Downloaded(), 1);
  EXPECT_EQ(paths, std::vector<std::string>{folder + "/0_cat.jpg"});
  EXPECT_EQ(test::ReadFileText(folder + "/0_cat.jpg"), "guarded cat.jpg");
  ASSERT_EQ(batch.Failures().size(), 2u);
  for (const TBatchFailure& failure : batch.Failures()) EXPECT_EQ(failure.reason, "HTTP 403");
}

// Common names ("hqdefault.jpg") come from many places, and every batch numbers from 0: a later
// batch keeps the earlier one's files and tells where its own went.
TEST_F(BatchTest, ALaterBatchNeverReplacesAnEarlierOnesFiles) {
  std::vector<std::string> paths;
  TDownloadBatch::TEvents events;
  events.outcome = [&](tdownloadthread& worker, bool ok) {
    if (ok) paths.push_back(worker.Report.path);
  };
  TDownloadBatch batch(settings_, queue_, events);
  const std::string folder = dir_.Path().string();
  const auto first = folder + "/0_hqdefault.jpg";
  const auto second = folder + "/0_hqdefault (2).jpg";
  const struct {
    const char* link;
    std::string expected_path;
  } runs[] = {
      {"/img/cats/hqdefault.jpg", first},
      {"/img/dogs/hqdefault.jpg", second},
      {"/img/cats/hqdefault.jpg", first},  // arrived before: counts, nothing written
      {"/img/dogs/hqdefault.jpg", second},
  };
  for (const auto& run : runs) {
    SCOPED_TRACE(run.link);
    paths.clear();
    batch.Start({Url(run.link)}, folder, ".jpg");
    RunToTheEnd(batch);
    EXPECT_EQ(batch.Downloaded(), 1);
    EXPECT_EQ(paths, std::vector<std::string>{run.expected_path});
  }
  EXPECT_EQ(test::ReadFileText(first), "bytes of cats/hqdefault.jpg");
  EXPECT_EQ(test::ReadFileText(second), "bytes of dogs/hqdefault.jpg");
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir_.Path()), {}), 2);
}

// A server that holds every answer until the test lets go, counting the requests inside it.
class THoldingServer {
 public:
  explicit THoldingServer(int backlog = 1024) : server_(nullptr, backlog) {
    server_.Server().Get(
        R"(/held/(.*))", [this](const httplib::Request& request, httplib::Response& response) {
          {
            std::unique_lock lock(mutex_);
            ++inside_;
            most_inside_ = std::max(most_inside_, inside_);
            changed_.notify_all();
            changed_.wait_for(lock, 60s, [this] { return open_; });
            --inside_;
          }
          response.set_content("held " + std::string(request.matches[1]), "image/jpeg");
        });
    server_.Start(32);
  }
  ~THoldingServer() { Open(); }  // before the server stops, so no handler waits for it

  // True once count requests are inside at the same time (at the latest after 20 s).
  bool WaitInside(int count) {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, 20s, [&] { return inside_ >= count; });
  }
  void Open() {
    std::lock_guard lock(mutex_);
    open_ = true;
    changed_.notify_all();
  }
  int MostInside() {
    std::lock_guard lock(mutex_);
    return most_inside_;
  }
  std::vector<std::string> Links(int count) const {
    std::vector<std::string> links;
    for (int i = 0; i < count; ++i)
      links.push_back(server_.Url("/held/" + std::to_string(i) + ".jpg"));
    return links;
  }
  size_t RequestCount() const { return server_.Requests().size(); }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  int inside_ = 0;
  int most_inside_ = 0;
  bool open_ = false;
  test::TestHttpServer server_;  // last: stops first, while what its handlers use still exists
};

// Seven files from one host under the default limit of six: six go out together, the seventh
// waits (counted as part of the batch still running) until one of them has ended.
TEST_F(BatchTest, AHostGetsNoMoreThanItsLimitAtOnce) {
  EXPECT_EQ(settings_->PerHost(), 6);
  THoldingServer host;
  TDownloadBatch batch(settings_, queue_, {});
  batch.Start(host.Links(7), dir_.Path().string(), ".jpg");
  ASSERT_TRUE(host.WaitInside(6));
  EXPECT_EQ(batch.Workers().size(), 6u);
  EXPECT_EQ(batch.Waiting(), 1u);
  EXPECT_TRUE(batch.Busy());
  host.Open();
  RunToTheEnd(batch);
  for (const auto& failure : batch.Failures())
    ADD_FAILURE() << failure.link << ": " << failure.reason;
  EXPECT_EQ(batch.Downloaded(), 7);
  EXPECT_EQ(host.MostInside(), 6);
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir_.Path()), {}), 7);
}

// Each host has a limit of its own: the second host's links do not wait behind the first's,
// though they come after them in the list. A host is its scheme, name and port.
TEST_F(BatchTest, EachHostHasItsOwnLimit) {
  settings_->SetPerHost(2);
  THoldingServer first;
  THoldingServer second;
  std::vector<std::string> links = first.Links(4);
  for (const std::string& link : second.Links(4)) links.push_back(link);
  TDownloadBatch batch(settings_, queue_, {});
  batch.Start(links, dir_.Path().string(), ".jpg");
  ASSERT_TRUE(first.WaitInside(2));
  ASSERT_TRUE(second.WaitInside(2));
  EXPECT_EQ(batch.Workers().size(), 4u);
  EXPECT_EQ(batch.Waiting(), 4u);
  first.Open();
  second.Open();
  RunToTheEnd(batch);
  EXPECT_EQ(batch.Downloaded(), 8);
  EXPECT_EQ(first.MostInside(), 2);
  EXPECT_EQ(second.MostInside(), 2);
}

// A host's next link does not wait for the main thread: the worker whose download is over
// starts it, while no report has run yet. The main thread hears of each new worker before any
// report of its own, and the host never has more than its places.
TEST_F(BatchTest, AHostsNextLinkStartsWithoutTheMainThread) {
  settings_->SetPerHost(1);
  THoldingServer host;
  host.Open();
  std::vector<std::string> started;
  std::vector<std::string> reported;
  TDownloadBatch::TEvents events;
  events.started = [&](tdownloadthread& worker) { started.push_back(worker.ImageURL); };
  events.outcome = [&](tdownloadthread& worker, bool ok) {
    EXPECT_TRUE(ok) << worker.Report.failure;
    EXPECT_NE(std::find(started.begin(), started.end(), worker.ImageURL), started.end())
        << worker.ImageURL << " reported before it was started";
    reported.push_back(worker.ImageURL);
  };
  TDownloadBatch batch(settings_, queue_, events);
  const std::vector<std::string> links = host.Links(4);
  batch.Start(links, dir_.Path().string(), ".jpg");
  EXPECT_EQ(started, std::vector<std::string>{links[0]});
  // Nobody runs the reports, yet every link reaches the server, one after the other.
  ASSERT_TRUE(test::WaitUntil([&] { return host.RequestCount() == 4; }, 20s));
  EXPECT_EQ(host.MostInside(), 1);
  EXPECT_EQ(batch.Workers().size() + batch.Waiting(), 4u) << "all of them still count as running";
  RunToTheEnd(batch);
  EXPECT_EQ(batch.Downloaded(), 4);
  EXPECT_EQ(started, links) << "in the order of the list";
  std::sort(reported.begin(), reported.end());
  EXPECT_EQ(reported, links);
}

// STOP while links wait for their host: the batch ends at once, the waiting links are never
// tried nor counted, and the running worker goes on to its end.
TEST_F(BatchTest, StopEndsTheLinksWaitingForTheirHostAtOnce) {
  settings_->SetPerHost(1);
  THoldingServer host;
  TDownloadBatch batch(settings_, queue_, {});
  batch.Start(host.Links(3), dir_.Path().string(), ".jpg");
  ASSERT_TRUE(host.WaitInside(1));
  EXPECT_EQ(batch.Workers().size(), 1u);
  EXPECT_EQ(batch.Waiting(), 2u);
  batch.Stop();
  EXPECT_FALSE(batch.Busy());
  EXPECT_EQ(batch.Waiting(), 0u);
  host.Open();
  const auto deadline = std::chrono::steady_clock::now() + 10s;
  while (tdownloadthread::Running() > baseline_ && std::chrono::steady_clock::now() < deadline) {
    queue_->WaitForPending(1, 50ms);
    queue_->ProcessPending();
  }
  queue_->ProcessPending();
  EXPECT_EQ(tdownloadthread::Running(), baseline_);
  EXPECT_FALSE(batch.Busy());
  EXPECT_EQ(host.RequestCount(), 1u);
  EXPECT_EQ(batch.Downloaded(), 1);
  EXPECT_EQ(batch.Failed(), 0);
}

// The links of a busy host share its waits. A host that asks for more than the longest wait
// fails all its links with one request: the others learn it from the first.
TEST_F(BatchTest, AHostAskingForALongWaitFailsItsLinksAtOnce) {
  for (const int per_host : {1, 6}) {
    SCOPED_TRACE(per_host);
    settings_->SetPerHost(per_host);
    server_.ClearRequests();
    TDownloadBatch batch(settings_, queue_, {});
    batch.Start(BusyHost(12, -1, "3600"), dir_.Path().string(), ".jpg");
    RunToTheEnd(batch);
    EXPECT_EQ(batch.Failed(), 12);
    for (const auto& failure : batch.Failures()) {
      EXPECT_EQ(failure.reason, "the server asks to wait 1 h") << failure.link;
    }
    // One link at a time: the first asks alone. Six at once: those asking together all hear
    // the answer, none after them asks.
    if (per_host == 1) {
      EXPECT_EQ(BusyRequests(), 1u);
    } else {
      EXPECT_GE(BusyRequests(), 1u);
      EXPECT_LE(BusyRequests(), 6u);
    }
  }
}

// Twelve links to a host that stays busy (Retry-After: 1), six at a time: the host's waits are
// shared, so the first six try together through the host's rounds (three tries each) and the
// six after them find its rounds used up and try once. Each link paying its own waits made
// 36 requests (and twice the waiting).
TEST_F(BatchTest, AHostThatStaysBusyCostsOneSequenceOfWaits) {
  EXPECT_EQ(settings_->PerHost(), 6);
  TDownloadBatch batch(settings_, queue_, {});
  batch.Start(BusyHost(12, -1, "1"), dir_.Path().string(), ".jpg");
  RunToTheEnd(batch);
  EXPECT_EQ(batch.Failed(), 12);
  for (const auto& failure : batch.Failures()) {
    EXPECT_TRUE(failure.reason.starts_with("HTTP 503")) << failure.link << ": " << failure.reason;
  }
  EXPECT_GE(BusyRequests(), 12u);
  EXPECT_LE(BusyRequests(), 6u * kDownloadTries + 6u);
}

// A host busy for its first three answers, then serving: every link arrives, the busy ones
// after the host's one wait, and no link asks again but those answered busy.
TEST_F(BatchTest, ALinkOfAHostThatRecoversArrivesAfterTheSharedWait) {
  TDownloadBatch batch(settings_, queue_, {});
  const std::vector<std::string> links = BusyHost(12, 3, "1");
  batch.Start(links, dir_.Path().string(), ".jpg");
  RunToTheEnd(batch);
  for (const auto& failure : batch.Failures())
    ADD_FAILURE() << failure.link << ": " << failure.reason;
  EXPECT_EQ(batch.Downloaded(), 12);
  EXPECT_EQ(BusyRequests(), 15u);
  EXPECT_EQ(test::ReadFileText(dir_.File("11_11.jpg")), "bytes of 11.jpg");
}

// STOP, and the batch's end when the window closes, end a worker's wait for a busy host at
// once: it fails without asking again. Waiting out the host's 30 s would make the worker ask
// twice more.
TEST_F(BatchTest, StopAndClosingEndTheWaitForABusyHost) {
  const auto wait_for_the_workers = [this] {
    const auto deadline = std::chrono::steady_clock::now() + 90s;  // past every wait
    while (tdownloadthread::Running() > baseline_ && std::chrono::steady_clock::now() < deadline) {
      queue_->WaitForPending(1, 50ms);
      queue_->ProcessPending();
    }
    queue_->ProcessPending();
    EXPECT_EQ(tdownloadthread::Running(), baseline_);
  };
  {
    TDownloadBatch batch(settings_, queue_, {});
    const std::vector<std::string> links = BusyHost(1, -1, "30");
    batch.Start(links, dir_.Path().string(), ".jpg");
    ASSERT_TRUE(test::WaitUntil([&] { return BusyRequests() == 1; }, 20s));
    batch.Stop();
    EXPECT_FALSE(batch.Busy());
    wait_for_the_workers();
    EXPECT_EQ(BusyRequests(), 1u);
    ASSERT_EQ(batch.Failures().size(), 1u);
    EXPECT_EQ(batch.Failures()[0].link, links[0]);
    EXPECT_EQ(batch.Failures()[0].reason, "stopped while waiting for the server");
  }
  server_.ClearRequests();
  {
    // The window closes: its hand-over first, then the batch goes.
    auto batch = std::make_unique<TDownloadBatch>(settings_, queue_, TDownloadBatch::TEvents{});
    batch->Start(BusyHost(1, -1, "30"), dir_.Path().string(), ".jpg");
    ASSERT_TRUE(test::WaitUntil([&] { return BusyRequests() == 1; }, 20s));
    queue_->Close();
    batch.reset();
    wait_for_the_workers();
    EXPECT_EQ(BusyRequests(), 1u);
  }
}

// STOP while every worker's outcome waits for the main thread and each end report lets waiting
// reports run inside it, as the window's does: other workers' own end reports then run nested
// and the list shrinks by more than one entry a step. Every worker leaves the list, and the
// downloads still end and count.
TEST_F(BatchTest, StopReleasesEveryWorkerThoughEndReportsNest) {
  THoldingServer host;
  int ended = 0;
  TDownloadBatch::TEvents events;
  events.ended = [&](tdownloadthread&) {
    ++ended;
    queue_->ProcessPending();
  };
  TDownloadBatch batch(settings_, queue_, events);
  batch.Start(host.Links(4), dir_.Path().string(), ".jpg");
  ASSERT_TRUE(host.WaitInside(4));
  host.Open();
  ASSERT_TRUE(queue_->WaitForPending(4, 10s));  // the four outcomes
  batch.Stop();
  EXPECT_TRUE(batch.Workers().empty());
  EXPECT_FALSE(batch.Busy());
  EXPECT_GE(ended, 4);
  const auto deadline = std::chrono::steady_clock::now() + 10s;
  while (tdownloadthread::Running() > baseline_ && std::chrono::steady_clock::now() < deadline) {
    queue_->WaitForPending(1, 50ms);
    queue_->ProcessPending();
  }
  EXPECT_EQ(tdownloadthread::Running(), baseline_);
  EXPECT_EQ(batch.Downloaded(), 4);
  EXPECT_LE(ended, 8);  // at most one end report from STOP and one of its own per worker
}

// The front end may close inside an end report made by STOP (the window closing while STOP runs
// from its close query): the batch is gone, and STOP returns without touching it again.
TEST_F(BatchTest, StopReturnsWhenTheBatchIsGoneInsideAnEndReport) {
  THoldingServer host;
  std::unique_ptr<TDownloadBatch> batch;
  int ended = 0;
  TDownloadBatch::TEvents events;
  events.ended = [&](tdownloadthread&) {
    ++ended;
    queue_->Close();  // as the window's close does before it lets go of the batch
    batch.reset();
  };
  batch = std::make_unique<TDownloadBatch>(settings_, queue_, events);
  batch->Start(host.Links(3), dir_.Path().string(), ".jpg");
  ASSERT_TRUE(host.WaitInside(3));
  batch->Stop();
  EXPECT_EQ(batch, nullptr);
  EXPECT_EQ(ended, 1);
  host.Open();
}

// A host whose listen queue holds 16 connections, given 2,000 links: the limit per host keeps
// the batch inside what it takes, and every file arrives.
TEST_F(BatchTest, AShortListenQueueStillGetsEveryLink) {
  THoldingServer host(16);
  host.Open();
  TDownloadBatch batch(settings_, queue_, {});
  batch.Start(host.Links(2000), dir_.Path().string(), ".jpg");
  RunToTheEnd(batch);
  size_t shown = 0;
  for (const auto& failure : batch.Failures()) {
    if (++shown <= 5) ADD_FAILURE() << failure.link << ": " << failure.reason;
  }
  EXPECT_EQ(batch.Failed(), 0);
  EXPECT_EQ(batch.Downloaded(), 2000);
  EXPECT_LE(host.MostInside(), 6);
}

}  // namespace
}  // namespace quorvane
