// The desktop services the window uses: message boxes, the one question, the folder dialog,
// opening with the default application, the clipboard and keep-on-top. Behind one interface so
// every handler can be driven in tests without a modal box; all calls on the main thread.
#pragma once

#include <QString>

class QWidget;

namespace quorvane {

class IDesktopServices {
 public:
  virtual ~IDesktopServices() = default;

  // A modal box with one OK button, captioned with the application title.
  virtual void ShowMessage(const QString& text) = 0;
  // The same with the error icon (the general error handler's box).
  virtual void ShowError(const QString& text) = 0;
  // The Yes/No question with its own caption; true for Yes.
  virtual bool AskYesNo(const QString& caption, const QString& text) = 0;
  // The folder dialog; the chosen folder, or the empty text when cancelled.
  virtual QString ChooseFolder(const QString& start_folder) = 0;
  // Opens an address or a local file or folder with the default application; false on failure.
  virtual bool OpenUrl(const QString& address) = 0;
  virtual bool OpenLocalPath(const QString& path) = 0;
  virtual void SetClipboardText(const QString& text) = 0;
  virtual void SetStayOnTop(QWidget& window, bool on_top) = 0;
};

}  // namespace quorvane
