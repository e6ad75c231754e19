/*
 * Lets the user pick a folder in a tree or type one in the line below it. A selection in the tree
 * sets both base_folder_ and the line; OK runs accept, which resolves the line against
 * base_folder_, asks confirm_create_ when no such folder exists, and fills choice_ before closing.
 * Cancelling leaves choice_ unconfirmed.
 */
#include "platform/folder_dialog.h"

#include <QDialogButtonBox>
#include <QDir>
#include <QFileInfo>
#include <QFileSystemModel>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QTreeView>
#include <QVBoxLayout>

namespace quorvane {

TFolderDialog::TFolderDialog(QWidget* parent, const QString& start_folder,
                             std::function<bool()> confirm_create)
    : QDialog(parent),
      confirm_create_(std::move(confirm_create)),
      model_(new QFileSystemModel(this)),
      tree_(new QTreeView(this)),
      edit_(new QLineEdit(this)),
      base_folder_(QDir::cleanPath(QFileInfo(start_folder).absoluteFilePath())) {
  setObjectName("FolderDialog");
  setWindowTitle(tr("Select a folder"));
  resize(440, 420);

  model_->setFilter(QDir::AllDirs | QDir::NoDotAndDotDot | QDir::Drives);
  model_->setRootPath(QDir::rootPath());
  tree_->setObjectName("FolderTree");
  tree_->setModel(model_);
  // Column 0 holds the name; size, type and date are hidden.
  for (int column = 1; column < model_->columnCount(); ++column) tree_->hideColumn(column);
  tree_->header()->hide();
  const QModelIndex start = model_->index(base_folder_);
  tree_->setCurrentIndex(start);
  tree_->scrollTo(start);
  edit_->setObjectName("FolderEdit");
  edit_->setText(base_folder_);

  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(tree_);
  layout->addWidget(new QLabel(tr("Folder:"), this));
  layout->addWidget(edit_);
  layout->addWidget(buttons);
  connect(buttons, &QDialogButtonBox::accepted, this, &TFolderDialog::accept);
  connect(buttons, &QDialogButtonBox::rejected, this, &TFolderDialog::reject);
  // The selection model exists only after setModel. Connecting after the first setCurrentIndex
  // keeps that call from running ShowSelectedFolder.
  connect(tree_->selectionModel(), &QItemSelectionModel::currentChanged, this,
          [this] { ShowSelectedFolder(); });
  edit_->setFocus();
}

void TFolderDialog::ShowSelectedFolder() {
  const QModelIndex current = tree_->currentIndex();
  if (!current.isValid()) return;
  // Replaces whatever was typed; typing alone never moves base_folder_.
  base_folder_ = model_->filePath(current);
  edit_->setText(base_folder_);
}

void TFolderDialog::accept() {
  const QString typed = edit_->text().trimmed();
  // An empty line stays empty: creating it fails, as it should, where the caller creates it.
  const QString folder =
      typed.isEmpty() ? typed : QDir::cleanPath(QDir(base_folder_).absoluteFilePath(typed));
  // With base_folder_ "/home/a", "b" gives "/home/a/b" and "../b" gives "/home/b"; an absolute
  // path ignores the base. A plain file of that name counts as not existing.
  const bool exists = !folder.isEmpty() && QFileInfo(folder).isDir();
  // Without a confirm_create_ the answer is no; calling an empty std::function would throw.
  if (!exists && !(confirm_create_ && confirm_create_())) return;  // back to the dialog
  // Set before QDialog::accept ends exec, so the caller finds it filled.
  choice_ = {true, folder, !exists};
  QDialog::accept();
}

}  // namespace quorvane
