// "Check for updates" (Button7): the update information fetched into a local copy beside the
// settings file, its version compared with the program's own, and the offer to download.
#include <QCoreApplication>
#include <QPushButton>
#include <filesystem>

#include "app/off_main_thread.h"
#include "app/tform1.h"
#include "common/text.h"
#include "update/update_check.h"
#include "update/version.h"

namespace quorvane {

void TForm1::ConnectUpdateHandlers() {
  connect(Button7, &QPushButton::clicked, this,
          [this] { Guard([this] { Button7Click(Button7); }); });
}

void TForm1::Button7Click(QObject*) {
  if (options_.update_address.empty()) {
    // A build without an update address asks nobody, and leaves any local copy as it is.
    services_.ShowMessage("This build has no update address.");
    return;
  }
  std::error_code ignored;  // no local copy yet is fine
  std::filesystem::remove(UpdateInfoPathBeside(options_.settings_path), ignored);
  CheckForUpdate(options_.update_address, QCoreApplication::applicationFilePath().toStdString());
}

bool TForm1::CheckForUpdate(const std::string& address, const std::string& exe_path) {
  if (!GetUpdateInfo(address)) {
    services_.ShowMessage("Update data not available!");
    return false;
  }
  if (!std::filesystem::exists(UpdateInfoPath)) {
    services_.ShowMessage("No update file!");
    return false;
  }
  const TUpdateInfo info = ReadUpdateInfoFile(UpdateInfoPath);
  DownloadURL = info.download;
  if (info.version.empty()) return false;
  if (!IsNewerVersion(info.version, GetVersionString(exe_path, true))) {
    services_.ShowMessage("You have the latest version");
    return false;
  }
  AskToDownloadUpdate();
  return true;
}

bool TForm1::GetUpdateInfo(const std::string& address) {
  UpdateInfoPath = UpdateInfoPathBeside(options_.settings_path);
  // The one blocking call of the check runs off the main thread, on copies of what it reads, so
  // the window answers while a slow server holds it.
  return RunOffMainThread(main_thread_, [address, target = UpdateInfoPath, net = options_.net] {
    return FetchURLToFile(address, target, net);
  });
}

void TForm1::AskToDownloadUpdate() {
  // Two blanks after the first full stop, as the question has always had.
  if (services_.AskYesNo("Update available", "There is an update.  Download it now?",
                         TAnswer::kYes)) {
    OpenDocument(DownloadURL);
  }
}

void TForm1::OpenDocument(const std::string& target) {
  // The address comes from the network: only a web address is handed on, never a local file
  // or a program.
  // The update information comes over the network: only a web address is opened.
  if (IsWebAddress(target)) services_.OpenUrl(QString::fromStdString(target));
}

}  // namespace quorvane
