// "Check for updates" through the real window, offscreen, against a server on 127.0.0.1. The own
// version is that of a fixture executable built as 1.2.3.4 (packed "001002003004").
#include <gtest/gtest.h>

#include <QApplication>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <chrono>
#include <filesystem>
#include <functional>
#include <thread>

#include "app/form_fixture.h"
#include "app/link_list.h"
#include "download/download_thread.h"
#include "support/pump_events.h"
#include "support/refusing_socket.h"
#include "support/test_certificate.h"
#include "support/test_http_server.h"

// Readable failures: gtest would print a QString as its bytes.
void PrintTo(const QString& text, std::ostream* out) { *out << '"' << text.toStdString() << '"'; }

namespace quorvane {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using namespace std::string_literals;  // "..."s keeps zero bytes
using test::ReadFileText;
using test::WriteFileText;

// Compared character for character, including the two spaces after the full stop.
const QString kQuestion = "There is an update.  Download it now?";

// One server answer and what the user should see of it. The defaults let a row stop early: one
// that ends at seen expects CheckForUpdate to return false.
struct TUpdateCase {
  const char* name;
  // Holds its own length, so the row with a zero byte inside is served and compared whole.
  std::string file;  // what the server answers; "" with a status below means no body
  int status = 200;
  bool answer_yes = true;  // the answer to the question, if asked
  // What the user sees: each call as "kind: text".
  std::vector<std::string> seen;
  // True wherever the question is asked, whatever the answer and whether or not a page is opened;
  // false for an equal or older version and for unusable data.
  bool result = false;
};

// Each case served at /case/<index>.
const std::vector<TUpdateCase>& UpdateCases() {
  // Rows are found by position, and other tests ask for /case/1, /case/2 and /case/3, so new rows
  // belong at the end. The expected results follow from comparing versions as text: "2" beats
  // "001002003004" at the first character, while "0010000000000" loses at the sixth, 0 against 2.
  // An empty seen means the answer arrived but gave no usable Version line, which ends the check
  // without a word to the user.
  static const std::vector<TUpdateCase> cases = {
      {"newer, Yes opens Download",
       "Version=001002003005\r\nDownload=https://q.test/get\r\nComment=new\r\n",
       200,
       true,
       {"question: " + kQuestion.toStdString(), "open-url: https://q.test/get"},
       true},
      {"newer, No opens nothing",
       "Version=001002003005\r\nDownload=https://q.test/get\r\n",
       200,
       false,
       {"question: " + kQuestion.toStdString()},
       true},
      {"equal", "Version=001002003004\r\n", 200, true, {"message: You have the latest version"}},
      {"2 sorts after 0",
       "Version=2\r\nDownload=http://q.test/2\r\n",
       200,
       true,
       {"question: " + kQuestion.toStdString(), "open-url: http://q.test/2"},
       true},
      {"10.0.0.0 packed sorts before 1.2.3.4",
       "Version=0010000000000\r\n",
       200,
       true,
       {"message: You have the latest version"}},
      {"lower-case name",
       "version=001002003005\r\ndownload=https://q.test/l\r\n",
       200,
       true,
       {"question: " + kQuestion.toStdString(), "open-url: https://q.test/l"},
       true},
      {"blanks around =", "Version = 001002003005\r\n", 200, true, {}},
      {"the first of two Version lines",
       "Version=001002003004\r\nVersion=001002003005\r\n",
       200,
       true,
       {"message: You have the latest version"}},
      {"only a Comment", "Comment=nothing\r\n", 200, true, {}},
      {"LF only",
       "Comment=x\nVersion=001002003005\nDownload=https://q.test/lf\n",
       200,
       true,
       {"question: " + kQuestion.toStdString(), "open-url: https://q.test/lf"},
       true},
      {"CR only",
       "Comment=x\rVersion=001002003005\rDownload=https://q.test/cr",
       200,
       true,
       {"question: " + kQuestion.toStdString(), "open-url: https://q.test/cr"},
       true},
      {"byte-order mark", "\xEF\xBB\xBFVersion=001002003005\r\n", 200, true, {}},
      {"a zero byte ends the file", "Comment=x\0\r\nVersion=001002003005\r\n"s, 200, true, {}},
      {"404", "Version=001002003005\r\n", 404, true, {"message: Update data not available!"}},
      {"a Download that is no web address is not opened",
       "Version=001002003005\r\nDownload=file:///usr/bin/xterm\r\n",
       200,
       true,
       {"question: " + kQuestion.toStdString()},
       true},
      {"an empty Download opens nothing",
       "Version=001002003005\r\n",
       200,
       true,
       {"question: " + kQuestion.toStdString()},
       true},
  };
  return cases;
}

// Joins the form fixture, which supplies the recorded services and the temporary folder, to a
// local HTTP server. Tests run a check, then compare the recorded calls and the saved copy with
// what the server sent.
class UpdateTest : public testing::Test, public test::FormFixture {
 protected:
  // The routes are in place before Start, so no request can come in ahead of them.
  void SetUp() override {
    auto& http = server_.Server();
    http.Get(R"(/case/(\d+))", [](const httplib::Request& request, httplib::Response& response) {
      // The number in the address is the row's index; at() throws for one past the table instead
      // of reading beyond it.
      const TUpdateCase& c = UpdateCases().at(std::stoul(request.matches[1]));
      response.status = c.status;
      response.set_content(c.file, "text/plain");
    });
    // Announces 200 bytes, sends a whole newer version and closes.
    http.Get("/short", [](const httplib::Request&, httplib::Response& response) {
      response.set_content_provider(200, "text/plain",
                                    [](size_t offset, size_t, httplib::DataSink& sink) {
                                      // The first call, at offset 0, sends the 11 bytes of
                                      // "Version=9\r\n". The next comes with offset 11 and gives
                                      // up, so the client holds 11 of the 200 bytes it was
                                      // promised.
                                      if (offset > 0) return false;
                                      return sink.write("Version=9\r\n", 11);
                                    });
    });
    server_.Start();
  }

