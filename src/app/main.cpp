// Quorvane: builds the desktop services, the hand-over to the main thread and the main window,
// and runs the event loop.
#include <QApplication>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <iostream>

#include "app/process_end.h"
#include "app/program_icon.h"
#include "app/qt_main_thread.h"
#include "app/tform1.h"
#include "common/open_files.h"
#include "common/settings_location.h"
#include "net/transfer.h"
#include "platform/qt_desktop_services.h"
#include "update/version.h"

namespace {

// --help and --version answer on standard output without a display, as the shell and the manual
// page's build expect; any other argument goes to Qt (-platform, -style, ...).
bool AnswerInformationOption(int argc, char** argv) {
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--help") == 0 || std::strcmp(argv[i], "-h") == 0) {
      std::cout << "Usage: quorvane [QT-OPTION]...\n"
                   "Open the Quorvane window: collect the image links of up to five result pages "
                   "of a web image\nsearch and download them all at once into a folder.\n"
                   "\n"
                   "Options:\n"
                   "  -h, --help     print this help and exit\n"
                   "      --version  print the version and exit\n"
                   "\n"
                   "Other options are Qt's own, such as -platform NAME or -style NAME.\n"
                   "\n"
                   "Settings are kept in quorvane.ini beside the program when it is there or "
                   "that folder is\nwritable (never for an installed copy), otherwise in "
                   "$XDG_CONFIG_HOME/quorvane/quorvane.ini\n"
                   "(default ~/.config/quorvane/quorvane.ini). The same file gives quorvane-cli "
                   "its defaults.\n";
      return true;
    }
    if (std::strcmp(argv[i], "--version") == 0) {
      std::cout << "quorvane " << quorvane::GetVersionString("", false) << "\n";
      return true;
    }
  }
  return false;
}

int RunWindow(int argc, char** argv) {
  // A batch of hundreds of downloads needs more descriptors than the usual soft limit.
  quorvane::RaiseOpenFileLimit();
  quorvane::CurlGlobalReady();  // before any thread could be inside libcurl
  QApplication app(argc, argv);
  QApplication::setApplicationName("Quorvane");
  QApplication::setWindowIcon(quorvane::ProgramIcon());         // message boxes and dialogs too
  QApplication::setDesktopFileName(quorvane::ApplicationId());  // ties windows to the menu entry

  const std::string exe_path = QApplication::applicationFilePath().toStdString();
  const auto env = [](const char* name) {
    const char* value = std::getenv(name);
    return std::string(value ? value : "");
  };

  quorvane::TQtDesktopServices services;
  quorvane::TForm1Options options;
  options.settings_path = quorvane::SettingsFilePath(exe_path, env("XDG_CONFIG_HOME"), env("HOME"));
  options.main_thread = quorvane::TQtMainThread::Create();
  options.browser = {env("HOME"), env("XDG_CONFIG_HOME")};
  options.trash = {env("HOME"), env("XDG_DATA_HOME")};
  // Download workers share one DNS cache, TLS session store and kept connections; they keep it
  // alive.
  options.net.share = quorvane::TTransferShare::CreateOrNone();
  // The certificates to trust: the settings file's CACertificates, else the environment's as
  // curl reads it. A file that cannot be read fails each transfer with its reason.
  options.net.ca_file =
      quorvane::ChosenCaFile({}, quorvane::ReadSettings(options.settings_path).ca_certificates,
                             env("CURL_CA_BUNDLE"), env("SSL_CERT_FILE"));
  quorvane::TForm1 form(services, options);
  services.SetParentWindow(&form);
  form.show();
  return app.exec();
}

}  // namespace

int main(int argc, char** argv) {
  if (AnswerInformationOption(argc, argv)) return 0;
  // The window, its services and the application object are torn down as usual inside; download
  // workers still running hold what they use and report nothing any more.
  quorvane::EndProcessWithoutWaiting(RunWindow(argc, argv));
}
