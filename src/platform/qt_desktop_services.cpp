#include "platform/qt_desktop_services.h"

#include <QApplication>
#include <QClipboard>
#include <QDesktopServices>
#include <QFileDialog>
#include <QMessageBox>
#include <QUrl>
#include <QWidget>

namespace quorvane {

void TQtDesktopServices::ShowMessage(const QString& text) {
  QMessageBox::information(parent_, QApplication::applicationName(), text, QMessageBox::Ok);
}

void TQtDesktopServices::ShowError(const QString& text) {
  QMessageBox::critical(parent_, QApplication::applicationName(), text, QMessageBox::Ok);
}

bool TQtDesktopServices::AskYesNo(const QString& caption, const QString& text) {
  return QMessageBox::question(parent_, caption, text, QMessageBox::Yes | QMessageBox::No) ==
         QMessageBox::Yes;
}

QString TQtDesktopServices::ChooseFolder(const QString& start_folder) {
  return QFileDialog::getExistingDirectory(parent_, QString(), start_folder);
}

bool TQtDesktopServices::OpenUrl(const QString& address) {
  return QDesktopServices::openUrl(QUrl(address));
}

bool TQtDesktopServices::OpenLocalPath(const QString& path) {
  return QDesktopServices::openUrl(QUrl::fromLocalFile(path));
}

void TQtDesktopServices::SetClipboardText(const QString& text) {
  QApplication::clipboard()->setText(text);
}

void TQtDesktopServices::SetStayOnTop(QWidget& window, bool on_top) {
  const bool visible = window.isVisible();
  window.setWindowFlag(Qt::WindowStaysOnTopHint, on_top);
  // Changing a window flag hides the window; show it again where it was.
  if (visible) window.show();
}

}  // namespace quorvane
