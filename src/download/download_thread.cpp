#include "download/download_thread.h"

#include <atomic>
#include <condition_variable>
#include <exception>
#include <mutex>
#include <thread>

#include "download/download_to_file.h"

namespace quorvane {
namespace {

std::atomic<int> running_workers{0};

}  // namespace

// A created worker waits here until it is started or abandoned.
struct tdownloadthread::TStartGate {
  enum class Decision { kNone, kStart, kAbandon };
  void Decide(Decision decision) {
    {
      std::lock_guard lock(mutex);
      this->decision = decision;
    }
    decided.notify_one();
  }
  Decision Wait() {
    std::unique_lock lock(mutex);
    decided.wait(lock, [this] { return decision != Decision::kNone; });
    return decision;
  }
  std::mutex mutex;
  std::condition_variable decided;
  Decision decision = Decision::kNone;
};

tdownloadthread::tdownloadthread(std::shared_ptr<const DownloadSettings> settings,
                                 std::shared_ptr<IMainThread> main_thread, TReports reports)
    : settings_(std::move(settings)),
      main_thread_(std::move(main_thread)),
      reports_(std::move(reports)),
      gate_(std::make_shared<TStartGate>()) {}

tdownloadthread::~tdownloadthread() = default;

tdownloadthread* tdownloadthread::CreateSuspended(std::shared_ptr<const DownloadSettings> settings,
                                                  std::shared_ptr<IMainThread> main_thread,
                                                  TReports reports) {
  std::shared_ptr<tdownloadthread> worker(
      new tdownloadthread(std::move(settings), std::move(main_thread), std::move(reports)));
  tdownloadthread* const handle = worker.get();
  running_workers.fetch_add(1);
  try {
    // The thread holds the only owning reference: the worker releases itself when it ends.
    std::thread(&tdownloadthread::ThreadMain, std::move(worker)).detach();
  } catch (...) {
    running_workers.fetch_sub(1);
    throw;
  }
  return handle;
}

void tdownloadthread::Start() { gate_->Decide(TStartGate::Decision::kStart); }

void tdownloadthread::Abandon() { gate_->Decide(TStartGate::Decision::kAbandon); }

int tdownloadthread::Running() { return running_workers.load(); }

void tdownloadthread::ThreadMain(std::shared_ptr<tdownloadthread> self) {
  if (self->gate_->Wait() == TStartGate::Decision::kStart) {
    self->Execute();
    try {
      self->DoTerminate();
    } catch (...) {
      // An error of the termination handler has nowhere to go from a worker.
    }
  }
  self.reset();
  running_workers.fetch_sub(1);
}

void tdownloadthread::Execute() {
  try {
    bool ok = false;
    try {
      ok = DownloadToFile(ImageURL, FileName, *settings_, &Report);
    } catch (const std::exception& error) {
      Report.failure = error.what();
      throw;
    }
    main_thread_->Synchronize([&] {
      if (reports_.outcome) reports_.outcome(*this, ok);
    });
  } catch (...) {
    try {
      main_thread_->Synchronize([&] {
        if (reports_.failure) reports_.failure(*this);
      });
    } catch (...) {
      // A failing failure report has nowhere left to go.
    }
  }
}

void tdownloadthread::DoTerminate() {
  // Held for the call: the handler may let this worker's own waiting end report run (nested),
  // after which the worker thread lets go of it.
  const std::shared_ptr<tdownloadthread> keep = shared_from_this();
  main_thread_->Synchronize([&] {
    if (OnTerminate) OnTerminate(*this);
  });
}

}  // namespace quorvane
