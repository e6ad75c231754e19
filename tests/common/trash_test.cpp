#include "common/trash.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "support/temp_dir.h"

namespace quorvane {
namespace {

namespace fs = std::filesystem;
using test::ReadFileText;
using test::WriteFileText;

// The entries of folder, sorted; none when it does not exist.
std::vector<std::string> Names(const fs::path& folder) {
  std::vector<std::string> names;
  std::error_code error;
  for (const auto& entry : fs::directory_iterator(folder, error)) {
    names.push_back(entry.path().filename().string());
  }
  std::sort(names.begin(), names.end());
  return names;
}

mode_t ModeOf(const fs::path& path) {
  struct stat there {};
  return ::lstat(path.c_str(), &there) == 0 ? there.st_mode & 07777 : 0;
}

// Works in folder while it lives, then in the folder it found.
class TCurrentFolder {
 public:
  explicit TCurrentFolder(const fs::path& folder) : before_(fs::current_path()) {
    fs::current_path(folder);
  }
  ~TCurrentFolder() { fs::current_path(before_); }
  TCurrentFolder(const TCurrentFolder&) = delete;
  TCurrentFolder& operator=(const TCurrentFolder&) = delete;

 private:
  fs::path before_;
};

// A home without ~/.local, a download folder and an empty current folder, all in the test's
// own temporary folder.
class TrashTest : public testing::Test {
 protected:
  TrashTest() {
    fs::create_directories(Root() / "home");
    fs::create_directories(Root() / "pics");
    fs::create_directories(Root() / "cwd");
  }

  const fs::path& Root() const { return dir_.Path(); }
  TTrashEnvironment Home() const { return {(Root() / "home").string(), ""}; }
  fs::path Trash() const { return Root() / "home/.local/share/Trash"; }
  std::string Put(const std::string& name, const std::string& bytes, const char* folder = "pics") {
    fs::create_directories(Root() / folder);
    const std::string path = (Root() / folder / name).string();
    WriteFileText(path, bytes);
    return path;
  }
  std::string Record(const std::string& name) const {
    return ReadFileText((Trash() / "info" / (name + ".trashinfo")).string());
  }
  // The folder the test works in is the one place nothing may land.
  void ExpectNothingInTheCurrentFolder() const { EXPECT_TRUE(Names(Root() / "cwd").empty()); }

