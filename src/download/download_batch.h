// A download batch: the links of a list turned into numbered files in a folder, one worker per
// accepted link, and what the batch came to. The window and the command line both drive it from
// their main thread; the workers report through the hand-over to that thread.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "common/main_thread.h"
#include "download/download_settings.h"
#include "download/download_thread.h"
#include "net/transfer.h"

namespace quorvane {

// The workers whose end has not been reported yet; the list does not own them.
using TThreadList = std::vector<tdownloadthread*>;

// One link handed to a batch, with what the search knew of it.
struct TBatchLink {
  std::string address;
  // The page the image sits on, sent as its Referer; empty when unknown.
  std::string page;
  // An engine's full-size address: named by its path's last segment (PathTargetName), not by
  // the whole last part of the link as a "?imgurl=" result link is.
  bool by_path = false;
};

// Numbers and names the links: link i becomes TargetPath(folder, first_number + i, address,
// by_path) and is accepted when that path passes MatchesFormatList(path, format_list), or, with
// named_by_content (files named by their content), when its file name has no extension for the
// list to judge. An empty link is left out but uses up its number. Never throws but
// std::bad_alloc; any thread.
std::vector<TBatchItem> PlanBatch(const std::vector<TBatchLink>& links, std::string_view folder,
                                  std::string_view format_list, bool named_by_content = false,
                                  size_t first_number = 0);
// Bare links, each a result link with no page known.
std::vector<TBatchLink> BareBatchLinks(const std::vector<std::string>& links);
inline std::vector<TBatchItem> PlanBatch(const std::vector<std::string>& links,
                                         std::string_view folder, std::string_view format_list) {
  return PlanBatch(BareBatchLinks(links), folder, format_list);
}

// Why item was left out: "left out by the format list (.webp)". Never throws but std::bad_alloc.
std::string RefusedReason(const TBatchItem& item);

// Descriptors one download holds at most: its socket, the resolver's pair and the file.
inline constexpr std::uint64_t kDescriptorsPerTransfer = 4;
// Descriptors left to the rest of the program (the window, its fonts, the display, pipes).
inline constexpr std::uint64_t kDescriptorsKept = 64;

// How many downloads may be in flight at once under a limit of open_files descriptors: at
// least 1. Never throws. A quarter of the descriptors, at most what kIdleTransfersKept idle
// transfers hold, is left to those: IdleTransfersTheLimitAllows of them (0 under a low limit).
int TransfersTheLimitAllows(std::uint64_t open_files);
size_t IdleTransfersTheLimitAllows(std::uint64_t open_files);

struct TBatchFailure {
  std::string link;
  std::string reason;
  bool left_out = false;  // left out by the format list: never tried
};

// How many failed and why, the most frequent reason first (ties in the order they first
// happened): "3 failed: HTTP 404 ×2, no data for 10 s ×1". The empty text when none failed.
// Never throws but std::bad_alloc.
std::string FailureSummary(const std::vector<TBatchFailure>& failures);

class TDownloadBatch {
 public:
  // What the batch tells its front end; each runs on the main thread. Any may be left empty.
  struct TEvents {
    // A link left out by the format test, during Start.
    std::function<void(const TBatchItem& item)> refused;
    // A worker was appended to Workers(); it has been started (by the batch, or by a worker
    // handing on its host's place) and has made no report yet.
    std::function<void(tdownloadthread& worker)> started;
    // The worker's download ended: ok when its file was written (worker.Report says more).
    std::function<void(tdownloadthread& worker, bool ok)> outcome;
    // DownloadToFile raised an error (the file could not be written), or outcome did.
    std::function<void(tdownloadthread& worker)> failure;
    // The worker's end report, once Workers() no longer holds it. A worker released by STOP
    // reports its end a second time when its download ends.
    std::function<void(tdownloadthread& worker)> ended;
  };

  // Call on the main thread that main_thread hands the workers' reports to. The batch must
  // outlive the workers' reports: close main_thread before destroying it while workers run.
  // net: what the workers' transfers share (DNS cache, TLS sessions) and whom they trust.
  TDownloadBatch(std::shared_ptr<const DownloadSettings> settings,
                 std::shared_ptr<IMainThread> main_thread, TEvents events, TNetSetup net = {});
  // Workers still waiting to try a busy host again give up at once.
  ~TDownloadBatch();
  TDownloadBatch(const TDownloadBatch&) = delete;
  TDownloadBatch& operator=(const TDownloadBatch&) = delete;

