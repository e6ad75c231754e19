/*
 * Shows file paths as rows with thumbnails, sums the files up in a line of text, and opens a
 * larger preview at the pointer or the current row. An item's text is its path, and that path is
 * the key for every question to the thumbnailer. Painting asks for the pictures of rows in and
 * near the viewport; the answers come back through callbacks set in the list's constructor, which
 * repaint, schedule the summary or fill the popup. Hovering and Space share hover_row_ and
 * preview_wanted_: the first decides where the popup goes, the second which answer may still open
 * it.
 */
#include "app/file_list.h"

#include <QApplication>
#include <QHelpEvent>
#include <QKeyEvent>
#include <QLabel>
#include <QLocale>
#include <QMouseEvent>
#include <QScreen>
#include <QStyle>
#include <QStyledItemDelegate>
#include <QToolTip>
#include <QVBoxLayout>
#include <algorithm>

namespace quorvane {
namespace {

// Rows of kRowHeight, each with its thumbnail (or the file icon) as decoration. The items carry
// only their texts: the pictures come from the list's thumbnailer.
class TThumbnailDelegate : public QStyledItemDelegate {
 public:
  // The list is also the Qt parent, which deletes the delegate; setItemDelegate takes no
  // ownership.
  explicit TThumbnailDelegate(TFileList& list) : QStyledItemDelegate(&list), list_(list) {}

  QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override {
    QSize size = QStyledItemDelegate::sizeHint(option, index);
    // WantRowsInSight divides the viewport by this same height to count rows, so the two must
    // agree.
    size.setHeight(TFileList::kRowHeight);
    return size;
  }

 protected:
  void initStyleOption(QStyleOptionViewItem* option, const QModelIndex& index) const override {
    QStyledItemDelegate::initStyleOption(option, index);
    // The base class sets this flag for items with a decoration of their own, which these lack.
    // Set for pending rows too, it keeps the text from shifting when the thumbnail arrives.
    option->features |= QStyleOptionViewItem::HasDecoration;
    option->decorationSize = QSize(TFileList::kThumbnailSize, TFileList::kThumbnailSize);
    option->icon = list_.Icon(index.row());
  }

