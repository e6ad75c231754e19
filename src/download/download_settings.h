// The settings download workers need while they run: the receive time-out, whether HTML bodies
// are refused and the speed floor. The main thread writes them; workers only read, each field one
// atomic word, so neither side ever waits for the other.
#pragma once

#include <atomic>

namespace quorvane {

class DownloadSettings {
 public:
  // Seconds without a byte before a transfer gives up; 0 means no receive time-out.
  int TimeOut() const { return time_out_.load(std::memory_order_relaxed); }
  bool BlockHtml() const { return block_html_.load(std::memory_order_relaxed); }
  // The speed floor: a download ends when fewer than MinSpeed() bytes a second arrive on average
  // over MinSpeedSpan() milliseconds (1 KB/s over 60 s unless changed).
  int MinSpeed() const { return min_speed_.load(std::memory_order_relaxed); }
  int MinSpeedSpan() const { return min_speed_span_.load(std::memory_order_relaxed); }

  // Main thread only.
  void SetTimeOut(int seconds) { time_out_.store(seconds, std::memory_order_relaxed); }
  void SetBlockHtml(bool block) { block_html_.store(block, std::memory_order_relaxed); }
  void SetSpeedFloor(int bytes_per_second, int span_ms) {
    min_speed_.store(bytes_per_second, std::memory_order_relaxed);
    min_speed_span_.store(span_ms, std::memory_order_relaxed);
  }

 private:
  std::atomic<int> time_out_{10};
  std::atomic<bool> block_html_{false};
  std::atomic<int> min_speed_{1024};
  std::atomic<int> min_speed_span_{60000};
};

static_assert(std::atomic<int>::is_always_lock_free && std::atomic<bool>::is_always_lock_free);

}  // namespace quorvane
