// The hosts of a download batch that answered busy (HTTP 429 or 503), shared by the batch's
// workers: until when each host asked to be left alone and how many busy rounds in a row it has
// given. The links of one host wait for the same moment instead of each paying its own wait, a
// host that stays busy costs the batch one sequence of waits rather than one per link, and a
// host that asks for more than the longest wait fails its links at once.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace quorvane {

// A download is tried at most this often: once, and twice more after a busy server's answer or
// a connection lost before the answer.
inline constexpr int kDownloadTries = 3;
// The longest a busy server is waited for unless a record is made with another.
inline constexpr std::chrono::seconds kLongestRetryWait{30};

// A wait in the user's words: "45 s", "1 min 30 s", "5 min", "1 h", "2 h 5 min" (an hour or
// more to the nearest minute). Never throws but std::bad_alloc.
std::string WaitText(std::chrono::seconds wait);

// What the first readable Retry-After header among headers asks for: its seconds, or the time
// from now to its HTTP date (IMF-fixdate, RFC 850 or asctime form, in GMT), 0 for a date
// already past; nullopt when there is none. Never throws but std::bad_alloc.
std::optional<std::chrono::seconds> RetryAfter(const std::vector<std::string>& headers,
                                               std::chrono::system_clock::time_point now);

// Thread-safe: any number of downloads on any threads share one record.
class TBusyHosts {
 public:
  using TClock = std::chrono::steady_clock;

  // longest_wait: the most a host is waited for at a time; a Retry-After beyond it fails.
  explicit TBusyHosts(std::chrono::milliseconds longest_wait = kLongestRetryWait);
  TBusyHosts(const TBusyHosts&) = delete;
  TBusyHosts& operator=(const TBusyHosts&) = delete;

  // One download's tries at host, as the record sees them: made when the download begins. Each
  // try asks for its turn (Turn), sends its request, and tells what came of it (Busy or
  // Answered). One thread.
  class TLink {
   public:
    TLink(TBusyHosts& hosts, std::string host);

    // Waits until host's shared wait is over, then the request may go: true. False at once,
    // with why() saying so, when host asked for a wait beyond the longest ("the server asks to
    // wait 1 h"), or when the record was interrupted since this link was made (before or
    // during the wait).
    bool Turn();
    // host answered this link's last request busy, on its attempt-th try (from 1), with
    // retry_after its Retry-After if any. True when the link is to try again (its next Turn
    // waits for the host); false when it fails: its tries or the host's busy rounds in a row
    // are used up (why() is empty: the answer says why), or the server asks for more than the
    // longest wait (why() says so, and the host's other links fail at their next turn too
    // until that time). The first busy answer to a request sent since the host's last wait
    // began starts its next wait, retry_after or 0.5 s then 1 s; answers to requests sent
    // before that only wait with it.
    bool Busy(int attempt, std::optional<std::chrono::seconds> retry_after);
    // host answered this link's last request, not busy: when nothing was learnt of it since the
    // request went, its busy rounds start again from none.
    void Answered();
    // Waits pause before a try of its own (a connection lost before the answer); false at once
    // when the record is interrupted, with why() saying so.
    bool Pause(std::chrono::milliseconds pause);

    // Why the link may not go on, when Turn, Busy or Pause said false; else empty.
    const std::string& Why() const { return why_; }

   private:
    TBusyHosts& hosts_;
    const std::string host_;
    const std::uint64_t stops_;  // the record's interruptions when the link was made
    std::uint64_t epoch_ = 0;    // what was known of host when the last request went
    std::string why_;
  };

  // Ends every wait of the links made so far at once: each fails (STOP). Links made after go
  // on as usual.
  void Interrupt();
  // Interrupt, and every later turn or pause fails at once too (the batch is gone).
  void Close();
  // Forgets what is known of the hosts no link waits for, so a new batch asks them afresh.
  void Forget();

 private:
  struct THost {
    TClock::time_point until;  // not asked before then
    int rounds = 0;            // busy rounds in a row
    std::uint64_t epoch = 0;   // changed at every wait begun: which answers are news
    std::string refusal;       // a wait beyond the longest asked for until `until`
    int waiting = 0;           // links waiting for `until`
  };
  bool Stopped(std::uint64_t stops) const { return closed_ || stops_ != stops; }

  const TClock::duration longest_wait_;
  std::mutex mutex_;
  std::condition_variable changed_;
  std::map<std::string, THost> hosts_;
  std::uint64_t next_epoch_ = 0;  // epochs are never reused, not even after Forget
  std::uint64_t stops_ = 0;
  bool closed_ = false;
};

}  // namespace quorvane
