// tdownloadthread against a real server on 127.0.0.1, its reports handed over through the queue
// version of the main thread, which the test drains as the main thread would.
#include "download/download_thread.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "support/temp_dir.h"
#include "support/test_http_server.h"
#include "support/wait_until.h"

namespace quorvane {
namespace {

using namespace std::chrono_literals;

class DownloadThreadTest : public testing::Test {
 protected:
  void SetUp() override {
    server_.Serve({{"/cat.jpg", 200, "image/jpeg", "cat bytes"}, {"/missing.jpg", 404}});
    server_.Start(4);
    baseline_ = tdownloadthread::Running();
  }

  void TearDown() override {
    queue_->Close();  // releases any worker still waiting
    EXPECT_TRUE(WaitForWorkersToEnd());
  }

  bool WaitForWorkersToEnd() {
    return test::WaitUntil([this] { return tdownloadthread::Running() <= baseline_; }, 20s);
  }

  // A worker whose reports go to log, each noting whether it ran on the main thread; ended, when
  // given, is its end report instead of a note.
  tdownloadthread* Worker(const std::string& target, const std::string& path,
                          std::function<void(tdownloadthread&)> ended = {}) {
    tdownloadthread::TReports reports;
    reports.outcome = [this](tdownloadthread& worker, bool ok) {
      Note("outcome " + std::string(ok ? "ok " : "failed ") + worker.ImageURL);
      if (throw_in_outcome_) throw std::runtime_error("outcome could not be applied");
    };
    reports.failure = [this](tdownloadthread& worker) { Note("failure " + worker.ImageURL); };
    reports.ended =
        ended ? std::move(ended) : [this](tdownloadthread& done) { Note("end " + done.ImageURL); };
    TBatchItem item;
    item.link = target.empty() ? "" : server_.Url(target);
    item.path = path;
    return tdownloadthread::CreateSuspended(settings_, queue_, item, {}, std::move(reports));
  }

  void Note(const std::string& entry) {
    log_.push_back(entry);
    if (std::this_thread::get_id() != main_thread_) off_main_thread_ = true;
  }

  // Runs the next handed-over call once it arrives.
  void RunNext() {
    ASSERT_TRUE(queue_->WaitForPending(1, 10s));
    ASSERT_TRUE(queue_->RunOne());
  }

