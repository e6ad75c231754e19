// Thumbnails, previews and facts of the downloaded files, read off the main thread. A file's
// content decides what it is, never its name. Decoding goes through QImageReader with a scaled
// size, so a large JPEG or WebP is decoded at thumbnail size; thumbnails are kept in a cache with
// a memory cap (least recently used go first), facts for every file.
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
#include <functional>
#include <memory>

namespace quorvane {

// What a file's first bytes say about it.
struct TFileFacts {
  qint64 bytes = -1;     // the file's size; -1 when it could not be opened
  QByteArray format;     // the picture format of its content ("jpeg", "png"...); empty: no picture
  QSize pixels;          // the picture's size as its header states; invalid when it states none
  bool damaged = false;  // in a picture format, yet its header or its pixels cannot be read
  bool IsPicture() const { return !format.isEmpty() && !damaged; }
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

  // thumbnail_size: the box a thumbnail fits in (device-independent pixels; the pictures are made
  // for device_pixel_ratio); memory_cap: the bytes of pixels the cache may hold. Main thread.
  TThumbnailer(QSize thumbnail_size, qsizetype memory_cap, qreal device_pixel_ratio = 1.0);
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
  std::shared_ptr<TShared> shared_;
  QThreadPool pool_;
  mutable QCache<QString, QIcon> thumbnails_;  // cost: the bytes of the pixels
  QHash<QString, TFileFacts> facts_;
  int thumbnails_made_ = 0;
};

}  // namespace quorvane
