/*
 * Checks how a Chromium session log is replayed to the page on view, and when a user data folder
 * counts as that of a running browser. TLog builds logs byte by byte, so a test can cut, reorder
 * or damage them and hand the bytes straight to SelectedPageOfSessionLog. The tests on a home
 * write such logs below a temporary .config, add a SingletonLock link and ask ChromiumCurrentPage.
 * There the result hangs on three things together: the process the lock names, the session's write
 * time against the lock's, and what the log replays to. An empty string means that no page was
 * found.
 */
#include "browser/chromium_session.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdint>
#include <functional>

#include "browser/browser_homes.h"

namespace quorvane {
namespace {

using namespace std::chrono_literals;
using test::TTempDir;
using test::WriteFile;
namespace fs = std::filesystem;

// Writes the lowest byte first: 258 becomes 02 01 00 00. The cast to unsigned keeps the shifts
// well defined for negative values.
std::string Int32s(std::initializer_list<std::int32_t> values) {
  std::string bytes;
  for (const std::int32_t value : values) {
    for (int i = 0; i < 4; ++i)
      bytes += static_cast<char>((static_cast<std::uint32_t>(value) >> (8 * i)) & 0xFF);
  }
  return bytes;
}

// A session log written command by command, as the browser writes it.
class TLog {
 public:
  // The header is 8 bytes, four letters and the version; the cases that swap the version cut the
  // log at 8 for that reason.
  explicit TLog(std::int32_t version = 3) : bytes_("SNSS" + Int32s({version})) {}

  TLog& Command(std::uint8_t id, const std::string& payload) {
    // The size counts the id byte but not its own two bytes, so the marker, which has no payload,
    // is written as 01 00 FF. Two bytes hold at most 65535, which limits a payload to 65534 bytes.
    const size_t size = payload.size() + 1;
    bytes_ += static_cast<char>(size & 0xFF);
    bytes_ += static_cast<char>(size >> 8);
    bytes_ += static_cast<char>(id);
    bytes_ += payload;
    return *this;
  }
  // The navigation pickle: size, tab, index, address (padded to 4), then a title and more that
  // the reader passes over.
  TLog& Navigation(std::int32_t tab, std::int32_t index, const std::string& address) {
    // The length field holds the address without its padding, so a reader can tell the filler
    // zeros from the text.
    std::string body = Int32s({tab, index, static_cast<std::int32_t>(address.size())}) + address;
    body.resize((body.size() + 3) / 4 * 4, '\0');
    body += Int32s({1, 0x0074, 0, 0});  // title "t" (UTF-16, padded), empty page state, ...
    return Command(6, Int32s({static_cast<std::int32_t>(body.size())}) + body);
  }
  // A window that appears in other commands but never in this one shows no page; the case "window
  // never typed" holds that.
  TLog& Window(std::int32_t window) { return Command(9, Int32s({window, 0})); }
  // Two commands: the first puts the tab in its window, the second gives its place in the tab
  // strip, which is what SelectTab refers to.
  TLog& TabIn(std::int32_t window, std::int32_t tab, std::int32_t visual_index) {
    Command(0, Int32s({window, tab}));
    return Command(2, Int32s({tab, visual_index}));
  }
  // Selects by place and not by tab id, so moving tabs can change the page on view without a new
  // selection.
  TLog& SelectTab(std::int32_t window, std::int32_t visual_index) {
    return Command(8, Int32s({window, visual_index}));
  }
  TLog& SelectNavigation(std::int32_t tab, std::int32_t index) {
    return Command(7, Int32s({tab, index}));
  }
  TLog& ActiveWindow(std::int32_t window) { return Command(20, Int32s({window})); }
  TLog& Marker() { return Command(255, ""); }
  // For id 16 which is a tab, for id 17 a window.
  TLog& Closed(std::uint8_t id, std::int32_t which) {
    return Command(id, Int32s({which, 0, 0x1234, 0}));
  }

  // Refers into the log, so the bytes of a temporary log must be copied before it goes; the
  // lambdas below do so by returning a std::string.
  const std::string& Bytes() const { return bytes_; }

