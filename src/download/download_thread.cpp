#include "download/download_thread.h"

#include <pthread.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <exception>
#include <mutex>
#include <system_error>
#include <vector>

#include "download/download_to_file.h"

namespace quorvane {
namespace {

std::atomic<int> running_workers{0};

// The sanitizers' instrumented frames are larger: their builds keep the system's stack size.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr bool kOwnStackSize = false;
#else
constexpr bool kOwnStackSize = true;
#endif

// Starts entry(argument) on a detached thread with a stack of stack_size bytes (the system's
// when 0). Throws std::system_error when the system refuses the thread.
void StartDetachedThread(void* (*entry)(void*), void* argument, size_t stack_size) {
  pthread_attr_t attributes;
  if (const int error = pthread_attr_init(&attributes); error != 0) {
    throw std::system_error(error, std::generic_category(), "pthread_attr_init");
  }
  int error = pthread_attr_setdetachstate(&attributes, PTHREAD_CREATE_DETACHED);
  if (error == 0 && stack_size > 0) error = pthread_attr_setstacksize(&attributes, stack_size);
  pthread_t thread{};
  if (error == 0) error = pthread_create(&thread, &attributes, entry, argument);
  pthread_attr_destroy(&attributes);
  if (error != 0) throw std::system_error(error, std::generic_category(), "pthread_create");
}

// A thread whose worker has ended waits a while for the next worker before it ends: making a
// thread (and faulting in its stack and its allocator's heap) costs more than fetching a small
// picture. Each worker still has a thread of its own for as long as it runs.
struct TIdleThread {
  std::condition_variable handed;
  std::shared_ptr<tdownloadthread> next;  // set (under the cache's mutex) to wake the thread
};
struct TThreadCache {
  std::mutex mutex;
  std::vector<TIdleThread*> idle;  // the most recently idle last
};
// How many threads wait for a worker at most, and for how long.
constexpr size_t kIdleThreadsKept = 64;
constexpr std::chrono::seconds kIdleWait{2};

// Never destroyed: idle threads may still wait in it while the program exits.
TThreadCache& ThreadCache() {
  static auto* const kCache = new TThreadCache;
  return *kCache;
}

}  // namespace

// A created worker waits here until it is started or abandoned. Once decided, the worker may
// run to its end and release itself at any moment, so whoever decides holds its own reference
// to the gate for the whole call (see Decide below): the gate outlives every caller inside it.
struct tdownloadthread::TStartGate {
  enum class TDecision { kNone, kStart, kAbandon };
  static void Decide(std::shared_ptr<TStartGate> gate, TDecision decision) {
    std::lock_guard lock(gate->mutex);
    gate->decision = decision;
    gate->decided.notify_one();
  }
  TDecision Wait() {
    std::unique_lock lock(mutex);
    decided.wait(lock, [this] { return decision != TDecision::kNone; });
    return decision;
  }
  std::mutex mutex;
  std::condition_variable decided;
  TDecision decision = TDecision::kNone;
};

tdownloadthread::tdownloadthread(std::shared_ptr<const DownloadSettings> settings,
                                 std::shared_ptr<IMainThread> main_thread, const TBatchItem& item,
                                 TNetSetup net, TReports reports,
                                 std::shared_ptr<TBusyHosts> busy_hosts)
    : ImageURL(item.link),
      FileName(item.path),
      settings_(std::move(settings)),
      main_thread_(std::move(main_thread)),
      referer_(item.page),
      net_(std::move(net)),
      reports_(std::move(reports)),
      busy_hosts_(std::move(busy_hosts)),
      gate_(std::make_shared<TStartGate>()) {
  running_workers.fetch_add(1);
}

tdownloadthread::~tdownloadthread() { running_workers.fetch_sub(1); }

tdownloadthread* tdownloadthread::CreateSuspended(std::shared_ptr<const DownloadSettings> settings,
                                                  std::shared_ptr<IMainThread> main_thread,
                                                  const TBatchItem& item, TNetSetup net,
                                                  TReports reports,
                                                  std::shared_ptr<TBusyHosts> busy_hosts) {
  std::shared_ptr<tdownloadthread> worker(
      new tdownloadthread(std::move(settings), std::move(main_thread), item, std::move(net),
                          std::move(reports), std::move(busy_hosts)));
  tdownloadthread* const handle = worker.get();
  // The thread, then the reports it queues, hold the only owning references: the worker is
  // released once its last report has run or been dropped.
  {
    TThreadCache& cache = ThreadCache();
    std::lock_guard lock(cache.mutex);
    if (!cache.idle.empty()) {
      TIdleThread* const thread = cache.idle.back();
      cache.idle.pop_back();
      thread->next = std::move(worker);
      thread->handed.notify_one();
      return handle;
    }
  }
  auto owner = std::make_unique<std::shared_ptr<tdownloadthread>>(std::move(worker));
  StartDetachedThread(
      [](void* argument) -> void* {
        std::unique_ptr<std::shared_ptr<tdownloadthread>> taken(
            static_cast<std::shared_ptr<tdownloadthread>*>(argument));
        ThreadLoop(std::move(*taken));
        return nullptr;
      },
      owner.get(), kOwnStackSize ? kStackSize : 0);
  (void)owner.release();  // the thread's now
  return handle;
}

void tdownloadthread::ThreadLoop(std::shared_ptr<tdownloadthread> worker) {
  TIdleThread self;
  TThreadCache& cache = ThreadCache();
  for (;;) {
    ThreadMain(std::move(worker));
    std::unique_lock lock(cache.mutex);
    if (cache.idle.size() >= kIdleThreadsKept) return;
    cache.idle.push_back(&self);
    if (!self.handed.wait_for(lock, kIdleWait, [&] { return self.next != nullptr; })) {
      cache.idle.erase(std::find(cache.idle.begin(), cache.idle.end(), &self));
      return;
    }
    worker = std::move(self.next);
  }
}

size_t tdownloadthread::IdleThreads() {
  TThreadCache& cache = ThreadCache();
  std::lock_guard lock(cache.mutex);
  return cache.idle.size();
}

// Both copy the gate's reference before deciding: the worker (and with it gate_) may be gone
// before Decide returns.
void tdownloadthread::Start() { TStartGate::Decide(gate_, TStartGate::TDecision::kStart); }

void tdownloadthread::Abandon() { TStartGate::Decide(gate_, TStartGate::TDecision::kAbandon); }

int tdownloadthread::Running() { return running_workers.load(); }

void tdownloadthread::ThreadMain(std::shared_ptr<tdownloadthread> self) {
  if (self->gate_->Wait() == TStartGate::TDecision::kStart) {
    self->Execute();
    // The thread does not wait for its reports: it is free for the next worker at once.
    try {
      self->HandOver(self->raised_ ? &tdownloadthread::ReportFailure
                                   : &tdownloadthread::ReportOutcome);
    } catch (...) {
      // Out of memory for the hand-over: nothing can be reported any more.
    }
  }
}

void tdownloadthread::Execute() {
  try {
    ok_ =
        DownloadToFile(ImageURL, FileName, *settings_, &Report, net_, referer_, busy_hosts_.get());
  } catch (const std::exception& error) {
    Report.failure = error.what();
    raised_ = true;
  } catch (...) {
    raised_ = true;
  }
  if (reports_.finished) reports_.finished(*this);
}

void tdownloadthread::HandOver(void (tdownloadthread::*report)()) {
  // The hand-over is held for the call: the worker may hold the last reference to it.
  const std::shared_ptr<IMainThread> main_thread = main_thread_;
  main_thread->Queue([self = shared_from_this(), report] { ((*self).*report)(); });
}

void tdownloadthread::ReportOutcome() {
  try {
    if (reports_.outcome) reports_.outcome(*this, ok_);
  } catch (...) {
    HandOver(&tdownloadthread::ReportFailure);
    return;
  }
  HandOver(&tdownloadthread::ReportEnd);
}

void tdownloadthread::ReportFailure() {
  try {
    if (reports_.failure) reports_.failure(*this);
  } catch (...) {
    // A failing failure report has nowhere left to go.
  }
  HandOver(&tdownloadthread::ReportEnd);
}

void tdownloadthread::ReportEnd() {
  try {
    if (reports_.ended) reports_.ended(*this);
  } catch (...) {
    // An error of the termination handler has nowhere to go from a worker.
  }
}

void tdownloadthread::DoTerminate() {
  // Held for the call: the handler may let this worker's own queued end report run (nested),
  // which lets go of the last other reference to it.
  const std::shared_ptr<tdownloadthread> keep = shared_from_this();
  main_thread_->Synchronize([&] {
    if (reports_.ended) reports_.ended(*this);
  });
}

}  // namespace quorvane