 private:
  TFileList& list_;
};

QIcon FileIcon() { return QApplication::style()->standardIcon(QStyle::SP_FileIcon); }

QString PixelsText(QSize pixels) {
  // A negative side makes a QSize invalid, and that stands for a size not stated.
  if (!pixels.isValid()) return QStringLiteral("size not stated");
  return QStringLiteral("%1 × %2 pixels").arg(pixels.width()).arg(pixels.height());
}

// A negative count marks a file that could not be read. In an English locale 999 gives "999 bytes"
// and 1500 gives "1.5 kB (1,500 bytes)"; below 1000 the short form would only repeat the exact
// one.
QString BytesText(qint64 bytes) {
  if (bytes < 0) return QStringLiteral("cannot be read");
  const QString exact = bytes == 1 ? QStringLiteral("1 byte")
                                   : QStringLiteral("%1 bytes").arg(QLocale().toString(bytes));
  if (bytes < 1000) return exact;
  return QStringLiteral("%1 (%2)").arg(DataSizeText(bytes), exact);
}

QString TypeText(const TFilePreview& preview) {
  const QString type = preview.type.isEmpty() ? QStringLiteral("unknown type") : preview.type;
  if (preview.facts.format.isEmpty()) return type + QStringLiteral(", not a picture");
  // Tested before the missing picture, or a refused file without one would read as "cannot be
  // decoded" and lose its reason.
  if (!preview.facts.refused.isEmpty()) return type + QStringLiteral(", ") + preview.facts.refused;
  if (preview.facts.damaged || preview.picture.isNull()) {
    return type + QStringLiteral(", cannot be decoded");
  }
  return type;
}

}  // namespace

QString DataSizeText(qint64 bytes) {
  return QLocale().formattedDataSize(bytes, 1, QLocale::DataSizeSIFormat);
}

// The ToolTip flag makes this a window of its own, placed in screen coordinates, while the parent
// still owns it.
TFilePreviewPopup::TFilePreviewPopup(QWidget* parent) : QFrame(parent, Qt::ToolTip) {
  setObjectName("FilePreview");
  setFrameShape(QFrame::Box);
  setAutoFillBackground(true);
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(6, 6, 6, 6);
  layout->setSpacing(2);
  const auto add = [&](const char* name) {
    auto* label = new QLabel(this);
    label->setObjectName(name);
    layout->addWidget(label);
    return label;
  };
  Picture = add("PreviewPicture");
  Picture->setAlignment(Qt::AlignCenter);
  Picture->setMinimumSize(64, 64);
  Name = add("PreviewName");
  QFont bold = Name->font();
  bold.setBold(true);
  Name->setFont(bold);
  Pixels = add("PreviewPixels");
  Bytes = add("PreviewBytes");
  Type = add("PreviewType");
}

void TFilePreviewPopup::Show(const TFilePreview& preview, QPoint near) {
  path_ = preview.path;
  if (preview.picture.isNull()) {
    Picture->setPixmap(FileIcon().pixmap(64, 64));
  } else {
    Picture->setPixmap(QPixmap::fromImage(preview.picture));
  }
  Name->setText(preview.path.section('/', -1));
  Pixels->setText(preview.facts.IsPicture() ? PixelsText(preview.facts.pixels) : QString());
  Pixels->setVisible(preview.facts.IsPicture());
  Bytes->setText(BytesText(preview.facts.bytes));
  Type->setText(TypeText(preview));
  // The texts, the picture and the hidden pixel line all change the size, so it must settle before
  // the place is worked out from size().
  adjustSize();
  // Below and right of the point, kept on its screen.
  QRect place(near + QPoint(16, 16), size());
  if (const QScreen* screen = QApplication::screenAt(near)) {
    const QRect area = screen->availableGeometry();
    // Flips to the other side of the point instead of sliding under it. With the screen's right
    // edge at 1919, the point at 1800 and a width of 200, the right edge would be 2015, so it
    // moves to 1784 and the left edge to 1585.
    if (place.right() > area.right()) place.moveRight(near.x() - 16);
    if (place.bottom() > area.bottom()) place.moveBottom(near.y() - 16);
    // Done last so that the left and top edges win: a popup larger than the screen overruns at the
    // right or bottom.
    place.moveLeft(std::max(place.left(), area.left()));
    place.moveTop(std::max(place.top(), area.top()));
  }
  move(place.topLeft());
  show();
}

TFileList::TFileList(QWidget* parent)
    : TOneLetterListWidget(parent),
      thumbnails_(QSize(kThumbnailSize, kThumbnailSize), kThumbnailMemoryCap, devicePixelRatioF()),
      preview_(new TFilePreviewPopup(this)) {
  setItemDelegate(new TThumbnailDelegate(*this));
  setUniformItemSizes(true);
  setIconSize(QSize(kThumbnailSize, kThumbnailSize));
  setTextElideMode(Qt::ElideMiddle);  // the file's name is at the end of its path
  viewport()->setMouseTracking(true);

  thumbnails_.OnThumbnail = [this](const QString&) { viewport()->update(); };
  thumbnails_.OnFacts = [this](const QString&) {
    viewport()->update();  // a file that is no picture shows its icon at once
    ScheduleSummary();
  };
  thumbnails_.OnPreview = [this](const TFilePreview& preview) {
    // Drops an answer that came too late: the pointer has moved to another row, or HidePreview has
    // cleared the wanted path.
    if (preview.path != preview_wanted_) return;
    // Beside the pointer when hovering; below the current row when asked with Space.
    QPoint near = QCursor::pos();
    if (hover_row_ < 0 && currentItem()) {
      near = viewport()->mapToGlobal(visualItemRect(currentItem()).bottomLeft());
    }
    preview_->Show(preview, near);
  };

  hover_timer_.setSingleShot(true);
  hover_timer_.setInterval(kHoverDelayMs);
  // The row is read when the timer fires, and ShowPreview ignores a row that no longer exists.
  connect(&hover_timer_, &QTimer::timeout, this, [this] { ShowPreview(hover_row_); });
  summary_timer_.setSingleShot(true);
  summary_timer_.setInterval(16);
  connect(&summary_timer_, &QTimer::timeout, this, [this] {
    if (OnSummaryChanged) OnSummaryChanged();
  });
}

QIcon TFileList::Icon(int row) const {
  const QListWidgetItem* entry = item(row);
  if (!entry) return {};
  switch (thumbnails_.State(entry->text())) {
    case TThumbnailer::TState::kPicture:
      return thumbnails_.Thumbnail(entry->text());
    case TThumbnailer::TState::kNoPicture:
      // Kept between paints because Icon runs for each row drawn; a null icon means it must be
      // fetched, which is how changeEvent discards it.
      if (file_icon_.isNull()) file_icon_ = FileIcon();
      return file_icon_;
    case TThumbnailer::TState::kPending:
      break;
  }
  return {};
}

void TFileList::changeEvent(QEvent* event) {
  if (event->type() == QEvent::StyleChange) file_icon_ = QIcon();  // the new style's own
  TOneLetterListWidget::changeEvent(event);
}

TFileList::TRowIcon TFileList::RowIcon(int row) const {
  const QListWidgetItem* entry = item(row);
  if (!entry) return TRowIcon::kPending;
  switch (thumbnails_.State(entry->text())) {
    case TThumbnailer::TState::kPicture:
      return TRowIcon::kThumbnail;
    case TThumbnailer::TState::kNoPicture:
      return TRowIcon::kFileIcon;
    case TThumbnailer::TState::kPending:
      break;
  }
  return TRowIcon::kPending;
}

// Empty for a missing row, for facts not yet known and for a file not refused; viewportEvent then
// shows no hint.
QString TFileList::RowReason(int row) const {
  const QListWidgetItem* entry = item(row);
  const TFileFacts* facts = entry ? thumbnails_.Facts(entry->text()) : nullptr;
  return facts ? facts->refused : QString();
}

// Two pictures of 1.5 MB and 500 kB and a third file without facts give "3 files, 2.0 MB (1 being
// checked)" in an English locale.
QString TFileList::Summary() const {
  const int files = count();
  if (files == 0) return {};
  qint64 bytes = 0;
  int not_pictures = 0;
  int checking = 0;
  for (int row = 0; row < files; ++row) {
    const TFileFacts* facts = thumbnails_.Facts(item(row)->text());
    if (!facts) {
      ++checking;
      continue;
    }
    // An unreadable file has a negative count, which must not lower the total.
    bytes += std::max<qint64>(facts->bytes, 0);
    if (!facts->IsPicture()) ++not_pictures;
  }
  QString text = files == 1 ? QStringLiteral("1 file") : QStringLiteral("%1 files").arg(files);
  text += QStringLiteral(", ") + DataSizeText(bytes);
  if (not_pictures == 0) {
    // "All pictures" has to wait until no file is left to check.
    text += checking > 0 ? QString() : QStringLiteral(", all pictures");
  } else {
    text += not_pictures == 1 ? QStringLiteral(", 1 not a picture")
                              : QStringLiteral(", %1 not pictures").arg(not_pictures);
  }
  if (checking > 0) text += QStringLiteral(" (%1 being checked)").arg(checking);
  return text;
}

void TFileList::ScheduleSummary() {
  // A running timer is not restarted, so a steady stream of facts cannot put the summary off: one
  // call serves the changes gathered since the first.
  if (!summary_timer_.isActive()) summary_timer_.start();
}

void TFileList::ShowPreview(int row) {
  const QListWidgetItem* entry = item(row);
  if (!entry) return;
  // Set before the request, so that OnPreview finds a match however soon the answer comes. The
  // popup opens there, not here.
  preview_wanted_ = entry->text();
  thumbnails_.WantPreview(preview_wanted_);
}

void TFileList::HidePreview() {
  // Hiding alone would let a preview still being made reopen the popup.
  preview_wanted_.clear();
  preview_->hide();
}

void TFileList::WantRowsInSight() {
  const int rows = count();
  if (rows == 0) return;
  const QModelIndex top = indexAt(QPoint(0, 0));
  const int first = top.isValid() ? top.row() : 0;
  // The extra row covers one cut off at an edge. With room for 10 rows the page is 11: in a list
  // of 100 with row 20 on top, rows 20 to 30 are asked for first, then 31 to 41, then 19 back to
  // 9.
  const int page = std::max(1, viewport()->height() / kRowHeight + 1);
  const int last = std::min(rows - 1, first + page - 1);
  QStringList wanted;
  // The rows in sight first, then the page below, then the page above.
  for (int row = first; row <= last; ++row) wanted << item(row)->text();
  for (int row = last + 1; row <= std::min(rows - 1, last + page); ++row) {
    wanted << item(row)->text();
  }
  for (int row = first - 1; row >= std::max(0, first - page); --row) wanted << item(row)->text();
  thumbnails_.Want(wanted);
}

void TFileList::paintEvent(QPaintEvent* event) {
  // Scrolling, resizing and new rows in view all lead to a paint, so asking here covers them
  // without separate handlers.
  WantRowsInSight();
  TOneLetterListWidget::paintEvent(event);
}

void TFileList::keyPressEvent(QKeyEvent* event) {
  if (event->key() == Qt::Key_Space && event->modifiers() == Qt::NoModifier) {
    // Space toggles, and a preview asked for but not yet shown counts as open, so a second press
    // cancels it.
    if (preview_->isVisible() || !preview_wanted_.isEmpty()) {
      HidePreview();
    } else {
      // Tells OnPreview to place the popup at the current row instead of the pointer.
      hover_row_ = -1;
      ShowPreview(currentRow());
    }
    event->accept();
    return;
  }
  if (event->key() == Qt::Key_Escape) HidePreview();
  TOneLetterListWidget::keyPressEvent(event);
  // Checked after the base class has handled the key, when the current row has already moved.
  if (preview_->isVisible() && currentItem() && currentItem()->text() != preview_->Path()) {
    ShowPreview(currentRow());  // the preview follows the current row
  }
}

void TFileList::mouseMoveEvent(QMouseEvent* event) {
  const QModelIndex index = indexAt(event->position().toPoint());
  const int row = index.isValid() ? index.row() : -1;
  // Moves within one row leave the delay and the preview alone; a new row hides the old preview
  // and starts the delay again.
  if (row != hover_row_) {
    hover_row_ = row;
    HidePreview();
    if (row >= 0) {
      hover_timer_.start();
    } else {
      hover_timer_.stop();
    }
  }
  TOneLetterListWidget::mouseMoveEvent(event);
}

bool TFileList::viewportEvent(QEvent* event) {
  if (event->type() == QEvent::ToolTip) {
    const auto* help = static_cast<QHelpEvent*>(event);
    if (const QModelIndex index = indexAt(help->pos()); index.isValid()) {
      // Over a row the preview tells about the file; the list's own hint would cover it. A
      // picture refused by its budget says why.
      const QString reason = RowReason(index.row());
      if (reason.isEmpty()) {
        QToolTip::hideText();
      } else {
        QToolTip::showText(help->globalPos(), reason, viewport(), visualRect(index));
      }
      event->accept();
      return true;
    }
  }
  if (event->type() == QEvent::Leave) {
    hover_row_ = -1;
    hover_timer_.stop();
    HidePreview();
  }
  return TOneLetterListWidget::viewportEvent(event);
}

void TFileList::rowsInserted(const QModelIndex& parent, int start, int end) {
  TOneLetterListWidget::rowsInserted(parent, start, end);
  QStringList paths;
  // The rows are already in the model here, so item(row) finds each of them.
  for (int row = start; row <= end; ++row) paths << item(row)->text();
  thumbnails_.AddFiles(paths);
  ScheduleSummary();
}

void TFileList::rowsAboutToBeRemoved(const QModelIndex& parent, int start, int end) {
  TOneLetterListWidget::rowsAboutToBeRemoved(parent, start, end);
  // The rows still count at this point; the summary is read when the timer fires, after the
  // removal is done.
  ScheduleSummary();
}

void TFileList::reset() {
  // Cleared: the thumbnails, facts and any preview go with the rows.
  thumbnails_.Clear();
  // Row numbers from before the reset mean nothing now, and a running hover timer could preview
  // whichever file took the old number.
  hover_row_ = -1;
  hover_timer_.stop();
  HidePreview();
  ScheduleSummary();
  TOneLetterListWidget::reset();
}

}  // namespace quorvane
