// The desktop services as the real desktop provides them, through Qt.
#pragma once

#include "platform/desktop_services.h"

namespace quorvane {

class TQtDesktopServices : public IDesktopServices {
 public:
  // parent: the window that owns the boxes and dialogs (may be set later).
  void SetParentWindow(QWidget* parent) { parent_ = parent; }

  void ShowMessage(const QString& text) override;
  void ShowError(const QString& text) override;
  bool AskYesNo(const QString& caption, const QString& text, TAnswer default_answer) override;
  TFolderChoice ChooseFolder(const QString& start_folder) override;
  bool OpenUrl(const QString& address) override;
  bool OpenLocalPath(const QString& path) override;
  bool ExploreFolder(const QString& path) override;
  bool SetClipboardText(const QString& text) override;
  void SetStayOnTop(QWidget& window, bool on_top) override;

 private:
  QWidget* parent_ = nullptr;
};

// Keep-on-top as the real services do it, shared with the tests' double: the widget's flags and
// the live native window change together, without hiding, re-creating, moving or activating the
// window. Main thread only.
void ApplyStayOnTop(QWidget& window, bool on_top);

}  // namespace quorvane
