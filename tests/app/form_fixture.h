// The real main window, offscreen, with recording desktop services and its settings file in a
// temporary folder.
#pragma once

#include <memory>

#include "app/tform1.h"
#include "support/recording_desktop_services.h"
#include "support/temp_dir.h"

namespace quorvane::test {

class FormFixture {
 public:
  std::string SettingsPath() const { return dir.File("quorvane.ini"); }

  // Creates the window, which loads the settings file as it is now.
  TForm1& CreateForm() {
    form = std::make_unique<TForm1>(services, TForm1Options{SettingsPath()});
    return *form;
  }

  TTempDir dir;
  TRecordingDesktopServices services;
  std::unique_ptr<TForm1> form;
};

}  // namespace quorvane::test