 private:
  test::TTempDir dir_;
};

// True when date has the shape YYYY-MM-DDThh:mm:ss.
bool IsDateAndTime(const std::string& date) {
  constexpr std::string_view kShape = "0000-00-00T00:00:00";
  if (date.size() != kShape.size()) return false;
  for (size_t i = 0; i < date.size(); ++i) {
    const bool digit = date[i] >= '0' && date[i] <= '9';
    if (kShape[i] == '0' ? !digit : date[i] != kShape[i]) return false;
  }
  return true;
}

// What a record must be: its three lines, Path= as given, a local date and time.
void ExpectRecord(const std::string& record, const std::string& encoded_path) {
  constexpr std::string_view kHead = "[Trash Info]\nPath=";
  constexpr std::string_view kDate = "\nDeletionDate=";
  ASSERT_TRUE(record.starts_with(kHead) && record.ends_with("\n")) << record;
  const size_t date = record.find(kDate, kHead.size());
  ASSERT_NE(date, std::string::npos) << record;
  EXPECT_EQ(record.substr(kHead.size(), date - kHead.size()), encoded_path);
  const std::string when = record.substr(date + kDate.size());
  EXPECT_TRUE(IsDateAndTime(when.substr(0, when.size() - 1))) << record;
}

TEST(TrashRecordTest, HomeTrashFolderFollowsTheDataHomeThenTheHome) {
  const struct {
    TTrashEnvironment environment;
    const char* folder;
  } kCases[] = {
      {{"/home/u", ""}, "/home/u/.local/share/Trash"},
      {{"/home/u/", ""}, "/home/u/.local/share/Trash"},
      {{"/home/u", "/data/u"}, "/data/u/Trash"},
      {{"/home/u", "/data/u//"}, "/data/u/Trash"},
      {{"/home/u", "data/u"}, "/home/u/.local/share/Trash"},  // relative: not a data home
      {{"/", ""}, "/.local/share/Trash"},
      {{"", "/data/u"}, "/data/u/Trash"},
      {{"", ""}, ""},
      {{"home/u", ""}, ""},  // relative: no home, never below the current folder
  };
  for (const auto& c : kCases) {
    EXPECT_EQ(HomeTrashFolder(c.environment), c.folder)
        << c.environment.home << " | " << c.environment.data_home;
  }
}

TEST(TrashRecordTest, TheRecordIsPercentEncodedWithTheDeletionInLocalTime) {
  const char* before = std::getenv("TZ");
  const std::optional<std::string> saved =
      before ? std::optional<std::string>(before) : std::nullopt;
  ::setenv("TZ", "QVT-2", 1);  // two hours east of UTC, no daylight saving
  ::tzset();
  const std::string at_epoch = TrashInfoRecord("/pics/a b", 0);
  const std::string later = TrashInfoRecord("pics/\xFF", 1703000000);
  if (saved) {
    ::setenv("TZ", saved->c_str(), 1);
  } else {
    ::unsetenv("TZ");
  }
  ::tzset();
  EXPECT_EQ(at_epoch, "[Trash Info]\nPath=/pics/a%20b\nDeletionDate=1970-01-01T02:00:00\n");
  EXPECT_EQ(later, "[Trash Info]\nPath=pics/%FF\nDeletionDate=2023-12-19T17:33:20\n");
}

// Each name goes to files/ under its own name with its bytes, and its record says where it
// came from, encoded so that the record stays three lines and decodes back to the very name.
TEST_F(TrashTest, EachFileGoesWithARecordOfWhereItCameFrom) {
  const struct {
    const char* name;
    const char* encoded;
  } kNames[] = {
      {"0_a.jpg", "0_a.jpg"},
      {"0_my photo.jpg", "0_my%20photo.jpg"},
      {"0_my%20photo.jpg", "0_my%2520photo.jpg"},  // the program's own names hold %xx
      {"1_line\nbreak.jpg", "1_line%0Abreak.jpg"},
      {"1_tab\tcr\r.jpg", "1_tab%09cr%0D.jpg"},
      {"2_caf\xC3\xA9.jpg", "2_caf%C3%A9.jpg"},
      {"2_\xFF.jpg", "2_%FF.jpg"},  // not UTF-8: the bytes as they are
      {"3_#1.jpg", "3_%231.jpg"},
      {"4_a+b&c=d;e?f:g@h$i,j[k].jpg", "4_a%2Bb%26c%3Dd%3Be%3Ff%3Ag%40h%24i%2Cj%5Bk%5D.jpg"},
      {"5_(x)!~*'-_.jpg", "5_(x)!~*'-_.jpg"},
      {".hidden", ".hidden"},
  };
  const std::string folder = (Root() / "pics").string();
  for (const auto& c : kNames) {
    SCOPED_TRACE(c.encoded);
    const std::string path = Put(c.name, c.name);
    const TTrashOutcome outcome = MoveToTrash(path, Home());
    ASSERT_TRUE(outcome.moved) << outcome.reason;
    EXPECT_EQ(outcome.trashed, (Trash() / "files" / c.name).string());
    EXPECT_FALSE(fs::exists(fs::symlink_status(path)));
    EXPECT_EQ(ReadFileText(outcome.trashed), c.name);
    ExpectRecord(Record(c.name), folder + "/" + c.encoded);
  }
  EXPECT_EQ(Names(Trash() / "files").size(), std::size(kNames));
  EXPECT_EQ(Names(Trash() / "info").size(), std::size(kNames));
}

// A new account, a minimal system: no ~/.local/share yet. The Trash is made there, with its
// parents, private to the user; nothing lands in the current folder.
TEST_F(TrashTest, AMissingHomeTrashIsMadeWithItsParents) {
  const struct {
    TTrashEnvironment environment;
    fs::path trash;
    std::vector<fs::path> made;  // the folders made besides files/ and info/
  } kCases[] = {
      {Home(), Trash(), {Root() / "home/.local", Root() / "home/.local/share", Trash()}},
      {{(Root() / "home").string(), (Root() / "xdg/data").string()},
       Root() / "xdg/data/Trash",
       {Root() / "xdg", Root() / "xdg/data", Root() / "xdg/data/Trash"}},
  };
  const TCurrentFolder in_cwd(Root() / "cwd");
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.trash.string());
    const std::string path = Put("0_a.jpg", "bytes");
    const TTrashOutcome outcome = MoveToTrash(path, c.environment);
    ASSERT_TRUE(outcome.moved) << outcome.reason;
    EXPECT_EQ(outcome.trashed, (c.trash / "files/0_a.jpg").string());
    EXPECT_EQ(ReadFileText(outcome.trashed), "bytes");
    EXPECT_EQ(Names(c.trash / "info"), std::vector<std::string>{"0_a.jpg.trashinfo"});
    for (const fs::path& folder : c.made) EXPECT_EQ(ModeOf(folder), 0700u) << folder;
    EXPECT_EQ(ModeOf(c.trash / "files"), 0700u);
    EXPECT_EQ(ModeOf(c.trash / "info"), 0700u);
  }
  ExpectNothingInTheCurrentFolder();
}

