#include "cli/download_command.h"

#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <system_error>
#include <thread>

#include "common/string_list.h"
#include "common/text.h"
#include "download/download_batch.h"
#include "download/download_settings.h"
#include "download/download_thread.h"
#include "download/main_thread.h"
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

// What the user sees while the batch runs and after it.
class TProgress {
 public:
  TProgress(std::ostream& err, bool live, size_t links)
      : err_(err), live_(live), links_(links), start_(Clock::now()) {}

  void Downloaded(const tdownloadthread& worker) {
    if (live_) return;
    // The name the file actually took, which differs from the planned one when that was taken.
    err_ << "done   " << worker.Report.path << " (" << worker.Report.bytes << " bytes"
         << (worker.Report.existed ? ", already there" : "") << ")\n";
  }
  void Failed(const std::string& link, const std::string& reason) {
    if (!live_) err_ << "failed " << link << ": " << reason << "\n";
  }

  // Redraws the live line when it is due, or always when force is set.
  void Draw(const TDownloadBatch& batch, bool force) {
    if (!live_) return;
    const auto now = Clock::now();
    if (!force && now - drawn_ < kRedrawEvery) return;
    drawn_ = now;
    const double seconds = std::chrono::duration<double>(now - start_).count();
    const double rate = seconds > 0 ? static_cast<double>(batch.Bytes()) / seconds : 0;
    err_ << "\r\x1b[K" << batch.Downloaded() << "/" << links_ << " done, " << batch.Failed()
         << " failed, " << SizeText(static_cast<double>(batch.Bytes())) << ", " << SizeText(rate)
         << "/s" << std::flush;
  }

  void Finish(const TDownloadBatch& batch) {
    Draw(batch, true);
    if (live_) err_ << "\n";
    const double seconds = std::chrono::duration<double>(Clock::now() - start_).count();
    char elapsed[32];
    std::snprintf(elapsed, sizeof elapsed, "%.1f", seconds);
    err_ << links_ << (links_ == 1 ? " link: " : " links: ") << batch.Downloaded()
         << " downloaded (" << SizeText(static_cast<double>(batch.Bytes())) << " in " << elapsed
         << " s), " << batch.Failed() << " failed\n";
    for (const TBatchFailure& failure : batch.Failures()) {
      err_ << "failed: " << failure.link << ": " << failure.reason << "\n";
    }
    err_.flush();
  }

 private:
  std::ostream& err_;
  const bool live_;
  const size_t links_;
  const Clock::time_point start_;
  Clock::time_point drawn_{};
};

}  // namespace

std::vector<std::string> LinksOfList(const std::string& text) {
  TStringList lines;
  lines.SetText(text);
  std::vector<std::string> links;
  for (const std::string& line : lines.Items()) {
    const std::string_view link = Trim(line);
    if (!link.empty()) links.emplace_back(link);
  }
  return links;
}

std::string FolderError(const std::string& folder) {
  std::error_code error;
  if (!std::filesystem::exists(folder, error)) return "the folder does not exist: " + folder;
  if (!std::filesystem::is_directory(folder, error)) return "not a folder: " + folder;
  if (::access(folder.c_str(), W_OK | X_OK) != 0) return "the folder cannot be written: " + folder;
  return {};
}

int RunDownload(const TDownloadOptions& options, const std::vector<std::string>& links,
                std::ostream& err, bool live) {
  if (links.empty()) {
    err << "no links in the list\n";
    return 1;
  }
  auto settings = std::make_shared<DownloadSettings>();
  settings->SetTimeOut(options.time_out);
  settings->SetBlockHtml(options.block_html);
  // This thread is the batch's main thread: the workers' reports wait in the queue until the
  // loop below runs them.
  auto main_thread = std::make_shared<TMainThreadQueue>();
  TProgress progress(err, live, links.size());

  TDownloadBatch::TEvents events;
  events.refused = [&](const TBatchItem& item) { progress.Failed(item.link, RefusedReason(item)); };
  events.outcome = [&](tdownloadthread& worker, bool ok) {
    if (ok) {
      progress.Downloaded(worker);
    } else {
      progress.Failed(worker.ImageURL, worker.Report.failure);
    }
  };
  events.failure = [&](tdownloadthread& worker) {
    progress.Failed(worker.ImageURL, worker.Report.failure);
  };
  TNetSetup net;
  try {
    // The workers share one DNS cache and TLS session store, as the window's do.
    net.share = TTransferShare::Create();
  } catch (const std::exception&) {
    // Every transfer then keeps its own: slower, not wrong.
  }
  TDownloadBatch batch(settings, main_thread, std::move(events), std::move(net));

  int status = 0;
  try {
    batch.Start(links, options.folder, options.formats, options.jobs);
  } catch (const std::system_error& error) {
    // The workers already started finish; the links after them are not tried.
    err << "no more download threads (" << error.what() << "): try --jobs\n";
    status = 1;
  }
  while (batch.Busy()) {
    main_thread->WaitForPending(1, kRedrawEvery);
    main_thread->ProcessPending();
    progress.Draw(batch, false);
  }
  main_thread->Close();
  // Every worker has made its end report; let their threads finish before the process ends.
  const auto deadline = Clock::now() + 5s;
  while (tdownloadthread::Running() > 0 && Clock::now() < deadline) {
    std::this_thread::sleep_for(1ms);
  }
  progress.Finish(batch);
  return status != 0 || batch.Failed() > 0 ? 1 : 0;
}

}  // namespace quorvane::cli
