// Browser homes for tests: a temporary HOME in which Firefox profiles and Chromium user data
// folders are made as the browsers leave them, with their locks held as a running browser holds
// them. No browser runs.
#pragma once

#include <fcntl.h>
#include <lz4.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <vector>

#include "support/temp_dir.h"

namespace quorvane::test {

namespace fs = std::filesystem;

// "mozLz40\0", the size, one LZ4 block: the session store's own framing.
inline std::string MozLz4(const std::string& json) {
  std::string out("mozLz40", 8);
  const auto size = static_cast<std::uint32_t>(json.size());
  for (int i = 0; i < 4; ++i) out += static_cast<char>((size >> (8 * i)) & 0xFF);
  std::string block(static_cast<size_t>(LZ4_compressBound(static_cast<int>(json.size()))), '\0');
  const int written = LZ4_compress_default(json.data(), block.data(), static_cast<int>(json.size()),
                                           static_cast<int>(block.size()));
  if (written <= 0) throw std::runtime_error("LZ4 compression failed");
  block.resize(static_cast<size_t>(written));
  return out + block;
}

// A session store with one window whose tabs each list their entries; selected and index as
// given (1-based; 0 allowed).
struct SessionTab {
  std::vector<std::string> urls;
  int index;
};
inline std::string SessionJson(const std::vector<SessionTab>& tabs, int selected) {
  std::string json = R"({"version":["sessionrestore",1],"selectedWindow":1,"windows":[{"tabs":[)";
  for (size_t t = 0; t < tabs.size(); ++t) {
    json += t ? ",{" : "{";
    json += R"("entries":[)";
    for (size_t e = 0; e < tabs[t].urls.size(); ++e) {
      json += (e ? "," : "") + std::string(R"({"url":")") + tabs[t].urls[e] +
              R"(","title":"t","scroll":{"scroll":"0,0"}})";
    }
    json += R"(],"index":)" + std::to_string(tabs[t].index) + R"(,"hidden":false})";
  }
  json += R"(],"selected":)" + std::to_string(selected) + R"(,"_closedTabs":[]}]})";
  return json;
}

// Holds a write lock on a file as a running Firefox holds its .parentlock. An open file
// description lock, so that this process's own fcntl(F_GETLK) sees it too.
class THeldLock {
 public:
  explicit THeldLock(const fs::path& path)
      : fd_(::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644)) {
    struct flock lock {};
    lock.l_type = F_WRLCK;
    lock.l_whence = SEEK_SET;
    if (fd_ < 0 || ::fcntl(fd_, F_OFD_SETLK, &lock) != 0) {
      throw std::runtime_error("cannot lock " + path.string());
    }
  }
  ~THeldLock() { ::close(fd_); }
  THeldLock(const THeldLock&) = delete;
  THeldLock& operator=(const THeldLock&) = delete;

 private:
  int fd_;
};

inline void WriteFile(const fs::path& path, const std::string& content) {
  fs::create_directories(path.parent_path());
  WriteFileText(path.string(), content);
}

// Puts a file's last write a given time after now (negative: before), so the order of a lock and
// a session does not hang on the clock's grain.
inline void SetWrittenAt(const fs::path& path, std::chrono::seconds from_now) {
  fs::last_write_time(path, fs::file_time_type::clock::now() + from_now);
}

// A Firefox profile folder with a session store, its .parentlock written at start and the
// session after it, as a running Firefox leaves them.
inline void MakeFirefoxProfile(const fs::path& profile, const std::string& session_json) {
  WriteFile(profile / ".parentlock", "");
  SetWrittenAt(profile / ".parentlock", std::chrono::seconds(-60));
  const fs::path session = profile / "sessionstore-backups" / "recovery.jsonlz4";
  WriteFile(session, MozLz4(session_json));
  SetWrittenAt(session, std::chrono::seconds(-30));
}

inline std::string HostNameForTest() {
  char name[256] = {};
  ::gethostname(name, sizeof(name) - 1);
  return name;
}

// Chromium's lock as a running Chromium on this machine makes it: "<host>-<pid>".
inline void MakeSingletonLock(const fs::path& user_data, long pid) {
  fs::create_directories(user_data);
  fs::create_symlink(HostNameForTest() + "-" + std::to_string(pid), user_data / "SingletonLock");
}

// A process number no process has now: a child that has ended and been waited for.
inline long DeadPid() {
  const pid_t child = ::fork();
  if (child == 0) ::_exit(0);
  if (child < 0) throw std::runtime_error("fork failed");
  int status = 0;
  ::waitpid(child, &status, 0);
  return child;
}

}  // namespace quorvane::test
