// A stand-in for the program in the close test: the real window, services and hand-over, built
// as main.cpp builds them, with a batch of links started at once. Arguments: a link prefix, the
// number of links, the download folder and the settings file. Prints "started" once the batch
// runs, closes the window when "close" arrives on standard input, then ends as the program does.
#include <unistd.h>

#include <QApplication>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QSocketNotifier>
#include <cstdio>
#include <string>

#include "app/process_end.h"
#include "app/qt_main_thread.h"
#include "app/tform1.h"
#include "platform/qt_desktop_services.h"

namespace {

int RunWindow(int argc, char** argv) {
  QApplication app(argc, argv);
  QApplication::setApplicationName("Quorvane");
  if (argc != 5) return 2;
  const QString prefix = argv[1];
  const int count = std::stoi(argv[2]);

  quorvane::TQtDesktopServices services;
  quorvane::TForm1Options options;
  options.settings_path = argv[4];
  options.main_thread = quorvane::TQtMainThread::Create();
  quorvane::TForm1 form(services, options);
  services.SetParentWindow(&form);
  form.show();
  form.Edit2->setText(argv[3]);
  for (int i = 0; i < count; ++i)
    form.ListBox1->addItem(prefix + QString::number(1000 + i) + ".jpg");
  form.Button1->click();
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
