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

  // Creates the window, which loads the settings file as it is now. What the creation asked of
  // the desktop (keep-on-top) moves to creation_calls, so services.calls holds what came after.
  TForm1& CreateForm() { return CreateForm(TForm1Options{SettingsPath()}); }
  TForm1& CreateForm(TForm1Options options) {
    form = std::make_unique<TForm1>(services, std::move(options));
    creation_calls = std::move(services.calls);
    services.calls.clear();
    return *form;
  }

  TTempDir dir;
  TRecordingDesktopServices services;
  std::unique_ptr<TForm1> form;
  std::vector<DesktopCall> creation_calls;
};

}  // namespace quorvane::test
