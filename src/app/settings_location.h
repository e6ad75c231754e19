// Where the settings file lives: beside the executable, carrying its name with ".ini", when it
// exists there or that folder is writable; otherwise in the user's configuration folder. An
// installed copy always uses the configuration folder.
#pragma once

#include <string>

namespace quorvane {

// exe_path with its extension (from the file name's last ".") replaced by ".ini", or ".ini"
// appended when the name has none.
std::string IniPathBeside(const std::string& exe_path);

// The folder this build's install step puts the executables in (for example "/usr/bin").
// Never throws; any thread.
std::string InstalledBinFolder();

// The settings file for the executable exe_path. xdg_config_home and home are the values of
// those environment variables (empty when unset). An executable in installed_bin_folder keeps
// its settings in the configuration folder even when it could write beside itself (run by
// root): an installed program writes nothing into the system's folders. Creates the
// configuration folder when it picks it. Never throws.
std::string SettingsFilePath(const std::string& exe_path, const std::string& xdg_config_home,
                             const std::string& home,
                             const std::string& installed_bin_folder = InstalledBinFolder());

}  // namespace quorvane
