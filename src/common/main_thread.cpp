/*
 * Hands calls from worker threads to the main thread through a locked queue of jobs. Synchronize
 * and Queue add a job through Enqueue; RunOne takes the oldest, runs it without the lock and marks
 * it done, which releases a waiting worker. mutex_ guards the queue, the closed flag and the jobs'
 * states. Close marks the jobs still waiting as dropped, so their workers are released too.
 */
#include "common/main_thread.h"

namespace quorvane {

// Shared by the queue and a waiting caller, so it lives until both have let go. state goes from
// kWaiting to kRunning to kDone, or from kWaiting to kDropped.
struct TMainThreadQueue::Job {
  explicit Job(std::function<void()> call_in) : call(std::move(call_in)) {}
  enum class TState { kWaiting, kRunning, kDone, kDropped };
  std::function<void()> call;
  TState state = TState::kWaiting;
  std::exception_ptr error;
  // One per call: finishing a call wakes its own worker, not every worker that waits.
  std::condition_variable finished;
};

TMainThreadQueue::TMainThreadQueue() : main_thread_(std::this_thread::get_id()) {}

TMainThreadQueue::~TMainThreadQueue() { Close(); }

bool TMainThreadQueue::Synchronize(const std::function<void()>& call) {
  if (IsMainThread()) {
    {
      std::lock_guard lock(mutex_);
      if (closed_) return false;
    }
    // Waiting for a job here would block the very thread that has to run it, so the call runs
    // directly, with the lock released so that it may use the queue itself.
    call();
    return true;
  }
  auto job = std::make_shared<Job>(call);
  std::unique_lock lock(mutex_);
  if (!Enqueue(job)) return false;
  job->finished.wait(lock, [&] {
    return job->state == Job::TState::kDone || job->state == Job::TState::kDropped;
  });
  if (job->state == Job::TState::kDropped) return false;
  if (job->error) std::rethrow_exception(job->error);
  return true;
}

bool TMainThreadQueue::Queue(std::function<void()> call) {
  // Made before the lock, so a dropped call is released after the lock has been let go.
  auto job = std::make_shared<Job>(std::move(call));
  std::lock_guard lock(mutex_);
  return Enqueue(job);
}

bool TMainThreadQueue::Enqueue(const std::shared_ptr<Job>& job) {
  if (closed_) return false;
  waiting_.push_back(job);
  Wake();
  queued_.notify_all();
  return true;
}

bool TMainThreadQueue::RunOne() {
  std::shared_ptr<Job> job;
  {
    std::lock_guard lock(mutex_);
    if (closed_ || waiting_.empty()) return false;
    job = std::move(waiting_.front());
    waiting_.pop_front();
    job->state = Job::TState::kRunning;
  }
  try {
    job->call();
  } catch (...) {
    // Kept for Synchronize to rethrow on the worker. It is stored before kDone is set under the
    // lock, so the woken worker sees it.
    job->error = std::current_exception();
  }
  std::lock_guard lock(mutex_);
  job->state = Job::TState::kDone;
  job->finished.notify_one();
  return true;
}

void TMainThreadQueue::ProcessPending() {
  while (RunOne()) {
  }
}

void TMainThreadQueue::Close() {
  // Released after the lock: a queued call may hold the last reference to what it reports on.
  std::deque<std::shared_ptr<Job>> dropped;
  std::lock_guard lock(mutex_);
  closed_ = true;
  for (const auto& job : waiting_) {
    job->state = Job::TState::kDropped;
    job->finished.notify_one();
  }
  dropped.swap(waiting_);
}

bool TMainThreadQueue::Closed() const {
  std::lock_guard lock(mutex_);
  return closed_;
}

bool TMainThreadQueue::WaitForPending(size_t count, std::chrono::milliseconds limit) {
  std::unique_lock lock(mutex_);
  return queued_.wait_for(lock, limit, [&] { return waiting_.size() >= count; });
}

size_t TMainThreadQueue::PendingCount() const {
  std::lock_guard lock(mutex_);
  return waiting_.size();
}

}  // namespace quorvane
