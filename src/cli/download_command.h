// quorvane-cli download: the links of a list downloaded with the window's rules.
#pragma once

#include <cstdio>
#include <ostream>
#include <string>
#include <vector>

namespace quorvane::cli {

struct TDownloadOptions {
  std::string folder;
  int time_out = 10;
  bool block_html = false;
  std::string formats;
  int jobs = 0;  // 0: every worker at once
};

// The links of a list text: one a line (CR LF, CR or LF), blanks around each dropped, empty
// lines left out. Never throws but std::bad_alloc.
std::vector<std::string> LinksOfList(const std::string& text);

// Why folder cannot take the downloads (missing, not a folder, not writable), or the empty
// text. Writes nothing. Never throws but std::bad_alloc.
std::string FolderError(const std::string& folder);

// Downloads links into options.folder as the window's batch does (numbers, names, format test,
// receive time-out, "Block HTML files", all-or-nothing files), with at most options.jobs
// running at once. Reports progress on err: a live line when live is set, else a line per file;
// then the failures with their reasons. Returns the exit status: 0 when every link was
// downloaded, 1 when any failed or there was none. Main thread of the process.
int RunDownload(const TDownloadOptions& options, const std::vector<std::string>& links,
                std::ostream& err, bool live);

}  // namespace quorvane::cli
