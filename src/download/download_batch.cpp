#include "download/download_batch.h"

#include <algorithm>
#include <deque>
#include <exception>
#include <map>
#include <mutex>
#include <optional>
#include <unordered_map>
#include <unordered_set>

#include "common/image_format.h"
#include "common/open_files.h"
#include "common/text.h"
#include "download/batch_names.h"
#include "download/download_thread.h"

namespace quorvane {
std::vector<TBatchItem> PlanBatch(const std::vector<TBatchLink>& links, std::string_view folder,
                                  std::string_view format_list, bool named_by_content,
                                  size_t first_number) {
  std::vector<TBatchItem> items;
  items.reserve(links.size());
  for (size_t i = 0; i < links.size(); ++i) {
    const TBatchLink& link = links[i];
    if (link.address.empty()) continue;  // its number is used up all the same
    TBatchItem item;
    item.link = link.address;
    item.page = link.page;
    item.path = TargetPath(folder, static_cast<int>(first_number + i), link.address, link.by_path);
    item.accepted = MatchesFormatList(item.path, format_list);
    if (!item.accepted && named_by_content) {
      // The name's own extension, not one of the folder's.
      const size_t slash = item.path.rfind('/');
      item.accepted =
          FileExtension(slash == std::string::npos ? item.path : item.path.substr(slash + 1))
              .empty();
    }
    items.push_back(std::move(item));
  }
  return items;
}

std::vector<TBatchLink> BareBatchLinks(const std::vector<std::string>& links) {
  std::vector<TBatchLink> batch_links;
  batch_links.reserve(links.size());
  for (const std::string& link : links) batch_links.push_back({link, {}, false});
  return batch_links;
}

std::string RefusedReason(const TBatchItem& item) {
  const std::string extension = AsciiLower(FileExtension(item.path));
  return "left out by the format list (" + (extension.empty() ? "no extension" : extension) + ")";
}

namespace {

// The descriptors a limit of open_files leaves to downloads, and of those the ones for the idle
// transfers a share keeps: at most a quarter.
std::uint64_t FreeDescriptors(std::uint64_t open_files) {
  return open_files > kDescriptorsKept ? open_files - kDescriptorsKept : 0;
}
std::uint64_t IdleDescriptors(std::uint64_t open_files) {
  return std::min<std::uint64_t>(kIdleTransfersKept * kDescriptorsPerIdleTransfer,
                                 FreeDescriptors(open_files) / 4);
}

}  // namespace

int TransfersTheLimitAllows(std::uint64_t open_files) {
  const std::uint64_t free = FreeDescriptors(open_files) - IdleDescriptors(open_files);
  const std::uint64_t transfers = free / kDescriptorsPerTransfer;
  return static_cast<int>(std::clamp<std::uint64_t>(transfers, 1, 1 << 30));
}

size_t IdleTransfersTheLimitAllows(std::uint64_t open_files) {
  return static_cast<size_t>(IdleDescriptors(open_files) / kDescriptorsPerIdleTransfer);
}

std::string FailureSummary(const std::vector<TBatchFailure>& failures) {
  if (failures.empty()) return {};
  std::vector<std::pair<std::string, size_t>> reasons;  // in order of first appearance
  for (const TBatchFailure& failure : failures) {
    const std::string reason = failure.reason.empty() ? std::string("failed") : failure.reason;
    const auto found = std::find_if(reasons.begin(), reasons.end(),
                                    [&](const auto& counted) { return counted.first == reason; });
    if (found == reasons.end()) {
      reasons.emplace_back(reason, 1);
    } else {
      ++found->second;
    }
  }
  std::stable_sort(reasons.begin(), reasons.end(),
                   [](const auto& a, const auto& b) { return a.second > b.second; });
  std::string text = std::to_string(failures.size()) + " failed: ";
  for (size_t i = 0; i < reasons.size(); ++i) {
    if (i > 0) text += ", ";
    text += reasons[i].first + " \u00d7" + std::to_string(reasons[i].second);
  }
  return text;
}

// The dispatch of a batch's links to workers, under one mutex: the main thread (Start, the end
// reports, STOP) and each worker at the end of its download (its finished report) come here.
struct TDownloadBatch::TDispatch {
  // A link waiting for a worker, with its place in the order the links came in.
  struct TQueued {
    std::uint64_t order = 0;
    TBatchItem item;
  };
  // One host's workers holding its places and its links waiting for a worker.
  struct THostLine {
    int running = 0;
    std::deque<TQueued> waiting;
    std::optional<std::uint64_t> ready_at;  // its key in ready while it is there
  };
  // A worker started and not yet in the batch's Workers(); from_queue: its link had waited.
  struct TStarted {
    tdownloadthread* worker = nullptr;
    bool from_queue = false;
  };

