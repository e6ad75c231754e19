// The two settings download workers need while they run: the receive time-out and whether
// HTML bodies are refused. The main thread writes them; workers only read, each field one
// atomic word, so neither side ever waits for the other.
#pragma once

#include <atomic>

namespace quorvane {

class DownloadSettings {
 public:
  // Seconds without a byte before a transfer gives up; 0 means no receive time-out.
  int TimeOut() const { return time_out_.load(std::memory_order_relaxed); }
  bool BlockHtml() const { return block_html_.load(std::memory_order_relaxed); }

  // Main thread only.
  void SetTimeOut(int seconds) { time_out_.store(seconds, std::memory_order_relaxed); }
  void SetBlockHtml(bool block) { block_html_.store(block, std::memory_order_relaxed); }

 private:
  std::atomic<int> time_out_{10};
  std::atomic<bool> block_html_{false};
};

static_assert(std::atomic<int>::is_always_lock_free && std::atomic<bool>::is_always_lock_free);

}  // namespace quorvane
