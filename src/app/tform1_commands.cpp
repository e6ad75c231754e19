// The window's small commands: opening list items, pruning, clearing and copying the link list,
// choosing, showing and emptying the download folder, keep-on-top, and the drop target.
#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QFileInfo>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <algorithm>
#include <stdexcept>
#include <utility>
#include <vector>

#include "app/link_list.h"
#include "app/list_widgets.h"
#include "app/off_main_thread.h"
#include "app/tform1.h"
#include "common/folder_files.h"
#include "common/ini_file.h"
#include "common/string_list.h"
#include "common/text.h"
#include "common/trash.h"
#include "droptarget/url_drop_target.h"

namespace quorvane {
namespace {

// The focused item of a multiple-selection list, selected or not.
const QListWidgetItem& FocusedItem(const QListWidget& list) {
  const int row = list.currentRow();
  if (row < 0 || row >= list.count()) throw EListError(row);
  return *list.item(row);
}

// The selected item of a single-selection list.
const QListWidgetItem& SelectedItem(const QListWidget& list) {
  const QList<QListWidgetItem*> selected = list.selectedItems();
  if (selected.isEmpty()) throw EListError(-1);
  return *selected.front();
}

// The dialog starts where Edit2 points when that is a folder it can enter.
QString DialogStartFolder(const QString& folder_text) {
  const QFileInfo folder(folder_text);
  if (!folder_text.isEmpty() && folder.isDir() && folder.isExecutable()) {
    return QDir::cleanPath(folder.absoluteFilePath());
  }
  return QDir::currentPath();
}

// Shows the hourglass while it lives, then whatever cursor was showing before.
class TWaitCursor {
 public:
  TWaitCursor() { QApplication::setOverrideCursor(Qt::WaitCursor); }
  ~TWaitCursor() { QApplication::restoreOverrideCursor(); }
  TWaitCursor(const TWaitCursor&) = delete;
  TWaitCursor& operator=(const TWaitCursor&) = delete;
};

// What "Delete files" says of the files it left in folder: how many, and why (each reason once,
// with its count when there are several).
QString LeftInFolderMessage(int left, size_t files, const QString& folder,
                            const std::vector<std::pair<std::string, int>>& by_reason) {
  QString text =
      QStringLiteral("%1 of the %2 files could not be moved to the Trash and are still in %3")
          .arg(left)
          .arg(files)
          .arg(folder);
  if (by_reason.size() == 1) return text + ": " + QString::fromStdString(by_reason[0].first);
  text += ':';
  for (const auto& [reason, count] : by_reason) {
    text += QStringLiteral("\n%1 (%2 %3)")
                .arg(QString::fromStdString(reason))
                .arg(count)
                .arg(count == 1 ? "file" : "files");
  }
  return text;
}

}  // namespace

void TForm1::ConnectCommandHandlers() {
  using Handler = void (TForm1::*)(QObject*);
  const auto on_double_click = [this](QAbstractItemView* list, Handler handler) {
    OnDoubleClick(*list, [this, list, handler] { Guard([&] { (this->*handler)(list); }); });
  };
  on_double_click(ListBox1, &TForm1::ListBox1DblClick);
  on_double_click(ListBox2, &TForm1::ListBox2DblClick);
  on_double_click(ListBox3, &TForm1::ListBox3DblClick);
  OnKeyDown(*ListBox1, [this](QKeyEvent& key) {
    Guard([&] { ListBox1KeyDown(ListBox1, key.key(), key.modifiers()); });
  });
  const auto on_click = [this](QPushButton* button, Handler handler) {
    connect(button, &QPushButton::clicked, this,
            [this, button, handler] { Guard([&] { (this->*handler)(button); }); });
  };
  on_click(Button6, &TForm1::Button6Click);
  on_click(Button9, &TForm1::Button9Click);
  on_click(Button3, &TForm1::Button3Click);
  on_click(Button5, &TForm1::Button5Click);
  on_click(Button8, &TForm1::Button8Click);
  // Every change of the box counts, by the user or by the program.
  connect(CheckBox1, &QCheckBox::toggled, this,
          [this] { Guard([this] { CheckBox1Click(CheckBox1); }); });

  // Made here, once the controls exist: it turns their own drop handling off.
  URLDropTarget1 = new TURLDropTarget(this);
  URLDropTarget1->OnDrop = [this](TURLDropTarget& sender) {
    Guard([&] { URLDropTarget1Drop(sender); });
  };
}

void TForm1::ShowLinkCount() {
  Label2->setText(QStringLiteral("Image links found = %1").arg(ListBox1->count()));
}

void TForm1::ListBox1DblClick(QObject*) {
  const int row = ListBox1->currentRow();
  if (row < 0 || row >= ListBox1->count()) throw EListError(row);
  const QString link = ListBox1->Text(row);
  if (IsWebAddress(link.toStdString())) services_.OpenUrl(link);  // from a web page
}

void TForm1::ListBox2DblClick(QObject*) {
  const QString address = SelectedItem(*ListBox2).text();
  if (IsWebAddress(address.toStdString())) services_.OpenUrl(address);
}

void TForm1::ListBox3DblClick(QObject*) { services_.OpenLocalPath(FocusedItem(*ListBox3).text()); }

void TForm1::ListBox1KeyDown(QObject*, int key, Qt::KeyboardModifiers) {
  if (key == Qt::Key_Delete) ListBox1->RemoveSelected();
  ShowLinkCount();
}

void TForm1::Button6Click(QObject*) {
  ListBox1->clear();
  link_origins_.clear();
  ShowLinkCount();
}

void TForm1::Button9Click(QObject*) {
  QString text;
  for (int row = 0; row < ListBox1->count(); ++row) text += ListBox1->Text(row) + "\r\n";
  if (!services_.SetClipboardText(text)) throw std::runtime_error("Cannot open clipboard");
}

void TForm1::Button3Click(QObject*) {
  const TFolderChoice choice = services_.ChooseFolder(DialogStartFolder(Edit2->text()));
  if (!choice.confirmed) return;
  std::string folder = choice.folder.toStdString();
  const bool slash = !folder.empty() && folder.back() == '/';
  // Edit2 would drop a control character (a line break, a tab), or refuse a name the settings
  // file cannot hold (with the "/" it gets): either way not the folder chosen. Said before
  // anything is made.
  if (std::any_of(folder.begin(), folder.end(),
                  [](char c) { return static_cast<unsigned char>(c) < 0x20 || c == 0x7f; })) {
    services_.ShowMessage(QString(kFolderWithControl));
    return;
  }
  if (!TIniFile::Holds(slash ? folder : folder + '/')) {
    services_.ShowMessage(QString(kFolderTooLong));
    return;
  }
  // A folder that cannot be made still lands in Edit2; only an empty name is an error.
  if (choice.create) ForceDirectories(folder);
  if (!slash) folder += '/';
  Edit2->setText(QString::fromStdString(folder));
}

void TForm1::Button5Click(QObject*) { services_.ExploreFolder(Edit2->text()); }

void TForm1::Button8Click(QObject*) {
  const std::string folder = Edit2->text().toStdString();
  if (folder.empty()) return;
  const std::vector<std::string> files = FilesToDelete(folder);
  if (files.empty()) {
    services_.ShowMessage(QStringLiteral("There are no files to delete in %1").arg(Edit2->text()));
    return;
  }
  const QString question =
      QStringLiteral("Move the %1 %2 in %3 to the Trash?\n\nSubfolders and read-only files stay.")
          .arg(files.size())
          .arg(files.size() == 1 ? "file" : "files")
          .arg(Edit2->text());
  if (!services_.AskYesNo("Delete files", question, TAnswer::kNo)) return;
  // Each record is flushed to disk before its file moves (a few milliseconds a file), so the
  // moves run off the main thread while the window answers; the button waits for them.
  struct TLeft {
    // The files left, counted by the reason they stayed, in the order the reasons came up.
    std::vector<std::pair<std::string, int>> by_reason;
    int count = 0;
  };
  Button8->setEnabled(false);
  const TWaitCursor wait;
  const struct TEnableAgain {
    QPushButton* button;
    ~TEnableAgain() { button->setEnabled(true); }
  } enable_again{Button8};
  const TLeft left_files = RunOffMainThread(main_thread_, [files, trash = options_.trash] {
    TLeft left;
    for (const std::string& path : files) {
      // A rename into the Trash of the file's file system, after the record of where it came
      // from: the desktop's Trash can put it back.
      const TTrashOutcome outcome = MoveToTrash(path, trash);
      if (outcome.moved) continue;
      ++left.count;
      const auto same = [&](const auto& entry) { return entry.first == outcome.reason; };
      const auto found = std::find_if(left.by_reason.begin(), left.by_reason.end(), same);
      if (found != left.by_reason.end()) {
        ++found->second;
      } else {
        left.by_reason.emplace_back(outcome.reason, 1);
      }
    }
    return left;
  });
  const int left = left_files.count;
  const auto& left_by_reason = left_files.by_reason;
  if (left > 0) {
    services_.ShowMessage(LeftInFolderMessage(left, files.size(), Edit2->text(), left_by_reason));
  }
}

void TForm1::CheckBox1Click(QObject*) { services_.SetStayOnTop(*this, CheckBox1->isChecked()); }

void TForm1::URLDropTarget1Drop(TURLDropTarget& sender) {
  Edit1->setText(QString::fromStdString(sender.URL()));
}

}  // namespace quorvane
