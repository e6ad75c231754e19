// A door that server handlers wait at until the test opens it (or a minute passes, so a broken
// test cannot hang the server at shut-down).
#pragma once

#include <chrono>
#include <condition_variable>
#include <mutex>

namespace quorvane::test {

class TGate {
 public:
  void Open() {
    std::lock_guard lock(mutex_);
    open_ = true;
    changed_.notify_all();
  }
  void Close() {
    std::lock_guard lock(mutex_);
    open_ = false;
  }
  // True when the gate opened within limit.
  bool WaitOpen(std::chrono::milliseconds limit = std::chrono::seconds(60)) {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, limit, [this] { return open_; });
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  bool open_ = false;
};

}  // namespace quorvane::test
