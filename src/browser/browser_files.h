// What the browser back ends need from the file system: bounded reads of regular files, the
// time a file was last written, and the tests that tell a browser's lock held by a running
// process from one left behind. No call blocks on a special file. Never throws; any thread.
#pragma once

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>

namespace quorvane {

// How long the back ends may look, all of them together.
using BrowserDeadline = std::chrono::steady_clock::time_point;

// Where the user's browsers keep their files: the home folder and $XDG_CONFIG_HOME (empty or
// relative means ~/.config). An empty or relative home means no home: nothing is looked for
// below it.
struct TBrowserEnvironment {
  std::string home;
  std::string config_home;
};

// $XDG_CONFIG_HOME when absolute, else ~/.config; empty when there is no absolute home either.
std::filesystem::path ConfigFolder(const TBrowserEnvironment& environment);

// The whole content of a regular file (a FIFO or device is never opened for reading in a way
// that waits), or nothing when it is missing, not a regular file, larger than max_bytes or
// unreadable.
std::optional<std::string> ReadRegularFile(const std::filesystem::path& path, size_t max_bytes);

// The time a file was last written, as time since the epoch; of a symbolic link itself when
// follow_links is false. Nothing when it does not exist.
std::optional<std::chrono::nanoseconds> LastWriteTime(const std::filesystem::path& path,
                                                      bool follow_links = true);

// True when some process (this one included, through an open-file-description lock) holds a
// lock on the file that a write lock would conflict with (fcntl F_GETLK).
bool HoldsFcntlLock(const std::filesystem::path& path);

// True when the process numbered pid exists (kill with signal 0 finds it, even one we may not
// signal).
bool ProcessIsAlive(long pid);

// The target text of a symbolic link, or nothing when the path is no link.
std::optional<std::string> LinkTarget(const std::filesystem::path& path);

// The decimal number after the last occurrence of separator, an optional "+" before it
// ("127.0.0.1:+123" after ":", "host-123" after "-"), or nothing when what follows is not a
// positive number of at most nine digits.
std::optional<long> TrailingNumber(const std::string& text, const std::string& separator);

}  // namespace quorvane
