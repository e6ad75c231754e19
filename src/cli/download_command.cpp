#include "cli/download_command.h"

#include <signal.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <map>
#include <memory>
#include <system_error>
#include <thread>
#include <unordered_map>
#include <unordered_set>

#include "common/atomic_file.h"
#include "common/folder_files.h"
#include "common/main_thread.h"
#include "common/string_list.h"
#include "common/text.h"
#include "download/download_batch.h"
#include "download/download_settings.h"
#include "download/download_thread.h"
#include "net/transfer.h"

namespace quorvane::cli {
namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

// The live line is redrawn at most this often.
constexpr auto kRedrawEvery = 100ms;

std::string SizeText(double bytes) {
  const char* units[] = {"B", "KB", "MB", "GB", "TB"};
  size_t unit = 0;
  while (bytes >= 1024 && unit + 1 < std::size(units)) {
    bytes /= 1024;
    ++unit;
  }
  char text[32];
  std::snprintf(text, sizeof text, unit == 0 ? "%.0f %s" : "%.1f %s", bytes, units[unit]);
  return text;
}

// Set by SIGINT while a batch runs.
std::atomic<bool> interrupted{false};
static_assert(std::atomic<bool>::is_always_lock_free);

extern "C" void OnInterrupt(int) { interrupted.store(true); }

// SIGINT ends the wait for the batch while this lives; a second one ends the process at once.
class TInterruptCatcher {
 public:
  TInterruptCatcher() {
    interrupted.store(false);
    struct sigaction action {};
    action.sa_handler = OnInterrupt;
    action.sa_flags = SA_RESETHAND;
    sigemptyset(&action.sa_mask);
    ::sigaction(SIGINT, &action, &previous_);
  }
  ~TInterruptCatcher() { ::sigaction(SIGINT, &previous_, nullptr); }
  TInterruptCatcher(const TInterruptCatcher&) = delete;
  TInterruptCatcher& operator=(const TInterruptCatcher&) = delete;

 private:
  struct sigaction previous_ {};
};

// A file of the run that holds the same bytes as the file of an earlier link of the list.
struct TDuplicate {
  std::string path;
  std::string first;  // the earlier link's file, which is kept
  bool removed = false;
  std::string error;  // why it could not be removed
};

// A file the run wrote or found in place, with the position of its link in the list.
struct TArrived {
  size_t order = 0;
  std::string path;
  std::uint64_t bytes = 0;
  std::uint64_t hash = 0;
};

// The files of arrived whose bytes equal those of a file of an earlier link (equal size and
// hash, then compared byte for byte), in the order of the list; removed when remove is set.
std::vector<TDuplicate> FindDuplicates(std::vector<TArrived> arrived, bool remove) {
  std::sort(arrived.begin(), arrived.end(),
            [](const TArrived& a, const TArrived& b) { return a.order < b.order; });
  // Per size and hash, the files kept so far: bodies with one hash may still differ.
  std::map<std::pair<std::uint64_t, std::uint64_t>, std::vector<const TArrived*>> kept;
  std::vector<TDuplicate> duplicates;
  for (const TArrived& file : arrived) {
    std::vector<const TArrived*>& alike = kept[{file.bytes, file.hash}];
    const auto first = std::find_if(alike.begin(), alike.end(), [&file](const TArrived* earlier) {
      return earlier->path != file.path && FilesHoldTheSameBytes(earlier->path, file.path);
    });
    if (first == alike.end()) {
      alike.push_back(&file);
      continue;
    }
    TDuplicate copy{file.path, (*first)->path, false, {}};
    if (remove) {
      if (std::remove(file.path.c_str()) == 0) {
        copy.removed = true;
      } else {
        copy.error = std::strerror(errno);
      }
    }
    duplicates.push_back(std::move(copy));
  }
  return duplicates;
}

std::string SecondsText(double seconds) {
  char text[32];
  if (seconds < 60) {
    std::snprintf(text, sizeof text, "%.0f s", std::ceil(seconds));
  } else if (seconds < 3600) {
    std::snprintf(text, sizeof text, "%.0f min", std::ceil(seconds / 60));
  } else {
    std::snprintf(text, sizeof text, "%.1f h", seconds / 3600);
  }
  return text;
}

// What the user sees while the batch runs and after it.
class TProgress {
 public:
  TProgress(std::ostream& err, bool live, const TListLinks& list, const DownloadSettings& settings)
      : err_(err), live_(live), list_(list), settings_(settings), start_(Clock::now()) {}

  void Downloaded(const tdownloadthread& worker) {
    if (live_) return;
    if (worker.Report.skipped) {
      err_ << "skipped " << worker.Report.path << " (already there with the announced size)\n";
      return;
    }
    // The name the file actually took, which differs from the planned one when that was taken.
    err_ << "done   " << worker.Report.path << " (" << worker.Report.bytes << " bytes"
         << (worker.Report.existed ? ", already there" : "") << ")\n";
  }
  void Failed(const std::string& link, const std::string& reason) {
    if (!live_) err_ << "failed " << link << ": " << reason << "\n";
  }
  void LeftOut(const std::string& link, const std::string& reason) {
    if (!live_) err_ << "left out " << link << ": " << reason << "\n";
  }

