// quorvane-cli download: the links of a list downloaded with the window's rules.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <ostream>
#include <string>
#include <string_view>
#include <thread>
#include <unordered_set>
#include <vector>

#include "download/download_batch.h"

namespace quorvane::cli {

struct TDownloadOptions {
  std::string folder;
  int time_out = 10;
  bool block_html = false;
  bool pictures_only = true;  // a body that is no picture fails
  std::string formats;
  int jobs = 0;                                     // 0: every worker at once
  int per_host = 6;                                 // downloads from one host at once; 0: any
  std::uint64_t max_size = std::uint64_t{1} << 30;  // the largest file kept, in bytes
  // The Referer of every link whose page is unknown (all of a bare list); empty: none.
  std::string referer;
  bool fix_extension = false;  // name each picture by its content (ContentNamedPath)
  bool skip_existing = false;  // leave a file already there with the announced size
  bool no_duplicates = false;  // remove the later copies of a body that arrived twice
  bool quiet = false;          // only the failures and the summary: no line per file or live line
  // The certificates trusted in place of the system's store (TNetSetup::ca_file); empty: the
  // system's.
  std::string ca_file;
};

// The links a search found, with what it knew of each (get).
struct TListLinks {
  std::vector<std::string> links;  // in the order found
  // What a search knew of each link, in the order of links; empty: bare links.
  std::vector<TBatchLink> origins;
};

// The longest line a link list may hold; a longer one is left out without being kept whole.
inline constexpr size_t kLongestListLine = 64 * 1024;

// What a list's cut left out.
struct TListCounts {
  size_t repeated = 0;  // lines that gave a link already listed
  size_t control = 0;   // links holding a control character (HoldsControlCharacter)
  size_t too_long = 0;  // lines longer than kLongestListLine
};

// Cuts a link list into its links a piece at a time, as it arrives: one a line (CR LF, CR or
// LF, a break split between two pieces included), a byte-order mark at the very start skipped,
// blanks around each link dropped (Trim), empty lines and lines starting with "#" (comments) left
// out, a link given again left out and counted. A line longer than kLongestListLine, or whose
// link holds a control character, is left out, counted and told in a note naming its line
// ("line 3: longer than 64 KB, left out"). Holds at most that much of a line, and every link
// taken (to know one given again). Never throws but std::bad_alloc.
class TListCutter {
 public:
  // Cuts piece, which follows the pieces before it; its links and notes are appended.
  void Cut(std::string_view piece, std::vector<std::string>& links,
           std::vector<std::string>& notes);
  // The end of the list: its last line, when no break ends it.
  void End(std::vector<std::string>& links, std::vector<std::string>& notes);
  const TListCounts& Counts() const { return counts_; }

 private:
  void Append(std::string_view part);
  void EndLine(std::vector<std::string>& links, std::vector<std::string>& notes);

  std::string line_;        // the line so far, or empty once it is too long
  bool too_long_ = false;   // the line so far is longer than kLongestListLine
  bool after_cr_ = false;   // the last piece ended with a CR: an LF first is its break's end
  bool at_start_ = true;    // no byte of the list seen yet but a byte-order mark's
  size_t line_number_ = 0;  // lines ended so far
  std::unordered_set<std::string> seen_;
  TListCounts counts_;
};

// A link list read from a file descriptor on a thread of its own while its links download: read
// in pieces, cut (TListCutter) and held until taken. While about a thousand links wait to be
// taken, reading waits; so a list that never ends, or is larger than memory, starts downloading
// at once and holds its memory bounded. A zero byte (no text list holds one) or a read error
// ends the list there, with an error. The destructor ends the reading and waits for the thread.
class TListReader {
 public:
  // fd is read, never closed here; shown names the list in errors ("from standard input", or
  // the file's name).
  TListReader(int fd, std::string shown);
  ~TListReader();
  TListReader(const TListReader&) = delete;
  TListReader& operator=(const TListReader&) = delete;

  struct TTaken {
    std::vector<std::string> links;
    std::vector<std::string> notes;  // TListCutter's, in the order of the lines
    // Why the list ended short, for the user: "the link list from standard input holds a zero
    // byte at offset 40: not a text list", "cannot read the link list x: Is a directory".
    std::string error;
    bool ended = false;  // the list is over and all it gave has been taken
  };

  // Starts the reading thread; wake is called on it whenever there is more to take. Throws
  // std::system_error when the system refuses a thread. Once.
  void Start(std::function<void()> wake);
  // Takes what was read, at most most links (and every note). Never blocks long. Any thread.
  TTaken Take(size_t most);
  // Ends the reading early: what was not read is never read. Any thread.
  void Stop();
  TListCounts Counts() const;

 private:
  void Read();

  const int fd_;
  const std::string shown_;
  std::function<void()> wake_;
  int stop_pipe_[2] = {-1, -1};  // written to by Stop, to end a wait for the list
  mutable std::mutex mutex_;
  std::condition_variable room_;  // links were taken, or reading is to stop
  std::deque<std::string> links_;
  std::vector<std::string> notes_;
  std::string error_;
  bool ended_ = false;    // the reading is over
  bool stopped_ = false;  // Stop was called
  TListCounts counts_;
  std::thread thread_;
};

// The exit status of a download ended by Ctrl-C (128 + SIGINT), as the shell gives it.
constexpr int kInterruptedStatus = 130;

// Why folder cannot take the downloads (missing, not a folder, not writable), or the empty
// text. Writes nothing. Never throws but std::bad_alloc.
std::string FolderError(const std::string& folder);

// Downloads the list's links into options.folder as the window's batch does (numbers, names,
// format test, receive time-out, "Block HTML files", all-or-nothing files), with at most
// options.jobs running at once. The links of a TListReader start as they are read; each is
// numbered by its place among the list's links. Reports progress on err: a live line when live
// is set (files done, failed, bytes as they arrive of the bytes announced, rate, time left),
// else a line per file; the list's notes as they come; then the summary and the failures with
// their reasons. Links left out by the format list are counted apart and are no failure.
// Returns the exit status: 0 when no link failed, 1 when any failed, a line of the list was left
// out for a control character or its length, or there was no link, 2 when
// the list ended with an error (its error is told; before any link, alone). Every body is
// hashed as it arrives: once the batch is over, a file byte for byte the same as one of an
// earlier link of the list is a duplicate, counted in the summary and named after it, and
// removed with options.no_duplicates (the earliest link's file is kept). Files left by
// options.skip_existing are counted as skipped. SIGINT (Ctrl-C) ends the wait: the summary of
// what arrived and what did not is written, and the status is kInterruptedStatus; the workers
// are not waited for. Everything printed of a link, a name or a reason goes through
// PrintableText. Main thread of the process.
int RunDownload(const TDownloadOptions& options, const TListLinks& list, std::ostream& err,
                bool live);
int RunDownload(const TDownloadOptions& options, TListReader& list, std::ostream& err, bool live);

}  // namespace quorvane::cli
