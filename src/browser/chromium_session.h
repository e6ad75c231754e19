// The page a running Chromium or Google Chrome shows: its SingletonLock tells a running browser
// from one that has ended, and its newest session file (Sessions/Session_*, "SNSS" version 3, a
// log of commands) is replayed to the visible tab of the last active window. A format version
// or a command this reader does not know makes it answer nothing rather than something wrong.
// Never throws; any thread.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "browser/browser_files.h"

namespace quorvane {

// The address of the current navigation of the selected tab of the active window that the
// session log describes, or the empty text when the log cannot be read (wrong signature or
// version, no initial-state marker, an unknown command, a known one of the wrong size) or
// names no such page, or when the deadline passes during the replay. The replay takes
// O(log n) per command.
std::string SelectedPageOfSessionLog(std::string_view log,
                                     BrowserDeadline deadline = BrowserDeadline::max());

// The user data folders asked, in order: $XDG_CONFIG_HOME (or ~/.config)/chromium and
// .../google-chrome.
std::vector<std::filesystem::path> ChromiumUserDataFolders(const TBrowserEnvironment& environment);

// True when the folder's SingletonLock ("<host>-<pid>") names this machine and a live process.
bool ChromiumFolderInUse(const std::filesystem::path& user_data);

// The page of a running Chromium or Google Chrome, read from the session file written last in
// any of its profiles; the empty text when none runs, its newest session is older than its lock
// or cannot be read, or the deadline has passed.
std::string ChromiumCurrentPage(const TBrowserEnvironment& environment, BrowserDeadline deadline);

}  // namespace quorvane
