#include "common/trash.h"

#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <memory>

#include "common/atomic_file.h"
#include "common/folder_files.h"
#include "common/text.h"

namespace quorvane {
namespace {

constexpr std::string_view kInfoSuffix = ".trashinfo";
// The longest file name the usual Linux file systems take.
constexpr size_t kNameMax = 255;
// The largest n of a "NAME (n)" tried before giving up on a name.
constexpr int kLastNumber = 9999;

// The system's reason for error, in the words of the message that lists the files left behind.
std::string Reason(int error) {
  switch (error) {
    case ENOSPC:
      return "no space left on the device";
    case EDQUOT:
      return "the disk quota is used up";
    case EFBIG:
      return "the file size limit is reached";
    case EROFS:
      return "the file system is read-only";
    case EXDEV:
      return "its Trash lies on another file system";
    default:
      break;
  }
  const char* text = strerrordesc_np(error);  // thread-safe, unlike strerror
  std::string reason = text ? text : "error " + std::to_string(error);
  if (!reason.empty()) reason[0] = AsciiLower(reason[0]);
  return reason;
}

TTrashOutcome Stayed(std::string reason) { return {false, {}, std::move(reason)}; }

std::string WithoutTrailingSlashes(std::string path) {
  while (path.size() > 1 && path.back() == '/') path.pop_back();
  return path;
}

std::string ParentOf(const std::string& path) {
  const size_t slash = path.rfind('/');
  if (slash == std::string::npos) return {};
  return slash == 0 ? "/" : path.substr(0, slash);
}

// A Trash folder's two parts, made (0700) when missing. Returns 0 or the error.
int MakeTrashParts(const std::string& trash) {
  if (const int error = MakeFolders(trash + "/files", 0700); error != 0) return error;
  return MakeFolders(trash + "/info", 0700);
}

// The file system of path, or of its nearest ancestor that exists when path does not (yet).
bool DeviceOf(std::string path, dev_t& device) {
  for (;;) {
    struct stat there {};
    if (stat(path.c_str(), &there) == 0) {
      device = there.st_dev;
      return true;
    }
    if (errno != ENOENT && errno != ENOTDIR) return false;
    const std::string parent = ParentOf(path);
    if (parent.empty() || parent == path) return false;
    path = parent;
  }
}

// The top folder of the file system device that holds folder (a real, absolute path): the last
// ancestor on the way up that is still on that file system.
std::string TopFolder(std::string folder, dev_t device) {
  while (folder != "/") {
    const std::string parent = ParentOf(folder);
    struct stat there {};
    if (stat(parent.c_str(), &there) != 0 || there.st_dev != device) break;
    folder = parent;
  }
  return folder;
}

// The Trash folder of the user that is or is made at folder; 0 or the error.
int UseOwnTrash(const std::string& folder, uid_t uid) {
  if (mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) return errno;
  struct stat there {};
  if (lstat(folder.c_str(), &there) != 0) return errno;
  if (!S_ISDIR(there.st_mode)) return ENOTDIR;  // a file or a link: not ours to write through
  if (there.st_uid != uid) return EPERM;
  return MakeTrashParts(folder);
}

// The name in files/ (and, with ".trashinfo", in info/) of the nth try for a file named name:
// name, then NumberedPath's "name (n)", the stem cut (never inside a UTF-8 sequence) where the
// record's name would be longer than a file name may be.
std::string TrashName(const std::string& name, int n) {
  const auto numbered = [n](const std::string& base) {
    return n == 1 ? base : NumberedPath(base, n);
  };
  std::string candidate = numbered(name);
  const size_t length = candidate.size() + kInfoSuffix.size();
  if (length <= kNameMax) return candidate;
  const size_t over = length - kNameMax;
  size_t dot = name.rfind('.');
  // The extension stays when the stem can give up the room.
  if (dot == std::string::npos || dot == 0 || dot <= over) dot = name.size();
  size_t keep = dot - over;
  while (keep > 0 && (static_cast<unsigned char>(name[keep]) & 0xC0) == 0x80) --keep;
  return numbered(name.substr(0, keep) + name.substr(dot));
}

// Writes the whole record to fd, flushes it to the disk, checks its size and closes fd.
// Returns 0 or the error; fd is closed either way.
int WriteRecord(int fd, const std::string& record) {
  int error = 0;
  const char* data = record.data();
  size_t left = record.size();
  while (left > 0 && error == 0) {
    const ssize_t written = write(fd, data, left);
    if (written < 0) {
      if (errno != EINTR) error = errno;
    } else if (written == 0) {
      error = ENOSPC;
    } else {
      data += written;
      left -= static_cast<size_t>(written);
    }
  }
  struct stat stored {};
  if (error == 0 && fsync(fd) != 0) error = errno;
  if (error == 0 && fstat(fd, &stored) != 0) error = errno;
  if (error == 0 && stored.st_size != static_cast<off_t>(record.size())) error = EIO;
  if (close(fd) != 0 && error == 0) error = errno;
  return error;
}

// Renames from to to within one file system, never over an entry at to. Returns 0 or the
// error; EEXIST when to is taken.
int RenameWithoutReplacing(const std::string& from, const std::string& to) {
  if (renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return 0;
  if (errno != EINVAL && errno != ENOSYS) return errno;
  // A file system without that rename: a hard link refuses to replace as well.
  if (linkat(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), 0) == 0) {
    if (unlink(from.c_str()) == 0) return 0;
    const int error = errno;
    unlink(to.c_str());
    return error;
  }
  if (errno != EPERM && errno != EOPNOTSUPP && errno != EMLINK) return errno;
  // Nor hard links: the name is checked just before the rename.
  struct stat there {};
  if (lstat(to.c_str(), &there) == 0) return EEXIST;
  return rename(from.c_str(), to.c_str()) == 0 ? 0 : errno;
}

}  // namespace

std::string HomeTrashFolder(const TTrashEnvironment& environment) {
  if (!environment.data_home.empty() && environment.data_home.front() == '/') {
    const std::string data = WithoutTrailingSlashes(environment.data_home);
    return (data == "/" ? "" : data) + "/Trash";
  }
  if (!environment.home.empty() && environment.home.front() == '/') {
    const std::string home = WithoutTrailingSlashes(environment.home);
    return (home == "/" ? "" : home) + "/.local/share/Trash";
  }
  return {};
}

std::string EncodeTrashPath(std::string_view path) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  static constexpr std::string_view kKept = "/-_.!~*'()";
  std::string encoded;
  encoded.reserve(path.size());
  for (const char c : path) {
    const auto byte = static_cast<unsigned char>(c);
    const bool alphanumeric =
        (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
    if (alphanumeric || kKept.find(c) != std::string_view::npos) {
      encoded += c;
    } else {
      encoded += '%';
      encoded += kHex[byte >> 4];
      encoded += kHex[byte & 0x0F];
    }
  }
  return encoded;
}

std::string TrashInfoRecord(std::string_view path, std::time_t deleted) {
  struct tm local {};
  char date[32] = "";
  if (localtime_r(&deleted, &local) != nullptr) {
    strftime(date, sizeof date, "%Y-%m-%dT%H:%M:%S", &local);
  }
  return "[Trash Info]\nPath=" + EncodeTrashPath(path) + "\nDeletionDate=" + date + "\n";
}

std::string FileSystemTrashFolder(const std::string& topdir, uid_t uid, std::string& reason) {
  const std::string top = topdir == "/" ? "" : WithoutTrailingSlashes(topdir);
  const std::string user = std::to_string(uid);
  // The administrator's shared Trash: only when it cannot be a trap (a link, or a folder where
  // others could replace the user's own).
  const std::string shared = top + "/.Trash";
  struct stat there {};
  if (lstat(shared.c_str(), &there) == 0 && S_ISDIR(there.st_mode) &&
      (there.st_mode & S_ISVTX) != 0 && UseOwnTrash(shared + "/" + user, uid) == 0) {
    return shared + "/" + user;
  }
  const std::string own = top + "/.Trash-" + user;
  if (const int error = UseOwnTrash(own, uid); error != 0) {
    reason = "no Trash can be used on its file system (" + own + ": " + Reason(error) + ")";
    return {};
  }
  return own;
}

TTrashOutcome MoveToTrash(const std::string& path, const TTrashEnvironment& environment) {
  struct stat file {};
  if (lstat(path.c_str(), &file) != 0) return Stayed(Reason(errno));
  if (S_ISDIR(file.st_mode)) return Stayed("it is a folder");
  const size_t slash = path.rfind('/');
  const std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
  std::string folder = slash == std::string::npos ? "." : path.substr(0, slash);
  if (folder.empty()) folder = "/";
  // The record names the real folder, so that a relative folder text or a link on the way
  // still leads back to where the file was.
  const std::unique_ptr<char, decltype(&free)> real(realpath(folder.c_str(), nullptr), &free);
  if (!real) return Stayed(Reason(errno));
  const std::string real_folder = real.get();
  const std::string original = (real_folder == "/" ? "" : real_folder) + "/" + name;

  const std::string home_trash = HomeTrashFolder(environment);
  if (home_trash.empty()) return Stayed("there is no home folder to keep the Trash in");
  std::string trash;
  std::string recorded;
  dev_t home_device = 0;
  if (DeviceOf(home_trash, home_device) && home_device == file.st_dev) {
    if (const int error = MakeFolders(home_trash, 0700); error != 0) {
      return Stayed(home_trash + " cannot be made: " + Reason(error));
    }
    if (const int error = MakeTrashParts(home_trash); error != 0) {
      return Stayed(home_trash + " cannot be used: " + Reason(error));
    }
    trash = home_trash;
    recorded = original;
  } else {
    const std::string top = TopFolder(real_folder, file.st_dev);
    std::string reason;
    trash = FileSystemTrashFolder(top, getuid(), reason);
    if (trash.empty()) return Stayed(reason);
    recorded = original.substr(top == "/" ? 1 : top.size() + 1);  // relative to the top
  }

  const std::string record = TrashInfoRecord(recorded, std::time(nullptr));
  for (int n = 1; n <= kLastNumber; ++n) {
    const std::string trash_name = TrashName(name, n);
    const std::string info = trash + "/info/" + trash_name + std::string(kInfoSuffix);
    const int fd = open(info.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0) {
      if (errno == EEXIST) continue;  // another deletion of that name holds it
      return Stayed(Reason(errno));
    }
    if (const int error = WriteRecord(fd, record); error != 0) {
      unlink(info.c_str());
      return Stayed(Reason(error));
    }
    const std::string target = trash + "/files/" + trash_name;
    const int error = RenameWithoutReplacing(path, target);
    if (error == 0) return {true, target, {}};
    unlink(info.c_str());
    if (error != EEXIST) return Stayed(Reason(error));
    // files/ holds that name without a record: it stays, the next name is tried.
  }
  return Stayed("the Trash holds too many files of that name");
}

}  // namespace quorvane
