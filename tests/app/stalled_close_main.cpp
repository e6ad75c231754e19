// A stand-in for the program in the close tests and benchmarks: the real window, services and
// hand-over, built as main.cpp builds them, busy with work that a server holds up. Arguments:
//   download <link prefix> <count> <download folder> <settings file>
//     puts <count> links into the list and starts a download batch at once;
//   search <result-page address> <settings file>
//     clicks "Get image links" for one page once the event loop runs.
// Prints "started", closes the window when "close" arrives on standard input (or at its end),
// then ends as the program does.
#include <unistd.h>

#include <QApplication>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QSocketNotifier>
#include <QSpinBox>
#include <QTimer>
#include <cstdio>
#include <string>

#include "app/link_list.h"
#include "app/process_end.h"
#include "app/qt_main_thread.h"
#include "app/tform1.h"
#include "platform/qt_desktop_services.h"

namespace {

int RunWindow(int argc, char** argv) {
  QApplication app(argc, argv);
  QApplication::setApplicationName("Quorvane");
  const std::string mode = argc > 1 ? argv[1] : "";
  const bool download = mode == "download" && argc == 6;
  const bool search = mode == "search" && argc == 4;
  if (!download && !search) return 2;

  quorvane::TQtDesktopServices services;
  quorvane::TForm1Options options;
  options.settings_path = argv[argc - 1];
  options.main_thread = quorvane::TQtMainThread::Create();
  quorvane::TForm1 form(services, options);
  services.SetParentWindow(&form);
  form.show();
  if (download) {
    const QString prefix = argv[2];
    const int count = std::stoi(argv[3]);
    form.Edit2->setText(argv[4]);
    for (int i = 0; i < count; ++i) {
      form.ListBox1->addItem(prefix + QString::number(1000 + i) + ".jpg");
    }
    form.Button1->click();
  } else {
    form.Edit1->setText(argv[2]);
    form.SpinEdit1->setValue(1);
    // Clicked from the event loop, as a user would: the run then holds the loop below it.
    QTimer::singleShot(0, form.imgrefs, [&form] { form.imgrefs->click(); });
  }
  std::printf("started\n");
  std::fflush(stdout);

  QSocketNotifier input(STDIN_FILENO, QSocketNotifier::Read);
  QObject::connect(&input, &QSocketNotifier::activated, [&] {
    char line[64] = {};
    const ssize_t got = ::read(STDIN_FILENO, line, sizeof line - 1);
    if (got <= 0 || std::string(line).rfind("close", 0) == 0) form.close();
  });
  return app.exec();
}

}  // namespace

int main(int argc, char** argv) { quorvane::EndProcessWithoutWaiting(RunWindow(argc, argv)); }
