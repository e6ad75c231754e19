// tdownloadthread: one worker thread per image of a download batch. It runs DownloadToFile and
// hands everything it reports (outcome, failure, end report) to the main thread, waiting until
// each has run there; after the window has closed those reports are dropped.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "common/main_thread.h"
#include "download/download_settings.h"
#include "download/download_to_file.h"
#include "net/transfer.h"

namespace quorvane {

class tdownloadthread : public std::enable_shared_from_this<tdownloadthread> {
 public:
  // What a worker reports; each runs on the main thread through the hand-over.
  struct TReports {
    // The download's result: true when the file was written.
    std::function<void(tdownloadthread& worker, bool ok)> outcome;
    // DownloadToFile raised an error, or applying the outcome did.
    std::function<void(tdownloadthread& worker)> failure;
  };

  // Creates the worker with its thread, which waits until Start() (or Abandon()). The worker
  // keeps settings and main_thread alive for as long as it runs.
  // Throws std::system_error when the system refuses a new thread. Main thread.
  static tdownloadthread* CreateSuspended(std::shared_ptr<const DownloadSettings> settings,
                                          std::shared_ptr<IMainThread> main_thread,
                                          TReports reports);

  // Lets the worker run: the download, the outcome report, then the end report; after that it
  // releases itself. Call once, on the main thread.
  void Start();
  // Ends a worker that was never started, without a download or any report. Main thread.
  void Abandon();

  // The end report: runs OnTerminate on the main thread. Called on the main thread it runs at
  // once (and lets its errors through); the worker's own call waits for the main thread and is
  // dropped once the window has closed.
  void DoTerminate();

  // Workers whose thread has not yet finished. Any thread.
  static int Running();

  // The link as listed and the full target path; set before Start().
  std::string ImageURL;
  std::string FileName;
  // The page the image sits on, sent as Referer; empty: none. Set before Start().
  std::string Referer;
  // What the download shares with the batch's others and the certificates it trusts; set before
  // Start().
  TNetSetup Net;
  // What the download came to: the file's size, or why it failed (DownloadToFile's reason, or
  // the text of the error it raised). Written by the worker before its outcome or failure
  // report, read by those reports.
  TDownloadReport Report;
  // The termination handler, run by the end report on the main thread; set before Start().
  std::function<void(tdownloadthread& worker)> OnTerminate;

  ~tdownloadthread();

 private:
  struct TStartGate;
  tdownloadthread(std::shared_ptr<const DownloadSettings> settings,
                  std::shared_ptr<IMainThread> main_thread, TReports reports);
  static void ThreadMain(std::shared_ptr<tdownloadthread> self);
  void Execute();

  const std::shared_ptr<const DownloadSettings> settings_;
  const std::shared_ptr<IMainThread> main_thread_;
  const TReports reports_;
  const std::shared_ptr<TStartGate> gate_;
};

}  // namespace quorvane
