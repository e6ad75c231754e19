// The folder dialog: a tree of folders and a line where the user may type a folder, which need
// not exist yet. Main thread only.
#pragma once

#include <QDialog>
#include <functional>

#include "platform/desktop_services.h"

class QFileSystemModel;
class QLineEdit;
class QTreeView;

namespace quorvane {

class TFolderDialog : public QDialog {
 public:
  // start_folder: the folder shown and selected at first; it must exist. confirm_create: asked
  // when the folder to confirm does not exist as a folder; true accepts it for creation.
  TFolderDialog(QWidget* parent, const QString& start_folder, std::function<bool()> confirm_create);

  // What the dialog gave back: confirmed once it has been accepted.
  const TFolderChoice& Choice() const { return choice_; }
  // The line holding the selected or typed folder (objectName "FolderEdit").
  QLineEdit* FolderEdit() const { return edit_; }

  // Confirms the folder in the line: a folder that exists closes the dialog; any other text is
  // offered for creation, and the dialog stays open when that is declined. A relative text is
  // taken inside the folder selected in the tree.
  void accept() override;

 private:
  void ShowSelectedFolder();

  std::function<bool()> confirm_create_;
  QFileSystemModel* model_;
  QTreeView* tree_;
  QLineEdit* edit_;
  QString base_folder_;
  TFolderChoice choice_;
};

}  // namespace quorvane
