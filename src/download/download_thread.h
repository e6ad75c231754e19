// tdownloadthread: one worker thread per image of a download batch (a thread whose worker has
// ended may then run the next worker made). It runs DownloadToFile and hands what it reports to
// the main thread without waiting there: the outcome (or failure), which hands over the end
// report when it has run; after the window has closed those reports are dropped.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "common/main_thread.h"
#include "download/download_settings.h"
#include "download/download_to_file.h"
#include "net/transfer.h"

namespace quorvane {

// One link of a batch and where it is saved.
struct TBatchItem {
  std::string link;
  std::string path;       // TargetPath(folder, number, link, by_path)
  std::string page;       // the Referer; empty: none
  bool accepted = false;  // the path passes the format list
};

class tdownloadthread : public std::enable_shared_from_this<tdownloadthread> {
 public:
  // What a worker reports; each but finished runs on the main thread through the hand-over,
  // one hand-over each, in this order. Any may be left empty.
  struct TReports {
    // The download is over and its outcome not yet reported: runs on the worker's own thread,
    // before the outcome or failure report, so that a link waiting for this worker's host can
    // start without a round through the main thread. Must not throw.
    std::function<void(tdownloadthread& worker)> finished;
    // The download's result: true when the file was written.
    std::function<void(tdownloadthread& worker, bool ok)> outcome;
    // DownloadToFile raised an error, or applying the outcome did.
    std::function<void(tdownloadthread& worker)> failure;
    // The end report (the termination handler): after the outcome or failure, or when STOP
    // makes it early (DoTerminate); a worker released by STOP makes it again at its end.
    std::function<void(tdownloadthread& worker)> ended;
  };

  // Creates the worker for item's link, saved at item's path with item's page as Referer, its
  // transfer sharing what net holds and its waits for a busy host busy_hosts (none: its own),
  // with its thread, which waits until Start() (or Abandon()). The worker keeps settings,
  // main_thread and busy_hosts alive for as long as it runs.
  // Throws std::system_error when the system refuses a new thread. Main thread.
  static tdownloadthread* CreateSuspended(std::shared_ptr<const DownloadSettings> settings,
                                          std::shared_ptr<IMainThread> main_thread,
                                          const TBatchItem& item, TNetSetup net, TReports reports,
                                          std::shared_ptr<TBusyHosts> busy_hosts = nullptr);

  // Lets the worker run: the download, the outcome report, then the end report; after that it
  // releases itself. Call once, on the main thread.
  void Start();
  // Ends a worker that was never started, without a download or any report. Main thread.
  void Abandon();

  // The end report made early, as STOP does: runs the ended report on the main thread. Called
  // on the main thread it runs at once (and lets its errors through). The worker's own end
  // report is handed over when its outcome has run, and dropped once the window has closed.
  void DoTerminate();

  // Workers not yet over: made, and neither abandoned nor through their end report (or rid of
  // it by the window's closing). Any thread.
  static int Running();
  // Threads whose worker has ended, waiting a while for the next. Any thread.
  static size_t IdleThreads();

  // The stack each worker's thread gets: enough for libcurl, OpenSSL and the resolver, a small
  // part of the system's default, so that hundreds of threads cost little to make and the C
  // library can keep many stacks for the next ones.
  static constexpr size_t kStackSize = 512 * 1024;

  // The link as listed and the full target path.
  const std::string ImageURL;
  const std::string FileName;
  // What the download came to: the file's size, or why it failed (DownloadToFile's reason, or
  // the text of the error it raised). Written by the worker before its outcome or failure
  // report, read by those reports.
  TDownloadReport Report;
  ~tdownloadthread();

 private:
  struct TStartGate;
  tdownloadthread(std::shared_ptr<const DownloadSettings> settings,
                  std::shared_ptr<IMainThread> main_thread, const TBatchItem& item, TNetSetup net,
                  TReports reports, std::shared_ptr<TBusyHosts> busy_hosts);
  // A thread's life: worker runs (ThreadMain); then the thread waits a while for the next
  // worker CreateSuspended makes, and runs that one, until none comes.
  static void ThreadLoop(std::shared_ptr<tdownloadthread> worker);
  static void ThreadMain(std::shared_ptr<tdownloadthread> self);
  // The download and the finished report, on the worker's thread.
  void Execute();
  // Queues report to run on the main thread (IMainThread::Queue), holding the worker until it
  // has run or been dropped.
  void HandOver(void (tdownloadthread::*report)());
  // The reports, each one hand-over on the main thread; each hands over the next: the outcome,
  // a failure when DownloadToFile raised or the outcome report did, then the end report.
  void ReportOutcome();
  void ReportFailure();
  void ReportEnd();

  const std::shared_ptr<const DownloadSettings> settings_;
  const std::shared_ptr<IMainThread> main_thread_;
  // The page the image sits on, sent as Referer (empty: none), and what the download shares
  // with the batch's others and the certificates it trusts.
  const std::string referer_;
  const TNetSetup net_;
  const TReports reports_;
  const std::shared_ptr<TBusyHosts> busy_hosts_;  // null: the download keeps its own
  const std::shared_ptr<TStartGate> gate_;
  // What Execute came to, for the reports: the file was written; DownloadToFile raised.
  bool ok_ = false;
  bool raised_ = false;
};

}  // namespace quorvane
