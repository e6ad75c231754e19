// The waits for a busy host: the Retry-After a server sends, the wait in the user's words, and
// a record whose waits STOP and closing end. The shared waits of a batch's links are tried
// against the test server in batch_test.cpp.
#include "download/busy_hosts.h"

#include <gtest/gtest.h>

#include <thread>

namespace quorvane {
namespace {

using namespace std::chrono_literals;

TEST(WaitText, SaysAWaitInTheLargestUnitsThatFit) {
  const struct {
    std::chrono::seconds wait;
    const char* text;
  } cases[] = {
      {0s, "0 s"},         {45s, "45 s"},        {59s, "59 s"},          {60s, "1 min"},
      {90s, "1 min 30 s"}, {300s, "5 min"},      {3599s, "59 min 59 s"}, {3600s, "1 h"},
      {3629s, "1 h"},      {3630s, "1 h 1 min"}, {7199s, "2 h"},         {9000s, "2 h 30 min"},
      {86400s, "24 h"},    {-5s, "0 s"},
  };
  for (const auto& c : cases) EXPECT_EQ(WaitText(c.wait), c.text) << c.wait.count();
}

TEST(RetryAfter, ReadsSecondsAndTheThreeFormsOfAnHttpDate) {
  // Sun, 06 Nov 1994 08:49:37 GMT.
  const auto now = std::chrono::sys_days(std::chrono::year(1994) / 11 / 6) + 8h + 49min + 37s;
  const struct {
    std::vector<std::string> headers;
    std::optional<std::chrono::seconds> wait;
  } cases[] = {
      {{"Retry-After: 120"}, 120s},
      {{"retry-after:7"}, 7s},
      {{"Content-Type: text/plain", "RETRY-AFTER:   3600  "}, 3600s},
      {{"Retry-After: 99999999999999999999"}, 366 * 24h},  // no overflow: a year at most
      {{"Retry-After: Sun, 06 Nov 1994 09:49:37 GMT"}, 1h},
      {{"Retry-After: Sunday, 06-Nov-94 08:50:07 GMT"}, 30s},
      {{"Retry-After: Sun Nov  6 08:49:42 1994"}, 5s},
      {{"Retry-After: Sat, 05 Nov 1994 08:49:37 GMT"}, 0s},            // already past
      {{"Retry-After: Sun, 31 Nov 1994 08:49:37 GMT"}, std::nullopt},  // no such day
      {{"Retry-After: Sun, 06 Nov 1994 25:49:37 GMT"}, std::nullopt},
      {{"Retry-After: soon"}, std::nullopt},
      {{"Retry-After: -5"}, std::nullopt},
      {{"Retry-After-Not: 5"}, std::nullopt},
      {{"Retry-After: soon", "Retry-After: 4"}, 4s},  // the first readable one
      {{}, std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.headers.empty() ? "" : c.headers.back());
    EXPECT_EQ(RetryAfter(c.headers, now), c.wait);
  }
}

// A Retry-After beyond the longest wait fails the link at once and every other link of the
// host at its turn, naming the wait; within it, the host's links wait for the same moment.
TEST(BusyHosts, AWaitBeyondTheLongestFailsTheHostsLinksAtOnce) {
  TBusyHosts hosts(10s);
  TBusyHosts::TLink first(hosts, "http://a.example:80");
  ASSERT_TRUE(first.Turn());
  EXPECT_FALSE(first.Busy(1, 11s));
  EXPECT_EQ(first.Why(), "the server asks to wait 11 s");
  TBusyHosts::TLink second(hosts, "http://a.example:80");
  EXPECT_FALSE(second.Turn());
  EXPECT_EQ(second.Why(), "the server asks to wait 11 s");
  TBusyHosts::TLink elsewhere(hosts, "http://b.example:80");
  EXPECT_TRUE(elsewhere.Turn()) << "another host is not held";
  // A new batch asks the host afresh.
  hosts.Forget();
  TBusyHosts::TLink later(hosts, "http://a.example:80");
  EXPECT_TRUE(later.Turn());
}

// A host's busy rounds in a row are the host's, not each link's: once it has answered busy
// kDownloadTries rounds, a link that finds it so fails at its first busy answer, and an answer
// that is not busy starts the rounds again.
TEST(BusyHosts, AHostThatStaysBusyUsesUpItsRoundsForEveryLink) {
  TBusyHosts hosts;
  const std::string host = "http://a.example:80";
  TBusyHosts::TLink first(hosts, host);
  for (int attempt = 1; attempt < kDownloadTries; ++attempt) {
    ASSERT_TRUE(first.Turn());
    EXPECT_TRUE(first.Busy(attempt, 0s)) << attempt;
  }
  ASSERT_TRUE(first.Turn());
  EXPECT_FALSE(first.Busy(kDownloadTries, 0s));
  EXPECT_EQ(first.Why(), "") << "the answer says why";
  TBusyHosts::TLink next(hosts, host);
  ASSERT_TRUE(next.Turn());
  EXPECT_FALSE(next.Busy(1, 0s)) << "its first try, but the host's last round";
  // The host answers: the next link has every round again.
  TBusyHosts::TLink served(hosts, host);
  ASSERT_TRUE(served.Turn());
  served.Answered();
  TBusyHosts::TLink fresh(hosts, host);
  ASSERT_TRUE(fresh.Turn());
  EXPECT_TRUE(fresh.Busy(1, 0s));
}

// STOP (Interrupt) ends a wait at once, for a busy host as for a lost connection; links made
// after it wait as usual. Closing fails every later wait too. Without the interruption each
// wait here would last an hour, past any test's time limit.
TEST(BusyHosts, InterruptAndCloseEndTheWaitsAtOnce) {
  TBusyHosts hosts(2h);
  const std::string host = "http://a.example:80";
  TBusyHosts::TLink busy(hosts, host);
  ASSERT_TRUE(busy.Turn());
  ASSERT_TRUE(busy.Busy(1, 1h));
  TBusyHosts::TLink lost(hosts, "http://b.example:80");
  bool turn = true;
  bool paused = true;
  std::thread waiting_turn([&] { turn = busy.Turn(); });
  std::thread waiting_pause([&] { paused = lost.Pause(1h); });
  hosts.Interrupt();
  waiting_turn.join();
  waiting_pause.join();
  EXPECT_FALSE(turn);
  EXPECT_EQ(busy.Why(), "stopped while waiting for the server");
  EXPECT_FALSE(paused);
  EXPECT_EQ(lost.Why(), "stopped while waiting for the server");

  TBusyHosts::TLink after(hosts, "http://b.example:80");
  EXPECT_TRUE(after.Pause(0ms));
  hosts.Close();
  EXPECT_FALSE(after.Pause(1h));
  TBusyHosts::TLink closed(hosts, "http://c.example:80");
  EXPECT_FALSE(closed.Turn());
  EXPECT_EQ(closed.Why(), "stopped while waiting for the server");
}

}  // namespace
}  // namespace quorvane
