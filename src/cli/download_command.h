// quorvane-cli download: the links of a list downloaded with the window's rules.
#pragma once

#include <cstdint>
#include <cstdio>
#include <ostream>
#include <string>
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
};

// The links of a list, each once.
struct TListLinks {
  std::vector<std::string> links;  // in the order of their first line
  size_t repeated = 0;             // lines that gave a link already listed
  // What a search knew of each link (get), in the order of links; empty: bare links.
  std::vector<TBatchLink> origins;
};

// The links of a list text: one a line (CR LF, CR or LF), blanks around each dropped, empty
// lines and lines starting with "#" (comments) left out, a link given again left out and
// counted. Never throws but std::bad_alloc.
TListLinks LinksOfList(const std::string& text);

// Where the list text holds a zero byte, or std::string::npos: a list with one is refused, as
// no text list holds one. Never throws.
size_t ZeroByteOffset(const std::string& text);

// The exit status of a download ended by Ctrl-C (128 + SIGINT), as the shell gives it.
constexpr int kInterruptedStatus = 130;

// Why folder cannot take the downloads (missing, not a folder, not writable), or the empty
// text. Writes nothing. Never throws but std::bad_alloc.
std::string FolderError(const std::string& folder);

// Downloads the list's links into options.folder as the window's batch does (numbers, names,
// format test, receive time-out, "Block HTML files", all-or-nothing files), with at most
// options.jobs running at once. Reports progress on err: a live line when live is set (files
// done, failed, bytes as they arrive of the bytes announced, rate, time left), else a line per
// file; then the summary and the failures with their reasons. Links left out by the format list
// are counted apart and are no failure. Returns the exit status: 0 when no link failed, 1 when
// any failed or there was none. Every body is hashed as it arrives: once the batch is over, a
// file byte for byte the same as one of an earlier link of the list is a duplicate, counted in
// the summary and named after it, and removed with options.no_duplicates (the earliest link's
// file is kept). Files left by options.skip_existing are counted as skipped. SIGINT (Ctrl-C) ends
// the wait: the summary of what arrived and what did not is written, and the status is
// kInterruptedStatus; the workers are not waited for. Main thread of the process.
int RunDownload(const TDownloadOptions& options, const TListLinks& list, std::ostream& err,
                bool live);

}  // namespace quorvane::cli