  // Redraws the live line when it is due, or always when force is set: files done of the
  // links to fetch, failures, the bytes arrived of the bytes announced, the rate and the time
  // left. The total and the time left show once every body under way has announced its length;
  // the time left once every link's body has begun.
  void Draw(const TDownloadBatch& batch, bool force) {
    if (!live_) return;
    const auto now = Clock::now();
    if (!force && now - drawn_ < kRedrawEvery) return;
    drawn_ = now;
    const DownloadSettings::TByteCounts bytes = settings_.Bytes();
    const double seconds = std::chrono::duration<double>(now - start_).count();
    const double rate = seconds > 0 ? static_cast<double>(bytes.received) / seconds : 0;
    const size_t to_fetch = list_.links.size() - static_cast<size_t>(batch.LeftOut());
    err_ << "\r\x1b[K" << batch.Downloaded() << "/" << to_fetch << " done, "
         << batch.Failed() - batch.LeftOut() << " failed, "
         << SizeText(static_cast<double>(bytes.received));
    if (bytes.begun > 0 && bytes.unannounced == 0) {
      err_ << " of " << SizeText(static_cast<double>(bytes.expected));
    }
    err_ << ", " << SizeText(rate) << "/s";
    const bool all_begun =
        bytes.begun + static_cast<std::uint64_t>(batch.Failed() - batch.LeftOut()) >= to_fetch;
    if (all_begun && bytes.unannounced == 0 && rate > 0 && bytes.expected > bytes.received) {
      err_ << ", " << SecondsText(static_cast<double>(bytes.expected - bytes.received) / rate)
           << " left";
    }
    err_ << std::flush;
  }

  // The summary; when interrupted, also the links that had not finished (unfinished: taken while
  // their workers were still held). skipped: links left as they were (--skip-existing);
  // duplicates: files the same as an earlier link's.
  void Finish(TDownloadBatch& batch, bool was_interrupted, int skipped,
              const std::vector<TDuplicate>& duplicates,
              const std::vector<std::string>& unfinished = {}) {
    Draw(batch, true);
    if (live_) err_ << "\n";
    const double seconds = std::chrono::duration<double>(Clock::now() - start_).count();
    char elapsed[32];
    std::snprintf(elapsed, sizeof elapsed, "%.1f", seconds);
    const size_t links = list_.links.size();
    const int failed = batch.Failed() - batch.LeftOut();
    if (was_interrupted) err_ << "interrupted: ";
    err_ << links << (links == 1 ? " link: " : " links: ") << batch.Downloaded() - skipped
         << " downloaded (" << SizeText(static_cast<double>(batch.Bytes())) << " in " << elapsed
         << " s), " << failed << " failed";
    if (batch.LeftOut() > 0) err_ << ", " << batch.LeftOut() << " left out by the format list";
    if (skipped > 0) err_ << ", " << skipped << " skipped (already there)";
    if (!duplicates.empty()) {
      const size_t removed = static_cast<size_t>(std::count_if(
          duplicates.begin(), duplicates.end(), [](const auto& copy) { return copy.removed; }));
      err_ << ", " << duplicates.size() << (duplicates.size() == 1 ? " duplicate" : " duplicates");
      if (removed > 0) err_ << " (" << removed << " removed)";
    }
    if (was_interrupted) {
      err_ << ", " << unfinished.size() + batch.Waiting() << " not finished";
    }
    if (list_.repeated > 0) {
      err_ << "; " << list_.repeated
           << (list_.repeated == 1 ? " line repeated a link, fetched once"
                                   : " lines repeated a link, each fetched once");
    }
    err_ << "\n";
    for (const TDuplicate& copy : duplicates) {
      err_ << "duplicate: " << copy.path << ": the same bytes as " << copy.first;
      if (copy.removed) err_ << ", removed";
      if (!copy.error.empty()) err_ << ", not removed: " << copy.error;
      err_ << "\n";
    }
    for (const TBatchFailure& failure : batch.Failures()) {
      err_ << (failure.left_out ? "left out: " : "failed: ") << failure.link << ": "
           << failure.reason << "\n";
    }
    if (was_interrupted) {
      for (const std::string& link : unfinished) err_ << "not finished: " << link << "\n";
      if (batch.Waiting() > 0) err_ << "not started: " << batch.Waiting() << " more\n";
    }
    err_.flush();
  }

 private:
  std::ostream& err_;
  const bool live_;
  const TListLinks& list_;
  const DownloadSettings& settings_;
  const Clock::time_point start_;
  Clock::time_point drawn_{};
};

}  // namespace

