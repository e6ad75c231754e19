#include "app/event_pace.h"

namespace quorvane {

// Marks a pass under way, and its end however the pass ends, errors included.
struct TEventPace::TPassScope {
  explicit TPassScope(TEventPace& pace) : pace_(pace), outer_(pace.in_pass_) {
    pace_.in_pass_ = true;
  }
  ~TPassScope() {
    pace_.in_pass_ = outer_;
    pace_.passed_ = true;
    pace_.last_pass_ = Clock::now();
  }
  TPassScope(const TPassScope&) = delete;
  TPassScope& operator=(const TPassScope&) = delete;

 private:
  TEventPace& pace_;
  const bool outer_;
};

void TEventPace::Pass(const std::function<void()>& process) {
  const TPassScope scope(*this);
  process();
}

}  // namespace quorvane
