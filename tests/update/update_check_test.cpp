// The update check's core: reading the update information, the version comparison, and
// FetchURLToFile against a server on 127.0.0.1.
#include "update/update_check.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "common/text.h"
#include "support/refusing_socket.h"
#include "support/temp_dir.h"
#include "support/test_http_server.h"

namespace quorvane {
namespace {

namespace fs = std::filesystem;
using test::ReadFileText;
using test::WriteFileText;
using namespace std::string_literals;  // "..."s keeps zero bytes

// An absent key gives an empty string, not an error, so "" here stands for a missing entry as well
// as an empty value. Names match in any case but otherwise exactly: "Version " with its blank is
// another name, while the blanks in " d " stay in the value.
TEST(ParseUpdateInfo, ReadsTheEntriesAsTheyStand) {
  struct Case {
    const char* name;
    std::string text;
    std::string version;
    std::string download;
  };
  // The zero-byte case needs its s suffix. As a plain literal the text would be cut at the zero
  // before it reached the parser, and Version=7 could not show whether parsing stops there.
  const Case cases[] = {
      {"CR LF", "Version=001002003005\r\nDownload=https://q.test/get\r\n", "001002003005",
       "https://q.test/get"},
      {"LF only", "Comment=x\nVersion=2\nDownload=d", "2", "d"},
      {"CR only", "Comment=x\rVersion=2\rDownload=d\r", "2", "d"},
      {"a name in any case", "version=001002003005\r\nDOWNLOAD=d\r\n", "001002003005", "d"},
      {"blanks around = belong to name and value", "Version = 001002003005\r\nDownload= d \r\n", "",
       " d "},
      {"the first of two lines counts", "Version=3\r\nVersion=4\r\n", "3", ""},
      {"only a comment", "Comment=Nothing new\r\n", "", ""},
      {"a byte-order mark is part of the first name", "\xEF\xBB\xBFVersion=9\r\nDownload=d\r\n", "",
       "d"},
      {"a line without = is no entry", "Version\r\nVersion=5\r\n", "5", ""},
      {"only the first = splits", "Download=https://q.test/?a=b\r\n", "", "https://q.test/?a=b"},
      {"a zero byte ends the text", "Comment=a\0\r\nVersion=7\r\n"s, "", ""},
      {"empty value", "Version=\r\nDownload=d\r\n", "", "d"},
      {"empty text", "", "", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const TUpdateInfo info = ParseUpdateInfo(c.text);
    EXPECT_EQ(info.version, c.version);
    EXPECT_EQ(info.download, c.download);
  }
}

TEST(ReadUpdateInfoFile, ReadsTheFileWholeAndFailsLoudlyWhenItCannot) {
  test::TTempDir dir;
  // The bytes after the zero are written to the file too, so the expected "d" shows that they do
  // not end up in the value.
  WriteFileText(dir.File("u.dat"), "Version=2\r\nDownload=d\0tail"s);
  const TUpdateInfo info = ReadUpdateInfoFile(dir.File("u.dat"));
  EXPECT_EQ(info.version, "2");
  EXPECT_EQ(info.download, "d");
  // An empty file is valid input and gives empty fields; only a file that cannot be read throws.
  WriteFileText(dir.File("empty.dat"), "");
  EXPECT_EQ(ReadUpdateInfoFile(dir.File("empty.dat")).version, "");
  // Caught by hand instead of with EXPECT_THROW because the message must also name the path.
  // Without ADD_FAILURE a call that returns normally would pass unnoticed.
  try {
    ReadUpdateInfoFile(dir.File("missing.dat"));
    ADD_FAILURE() << "no error";
  } catch (const EUpdateFileError& error) {
    EXPECT_NE(std::string(error.what()).find(dir.File("missing.dat")), std::string::npos);
  }
}

TEST(IsNewerVersion, ComparesThePackedFormsAsText) {
  struct Case {
    std::string announced;
    std::string own;
    bool newer;
  };
  const Case cases[] = {
      {"001002003005", "001002003004", true},
      {"001002003004", "001002003004", false},
      {"001002003003", "001002003004", false},
      {"2", "001002003004", true},
      {"0010000000000", "001002003004", false},  // 10.0.0.0 sorts before 1.2.3.4 as text
      {"0010020030040", "001002003004", true},   // the longer text with the same beginning
      {"00100200300", "001002003004", false},
      {"\xC0", "9", true},  // bytes compare unsigned
      {"", "001002003004", false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(IsNewerVersion(c.announced, c.own), c.newer) << c.announced << " vs " << c.own;
  }
}

TEST(UpdateInfoPathBeside, TakesTheFolderOfThePath) {
  EXPECT_EQ(UpdateInfoPathBeside("/home/u/.config/quorvane/quorvane.ini"),
            "/home/u/.config/quorvane/updateinfo.dat");
  EXPECT_EQ(UpdateInfoPathBeside("/opt/q/quorvane.ini"), "/opt/q/updateinfo.dat");
  EXPECT_EQ(UpdateInfoPathBeside("C:\\Q\\q.ini"), "C:\\Q\\updateinfo.dat");
  EXPECT_EQ(UpdateInfoPathBeside("quorvane.ini"), "updateinfo.dat");
}

TEST(IsWebAddress, OnlyWebAddresses) {
  for (const char* address : {"http://q.test/get", "https://q.test/get", "HTTPS://q.test/x"}) {
    EXPECT_TRUE(IsWebAddress(address)) << address;
  }
  // The scheme must start at the first character and be followed by its colon: a leading blank, a
  // missing scheme and "httpx" are all turned down.
  for (const char* address :
       {"", "file:///usr/bin/xterm", "/usr/bin/xterm", "ftp://q.test/x", "javascript:alert(1)",
        "q.test/get", "httpx://q.test", " https://q.test", "smb://host/share"}) {
    EXPECT_FALSE(IsWebAddress(address)) << address;
  }
}

// No host is built in unless the build names the project's own server.
TEST(UpdateAddress, IsNoneUnlessTheBuildNamesOne) {
  EXPECT_EQ(UpdateAddress(), "") << "the test builds name no update address";
}

// gtest builds a new fixture object for each test, so every test has its own server, request list
// and folder.
class FetchURLToFileTest : public testing::Test {
 protected:
  void SetUp() override {
    // The 404 answer carries a well-formed body on purpose: a download that ignored the status
    // would write it and be noticed.
    server_.Serve({
        {"/updates/QVN.dat", 200, "text/plain", "Version=2\r\n"},
        {"/moved", 302, "", "", {{"Location", "/updates/QVN.dat"}}},
        {"/missing", 404, "text/plain", "Version=9\r\n"},
    });
    auto& http = server_.Server();
    // Announces 100 bytes, sends 10 and closes.
    http.Get("/short", [](const httplib::Request&, httplib::Response& response) {
      response.set_content_provider(100, "text/plain",
                                    [](size_t offset, size_t, httplib::DataSink& sink) {
                                      // The first call sends ten bytes, so the next one arrives
                                      // with offset 10; returning false then ends the transfer 90
                                      // bytes short of the announced length.
                                      if (offset > 0) return false;
                                      return sink.write("Version=9\n", 10);
                                    });
    });
    server_.Start();
  }

  test::TestHttpServer server_;
  test::TTempDir dir_;
  // Members are initialized in the order of declaration, so dir_ has to stay above this line.
  const std::string target_ = dir_.File("updateinfo.dat");
};

TEST_F(FetchURLToFileTest, WritesTheWholeFile) {
  // The old text is 13 bytes and the new one 11, so overwriting without truncating would leave a
  // visible tail.
  WriteFileText(target_, "an older copy");
  for (const char* path : {"/updates/QVN.dat", "/moved"}) {
    EXPECT_TRUE(FetchURLToFile(server_.Url(path), target_)) << path;
    EXPECT_EQ(ReadFileText(target_), "Version=2\r\n");
  }
  const auto requests = server_.Requests();
  // ASSERT rather than EXPECT, since requests[0] below must not be reached with an empty list.
  ASSERT_FALSE(requests.empty());
  EXPECT_EQ(requests[0].headers.find("User-Agent")->second, kUpdateAgent);
}

// Each failure leaves no file: the old copy is deleted first and nothing partial is written.
TEST_F(FetchURLToFileTest, FailuresLeaveNoFile) {
  const test::TRefusingSocket refusing;
  const std::string no_server = "http://127.0.0.1:" + std::to_string(refusing.Port()) + "/u.dat";
  for (const std::string& address : {server_.Url("/missing"), server_.Url("/short"), no_server,
                                     std::string("file:///etc/hostname"), std::string("")}) {
    SCOPED_TRACE(address);
    // Written anew for each address, so that a missing file proves a deletion in this very pass.
    WriteFileText(target_, "an older copy");
    EXPECT_FALSE(FetchURLToFile(address, target_));
    EXPECT_FALSE(fs::exists(target_));
  }
  // The loop looks at the target's name only; counting the folder's entries also rules out
  // leftovers under another name.
  EXPECT_EQ(std::distance(fs::directory_iterator(dir_.Path()), fs::directory_iterator()), 0);
}

// The address is one that downloads well, so the false comes from the missing parent folders,
// which are not created.
TEST_F(FetchURLToFileTest, ATargetThatCannotBeWrittenIsAFailureNotAnError) {
  EXPECT_FALSE(FetchURLToFile(server_.Url("/updates/QVN.dat"), dir_.File("no/such/folder.dat")));
}

}  // namespace
}  // namespace quorvane
