#include "app/program_icon.h"

#include <QDirIterator>

namespace quorvane {

QIcon ProgramIcon() {
  // One picture per size under :/icons/<size>/; each one's size is read from the picture.
  QIcon icon;
  QDirIterator pictures(":/icons", {"*.png"}, QDir::Files, QDirIterator::Subdirectories);
  while (pictures.hasNext()) icon.addFile(pictures.next());
  return icon;
}

QString ApplicationId() { return QStringLiteral(QUORVANE_APP_ID); }

}  // namespace quorvane