TEST_F(TrashTest, AHomeTrashThatCannotBeMadeKeepsTheFileAndSaysWhy) {
  WriteFileText((Root() / "file").string(), "in the way");
  const TCurrentFolder in_cwd(Root() / "cwd");
  const struct {
    TTrashEnvironment environment;
    std::string reason;
  } kCases[] = {
      {{(Root() / "home").string(), (Root() / "file/data").string()},
       (Root() / "file/data/Trash").string() + " cannot be made: not a directory"},
      {{(Root() / "file").string(), ""},
       (Root() / "file/.local/share/Trash").string() + " cannot be made: not a directory"},
      {{"", ""}, "there is no home folder to keep the Trash in"},
      {{"home", ""}, "there is no home folder to keep the Trash in"},
  };
  const std::string path = Put("0_a.jpg", "bytes");
  for (const auto& c : kCases) {
    const TTrashOutcome outcome = MoveToTrash(path, c.environment);
    EXPECT_FALSE(outcome.moved);
    EXPECT_EQ(outcome.reason, c.reason);
    EXPECT_EQ(ReadFileText(path), "bytes");
  }
  ExpectNothingInTheCurrentFolder();
  EXPECT_EQ(Names(Root()), (std::vector<std::string>{"cwd", "file", "home", "pics"}));
}

// Two deletions of one name never overwrite: the record claims a free name first, and an entry
// of files/ without a record (left by some other program) is passed over, not replaced.
TEST_F(TrashTest, NameClashesGetNumberedNamesAndNothingIsReplaced) {
  fs::create_directories(Trash() / "files");
  fs::create_directories(Trash() / "info");
  WriteFileText((Trash() / "files/0_a (3).jpg").string(), "orphan");
  WriteFileText((Trash() / "info/1_b.jpg.trashinfo").string(), "someone else's claim");
  const std::vector<std::string> folders = {"pics", "pics2", "pics3", "pics4"};
  std::vector<std::string> trashed;
  for (const std::string& folder : folders) {
    const TTrashOutcome outcome = MoveToTrash(Put("0_a.jpg", folder, folder.c_str()), Home());
    ASSERT_TRUE(outcome.moved) << outcome.reason;
    trashed.push_back(fs::path(outcome.trashed).filename().string());
  }
  EXPECT_EQ(trashed,
            (std::vector<std::string>{"0_a.jpg", "0_a (2).jpg", "0_a (4).jpg", "0_a (5).jpg"}));
  for (size_t i = 0; i < folders.size(); ++i) {
    EXPECT_EQ(ReadFileText((Trash() / "files" / trashed[i]).string()), folders[i]);
    ExpectRecord(Record(trashed[i]), (Root() / folders[i] / "0_a.jpg").string());
  }
  EXPECT_EQ(ReadFileText((Trash() / "files/0_a (3).jpg").string()), "orphan");
  EXPECT_FALSE(fs::exists(Trash() / "info/0_a (3).jpg.trashinfo")) << "the claim is taken back";

  const TTrashOutcome claimed = MoveToTrash(Put("1_b.jpg", "b"), Home());
  ASSERT_TRUE(claimed.moved) << claimed.reason;
  EXPECT_EQ(fs::path(claimed.trashed).filename(), "1_b (2).jpg");
  EXPECT_EQ(ReadFileText((Trash() / "info/1_b.jpg.trashinfo").string()), "someone else's claim");
}

