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

int TransfersTheLimitAllows(std::uint64_t open_files) {
  const std::uint64_t free = open_files > kDescriptorsKept ? open_files - kDescriptorsKept : 0;
  const std::uint64_t transfers = free / kDescriptorsPerTransfer;
  return static_cast<int>(std::clamp<std::uint64_t>(transfers, 1, 1 << 30));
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

TDownloadBatch::~TDownloadBatch() = default;

void TDownloadBatch::Start(const std::vector<TBatchLink>& links, std::string_view folder,
                           std::string_view format_list, int jobs) {
  // The descriptors decide too: past them a transfer fails for want of a socket, and the
  // failure would look like the server's.
  const int allowed = TransfersTheLimitAllows(OpenFileLimit());
  jobs_ = jobs > 0 ? std::min(jobs, allowed) : allowed;
  downloaded_ = 0;
  left_out_ = 0;
  bytes_ = 0;
  failures_.clear();
  for (TBatchItem& item : PlanBatch(links, folder, format_list, settings_->FixExtension())) {
    if (!item.accepted) {
      failures_.push_back({item.link, RefusedReason(item), true});
      ++left_out_;
      if (events_.refused) events_.refused(item);
    } else if (workers_.size() >= static_cast<size_t>(jobs_)) {
      waiting_.push_back(std::move(item));
    } else {
      StartWorker(item);
    }
  }
}

void TDownloadBatch::StartWorker(const TBatchItem& item) {
  tdownloadthread::TReports reports;
  reports.outcome = [this](tdownloadthread& worker, bool ok) { ApplyOutcome(worker, ok); };
  reports.failure = [this](tdownloadthread& worker) { ApplyFailure(worker); };
  tdownloadthread* worker =
      tdownloadthread::CreateSuspended(settings_, main_thread_, std::move(reports));
  try {
    worker->ImageURL = item.link;
    worker->FileName = item.path;
    worker->Referer = item.page;
    worker->Net = net_;
    worker->OnTerminate = [this](tdownloadthread& done) { WorkerEnded(done); };
    workers_.push_back(worker);
  } catch (...) {
    worker->Abandon();
    throw;
  }
  if (events_.started) events_.started(*worker);
  worker->Start();
}

void TDownloadBatch::StartWaiting() {
  while (!waiting_.empty() && workers_.size() < static_cast<size_t>(jobs_)) {
    const TBatchItem item = std::move(waiting_.front());
    waiting_.pop_front();
    try {
      StartWorker(item);
    } catch (const std::exception& error) {
      // Inside an end report there is nobody to raise to: the links that cannot get a worker
      // fail, so the batch still comes to an end.
      failures_.push_back({item.link, error.what()});
      for (const TBatchItem& rest : waiting_) failures_.push_back({rest.link, error.what()});
      waiting_.clear();
    }
  }
}

void TDownloadBatch::ApplyOutcome(tdownloadthread& worker, bool ok) {
  if (ok) {
    ++downloaded_;
    bytes_ += worker.Report.bytes;
  } else {
    failures_.push_back({worker.ImageURL, worker.Report.failure});
  }
  if (events_.outcome) events_.outcome(worker, ok);
}

void TDownloadBatch::ApplyFailure(tdownloadthread& worker) {
  failures_.push_back({worker.ImageURL, worker.Report.failure});
  if (events_.failure) events_.failure(worker);
}

void TDownloadBatch::WorkerEnded(tdownloadthread& worker) {
  if (const auto found = std::find(workers_.begin(), workers_.end(), &worker);
      found != workers_.end()) {
    workers_.erase(found);
  }
  StartWaiting();
  if (events_.ended) events_.ended(worker);
}

}  // namespace quorvane
