#include "common/atomic_file.h"

#include <fcntl.h>
#include <limits.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <vector>

namespace quorvane {
namespace {

[[noreturn]] void Fail(const std::string& what, const std::string& path, int error) {
  throw EFileWriteError(what + " \"" + path + "\". " + std::strerror(error));
}

std::string FolderOf(const std::string& path) {
  const auto slash = path.rfind('/');
  return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

// The file a chain of symbolic links at path ends in (path itself when it is none). A chain
// that does not end within the system's limit is left as it is: the write then fails or replaces
// the link, as a plain write would.
std::string LinkTarget(const std::string& path) {
  std::string current = path;
  for (int hop = 0; hop < 40; ++hop) {
    struct stat own {};
    if (lstat(current.c_str(), &own) != 0 || !S_ISLNK(own.st_mode)) return current;
    char target[PATH_MAX];
    const ssize_t length = readlink(current.c_str(), target, sizeof target);
    if (length <= 0 || static_cast<size_t>(length) >= sizeof target) return current;
    const std::string next(target, static_cast<size_t>(length));
    current = next.front() == '/' ? next : FolderOf(current) + next;
  }
  return path;
}

// Writes all of data to fd; returns 0 or the error number.
int WriteAll(int fd, const char* data, size_t size) {
  // One write() carries the whole body; the loop only covers short writes and signals.
  while (size > 0) {
    const ssize_t written = write(fd, data, size);
    if (written < 0) {
      if (errno == EINTR) continue;
      return errno;
    }
    if (written == 0) return ENOSPC;
    data += written;
    size -= static_cast<size_t>(written);
  }
  return 0;
}

// Closes the descriptor and removes the temporary file unless Release() was called. Open for
// reading too, so a complete file can be compared with one already in place. Unnamed
// (O_TMPFILE) files have no name to remove: closing them is the end of them.
class TTemporaryFile {
 public:
  // unnamed: try an unnamed file first; Named() tells which one was made.
  TTemporaryFile(const std::string& target, bool unnamed) {
    const std::string folder = FolderOf(target);
    // An unnamed file is given its name through /proc/self/fd: without /proc, a named one.
    static const bool kCanName = access("/proc/self/fd", F_OK) == 0;
    if (unnamed && kCanName) {
      fd_ = open(folder.empty() ? "." : folder.c_str(), O_RDWR | O_TMPFILE | O_CLOEXEC, 0666);
      if (fd_ >= 0) return;
      // The file system (or the kernel) has no unnamed files: a named one stands in. Any other
      // refusal (no permission, no folder) would hit the named file just the same.
      if (errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL) {
        Fail("Cannot create file", target, errno);
      }
    }
    static std::atomic<unsigned> counter{0};
    for (int attempt = 0; attempt < 100; ++attempt) {
      name_ = folder + ".quorvane-" + std::to_string(getpid()) + "-" +
              std::to_string(counter.fetch_add(1, std::memory_order_relaxed)) + ".tmp";
      // 0666 and O_EXCL: the umask decides the mode as for any new file, and nothing is clobbered.
      fd_ = open(name_.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
      if (fd_ >= 0) return;
      if (errno != EEXIST) break;
    }
    const int error = errno;
    name_.clear();
    Fail("Cannot create file", target, error);
  }
  ~TTemporaryFile() {
    if (fd_ >= 0) close(fd_);
    if (!name_.empty()) unlink(name_.c_str());
  }
  TTemporaryFile(const TTemporaryFile&) = delete;
  TTemporaryFile& operator=(const TTemporaryFile&) = delete;

  int Descriptor() const { return fd_; }
  bool Named() const { return !name_.empty(); }
  const std::string& Name() const { return name_; }
  // Returns close()'s error number, 0 on success.
  int Close() {
    const int result = close(fd_);
    fd_ = -1;
    return result == 0 ? 0 : errno;
  }
  void Release() { name_.clear(); }

  // Gives the complete file the name path unless something is there already: 0 when it is in
  // place, EEXIST when path is taken, another error number when it cannot be put there.
  int LinkNoReplace(const std::string& path) {
    if (!Named()) {
      const std::string self = "/proc/self/fd/" + std::to_string(fd_);
      if (linkat(AT_FDCWD, self.c_str(), AT_FDCWD, path.c_str(), AT_SYMLINK_FOLLOW) == 0) return 0;
      return errno;
    }
    if (link(name_.c_str(), path.c_str()) == 0) return 0;
    if (errno != EPERM && errno != EOPNOTSUPP && errno != EMLINK) return errno;
    // A file system without hard links: a rename that refuses to replace does the same.
    if (renameat2(AT_FDCWD, name_.c_str(), AT_FDCWD, path.c_str(), RENAME_NOREPLACE) == 0) {
      Release();
      return 0;
    }
    return errno;
  }

 private:
  std::string name_;
  int fd_ = -1;
};

// True when path is a regular file holding exactly size bytes at data.
bool HoldsExactly(const std::string& path, const char* data, size_t size) {
  const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
  if (fd < 0) return false;
  struct stat own {};
  bool same = fstat(fd, &own) == 0 && S_ISREG(own.st_mode) &&
              static_cast<std::uint64_t>(own.st_size) == size;
  std::vector<char> buffer(same ? std::min<size_t>(size, 1 << 20) : 0);
  size_t offset = 0;
  while (same && offset < size) {
    const ssize_t count = read(fd, buffer.data(), std::min(buffer.size(), size - offset));
    if (count < 0 && errno == EINTR) continue;
    same = count > 0 && std::memcmp(buffer.data(), data + offset, static_cast<size_t>(count)) == 0;
    if (count > 0) offset += static_cast<size_t>(count);
  }
  close(fd);
  return same;
}

// True when path is a regular file holding exactly the size bytes of the file open at fd.
bool HoldsSameAs(const std::string& path, int fd, std::uint64_t size) {
  const int own_fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
  if (own_fd < 0) return false;
  struct stat own {};
  bool same = fstat(own_fd, &own) == 0 && S_ISREG(own.st_mode) &&
              static_cast<std::uint64_t>(own.st_size) == size;
  constexpr size_t kBlock = 256 * 1024;
  std::vector<char> mine(same ? kBlock : 0);
  std::vector<char> theirs(same ? kBlock : 0);
  std::uint64_t offset = 0;
  while (same && offset < size) {
    const size_t want = static_cast<size_t>(std::min<std::uint64_t>(kBlock, size - offset));
    const ssize_t got = pread(fd, mine.data(), want, static_cast<off_t>(offset));
    if (got < 0 && errno == EINTR) continue;
    same = got > 0;
    size_t compared = 0;
    while (same && compared < static_cast<size_t>(got)) {
      const ssize_t read_count =
          pread(own_fd, theirs.data() + compared, static_cast<size_t>(got) - compared,
                static_cast<off_t>(offset + compared));
      if (read_count < 0 && errno == EINTR) continue;
      same = read_count > 0 && std::memcmp(theirs.data() + compared, mine.data() + compared,
                                           static_cast<size_t>(read_count)) == 0;
      if (read_count > 0) compared += static_cast<size_t>(read_count);
    }
    offset += compared;
  }
  close(own_fd);
  return same;
}

// The largest n of NumberedPath tried before giving up on a name.
constexpr int kLastNumber = 9999;

}  // namespace

void WriteFileAtomically(const std::string& link_path, const char* data, size_t size,
                         bool durable) {
  // Through a link the file it leads to is written: the link is someone's on purpose.
  const std::string path = LinkTarget(link_path);
  struct stat existing {};
  const bool replaces = stat(path.c_str(), &existing) == 0 && S_ISREG(existing.st_mode);
  if (replaces && (existing.st_mode & S_IWUSR) == 0) Fail("Cannot create file", path, EACCES);

  // A rename replaces: this one needs the named temporary file.
  TTemporaryFile temporary(path, /*unnamed=*/false);
  if (replaces && fchmod(temporary.Descriptor(), existing.st_mode & 07777) != 0) {
    Fail("Cannot create file", path, errno);
  }
  if (const int error = WriteAll(temporary.Descriptor(), data, size); error != 0) {
    Fail("Cannot write file", path, error);
  }
  if (durable && fsync(temporary.Descriptor()) != 0) Fail("Cannot write file", path, errno);
  if (const int error = temporary.Close(); error != 0) Fail("Cannot write file", path, error);
  if (rename(temporary.Name().c_str(), path.c_str()) != 0) {
    Fail("Cannot create file", path, errno);
  }
  temporary.Release();
}

std::string NumberedPath(const std::string& path, int n) {
  const size_t name_start = path.rfind('/') == std::string::npos ? 0 : path.rfind('/') + 1;
  size_t dot = path.rfind('.');
  if (dot == std::string::npos || dot <= name_start) dot = path.size();
  return path.substr(0, dot) + " (" + std::to_string(n) + ")" + path.substr(dot);
}

TNewFile WriteNewFile(const std::string& path, const char* data, size_t size, bool unnamed) {
  // The common case of a batch run again: the file is there with these bytes.
  if (HoldsExactly(path, data, size)) return {path, true};
  TTemporaryFile temporary(path, unnamed);
  if (const int error = WriteAll(temporary.Descriptor(), data, size); error != 0) {
    Fail("Cannot write file", path, error);
  }
  for (int n = 1; n <= kLastNumber; ++n) {
    const std::string candidate = n == 1 ? path : NumberedPath(path, n);
    const int error = temporary.LinkNoReplace(candidate);
    if (error == 0) return {candidate, false};
    if (error != EEXIST) Fail("Cannot create file", candidate, error);
    if (HoldsExactly(candidate, data, size)) return {candidate, true};
  }
  Fail("Cannot create file", path, EEXIST);
}

}  // namespace quorvane

namespace quorvane {

class TNewFileWriter::TImpl {
 public:
  TImpl(const std::string& path, bool unnamed) : temporary(path, unnamed) {}
  TTemporaryFile temporary;
};

TNewFileWriter::TNewFileWriter(std::string path, bool unnamed)
    : path_(std::move(path)), impl_(std::make_unique<TImpl>(path_, unnamed)) {}

TNewFileWriter::~TNewFileWriter() = default;

void TNewFileWriter::Write(const char* data, size_t size) {
  if (const int error = WriteAll(impl_->temporary.Descriptor(), data, size); error != 0) {
    Fail("Cannot write file", path_, error);
  }
  size_ += size;
}

TNewFile TNewFileWriter::Finish(const std::string& path) {
  // The temporary file was made in the first path's folder; a name elsewhere is a caller's error.
  if (FolderOf(path) != FolderOf(path_)) Fail("Cannot create file", path, EXDEV);
  path_ = path;
  return Finish();
}

TNewFile TNewFileWriter::Finish() {
  TTemporaryFile& temporary = impl_->temporary;
  for (int n = 1; n <= kLastNumber; ++n) {
    const std::string candidate = n == 1 ? path_ : NumberedPath(path_, n);
    // The common case of a batch run again: the file is there with these bytes.
    if (HoldsSameAs(candidate, temporary.Descriptor(), size_)) return {candidate, true};
    const int error = temporary.LinkNoReplace(candidate);
    if (error == 0) return {candidate, false};
    if (error != EEXIST) Fail("Cannot create file", candidate, error);
    if (HoldsSameAs(candidate, temporary.Descriptor(), size_)) return {candidate, true};
  }
  Fail("Cannot create file", path_, EEXIST);
}

bool FilesHoldTheSameBytes(const std::string& a, const std::string& b) {
  const int fd = open(a.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
  if (fd < 0) return false;
  struct stat own {};
  const bool same = fstat(fd, &own) == 0 && S_ISREG(own.st_mode) &&
                    HoldsSameAs(b, fd, static_cast<std::uint64_t>(own.st_size));
  close(fd);
  return same;
}

}  // namespace quorvane
