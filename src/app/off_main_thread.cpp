#include "app/off_main_thread.h"

#include <QCoreApplication>
#include <atomic>
#include <thread>

namespace quorvane {
namespace {

std::atomic<int> running_calls{0};

void RunWorker(std::shared_ptr<IMainThread> hand_over, std::function<void()> work,
               std::function<void()> deliver) {
  work();
  try {
    (void)hand_over->Synchronize(deliver);  // false: the window has closed, nobody waits
  } catch (...) {
    // Only the hand-over itself can fail here (out of memory); the waiting side then waits on
    // for the window to close, which is all that is left to do.
  }
  // What the call owns goes before the count does, so a count of 0 means nothing is left.
  work = nullptr;
  deliver = nullptr;
  hand_over.reset();
  running_calls.fetch_sub(1);
}

}  // namespace

namespace off_main_thread_detail {

void Start(std::shared_ptr<IMainThread> hand_over, std::function<void()> work,
           std::function<void()> deliver) {
  running_calls.fetch_add(1);
  try {
    std::thread(RunWorker, std::move(hand_over), std::move(work), std::move(deliver)).detach();
  } catch (...) {
    running_calls.fetch_sub(1);
    throw;
  }
}

void Wait(const IMainThread& hand_over, const bool& delivered) {
  // Every way the window closes is an event handled here, and the result arrives as a posted
  // call: waiting for the next event misses neither.
  while (!delivered && !hand_over.Closed()) {
    QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
  }
  if (hand_over.Closed()) throw TWindowClosed{};
}

}  // namespace off_main_thread_detail

int OffMainThreadCallsRunning() { return running_calls.load(); }

}  // namespace quorvane
