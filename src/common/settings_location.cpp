/*
 * Finds the path of the settings file and carries values between that file and a TSettings.
 * SettingsFilePath starts from the path IniPathBeside builds and turns to the configuration folder
 * when that place is ruled out. ReadSettings and WriteSettings take a finished path and neither
 * look for the file nor remember it, so nothing is shared between calls but the file itself.
 * Reading replaces unusable text by a default or a value in range, key by key, so one bad key does
 * not spoil the others.
 */
#include "common/settings_location.h"

#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <filesystem>

#include "common/ini_file.h"
#include "common/text.h"

namespace quorvane {
namespace {

namespace fs = std::filesystem;

// Both paths are resolved first, so a folder reached through a link or ".." still equals its real
// path. An empty path, or one that cannot be resolved, counts as a different folder.
bool IsSameFolder(const fs::path& a, const fs::path& b) {
  if (a.empty() || b.empty()) return false;
  std::error_code error;
  const fs::path real_a = fs::weakly_canonical(a, error);
  if (error) return false;
  const fs::path real_b = fs::weakly_canonical(b, error);
  if (error) return false;
  return real_a == real_b;
}

// A count of bytes under key: a whole decimal number from 1 up; anything else gives fallback.
std::uint64_t ReadBytes(const TIniFile& ini, const char* key, std::uint64_t fallback) {
  const std::string text(Trim(ini.ReadString(kSettingsSection, key, "")));
  char* end = nullptr;
  // strtoull sets errno on overflow but does not clear it on success, so an earlier error would
  // otherwise pass for one here.
  errno = 0;
  const unsigned long long bytes = std::strtoull(text.c_str(), &end, 10);
  // strtoull alone would skip blanks and take a sign, turning "-1" into a huge number; the digit
  // test refuses that. "5 MB" stops at the blank, not at the end, and gives fallback.
  if (!text.empty() && std::isdigit(static_cast<unsigned char>(text[0])) && *end == '\0' &&
      errno == 0 && bytes > 0) {
    return bytes;
  }
  return fallback;
}

}  // namespace

std::string IniPathBeside(const std::string& exe_path) {
  const size_t name_start = exe_path.find_last_of('/') + 1;  // 0 when there is no folder
  const size_t dot = exe_path.find_last_of('.');
  // A dot before name_start belongs to a folder: "/opt/app.d/tool" becomes "/opt/app.d/tool.ini".
  if (dot == std::string::npos || dot < name_start) return exe_path + ".ini";
  return exe_path.substr(0, dot) + ".ini";
}

std::string InstalledBinFolder() { return QUORVANE_INSTALL_FULL_BINDIR; }

std::string SettingsFilePath(const std::string& exe_path, const std::string& xdg_config_home,
                             const std::string& home, const std::string& installed_bin_folder,
                             bool create_folder) {
  const std::string beside = IniPathBeside(exe_path);
  std::error_code error;
  const fs::path folder = fs::path(beside).parent_path();
  const bool installed = IsSameFolder(folder, installed_bin_folder);
  // An existing file is taken even when its folder is read-only; without one, the folder must be
  // writable so that it can be made.
  if (!installed && (fs::exists(beside, error) || ::access(folder.c_str(), W_OK) == 0)) {
    return beside;
  }

  const fs::path config =
      !xdg_config_home.empty() ? fs::path(xdg_config_home) : fs::path(home) / ".config";
  const fs::path own_folder = config / "quorvane";
  // The error is dropped to keep this from throwing; the path is returned even when the folder
  // could not be made.
  if (create_folder) fs::create_directories(own_folder, error);
  return (own_folder / "quorvane.ini").string();
}

TSettings ReadSettings(const std::string& path) {
  const TIniFile ini(path);
  TSettings settings;
  settings.folder_too_long = ini.ReadsCut(kSettingsSection, "Folder");
  if (!settings.folder_too_long) settings.folder = ini.ReadString(kSettingsSection, "Folder", "");
  settings.formats = ini.ReadString(kSettingsSection, "Formats", kDefaultFormats);
  const std::string time_out = ini.ReadString(kSettingsSection, "TimeOut", "");
  // No number and out of range differ: "abc" gives 10, the default, while "99" is clamped to 30
  // and "-5" to 0.
  const int seconds = ParseInt32(time_out, THexPrefixes::kDollarAndZeroX).value_or(kDefaultTimeOut);
  settings.time_out = std::clamp(seconds, 0, kMaxTimeOut);
  settings.google_basic_page =
      Trim(ini.ReadString(kSettingsSection, "GoogleBasicPage", "1")) != "0";
  const std::string pictures_only(Trim(ini.ReadString(kSettingsSection, "PicturesOnly", "")));
  // Other text leaves the optional empty, which callers must tell apart from false.
  if (pictures_only == "1" || pictures_only == "0") settings.pictures_only = pictures_only == "1";
  const std::optional<int> per_host =
      ParseInt32(Trim(ini.ReadString(kSettingsSection, "PerHost", "")));
  if (per_host && *per_host >= 0) settings.per_host = *per_host;
  settings.max_file_size = ReadBytes(ini, "MaxFileSize", kDefaultMaxFileSize);
  settings.max_page_size = ReadBytes(ini, "MaxPageSize", kDefaultMaxPageSize);
  settings.engine = std::string(Trim(ini.ReadString(kSettingsSection, "Engine", "")));
  settings.search_base = std::string(Trim(ini.ReadString(kSettingsSection, "SearchBase", "")));
  settings.ca_certificates =
      std::string(Trim(ini.ReadString(kSettingsSection, "CACertificates", "")));
  return settings;
}

void WriteSettings(const std::string& path, const TSettings& settings) {
  TIniFile ini(path);
  if (TIniFile::Holds(settings.folder))
    ini.WriteString(kSettingsSection, "Folder", settings.folder);
  ini.WriteString(kSettingsSection, "Formats", settings.formats);
  // Written without a clamp; ReadSettings brings the number into range when it is read back.
  ini.WriteString(kSettingsSection, "TimeOut", std::to_string(settings.time_out));
  ini.UpdateFile();
}

}  // namespace quorvane
