// The atomic writes under DownloadToFile and the settings file: all or nothing, never a stray
// temporary file, never a file replaced that was not meant to be.
#include "common/atomic_file.h"

#include <gtest/gtest.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <set>
#include <thread>
#include <vector>

namespace quorvane {
namespace {

namespace fs = std::filesystem;

class AtomicFileTest : public testing::Test {
 protected:
  void SetUp() override {
    folder_ = fs::temp_directory_path() / ("quorvane-atomic-" + std::to_string(::getpid()));
    fs::remove_all(folder_);
    fs::create_directories(folder_);
  }
  void TearDown() override {
    fs::permissions(folder_, fs::perms::owner_all, fs::perm_options::add);
    fs::remove_all(folder_);
  }
  std::string Read(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
  }
  void Write(const fs::path& path, const std::string& bytes) {
    std::ofstream(path, std::ios::binary) << bytes;
  }
  size_t EntryCount() {
    return static_cast<size_t>(std::distance(fs::directory_iterator(folder_), {}));
  }
  fs::path folder_;
};

TEST_F(AtomicFileTest, CreatesAndReplaces) {
  const fs::path file = folder_ / "a.jpg";
  WriteFileAtomically(file.string(), "", 0);
  EXPECT_TRUE(fs::exists(file));
  EXPECT_EQ(fs::file_size(file), 0u);
  const std::string bytes("x\0y", 3);
  WriteFileAtomically(file.string(), bytes.data(), bytes.size());
  EXPECT_EQ(Read(file), bytes);
  EXPECT_EQ(EntryCount(), 1u);
  // A new file gets the mode any new file gets: read and write as the umask allows.
  const mode_t mask = ::umask(0);
  ::umask(mask);
  EXPECT_EQ(static_cast<mode_t>(fs::status(file).permissions()), 0666 & ~mask);
}

TEST_F(AtomicFileTest, RefusalsLeaveEverythingAsItWas) {
  const fs::path read_only = folder_ / "kept.jpg";
  std::ofstream(read_only) << "old";
  fs::permissions(read_only, fs::perms::owner_read);
  EXPECT_THROW(WriteFileAtomically(read_only.string(), "new", 3), EFileWriteError);
  EXPECT_EQ(Read(read_only), "old");

  EXPECT_THROW(WriteFileAtomically((folder_ / "missing" / "a.jpg").string(), "new", 3),
               EFileWriteError);
  EXPECT_EQ(EntryCount(), 1u);

  if (::geteuid() != 0) {  // root writes into any folder
    fs::permissions(folder_, fs::perms::owner_read | fs::perms::owner_exec);
    EXPECT_THROW(WriteFileAtomically((folder_ / "b.jpg").string(), "new", 3), EFileWriteError);
    fs::permissions(folder_, fs::perms::owner_all);
    EXPECT_EQ(EntryCount(), 1u);
  }
}

TEST(NumberedPathTest, PutsTheNumberBeforeTheExtension) {
  const struct {
    const char* path;
    const char* expected;
  } cases[] = {
      {"/p/0_hqdefault.jpg", "/p/0_hqdefault (2).jpg"},
      {"/p/0_a.tar.gz", "/p/0_a.tar (2).gz"},
      {"/p/0_", "/p/0_ (2)"},
      {"/p.d/0_noext", "/p.d/0_noext (2)"},
      {"/p/.hidden", "/p/.hidden (2)"},
      {"0_x.png", "0_x (2).png"},
  };
  for (const auto& c : cases) EXPECT_EQ(NumberedPath(c.path, 2), c.expected) << c.path;
}

// Both ways of writing: the unnamed file, and the named temporary file that stands in for it.
class NewFileTest : public AtomicFileTest, public testing::WithParamInterface<bool> {};

TEST_P(NewFileTest, NeverReplacesAndTakesTheNextFreeName) {
  const bool unnamed = GetParam();
  const fs::path file = folder_ / "0_hqdefault.jpg";
  std::ofstream(file) << "cats";
  // Other bytes: the next free name.
  TNewFile result = WriteNewFile(file.string(), "dogs", 4, unnamed);
  EXPECT_EQ(result.path, (folder_ / "0_hqdefault (2).jpg").string());
  EXPECT_FALSE(result.existed);
  EXPECT_EQ(Read(file), "cats");
  EXPECT_EQ(Read(result.path), "dogs");
  // The same bytes as one of them: that one, nothing written.
  for (const char* bytes : {"cats", "dogs"}) {
    result = WriteNewFile(file.string(), bytes, 4, unnamed);
    EXPECT_TRUE(result.existed) << bytes;
    EXPECT_EQ(Read(result.path), bytes);
  }
  // A longer file beginning with the same bytes is other bytes.
  result = WriteNewFile(file.string(), "cat", 3, unnamed);
  EXPECT_EQ(result.path, (folder_ / "0_hqdefault (3).jpg").string());
  // A folder or a link in the way is passed over, never written through.
  fs::create_directory(folder_ / "0_hqdefault (4).jpg");
  fs::create_symlink(file, folder_ / "0_hqdefault (5).jpg");
  result = WriteNewFile(file.string(), "owls", 4, unnamed);
  EXPECT_EQ(result.path, (folder_ / "0_hqdefault (6).jpg").string());
  EXPECT_EQ(Read(file), "cats");
  EXPECT_EQ(EntryCount(), 6u) << "no temporary file left";
  // A new file gets the mode any new file gets.
  const mode_t mask = ::umask(0);
  ::umask(mask);
  EXPECT_EQ(static_cast<mode_t>(fs::status(result.path).permissions()), 0666 & ~mask);
}

// Bytes written piece by piece end as WriteNewFile's would: a file of one piece with the same
// bytes is taken as it is, other bytes take the next free name, and a writer given up on
// leaves nothing behind.
TEST_P(NewFileTest, AWriterFedPieceByPieceFollowsTheSameRules) {
  const bool unnamed = GetParam();
  const fs::path file = folder_ / "0_big.jpg";
  std::string body;
  for (int i = 0; i < 3000; ++i) body += "piece " + std::to_string(i) + ";";  // past one block
  const auto write = [&](const std::string& bytes) {
    TNewFileWriter writer(file.string(), unnamed);
    for (size_t at = 0; at < bytes.size(); at += 1000) {
      writer.Write(bytes.data() + at, std::min<size_t>(1000, bytes.size() - at));
    }
    EXPECT_EQ(writer.Size(), bytes.size());
    return writer.Finish();
  };
  TNewFile result = write(body);
  EXPECT_EQ(result.path, file.string());
  EXPECT_FALSE(result.existed);
  EXPECT_EQ(Read(file), body);
  result = write(body);
  EXPECT_TRUE(result.existed);
  EXPECT_EQ(result.path, file.string());
  std::string other = body;
  other[other.size() - 1] = '!';  // differs only in the last byte
  result = write(other);
  EXPECT_EQ(result.path, (folder_ / "0_big (2).jpg").string());
  EXPECT_EQ(Read(result.path), other);
  {
    TNewFileWriter abandoned((folder_ / "0_gone.jpg").string(), unnamed);
    abandoned.Write("part", 4);
  }
  EXPECT_EQ(EntryCount(), 2u) << "no temporary file left";
  EXPECT_THROW(TNewFileWriter((folder_ / "missing" / "x.jpg").string(), unnamed), EFileWriteError);
}

// A writer may finish under a name chosen once its bytes are known, in its own folder only,
// with the same rules: never over another file.
TEST_P(NewFileTest, AWriterFinishesUnderANameChosenLate) {
  const bool unnamed = GetParam();
  const auto write = [&](const std::string& first, const std::string& last) {
    TNewFileWriter writer((folder_ / first).string(), unnamed);
    writer.Write("jpeg bytes", 10);
    return writer.Finish((folder_ / last).string());
  };
  Write(folder_ / "1_x.jpg", "another file");
  EXPECT_EQ(write("0_x.png", "0_x.jpg").path, (folder_ / "0_x.jpg").string());
  EXPECT_EQ(write("1_x.png", "1_x.jpg").path, (folder_ / "1_x (2).jpg").string());
  EXPECT_TRUE(write("0_x.png", "0_x.jpg").existed);
  EXPECT_EQ(Read(folder_ / "1_x.jpg"), "another file");
  fs::create_directory(folder_ / "sub");
  EXPECT_THROW(write("2_x.png", "sub/2_x.jpg"), EFileWriteError);
  EXPECT_EQ(EntryCount(), 4u) << "0_x.jpg, 1_x.jpg, 1_x (2).jpg, sub; nothing temporary";
}

TEST_F(AtomicFileTest, FilesHoldTheSameBytes) {
  std::string big(300 * 1024, 'b');
  Write(folder_ / "a", big);
  Write(folder_ / "b", big);
  big.back() = 'c';
  Write(folder_ / "c", big);
  Write(folder_ / "d", big.substr(1));
  Write(folder_ / "e", "");
  Write(folder_ / "f", "");
  fs::create_symlink(folder_ / "a", folder_ / "link");
  const struct {
    const char* a;
    const char* b;
    bool same;
  } cases[] = {
      {"a", "b", true},        {"a", "c", false},       {"c", "d", false},    {"e", "f", true},
      {"a", "missing", false}, {"missing", "a", false}, {"a", "link", false}, {"a", ".", false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(FilesHoldTheSameBytes((folder_ / c.a).string(), (folder_ / c.b).string()), c.same)
        << c.a << " " << c.b;
  }
}

TEST_P(NewFileTest, ManyWritersOfOneNameEachKeepTheirOwnFile) {
  const bool unnamed = GetParam();
  const std::string path = (folder_ / "0_image.jpg").string();
  constexpr int kWriters = 16;
  std::vector<std::string> taken(kWriters);
  std::vector<std::thread> writers;
  for (int i = 0; i < kWriters; ++i) {
    writers.emplace_back([&, i] {
      const std::string bytes = "picture " + std::to_string(i);
      taken[static_cast<size_t>(i)] = WriteNewFile(path, bytes.data(), bytes.size(), unnamed).path;
    });
  }
  for (auto& writer : writers) writer.join();
  std::set<std::string> distinct;
  for (int i = 0; i < kWriters; ++i) {
    EXPECT_EQ(Read(taken[static_cast<size_t>(i)]), "picture " + std::to_string(i));
    distinct.insert(taken[static_cast<size_t>(i)]);
  }
  EXPECT_EQ(distinct.size(), static_cast<size_t>(kWriters));
  EXPECT_EQ(EntryCount(), static_cast<size_t>(kWriters));
}

TEST_P(NewFileTest, RefusalsLeaveNoFile) {
  EXPECT_THROW(WriteNewFile((folder_ / "missing" / "a.jpg").string(), "new", 3, GetParam()),
               EFileWriteError);
  EXPECT_EQ(EntryCount(), 0u);
}

INSTANTIATE_TEST_SUITE_P(Ways, NewFileTest, testing::Values(true, false),
                         [](const auto& info) { return info.param ? "Unnamed" : "Named"; });

// Every name that appears in the folder while a large file is written: an interrupted write (a
// signal, a crash, the window's quick exit) can only leave what was named.
TEST_F(AtomicFileTest, AnUnnamedWriteNamesOnlyTheCompleteFile) {
  const int watch = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
  ASSERT_GE(watch, 0);
  ASSERT_GE(inotify_add_watch(watch, folder_.c_str(), IN_CREATE | IN_MOVED_TO), 0);
  const std::string bytes(32 << 20, 'x');
  const TNewFile result =
      WriteNewFile((folder_ / "0_big.jpg").string(), bytes.data(), bytes.size());
  std::vector<std::string> named;
  alignas(inotify_event) char buffer[64 * 1024];
  for (ssize_t count; (count = read(watch, buffer, sizeof buffer)) > 0;) {
    for (char* at = buffer; at < buffer + count;) {
      const auto* event = reinterpret_cast<const inotify_event*>(at);
      if (event->len > 0) named.emplace_back(event->name);
      at += sizeof(inotify_event) + event->len;
    }
  }
  close(watch);
  EXPECT_EQ(named, std::vector<std::string>{"0_big.jpg"});
  EXPECT_EQ(fs::file_size(result.path), bytes.size());
}

// A settings file kept by a dotfile manager is a link into its own folder: the file behind it
// is written, and the link stays a link.
TEST_F(AtomicFileTest, WritesThroughALinkAndKeepsIt) {
  fs::create_directories(folder_ / "dotfiles" / "conf");
  const fs::path target = folder_ / "dotfiles" / "conf" / "quorvane.ini";
  std::ofstream(target) << "old";
  fs::permissions(target, fs::perms::owner_read | fs::perms::owner_write);
  fs::create_directories(folder_ / "config");
  const fs::path link = folder_ / "config" / "quorvane.ini";
  const fs::path hop = folder_ / "config" / "hop.ini";
  fs::create_symlink("../dotfiles/conf/quorvane.ini", hop);  // relative, through a second link
  fs::create_symlink("hop.ini", link);
  WriteFileAtomically(link.string(), "new", 3, /*durable=*/true);
  EXPECT_TRUE(fs::is_symlink(link));
  EXPECT_TRUE(fs::is_symlink(hop));
  EXPECT_EQ(Read(target), "new");
  EXPECT_EQ(fs::status(target).permissions() & fs::perms::all,
            fs::perms::owner_read | fs::perms::owner_write);
  EXPECT_EQ(std::distance(fs::directory_iterator(target.parent_path()), {}), 1);
  // A link to nothing yet: the file is made where it points.
  const fs::path dangling = folder_ / "config" / "new.ini";
  fs::create_symlink("../dotfiles/conf/new.ini", dangling);
  WriteFileAtomically(dangling.string(), "made", 4);
  EXPECT_TRUE(fs::is_symlink(dangling));
  EXPECT_EQ(Read(folder_ / "dotfiles" / "conf" / "new.ini"), "made");
}

}  // namespace
}  // namespace quorvane