  // Starts a batch over links (PlanBatch, named by content as the settings' FixExtension()
  // says): the counts start again from zero, then each item in
  // order is refused (counted as failed) or given a worker. With jobs > 0, at most jobs workers
  // of the batch run at once and the rest wait their turn; 0 starts them all at once. Either way
  // no more run at once than the limit on open files allows (TransfersTheLimitAllows), read
  // here, and no more from one host (TransferHost, net/transfer.h) than the settings' PerHost(),
  // read here too: the rest wait, in the order of the list as far as their hosts allow, and a front
  // end counts them as running. A worker whose download is over hands its host's place to the
  // next link waiting for it and starts that link's worker itself, on its own thread; the main
  // thread hears of the new worker (Workers(), the started event) at the next report or call of
  // the batch. A second batch may start while workers of an earlier one still run:
  // they share Workers() and report into the new counts. The workers share their waits for a
  // busy host (TBusyHosts): what was learnt of hosts no worker waits for is forgotten here.
  // Throws std::system_error when the system
  // refuses a thread: the batch ends at that link, started workers go on. Main thread.
  void Start(const std::vector<TBatchLink>& links, std::string_view folder,
             std::string_view format_list, int jobs = 0);
  void Start(const std::vector<std::string>& links, std::string_view folder,
             std::string_view format_list, int jobs = 0) {
    Start(BareBatchLinks(links), folder, format_list, jobs);
  }
  // Adds links to the batch Start began, as if they had come at the end of its list: numbered
  // on from its last link, refused or given a worker or queued as Start's own, into the same
  // counts; so a list read while its downloads run numbers each link by its place in the list.
  // Throws std::system_error as Start does. Main thread.
  void Add(const std::vector<TBatchLink>& links);

  // The workers not yet ended (STOP makes each one's end report through DoTerminate). Main
  // thread.
  TThreadList& Workers() { return workers_; }
  // Accepted links still waiting for a worker under a jobs limit or their host's limit, and
  // those whose worker a worker started since the main thread last heard. Main thread.
  size_t Waiting() const;
  // Workers running or links waiting for one.
  bool Busy() const { return !workers_.empty() || Waiting() > 0; }
  // Brings Workers() up to date with the workers started off the main thread (each with its
  // started event); every report of the batch does so first. Once the hand-over has closed it
  // only forgets them. Main thread.
  void CatchUp();
  // Forgets the links still waiting for a worker: they are neither tried nor counted. Workers
  // already started for them join Workers() (CatchUp). Main thread.
  void DropWaiting();
  // STOP: drops the links still waiting (DropWaiting), ends the waits of the workers waiting
  // to try a busy host again (each fails: "stopped while waiting for the server"), then makes
  // the end report of every worker in Workers(), from the last to the first, so that each leaves
  // the list at once. Other workers are not stopped: each goes on with its download, makes its
  // outcome report when done
  // and its end report a second time, which finds nothing to remove. An end report may let
  // others run nested inside it (the front end's ended event processing pending reports), so
  // the list can shrink by more than one entry a step; and the batch may even be destroyed
  // inside one, after which Stop returns at once. Main thread.
  void Stop();

  // What the current batch came to so far.
  int Downloaded() const { return downloaded_; }
  // Failures, the links left out by the format list included.
  int Failed() const { return static_cast<int>(failures_.size()); }
  // Of those, the links left out by the format list.
  int LeftOut() const { return left_out_; }
  std::uint64_t Bytes() const { return bytes_; }
  const std::vector<TBatchFailure>& Failures() const { return failures_; }

 private:
  // The links waiting for a worker and the places of each host and of the batch, shared with
  // the workers (download_batch.cpp).
  struct TDispatch;

  // The workers' reports, each passed on to the event of the same name.
  void Outcome(tdownloadthread& worker, bool ok);
  void Failure(tdownloadthread& worker);
  void Ended(tdownloadthread& worker);
  // Gives the worker's place back to its host (when its finished report has not) and starts
  // what may start now.
  void ReleaseHost(tdownloadthread& worker);
  // Refuses each item the format list left out or hands it to a worker or the queue (Start).
  void Take(std::vector<TBatchItem> items);

  const std::shared_ptr<const DownloadSettings> settings_;
  const TEvents events_;
  const std::shared_ptr<TDispatch> dispatch_;
  TThreadList workers_;
  int downloaded_ = 0;
  int left_out_ = 0;
  std::uint64_t bytes_ = 0;
  std::vector<TBatchFailure> failures_;
  // The current batch's folder and format list, and the number its next added link takes.
  std::string folder_;
  std::string format_list_;
  size_t next_number_ = 0;
  // False once the batch is destroyed: what Stop checks after each end report it makes.
  const std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace quorvane
