#include "browser/chromium_session.h"

#include <unistd.h>

#include <algorithm>
#include <climits>
#include <cstdint>
#include <cstring>
#include <map>
#include <optional>

namespace quorvane {
namespace fs = std::filesystem;
namespace {

constexpr size_t kMaxSessionFile = 64u << 20;
constexpr std::int32_t kVersionWithMarker = 3;

// The commands of the log, by id. Payloads are little-endian; ids are 32-bit session ids.
enum TCommand : std::uint8_t {
  kSetTabWindow = 0,            // window id, tab id
  kSetTabIndexInWindow = 2,     // tab id, visual index
  kPrunedFromBack = 5,          // tab id, first index removed
  kUpdateTabNavigation = 6,     // a pickle: tab id, navigation index, address, ...
  kSetSelectedNavigation = 7,   // tab id, navigation index
  kSetSelectedTabInWindow = 8,  // window id, visual index
  kSetWindowType = 9,           // window id, type
  kPrunedFromFront = 11,        // tab id, count
  kTabClosed = 16,              // tab id, padding, close time (16 bytes)
  kWindowClosed = 17,           // window id, padding, close time (16 bytes)
  kSetActiveWindow = 20,        // window id
  kPruned = 24,                 // tab id, first index removed, count
  kInitialStateMarker = 255,    // empty: the state before it is complete
};

// Commands that describe nothing on the way to the visible page: window bounds, names,
// workspaces and titles, pinning, app ids, user agents, session storage, last-active times, tab
// groups and their data, extra data.
bool ChangesNoPage(std::uint8_t id) {
  static constexpr std::uint8_t kIds[] = {10, 12, 13, 14, 15, 18, 19, 21, 23,
                                          25, 27, 28, 29, 30, 31, 32, 33, 34};
  return std::find(std::begin(kIds), std::end(kIds), id) != std::end(kIds);
}

struct TTab {
  std::int32_t window_id = 0;
  std::int32_t visual_index = -1;
  std::int32_t current_navigation = -1;
  // By navigation index: a log of many navigations replays in O(log n) per command.
  std::map<std::int32_t, std::string> navigations;
};

struct TWindow {
  std::int32_t selected_visual_index = -1;
  bool typed = false;  // a window never given a type is a dragged-out popup: not restored
};

std::int32_t Int32At(std::string_view bytes, size_t at) {
  std::uint32_t value = 0;
  for (size_t i = 0; i < 4; ++i) {
    value |= static_cast<std::uint32_t>(static_cast<std::uint8_t>(bytes[at + i])) << (8 * i);
  }
  return static_cast<std::int32_t>(value);
}

void Prune(TTab& tab, std::int32_t index, std::int32_t count) {
  const std::int64_t end = static_cast<std::int64_t>(index) + count;
  if (tab.current_navigation >= index && tab.current_navigation < end) {
    tab.current_navigation = index - 1;
  } else if (tab.current_navigation >= end) {
    tab.current_navigation -= count;
  }
  auto& navigations = tab.navigations;
  auto tail =
      end > INT32_MAX ? navigations.end() : navigations.lower_bound(static_cast<std::int32_t>(end));
  navigations.erase(navigations.lower_bound(index), tail);
  // The ones after the gap move down by count, keeping their order: each goes back in at the end.
  std::map<std::int32_t, std::string> moved;
  while (tail != navigations.end()) {
    auto node = navigations.extract(tail++);
    node.key() -= count;
    moved.insert(moved.end(), std::move(node));
  }
  navigations.merge(moved);
}

// Reads the tab id, the navigation index and the address at the head of a navigation pickle:
// a uint32 payload size, then 4-byte aligned fields, a string being its int32 length and bytes.
bool ReadNavigation(std::string_view payload, std::int32_t& tab_id, std::int32_t& index,
                    std::string& address) {
  if (payload.size() < 4) return false;
  const auto pickle_size = static_cast<std::uint32_t>(Int32At(payload, 0));
  if (pickle_size > payload.size() - 4) return false;
  const std::string_view body = payload.substr(4, pickle_size);
  if (body.size() < 12) return false;
  tab_id = Int32At(body, 0);
  index = Int32At(body, 4);
  const std::int32_t length = Int32At(body, 8);
  if (length < 0 || static_cast<size_t>(length) > body.size() - 12) return false;
  address.assign(body.substr(12, static_cast<size_t>(length)));
  return index >= 0;
}

class TSessionReplay {
 public:
  // Applies one command; false when it cannot be read.
  bool Apply(std::uint8_t id, std::string_view payload) {
    const auto fixed = [&](size_t size) { return payload.size() == size; };
    switch (id) {
      case kSetTabWindow:
        if (!fixed(8)) return false;
        tabs_[Int32At(payload, 4)].window_id = Int32At(payload, 0);
        return true;
      case kSetTabIndexInWindow:
        if (!fixed(8)) return false;
        tabs_[Int32At(payload, 0)].visual_index = Int32At(payload, 4);
        return true;
      case kPrunedFromBack: {
        if (!fixed(8)) return false;
        auto& navigations = tabs_[Int32At(payload, 0)].navigations;
        navigations.erase(navigations.lower_bound(Int32At(payload, 4)), navigations.end());
        return true;
      }
      case kUpdateTabNavigation: {
        std::int32_t tab_id = 0;
        std::int32_t index = 0;
        std::string address;
        if (!ReadNavigation(payload, tab_id, index, address)) return false;
        tabs_[tab_id].navigations[index] = std::move(address);
        return true;
      }
      case kSetSelectedNavigation:
        if (!fixed(8)) return false;
        tabs_[Int32At(payload, 0)].current_navigation = Int32At(payload, 4);
        return true;
      case kSetSelectedTabInWindow:
        if (!fixed(8)) return false;
        windows_[Int32At(payload, 0)].selected_visual_index = Int32At(payload, 4);
        return true;
      case kSetWindowType:
        if (!fixed(8)) return false;
        windows_[Int32At(payload, 0)].typed = true;
        return true;
      case kPrunedFromFront: {
        if (!fixed(8) || Int32At(payload, 4) <= 0) return false;
        Prune(tabs_[Int32At(payload, 0)], 0, Int32At(payload, 4));
        return true;
      }
      case kPruned: {
        if (!fixed(12) || Int32At(payload, 4) < 0 || Int32At(payload, 8) <= 0) return false;
        Prune(tabs_[Int32At(payload, 0)], Int32At(payload, 4), Int32At(payload, 8));
        return true;
      }
      case kTabClosed:
        if (!fixed(16)) return false;
        tabs_.erase(Int32At(payload, 0));
        return true;
      case kWindowClosed:
        if (!fixed(16)) return false;
        windows_.erase(Int32At(payload, 0));
        return true;
      case kSetActiveWindow:
        if (!fixed(4)) return false;
        active_window_ = Int32At(payload, 0);
        return true;
      case kInitialStateMarker:
        if (!fixed(0)) return false;
        saw_marker_ = true;
        return true;
      default:
        return ChangesNoPage(id);
    }
  }

