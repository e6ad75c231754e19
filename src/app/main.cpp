// Quorvane: builds the desktop services and the main window, and runs the event loop.
#include <QApplication>
#include <cstdlib>

#include "app/settings_location.h"
#include "app/tform1.h"
#include "platform/qt_desktop_services.h"

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  QApplication::setApplicationName("Quorvane");

  const std::string exe_path = QApplication::applicationFilePath().toStdString();
  const auto env = [](const char* name) {
    const char* value = std::getenv(name);
    return std::string(value ? value : "");
  };

  quorvane::TQtDesktopServices services;
  quorvane::TForm1 form(services,
                        {quorvane::SettingsFilePath(exe_path, env("XDG_CONFIG_HOME"), env("HOME"))});
  services.SetParentWindow(&form);
  form.show();
  return app.exec();
}
