// The program closed while 50 workers are stalled mid-transfer ends at once, with status 0 and
// no crash or abort message, even as the workers fail and report during the close.
#include <gtest/gtest.h>

#include <QProcess>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "support/temp_dir.h"
#include "support/test_http_server.h"

namespace quorvane {
namespace {

using namespace std::chrono_literals;

TEST(CloseWithStalledWorkers, ExitsAtOnceWithStatusZero) {
  constexpr int kWorkers = 50;
  std::mutex mutex;
  std::condition_variable released;
  bool release = false;
  test::TTempDir dir;
  {
    test::TestHttpServer server;
    // Headers and half the body, then nothing until the test ends.
    server.Server().Get(
        R"(/stall/(.*))", [&](const httplib::Request&, httplib::Response& response) {
          response.set_content_provider(
              100000, "image/jpeg", [&](size_t offset, size_t, httplib::DataSink& sink) {
                if (offset == 0) return sink.write(std::string(50000, 'x').data(), 50000);
                std::unique_lock lock(mutex);
                released.wait_for(lock, 60s, [&] { return release; });
                return false;
              });
        });
    server.Start(kWorkers + 8);

    QProcess program;
    program.start(STALLED_CLOSE_EXE,
                  {QString::fromStdString(server.Url("/stall/")), QString::number(kWorkers),
                   QString::fromStdString(dir.Path().string() + "/"),
                   QString::fromStdString(dir.File("quorvane.ini"))});
    ASSERT_TRUE(program.waitForStarted(10000));
    ASSERT_TRUE(program.waitForReadyRead(20000));
    EXPECT_EQ(program.readLine().trimmed(), "started");

    // Every worker is inside its transfer, waiting for the rest of a body.
    const auto deadline = std::chrono::steady_clock::now() + 20s;
    while (server.Requests().size() < kWorkers && std::chrono::steady_clock::now() < deadline) {
      std::this_thread::sleep_for(5ms);
    }
    ASSERT_EQ(server.Requests().size(), static_cast<size_t>(kWorkers));
    std::this_thread::sleep_for(200ms);

    const auto closing = std::chrono::steady_clock::now();
    program.write("close\n");
    program.waitForBytesWritten(1000);
    // The server now drops every connection: the workers fail and report while the program is
    // closing, and those reports must go nowhere.
    {
      std::lock_guard lock(mutex);
      release = true;
      released.notify_all();
    }
    const bool finished = program.waitForFinished(10000);
    const auto took = std::chrono::steady_clock::now() - closing;
    EXPECT_TRUE(finished);
    EXPECT_LT(took, 2s);
    EXPECT_EQ(program.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(program.exitCode(), 0);
    const QString errors = program.readAllStandardError();
    EXPECT_FALSE(errors.contains("terminate", Qt::CaseInsensitive)) << errors.toStdString();
    EXPECT_FALSE(errors.contains("abort", Qt::CaseInsensitive)) << errors.toStdString();
    EXPECT_FALSE(errors.contains("QThread", Qt::CaseInsensitive)) << errors.toStdString();
    // The settings were written by the close query on the way out.
    EXPECT_NE(test::ReadFileText(dir.File("quorvane.ini")).find("[Settings]"), std::string::npos);
  }
  // Nothing of the unfinished downloads was written.
  size_t images = 0;
  for (const auto& entry : std::filesystem::directory_iterator(dir.Path())) {
    if (entry.path().extension() == ".jpg") ++images;
  }
  EXPECT_EQ(images, 0u);
}

}  // namespace
}  // namespace quorvane
