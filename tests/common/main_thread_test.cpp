// The hand-over to the main thread, in the queue version tests drain by hand.
#include "common/main_thread.h"

#include <gtest/gtest.h>

#include <future>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

namespace quorvane {
namespace {

using namespace std::chrono_literals;

TEST(MainThreadQueue, RunsAtOnceOnTheMainThread) {
  TMainThreadQueue queue;
  int runs = 0;
  EXPECT_TRUE(queue.Synchronize([&] { ++runs; }));
  EXPECT_EQ(runs, 1);
  EXPECT_THROW(queue.Synchronize([] { throw std::runtime_error("boom"); }), std::runtime_error);
  queue.Close();
  EXPECT_FALSE(queue.Synchronize([&] { ++runs; }));
  EXPECT_EQ(runs, 1);
}

TEST(MainThreadQueue, WorkerWaitsUntilTheMainThreadRanItsCall) {
  TMainThreadQueue queue;
  std::vector<std::string> log;  // touched on the main thread only
  auto worker = std::async(std::launch::async, [&] {
    const bool first = queue.Synchronize([&] { log.push_back("a"); });
    const bool second = queue.Synchronize([&] { log.push_back("b"); });
    return first && second;
  });
  ASSERT_TRUE(queue.WaitForPending(1, 10s));
  EXPECT_TRUE(log.empty());
  EXPECT_EQ(worker.wait_for(50ms), std::future_status::timeout);  // still waiting
  EXPECT_TRUE(queue.RunOne());
  ASSERT_TRUE(queue.WaitForPending(1, 10s));
  EXPECT_TRUE(queue.RunOne());
  EXPECT_TRUE(worker.get());
  EXPECT_EQ(log, (std::vector<std::string>{"a", "b"}));
  EXPECT_FALSE(queue.RunOne());
}

TEST(MainThreadQueue, CallsRunInTheOrderTheyCame) {
  TMainThreadQueue queue;
  std::vector<int> order;
  std::vector<std::future<bool>> workers;
  for (int i = 0; i < 5; ++i) {
    workers.push_back(std::async(
        std::launch::async, [&, i] { return queue.Synchronize([&, i] { order.push_back(i); }); }));
    ASSERT_TRUE(queue.WaitForPending(static_cast<size_t>(i) + 1, 10s));
  }
  queue.ProcessPending();
  for (auto& worker : workers) EXPECT_TRUE(worker.get());
  EXPECT_EQ(order, (std::vector<int>{0, 1, 2, 3, 4}));
}

TEST(MainThreadQueue, ErrorsReachTheWorker) {
  TMainThreadQueue queue;
  auto worker = std::async(std::launch::async, [&] {
    return queue.Synchronize([] { throw std::runtime_error("no list"); });
  });
  ASSERT_TRUE(queue.WaitForPending(1, 10s));
  queue.ProcessPending();
  try {
    worker.get();
    ADD_FAILURE() << "no error";
  } catch (const std::runtime_error& error) {
    EXPECT_STREQ(error.what(), "no list");
  }
}

TEST(MainThreadQueue, CloseDropsWaitingAndLaterCalls) {
  TMainThreadQueue queue;
  int runs = 0;
  auto waiting = std::async(std::launch::async, [&] { return queue.Synchronize([&] { ++runs; }); });
  ASSERT_TRUE(queue.WaitForPending(1, 10s));
  EXPECT_FALSE(queue.Closed());
  queue.Close();
  EXPECT_TRUE(queue.Closed());
  EXPECT_FALSE(waiting.get());
  auto later = std::async(std::launch::async, [&] { return queue.Synchronize([&] { ++runs; }); });
  EXPECT_FALSE(later.get());
  EXPECT_FALSE(queue.RunOne());
  EXPECT_EQ(runs, 0);
}

// Closing while a handed-over call runs (the user closes the window from inside a message box)
// lets that call finish; its worker is not released half way.
TEST(MainThreadQueue, CloseDuringACallLetsItFinish) {
  TMainThreadQueue queue;
  bool finished = false;
  auto worker = std::async(std::launch::async, [&] {
    return queue.Synchronize([&] {
      queue.Close();
      finished = true;
    });
  });
  ASSERT_TRUE(queue.WaitForPending(1, 10s));
  EXPECT_TRUE(queue.RunOne());
  EXPECT_TRUE(worker.get());
  EXPECT_TRUE(finished);
}

// A queued call does not hold its caller: it runs later, in its place among the waiting calls.
TEST(MainThreadQueue, AQueuedCallRunsInTurnWithoutWaiting) {
  TMainThreadQueue queue;
  std::vector<std::string> log;  // touched on the main thread only
  auto worker = std::async(std::launch::async, [&] {
    const bool queued = queue.Queue([&] { log.push_back("queued"); });
    return queued && queue.Synchronize([&] { log.push_back("waited"); });
  });
  ASSERT_TRUE(queue.WaitForPending(2, 10s));
  EXPECT_TRUE(log.empty());
  EXPECT_TRUE(queue.RunOne());
  EXPECT_EQ(log, std::vector<std::string>{"queued"});
  EXPECT_TRUE(queue.RunOne());
  EXPECT_TRUE(worker.get());
  EXPECT_EQ(log, (std::vector<std::string>{"queued", "waited"}));

  EXPECT_TRUE(queue.Queue([] { throw std::runtime_error("lost"); }));  // on the main thread too
  EXPECT_TRUE(queue.RunOne());
  EXPECT_FALSE(queue.RunOne());
}

// A closed queue runs no queued call, and lets go of what each held at once.
TEST(MainThreadQueue, CloseReleasesQueuedCallsUnrun) {
  TMainThreadQueue queue;
  int runs = 0;
  auto held = std::make_shared<int>(0);
  EXPECT_TRUE(queue.Queue([&runs, held] { ++runs; }));
  EXPECT_EQ(held.use_count(), 2);
  queue.Close();
  EXPECT_EQ(held.use_count(), 1);
  EXPECT_FALSE(queue.Queue([&runs, held] { ++runs; }));
  EXPECT_EQ(held.use_count(), 1);
  EXPECT_FALSE(queue.RunOne());
  EXPECT_EQ(runs, 0);
}

}  // namespace
}  // namespace quorvane
