// The page a running Firefox shows: its profiles, the lock that tells a running Firefox from one
// that has ended, and its session store (recovery.jsonlz4: "mozLz40\0", the size, one LZ4
// block of JSON). Never throws; any thread.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "browser/browser_files.h"

namespace quorvane {

// The JSON text of a session store file, or nothing when the magic, the size or the LZ4 block
// is wrong. A size claimed beyond 64 MB (the largest session file read) is refused before
// anything is allocated.
std::optional<std::string> DecodeMozLz4(std::string_view file);

// windows[selectedWindow-1].tabs[selected-1].entries[index-1].url of a session store (all
// 1-based), or the empty text when the JSON cannot be read (nesting deeper than kMaxJsonNesting
// included, common/json_read.h), a field is missing or not a number, or an index is out of range
// (selected 0, no tabs, no entries).
std::string SelectedPageOfSession(std::string_view json);

// The folders that may hold a profiles.ini, in the order they are asked: $XDG_CONFIG_HOME (or
// ~/.config)/mozilla/firefox, ~/.mozilla/firefox, then the snap and flatpak homes.
std::vector<std::filesystem::path> FirefoxProfileRoots(const TBrowserEnvironment& environment);

// True when a running Firefox holds the profile: .parentlock carries an fcntl lock, or the
// "lock" link names a live process.
bool FirefoxProfileInUse(const std::filesystem::path& profile);

// The page of the selected tab of a running Firefox; of several running ones, the one whose
// session was written last. The empty text when no Firefox is running, its session is older
// than its lock (not written yet in this run) or cannot be read, or the deadline has passed.
std::string FirefoxCurrentPage(const TBrowserEnvironment& environment, BrowserDeadline deadline);

}  // namespace quorvane
