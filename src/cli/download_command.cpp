#include "cli/download_command.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <exception>
#include <map>
#include <memory>
#include <system_error>
#include <thread>
#include <unordered_map>

#include "common/atomic_file.h"
#include "common/folder_files.h"
#include "common/main_thread.h"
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
  // quiet: no line per file that arrived, was skipped or left out (failures are told).
  TProgress(std::ostream& err, bool live, const DownloadSettings& settings, bool quiet)
      : err_(err), live_(live), quiet_(quiet), settings_(settings), start_(Clock::now()) {}

  // The links handed to the batch so far: what the live line and the summary count.
  void AddLinks(size_t count) { links_ += count; }

  void Downloaded(const tdownloadthread& worker) {
    if (live_ || quiet_) return;
    if (worker.Report.skipped) {
      err_ << "skipped " << PrintableText(worker.Report.path)
           << " (already there with the announced size)\n";
      return;
    }
    // The name the file actually took, which differs from the planned one when that was taken.
    err_ << "done   " << PrintableText(worker.Report.path) << " (" << worker.Report.bytes
         << " bytes" << (worker.Report.existed ? ", already there" : "") << ")\n";
  }
  void Failed(const std::string& link, const std::string& reason) {
    if (!live_) err_ << "failed " << PrintableText(link) << ": " << PrintableText(reason) << "\n";
  }
  void LeftOut(const std::string& link, const std::string& reason) {
    if (!live_ && !quiet_)
      err_ << "left out " << PrintableText(link) << ": " << PrintableText(reason) << "\n";
  }
  // A line of its own, on a terminal in place of the live line, which the next Draw redraws.
  void Note(const std::string& text) {
    if (live_) {
      err_ << "\r\x1b[K";
      drawn_ = {};
    }
    err_ << PrintableText(text) << "\n" << std::flush;
  }

  // Redraws the live line when it is due, or always when force is set: files done of the
  // links to fetch (every link handed over so far), failures, the bytes arrived of the bytes
  // expected, the rate and the time left. The bytes expected are exact once every link's body
  // has begun and announced its length; before, once any length is known, they are estimated
  // ("of about"): the lengths known so far, and their mean for each body not begun or not
  // announced. The time left is what the expected bytes still lack at the rate so far.
  void Draw(const TDownloadBatch& batch, bool force) {
    if (!live_) return;
    const auto now = Clock::now();
    if (!force && now - drawn_ < kRedrawEvery) return;
    drawn_ = now;
    const DownloadSettings::TByteCounts bytes = settings_.Bytes();
    const double seconds = std::chrono::duration<double>(now - start_).count();
    const double rate = seconds > 0 ? static_cast<double>(bytes.received) / seconds : 0;
    const size_t to_fetch = links_ - static_cast<size_t>(batch.LeftOut());
    const auto failed = static_cast<std::uint64_t>(batch.Failed() - batch.LeftOut());
    err_ << "\r\x1b[K" << batch.Downloaded() << "/" << to_fetch << " done, " << failed
         << " failed, " << SizeText(static_cast<double>(bytes.received));
    // Bodies not begun: the links neither begun nor failed (a failure may have begun a body).
    const std::uint64_t not_begun =
        to_fetch > bytes.begun + failed ? to_fetch - bytes.begun - failed : 0;
    const std::uint64_t announced = bytes.begun - std::min(bytes.begun, bytes.unannounced);
    double expected = -1;
    if (announced > 0) {
      const double mean = static_cast<double>(bytes.expected) / static_cast<double>(announced);
      const std::uint64_t unknown = not_begun + bytes.unannounced;
      expected = static_cast<double>(bytes.expected) + mean * static_cast<double>(unknown);
      err_ << (unknown == 0 ? " of " : " of about ") << SizeText(expected);
    }
    err_ << ", " << SizeText(rate) << "/s";
    if (rate > 0 && expected > static_cast<double>(bytes.received)) {
      err_ << ", " << SecondsText((expected - static_cast<double>(bytes.received)) / rate)
           << " left";
    }
    err_ << std::flush;
  }

  // The summary, at the end or when interrupted: every link handed over, as downloaded, failed,
  // skipped (left as they were, --skip-existing), left out by the format list, duplicates (files
  // the same as an earlier link's, among the downloaded), not finished (unfinished: taken while
  // their workers were still held) and not started (the rest); then what the list's cut left out.
  void Finish(TDownloadBatch& batch, bool was_interrupted, int skipped,
              const std::vector<TDuplicate>& duplicates, const TListCounts& list,
              const std::vector<std::string>& unfinished = {}) {
    Draw(batch, true);
    if (live_) err_ << "\n";
    const double seconds = std::chrono::duration<double>(Clock::now() - start_).count();
    char elapsed[32];
    std::snprintf(elapsed, sizeof elapsed, "%.1f", seconds);
    const int failed = batch.Failed() - batch.LeftOut();
    const size_t accounted =
        static_cast<size_t>(batch.Downloaded() + batch.Failed()) + unfinished.size();
    const size_t not_started = links_ > accounted ? links_ - accounted : 0;
    if (was_interrupted) err_ << "interrupted: ";
    err_ << links_ << (links_ == 1 ? " link: " : " links: ") << batch.Downloaded() - skipped
         << " downloaded (" << SizeText(static_cast<double>(batch.Bytes())) << " in " << elapsed
         << " s), " << failed << " failed, " << skipped << " skipped, " << batch.LeftOut()
         << " left out by the format list, ";
    const size_t removed = static_cast<size_t>(std::count_if(
        duplicates.begin(), duplicates.end(), [](const auto& copy) { return copy.removed; }));
    err_ << duplicates.size() << (duplicates.size() == 1 ? " duplicate" : " duplicates");
    if (removed > 0) err_ << " (" << removed << " removed)";
    err_ << ", " << unfinished.size() << " not finished, " << not_started << " not started";
    err_ << ListSummary(list) << "\n";
    for (const TDuplicate& copy : duplicates) {
      err_ << "duplicate: " << PrintableText(copy.path) << ": the same bytes as "
           << PrintableText(copy.first);
      if (copy.removed) err_ << ", removed";
      if (!copy.error.empty()) err_ << ", not removed: " << copy.error;
      err_ << "\n";
    }
    for (const TBatchFailure& failure : batch.Failures()) {
      err_ << (failure.left_out ? "left out: " : "failed: ") << PrintableText(failure.link) << ": "
           << PrintableText(failure.reason) << "\n";
    }
    if (was_interrupted) {
      for (const std::string& link : unfinished) {
        err_ << "not finished: " << PrintableText(link) << "\n";
      }
      if (not_started > 0) err_ << "not started: " << not_started << " more\n";
    }
    err_.flush();
  }

  // What the list's cut left out, for the end of a summary line: "; 2 lines repeated a link,
  // each fetched once"; empty when nothing was.
  static std::string ListSummary(const TListCounts& list) {
    std::string text;
    if (list.repeated > 0) {
      text += "; " + std::to_string(list.repeated) +
              (list.repeated == 1 ? " line repeated a link, fetched once"
                                  : " lines repeated a link, each fetched once");
    }
    if (list.control > 0) {
      text += "; " + std::to_string(list.control) +
              (list.control == 1 ? " link held a control character and was left out"
                                 : " links held control characters and were left out");
    }
    if (list.too_long > 0) {
      text += "; " + std::to_string(list.too_long) + (list.too_long == 1 ? " line" : " lines") +
              " longer than " + std::to_string(kLongestListLine / 1024) + " KB left out";
    }
    return text;
  }

 private:
  std::ostream& err_;
  const bool live_;
  const bool quiet_;
  const DownloadSettings& settings_;
  const Clock::time_point start_;
  Clock::time_point drawn_{};
  size_t links_ = 0;
};