  test::TestHttpServer server_;
  test::TTempDir dir_;
  std::shared_ptr<DownloadSettings> settings_ = std::make_shared<DownloadSettings>();
  std::shared_ptr<TMainThreadQueue> queue_ = std::make_shared<TMainThreadQueue>();
  const std::thread::id main_thread_ = std::this_thread::get_id();
  std::vector<std::string> log_;
  bool off_main_thread_ = false;
  bool throw_in_outcome_ = false;
  int baseline_ = 0;
};

TEST_F(DownloadThreadTest, ReportsOutcomeThenEndOnTheMainThread) {
  tdownloadthread* good = Worker("/cat.jpg", dir_.File("0_cat.jpg"));
  const std::string good_url = good->ImageURL;
  good->Start();
  RunNext();
  RunNext();
  EXPECT_EQ(log_, (std::vector<std::string>{"outcome ok " + good_url, "end " + good_url}));
  EXPECT_EQ(test::ReadFileText(dir_.File("0_cat.jpg")), "cat bytes");

  log_.clear();
  tdownloadthread* bad = Worker("/missing.jpg", dir_.File("1_missing.jpg"));
  const std::string bad_url = bad->ImageURL;
  bad->Start();
  RunNext();
  RunNext();
  EXPECT_EQ(log_, (std::vector<std::string>{"outcome failed " + bad_url, "end " + bad_url}));
  EXPECT_FALSE(std::filesystem::exists(dir_.File("1_missing.jpg")));
  EXPECT_FALSE(off_main_thread_);
  EXPECT_TRUE(WaitForWorkersToEnd());
}

TEST_F(DownloadThreadTest, ErrorsBecomeTheFailureReport) {
  // The folder does not exist: DownloadToFile raises.
  tdownloadthread* worker = Worker("/cat.jpg", dir_.File("no folder/0_cat.jpg"));
  const std::string url = worker->ImageURL;
  worker->Start();
  RunNext();
  RunNext();
  EXPECT_EQ(log_, (std::vector<std::string>{"failure " + url, "end " + url}));

  // Applying the outcome fails on the main thread: the worker hears of it and reports failure.
  log_.clear();
  throw_in_outcome_ = true;
  worker = Worker("/cat.jpg", dir_.File("1_cat.jpg"));
  worker->Start();
  RunNext();
  RunNext();
  RunNext();
  EXPECT_EQ(log_, (std::vector<std::string>{"outcome ok " + url, "failure " + url, "end " + url}));
}

TEST_F(DownloadThreadTest, EndReportOnTheMainThreadRunsAtOnceAndAgainLater) {
  tdownloadthread* worker = Worker("/cat.jpg", dir_.File("0_cat.jpg"));
  const std::string url = worker->ImageURL;
  worker->Start();
  worker->DoTerminate();  // as STOP does
  EXPECT_EQ(log_, (std::vector<std::string>{"end " + url}));
  RunNext();
  RunNext();
  EXPECT_EQ(log_, (std::vector<std::string>{"end " + url, "outcome ok " + url, "end " + url}));
}

// An end report that processes pending calls lets the reports of other waiting workers run
// inside it.
TEST_F(DownloadThreadTest, EndReportsNest) {
  std::vector<std::string> urls;
  std::vector<tdownloadthread*> workers;
  for (int i = 0; i < 2; ++i) {
    workers.push_back(Worker("/cat.jpg?" + std::to_string(i),
                             dir_.File(std::to_string(i) + "_cat.jpg"),
                             [this](tdownloadthread& done) {
                               Note("end " + done.ImageURL + " begins");
                               queue_->ProcessPending();
                               Note("end " + done.ImageURL + " ends");
                             }));
    urls.push_back(workers.back()->ImageURL);
  }
  workers[0]->Start();
  ASSERT_TRUE(queue_->WaitForPending(1, 10s));
  workers[1]->Start();
  ASSERT_TRUE(queue_->WaitForPending(2, 10s));  // both outcomes, the first worker's in front
  ASSERT_TRUE(queue_->RunOne());
  ASSERT_TRUE(queue_->WaitForPending(2, 10s));  // the second outcome, then the first end report
  ASSERT_TRUE(queue_->RunOne());
  ASSERT_TRUE(queue_->WaitForPending(2, 10s));  // both end reports
  ASSERT_TRUE(queue_->RunOne());                // the first, which runs the second inside it
  EXPECT_EQ(log_,
            (std::vector<std::string>{"outcome ok " + urls[0], "outcome ok " + urls[1],
                                      "end " + urls[0] + " begins", "end " + urls[1] + " begins",
                                      "end " + urls[1] + " ends", "end " + urls[0] + " ends"}));
  EXPECT_EQ(queue_->PendingCount(), 0u);
}

TEST_F(DownloadThreadTest, NothingIsReportedAfterClose) {
  tdownloadthread* worker = Worker("/cat.jpg", dir_.File("0_cat.jpg"));
  worker->Start();
  ASSERT_TRUE(queue_->WaitForPending(1, 10s));
  queue_->Close();
  EXPECT_TRUE(WaitForWorkersToEnd());
  EXPECT_TRUE(log_.empty());
}

// A worker's thread does not wait for its reports to run: the next worker made runs on it
// instead of a new thread. The thread ends after a while unused.
TEST_F(DownloadThreadTest, AWorkersThreadRunsTheNextWorker) {
  std::vector<std::thread::id> threads;  // the thread of each worker, from its finished report
  std::mutex threads_mutex;
  const auto worker = [&](const std::string& query) {
    tdownloadthread::TReports reports;
    reports.finished = [&](tdownloadthread&) {
      std::lock_guard lock(threads_mutex);
      threads.push_back(std::this_thread::get_id());
    };
    reports.outcome = [this](tdownloadthread& done, bool ok) {
      Note("outcome " + std::string(ok ? "ok " : "failed ") + done.ImageURL);
    };
    reports.ended = [this](tdownloadthread& done) { Note("end " + done.ImageURL); };
    TBatchItem item;
    item.link = server_.Url("/cat.jpg?" + query);
    item.path = dir_.File(query + "_cat.jpg");
    return tdownloadthread::CreateSuspended(settings_, queue_, item, {}, std::move(reports));
  };
  ASSERT_TRUE(test::WaitUntil([] { return tdownloadthread::IdleThreads() == 0; }, 20s));
  tdownloadthread* first = worker("0");
  const std::string first_url = first->ImageURL;
  first->Start();
  // The outcome waits for the main thread; the thread does not.
  ASSERT_TRUE(test::WaitUntil([] { return tdownloadthread::IdleThreads() == 1; }, 10s));
  EXPECT_EQ(queue_->PendingCount(), 1u);
  tdownloadthread* second = worker("1");
  const std::string second_url = second->ImageURL;
  second->Start();
  ASSERT_TRUE(queue_->WaitForPending(2, 10s));
  for (int report = 0; report < 4; ++report) RunNext();
  EXPECT_EQ(log_, (std::vector<std::string>{"outcome ok " + first_url, "outcome ok " + second_url,
                                            "end " + first_url, "end " + second_url}));
  {
    std::lock_guard lock(threads_mutex);
    ASSERT_EQ(threads.size(), 2u);
    EXPECT_EQ(threads[0], threads[1]);
  }
  EXPECT_FALSE(off_main_thread_);
  EXPECT_TRUE(WaitForWorkersToEnd());
  EXPECT_TRUE(test::WaitUntil([] { return tdownloadthread::IdleThreads() == 0; }, 20s));
}

TEST_F(DownloadThreadTest, AbandonedWorkerEndsWithoutADownload) {
  tdownloadthread* worker = Worker("/cat.jpg", dir_.File("0_cat.jpg"));
  EXPECT_EQ(tdownloadthread::Running(), baseline_ + 1);
  worker->Abandon();
  EXPECT_TRUE(WaitForWorkersToEnd());
  EXPECT_TRUE(server_.Requests().empty());
  EXPECT_TRUE(log_.empty());
}

}  // namespace
}  // namespace quorvane