  TDispatch(std::shared_ptr<const DownloadSettings> settings_in,
            std::shared_ptr<IMainThread> main_thread_in, TNetSetup net_in)
      : settings(std::move(settings_in)),
        main_thread(std::move(main_thread_in)),
        net(std::move(net_in)) {}

  bool HasRoom(const THostLine& line) const { return per_host == 0 || line.running < per_host; }

  // Puts host in ready when it has room and a link waiting, and forgets an idle host.
  void UpdateReady(const std::string& host) {
    const auto found = hosts.find(host);
    if (found == hosts.end()) return;
    THostLine& line = found->second;
    if (line.ready_at) {
      ready.erase(*line.ready_at);
      line.ready_at.reset();
    }
    if (!line.waiting.empty() && HasRoom(line)) {
      line.ready_at = line.waiting.front().order;
      ready.emplace(*line.ready_at, host);
    } else if (line.waiting.empty() && line.running == 0) {
      hosts.erase(found);
    }
  }

  // Makes and starts item's worker, holding a place of host. Throws std::system_error when the
  // system refuses a thread.
  void StartWorker(const TBatchItem& item, const std::string& host, bool from_queue) {
    tdownloadthread* worker =
        tdownloadthread::CreateSuspended(settings, main_thread, item, net, reports, busy_hosts);
    try {
      started.push_back({worker, from_queue});
      host_of.emplace(worker, host);
      counted.insert(worker);
    } catch (...) {
      // Undoes whichever of the three took place; the worker never runs.
      if (!started.empty() && started.back().worker == worker) started.pop_back();
      host_of.erase(worker);
      counted.erase(worker);
      worker->Abandon();
      throw;
    }
    ++hosts[host].running;
    UpdateReady(host);
    worker->Start();
  }

  // Starts the earliest waiting links whose hosts have room, as long as the batch has room.
  // A link that cannot get a thread fails, and so do all the links still waiting, so the batch
  // still comes to an end: nobody is there to raise to.
  void StartWaiting() {
    if (!open || main_thread->Closed()) return;
    while (!ready.empty() && counted.size() < static_cast<size_t>(jobs)) {
      const std::string host = ready.begin()->second;
      THostLine& line = hosts.at(host);
      const TBatchItem item = std::move(line.waiting.front().item);
      line.waiting.pop_front();
      UpdateReady(host);
      try {
        StartWorker(item, host, true);
      } catch (const std::exception& error) {
        unstarted.push_back({item.link, error.what()});
        std::vector<TQueued> rest;
        for (auto& [name, waiting_line] : hosts) {
          for (TQueued& queued : waiting_line.waiting) rest.push_back(std::move(queued));
        }
        std::sort(rest.begin(), rest.end(),
                  [](const TQueued& a, const TQueued& b) { return a.order < b.order; });
        for (const TQueued& queued : rest) unstarted.push_back({queued.item.link, error.what()});
        DropQueued();
      }
    }
  }

  // Gives worker's place back to its host, once, and starts what may start now.
  void ReleaseHost(const tdownloadthread& worker) {
    const auto found = host_of.find(&worker);
    if (found == host_of.end()) return;
    const std::string host = std::move(found->second);
    host_of.erase(found);
    if (const auto line = hosts.find(host); line != hosts.end()) --line->second.running;
    UpdateReady(host);
    StartWaiting();
  }

  // Empties every host's queue; returns how many links it held.
  size_t DropQueued() {
    size_t dropped = 0;
    ready.clear();
    for (auto line = hosts.begin(); line != hosts.end();) {
      dropped += line->second.waiting.size();
      line->second.waiting.clear();
      line->second.ready_at.reset();
      line = line->second.running == 0 ? hosts.erase(line) : std::next(line);
    }
    return dropped;
  }

