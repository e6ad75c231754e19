#include "download/download_batch.h"

#include <algorithm>
#include <exception>

#include "common/image_format.h"
#include "common/open_files.h"
#include "common/text.h"
#include "download/batch_names.h"
#include "download/download_thread.h"

namespace quorvane {
std::vector<TBatchItem> PlanBatch(const std::vector<TBatchLink>& links, std::string_view folder,
                                  std::string_view format_list, bool named_by_content) {
  std::vector<TBatchItem> items;
  items.reserve(links.size());
  for (size_t i = 0; i < links.size(); ++i) {
    const TBatchLink& link = links[i];
    if (link.address.empty()) continue;  // its number is used up all the same
    TBatchItem item;
    item.link = link.address;
    item.page = link.page;
    item.path = TargetPath(folder, static_cast<int>(i), link.address, link.by_path);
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

TDownloadBatch::TDownloadBatch(std::shared_ptr<const DownloadSettings> settings,
                               std::shared_ptr<IMainThread> main_thread, TEvents events,
                               TNetSetup net)
    : settings_(std::move(settings)),
      main_thread_(std::move(main_thread)),
      events_(std::move(events)),
      net_(std::move(net)) {}

TDownloadBatch::~TDownloadBatch() { *alive_ = false; }

void TDownloadBatch::Start(const std::vector<TBatchLink>& links, std::string_view folder,
                           std::string_view format_list, int jobs) {
  // The descriptors decide too: past them a transfer fails for want of a socket, and the
  // failure would look like the server's.
  const std::uint64_t open_files = OpenFileLimit();
  const int allowed = TransfersTheLimitAllows(open_files);
  if (net_.share) net_.share->SetIdleLimit(IdleTransfersTheLimitAllows(open_files));
  jobs_ = jobs > 0 ? std::min(jobs, allowed) : allowed;
  per_host_ = std::max(settings_->PerHost(), 0);
  downloaded_ = 0;
  left_out_ = 0;
  bytes_ = 0;
  failures_.clear();
  for (TBatchItem& item : PlanBatch(links, folder, format_list, settings_->FixExtension())) {
    if (!item.accepted) {
      failures_.push_back({item.link, RefusedReason(item), true});
      ++left_out_;
      if (events_.refused) events_.refused(item);
      continue;
    }
    std::string host = TransferHost(item.link);
    THostLine& line = hosts_[host];
    if (workers_.size() < static_cast<size_t>(jobs_) && HasRoom(line) && line.waiting.empty()) {
      StartWorker(item, host);
    } else {
      line.waiting.push_back({next_order_++, std::move(item)});
      ++waiting_count_;
      UpdateReady(host);
    }
  }
}

void TDownloadBatch::DropWaiting() {
  ready_.clear();
  waiting_count_ = 0;
  for (auto line = hosts_.begin(); line != hosts_.end();) {
    line->second.waiting.clear();
    line->second.ready_at.reset();
    line = line->second.running == 0 ? hosts_.erase(line) : std::next(line);
  }
}

void TDownloadBatch::Stop() {
  DropWaiting();
  const std::shared_ptr<bool> alive = alive_;
  for (size_t position = workers_.size(); position-- > 0;) {
    if (position >= workers_.size()) continue;
    workers_[position]->DoTerminate();
    if (!*alive) return;
  }
}

bool TDownloadBatch::HasRoom(const THostLine& line) const {
  return per_host_ == 0 || line.running < per_host_;
}

void TDownloadBatch::UpdateReady(const std::string& host) {
  const auto found = hosts_.find(host);
  if (found == hosts_.end()) return;
  THostLine& line = found->second;
  if (line.ready_at) {
    ready_.erase(*line.ready_at);
    line.ready_at.reset();
  }
  if (!line.waiting.empty() && HasRoom(line)) {
    line.ready_at = line.waiting.front().order;
    ready_.emplace(*line.ready_at, host);
  } else if (line.waiting.empty() && line.running == 0) {
    hosts_.erase(found);
  }
}

void TDownloadBatch::StartWorker(const TBatchItem& item, const std::string& host) {
  tdownloadthread::TReports reports;
  reports.outcome = [this](tdownloadthread& worker, bool ok) { Outcome(worker, ok); };
  reports.failure = [this](tdownloadthread& worker) { Failure(worker); };
  reports.ended = [this](tdownloadthread& worker) { Ended(worker); };
  tdownloadthread* worker =
      tdownloadthread::CreateSuspended(settings_, main_thread_, item, net_, std::move(reports));
  try {
    workers_.push_back(worker);
    try {
      host_of_.emplace(worker, host);
    } catch (...) {
      workers_.pop_back();
      throw;
    }
  } catch (...) {
    worker->Abandon();
    throw;
  }
  ++hosts_[host].running;
  UpdateReady(host);
  if (events_.started) events_.started(*worker);
  worker->Start();
}

void TDownloadBatch::StartWaiting() {
  while (!ready_.empty() && workers_.size() < static_cast<size_t>(jobs_)) {
    const std::string host = ready_.begin()->second;
    THostLine& line = hosts_.at(host);
    const TBatchItem item = std::move(line.waiting.front().item);
    line.waiting.pop_front();
    --waiting_count_;
    UpdateReady(host);
    try {
      StartWorker(item, host);
    } catch (const std::exception& error) {
      // Inside an end report there is nobody to raise to: the links that cannot get a worker
      // fail, so the batch still comes to an end.
      failures_.push_back({item.link, error.what()});
      std::vector<TQueued> rest;
      for (auto& [name, waiting_line] : hosts_) {
        for (TQueued& queued : waiting_line.waiting) rest.push_back(std::move(queued));
      }
      std::sort(rest.begin(), rest.end(),
                [](const TQueued& a, const TQueued& b) { return a.order < b.order; });
      for (const TQueued& queued : rest) failures_.push_back({queued.item.link, error.what()});
      DropWaiting();
    }
  }
}

void TDownloadBatch::Outcome(tdownloadthread& worker, bool ok) {
  if (ok) {
    ++downloaded_;
    bytes_ += worker.Report.bytes;
  } else {
    failures_.push_back({worker.ImageURL, worker.Report.failure});
  }
  if (events_.outcome) events_.outcome(worker, ok);
  // The transfer is over: its host's next link need not wait for the end report.
  ReleaseHost(worker);
}

void TDownloadBatch::Failure(tdownloadthread& worker) {
  failures_.push_back({worker.ImageURL, worker.Report.failure});
  if (events_.failure) events_.failure(worker);
  ReleaseHost(worker);
}

void TDownloadBatch::ReleaseHost(tdownloadthread& worker) {
  // Once per worker: at its outcome or failure, else at its end report (STOP's included).
  if (const auto found = host_of_.find(&worker); found != host_of_.end()) {
    const std::string host = std::move(found->second);
    host_of_.erase(found);
    if (const auto line = hosts_.find(host); line != hosts_.end()) --line->second.running;
    UpdateReady(host);
    StartWaiting();
  }
}

void TDownloadBatch::Ended(tdownloadthread& worker) {
  ReleaseHost(worker);
  if (const auto found = std::find(workers_.begin(), workers_.end(), &worker);
      found != workers_.end()) {
    workers_.erase(found);
  }
  StartWaiting();
  if (events_.ended) events_.ended(worker);
}

}  // namespace quorvane
