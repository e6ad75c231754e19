// One download batch through the real window (offscreen, shown): the links of a list file go
// into ListBox1, "Download" is clicked, and the time runs until the last worker's end report.
// Usage: download_batch_bench <link list file> <download folder> <settings folder>
//                             [<trusted certificate file> [--no-share]]
// The certificate file is trusted in place of the system's store (an HTTPS server on 127.0.0.1);
// --no-share gives each download its own DNS cache and TLS sessions, as before they were shared.
// Prints one line: seconds from the click to the last report, the counts of ListBox3 and
// ListBox2, the failure messages, the process's resident memory before the click and at its
// peak (kB), and the main thread's processor time from the click to the last report (seconds):
// the window's own share of the batch, which bounds how fast it can go.
#include <sys/resource.h>

#include <QApplication>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <fstream>
#include <string>

#include "app/link_list.h"
#include "app/process_end.h"
#include "app/qt_main_thread.h"
#include "app/tform1.h"
#include "support/recording_desktop_services.h"

namespace quorvane {
namespace {

long ResidentKb() {
  std::ifstream statm("/proc/self/statm");
  long pages_total = 0, pages_resident = 0;
  statm >> pages_total >> pages_resident;
  return pages_resident * (sysconf(_SC_PAGESIZE) / 1024);
}

double ThreadSeconds() {
  timespec now{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
  return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) / 1e9;
}

long PeakResidentKb() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return usage.ru_maxrss;
}

int Run(int argc, char** argv) {
  qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  QApplication::setApplicationName("Quorvane");
  const bool share = !(argc == 6 && std::string(argv[5]) == "--no-share");
  if (argc < 4 || argc > 6 || (argc == 6 && share)) {
    std::fprintf(stderr,
                 "usage: %s <link list> <folder> <settings folder> [<ca file> [--no-share]]\n",
                 argv[0]);
    return 2;
  }
  test::TRecordingDesktopServices services;
  TForm1Options options;
  options.settings_path = std::string(argv[3]) + "/quorvane.ini";
  options.main_thread = TQtMainThread::Create();
  if (argc >= 5) options.net.ca_file = argv[4];
  if (share) options.net.share = TTransferShare::CreateOrNone();  // as main.cpp does
  TForm1 form(services, options);
  form.show();
  form.Edit2->setText(argv[2]);
  std::ifstream list(argv[1]);
  for (std::string link; std::getline(list, link);) {
    if (!link.empty()) form.ListBox1->addItem(QString::fromStdString(link));
  }
  QApplication::processEvents();
  const long resident_before = ResidentKb();

  const auto start = std::chrono::steady_clock::now();
  const double main_start = ThreadSeconds();
  form.Button1->click();
  while (!form.ThreadList()->empty()) QApplication::processEvents(QEventLoop::WaitForMoreEvents);
  const double seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  const double main_seconds = ThreadSeconds() - main_start;

  std::printf("%.4f %d %d %d %ld %ld %.4f\n", seconds, form.ListBox3->count(),
              form.ListBox2->count(), static_cast<int>(services.Messages().size()), resident_before,
              PeakResidentKb(), main_seconds);
  return 0;
}

}  // namespace
}  // namespace quorvane

int main(int argc, char** argv) { quorvane::EndProcessWithoutWaiting(quorvane::Run(argc, argv)); }
