// Thumbnails, previews and facts of the downloaded files, read off the main thread. A file's
// content decides what it is, never its name. Decoding goes through QImageReader with a scaled
// size, so a large JPEG or WebP is decoded at thumbnail size; thumbnails are kept in a cache with
// a memory cap (least recently used go first), facts for every file.
//
// A downloaded picture may be hostile: a few hundred bytes that claim 32000 × 32000 pixels (a
// progressive JPEG's decoder allocates its coefficients for the full size, whatever the scale),
// or thousands of repeated JPEG scans that each cost a pass over the picture. So a picture is
// decoded only within budgets (TThumbnailBudget): its size, read from its header
// (ReadPictureHeader) and by Qt, within a pixel budget; a JPEG's scans, counted before decoding,
// within a scan budget; and its decoding is given up once it has used its time budget (its
// reads fail from then on, so the decoder stops at its next read). A picture refused shows the
// file icon, with the reason in its facts.
#pragma once

#include <QByteArray>
#include <QCache>
#include <QHash>
#include <QIcon>
#include <QImage>
#include <QObject>
#include <QSet>
#include <QSize>
#include <QString>
#include <QStringList>
#include <QThreadPool>
#include <chrono>
#include <functional>
#include <memory>

namespace quorvane {

// What a file's first bytes say about it.
struct TFileFacts {
  qint64 bytes = -1;     // the file's size; -1 when it could not be opened
  QByteArray format;     // the picture format of its content ("jpeg", "png"...); empty: no picture
  QSize pixels;          // the picture's size as its header states; invalid when it states none
  bool damaged = false;  // in a picture format, yet its header or its pixels cannot be read
  // Why a picture gets no thumbnail although it is one: "too large to preview: 32000 × 32000
  // pixels", "too slow to preview: more than 100 JPEG scans", "took too long to preview";
  // empty otherwise.
  QString refused;
  bool IsPicture() const { return !format.isEmpty() && !damaged; }
};

// What one thumbnail or preview may cost.
struct TThumbnailBudget {
  // 100 megapixels: a 50-megapixel photo (8688 × 5792) or a panorama of 14000 × 7000 still
  // shows. At most 4 bytes a pixel for a decoded picture, 6 for a progressive JPEG's
  // coefficients (3 full components of 2 bytes).
  static constexpr quint64 kPixels = 100'000'000;
  // A progressive JPEG of any common encoder has a few dozen scans at most (libjpeg's default
  // progression 10); each scan is another pass over the whole picture.
  static constexpr quint64 kJpegScans = 100;
  // CPU time of the worker's thread while decoding, so a busy machine does not give up on a
  // picture that is merely waiting for a core.
  static constexpr std::chrono::milliseconds kTime{5000};

  quint64 pixels = kPixels;
  quint64 jpeg_scans = kJpegScans;
  std::chrono::milliseconds time = kTime;
};

// A larger look at one file.
struct TFilePreview {
  QString path;
  TFileFacts facts;
  QString type;    // the content's type in words ("JPEG image", "plain text document")
  QImage picture;  // fits kPreviewSize; null when there is no picture or it cannot be decoded
};

class TThumbnailer : public QObject {
 public:
  enum class TState { kPending, kPicture, kNoPicture };
  static constexpr int kPreviewSize = 256;

  // Qt's limit on the memory of one decoded picture (QImageReader::setAllocationLimit, which is
  // process-wide), set by the first thumbnailer made: the default pixel budget at 4 bytes a
  // pixel.
  static constexpr int kAllocationLimitMb =
      static_cast<int>(TThumbnailBudget::kPixels * 4 / (1024 * 1024)) + 1;

  // thumbnail_size: the box a thumbnail fits in (device-independent pixels; the pictures are made
  // for device_pixel_ratio); memory_cap: the bytes of pixels the cache may hold. Main thread.
  TThumbnailer(QSize thumbnail_size, qsizetype memory_cap, qreal device_pixel_ratio = 1.0,
               TThumbnailBudget budget = {});
  // Cancels what is under way (its reads fail at once) and waits for the workers to stop.
  ~TThumbnailer() override;
  TThumbnailer(const TThumbnailer&) = delete;
  TThumbnailer& operator=(const TThumbnailer&) = delete;

  // Called on the main thread as results arrive.
  std::function<void(const QString& path)> OnThumbnail;
  std::function<void(const QString& path)> OnFacts;
  std::function<void(const TFilePreview&)> OnPreview;

  // Reads the facts of each file in the background, after any wanted thumbnail.
  void AddFiles(const QStringList& paths);
  // The thumbnails wanted now, the most wanted first; replaces the previous wish (what it held
  // and is not made yet is no longer made). Paths already known are left out.
  void Want(const QStringList& paths);
  // A preview of path, before anything else; replaces a preview not made yet.
  void WantPreview(const QString& path);
  // Forgets every thumbnail and fact; results of work under way are dropped.
  void Clear();

  // kNoPicture also for a picture refused by its budget (its facts say why).
  TState State(const QString& path) const;
  // The thumbnail of path, or the null icon while it is not in the cache.
  QIcon Thumbnail(const QString& path) const;
  const TFileFacts* Facts(const QString& path) const;
  qsizetype CacheBytes() const { return thumbnails_.totalCost(); }
  qsizetype MemoryCap() const { return thumbnails_.maxCost(); }
  int CachedThumbnails() const { return static_cast<int>(thumbnails_.size()); }
  // Thumbnails and previews made and delivered since the start or the last Clear().
  int ThumbnailsMade() const { return thumbnails_made_; }

  struct TShared;  // the queues the workers take their jobs from

 private:
  struct TResult;
  void StartWorkers();
  void Deliver(TResult& result);

  QSize thumbnail_size_;
  qreal device_pixel_ratio_;
  TThumbnailBudget budget_;
  std::shared_ptr<TShared> shared_;
  QThreadPool pool_;
  mutable QCache<QString, QIcon> thumbnails_;  // cost: the bytes of the pixels
  QHash<QString, TFileFacts> facts_;
  int thumbnails_made_ = 0;
};

}  // namespace quorvane