// Links waiting in the batch for a worker, at most, before more are taken from the list.
constexpr size_t kLinksWaiting = 1024;
// Links a TListReader holds untaken before it waits to read on.
constexpr size_t kLinksHeld = 1024;
// The piece of a list read at once.
constexpr size_t kListPiece = 64 * 1024;

constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";

// Where RunDownload takes its links from: a list being read, or the links a search found.
struct TLinkFeed {
  std::function<void(std::function<void()> wake)> start;
  std::function<TListReader::TTaken(size_t most)> take;
  std::function<void()> stop;
  std::function<TListCounts()> counts;
  // What a search knew of each link, by its place; nullptr or empty: bare links.
  const std::vector<TBatchLink>* origins = nullptr;
};

// A link of a list as get takes the same link from a search: a web address with a query or a
// fragment is named and tested by its path's last segment, as an engine's link is; any other
// is a result link, named and tested by its whole last part.
TBatchLink ListedLink(const std::string& link) {
  return {link, {}, IsWebAddress(link) && link.find_first_of("?#") != std::string::npos};
}

int RunDownloadFrom(const TDownloadOptions& options, const TLinkFeed& feed, std::ostream& err,
                    bool live) {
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
  TProgress progress(err, live && !options.quiet, *settings, options.quiet);

  // Where each link stands in the list, for the order of the duplicates.
  std::unordered_map<std::string, size_t> order;
  size_t links = 0;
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
        arrived.push_back(
            {found == order.end() ? links : found->second, report.path, report.bytes, report.hash});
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
  net.ca_file = options.ca_file;
  const std::shared_ptr<TTransferShare> share = net.share;
  TDownloadBatch batch(settings, main_thread, std::move(events), std::move(net));

  const TInterruptCatcher catcher;
  // The list wakes this thread when it has more, as a worker's report does.
  try {
    feed.start([main_thread] { main_thread->Queue([] {}); });
  } catch (const std::system_error& error) {
    err << "quorvane-cli: cannot read the link list (" << error.what() << ")\n";
    return 2;
  }
  int status = 0;
  bool started = false;
  bool feeding = true;
  std::string list_error;
  while (!interrupted.load()) {
    if (feeding && batch.Waiting() < kLinksWaiting) {
      TListReader::TTaken taken = feed.take(kLinksWaiting - batch.Waiting());
      for (const std::string& note : taken.notes) progress.Note(note);
      feeding = !taken.ended;
      if (!taken.links.empty()) {
        std::vector<TBatchLink> batch_links;
        batch_links.reserve(taken.links.size());
        for (std::string& link : taken.links) {
          const bool known = feed.origins && links < feed.origins->size();
          batch_links.push_back(known ? (*feed.origins)[links] : ListedLink(link));
          if (!options.referer.empty() && batch_links.back().page.empty()) {
            batch_links.back().page = options.referer;
          }
          order.emplace(std::move(link), links++);
        }
        progress.AddLinks(batch_links.size());
        try {
          if (started) {
            batch.Add(batch_links);
          } else {
            started = true;
            batch.Start(batch_links, options.folder, options.formats, options.jobs);
          }
        } catch (const std::system_error& error) {
          // The workers already started finish; the links after them are not tried.
          err << "no more download threads (" << error.what() << "): try --jobs\n";
          status = 1;
          feeding = false;
          feed.stop();
        }
      }
      // Before any link, the error is all that is said; after some, the list ends here.
      if (!taken.error.empty()) {
        list_error = taken.error;
        if (links > 0) progress.Note("quorvane-cli: " + taken.error);
      }
    }
    if (!feeding && !batch.Busy()) break;
    main_thread->WaitForPending(1, kRedrawEvery);
    main_thread->ProcessPending();
    progress.Draw(batch, false);
  }
  if (links == 0 && !interrupted.load()) {
    main_thread->Close();
    if (!list_error.empty()) {
      err << "quorvane-cli: " << PrintableText(list_error) << "\n";
      return 2;
    }
    err << "no links in the list" << TProgress::ListSummary(feed.counts()) << "\n";
    return 1;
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
    progress.Finish(batch, true, skipped, {}, feed.counts(), unfinished);
    return kInterruptedStatus;
  }
  // Every worker has made its end report; let their threads finish before the process ends.
  const auto deadline = Clock::now() + 5s;
  while (tdownloadthread::Running() > 0 && Clock::now() < deadline) {
    std::this_thread::sleep_for(1ms);
  }
  // Polite to the servers: the connections kept for more files are closed, not left to time out.
  if (share) share->CloseIdle();
  const TListCounts list = feed.counts();
  progress.Finish(batch, false, skipped, FindDuplicates(std::move(arrived), options.no_duplicates),
                  list);
  if (!list_error.empty()) return 2;
  if (batch.LeftOut() > 0 && static_cast<size_t>(batch.LeftOut()) == links) {
    err << "nothing downloaded: every link was left out by the format list\n";
    return 1;
  }
  // A line left out for its control characters or its length is a link the user did not get.
  const bool lines_left_out = list.control > 0 || list.too_long > 0;
  return status != 0 || lines_left_out || batch.Failed() > batch.LeftOut() ? 1 : 0;
}

}  // namespace