 private:
  std::string bytes_;
};

// One window (1) with tab 10 on a/ and tab 11, selected, that went b/ -> c/ and back to b/.
TLog TwoTabs() {
  TLog log;
  log.Window(1).TabIn(1, 10, 0).TabIn(1, 11, 1).SelectTab(1, 1).ActiveWindow(1).Marker();
  log.Navigation(10, 0, "http://a/").SelectNavigation(10, 0);
  log.Navigation(11, 0, "http://b/").SelectNavigation(11, 0);
  log.Navigation(11, 1, "http://c/").SelectNavigation(11, 1);
  // Going back logs nothing but the new current index. c/ stays in the tab at index 1, which lets
  // the case "forward again" return to it.
  log.SelectNavigation(11, 0);
  return log;
}

struct LogCase {
  const char* name;
  // A function, so that each log is built when its case runs.
  std::function<std::string()> log;
  const char* page;
};

TEST(SessionLogTest, ReplaysToTheVisiblePage) {
  const std::vector<LogCase> cases = {
      {"back-navigated second tab", [] { return TwoTabs().Bytes(); }, "http://b/"},
      {"forward again", [] { return TwoTabs().SelectNavigation(11, 1).Bytes(); }, "http://c/"},
      {"first tab selected", [] { return TwoTabs().SelectTab(1, 0).Bytes(); }, "http://a/"},
      {"navigation replaced in place",
       [] { return TwoTabs().Navigation(11, 0, "http://b2/").Bytes(); }, "http://b2/"},
      {"tab moved",
       [] {
         // Tab 10 moves to place 1 and tab 11 to place 0. The selected place is still 1, so tab 10
         // is now on view.
         return TwoTabs().Command(2, Int32s({10, 1})).Command(2, Int32s({11, 0})).Bytes();
       },
       "http://a/"},
      {"passes over the commands that change no page",
       [] {
         // The reader has to know these ids to pass over them: a command it does not know, such as
         // 40 below, makes the whole log answer nothing.
         return TwoTabs()
             .Command(21, Int32s({11, 0, 1, 2}))       // last active time
             .Command(12, Int32s({11, 1}))             // pinned
             .Command(14, Int32s({1, 0, 0, 9, 9, 1}))  // bounds
             .Bytes();
       },
       "http://b/"},
      {"command cut off at the end",
       [] {
         const std::string log = TwoTabs().SelectTab(1, 0).Bytes();
         // The last command takes 11 bytes, so 3 fewer leave it incomplete. It is dropped without
         // spoiling the log: b/ stays on view, where a completed SelectTab would have shown a/.
         return log.substr(0, log.size() - 3);
       },
       "http://b/"},
      {"selected tab closed", [] { return TwoTabs().Closed(16, 11).Bytes(); }, ""},
      {"window closed", [] { return TwoTabs().Closed(17, 1).Bytes(); }, ""},
      {"pruned from the back past the current one",
       [] {
         // Drops index 1 and what follows, and the current index is 1. No page is left to show; b/
         // at index 0 does not step in.
         return TwoTabs().SelectNavigation(11, 1).Command(5, Int32s({11, 1})).Bytes();
       },
       ""},
      {"pruned before the current one",
       [] {
         // Removes one navigation from index 0 on. c/ moves from index 1 to 0 and the current
         // index must move with it.
         return TwoTabs().SelectNavigation(11, 1).Command(24, Int32s({11, 0, 1})).Bytes();
       },
       "http://c/"},
      {"pruned from the front",
       [] {
         return TwoTabs().SelectNavigation(11, 1).Command(11, Int32s({11, 1})).Bytes();
       },
       "http://c/"},
      {"current navigation not in the log",
       [] { return TwoTabs().SelectNavigation(11, 5).Bytes(); }, ""},
      {"no marker",
       [] {
         // Built from the start, since TwoTabs already holds a marker.
         TLog log;
         log.Window(1).TabIn(1, 10, 0).SelectTab(1, 0).ActiveWindow(1);
         return log.Navigation(10, 0, "http://a/").SelectNavigation(10, 0).Bytes();
       },
       ""},
      {"window never typed",
       [] {
         TLog log;
         log.TabIn(1, 10, 0).SelectTab(1, 0).ActiveWindow(1).Marker();
         return log.Navigation(10, 0, "http://a/").SelectNavigation(10, 0).Bytes();
       },
       ""},
      {"version 1", [] { return "SNSS" + Int32s({1}) + TwoTabs().Bytes().substr(8); }, ""},
      {"version 5 (encrypted)", [] { return "SNSS" + Int32s({5}) + TwoTabs().Bytes().substr(8); },
       ""},
      {"wrong signature", [] { return "SNSX" + TwoTabs().Bytes().substr(4); }, ""},
      {"header only", [] { return TLog().Bytes(); }, ""},
      {"empty", [] { return std::string(); }, ""},
      {"unknown command", [] { return TwoTabs().Command(40, Int32s({1})).Bytes(); }, ""},
      {"known command of the wrong size",
       [] {
         // Three numbers where this command has two. The log showed b/ up to here, yet one
         // malformed command voids it all.
         return TwoTabs().Command(8, Int32s({1, 0, 0})).Bytes();
       },
       ""},
      {"command of size zero", [] { return TwoTabs().Bytes() + std::string(2, '\0') + "xyz"; }, ""},
      {"address longer than its pickle",
       [] {
         // The pickle's size is right for its three numbers, but the address claims 400 bytes that
         // are not there.
         return TwoTabs().Command(6, Int32s({12, 11, 0, 400})).Bytes();
       },
       ""},
      {"pickle longer than its command",
       [] {
         return TwoTabs().Command(6, Int32s({400, 11, 0, 0})).Bytes();
       },
       ""},
  };
  for (const auto& c : cases) EXPECT_EQ(SelectedPageOfSessionLog(c.log()), c.page) << c.name;
}

TEST(SessionLogTest, ActiveWindowChoosesAmongWindows) {
  TLog two = TwoTabs();
  two.Window(2).TabIn(2, 20, 0).SelectTab(2, 0).Navigation(20, 0, "http://w2/");
  two.SelectNavigation(20, 0);
  EXPECT_EQ(SelectedPageOfSessionLog(two.Bytes()), "http://b/");
  // Works on a copy, so the change of active window does not carry over into the next check.
  EXPECT_EQ(SelectedPageOfSessionLog(TLog(two).ActiveWindow(2).Bytes()), "http://w2/");
  // The active window closed: the one left is the one shown.
  EXPECT_EQ(SelectedPageOfSessionLog(TLog(two).Closed(17, 1).Bytes()), "http://w2/");

  // Both windows have a page to show, so an empty answer means that the reader does not guess
  // between them. With one window left, as above, there is nothing to guess.
  TLog no_active;
  no_active.Window(1).TabIn(1, 10, 0).SelectTab(1, 0).Window(2).TabIn(2, 20, 0).SelectTab(2, 0);
  no_active.Marker().Navigation(10, 0, "http://a/").SelectNavigation(10, 0);
  no_active.Navigation(20, 0, "http://w2/").SelectNavigation(20, 0);
  EXPECT_EQ(SelectedPageOfSessionLog(no_active.Bytes()), "") << "two windows, none known active";
}

// --- user data folders and their locks ---

// A damaged or huge log of many navigations of one tab, each put in front of the others: the
// replay stays linear, and a passed deadline ends it inside the replay.
TEST(SessionLogTest, ManyNavigationsReplayLinearlyWithinTheDeadline) {
  TLog log;
  log.Window(1).TabIn(1, 10, 0).SelectTab(1, 0).ActiveWindow(1).Marker();
  constexpr std::int32_t kNavigations = 100000;
  // Runs downwards so that each navigation goes before those already there. Shifting the later
  // ones at every insertion would take about 5 billion moves for 100,000 navigations.
  for (std::int32_t index = kNavigations - 1; index >= 0; --index) {
    log.Navigation(10, index, "http://n/" + std::to_string(index));
  }
  log.SelectNavigation(10, 4321);
  // Pruning from the front and in the middle renumbers what follows.
  log.Command(11, Int32s({10, 1000}));     // indices 0..999 go: 4321 becomes 3321
  log.Command(24, Int32s({10, 100, 10}));  // 100..109 go: 3321 becomes 3311
  // The address bears the index its entry began with, so n/4321 shows that the current index
  // followed its entry through both prunings.
  EXPECT_EQ(SelectedPageOfSessionLog(log.Bytes()), "http://n/4321");
  EXPECT_EQ(SelectedPageOfSessionLog(log.Bytes(), std::chrono::steady_clock::now() - 1s), "");
}

// An absolute config folder replaces .config below the home and a relative one is passed over.
// With neither path absolute the list is empty, so nothing is looked up against the working
// directory.
TEST(ChromiumFoldersTest, UnderTheConfigFolderAndNeverRelative) {
  using Folders = std::vector<fs::path>;
  EXPECT_EQ(ChromiumUserDataFolders({"/h", ""}),
            (Folders{"/h/.config/chromium", "/h/.config/google-chrome"}));
  EXPECT_EQ(ChromiumUserDataFolders({"/h", "/x"}), (Folders{"/x/chromium", "/x/google-chrome"}));
  EXPECT_EQ(ChromiumUserDataFolders({"/h", "rel"}),
            (Folders{"/h/.config/chromium", "/h/.config/google-chrome"}));
  EXPECT_EQ(ChromiumUserDataFolders({"", ""}), Folders{});
  EXPECT_EQ(ChromiumUserDataFolders({"rel", "rel"}), Folders{});
}

class ChromiumHomeTest : public testing::Test {
 protected:
  TBrowserEnvironment Environment() const { return {home.Path().string(), ""}; }
  fs::path Folder(const char* name = "chromium") const { return home.Path() / ".config" / name; }
  std::string Page() const {
    return ChromiumCurrentPage(Environment(), std::chrono::steady_clock::now() + 10s);
  }
  // A session file written after the lock (made now), as a running browser writes it.
  void WriteSession(const fs::path& folder, const char* profile, const char* name,
                    const std::string& log, std::chrono::seconds from_now = 1s) {
    const fs::path path = folder / profile / "Sessions" / name;
    WriteFile(path, log);
    // Comes after the write, which would set the time to now. The session's time is moved and not
    // the lock's, because last_write_time follows links and the lock's target is no file.
    test::SetWrittenAt(path, from_now);
  }
  // The least that yields a page: a typed window, a tab in it, both selected, the marker, and a
  // current navigation.
  static std::string LogShowing(const std::string& address) {
    TLog log;
    log.Window(1).TabIn(1, 10, 0).SelectTab(1, 0).ActiveWindow(1).Marker();
    return log.Navigation(10, 0, address).SelectNavigation(10, 0).Bytes();
  }

