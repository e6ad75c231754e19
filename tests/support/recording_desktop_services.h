// The desktop services double for tests: records every call in order and answers from a script,
// so handlers run offscreen without a modal box.
#pragma once

#include <QString>
#include <QStringList>
#include <deque>
#include <functional>
#include <string>
#include <vector>

#include "platform/desktop_services.h"

namespace quorvane::test {

struct DesktopCall {
  std::string kind;  // "message", "error", "question", "folder", "open-url", "open-path",
                     // "explore", "clipboard", "stay-on-top"
  QString text;
  QString caption;
  // A question's button that Enter presses.
  TAnswer default_answer = TAnswer::kYes;
};

class TRecordingDesktopServices : public IDesktopServices {
 public:
  void ShowMessage(const QString& text) override { Record({"message", text, {}}); }
  void ShowError(const QString& text) override { Record({"error", text, {}}); }
  bool AskYesNo(const QString& caption, const QString& text, TAnswer default_answer) override;
  TFolderChoice ChooseFolder(const QString& start_folder) override;
  bool OpenUrl(const QString& address) override;
  bool OpenLocalPath(const QString& path) override;
  bool ExploreFolder(const QString& path) override;
  bool SetClipboardText(const QString& text) override;
  // Applies keep-on-top as the real services do (it opens no box), and records it.
  void SetStayOnTop(QWidget& window, bool on_top) override;

  // The texts of every message and error box, in order.
  QStringList Messages() const;
  std::vector<DesktopCall> CallsOf(const std::string& kind) const;

  std::vector<DesktopCall> calls;
  std::deque<bool> yes_no_answers;           // answered in order; No when empty
  std::deque<TFolderChoice> folder_answers;  // answered in order; cancelled when empty
  bool open_succeeds = true;
  bool clipboard_succeeds = true;  // false: the clipboard refuses the text
  // Runs for every call while the "box" is up, e.g. to act as the user would meanwhile.
  std::function<void(const DesktopCall&)> on_call;

 private:
  void Record(DesktopCall call);
};

}  // namespace quorvane::test
