// The program closed while a server holds up its work ends at once, with status 0 and no crash
// or abort message: with 200 download workers stalled mid-transfer (which fail and report during
// the close), and with a result-page fetch stalled under "Get image links".
#include <gtest/gtest.h>

#include <QProcess>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "support/temp_dir.h"
#include "support/test_http_server.h"
#include "support/wait_until.h"

namespace quorvane {
namespace {

using namespace std::chrono_literals;

class CloseWhileStalled : public testing::Test {
 protected:
  void TearDown() override { Release(); }  // a failed test must not keep the server waiting

  // Blocks a server handler until the test lets go (at the latest after a minute).
  void Stall() {
    std::unique_lock lock(mutex_);
    ++stalled_;
    released_.wait_for(lock, 60s, [&] { return release_; });
  }
  // Handlers held in Stall() now or before.
  int Stalled() {
    std::lock_guard lock(mutex_);
    return stalled_;
  }
  void Release() {
    std::lock_guard lock(mutex_);
    release_ = true;
    released_.notify_all();
  }

  bool WaitForRequests(size_t count) {
    test::WaitUntil([&] { return server_.Requests().size() >= count; }, 20s);
    return server_.Requests().size() == count;
  }

  // Starts the stand-in program with these arguments and waits for its "started".
  void Start(const QStringList& arguments) {
    program_.start(STALLED_CLOSE_EXE, arguments);
    ASSERT_TRUE(program_.waitForStarted(10000));
    ASSERT_TRUE(program_.waitForReadyRead(20000));
    EXPECT_EQ(program_.readLine().trimmed(), "started");
  }

  // Asks the program to close, lets the server drop what it holds (what is still running then
  // fails and reports during the close), and checks that the program ended at once and cleanly.
  void CloseAndCheck() {
    const auto closing = std::chrono::steady_clock::now();
    program_.write("close\n");
    program_.waitForBytesWritten(1000);
    Release();
    const bool finished = program_.waitForFinished(10000);
    const auto took = std::chrono::steady_clock::now() - closing;
    EXPECT_TRUE(finished);
    EXPECT_LT(took, 2s);  // a hang, not a figure: bench/responsiveness.sh measures the time
    EXPECT_EQ(program_.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(program_.exitCode(), 0);
    const QString errors = program_.readAllStandardError();
    for (const char* word : {"terminate", "abort", "QThread", "QObject"}) {
      EXPECT_FALSE(errors.contains(word, Qt::CaseInsensitive)) << errors.toStdString();
    }
    // The settings were written by the close query on the way out.
    EXPECT_NE(test::ReadFileText(dir_.File("quorvane.ini")).find("[Settings]"), std::string::npos);
  }

  test::TTempDir dir_;
  std::mutex mutex_;
  std::condition_variable released_;
  bool release_ = false;
  int stalled_ = 0;
  test::TestHttpServer server_;  // after what its handlers use; before the program it serves
  QProcess program_;
};

TEST_F(CloseWhileStalled, TwoHundredDownloadWorkers) {
  constexpr int kWorkers = 200;
  // Headers and half the body, then nothing until the test lets go.
  server_.Server().Get(R"(/stall/(.*))", [&](const httplib::Request&, httplib::Response& response) {
    response.set_content_provider(100000, "image/jpeg",
                                  [&](size_t offset, size_t, httplib::DataSink& sink) {
                                    if (offset == 0)
                                      return sink.write(std::string(50000, 'x').data(), 50000);
                                    Stall();
                                    return false;
                                  });
  });
  server_.Start(kWorkers + 8);
  // Every worker at once, though all share one host: no limit per host.
  test::WriteFileText(dir_.File("quorvane.ini"), "[Settings]\nPerHost=0\n");
  Start({"download", QString::fromStdString(server_.Url("/stall/")), QString::number(kWorkers),
         QString::fromStdString(dir_.Path().string() + "/"),
         QString::fromStdString(dir_.File("quorvane.ini"))});

  // Every worker is inside its transfer, waiting for the rest of a body.
  ASSERT_TRUE(WaitForRequests(kWorkers));
  ASSERT_TRUE(test::WaitUntil([&] { return Stalled() == kWorkers; }, 20s)) << Stalled();
  CloseAndCheck();

  // Nothing of the unfinished downloads was written.
  size_t images = 0;
  for (const auto& entry : std::filesystem::directory_iterator(dir_.Path())) {
    if (entry.path().extension() == ".jpg") ++images;
  }
  EXPECT_EQ(images, 0u);
}

TEST_F(CloseWhileStalled, AResultPageFetch) {
  // The server takes the request and answers nothing until the test lets go.
  server_.Server().Get("/images", [&](const httplib::Request&, httplib::Response& response) {
    Stall();
    response.set_content("<a href=\"/imgres?imgurl=http://x/a.jpg&amp;imgrefurl=y\">", "text/html");
  });
  server_.Start();
  Start({"search", QString::fromStdString(server_.Url("/images?q=cat&start=0")),
         QString::fromStdString(dir_.File("quorvane.ini"))});

  ASSERT_TRUE(WaitForRequests(1));
  ASSERT_TRUE(test::WaitUntil([&] { return Stalled() == 1; }, 20s));
  CloseAndCheck();
}

}  // namespace
}  // namespace quorvane