// A name whose record would be longer than a file name may be is cut, never inside a UTF-8
// character; the record keeps the whole original name.
TEST_F(TrashTest, ALongNameIsCutSoThatItsRecordFits) {
  std::string stem;
  for (int i = 0; i < 125; ++i) stem += "\xC3\xA9";  // 250 bytes
  const std::string name = stem + ".jpg";
  for (const char* folder : {"pics", "pics2"}) {
    const TTrashOutcome outcome = MoveToTrash(Put(name, folder, folder), Home());
    ASSERT_TRUE(outcome.moved) << outcome.reason;
    const std::string trashed = fs::path(outcome.trashed).filename().string();
    EXPECT_LE(trashed.size() + std::string(".trashinfo").size(), 255u) << trashed;
    const std::string kept = trashed.substr(0, trashed.find_first_not_of("\xC3\xA9"));
    EXPECT_EQ(kept.size() % 2, 0u) << "whole characters only";
    EXPECT_TRUE(trashed.ends_with(".jpg")) << trashed;
    std::string encoded;
    for (int i = 0; i < 125; ++i) encoded += "%C3%A9";
    ExpectRecord(Record(trashed), (Root() / folder).string() + "/" + encoded + ".jpg");
  }
  EXPECT_EQ(Names(Trash() / "files").size(), 2u);
}

// A link goes as the link: its target stays where it is. A dangling link goes too.
TEST_F(TrashTest, SymbolicLinksMoveAsLinks) {
  const std::string target = Put("target.jpg", "target", "elsewhere");
  fs::create_symlink(target, Root() / "pics/link.jpg");
  fs::create_symlink(Root() / "gone.jpg", Root() / "pics/dangling.jpg");
  for (const char* name : {"link.jpg", "dangling.jpg"}) {
    const TTrashOutcome outcome = MoveToTrash((Root() / "pics" / name).string(), Home());
    ASSERT_TRUE(outcome.moved) << name << ": " << outcome.reason;
    EXPECT_TRUE(fs::is_symlink(outcome.trashed)) << name;
    ExpectRecord(Record(name), (Root() / "pics" / name).string());
  }
  EXPECT_EQ(fs::read_symlink(Trash() / "files/link.jpg"), target);
  EXPECT_EQ(fs::read_symlink(Trash() / "files/dangling.jpg"), Root() / "gone.jpg");
  EXPECT_EQ(ReadFileText(target), "target");
  EXPECT_TRUE(Names(Root() / "pics").empty());
}

// The record holds the absolute, real folder: a relative path or a link to the folder on the
// way still leads back to the file's place.
TEST_F(TrashTest, TheRecordNamesTheRealAbsoluteFolder) {
  Put("0_a.jpg", "a");
  Put("1_b.jpg", "b");
  fs::create_directory_symlink(Root() / "pics", Root() / "alias");
  {
    const TCurrentFolder in_root(Root());
    ASSERT_TRUE(MoveToTrash("pics/0_a.jpg", Home()).moved);
  }
  ASSERT_TRUE(MoveToTrash((Root() / "alias/1_b.jpg").string(), Home()).moved);
  ExpectRecord(Record("0_a.jpg"), (Root() / "pics/0_a.jpg").string());
  ExpectRecord(Record("1_b.jpg"), (Root() / "pics/1_b.jpg").string());
}

