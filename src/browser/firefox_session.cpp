#include "browser/firefox_session.h"

#include <lz4.h>

#include <cstdint>
#include <cstring>
#include <set>

#include "common/ini_file.h"
#include "common/json_read.h"
#include "common/text.h"

namespace quorvane {
namespace fs = std::filesystem;
namespace {

constexpr char kMagic[] = "mozLz40";  // and its zero byte: 8 bytes
constexpr size_t kHeaderSize = 12;    // the magic and a little-endian uint32 size
constexpr size_t kMaxSessionFile = 64u << 20;
constexpr size_t kMaxDecodedSession = 64u << 20;
constexpr size_t kMaxProfilesIni = 1u << 20;
// One LZ4 block cannot expand beyond 255 times its size; a header claiming more is damaged.
constexpr size_t kMaxExpansion = 255;

// The keys on the way to the page; everything else in a session (form data, closed tabs, the
// cookies...) is dropped while parsing, so a large session costs little memory.
bool IsKeyOnThePath(const std::string& key) {
  static const std::set<std::string> kKeys = {"windows", "selectedWindow", "tabs", "selected",
                                              "entries", "index",          "url"};
  return kKeys.count(key) != 0;
}

// The 1-based position field of an object as a 0-based index into items, or nothing when the
// field is missing, not a whole number, or outside the items.
std::optional<size_t> Position(const nlohmann::json& object, const char* field,
                               const nlohmann::json& items) {
  const auto found = object.find(field);
  if (found == object.end() || !found->is_number_integer() || !items.is_array()) {
    return std::nullopt;
  }
  const auto position = found->get<std::int64_t>();
  if (position < 1 || static_cast<std::uint64_t>(position) > items.size()) return std::nullopt;
  return static_cast<size_t>(position - 1);
}

std::vector<fs::path> ProfilesOfRoot(const fs::path& root) {
  std::vector<fs::path> profiles;
  const fs::path ini_path = root / "profiles.ini";
  // Checked first: the ini reader would wait on a FIFO.
  if (!ReadRegularFile(ini_path, kMaxProfilesIni)) return profiles;
  const TIniFile ini(ini_path.string());
  for (const std::string& section : ini.SectionNames()) {
    if (!EqualsNoCase(std::string_view(section).substr(0, 7), "Profile")) continue;
    const std::string path = ini.ReadString(section, "Path", "");
    if (path.empty()) continue;
    const bool relative = ini.ReadString(section, "IsRelative", "1") == "1";
    profiles.push_back(relative ? root / path : fs::path(path));
  }
  return profiles;
}

// When the running Firefox took its lock (it creates .parentlock afresh at start).
std::optional<std::chrono::nanoseconds> LockTime(const fs::path& profile) {
  return LastWriteTime(profile / ".parentlock");
}

}  // namespace

std::optional<std::string> DecodeMozLz4(std::string_view file) {
  if (file.size() < kHeaderSize || std::memcmp(file.data(), kMagic, sizeof(kMagic)) != 0) {
    return std::nullopt;
  }
  const auto byte = [&](size_t i) {
    return static_cast<std::uint32_t>(static_cast<uint8_t>(file[i]));
  };
  const std::uint32_t size = byte(8) | byte(9) << 8 | byte(10) << 16 | byte(11) << 24;
  const size_t block = file.size() - kHeaderSize;
  if (size == 0 || block == 0 || size / kMaxExpansion > block) return std::nullopt;
  // A session is never larger decoded than the largest file read: a header that claims more is
  // damaged, and is refused before anything is allocated for it.
  if (size > kMaxDecodedSession) return std::nullopt;
  if (block > static_cast<size_t>(INT32_MAX) || size > static_cast<std::uint32_t>(INT32_MAX)) {
    return std::nullopt;
  }
  std::string text(size, '\0');
  const int written = LZ4_decompress_safe(file.data() + kHeaderSize, text.data(),
                                          static_cast<int>(block), static_cast<int>(size));
  if (written < 0 || static_cast<std::uint32_t>(written) != size) return std::nullopt;
  return text;
}

std::string SelectedPageOfSession(std::string_view json) try {
  const auto keep = [](int, nlohmann::json::parse_event_t event, nlohmann::json& value) {
    return event != nlohmann::json::parse_event_t::key || IsKeyOnThePath(value.get<std::string>());
  };
  const nlohmann::json session = ReadJson(json, keep);
  if (session.is_discarded() || !session.is_object()) return "";

  const nlohmann::json& windows = JsonMember(session, "windows");
  const auto window = Position(session, "selectedWindow", windows);
  if (!window) return "";
  const nlohmann::json& tabs = JsonMember(windows[*window], "tabs");
  const auto tab = Position(windows[*window], "selected", tabs);
  if (!tab) return "";
  const nlohmann::json& entries = JsonMember(tabs[*tab], "entries");
  const auto entry = Position(tabs[*tab], "index", entries);
  if (!entry) return "";
  const nlohmann::json& url = JsonMember(entries[*entry], "url");
  return url.is_string() ? url.get<std::string>() : "";
} catch (const std::exception&) {
  return "";  // out of memory on a huge session: no page rather than an error
}

std::vector<fs::path> FirefoxProfileRoots(const TBrowserEnvironment& environment) {
  std::vector<fs::path> roots;
  const fs::path home = environment.home;
  const bool has_home = home.is_absolute();
  const fs::path config = ConfigFolder(environment);
  if (!config.empty()) roots.push_back(config / "mozilla" / "firefox");
  if (has_home) {
    roots.push_back(home / ".mozilla" / "firefox");
    roots.push_back(home / "snap" / "firefox" / "common" / ".mozilla" / "firefox");
    roots.push_back(home / ".var" / "app" / "org.mozilla.firefox" / ".mozilla" / "firefox");
    roots.push_back(home / ".var" / "app" / "org.mozilla.firefox" / "config" / "mozilla" /
                    "firefox");
  }
  return roots;
}

bool FirefoxProfileInUse(const fs::path& profile) {
  if (HoldsFcntlLock(profile / ".parentlock")) return true;
  // The older lock: a link whose target is "<address>:+<pid>". A Firefox that was killed leaves
  // it behind, so only a live process counts.
  const auto target = LinkTarget(profile / "lock");
  if (!target) return false;
  const auto pid = TrailingNumber(*target, ":");
  return pid && ProcessIsAlive(*pid);
}

std::string FirefoxCurrentPage(const TBrowserEnvironment& environment, BrowserDeadline deadline) {
  std::set<fs::path> seen;
  std::optional<std::pair<std::chrono::nanoseconds, fs::path>> newest;
  for (const fs::path& root : FirefoxProfileRoots(environment)) {
    for (const fs::path& profile : ProfilesOfRoot(root)) {
      if (std::chrono::steady_clock::now() > deadline) return "";
      std::error_code error;
      const fs::path key = fs::weakly_canonical(profile, error);
      if (!seen.insert(error ? profile : key).second) continue;  // listed under two roots
      if (!FirefoxProfileInUse(profile)) continue;

      fs::path session = profile / "sessionstore-backups" / "recovery.jsonlz4";
      const auto written = LastWriteTime(session);
      const auto locked = LockTime(profile);
      // A session older than the lock is the previous run's: this run has not written yet.
      if (!written || (locked && *written < *locked)) continue;
      if (!newest || *written > newest->first) newest.emplace(*written, std::move(session));
    }
  }
  if (!newest) return "";
  const auto file = ReadRegularFile(newest->second, kMaxSessionFile);
  const auto json = file ? DecodeMozLz4(*file) : std::nullopt;
  return json ? SelectedPageOfSession(*json) : "";
}

}  // namespace quorvane