  // A worker's download is over: on its own thread, before its outcome report.
  void Finished(const tdownloadthread& worker) {
    std::lock_guard lock(mutex);
    try {
      ReleaseHost(worker);
    } catch (...) {
      // Nothing on a worker's thread can take it; the waiting links start at the next report.
    }
  }

  const std::shared_ptr<const DownloadSettings> settings;
  const std::shared_ptr<IMainThread> main_thread;
  const TNetSetup net;
  tdownloadthread::TReports reports;  // each worker's, set once by the batch
  // The waits for busy hosts, which every worker of the batch shares; its own lock.
  const std::shared_ptr<TBusyHosts> busy_hosts = std::make_shared<TBusyHosts>();

  std::mutex mutex;
  bool open = true;  // false once the batch is gone: nothing starts any more
  int jobs = 0;
  int per_host = 0;
  std::map<std::string, THostLine> hosts;
  // The hosts with room for one more worker and a link waiting, by the order of that link: the
  // first is the next to start.
  std::map<std::uint64_t, std::string> ready;
  // The host of each worker still holding one of its places.
  std::unordered_map<const tdownloadthread*, std::string> host_of;
  // The workers not yet ended: what the jobs limit counts.
  std::unordered_set<const tdownloadthread*> counted;
  std::uint64_t next_order = 0;
  // Links queued, plus those started or failed from the queue that the main thread has not
  // heard of yet: what Waiting() tells.
  size_t waiting = 0;
  std::vector<TStarted> started;         // not yet in Workers(), in the order they started
  std::vector<TBatchFailure> unstarted;  // links that got no thread, not yet in the failures
};

TDownloadBatch::TDownloadBatch(std::shared_ptr<const DownloadSettings> settings,
                               std::shared_ptr<IMainThread> main_thread, TEvents events,
                               TNetSetup net)
    : settings_(settings),
      events_(std::move(events)),
      dispatch_(std::make_shared<TDispatch>(std::move(settings), std::move(main_thread),
                                            std::move(net))) {
  tdownloadthread::TReports& reports = dispatch_->reports;
  reports.finished = [weak = std::weak_ptr<TDispatch>(dispatch_)](tdownloadthread& worker) {
    if (const std::shared_ptr<TDispatch> dispatch = weak.lock()) dispatch->Finished(worker);
  };
  reports.outcome = [this](tdownloadthread& worker, bool ok) { Outcome(worker, ok); };
  reports.failure = [this](tdownloadthread& worker) { Failure(worker); };
  reports.ended = [this](tdownloadthread& worker) { Ended(worker); };
}

TDownloadBatch::~TDownloadBatch() {
  *alive_ = false;
  dispatch_->busy_hosts->Close();
  std::lock_guard lock(dispatch_->mutex);
  dispatch_->open = false;
}

void TDownloadBatch::Start(const std::vector<TBatchLink>& links, std::string_view folder,
                           std::string_view format_list, int jobs) {
  // The descriptors decide too: past them a transfer fails for want of a socket, and the
  // failure would look like the server's.
  const std::uint64_t open_files = OpenFileLimit();
  const int allowed = TransfersTheLimitAllows(open_files);
  TDispatch& dispatch = *dispatch_;
  if (dispatch.net.share) dispatch.net.share->SetIdleLimit(IdleTransfersTheLimitAllows(open_files));
  {
    std::lock_guard lock(dispatch.mutex);
    dispatch.jobs = jobs > 0 ? std::min(jobs, allowed) : allowed;
    dispatch.per_host = std::max(settings_->PerHost(), 0);
  }
  CatchUp();
  dispatch.busy_hosts->Forget();
  downloaded_ = 0;
  left_out_ = 0;
  bytes_ = 0;
  failures_.clear();
  folder_ = folder;
  format_list_ = format_list;
  next_number_ = links.size();
  Take(PlanBatch(links, folder, format_list, settings_->FixExtension()));
}

void TDownloadBatch::Add(const std::vector<TBatchLink>& links) {
  const size_t first = next_number_;
  next_number_ += links.size();
  Take(PlanBatch(links, folder_, format_list_, settings_->FixExtension(), first));
}

void TDownloadBatch::Take(std::vector<TBatchItem> items) {
  TDispatch& dispatch = *dispatch_;
  for (TBatchItem& item : items) {
    if (!item.accepted) {
      failures_.push_back({item.link, RefusedReason(item), true});
      ++left_out_;
      if (events_.refused) events_.refused(item);
      continue;
    }
    std::string host = TransferHost(item.link);
    try {
      std::lock_guard lock(dispatch.mutex);
      TDispatch::THostLine& line = dispatch.hosts[host];
      if (dispatch.counted.size() < static_cast<size_t>(dispatch.jobs) && dispatch.HasRoom(line) &&
          line.waiting.empty()) {
        dispatch.StartWorker(item, host, false);
      } else {
        line.waiting.push_back({dispatch.next_order++, std::move(item)});
        ++dispatch.waiting;
        dispatch.UpdateReady(host);
      }
    } catch (...) {
      CatchUp();
      throw;
    }
    CatchUp();
  }
}

size_t TDownloadBatch::Waiting() const {
  std::lock_guard lock(dispatch_->mutex);
  return dispatch_->waiting;
}

void TDownloadBatch::CatchUp() {
  std::vector<TDispatch::TStarted> started;
  std::vector<TBatchFailure> unstarted;
  {
    std::lock_guard lock(dispatch_->mutex);
    started.swap(dispatch_->started);
    unstarted.swap(dispatch_->unstarted);
    for (const TDispatch::TStarted& worker : started) dispatch_->waiting -= worker.from_queue;
    dispatch_->waiting -= unstarted.size();
  }
  // Once the hand-over has closed, a worker may have ended and be gone without a report.
  if (dispatch_->main_thread->Closed()) return;
  for (TBatchFailure& failure : unstarted) failures_.push_back(std::move(failure));
  workers_.reserve(workers_.size() + started.size());
  for (const TDispatch::TStarted& worker : started) workers_.push_back(worker.worker);
  if (events_.started) {
    for (const TDispatch::TStarted& worker : started) events_.started(*worker.worker);
  }
}

void TDownloadBatch::DropWaiting() {
  {
    std::lock_guard lock(dispatch_->mutex);
    dispatch_->waiting -= dispatch_->DropQueued();
  }
  CatchUp();
}

void TDownloadBatch::Stop() {
  DropWaiting();
  dispatch_->busy_hosts->Interrupt();
  const std::shared_ptr<bool> alive = alive_;
  for (size_t position = workers_.size(); position-- > 0;) {
    if (position >= workers_.size()) continue;
    workers_[position]->DoTerminate();
    if (!*alive) return;
  }
}

void TDownloadBatch::Outcome(tdownloadthread& worker, bool ok) {
  CatchUp();
  if (ok) {
    ++downloaded_;
    bytes_ += worker.Report.bytes;
  } else {
    failures_.push_back({worker.ImageURL, worker.Report.failure});
  }
  if (events_.outcome) events_.outcome(worker, ok);
  // The transfer is over: its host's next link need not wait for the end report (the worker's
  // finished report has normally let it start already).
  ReleaseHost(worker);
}

void TDownloadBatch::Failure(tdownloadthread& worker) {
  CatchUp();
  failures_.push_back({worker.ImageURL, worker.Report.failure});
  if (events_.failure) events_.failure(worker);
  ReleaseHost(worker);
}

void TDownloadBatch::ReleaseHost(tdownloadthread& worker) {
  {
    std::lock_guard lock(dispatch_->mutex);
    dispatch_->ReleaseHost(worker);
  }
  CatchUp();
}

void TDownloadBatch::Ended(tdownloadthread& worker) {
  CatchUp();
  {
    // Once per worker: at its end report, or at STOP's for it.
    std::lock_guard lock(dispatch_->mutex);
    dispatch_->ReleaseHost(worker);
    dispatch_->counted.erase(&worker);
    dispatch_->StartWaiting();
  }
  if (const auto found = std::find(workers_.begin(), workers_.end(), &worker);
      found != workers_.end()) {
    workers_.erase(found);
  }
  CatchUp();
  if (events_.ended) events_.ended(worker);
}

}  // namespace quorvane
