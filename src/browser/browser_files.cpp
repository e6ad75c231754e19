/*
 * Small helpers without shared state over POSIX calls and std::filesystem; failure comes back as
 * an empty result or false. The functions that open a file keep its descriptor in a TFd, so every
 * early return closes it, and they test its type with fstat on that descriptor, so the test and
 * the later calls concern the same file even if the path is replaced meanwhile. LinkTarget,
 * TrailingNumber and ProcessIsAlive serve together to get from a lock link to a running process.
 */
#include "browser/browser_files.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>

namespace quorvane {
namespace {

// Closes a descriptor on every path.
class TFd {
 public:
  explicit TFd(int fd) : fd_(fd) {}
  ~TFd() {
    if (fd_ >= 0) ::close(fd_);
  }
  // A copy would close the same descriptor number twice, and by then it might belong to another
  // file.
  TFd(const TFd&) = delete;
  TFd& operator=(const TFd&) = delete;
  int Get() const { return fd_; }

 private:
  int fd_;
};

}  // namespace

std::filesystem::path ConfigFolder(const TBrowserEnvironment& environment) {
  const std::filesystem::path config = environment.config_home;
  if (config.is_absolute()) return config;
  const std::filesystem::path home = environment.home;
  return home.is_absolute() ? home / ".config" : std::filesystem::path();
}

std::optional<std::string> ReadRegularFile(const std::filesystem::path& path, size_t max_bytes) {
  // O_NONBLOCK: a FIFO put where a session file should be must not hold the lookup up.
  const TFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY));
  if (fd.Get() < 0) return std::nullopt;
  struct stat info {};
  if (::fstat(fd.Get(), &info) != 0 || !S_ISREG(info.st_mode)) return std::nullopt;
  // Tested before the buffer is sized, so an oversized file costs no allocation; one of exactly
  // max_bytes passes.
  if (static_cast<unsigned long long>(info.st_size) > max_bytes) return std::nullopt;

  std::string content;
  content.resize(static_cast<size_t>(info.st_size));
  size_t filled = 0;
  // The file may grow while it is read (a browser appending): read what was there at fstat, and
  // take a shorter read as the file's end.
  while (filled < content.size()) {
    const ssize_t got = ::read(fd.Get(), content.data() + filled, content.size() - filled);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) return std::nullopt;
    if (got == 0) break;
    filled += static_cast<size_t>(got);
  }
  // Cuts off the zero bytes left by the first resize when the file ended early.
  content.resize(filled);
  return content;
}

std::optional<std::chrono::nanoseconds> LastWriteTime(const std::filesystem::path& path,
                                                      bool follow_links) {
  struct stat info {};
  if ((follow_links ? ::stat(path.c_str(), &info) : ::lstat(path.c_str(), &info)) != 0) {
    return std::nullopt;
  }
  return std::chrono::seconds(info.st_mtim.tv_sec) + std::chrono::nanoseconds(info.st_mtim.tv_nsec);
}

bool HoldsFcntlLock(const std::filesystem::path& path) {
  const TFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY));
  if (fd.Get() < 0) return false;
  struct stat info {};
  if (::fstat(fd.Get(), &info) != 0 || !S_ISREG(info.st_mode)) return false;
  struct flock query {};
  // F_GETLK only asks whether this lock could be placed. A write lock conflicts with read and
  // write locks alike, so either kind is found; with no conflict the kernel sets l_type to
  // F_UNLCK.
  query.l_type = F_WRLCK;
  query.l_whence = SEEK_SET;
  query.l_start = 0;
  query.l_len = 0;  // the whole file
  if (::fcntl(fd.Get(), F_GETLK, &query) != 0) return false;
  return query.l_type != F_UNLCK;
}

bool ProcessIsAlive(long pid) {
  // kill takes zero and negative numbers as process groups, and a number above INT_MAX would
  // change in the cast to pid_t.
  if (pid <= 0 || pid > INT_MAX) return false;
  return ::kill(static_cast<pid_t>(pid), 0) == 0 || errno == EPERM;
}

std::optional<std::string> LinkTarget(const std::filesystem::path& path) {
  std::error_code error;
  const auto target = std::filesystem::read_symlink(path, error);
  if (error) return std::nullopt;
  return target.string();
}

std::optional<long> TrailingNumber(const std::string& text, const std::string& separator) {
  const size_t at = text.rfind(separator);
  if (at == std::string::npos) return std::nullopt;
  std::string digits = text.substr(at + separator.size());
  if (!digits.empty() && digits.front() == '+') digits.erase(0, 1);
  // Nine digits give at most 999999999, so the sum below cannot overflow even a 32-bit long.
  if (digits.empty() || digits.size() > 9) return std::nullopt;
  long number = 0;
  for (const char c : digits) {
    if (c < '0' || c > '9') return std::nullopt;
    number = number * 10 + (c - '0');
  }
  if (number <= 0) return std::nullopt;
  return number;
}

}  // namespace quorvane