void TListCutter::Cut(std::string_view piece, std::vector<std::string>& links,
                      std::vector<std::string>& notes) {
  size_t i = 0;
  if (after_cr_ && !piece.empty()) {
    after_cr_ = false;
    if (piece.front() == '\n') i = 1;
  }
  while (i < piece.size()) {
    const size_t found = piece.find_first_of("\r\n", i);
    const size_t end = found == std::string_view::npos ? piece.size() : found;
    Append(piece.substr(i, end - i));
    if (found == std::string_view::npos) break;
    EndLine(links, notes);
    i = found + 1;
    if (piece[found] == '\r') {
      if (i == piece.size()) {
        after_cr_ = true;
      } else if (piece[i] == '\n') {
        ++i;
      }
    }
  }
}

void TListCutter::End(std::vector<std::string>& links, std::vector<std::string>& notes) {
  if (!line_.empty() || too_long_) EndLine(links, notes);
}

void TListCutter::Append(std::string_view part) {
  if (too_long_) return;
  if (at_start_) {
    // The mark may come split over pieces; kept only when the list's first bytes are all of it.
    const size_t seen = line_.size();
    const size_t matching = std::min(part.size(), kByteOrderMark.size() - seen);
    if (part.substr(0, matching) == kByteOrderMark.substr(seen, matching)) {
      line_.append(part.substr(0, matching));
      part.remove_prefix(matching);
      if (line_.size() < kByteOrderMark.size()) return;
      line_.clear();
    }
    at_start_ = false;
  }
  const size_t room = kLongestListLine + 1 - line_.size();
  line_.append(part.substr(0, room));
  if (line_.size() > kLongestListLine) {
    too_long_ = true;
    std::string().swap(line_);
  }
}

