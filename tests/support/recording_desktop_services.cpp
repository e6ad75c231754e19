/*
 * Each service call becomes a DesktopCall that goes through Record, which stores it and then runs
 * on_call, before the method takes its answer. Questions and folder choices use up their queues
 * from the front, while the opening and clipboard calls return flags that stay as the test set
 * them. Messages and CallsOf read the log back in call order and leave it unchanged.
 */
#include "support/recording_desktop_services.h"

#include <QWidget>

#include "platform/qt_desktop_services.h"

namespace quorvane::test {

void TRecordingDesktopServices::Record(DesktopCall call) {
  calls.push_back(call);
  // Passes the parameter, not calls.back(): a hook that causes another call may make the vector
  // reallocate.
  if (on_call) on_call(call);
}

bool TRecordingDesktopServices::AskYesNo(const QString& caption, const QString& text,
                                         TAnswer default_answer) {
  Record({"question", text, caption, default_answer});
  // Checked after Record, so an answer that on_call queues while the box is up still serves this
  // question.
  if (yes_no_answers.empty()) return false;
  const bool answer = yes_no_answers.front();
  yes_no_answers.pop_front();
  return answer;
}

TFolderChoice TRecordingDesktopServices::ChooseFolder(const QString& start_folder) {
  Record({"folder", start_folder, {}});
  if (folder_answers.empty()) return {};
  TFolderChoice answer = folder_answers.front();
  folder_answers.pop_front();
  return answer;
}

bool TRecordingDesktopServices::OpenUrl(const QString& address) {
  Record({"open-url", address, {}});
  return open_succeeds;
}

bool TRecordingDesktopServices::OpenLocalPath(const QString& path) {
  Record({"open-path", path, {}});
  return open_succeeds;
}

bool TRecordingDesktopServices::ExploreFolder(const QString& path) {
  Record({"explore", path, {}});
  return open_succeeds;
}

bool TRecordingDesktopServices::SetClipboardText(const QString& text) {
  Record({"clipboard", text, {}});
  return clipboard_succeeds;
}

void TRecordingDesktopServices::SetStayOnTop(QWidget& window, bool on_top) {
  ApplyStayOnTop(window, on_top);
  Record({"stay-on-top", on_top ? "on" : "off", {}});
}

QStringList TRecordingDesktopServices::Messages() const {
  QStringList texts;
  for (const auto& call : calls) {
    if (call.kind == "message" || call.kind == "error") texts << call.text;
  }
  return texts;
}

std::vector<DesktopCall> TRecordingDesktopServices::CallsOf(const std::string& kind) const {
  std::vector<DesktopCall> found;
  for (const auto& call : calls) {
    if (call.kind == kind) found.push_back(call);
  }
  return found;
}

}  // namespace quorvane::test
