// The desktop services the window uses: message boxes, the one question, the folder dialog,
// opening with the default application, the file browser, the clipboard and keep-on-top. Behind
// one interface so every handler can be driven in tests without a modal box; all calls on the
// main thread.
#pragma once

#include <QString>

class QWidget;

namespace quorvane {

// What the folder dialog gave back.
struct TFolderChoice {
  bool confirmed = false;  // false: the dialog was cancelled and nothing else counts
  QString folder;          // the chosen or typed folder, a full path without a trailing "/"
  // The typed folder did not exist and the user agreed to have it created; the caller creates it.
  bool create = false;
};

// The button of a question that Enter presses.
enum class TAnswer { kYes, kNo };

class IDesktopServices {
 public:
  virtual ~IDesktopServices() = default;

  // A modal box with one OK button, captioned with the application title.
  virtual void ShowMessage(const QString& text) = 0;
  // The same with the error icon (the general error handler's box).
  virtual void ShowError(const QString& text) = 0;
  // The Yes/No question with its own caption; true for Yes. default_answer is the button that
  // Enter presses; Escape always answers No.
  virtual bool AskYesNo(const QString& caption, const QString& text, TAnswer default_answer) = 0;
  // The folder dialog, started at start_folder. A typed folder that does not exist is offered
  // for creation with "The specified directory does not exist. Create it?": Yes closes the
  // dialog with create set, No returns to the dialog.
  virtual TFolderChoice ChooseFolder(const QString& start_folder) = 0;
  // Opens an address or a local file or folder with the default application; false on failure.
  // The caller decides what may be opened: the desktop runs whatever is registered for it.
  virtual bool OpenUrl(const QString& address) = 0;
  virtual bool OpenLocalPath(const QString& path) = 0;
  // Shows a folder in the file browser; false on failure.
  virtual bool ExploreFolder(const QString& path) = 0;
  // Puts text on the clipboard as plain text, replacing what it held; false when the clipboard
  // did not take it.
  virtual bool SetClipboardText(const QString& text) = 0;
  // Makes the window stay above other windows, or an ordinary window again, without moving,
  // resizing, hiding or activating it.
  virtual void SetStayOnTop(QWidget& window, bool on_top) = 0;
};

}  // namespace quorvane
