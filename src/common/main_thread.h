// The one way a worker thread reaches the main thread: a call handed over with Synchronize runs
// on the main thread while the worker waits, and is dropped once the window has closed.
#pragma once

#include <chrono>
#include <condition_variable>
#include <deque>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

namespace quorvane {

class IMainThread {
 public:
  virtual ~IMainThread() = default;

  // Runs call on the main thread and returns true once it has run there. Called on the main
  // thread it runs call at once; called on any other thread it waits until the main thread has
  // run it, and an exception call throws is rethrown to the caller. Once Close() has been called
  // the call is dropped (never run) and false is returned; a worker already waiting is released
  // with false. Any thread.
  virtual bool Synchronize(const std::function<void()>& call) = 0;

  // Hands call over to run on the main thread later, after the calls already waiting, and
  // returns at once, from any thread (the main thread too). Once Close() has been called the
  // call is dropped (never run): false is returned, or it is released unrun when Close() comes
  // first. An exception it throws is lost.
  virtual bool Queue(std::function<void()> call) = 0;

  // Runs the calls waiting to be handed over, among the main thread's other pending work;
  // calls may nest here. Main thread only.
  virtual void ProcessPending() = 0;

  // From now on every call is dropped, those already waiting included (a call already running
  // finishes). Main thread only.
  virtual void Close() = 0;

  // True once Close() has been called. Any thread.
  virtual bool Closed() const = 0;
};

// The hand-over as a queue of waiting calls. The main thread runs them with RunOne() or
// ProcessPending(); a subclass hears of each new call through Wake() to get the main thread to
// run it. On its own (Wake() doing nothing) it is the version tests drain by hand.
class TMainThreadQueue : public IMainThread {
 public:
  // The thread that constructs the queue is its main thread.
  TMainThreadQueue();
  ~TMainThreadQueue() override;
  TMainThreadQueue(const TMainThreadQueue&) = delete;
  TMainThreadQueue& operator=(const TMainThreadQueue&) = delete;

  bool Synchronize(const std::function<void()>& call) override;
  bool Queue(std::function<void()> call) override;
  // Runs every waiting call, those queued meanwhile included, in the order they came.
  void ProcessPending() override;
  void Close() override;
  bool Closed() const override;

  // Runs the oldest waiting call; false when none was waiting. Main thread only.
  bool RunOne();
  // Waits until at least count calls are waiting; false when the time runs out first. For tests.
  bool WaitForPending(size_t count, std::chrono::milliseconds limit);
  size_t PendingCount() const;
  bool IsMainThread() const { return std::this_thread::get_id() == main_thread_; }

 protected:
  // Called with the queue's lock held, once for every call queued while the queue is open.
  virtual void Wake() {}

 private:
  struct Job;
  // Puts job at the back of the queue and wakes the main thread; false once closed. Call with
  // mutex_ held.
  bool Enqueue(const std::shared_ptr<Job>& job);

  const std::thread::id main_thread_;
  mutable std::mutex mutex_;
  std::condition_variable queued_;  // a call joined the queue
  std::deque<std::shared_ptr<Job>> waiting_;
  bool closed_ = false;
};

}  // namespace quorvane
