// Keeps the window live from inside long work on the main thread without paying for a pass of
// event processing, and the repaint that comes with it, at every small step: the work asks at
// each step, and a pass runs at most about once a frame.
#pragma once

#include <chrono>
#include <functional>

namespace quorvane {

class TEventPace {
 public:
  using Clock = std::chrono::steady_clock;
  // About one frame of a 60 Hz screen: a click, a key or a close is served within a frame.
  static constexpr std::chrono::milliseconds kFrame{16};

  explicit TEventPace(std::chrono::milliseconds interval = kFrame) : interval_(interval) {}

  // True when the interval has gone by since the last pass ended (always, before the first
  // pass), unless a pass is under way: a step reached again from inside a pass (an event handler
  // that ends up in the same kind of work) leaves the events to the pass below it instead of
  // nesting a second one. Never throws; main thread.
  bool Due() const { return !in_pass_ && (!passed_ || Clock::now() - last_pass_ >= interval_); }

  // Runs process (a pass of event processing) now, and counts the interval afresh from its end,
  // however it ends. Lets process's errors through. Main thread.
  void Pass(const std::function<void()>& process);

  // Pass(process) when Due(); returns whether it ran. Main thread.
  bool PassIfDue(const std::function<void()>& process) {
    if (!Due()) return false;
    Pass(process);
    return true;
  }

 private:
  struct TPassScope;

  std::chrono::milliseconds interval_;
  Clock::time_point last_pass_;
  bool passed_ = false;
  bool in_pass_ = false;
};

}  // namespace quorvane