TEST_F(TrashTest, WhatCannotGoStaysWithItsReason) {
  fs::create_directories(Root() / "pics/sub");
  const struct {
    std::string path;
    const char* reason;
  } kCases[] = {
      {(Root() / "pics/sub").string(), "it is a folder"},
      {(Root() / "pics/missing.jpg").string(), "no such file or directory"},
  };
  for (const auto& c : kCases) {
    const TTrashOutcome outcome = MoveToTrash(c.path, Home());
    EXPECT_FALSE(outcome.moved) << c.path;
    EXPECT_EQ(outcome.reason, c.reason);
  }
  EXPECT_TRUE(fs::is_directory(Root() / "pics/sub"));
  EXPECT_TRUE(Names(Trash() / "files").empty());
}

// Runs MoveToTrash in a child process whose file size limit is limit bytes: the kernel then
// fails every write past the limit with EFBIG (SIGXFSZ is ignored), the way it fails a write on
// a full file system with ENOSPC. Directories are still made and renames still work, so only
// the writing of the record can fail. Returns the outcome the child saw.
TTrashOutcome MoveWithFileSizeLimit(const std::string& path, const TTrashEnvironment& environment,
                                    rlim_t limit) {
  int pipe_ends[2];
  if (::pipe(pipe_ends) != 0) return {false, {}, "pipe failed"};
  const pid_t child = ::fork();
  if (child == 0) {
    ::close(pipe_ends[0]);
    ::signal(SIGXFSZ, SIG_IGN);
    const struct rlimit size_limit = {limit, limit};
    std::string report = "setrlimit failed";
    if (::setrlimit(RLIMIT_FSIZE, &size_limit) == 0) {
      const TTrashOutcome outcome = MoveToTrash(path, environment);
      report = (outcome.moved ? "1" : "0") + outcome.reason;
    }
    const ssize_t written = ::write(pipe_ends[1], report.data(), report.size());
    ::_exit(written == static_cast<ssize_t>(report.size()) ? 0 : 1);
  }
  ::close(pipe_ends[1]);
  std::string report;
  char buffer[512];
  for (ssize_t got; (got = ::read(pipe_ends[0], buffer, sizeof buffer)) > 0;) {
    report.append(buffer, static_cast<size_t>(got));
  }
  ::close(pipe_ends[0]);
  int status = 0;
  ::waitpid(child, &status, 0);
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0 || report.empty()) {
    return {false, {}, "the child failed: " + report};
  }
  return {report[0] == '1', {}, report.substr(1)};
}

// A record that cannot be written whole (nothing at all, or cut short) is taken away and the
// file stays: the Trash never holds a file whose record is missing or empty.
TEST_F(TrashTest, ARecordThatCannotBeWrittenWholeKeepsTheFile) {
  for (const rlim_t limit : {rlim_t{0}, rlim_t{20}}) {
    SCOPED_TRACE(limit);
    const std::string path = Put("0_a.jpg", "bytes");
    const TTrashOutcome outcome = MoveWithFileSizeLimit(path, Home(), limit);
    EXPECT_FALSE(outcome.moved);
    EXPECT_EQ(outcome.reason, "the file size limit is reached");
    EXPECT_EQ(ReadFileText(path), "bytes");
    EXPECT_TRUE(Names(Trash() / "info").empty());
    EXPECT_TRUE(Names(Trash() / "files").empty());
  }
  // The same deletion with room to write goes through: the limit was the only obstacle.
  const TTrashOutcome outcome =
      MoveWithFileSizeLimit((Root() / "pics/0_a.jpg").string(), Home(), RLIM_INFINITY);
  EXPECT_TRUE(outcome.moved) << outcome.reason;
  EXPECT_EQ(Names(Trash() / "files"), std::vector<std::string>{"0_a.jpg"});
}