void TListCutter::EndLine(std::vector<std::string>& links, std::vector<std::string>& notes) {
  // A list that ends inside what began as a mark: those bytes are its first line's.
  at_start_ = false;
  ++line_number_;
  const std::string number = "line " + std::to_string(line_number_) + ": ";
  if (too_long_) {
    ++counts_.too_long;
    notes.push_back(number + "longer than " + std::to_string(kLongestListLine / 1024) +
                    " KB, left out");
  } else if (const std::string_view link = Trim(line_); !link.empty() && link.front() != '#') {
    if (HoldsControlCharacter(link)) {
      ++counts_.control;
      notes.push_back(number + "the link holds a control character, left out");
    } else if (seen_.emplace(link).second) {
      links.emplace_back(link);
    } else {
      ++counts_.repeated;
    }
  }
  line_.clear();
  too_long_ = false;
}

TListReader::TListReader(int fd, std::string shown) : fd_(fd), shown_(std::move(shown)) {
  if (::pipe2(stop_pipe_, O_CLOEXEC) != 0) stop_pipe_[0] = stop_pipe_[1] = -1;
}

TListReader::~TListReader() {
  Stop();
  if (thread_.joinable()) thread_.join();
  for (const int end : stop_pipe_) {
    if (end >= 0) ::close(end);
  }
}

void TListReader::Start(std::function<void()> wake) {
  wake_ = std::move(wake);
  thread_ = std::thread([this] {
    try {
      Read();
    } catch (const std::exception& error) {
      // Out of memory: the list ends where it stands, told as its reading's error.
      {
        std::lock_guard lock(mutex_);
        error_ = "cannot read the link list " + shown_ + ": " + error.what();
        ended_ = true;
      }
      wake_();
    }
  });
}

