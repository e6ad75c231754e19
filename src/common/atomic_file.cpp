#include "common/atomic_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>

namespace quorvane {
namespace {

[[noreturn]] void Fail(const std::string& what, const std::string& path, int error) {
  throw EFileWriteError(what + " \"" + path + "\". " + std::strerror(error));
}

std::string FolderOf(const std::string& path) {
  const auto slash = path.rfind('/');
  return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

// Closes the descriptor and removes the temporary file unless Release() was called.
class TemporaryFile {
 public:
  explicit TemporaryFile(const std::string& target) {
    static std::atomic<unsigned> counter{0};
    const std::string folder = FolderOf(target);
    for (int attempt = 0; attempt < 100; ++attempt) {
      name_ = folder + ".quorvane-" + std::to_string(getpid()) + "-" +
              std::to_string(counter.fetch_add(1, std::memory_order_relaxed)) + ".tmp";
      // 0666 and O_EXCL: the umask decides the mode as for any new file, and nothing is clobbered.
      fd_ = open(name_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
      if (fd_ >= 0) return;
      if (errno != EEXIST) break;
    }
    Fail("Cannot create file", target, errno);
  }
  ~TemporaryFile() {
    if (fd_ >= 0) close(fd_);
    if (!name_.empty()) unlink(name_.c_str());
  }
  TemporaryFile(const TemporaryFile&) = delete;
  TemporaryFile& operator=(const TemporaryFile&) = delete;

  int Descriptor() const { return fd_; }
  const std::string& Name() const { return name_; }
  // Returns close()'s error number, 0 on success.
  int Close() {
    const int result = close(fd_);
    fd_ = -1;
    return result == 0 ? 0 : errno;
  }
  void Release() { name_.clear(); }

 private:
  std::string name_;
  int fd_ = -1;
};

}  // namespace

void WriteFileAtomically(const std::string& path, const char* data, size_t size, bool durable) {
  struct stat existing {};
  const bool replaces = stat(path.c_str(), &existing) == 0 && S_ISREG(existing.st_mode);
  if (replaces && (existing.st_mode & S_IWUSR) == 0) Fail("Cannot create file", path, EACCES);

  TemporaryFile temporary(path);
  if (replaces && fchmod(temporary.Descriptor(), existing.st_mode & 07777) != 0) {
    Fail("Cannot create file", path, errno);
  }
  // One write() carries the whole body; the loop only covers short writes and signals.
  while (size > 0) {
    const ssize_t written = write(temporary.Descriptor(), data, size);
    if (written < 0) {
      if (errno == EINTR) continue;
      Fail("Cannot write file", path, errno);
    }
    if (written == 0) Fail("Cannot write file", path, ENOSPC);
    data += written;
    size -= static_cast<size_t>(written);
  }
  if (durable && fsync(temporary.Descriptor()) != 0) Fail("Cannot write file", path, errno);
  if (const int error = temporary.Close(); error != 0) Fail("Cannot write file", path, error);
  if (rename(temporary.Name().c_str(), path.c_str()) != 0) {
    Fail("Cannot create file", path, errno);
  }
  temporary.Release();
}

}  // namespace quorvane
