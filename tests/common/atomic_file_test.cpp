// The atomic write under DownloadToFile: all or nothing, never a stray temporary file.
#include "common/atomic_file.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>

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

}  // namespace
}  // namespace quorvane