// A file system of its own for the tests that need one, or nothing: /dev/shm where it is a
// separate, writable file system (a tmpfs on Debian).
// /dev/shm when it is a file system of its own, mounted there (not a folder of /dev, as in a
// root file system made with /dev bound in), so its Trash is /dev/shm's and nothing of a test
// lands in /dev.
std::optional<fs::path> OtherFileSystem(const fs::path& here) {
  struct stat ours {};
  struct stat shm {};
  struct stat dev {};
  if (::stat(here.c_str(), &ours) != 0 || ::stat("/dev/shm", &shm) != 0 ||
      ::stat("/dev", &dev) != 0 || ours.st_dev == shm.st_dev || dev.st_dev == shm.st_dev ||
      ::access("/dev/shm", W_OK) != 0) {
    return std::nullopt;
  }
  return fs::path("/dev/shm");
}

// Removes what a test put into a shared top folder's Trash, and the Trash folders it made.
class TSharedTrashCleanup {
 public:
  explicit TSharedTrashCleanup(fs::path trash)
      : trash_(std::move(trash)), made_(!fs::exists(fs::symlink_status(trash_))) {}
  ~TSharedTrashCleanup() {
    std::error_code error;
    for (const std::string& name : names) {
      fs::remove(trash_ / "files" / name, error);
      fs::remove(trash_ / "info" / (name + ".trashinfo"), error);
    }
    if (made_) {
      fs::remove(trash_ / "files", error);  // only when empty
      fs::remove(trash_ / "info", error);
      fs::remove(trash_, error);
    }
  }
  TSharedTrashCleanup(const TSharedTrashCleanup&) = delete;
  TSharedTrashCleanup& operator=(const TSharedTrashCleanup&) = delete;

  const fs::path& Path() const { return trash_; }
  std::vector<std::string> names;

 private:
  fs::path trash_;
  bool made_;
};

// A file on another file system goes to that file system's own Trash, by a rename there, with
// its path relative to the top folder; the home Trash is not touched.
TEST_F(TrashTest, AFileOnAnotherFileSystemGoesToThatFileSystemsTrash) {
  const std::optional<fs::path> other = OtherFileSystem(Root());
  if (!other) GTEST_SKIP() << "no second writable file system mounted at /dev/shm here";
  const std::string user = std::to_string(::getuid());
  // Either may be the one: the shared .Trash exists only where the administrator made it.
  TSharedTrashCleanup own(*other / (".Trash-" + user));
  TSharedTrashCleanup shared(*other / ".Trash" / user);
  std::string pattern = (*other / "quorvane-test-XXXXXX").string();
  ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
  const fs::path folder = pattern;
  const std::string path = (folder / "0_a b.jpg").string();
  WriteFileText(path, "bytes");
  const TTrashOutcome outcome = MoveToTrash(path, Home());
  const std::string name = fs::path(outcome.trashed).filename().string();
  own.names.push_back(name);
  shared.names.push_back(name);
  std::error_code error;
  fs::remove(folder, error);
  ASSERT_TRUE(outcome.moved) << outcome.reason;
  const fs::path trash = fs::path(outcome.trashed).parent_path().parent_path();
  EXPECT_TRUE(trash == own.Path() || trash == shared.Path()) << trash;
  EXPECT_EQ(name, "0_a b.jpg");
  EXPECT_EQ(ReadFileText(outcome.trashed), "bytes");
  ExpectRecord(ReadFileText((trash / "info/0_a b.jpg.trashinfo").string()),
               folder.filename().string() + "/0_a%20b.jpg");
  EXPECT_FALSE(fs::exists(Trash())) << "the home Trash is for the home's file system";
}

// A Trash whose files/ leads to another file system: the rename fails after the record was
// written, and the record goes again with the file staying.
TEST_F(TrashTest, ARenameThatFailsTakesItsRecordAway) {
  const std::optional<fs::path> other = OtherFileSystem(Root());
  if (!other) GTEST_SKIP() << "no second writable file system mounted at /dev/shm here";
  std::string pattern = (*other / "quorvane-test-XXXXXX").string();
  ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
  const fs::path elsewhere = pattern;
  fs::create_directories(Trash() / "info");
  fs::create_directory_symlink(elsewhere, Trash() / "files");
  const std::string path = Put("0_a.jpg", "bytes");
  const TTrashOutcome outcome = MoveToTrash(path, Home());
  const std::vector<std::string> landed = Names(elsewhere);
  std::error_code error;
  fs::remove_all(elsewhere, error);
  EXPECT_FALSE(outcome.moved);
  EXPECT_EQ(outcome.reason, "its Trash lies on another file system");
  EXPECT_EQ(ReadFileText(path), "bytes");
  EXPECT_TRUE(Names(Trash() / "info").empty());
  EXPECT_TRUE(landed.empty());
}

