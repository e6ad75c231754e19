// The list of downloaded files: each row a small thumbnail of the file's picture (a plain file
// icon when it holds none or it cannot be decoded) beside the file's path, which stays the
// item's text. Thumbnails are made in the background for the rows in sight and a page either
// side; a picture beyond the thumbnailer's budgets shows the file icon with the reason as its
// tooltip. Hovering a row, or Space on the current row, shows a larger preview with the picture's
// size, the file's size and its type, read from its content.
#pragma once

#include <QFrame>
#include <QIcon>
#include <QTimer>
#include <functional>

#include "app/list_widgets.h"
#include "app/thumbnails.h"

class QLabel;

namespace quorvane {

// The pop-up of the preview: the picture over its facts.
class TFilePreviewPopup : public QFrame {
 public:
  explicit TFilePreviewPopup(QWidget* parent);
  void Show(const TFilePreview& preview, QPoint near);
  QString Path() const { return path_; }

  QLabel* Picture = nullptr;
  QLabel* Name = nullptr;
  QLabel* Pixels = nullptr;  // "640 × 480 pixels"
  QLabel* Bytes = nullptr;   // "2.4 MB (2,415,919 bytes)"
  QLabel* Type = nullptr;    // "JPEG image", "plain text document, not a picture"

 private:
  QString path_;
};

class TFileList : public TOneLetterListWidget {
 public:
  static constexpr int kThumbnailSize = 24;
  static constexpr int kRowHeight = 26;
  static constexpr qsizetype kThumbnailMemoryCap = 4 << 20;
  static constexpr int kHoverDelayMs = 400;

  enum class TRowIcon { kPending, kThumbnail, kFileIcon };

  explicit TFileList(QWidget* parent = nullptr);

  // What row shows beside its text, and the icon itself.
  TRowIcon RowIcon(int row) const;
  QIcon Icon(int row) const;
  // Why row's picture shows the file icon ("too large to preview: 32000 × 32000 pixels"), its
  // tooltip; empty for a thumbnail, a file that is no picture or a damaged one.
  QString RowReason(int row) const;

  // "6 files, 1.2 MB, 2 not pictures" ("..., all pictures") for the files listed, with how many
  // are still being checked; the empty text for none.
  QString Summary() const;
  // Called on the main thread when Summary() may have changed (at most about once a frame).
  std::function<void()> OnSummaryChanged;

  // The preview of row, shown once its picture has been read; HidePreview() hides it.
  void ShowPreview(int row);
  void HidePreview();
  TFilePreviewPopup& PreviewPopup() { return *preview_; }
  TThumbnailer& Thumbnails() { return thumbnails_; }

 protected:
  void paintEvent(QPaintEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  bool viewportEvent(QEvent* event) override;
  void rowsInserted(const QModelIndex& parent, int start, int end) override;
  void rowsAboutToBeRemoved(const QModelIndex& parent, int start, int end) override;
  void reset() override;
  void changeEvent(QEvent* event) override;

 private:
  void WantRowsInSight();
  void ScheduleSummary();

  TThumbnailer thumbnails_;
  TFilePreviewPopup* preview_;
  QString preview_wanted_;  // the path whose preview is on its way
  int hover_row_ = -1;
  QTimer hover_timer_;
  QTimer summary_timer_;
  // The style's file icon, read once: the style builds it afresh from its image files on every
  // call, which every paint of every row without a picture would pay for.
  mutable QIcon file_icon_;
};

// "2.4 MB": a size in the SI units file managers show.
QString DataSizeText(qint64 bytes);

}  // namespace quorvane