  TTempDir home;
};

TEST_F(ChromiumHomeTest, RunningBrowserShowsTheNewestSessionOfItsProfiles) {
  // The test's own process stands in for the running browser: its number is alive and the host
  // name is this machine's.
  test::MakeSingletonLock(Folder(), ::getpid());
  WriteSession(Folder(), "Default", "Session_13441800000000000", LogShowing("http://old/"), 1s);
  WriteSession(Folder(), "Profile 1", "Session_13441800000000001", LogShowing("http://new/"), 5s);
  // Has the latest time of the three and a log that would answer, so its name alone keeps it out.
  WriteSession(Folder(), "Default", "Tabs_13441800000000002", LogShowing("http://tabs/"), 9s);
  EXPECT_EQ(Page(), "http://new/");
}

TEST_F(ChromiumHomeTest, GoogleChromeFolderIsAskedToo) {
  test::MakeSingletonLock(Folder("google-chrome"), ::getpid());
  WriteSession(Folder("google-chrome"), "Default", "Session_1", LogShowing("http://chrome/"));
  EXPECT_EQ(Page(), "http://chrome/");
}

TEST_F(ChromiumHomeTest, LockOfAnEndedProcessOrAnotherHostAnswersNothing) {
  // Dated one second ahead, which keeps the session later than the locks made further down.
  WriteSession(Folder(), "Default", "Session_1", LogShowing("http://page/"));
  EXPECT_EQ(Page(), "") << "no lock";

  fs::create_symlink(test::HostNameForTest() + "-" + std::to_string(test::DeadPid()),
                     Folder() / "SingletonLock");
  EXPECT_EQ(Page(), "") << "a lock left by a process that has ended";

  fs::remove(Folder() / "SingletonLock");
  // The process number is alive here, so the host name must be what rules the lock out.
  fs::create_symlink("another-host-" + std::to_string(::getpid()), Folder() / "SingletonLock");
  EXPECT_EQ(Page(), "") << "another machine's process";

  fs::remove(Folder() / "SingletonLock");
  test::MakeSingletonLock(Folder(), ::getpid());
  // The session file has not changed since the start, so the empty answers above came from the
  // locks.
  EXPECT_EQ(Page(), "http://page/");
}

TEST_F(ChromiumHomeTest, SessionOlderThanTheLockIsThePreviousRuns) {
  test::MakeSingletonLock(Folder(), ::getpid());
  WriteSession(Folder(), "Default", "Session_1", LogShowing("http://page/"), -3600s);
  EXPECT_EQ(Page(), "");
}

TEST_F(ChromiumHomeTest, RecordedChromiumSessionShowsTheBackNavigatedTab) {
  // Recorded by tests/browser/record-chromium.sh: two tabs, the second selected, which went
  // from one.html to two.html and back.
  const fs::path fixture = fs::path(QUORVANE_BROWSER_FIXTURES) / "chromium";
  fs::copy(fixture / "home", home.Path(), fs::copy_options::recursive);
  test::MakeSingletonLock(Folder(), ::getpid());
  for (const auto& entry : fs::directory_iterator(Folder() / "Default" / "Sessions")) {
    // The copies were written before the lock was made and would count as a previous run's
    // session; this moves them past it.
    test::SetWrittenAt(entry.path(), 1s);
  }
  const std::string expected = test::ReadFileText((fixture / "expected-url.txt").string());
  ASSERT_FALSE(expected.empty());
  // The recorded address ends in a newline, which the page does not have.
  EXPECT_EQ(Page() + "\n", expected);
}

}  // namespace
}  // namespace quorvane
