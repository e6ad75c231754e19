#include "download/busy_hosts.h"

#include <algorithm>
#include <array>
#include <string_view>

#include "common/text.h"

namespace quorvane {
namespace {

constexpr char kStoppedReason[] = "stopped while waiting for the server";

bool IsDigits(std::string_view text) {
  return !text.empty() &&
         std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// Digits as a number, at most limit (a longer run of digits is limit).
std::int64_t DigitsValue(std::string_view digits, std::int64_t limit) {
  std::int64_t value = 0;
  for (const char c : digits) {
    value = value * 10 + (c - '0');
    if (value >= limit) return limit;
  }
  return value;
}

// 1..12 for the English month name text begins with ("Nov", "november"); 0 for none.
unsigned MonthOf(std::string_view text) {
  static constexpr std::array<std::string_view, 12> kMonths = {
      "jan", "feb", "mar", "apr", "may", "jun", "jul", "aug", "sep", "oct", "nov", "dec"};
  if (text.size() < 3) return 0;
  const std::string start = AsciiLower(text.substr(0, 3));
  for (size_t i = 0; i < kMonths.size(); ++i) {
    if (start == kMonths[i]) return static_cast<unsigned>(i + 1);
  }
  return 0;
}

// An HTTP date in any of its three forms: "Sun, 06 Nov 1994 08:49:37 GMT", "Sunday,
// 06-Nov-94 08:49:37 GMT", "Sun Nov  6 08:49:37 1994". Read as its parts, in any order: the
// time (h:m:s), the month's name, the day (the first number of one or two digits) and the
// year (four digits, or two: 70..99 the 1900s).
std::optional<std::chrono::sys_seconds> HttpDate(std::string_view text) {
  int day = -1;
  int year = -1;
  unsigned month = 0;
  int hour = -1;
  int minute = -1;
  int second = -1;
  while (!text.empty()) {
    const size_t end = text.find_first_of(" \t,-");
    const std::string_view token = text.substr(0, end);
    text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
    if (token.empty()) continue;
    if (token.find(':') != std::string_view::npos) {
      const size_t first = token.find(':');
      const size_t last = token.rfind(':');
      const std::string_view h = token.substr(0, first);
      const std::string_view m = token.substr(first + 1, last - first - 1);
      const std::string_view s = token.substr(last + 1);
      if (first == last || h.size() > 2 || m.size() != 2 || s.size() != 2 || !IsDigits(h) ||
          !IsDigits(m) || !IsDigits(s)) {
        return std::nullopt;
      }
      hour = static_cast<int>(DigitsValue(h, 99));
      minute = static_cast<int>(DigitsValue(m, 99));
      second = static_cast<int>(DigitsValue(s, 99));
    } else if (IsDigits(token)) {
      if (day < 0 && token.size() <= 2) {
        day = static_cast<int>(DigitsValue(token, 99));
      } else if (year < 0 && token.size() == 4) {
        year = static_cast<int>(DigitsValue(token, 9999));
      } else if (year < 0 && token.size() == 2) {
        const int two = static_cast<int>(DigitsValue(token, 99));
        year = two >= 70 ? 1900 + two : 2000 + two;
      } else {
        return std::nullopt;
      }
    } else if (const unsigned found = MonthOf(token); found != 0 && month == 0) {
      month = found;
    }
    // Any other word is the weekday or "GMT".
  }
  if (day < 0 || year < 0 || month == 0 || hour < 0 || hour > 23 || minute > 59 || second > 60) {
    return std::nullopt;
  }
  const std::chrono::year_month_day date{std::chrono::year(year), std::chrono::month(month),
                                         std::chrono::day(static_cast<unsigned>(day))};
  if (!date.ok()) return std::nullopt;
  return std::chrono::sys_days(date) + std::chrono::hours(hour) + std::chrono::minutes(minute) +
         std::chrono::seconds(second);
}

}  // namespace

std::string WaitText(std::chrono::seconds wait) {
  const std::int64_t seconds = std::max<std::int64_t>(0, wait.count());
  if (seconds < 60) return std::to_string(seconds) + " s";
  if (seconds < 3600) {
    std::string text = std::to_string(seconds / 60) + " min";
    if (seconds % 60 != 0) text += " " + std::to_string(seconds % 60) + " s";
    return text;
  }
  const std::int64_t minutes = (seconds + 30) / 60;
  std::string text = std::to_string(minutes / 60) + " h";
  if (minutes % 60 != 0) text += " " + std::to_string(minutes % 60) + " min";
  return text;
}

std::optional<std::chrono::seconds> RetryAfter(const std::vector<std::string>& headers,
                                               std::chrono::system_clock::time_point now) {
  constexpr std::string_view kName = "retry-after:";
  // More than any server means: a year.
  constexpr std::int64_t kLongest = 366 * 24 * 3600;
  for (const std::string& header : headers) {
    if (!StartsWithNoCase(header, kName)) continue;
    const std::string_view value = Trim(std::string_view(header).substr(kName.size()));
    if (IsDigits(value)) return std::chrono::seconds(DigitsValue(value, kLongest));
    if (const auto date = HttpDate(value)) {
      const auto left = std::chrono::ceil<std::chrono::seconds>(*date - now);
      return std::clamp(left, std::chrono::seconds(0), std::chrono::seconds(kLongest));
    }
  }
  return std::nullopt;
}

TBusyHosts::TBusyHosts(std::chrono::milliseconds longest_wait) : longest_wait_(longest_wait) {}

void TBusyHosts::Interrupt() {
  std::lock_guard lock(mutex_);
  ++stops_;
  changed_.notify_all();
}

void TBusyHosts::Close() {
  std::lock_guard lock(mutex_);
  closed_ = true;
  ++stops_;
  changed_.notify_all();
}

void TBusyHosts::Forget() {
  std::lock_guard lock(mutex_);
  std::erase_if(hosts_, [](const auto& entry) { return entry.second.waiting == 0; });
}

TBusyHosts::TLink::TLink(TBusyHosts& hosts, std::string host)
    : hosts_(hosts), host_(std::move(host)), stops_([&hosts] {
        std::lock_guard lock(hosts.mutex_);
        return hosts.stops_;
      }()) {}

bool TBusyHosts::TLink::Turn() {
  std::unique_lock lock(hosts_.mutex_);
  for (;;) {
    if (hosts_.Stopped(stops_)) {
      why_ = kStoppedReason;
      return false;
    }
    const auto found = hosts_.hosts_.find(host_);
    if (found == hosts_.hosts_.end()) {
      epoch_ = 0;
      return true;
    }
    // Not erased while a link waits for it (Forget and Answered leave it).
    THost& host = found->second;
    const TClock::time_point until = host.until;
    if (TClock::now() >= until) {
      epoch_ = host.epoch;
      return true;
    }
    if (!host.refusal.empty()) {
      why_ = host.refusal;
      return false;
    }
    ++host.waiting;
    hosts_.changed_.wait_until(lock, until);
    --host.waiting;
  }
}

bool TBusyHosts::TLink::Busy(int attempt, std::optional<std::chrono::seconds> retry_after) {
  std::lock_guard lock(hosts_.mutex_);
  const TClock::time_point now = TClock::now();
  THost& host = hosts_.hosts_[host_];
  if (retry_after && *retry_after > hosts_.longest_wait_) {
    host.until = std::max(host.until, now + *retry_after);
    host.refusal = "the server asks to wait " + WaitText(*retry_after);
    host.epoch = ++hosts_.next_epoch_;
    hosts_.changed_.notify_all();  // the host's waiting links fail now
    why_ = host.refusal;
    return false;
  }
  // Epoch 0: nothing learnt of the host yet, so this answer is news too.
  if (host.epoch == 0 || host.epoch == epoch_) {
    ++host.rounds;
    host.epoch = ++hosts_.next_epoch_;
    host.refusal.clear();
    if (host.rounds < kDownloadTries) {
      const TClock::duration growing = std::chrono::milliseconds(500 << (host.rounds - 1));
      host.until =
          std::max(host.until, now + (retry_after ? TClock::duration(*retry_after) : growing));
    }
  } else if (retry_after && host.rounds < kDownloadTries) {
    // An answer of the same round that asks for longer: the host's wait is the longer one.
    // Once the rounds are used up no wait is begun any more.
    host.until = std::max(host.until, now + *retry_after);
  }
  if (!host.refusal.empty() && now < host.until) {
    why_ = host.refusal;
    return false;
  }
  return attempt < kDownloadTries && host.rounds < kDownloadTries;
}

void TBusyHosts::TLink::Answered() {
  std::lock_guard lock(hosts_.mutex_);
  const auto found = hosts_.hosts_.find(host_);
  if (found == hosts_.hosts_.end() || found->second.epoch != epoch_) return;
  found->second.rounds = 0;
  if (found->second.waiting == 0 && found->second.until <= TClock::now()) {
    hosts_.hosts_.erase(found);
  }
}

bool TBusyHosts::TLink::Pause(std::chrono::milliseconds pause) {
  std::unique_lock lock(hosts_.mutex_);
  hosts_.changed_.wait_for(lock, pause, [this] { return hosts_.Stopped(stops_); });
  if (!hosts_.Stopped(stops_)) return true;
  why_ = kStoppedReason;
  return false;
}

}  // namespace quorvane