// Which Trash a file system's top folder offers: the administrator's shared .Trash only when it
// is a real folder with the sticky bit, else the user's own .Trash-uid; never one through a
// link or one of another user.
TEST_F(TrashTest, AFileSystemsTrashIsTheSharedOneOnlyWhenItIsSafe) {
  const uid_t uid = ::getuid();
  const std::string user = std::to_string(uid);
  const auto sticky = [](const fs::path& top) {
    fs::create_directory(top / ".Trash");
    fs::permissions(top / ".Trash", fs::perms::all | fs::perms::sticky_bit);
  };
  const struct {
    const char* what;
    std::function<void(const fs::path&)> prepare;
    std::string trash;  // relative to the top folder; empty: none
  } kCases[] = {
      {"nothing there", [](const fs::path&) {}, ".Trash-" + user},
      {"a sticky .Trash", sticky, ".Trash/" + user},
      {"a .Trash without the sticky bit",
       [](const fs::path& top) {
         fs::create_directory(top / ".Trash");
         fs::permissions(top / ".Trash", fs::perms::all);
       },
       ".Trash-" + user},
      {"a .Trash that is a link to a sticky folder",
       [&](const fs::path& top) {
         fs::create_directory(top / "real");
         fs::permissions(top / "real", fs::perms::all | fs::perms::sticky_bit);
         fs::create_directory_symlink(top / "real", top / ".Trash");
       },
       ".Trash-" + user},
      {"a sticky .Trash whose user folder is a link",
       [&](const fs::path& top) {
         sticky(top);
         fs::create_directory(top / "mine");
         fs::create_directory_symlink(top / "mine", top / ".Trash" / user);
       },
       ".Trash-" + user},
      {".Trash-uid a link to a folder",
       [&](const fs::path& top) {
         fs::create_directory(top / "mine");
         fs::create_directory_symlink(top / "mine", top / (".Trash-" + user));
       },
       ""},
      {".Trash-uid a file",
       [&](const fs::path& top) { WriteFileText((top / (".Trash-" + user)).string(), "x"); }, ""},
  };
  int n = 0;
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.what);
    const fs::path top = Root() / ("top" + std::to_string(n++));
    fs::create_directory(top);
    c.prepare(top);
    std::string reason;
    const std::string trash = FileSystemTrashFolder(top.string(), uid, reason);
    if (c.trash.empty()) {
      EXPECT_EQ(trash, "");
      EXPECT_EQ(reason, "no Trash can be used on its file system (" +
                            (top / (".Trash-" + user)).string() + ": not a directory)");
      continue;
    }
    EXPECT_EQ(trash, (top / c.trash).string()) << reason;
    EXPECT_EQ(ModeOf(trash), 0700u);
    EXPECT_EQ(ModeOf(fs::path(trash) / "files"), 0700u);
    EXPECT_EQ(ModeOf(fs::path(trash) / "info"), 0700u);
  }
}

// Another user's .Trash-uid (one made to catch this user's files) is refused.
TEST_F(TrashTest, AFileSystemsTrashOfAnotherUserIsRefused) {
  const uid_t uid = ::getuid() + 1;  // the folder below is the test's own user's
  const fs::path own = Root() / (".Trash-" + std::to_string(uid));
  fs::create_directory(own);
  std::string reason;
  EXPECT_EQ(FileSystemTrashFolder(Root().string(), uid, reason), "");
  EXPECT_EQ(reason, "no Trash can be used on its file system (" + own.string() +
                        ": operation not permitted)");
  EXPECT_FALSE(fs::exists(own / "files"));
}

}  // namespace
}  // namespace quorvane