  // The address of the visible page, or the empty text.
  std::string SelectedPage() const {
    if (!saw_marker_) return "";
    // The windows that would be restored: typed, with at least one tab that has navigations.
    std::map<std::int32_t, std::vector<const TTab*>> shown;
    for (const auto& [id, tab] : tabs_) {
      if (tab.window_id == 0 || tab.navigations.empty()) continue;
      const auto window = windows_.find(tab.window_id);
      if (window == windows_.end() || !window->second.typed) continue;
      shown[tab.window_id].push_back(&tab);
    }
    std::int32_t window_id = 0;
    if (active_window_ && shown.count(*active_window_)) {
      window_id = *active_window_;
    } else if (shown.size() == 1) {
      window_id = shown.begin()->first;
    } else {
      return "";  // no way to tell which window was last active
    }
    const std::int32_t selected = windows_.at(window_id).selected_visual_index;
    const TTab* tab = nullptr;
    for (const TTab* candidate : shown[window_id]) {
      if (candidate->visual_index == selected) {
        if (tab) return "";  // two tabs in one place
        tab = candidate;
      }
    }
    if (!tab) return "";
    const auto current = tab->navigations.find(tab->current_navigation);
    return current == tab->navigations.end() ? "" : current->second;
  }

 private:
  std::map<std::int32_t, TTab> tabs_;
  std::map<std::int32_t, TWindow> windows_;
  std::optional<std::int32_t> active_window_;
  bool saw_marker_ = false;
};

// The entries of a folder; none when it cannot be listed. Never throws.
std::vector<fs::path> FolderEntries(const fs::path& folder) {
  std::vector<fs::path> entries;
  std::error_code error;
  for (fs::directory_iterator it(folder, error), end; !error && it != end; it.increment(error)) {
    entries.push_back(it->path());
  }
  return entries;
}

std::string HostName() {
  char name[HOST_NAME_MAX + 1] = {};
  if (::gethostname(name, sizeof(name) - 1) != 0) return "";
  return name;
}

}  // namespace

std::string SelectedPageOfSessionLog(std::string_view log, BrowserDeadline deadline) {
  if (log.size() < 8 || log.substr(0, 4) != "SNSS" || Int32At(log, 4) != kVersionWithMarker) {
    return "";
  }
  TSessionReplay replay;
  size_t at = 8;
  size_t commands = 0;
  // Each command: a uint16 size that counts the id byte, the id, the payload. A command cut off
  // at the end is one the browser was still writing: the state before it stands.
  while (log.size() - at >= 2) {
    const size_t size = static_cast<std::uint8_t>(log[at]) |
                        static_cast<size_t>(static_cast<std::uint8_t>(log[at + 1])) << 8;
    if (size == 0) return "";
    if (size > log.size() - at - 2) break;
    const auto id = static_cast<std::uint8_t>(log[at + 2]);
    if (!replay.Apply(id, log.substr(at + 3, size - 1))) return "";
    at += 2 + size;
    // A damaged log may make even a linear replay long: the lookup's deadline holds inside it.
    if (++commands % 1024 == 0 && std::chrono::steady_clock::now() > deadline) return "";
  }
  return replay.SelectedPage();
}

std::vector<fs::path> ChromiumUserDataFolders(const TBrowserEnvironment& environment) {
  const fs::path config = ConfigFolder(environment);
  if (config.empty()) return {};  // never a folder relative to wherever we run
  return {config / "chromium", config / "google-chrome"};
}

bool ChromiumFolderInUse(const fs::path& user_data) {
  const auto target = LinkTarget(user_data / "SingletonLock");
  if (!target) return false;
  const size_t dash = target->rfind('-');
  if (dash == std::string::npos || target->substr(0, dash) != HostName()) return false;
  const auto pid = TrailingNumber(*target, "-");
  return pid && ProcessIsAlive(*pid);
}

std::string ChromiumCurrentPage(const TBrowserEnvironment& environment, BrowserDeadline deadline) {
  std::optional<std::pair<std::chrono::nanoseconds, fs::path>> newest;
  for (const fs::path& user_data : ChromiumUserDataFolders(environment)) {
    if (std::chrono::steady_clock::now() > deadline) return "";
    if (!ChromiumFolderInUse(user_data)) continue;
    const auto locked = LastWriteTime(user_data / "SingletonLock", /*follow_links=*/false);
    // Each profile ("Default", "Profile 1"...) keeps its own Sessions folder.
    for (const fs::path& profile : FolderEntries(user_data)) {
      for (fs::path& file : FolderEntries(profile / "Sessions")) {
        if (file.filename().string().rfind("Session_", 0) != 0) continue;
        const auto written = LastWriteTime(file);
        if (!written || (locked && *written < *locked)) continue;  // a previous run's
        if (!newest || *written > newest->first) newest.emplace(*written, std::move(file));
      }
    }
  }
  if (!newest || std::chrono::steady_clock::now() > deadline) return "";
  const auto log = ReadRegularFile(newest->second, kMaxSessionFile);
  return log ? SelectedPageOfSessionLog(*log, deadline) : "";
}

}  // namespace quorvane
