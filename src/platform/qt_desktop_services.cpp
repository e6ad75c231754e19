#include "platform/qt_desktop_services.h"

#include <QApplication>
#include <QClipboard>
#include <QDesktopServices>
#include <QFileInfo>
#include <QMessageBox>
#include <QUrl>
#include <QWidget>
#include <QWindow>

#include "platform/folder_dialog.h"

namespace quorvane {
namespace {

constexpr char kCreateFolderQuestion[] = "The specified directory does not exist. Create it?";

// A relative path is taken in the process's current folder, as the shell would.
QUrl LocalUrl(const QString& path) {
  return QUrl::fromLocalFile(QFileInfo(path).absoluteFilePath());
}

}  // namespace

void TQtDesktopServices::ShowMessage(const QString& text) {
  QMessageBox::information(parent_, QApplication::applicationName(), text, QMessageBox::Ok);
}

void TQtDesktopServices::ShowError(const QString& text) {
  QMessageBox::critical(parent_, QApplication::applicationName(), text, QMessageBox::Ok);
}

bool TQtDesktopServices::AskYesNo(const QString& caption, const QString& text,
                                  TAnswer default_answer) {
  return QMessageBox::question(
             parent_, caption, text, QMessageBox::Yes | QMessageBox::No,
             default_answer == TAnswer::kNo ? QMessageBox::No : QMessageBox::Yes) ==
         QMessageBox::Yes;
}

TFolderChoice TQtDesktopServices::ChooseFolder(const QString& start_folder) {
  TFolderDialog* dialog_ptr = nullptr;
  TFolderDialog dialog(parent_, start_folder, [&dialog_ptr] {
    return QMessageBox::question(dialog_ptr, QApplication::applicationName(), kCreateFolderQuestion,
                                 QMessageBox::Yes | QMessageBox::No) == QMessageBox::Yes;
  });
  dialog_ptr = &dialog;
  dialog.exec();
  return dialog.Choice();
}

bool TQtDesktopServices::OpenUrl(const QString& address) {
  return QDesktopServices::openUrl(QUrl(address));
}

bool TQtDesktopServices::OpenLocalPath(const QString& path) {
  if (path.isEmpty()) return false;
  return QDesktopServices::openUrl(LocalUrl(path));
}

bool TQtDesktopServices::ExploreFolder(const QString& path) {
  // A folder opens in the application registered for folders: the file browser.
  if (path.isEmpty()) return false;
  return QDesktopServices::openUrl(LocalUrl(path));
}

bool TQtDesktopServices::SetClipboardText(const QString& text) {
  QClipboard* clipboard = QApplication::clipboard();
  clipboard->setText(text, QClipboard::Clipboard);
  // While the program owns the clipboard this reads its own copy back, without a round trip.
  return clipboard->text(QClipboard::Clipboard) == text;
}

void TQtDesktopServices::SetStayOnTop(QWidget& window, bool on_top) {
  ApplyStayOnTop(window, on_top);
}

void ApplyStayOnTop(QWidget& window, bool on_top) {
  Qt::WindowFlags flags = window.windowFlags();
  flags.setFlag(Qt::WindowStaysOnTopHint, on_top);
  if (flags == window.windowFlags()) return;
  // QWidget::setWindowFlags would hide the window and make a new native one, which flickers
  // and lets the window manager place it anew. The widget is told its new flags, and the
  // native window, when there is one, changes its state where it is.
  window.overrideWindowFlags(flags);
  if (QWindow* native = window.windowHandle()) native->setFlags(flags);
}

}  // namespace quorvane
