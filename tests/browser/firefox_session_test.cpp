/*
 * Checks the way from a Firefox profile on disk to the page on view: the framed session file is
 * decoded, its JSON followed to one address, and profiles are found and chosen by their locks. The
 * first tests call DecodeMozLz4 and SelectedPageOfSession directly with sound, damaged and
 * oversized input. The later ones lay out profiles.ini, sessions and locks in a temporary home and
 * ask FirefoxCurrentPage. A profile answers there when a process holds it and its session was
 * written after .parentlock, so the tests set the file times themselves. Where something is
 * missing or broken, the expected answer is an empty string.
 */
#include "browser/firefox_session.h"

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include "browser/browser_homes.h"
#include "support/small_stack.h"

namespace quorvane {
namespace {

using namespace std::chrono_literals;
using test::MakeFirefoxProfile;
using test::MozLz4;
using test::SessionJson;
using test::TTempDir;
using test::WriteFile;
namespace fs = std::filesystem;

// Counts from each call, so a slow step in a test does not eat into the time of the next lookup.
BrowserDeadline Later() { return std::chrono::steady_clock::now() + 10s; }

// --- the session store file ---

TEST(MozLz4Test, DecodesWhatWasEncoded) {
  const std::string json = SessionJson({{{"http://a/", "http://b/"}, 2}}, 1);
  EXPECT_EQ(DecodeMozLz4(MozLz4(json)), json);
}

TEST(MozLz4Test, DamagedFramesDecodeToNothing) {
  // The text is 5004 bytes long, which makes 5003 and 5005 below wrong by one in each direction.
  const std::string good = MozLz4(std::string(5000, 'x') + "tail");
  auto with_size = [&](std::uint32_t size) {
    std::string file = good;
    // Overwrites the size in bytes 8 to 11 and leaves the block intact, so the claim is the one
    // thing wrong.
    for (int i = 0; i < 4; ++i) file[8 + i] = static_cast<char>((size >> (8 * i)) & 0xFF);
    return file;
  };
  std::string wrong_magic = good;
  wrong_magic[3] = 'X';
  std::string flipped_block = good;
  // Byte 14 is the third of the block, after the 12 bytes of magic and size. XOR with a value
  // other than zero is sure to change it.
  flipped_block[14] = static_cast<char>(flipped_block[14] ^ 0x5A);
  const std::vector<std::pair<const char*, std::string>> cases = {
      {"empty", ""},
      {"header only", good.substr(0, 12)},
      {"magic only", good.substr(0, 8)},
      {"wrong magic", wrong_magic},
      {"block cut short", good.substr(0, good.size() - 3)},
      {"size one too small", with_size(5003)},
      {"size one too large", with_size(5005)},
      {"size zero", with_size(0)},
      {"size far beyond the block", with_size(0xFFFFFFFFu)},
      {"damaged block", flipped_block},
  };
  for (const auto& [name, file] : cases) {
    const auto decoded = DecodeMozLz4(file);
    // A flipped byte may still decode; it must never decode to the original text.
    EXPECT_TRUE(!decoded || *decoded != std::string(5000, 'x') + "tail") << name;
    if (std::string(name) != "damaged block") {
      EXPECT_FALSE(decoded) << name;
    }
  }
}

// --- the page in the session ---

struct PageCase {
  const char* name;
  std::string json;
  // Empty where the session leads to no page.
  const char* page;
};

// A 9 MB file whose header claims 2 GiB made the lookup allocate and zero 2 GiB before the
// block was found damaged. Anything claiming more than a real session's bound is refused first.
TEST(MozLz4Test, AClaimBeyondTheSessionBoundIsRefusedBeforeAllocating) {
  const struct {
    std::uint32_t claimed;
    // The first claim is 2 GiB, the second one byte more than 64 MiB.
    size_t block;
  } cases[] = {{0x80000000u, 9u << 20}, {(64u << 20) + 1, 1u << 20}};
  for (const auto& c : cases) {
    std::string file("mozLz40\0", 8);
    for (int i = 0; i < 4; ++i) file += static_cast<char>((c.claimed >> (8 * i)) & 0xFF);
    // Filler, so the file has a block of real length behind its claim.
    file.append(c.block, '\x11');
    // Address space for the file and a little more: an allocation of the claimed size fails.
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    // The limit is set in a child because it holds for the whole process and could not be raised
    // again without privileges.
    if (child == 0) {
#if !defined(__SANITIZE_ADDRESS__) && !defined(__SANITIZE_THREAD__)
      // (A sanitizer's own reservations exceed any such limit: there the claim is allocated.)
      rlimit memory{};
      // 512 MiB has room for the 9 MiB file but not for the 2 GiB it claims, so an attempt to
      // allocate that throws and ends in exit code 3.
      memory.rlim_cur = memory.rlim_max = 512u << 20;
      setrlimit(RLIMIT_AS, &memory);
#endif
      try {
        // Exit code 0 means refused, 2 decoded and 3 an exception. _exit ends the child at once,
        // without running the test program's exit handlers a second time.
        _exit(DecodeMozLz4(file) ? 2 : 0);
      } catch (...) {
        _exit(3);
      }
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    // A child killed by a signal has no exit code to compare, so this comes first.
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0) << "claimed " << c.claimed;
  }
}

TEST(SessionPageTest, FollowsTheSelectedWindowTabAndEntry) {
  // The three choices count from 1: selectedWindow, then selected among its tabs, then index among
  // that tab's entries. In "navigated back" index 2 of a/, b/ and c/ gives b/. A choice that is 0,
  // out of range, missing or not a whole number yields no page; the reader does not fall back to a
  // neighbour.
  const std::vector<PageCase> cases = {
      {"one tab", SessionJson({{{"http://a/"}, 1}}, 1), "http://a/"},
      {"second tab selected", SessionJson({{{"http://a/"}, 1}, {{"http://b/"}, 1}}, 2),
       "http://b/"},
      {"navigated back", SessionJson({{{"http://a/", "http://b/", "http://c/"}, 2}}, 1),
       "http://b/"},
      {"selected 0", SessionJson({{{"http://a/"}, 1}}, 0), ""},
      {"selected past the tabs", SessionJson({{{"http://a/"}, 1}}, 2), ""},
      {"index 0", SessionJson({{{"http://a/"}, 0}}, 1), ""},
      {"index past the entries", SessionJson({{{"http://a/"}, 2}}, 1), ""},
      {"no tabs", SessionJson({}, 1), ""},
      {"second window",
       R"({"selectedWindow":2,"windows":[{"selected":1,"tabs":[{"index":1,"entries":[{"url":"http://w1/"}]}]},)"
       R"({"selected":1,"tabs":[{"index":1,"entries":[{"url":"http://w2/"}]}]}]})",
       "http://w2/"},
      {"selectedWindow 0", R"({"selectedWindow":0,"windows":[{"selected":1,"tabs":[]}]})", ""},
      {"selectedWindow missing",
       R"({"windows":[{"selected":1,"tabs":[{"index":1,"entries":[{"url":"x"}]}]}]})", ""},
      {"index as text",
       R"({"selectedWindow":1,"windows":[{"selected":1,"tabs":[{"index":"1","entries":[{"url":"x"}]}]}]})",
       ""},
      {"index as fraction",
       R"({"selectedWindow":1,"windows":[{"selected":1,"tabs":[{"index":1.5,"entries":[{"url":"x"}]}]}]})",
       ""},
      {"negative selected",
       R"({"selectedWindow":1,"windows":[{"selected":-1,"tabs":[{"index":1,"entries":[{"url":"x"}]}]}]})",
       ""},
      {"url not text",
       R"({"selectedWindow":1,"windows":[{"selected":1,"tabs":[{"index":1,"entries":[{"url":7}]}]}]})",
       ""},
      {"tabs not a list", R"({"selectedWindow":1,"windows":[{"selected":1,"tabs":{"index":1}}]})",
       ""},
      {"windows not a list", R"({"selectedWindow":1,"windows":7})", ""},
      {"not an object", "[1,2,3]", ""},
      {"cut short", SessionJson({{{"http://a/"}, 1}}, 1).substr(0, 60), ""},
      {"not json", "mozLz40", ""},
      {"empty", "", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(SelectedPageOfSession(c.json), c.page) << c.name;
}

TEST(SessionPageTest, KeepsTheAddressAsStored) {
  // Escapes are decoded; a zero byte stays for the caller to cut at.
  const std::string json =
      R"({"selectedWindow":1,"windows":[{"selected":1,"tabs":[{"index":1,"entries":[)"
      R"({"url":"https://www.google.com/search?q=\"caf\u00e9\"&tbm=isch\u0000rest"}]}]}]})";
  static constexpr char kStored[] =
      "https://www.google.com/search?q=\"caf\xC3\xA9\"&tbm=isch\0rest";
  // The length is passed because a plain C string would end at the zero byte in the middle; the 1
  // taken off is the literal's closing zero.
  EXPECT_EQ(SelectedPageOfSession(json), std::string(kStored, sizeof(kStored) - 1));
}

// A session nested 140,000 deep (280 KB of brackets) reads as no page, on a download worker's
// 512 KiB stack, whether the deep value sits in a member the reader keeps (the tabs of a second
// window) or in one it drops while parsing (form data); 100 deep the page reads as usual.
TEST(SessionPageTest, NestingPastTheBoundReadsAsNoPage) {
  const std::string session = SessionJson({{{"http://a/"}, 1}}, 1);
  // Brackets that open and close in equal number, so the JSON stays well formed and depth is all
  // that can make it fail.
  const auto nested = [](size_t depth) {
    return std::string(depth, '[') + std::string(depth, ']');
  };
  const struct {
    const char* name;
    std::string before;  // the session up to the nested arrays
    std::string after;
  } cases[] = {
      {"kept", session.substr(0, session.size() - 2) + R"(,{"tabs":)", "}]}"},
      {"dropped", session.substr(0, session.size() - 1) + R"(,"formdata":)", "}"},
  };
  for (const auto& c : cases) {
    for (const size_t depth : {size_t{100}, size_t{140000}}) {
      const std::string json = c.before + nested(depth) + c.after;
      // Preset to a text that neither depth expects, so a read that did not take place cannot pass
      // for an empty page.
      std::string page = "not read";
      test::RunOnStack(test::kSmallStack, [&] { page = SelectedPageOfSession(json); });
      EXPECT_EQ(page, depth == 100 ? "http://a/" : "") << c.name << ", " << depth;
    }
  }
}

// --- profiles and locks in a home ---

TEST(FirefoxRootsTest, XdgRootFirstThenTheHomesRootsAndNeverRelative) {
  using Roots = std::vector<fs::path>;
  // The order counts, as whole lists are compared.
  const Roots home_roots = {"/h/.mozilla/firefox", "/h/snap/firefox/common/.mozilla/firefox",
                            "/h/.var/app/org.mozilla.firefox/.mozilla/firefox",
                            "/h/.var/app/org.mozilla.firefox/config/mozilla/firefox"};
  // The expected list for a home with its config root in front: five roots in all.
  auto with_first = [&](const fs::path& first) {
    Roots roots{first};
    roots.insert(roots.end(), home_roots.begin(), home_roots.end());
    return roots;
  };
  EXPECT_EQ(FirefoxProfileRoots({"/h", ""}), with_first("/h/.config/mozilla/firefox"));
  EXPECT_EQ(FirefoxProfileRoots({"/h", "/x"}), with_first("/x/mozilla/firefox"));
  EXPECT_EQ(FirefoxProfileRoots({"/h", "rel"}), with_first("/h/.config/mozilla/firefox"));
  // Without a home, an absolute config folder still gives its one root.
  EXPECT_EQ(FirefoxProfileRoots({"", "/x"}), Roots{"/x/mozilla/firefox"});
  EXPECT_EQ(FirefoxProfileRoots({"", ""}), Roots{});
  EXPECT_EQ(FirefoxProfileRoots({"rel", ""}), Roots{});
}

class FirefoxHomeTest : public testing::Test {
 protected:
  TBrowserEnvironment Environment() const { return {home.Path().string(), ""}; }
  fs::path XdgRoot() const { return home.Path() / ".config" / "mozilla" / "firefox"; }
  fs::path OldRoot() const { return home.Path() / ".mozilla" / "firefox"; }
  std::string Page() const { return FirefoxCurrentPage(Environment(), Later()); }

  TTempDir home;
};

// Numbers the sections from 0 and marks a path as relative or absolute by its form:
// {"abc.default"} becomes [Profile0] with IsRelative=1, to be looked up below root.
void WriteProfilesIni(const fs::path& root, const std::vector<std::string>& paths) {
  std::string ini = "[General]\nStartWithLastProfile=1\n";
  for (size_t i = 0; i < paths.size(); ++i) {
    const bool absolute = fs::path(paths[i]).is_absolute();
    ini += "\n[Profile" + std::to_string(i) + "]\nName=p" + std::to_string(i) +
           "\nIsRelative=" + (absolute ? "0" : "1") + "\nPath=" + paths[i] + "\n";
  }
  WriteFile(root / "profiles.ini", ini);
}

TEST_F(FirefoxHomeTest, RunningFirefoxInEitherRootShowsItsPage) {
  for (const fs::path& root : {XdgRoot(), OldRoot()}) {
    TTempDir fresh;
    // Carries the root over to a fresh home, for instance as .config/mozilla/firefox, so the
    // profile of the first round cannot answer in the second.
    const fs::path r = fresh.Path() / fs::relative(root, home.Path());
    WriteProfilesIni(r, {"abc.default"});
    MakeFirefoxProfile(r / "abc.default", SessionJson({{{"http://page/"}, 1}}, 1));
    // Held until the end of the round and released before fresh goes.
    const test::THeldLock running(r / "abc.default" / ".parentlock");
    EXPECT_EQ(FirefoxCurrentPage({fresh.Path().string(), ""}, Later()), "http://page/") << root;
  }
}

TEST_F(FirefoxHomeTest, XdgConfigHomeMovesTheNewRoot) {
  TTempDir config;
  const fs::path root = config.Path() / "mozilla" / "firefox";
  WriteProfilesIni(root, {"x.default"});
  MakeFirefoxProfile(root / "x.default", SessionJson({{{"http://xdg/"}, 1}}, 1));
  const test::THeldLock running(root / "x.default" / ".parentlock");
  // The config folder is passed in the environment value, so the test does not touch the process's
  // own variables.
  EXPECT_EQ(FirefoxCurrentPage({home.Path().string(), config.Path().string()}, Later()),
            "http://xdg/");
  EXPECT_EQ(Page(), "");  // ~/.config is not asked then
}

TEST_F(FirefoxHomeTest, FirefoxThatIsNotRunningAnswersNothing) {
  WriteProfilesIni(XdgRoot(), {"abc.default"});
  // This leaves a .parentlock file behind too; its presence alone must not count as a running
  // Firefox.
  MakeFirefoxProfile(XdgRoot() / "abc.default", SessionJson({{{"http://page/"}, 1}}, 1));
  EXPECT_EQ(Page(), "");  // the session is on disk, nobody holds the lock
}

TEST_F(FirefoxHomeTest, LockLinkCountsOnlyWithALiveProcess) {
  WriteProfilesIni(XdgRoot(), {"abc.default"});
  const fs::path profile = XdgRoot() / "abc.default";
  // No THeldLock in this test, so the link is the one sign of a running Firefox.
  MakeFirefoxProfile(profile, SessionJson({{{"http://page/"}, 1}}, 1));

  fs::create_symlink("127.0.0.1:+" + std::to_string(test::DeadPid()), profile / "lock");
  EXPECT_EQ(Page(), "") << "a killed Firefox leaves its link behind";

  fs::remove(profile / "lock");
  // The link is made now and the session is dated 30 seconds back, yet the page is expected: the
  // link's own time does not make the session old.
  fs::create_symlink("127.0.0.1:+" + std::to_string(::getpid()), profile / "lock");
  EXPECT_EQ(Page(), "http://page/");
}

TEST_F(FirefoxHomeTest, SessionOlderThanTheLockIsThePreviousRuns) {
  WriteProfilesIni(XdgRoot(), {"abc.default"});
  const fs::path profile = XdgRoot() / "abc.default";
  MakeFirefoxProfile(profile, SessionJson({{{"http://last-run/"}, 1}}, 1));
  // Moves .parentlock past the session, which MakeFirefoxProfile dated 30 seconds back. The lock
  // taken next does not write to the file, so this time stands.
  test::SetWrittenAt(profile / ".parentlock", std::chrono::seconds(0));
  const test::THeldLock running(profile / ".parentlock");
  EXPECT_EQ(Page(), "");
}

TEST_F(FirefoxHomeTest, OfSeveralProfilesTheRunningOneWithTheNewestSessionAnswers) {
  TTempDir elsewhere;
  const fs::path absolute = elsewhere.Path() / "away.profile";
  // The profile that should win comes last, so taking the first running one would give
  // older.default instead.
  WriteProfilesIni(XdgRoot(), {"stopped.default", "older.default", absolute.string()});
  // Names a folder that does not exist, which must not keep the other profiles from answering.
  WriteProfilesIni(OldRoot(), {"missing.default"});
  MakeFirefoxProfile(XdgRoot() / "stopped.default", SessionJson({{{"http://stopped/"}, 1}}, 1));
  // The newest session of the three, at 1 second back, but nobody holds this profile's lock.
  test::SetWrittenAt(XdgRoot() / "stopped.default" / "sessionstore-backups" / "recovery.jsonlz4",
                     std::chrono::seconds(-1));
  MakeFirefoxProfile(XdgRoot() / "older.default", SessionJson({{{"http://older/"}, 1}}, 1));
  MakeFirefoxProfile(absolute, SessionJson({{{"http://newest/"}, 1}}, 1));
  // At 5 seconds back this is newer than older.default, which stays at 30.
  test::SetWrittenAt(absolute / "sessionstore-backups" / "recovery.jsonlz4",
                     std::chrono::seconds(-5));
  const test::THeldLock older(XdgRoot() / "older.default" / ".parentlock");
  const test::THeldLock newest(absolute / ".parentlock");
  EXPECT_EQ(Page(), "http://newest/");
}

TEST_F(FirefoxHomeTest, DamagedOrEmptySessionsAnswerNothing) {
  WriteProfilesIni(XdgRoot(), {"abc.default"});
  const fs::path profile = XdgRoot() / "abc.default";
  // Makes the folder and its .parentlock; the session itself is replaced in each case below.
  MakeFirefoxProfile(profile, "{}");
  // Held throughout, so the empty answers come from the session file and not from a Firefox that
  // seems stopped.
  const test::THeldLock running(profile / ".parentlock");
  const fs::path session = profile / "sessionstore-backups" / "recovery.jsonlz4";
  const std::string good = MozLz4(SessionJson({{{"http://page/"}, 1}}, 1));
  const std::vector<std::pair<const char*, std::string>> cases = {
      {"cut short", good.substr(0, good.size() / 2)},
      {"plain JSON", SessionJson({{{"http://page/"}, 1}}, 1)},
      {"selected 0", MozLz4(SessionJson({{{"http://page/"}, 1}}, 0))},
      {"empty file", ""},
  };
  for (const auto& [name, content] : cases) {
    // The rewrite dates the session now, later than .parentlock, so its age cannot be the reason
    // for an empty answer.
    WriteFile(session, content);
    EXPECT_EQ(Page(), "") << name;
  }
  // mkfifo fails if the name is taken, so the file goes first.
  fs::remove(session);
  ASSERT_EQ(::mkfifo(session.c_str(), 0644), 0);
  // Opening a FIFO for reading normally blocks until a writer comes, and none comes here; a reader
  // that waited would hang the test, as the deadline cannot end a blocked open.
  EXPECT_EQ(Page(), "") << "a FIFO in the session's place is not waited on";
}

TEST_F(FirefoxHomeTest, MissingOrBrokenProfilesIniAnswersNothing) {
  // The home is still empty here, without any profiles.ini.
  EXPECT_EQ(Page(), "");
  WriteFile(XdgRoot() / "profiles.ini", "[Profile0]\nIsRelative=1\n");  // no Path
  EXPECT_EQ(Page(), "");
  EXPECT_EQ(FirefoxCurrentPage({"", ""}, Later()), "") << "no home: nothing is looked for";
  // A relative home is refused and not resolved against the working directory.
  EXPECT_EQ(FirefoxCurrentPage({"relative/home", ""}, Later()), "");
}

TEST_F(FirefoxHomeTest, PassedDeadlineAnswersNothing) {
  WriteProfilesIni(XdgRoot(), {"abc.default"});
  MakeFirefoxProfile(XdgRoot() / "abc.default", SessionJson({{{"http://page/"}, 1}}, 1));
  const test::THeldLock running(XdgRoot() / "abc.default" / ".parentlock");
  // Profile, session and lock would give a page, so the deadline, already one second past, is what
  // empties the answer.
  EXPECT_EQ(FirefoxCurrentPage(Environment(), std::chrono::steady_clock::now() - 1s), "");
}

TEST_F(FirefoxHomeTest, RecordedFirefoxEsrSessionShowsTheBackNavigatedTab) {
  // Recorded by tests/browser/record-firefox.sh: three tabs, the third selected, which went from
  // one.html to two.html and back.
  const fs::path fixture = fs::path(QUORVANE_BROWSER_FIXTURES) / "firefox";
  fs::copy(fixture / "home", home.Path(), fs::copy_options::recursive);
  // Held by pointer because a THeldLock can be neither copied nor moved, which a growing vector
  // needs.
  std::vector<std::unique_ptr<test::THeldLock>> running;
  // Searches for the session file, so the test does not depend on the name of the recorded profile
  // folder.
  for (const auto& entry : fs::recursive_directory_iterator(home.Path())) {
    if (entry.path().filename() == "recovery.jsonlz4") {
      test::SetWrittenAt(entry.path(), std::chrono::seconds(-1));
      // Two levels up from recovery.jsonlz4: out of sessionstore-backups and into the profile.
      const fs::path lock = entry.path().parent_path().parent_path() / ".parentlock";
      // The copy gives both files times of its own, so their order is set here: the lock 60
      // seconds back, the session 1.
      test::SetWrittenAt(lock, std::chrono::seconds(-60));
      running.push_back(std::make_unique<test::THeldLock>(lock));
    }
  }
  // One session is expected. With none, no lock would be held and the lookup below would fail for
  // a less obvious reason.
  ASSERT_EQ(running.size(), 1u);
  const std::string expected = test::ReadFileText((fixture / "expected-url.txt").string());
  ASSERT_FALSE(expected.empty());
  // The recorded address ends in a newline, which the page lacks.
  EXPECT_EQ(Page() + "\n", expected);
}

}  // namespace
}  // namespace quorvane
