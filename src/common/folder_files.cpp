#include "common/folder_files.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <stdexcept>
#include <system_error>

namespace quorvane {
namespace {

namespace fs = std::filesystem;

// What "Delete files" may remove: anything but a folder (or a link to one) and a read-only file.
// A link is judged by what it is itself, so a link to a read-only file still goes.
bool IsDeletableFile(const std::string& path) {
  std::error_code error;
  const fs::file_status own = fs::symlink_status(path, error);
  if (error || fs::is_directory(own)) return false;
  if (fs::is_symlink(own)) return !fs::is_directory(fs::status(path, error));
  return (own.permissions() & fs::perms::owner_write) != fs::perms::none;
}

// The program's own temporary files (".quorvane-<pid>-<n>.tmp", see atomic_file.cpp): a
// download or a settings write is putting one in place, and taking it away would fail that.
bool IsOwnTemporaryFile(std::string_view name) {
  constexpr std::string_view kPrefix = ".quorvane-";
  constexpr std::string_view kSuffix = ".tmp";
  if (name.size() <= kPrefix.size() + kSuffix.size() || !name.starts_with(kPrefix) ||
      !name.ends_with(kSuffix)) {
    return false;
  }
  const std::string_view middle =
      name.substr(kPrefix.size(), name.size() - kPrefix.size() - kSuffix.size());
  const size_t dash = middle.find('-');
  const auto digits = [](std::string_view text) {
    return !text.empty() && text.find_first_not_of("0123456789") == std::string_view::npos;
  };
  return dash != std::string_view::npos && digits(middle.substr(0, dash)) &&
         digits(middle.substr(dash + 1));
}

}  // namespace

std::string FolderEntryPath(std::string_view folder, std::string_view name) {
  std::string path(folder);
  if (!path.empty() && path.back() != '/') path += '/';
  path += name;
  return path;
}

int MakeFolders(const std::string& folder, mode_t mode) {
  if (folder.empty()) return ENOENT;
  struct stat there {};
  if (stat(folder.c_str(), &there) == 0) return S_ISDIR(there.st_mode) ? 0 : ENOTDIR;
  if (errno != ENOENT) return errno;
  // The parent first: the folder's name without its last part (and the slashes before it).
  size_t end = folder.find_last_not_of('/');
  if (end != std::string::npos) end = folder.find_last_of('/', end);
  if (end != std::string::npos) {
    const size_t parent_end = folder.find_last_not_of('/', end);
    const std::string parent =
        parent_end == std::string::npos ? "/" : folder.substr(0, parent_end + 1);
    if (parent != "/") {
      if (const int error = MakeFolders(parent, mode); error != 0) return error;
    }
  }
  if (mkdir(folder.c_str(), mode) == 0) return 0;
  const int error = errno;
  // Made meanwhile by someone else, or a file in the way.
  if (error == EEXIST && stat(folder.c_str(), &there) == 0) {
    return S_ISDIR(there.st_mode) ? 0 : ENOTDIR;
  }
  return error;
}

bool ForceDirectories(std::string_view folder) {
  if (folder.empty()) throw std::runtime_error("Unable to create directory");
  return MakeFolders(std::string(folder), 0777) == 0;
}

std::vector<std::string> FilesToDelete(std::string_view folder) {
  std::vector<std::string> files;
  if (folder.empty()) return files;
  std::error_code error;
  fs::directory_iterator entries(fs::path{std::string(folder)}, error);
  for (; !error && entries != fs::directory_iterator(); entries.increment(error)) {
    const std::string name = entries->path().filename().string();
    if (IsOwnTemporaryFile(name)) continue;
    std::string path = FolderEntryPath(folder, name);
    if (IsDeletableFile(path)) files.push_back(std::move(path));
  }
  return files;
}

std::string FolderWriteError(std::string_view folder_text) {
  const std::string folder(folder_text);
  std::error_code error;
  if (folder.empty()) return "no download folder";
  if (!fs::exists(folder, error)) return "the folder does not exist: " + folder;
  if (!fs::is_directory(folder, error)) return "not a folder: " + folder;
  if (::access(folder.c_str(), W_OK | X_OK) != 0) return "the folder cannot be written: " + folder;
  return {};
}

}  // namespace quorvane
