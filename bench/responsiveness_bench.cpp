// How live the window stays while a server holds up its work.
// 1. Posted-event wait: a "Get image links" run of two pages through the real window (offscreen,
//    shown) against a local server that sends the first 1 MB page slowly, falls silent for 5 s
//    half way, then sends the rest; the second page comes at once. Meanwhile another thread posts
//    an event to the main thread every 2 ms; the time each waits until it is handled is the
//    figure (goal: at most 50 ms, as the maximum and the 99th percentile).
// 2. Close time: the program (a stand-in built as main.cpp builds it) is closed while the server
//    holds its result-page fetch, and while it holds 200 download workers mid-transfer; the time
//    from the close request to the process's end, and its exit status (goal: 200 ms, status 0).
// Usage: responsiveness_bench <stand-in program>; REPETITIONS=N closes of each kind (default 5).
#include <QApplication>
#include <QEvent>
#include <QLineEdit>
#include <QListWidget>
#include <QProcess>
#include <QPushButton>
#include <QSpinBox>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include "app/link_list.h"
#include "app/tform1.h"
#include "result_page.h"
#include "support/gate.h"
#include "support/recording_desktop_services.h"
#include "support/temp_dir.h"
#include "support/test_http_server.h"

namespace quorvane {
namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

double Milliseconds(Clock::duration d) {
  return std::chrono::duration<double, std::milli>(d).count();
}

double Percentile(std::vector<double> values, double share) {
  std::sort(values.begin(), values.end());
  const auto at = static_cast<size_t>(share * static_cast<double>(values.size() - 1) + 0.5);
  return values[std::min(at, values.size() - 1)];
}

// An event that carries the moment it was posted.
class TProbeEvent : public QEvent {
 public:
  static QEvent::Type Kind() {
    static const auto kind = static_cast<QEvent::Type>(QEvent::registerEventType());
    return kind;
  }
  TProbeEvent() : QEvent(Kind()), posted(Clock::now()) {}
  const Clock::time_point posted;
};

class TProbeReceiver : public QObject {
 public:
  bool event(QEvent* event) override {
    if (event->type() != TProbeEvent::Kind()) return QObject::event(event);
    waits.push_back(Milliseconds(Clock::now() - static_cast<TProbeEvent*>(event)->posted));
    return true;
  }
  std::vector<double> waits;
};

void PostedEventWait() {
  const std::string slow_page = bench::TResultPageWriter(20).Page(1 << 20);
  const std::string fast_page = bench::TResultPageWriter(40).Page(1 << 20);
  test::TestHttpServer server;
  server.Server().Get("/images", [&](const httplib::Request& request, httplib::Response& response) {
    if (request.get_param_value("start") != "20") {
      response.set_content(fast_page, "text/html");
      return;
    }
    // 16 KB every 10 ms, with a silence of 5 s half way.
    response.set_content_provider(
        slow_page.size(), "text/html", [&](size_t offset, size_t, httplib::DataSink& sink) {
          if (offset >= slow_page.size() / 2 && offset < slow_page.size() / 2 + 16384) {
            std::this_thread::sleep_for(5s);
          } else {
            std::this_thread::sleep_for(10ms);
          }
          return sink.write(slow_page.data() + offset,
                            std::min<size_t>(16384, slow_page.size() - offset));
        });
  });
  server.Start();

  const test::TTempDir settings_dir;
  test::TRecordingDesktopServices services;
  TForm1 form(services, TForm1Options{settings_dir.File("quorvane.ini")});
  form.show();
  form.Edit1->setText(QString::fromStdString(server.Url("/images?q=cat&start=0")));
  form.SpinEdit1->setValue(2);
  QApplication::processEvents();

  TProbeReceiver receiver;
  std::atomic<bool> probing{true};
  std::thread prober([&] {
    while (probing.load()) {
      QCoreApplication::postEvent(&receiver, new TProbeEvent());
      std::this_thread::sleep_for(2ms);
    }
  });
  const auto started = Clock::now();
  form.imgrefs->click();
  const double run = Milliseconds(Clock::now() - started);
  probing.store(false);
  prober.join();
  QApplication::processEvents();

  std::printf(
      "Posted-event wait during a run of 2 pages, the first sent slowly with a 5 s stall\n");
  std::printf("  run %.2f s, %d links, %zu events posted, one every 2 ms\n", run / 1000,
              form.ListBox1->count(), receiver.waits.size());
  std::printf("  longest wait      %8.1f ms   (goal <= 50)\n",
              *std::max_element(receiver.waits.begin(), receiver.waits.end()));
  std::printf("  99th percentile   %8.1f ms   (goal <= 50)\n", Percentile(receiver.waits, 0.99));
  std::printf("  median            %8.1f ms\n", Percentile(receiver.waits, 0.5));
  if (!services.Messages().isEmpty()) {
    std::printf("  unexpected message: %s\n", services.Messages().front().toStdString().c_str());
  }
}

// Runs the stand-in with arguments once the server holds `requests` requests, asks it to close
// and returns the milliseconds until it ended; exit_code gets its status (-1: it crashed or hung).
double CloseTime(const QString& program, const QStringList& arguments, test::TestHttpServer& server,
                 size_t requests, int& exit_code) {
  server.ClearRequests();
  QProcess process;
  process.start(program, arguments);
  exit_code = -1;
  if (!process.waitForStarted(10000) || !process.waitForReadyRead(20000)) return -1;
  const auto deadline = Clock::now() + 20s;
  while (server.Requests().size() < requests && Clock::now() < deadline) {
    std::this_thread::sleep_for(5ms);
  }
  std::this_thread::sleep_for(200ms);
  const auto closing = Clock::now();
  process.write("close\n");
  const bool finished = process.waitForFinished(10000);
  const double took = Milliseconds(Clock::now() - closing);
  if (finished && process.exitStatus() == QProcess::NormalExit) exit_code = process.exitCode();
  return took;
}

void CloseTimes(const QString& program, int repetitions) {
  constexpr int kWorkers = 200;
  test::TGate stall;  // open: the server lets go of what it holds
  test::TestHttpServer server;
  server.Server().Get("/images", [&](const httplib::Request&, httplib::Response& response) {
    stall.WaitOpen(10s);
    response.set_content("", "text/html");
  });
  server.Server().Get(R"(/stall/(.*))", [&](const httplib::Request&, httplib::Response& response) {
    response.set_content_provider(100000, "image/jpeg",
                                  [&](size_t offset, size_t, httplib::DataSink& sink) {
                                    if (offset == 0)
                                      return sink.write(std::string(50000, 'x').data(), 50000);
                                    stall.WaitOpen(10s);
                                    return false;
                                  });
  });
  server.Start(kWorkers + 8);
  const test::TTempDir dir;
  const QString settings = QString::fromStdString(dir.File("quorvane.ini"));

  struct TCase {
    const char* name;
    QStringList arguments;
    size_t requests;
  };
  const TCase cases[] = {
      {"a stalled result-page fetch",
       {"search", QString::fromStdString(server.Url("/images?q=cat&start=0")), settings},
       1},
      {"200 stalled download workers",
       {"download", QString::fromStdString(server.Url("/stall/")), QString::number(kWorkers),
        QString::fromStdString(dir.Path().string() + "/"), settings},
       kWorkers},
  };
  std::printf("Close time of the program, from the close request to the end of the process\n");
  for (const auto& c : cases) {
    std::vector<double> times;
    std::vector<int> codes;
    for (int r = 0; r < repetitions; ++r) {
      stall.Close();
      int code = -1;
      times.push_back(CloseTime(program, c.arguments, server, c.requests, code));
      codes.push_back(code);
      stall.Open();  // let the server's handlers go before the next round
      std::this_thread::sleep_for(300ms);
    }
    const bool all_zero = std::all_of(codes.begin(), codes.end(), [](int c) { return c == 0; });
    std::printf("  %-30s median %7.1f ms, max %7.1f ms (goal <= 200), exit status %s\n", c.name,
                Percentile(times, 0.5), *std::max_element(times.begin(), times.end()),
                all_zero ? "0 every time" : "NOT 0");
  }
  stall.Open();
}

int Run(int argc, char** argv) {
  qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  QApplication::setApplicationName("Quorvane");
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s <stand-in program>\n", argv[0]);
    return 2;
  }
  const int repetitions = std::max(1, qEnvironmentVariableIntValue("REPETITIONS"));
  PostedEventWait();
  CloseTimes(argv[1], repetitions);
  return 0;
}

}  // namespace
}  // namespace quorvane

int main(int argc, char** argv) { return quorvane::Run(argc, argv); }
