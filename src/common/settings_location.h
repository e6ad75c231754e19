// Where the settings file lives: beside the executable, carrying its name with ".ini", when it
// exists there or that folder is writable; otherwise in the user's configuration folder. An
// installed copy always uses the configuration folder. And what the file holds.
#pragma once

#include <cstdint>
#include <optional>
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
// configuration folder when it picks it and create_folder is set (the window, which writes the
// file at close; a reader leaves the disk alone). Never throws.
std::string SettingsFilePath(const std::string& exe_path, const std::string& xdg_config_home,
                             const std::string& home,
                             const std::string& installed_bin_folder = InstalledBinFolder(),
                             bool create_folder = true);

// The window program's file name: the command line reads the window's settings file, which
// lies beside it.
inline constexpr char kWindowProgramName[] = "quorvane";

// What the settings file holds, section "Settings". The window's controls start from these, and
// the command line takes them as its defaults.
inline constexpr char kSettingsSection[] = "Settings";
inline constexpr char kDefaultFormats[] = "*.jpg *.jpeg *.png *.gif *.bmp";
inline constexpr int kDefaultTimeOut = 10;
// The largest file a download keeps: 1 GiB.
inline constexpr std::uint64_t kDefaultMaxFileSize = std::uint64_t{1} << 30;
// The largest page "Get image links" reads: 64 MiB.
inline constexpr std::uint64_t kDefaultMaxPageSize = std::uint64_t{64} << 20;
inline constexpr int kMaxTimeOut = 30;
// The most downloads from one host at once, as browsers do.
inline constexpr int kDefaultPerHost = 6;

struct TSettings {
  std::string folder;  // key "Folder"
  // The file's Folder is longer than a read gives: folder is then empty, since the cut text
  // would name another folder (its parent, when the cut falls after a "/").
  bool folder_too_long = false;
  std::string formats;             // key "Formats"
  int time_out = kDefaultTimeOut;  // key "TimeOut": seconds, 0..kMaxTimeOut
  // key "GoogleBasicPage": read Google's image search through its basic page; "0" turns it off
  bool google_basic_page = true;
  // key "MaxFileSize": the largest file a download keeps, in bytes; no number or 0 gives the
  // default
  std::uint64_t max_file_size = kDefaultMaxFileSize;
  // key "MaxPageSize": the largest page a page fetch reads, in bytes; no number or 0 gives the
  // default
  std::uint64_t max_page_size = kDefaultMaxPageSize;
  // key "PicturesOnly": "1" keeps only bodies that are pictures, "0" any body; none (or
  // anything else): each program's own default (the window: off, the command line: on)
  std::optional<bool> pictures_only;
  // key "PerHost": the most downloads from one host (scheme, host and port) at once, 0 for no
  // limit; anything but a number from 0 up gives the default
  int per_host = kDefaultPerHost;
  // key "Engine": the engine words typed instead of an address are searched on ("Bing", the
  // default, "Yahoo", "Yandex", "DuckDuckGo", "Ecosia"), as written; empty when missing
  std::string engine;
  // key "SearchBase": a scheme and host ("http://127.0.0.1:8080") that takes the place of the
  // engines' own in a search for words, so a local server can answer it; empty: the engines'
  std::string search_base;
  // key "CACertificates": a PEM file of certificates trusted in place of the system's store (a
  // proxy that signs again, a local server); empty when missing
  std::string ca_certificates;
};

// The settings in the file at path: missing keys give their defaults, a time-out that is no
// number gives the default and one out of range is brought into 0..kMaxTimeOut. A missing or
// unreadable file gives every default. Never throws but std::bad_alloc; any thread.
TSettings ReadSettings(const std::string& path);

// Writes the keys the window edits, Folder, Formats and TimeOut, from settings into the file at
// path; every other key and section stays as the file has it. A folder the file cannot hold
// whole (TIniFile::Holds) is not written: the file keeps the Folder it has, never a cut or
// broken one. Throws EIniFileError when the file
// cannot be written, leaving it as it was. Any thread.
void WriteSettings(const std::string& path, const TSettings& settings);

}  // namespace quorvane