TListLinks LinksOfList(const std::string& text) {
  TStringList lines;
  lines.SetText(text);
  TListLinks list;
  std::unordered_set<std::string_view> seen;
  for (const std::string& line : lines.Items()) {
    const std::string_view link = Trim(line);
    if (link.empty() || link.front() == '#') continue;
    if (seen.count(link) > 0) {
      ++list.repeated;
      continue;
    }
    list.links.emplace_back(link);
    seen.insert(link);  // views into lines, which outlives the set
  }
  return list;
}

size_t ZeroByteOffset(const std::string& text) { return text.find('\0'); }

std::string FolderError(const std::string& folder) { return FolderWriteError(folder); }

int RunDownload(const TDownloadOptions& options, const TListLinks& list, std::ostream& err,
                bool live) {
  const std::vector<std::string>& links = list.links;
  if (links.empty()) {
    err << "no links in the list\n";
    return 1;
  }
  auto settings = std::make_shared<DownloadSettings>();
  settings->SetTimeOut(options.time_out);
  settings->SetBlockHtml(options.block_html);
  settings->SetMaxSize(options.max_size);
  settings->SetPicturesOnly(options.pictures_only);
  settings->SetFixExtension(options.fix_extension);
  settings->SetSkipExisting(options.skip_existing);
  settings->SetHashBodies(true);
  settings->SetPerHost(options.per_host);
  // This thread is the batch's main thread: the workers' reports wait in the queue until the
  // loop below runs them.
  auto main_thread = std::make_shared<TMainThreadQueue>();
  TProgress progress(err, live, list, *settings);

  // Where each link stands in the list, for the order of the duplicates.
  std::unordered_map<std::string_view, size_t> order;
  for (size_t i = 0; i < links.size(); ++i) order.emplace(links[i], i);
  std::vector<TArrived> arrived;
  int skipped = 0;

  TDownloadBatch::TEvents events;
  events.refused = [&](const TBatchItem& item) {
    progress.LeftOut(item.link, RefusedReason(item));
  };
  events.outcome = [&](tdownloadthread& worker, bool ok) {
    if (ok) {
      const TDownloadReport& report = worker.Report;
      if (report.skipped) {
        ++skipped;
      } else if (report.hashed) {
        const auto found = order.find(worker.ImageURL);
        arrived.push_back({found == order.end() ? links.size() : found->second, report.path,
                           report.bytes, report.hash});
      }
      progress.Downloaded(worker);
    } else {
      progress.Failed(worker.ImageURL, worker.Report.failure);
    }
  };
  events.failure = [&](tdownloadthread& worker) {
    progress.Failed(worker.ImageURL, worker.Report.failure);
  };
  TNetSetup net;
  // The workers share one DNS cache, TLS session store and kept connections, as the window's do.
  net.share = TTransferShare::CreateOrNone();
  const std::shared_ptr<TTransferShare> share = net.share;
  TDownloadBatch batch(settings, main_thread, std::move(events), std::move(net));

  std::vector<TBatchLink> batch_links = list.origins.empty() ? BareBatchLinks(links) : list.origins;
  if (!options.referer.empty()) {
    for (TBatchLink& link : batch_links) {
      if (link.page.empty()) link.page = options.referer;
    }
  }

  const TInterruptCatcher catcher;
  int status = 0;
  try {
    batch.Start(batch_links, options.folder, options.formats, options.jobs);
  } catch (const std::system_error& error) {
    // The workers already started finish; the links after them are not tried.
    err << "no more download threads (" << error.what() << "): try --jobs\n";
    status = 1;
  }
  while (batch.Busy() && !interrupted.load()) {
    main_thread->WaitForPending(1, kRedrawEvery);
    main_thread->ProcessPending();
    progress.Draw(batch, false);
  }
  // Until the hand-over closes, every worker the batch lists is held by its thread or by its
  // report waiting to be taken. Once it closes, a worker may end and be gone at once.
  const bool stopped = interrupted.load();
  std::vector<std::string> unfinished;
  if (stopped) {
    batch.CatchUp();  // the workers that workers started since the last report
    for (const tdownloadthread* worker : batch.Workers()) unfinished.push_back(worker->ImageURL);
    // STOP, as the window's: the links still waiting are dropped and every worker released.
    batch.Stop();
  }
  main_thread->Close();
  if (stopped) {
    // What the running workers would still report is dropped; they are not waited for, and the
    // files they are writing, still unnamed, go with the process. The files still arriving are
    // not compared: the run ends now.
    progress.Finish(batch, true, skipped, {}, unfinished);
    return kInterruptedStatus;
  }
  // Every worker has made its end report; let their threads finish before the process ends.
  const auto deadline = Clock::now() + 5s;
  while (tdownloadthread::Running() > 0 && Clock::now() < deadline) {
    std::this_thread::sleep_for(1ms);
  }
  // Polite to the servers: the connections kept for more files are closed, not left to time out.
  if (share) share->CloseIdle();
  progress.Finish(batch, false, skipped, FindDuplicates(std::move(arrived), options.no_duplicates));
  return status != 0 || batch.Failed() > batch.LeftOut() ? 1 : 0;
}

}  // namespace quorvane::cli