  // Replaces any settings path in the options with the fixture's own and leaves the other options
  // as the test set them.
  TForm1& Form(TForm1Options options = {}) {
    options.settings_path = SettingsPath();
    return CreateForm(std::move(options));
  }

  // Flattens the recorded calls, in order, into the "kind: text" form of TUpdateCase::seen.
  // Captions are dropped here, so a test that cares about them must look at the calls themselves.
  std::vector<std::string> Seen() const {
    std::vector<std::string> seen;
    for (const auto& call : services.calls) {
      seen.push_back(call.kind + ": " + call.text.toStdString());
    }
    return seen;
  }

  const std::string fixture_ = VERSION_FIXTURE_1234_PATH;
  // Where the form is expected to save the server's answer. The initialiser may use dir because
  // base classes are constructed before members.
  const std::string local_copy_ = dir.File("updateinfo.dat");
  // gtest builds a new fixture for each test, so Requests() holds the traffic of one test alone.
  test::TestHttpServer server_;
};

// One form goes through all the rows in turn, so this also shows that a check is not swayed by the
// row before it.
TEST_F(UpdateTest, TheAnnouncedVersionAgainstTheOwn) {
  TForm1& form = Form();
  for (size_t i = 0; i < UpdateCases().size(); ++i) {
    const TUpdateCase& c = UpdateCases()[i];
    SCOPED_TRACE(c.name);
    services.calls.clear();
    // Assigned afresh for each row, because a row that asks no question leaves its answer unused.
    services.yes_no_answers = {c.answer_yes};
    EXPECT_EQ(form.CheckForUpdate(server_.Url("/case/" + std::to_string(i)), fixture_), c.result);
    EXPECT_EQ(Seen(), c.seen);
    for (const auto& question : services.CallsOf("question")) {
      EXPECT_EQ(question.caption, "Update available");
    }
    EXPECT_EQ(form.UpdateInfoPath, local_copy_);
    if (c.status == 200) {
      // The copy must hold the bytes as sent, even where the parser stops early or finds no
      // version, as with the byte-order mark or the zero byte.
      EXPECT_EQ(ReadFileText(local_copy_), c.file);
    }
  }
}

TEST_F(UpdateTest, NoUpdateDataWithoutAWholeFile) {
  TForm1& form = Form();
  // Kept alive for the whole test so that its port goes on refusing connections.
  const test::TRefusingSocket refusing;
  const std::string no_server = "http://127.0.0.1:" + std::to_string(refusing.Port()) + "/u";
  for (const std::string& address : {no_server, server_.Url("/short")}) {
    SCOPED_TRACE(address);
    services.calls.clear();
    // "9" sorts after "001002003004", so if this old copy were read after the failed transfer, the
    // question would appear instead of the message.
    WriteFileText(local_copy_, "Version=9\r\n");  // a copy from an earlier check
    EXPECT_FALSE(form.CheckForUpdate(address, fixture_));
    EXPECT_EQ(Seen(), std::vector<std::string>{"message: Update data not available!"});
    EXPECT_FALSE(fs::exists(local_copy_));
  }
}

// DownloadURL is set even when the user answers No, and a later answer without a Download line
// empties it, so an old address cannot outlive its check.
TEST_F(UpdateTest, DownloadUrlKeepsTheLastFileRead) {
  TForm1& form = Form();
  form.CheckForUpdate(server_.Url("/case/1"), fixture_);  // newer, answered No
  EXPECT_EQ(form.DownloadURL, "https://q.test/get");
  form.CheckForUpdate(server_.Url("/case/2"), fixture_);  // equal, no Download
  EXPECT_EQ(form.DownloadURL, "");
}

TEST_F(UpdateTest, TheButtonChecksTheUpdateAddressAgainstTheRunningProgram) {
  TForm1Options options;
  options.update_address = server_.Url("/case/3");  // "Version=2": newer than any 0.x version
  TForm1& form = Form(options);
  services.yes_no_answers = {true};
  // No events are pumped before the expectations below, so the whole check has to finish inside
  // click().
  form.Button7->click();
  EXPECT_EQ(Seen(), (std::vector<std::string>{"question: " + kQuestion.toStdString(),
                                              "open-url: http://q.test/2"}));
  EXPECT_EQ(ReadFileText(local_copy_), UpdateCases()[3].file);
  // One click makes one request; the saved copy is not fetched a second time.
  ASSERT_EQ(server_.Requests().size(), 1u);
  EXPECT_EQ(server_.Requests()[0].target, "/case/3");
}

TEST_F(UpdateTest, TheButtonDeletesTheLocalCopyFirst) {
  const test::TRefusingSocket refusing;
  TForm1Options options;
  options.update_address = "http://127.0.0.1:" + std::to_string(refusing.Port()) + "/u";
  TForm1& form = Form(options);
  WriteFileText(local_copy_, "Version=9\r\n");
  form.Button7->click();
  EXPECT_EQ(Seen(), std::vector<std::string>{"message: Update data not available!"});
  EXPECT_FALSE(fs::exists(local_copy_));
}

// A build that names no update address asks nobody: it says so, and an earlier local copy stays.
TEST_F(UpdateTest, ABuildWithoutAnUpdateAddressAsksNobody) {
  TForm1Options options;
  options.update_address = "";
  TForm1& form = Form(options);
  WriteFileText(local_copy_, "Version=9\r\n");
  form.Button7->click();
  EXPECT_EQ(Seen(), std::vector<std::string>{"message: This build has no update address."});
  EXPECT_EQ(ReadFileText(local_copy_), "Version=9\r\n");
  EXPECT_TRUE(server_.Requests().empty());
  // The caption goes on showing the version label although there is no address to ask.
  EXPECT_TRUE(form.Button7->text().contains("[Ver: ")) << form.Button7->text().toStdString();
}

// The window hands its network set-up (here: the certificate of a local HTTPS server to trust)
// to the update check and to every download worker.
TEST_F(UpdateTest, TheWindowsNetSetupReachesTheUpdateCheckAndTheDownloads) {
  // The certificate must be on disk before the trusted round names it as ca_file. Both rounds use
  // the same server and differ only in that setting, so the different outcomes come from it.
  test::TTestCertificate certificate;
  certificate.WritePem(dir.File("ca.pem"));
  test::TestHttpServer https(&certificate);
  https.Serve({{"/u", 200, "text/plain", "Version=2\r\n"}});
  https.Server().Get(R"(/img/(.*))", [](const httplib::Request& request, httplib::Response& r) {
    // The body repeats the file name, which lets the check at the end tell one image from the
    // other.
    r.set_content("image " + request.matches[1].str(), "image/jpeg");
  });
  https.Start();

  for (const bool trusted : {false, true}) {
    SCOPED_TRACE(trusted ? "trusted" : "the system's store");
    services.calls.clear();
    TForm1Options options;
    if (trusted) options.net.ca_file = dir.File("ca.pem");
    options.net.share = TTransferShare::Create();
    TForm1& form = Form(options);
    form.CheckForUpdate(https.Url("/u"), fixture_);
    EXPECT_EQ(services.CallsOf("message").size(), trusted ? 0u : 1u);
    EXPECT_EQ(services.CallsOf("question").size(), trusted ? 1u : 0u);

    // A folder for each round keeps the files of one out of the other.
    const fs::path folder = dir.Path() / (trusted ? "trusted" : "untrusted");
    fs::create_directory(folder);
    form.Edit2->setText(QString::fromStdString(folder.string() + "/"));
    form.ListBox1->clear();
    form.ListBox1->addItems({QString::fromStdString(https.Url("/img/a.jpg")),
                             QString::fromStdString(https.Url("/img/b.jpg"))});
    // Running() is not tied to one form, so the wait below is for a return to this count, not to
    // zero. It has to be read before the click starts any workers.
    const int baseline = tdownloadthread::Running();
    form.Button1->click();
    // Waits for both the form's list to empty and the workers to end, pumping events meanwhile;
    // the list boxes and files are checked only after that.
    ASSERT_TRUE(test::PumpUntil(
        [&] { return form.ThreadList()->empty() && tdownloadthread::Running() == baseline; }, 30s));
    EXPECT_EQ(form.ListBox3->count(), trusted ? 2 : 0);
    EXPECT_EQ(form.ListBox2->count(), trusted ? 0 : 2);
    if (trusted) {
      // b.jpg is the second link, and the numbers put before the names start at 0, hence 1_b.jpg.
      EXPECT_EQ(ReadFileText((folder / "1_b.jpg").string()), "image b.jpg");
    }
    while (QApplication::overrideCursor()) QApplication::restoreOverrideCursor();
  }
}

}  // namespace
}  // namespace quorvane