TListReader::TTaken TListReader::Take(size_t most) {
  TTaken taken;
  {
    std::lock_guard lock(mutex_);
    const size_t count = std::min(most, links_.size());
    taken.links.assign(std::make_move_iterator(links_.begin()),
                       std::make_move_iterator(links_.begin() + static_cast<long>(count)));
    links_.erase(links_.begin(), links_.begin() + static_cast<long>(count));
    taken.notes.swap(notes_);
    taken.ended = ended_ && links_.empty();
    if (taken.ended) taken.error = error_;
  }
  room_.notify_all();
  return taken;
}

void TListReader::Stop() {
  {
    std::lock_guard lock(mutex_);
    if (stopped_) return;
    stopped_ = true;
  }
  room_.notify_all();
  if (stop_pipe_[1] >= 0) {
    const char byte = 0;
    [[maybe_unused]] const ssize_t written = ::write(stop_pipe_[1], &byte, 1);
  }
}

TListCounts TListReader::Counts() const {
  std::lock_guard lock(mutex_);
  return counts_;
}

void TListReader::Read() {
  TListCutter cutter;
  std::vector<char> piece(kListPiece);
  std::uint64_t offset = 0;  // bytes of the list read before this piece
  std::string error;
  while (true) {
    {
      std::unique_lock lock(mutex_);
      room_.wait(lock, [this] { return stopped_ || links_.size() < kLinksHeld; });
      if (stopped_) break;
    }
    pollfd waits[2] = {{fd_, POLLIN, 0}, {stop_pipe_[0], POLLIN, 0}};
    if (::poll(waits, stop_pipe_[0] >= 0 ? 2 : 1, -1) < 0) {
      if (errno == EINTR) continue;
      error = "cannot read the link list " + shown_ + ": " + std::strerror(errno);
      break;
    }
    if (waits[1].revents != 0) break;
    const ssize_t count = ::read(fd_, piece.data(), piece.size());
    if (count < 0 && (errno == EINTR || errno == EAGAIN)) continue;
    std::vector<std::string> links;
    std::vector<std::string> notes;
    if (count < 0) {
      error = "cannot read the link list " + shown_ + ": " + std::strerror(errno);
    } else if (count == 0) {
      cutter.End(links, notes);
    } else {
      const std::string_view text(piece.data(), static_cast<size_t>(count));
      if (const size_t zero = text.find('\0'); zero != std::string_view::npos) {
        error = "the link list " + shown_ + " holds a zero byte at offset " +
                std::to_string(offset + zero) + ": not a text list";
      } else {
        cutter.Cut(text, links, notes);
      }
      offset += static_cast<std::uint64_t>(count);
    }
    const bool over = count <= 0 || !error.empty();
    {
      std::lock_guard lock(mutex_);
      for (std::string& link : links) links_.push_back(std::move(link));
      for (std::string& note : notes) notes_.push_back(std::move(note));
      counts_ = cutter.Counts();
      if (over) {
        error_ = error;
        ended_ = true;
      }
    }
    if (!links.empty() || !notes.empty() || over) wake_();
    if (over) return;
  }
  std::lock_guard lock(mutex_);
  error_ = error;
  ended_ = true;
  counts_ = cutter.Counts();
  if (wake_) wake_();
}

std::string FolderError(const std::string& folder) { return FolderWriteError(folder); }

int RunDownload(const TDownloadOptions& options, const TListLinks& list, std::ostream& err,
                bool live) {
  bool taken = false;
  TLinkFeed feed;
  feed.start = [](const std::function<void()>&) {};
  feed.take = [&](size_t) {
    TListReader::TTaken all;
    if (!taken) all.links = list.links;
    taken = true;
    all.ended = true;
    return all;
  };
  feed.stop = [] {};
  feed.counts = [] { return TListCounts{}; };
  feed.origins = &list.origins;
  return RunDownloadFrom(options, feed, err, live);
}

int RunDownload(const TDownloadOptions& options, TListReader& list, std::ostream& err, bool live) {
  TLinkFeed feed;
  feed.start = [&list](std::function<void()> wake) { list.Start(std::move(wake)); };
  feed.take = [&list](size_t most) { return list.Take(most); };
  feed.stop = [&list] { list.Stop(); };
  feed.counts = [&list] { return list.Counts(); };
  return RunDownloadFrom(options, feed, err, live);
}

}  // namespace quorvane::cli
