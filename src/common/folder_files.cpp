#include "common/folder_files.h"

#include <unistd.h>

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

}  // namespace

std::string FolderEntryPath(std::string_view folder, std::string_view name) {
  std::string path(folder);
  if (!path.empty() && path.back() != '/') path += '/';
  path += name;
  return path;
}

bool ForceDirectories(std::string_view folder) {
  if (folder.empty()) throw std::runtime_error("Unable to create directory");
  const fs::path path{std::string(folder)};
  std::error_code error;
  fs::create_directories(path, error);
  return fs::is_directory(path, error);
}

std::vector<std::string> FilesToDelete(std::string_view folder) {
  std::vector<std::string> files;
  if (folder.empty()) return files;
  std::error_code error;
  fs::directory_iterator entries(fs::path{std::string(folder)}, error);
  for (; !error && entries != fs::directory_iterator(); entries.increment(error)) {
    std::string path = FolderEntryPath(folder, entries->path().filename().string());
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
