/*
 * Computes the path beside the executable as plain text, then asks the file system about it, and
 * builds a configuration path when that spot does not serve.
 */
#include "app/settings_location.h"

#include <unistd.h>

#include <filesystem>

namespace quorvane {

std::string IniPathBeside(const std::string& exe_path) {
  const size_t name_start = exe_path.find_last_of('/') + 1;  // 0 when there is no folder
  const size_t dot = exe_path.find_last_of('.');
  // A dot before the name belongs to a folder: /opt/app.d/tool gives /opt/app.d/tool.ini, and
  // /opt/tool.bin gives /opt/tool.ini.
  if (dot == std::string::npos || dot < name_start) return exe_path + ".ini";
  return exe_path.substr(0, dot) + ".ini";
}

std::string SettingsFilePath(const std::string& exe_path, const std::string& xdg_config_home,
                             const std::string& home) {
  namespace fs = std::filesystem;
  const std::string beside = IniPathBeside(exe_path);
  std::error_code error;
  const fs::path folder = fs::path(beside).parent_path();
  if (fs::exists(beside, error) || ::access(folder.c_str(), W_OK) == 0) return beside;

  const fs::path config =
      !xdg_config_home.empty() ? fs::path(xdg_config_home) : fs::path(home) / ".config";
  const fs::path own_folder = config / "quorvane";
  // A failure goes into error, and the path is returned regardless.
  fs::create_directories(own_folder, error);
  return (own_folder / "quorvane.ini").string();
}

}  // namespace quorvane
