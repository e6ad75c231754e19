#include "app/thumbnails.h"

#include <QFile>
#include <QImageIOHandler>
#include <QImageReader>
#include <QMimeDatabase>
#include <QPixmap>
#include <QThread>
#include <algorithm>
#include <atomic>
#include <climits>
#include <ctime>
#include <deque>
#include <mutex>
#include <optional>
#include <string_view>

#include "common/picture_header.h"

namespace quorvane {
namespace {

enum class TJobKind { kFacts, kThumbnail, kPreview };

struct TJob {
  TJobKind kind;
  QString path;
  quint64 generation;
};

// The CPU time the calling thread has used.
std::chrono::nanoseconds ThreadCpuTime() {
  timespec now{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
  return std::chrono::seconds(now.tv_sec) + std::chrono::nanoseconds(now.tv_nsec);
}

// A file whose reads fail as soon as its job's generation is over (a Clear() or the end), or,
// once StartClock() was called, as soon as this thread has used the time budget since, so a
// decoder that is half way through a large or costly file gives up at its next read. Opened
// unbuffered, so every read of the decoder (libjpeg's are 4 KB) comes here.
class TBudgetedFile : public QFile {
 public:
  TBudgetedFile(const QString& path, const std::atomic<quint64>& generation, quint64 mine)
      : QFile(path), generation_(generation), mine_(mine) {}

  bool Open() { return open(QIODevice::ReadOnly | QIODevice::Unbuffered); }
  void StartClock(std::chrono::milliseconds budget) { deadline_ = ThreadCpuTime() + budget; }
  bool TimedOut() const { return timed_out_; }

 protected:
  qint64 readData(char* data, qint64 max_size) override {
    if (generation_.load(std::memory_order_relaxed) != mine_) return -1;
    if (deadline_ && ThreadCpuTime() > *deadline_) {
      timed_out_ = true;
      return -1;
    }
    return QFile::readData(data, max_size);
  }

 private:
  const std::atomic<quint64>& generation_;
  const quint64 mine_;
  std::optional<std::chrono::nanoseconds> deadline_;
  bool timed_out_ = false;
};

// The size a picture of `pixels` is decoded at to fit `box`: never larger than it is.
QSize FittedSize(QSize pixels, QSize box) {
  if (!pixels.isValid() || (pixels.width() <= box.width() && pixels.height() <= box.height())) {
    return pixels;
  }
  return pixels.scaled(box, Qt::KeepAspectRatio).expandedTo(QSize(1, 1));
}

// The scans of the JPEG in file, counted from its start up to its end of image, or until there
// are more than `most`; the file is left at its start. Reads in pieces: a file of any size costs
// constant memory.
quint64 CountJpegScans(QIODevice& file, quint64 most) {
  TJpegScanCounter counter;
  QByteArray piece(64 * 1024, Qt::Uninitialized);
  file.seek(0);
  while (!counter.Done() && counter.Scans() <= most) {
    const qint64 got = file.read(piece.data(), piece.size());
    if (got <= 0) break;
    counter.Feed(std::string_view(piece.constData(), static_cast<size_t>(got)));
  }
  file.seek(0);
  return counter.Scans();
}

QString TooLarge(QSize size) {
  return QStringLiteral("too large to preview: %1 × %2 pixels")
      .arg(size.width())
      .arg(size.height());
}

// Reads the facts, then (box valid) the picture fitted to box within budget; leaves picture null
// when there is none or it was refused (facts.refused says why).
TFileFacts ReadFile(TBudgetedFile& file, QSize box, QImage* picture,
                    const TThumbnailBudget& budget) {
  TFileFacts facts;
  facts.bytes = file.size();
  const QByteArray head = file.read(static_cast<qint64>(kPictureHeaderBytes));
  const TPictureHeader header =
      ReadPictureHeader(std::string_view(head.constData(), static_cast<size_t>(head.size())));
  file.seek(0);
  // Counted before any decoding: the count stops a little past the budget.
  const quint64 scans =
      picture && header.format == "jpeg" ? CountJpegScans(file, budget.jpeg_scans) : 0;

  QImageReader reader(&file);
  reader.setDecideFormatFromContent(true);  // the name says nothing
  if (!reader.canRead()) return facts;
  facts.format = reader.format();
  facts.pixels = reader.size();
  // A format that states its size in its header and does not: the header is damaged.
  facts.damaged = !facts.pixels.isValid() && reader.supportsOption(QImageIOHandler::Size);
  // The larger of the sizes the header states and Qt reads counts against the budget.
  const QSize stated(static_cast<int>(std::min<quint32>(header.width, INT_MAX)),
                     static_cast<int>(std::min<quint32>(header.height, INT_MAX)));
  const uint64_t qt_pixels =
      facts.pixels.isValid() ? uint64_t(facts.pixels.width()) * uint64_t(facts.pixels.height()) : 0;
  if (std::max(header.Pixels(), qt_pixels) > budget.pixels) {
    facts.refused = TooLarge(header.Pixels() >= qt_pixels ? stated : facts.pixels);
    return facts;
  }
  if (!picture || facts.damaged) return facts;
  if (scans > budget.jpeg_scans) {
    facts.refused =
        QStringLiteral("too slow to preview: more than %1 JPEG scans").arg(budget.jpeg_scans);
    return facts;
  }
  reader.setAutoTransform(true);
  const QSize fitted = FittedSize(facts.pixels, box);
  if (fitted.isValid() && fitted != facts.pixels) reader.setScaledSize(fitted);
  file.StartClock(budget.time);
  QImage image = reader.read();
  if (file.TimedOut()) {
    // What the decoder made of the bytes it had is not the picture.
    facts.refused = QStringLiteral("took too long to preview");
    return facts;
  }
  if (image.isNull()) {
    facts.damaged = true;
    return facts;
  }
  // A picture turned by its orientation tag, or one whose header told no size, may still be
  // larger than the box.
  if (image.width() > box.width() || image.height() > box.height()) {
    image = image.scaled(box, Qt::KeepAspectRatio, Qt::SmoothTransformation);
  }
  *picture = image.convertToFormat(QImage::Format_ARGB32_Premultiplied);
  return facts;
}

}  // namespace

struct TThumbnailer::TShared {
  std::mutex mutex;
  std::deque<TJob> previews;         // taken first
  std::deque<TJob> thumbnails;       // then these
  std::deque<TJob> facts;            // then these
  QSet<QString> thumbnails_in_work;  // taken by a worker, not yet delivered
  int workers = 0;                   // running in the pool
  std::atomic<quint64> generation{1};

  std::optional<TJob> Take() {
    std::lock_guard lock(mutex);
    for (auto* queue : {&previews, &thumbnails, &facts}) {
      if (queue->empty()) continue;
      TJob job = std::move(queue->front());
      queue->pop_front();
      if (job.kind == TJobKind::kThumbnail) thumbnails_in_work.insert(job.path);
      return job;
    }
    --workers;
    return std::nullopt;
  }
};

struct TThumbnailer::TResult {
  TJob job;
  TFileFacts facts;
  QImage picture;
  QString type;
};

TThumbnailer::TThumbnailer(QSize thumbnail_size, qsizetype memory_cap, qreal device_pixel_ratio,
                           TThumbnailBudget budget)
    : thumbnail_size_(thumbnail_size),
      device_pixel_ratio_(device_pixel_ratio),
      budget_(budget),
      shared_(std::make_shared<TShared>()) {
  // Qt's decoders refuse a picture whose pixels would take more than this, whatever its header
  // said (a format the header reader does not know, a frame larger than its header). Set once,
  // before any worker of any thumbnailer reads it.
  static std::once_flag allocation_limit_set;
  std::call_once(allocation_limit_set,
                 [] { QImageReader::setAllocationLimit(kAllocationLimitMb); });
  // One core stays with the window.
  pool_.setMaxThreadCount(std::clamp(QThread::idealThreadCount() - 1, 1, 4));
  pool_.setExpiryTimeout(2000);
  thumbnails_.setMaxCost(memory_cap);
}

TThumbnailer::~TThumbnailer() {
  shared_->generation.fetch_add(1);
  {
    std::lock_guard lock(shared_->mutex);
    shared_->previews.clear();
    shared_->thumbnails.clear();
    shared_->facts.clear();
  }
  pool_.waitForDone();  // results posted meanwhile are dropped with this object
}

void TThumbnailer::StartWorkers() {
  // Called with shared_->mutex held.
  while (shared_->workers < pool_.maxThreadCount()) {
    ++shared_->workers;
    const QSize thumbnail_box = thumbnail_size_ * device_pixel_ratio_;
    pool_.start([this, shared = shared_, thumbnail_box, budget = budget_] {
      static const QMimeDatabase kMimeTypes;
      while (std::optional<TJob> job = shared->Take()) {
        TResult result{*job, {}, {}, {}};
        TBudgetedFile file(job->path, shared->generation, job->generation);
        if (file.Open()) {
          switch (job->kind) {
            case TJobKind::kFacts:
              result.facts = ReadFile(file, {}, nullptr, budget);
              break;
            case TJobKind::kThumbnail:
              result.facts = ReadFile(file, thumbnail_box, &result.picture, budget);
              break;
            case TJobKind::kPreview:
              result.type = kMimeTypes.mimeTypeForData(&file).comment();
              file.seek(0);
              result.facts = ReadFile(file, QSize(kPreviewSize, kPreviewSize) * device_pixel_ratio_,
                                      &result.picture, budget);
              break;
          }
        }
        if (shared->generation.load() != job->generation) continue;
        // Runs on the main thread, unless this object is gone by then: its destructor waits for
        // this worker, and the posted call goes with the object.
        QMetaObject::invokeMethod(
            this, [this, result = std::move(result)]() mutable { Deliver(result); },
            Qt::QueuedConnection);
      }
    });
  }
}

void TThumbnailer::AddFiles(const QStringList& paths) {
  std::lock_guard lock(shared_->mutex);
  const quint64 generation = shared_->generation.load();
  for (const QString& path : paths) shared_->facts.push_back({TJobKind::kFacts, path, generation});
  StartWorkers();
}

void TThumbnailer::Want(const QStringList& paths) {
  std::lock_guard lock(shared_->mutex);
  const quint64 generation = shared_->generation.load();
  shared_->thumbnails.clear();
  for (const QString& path : paths) {
    if (State(path) != TState::kPending || shared_->thumbnails_in_work.contains(path)) {
      continue;
    }
    shared_->thumbnails.push_back({TJobKind::kThumbnail, path, generation});
  }
  if (!shared_->thumbnails.empty()) StartWorkers();
}

void TThumbnailer::WantPreview(const QString& path) {
  std::lock_guard lock(shared_->mutex);
  shared_->previews.clear();
  shared_->previews.push_back({TJobKind::kPreview, path, shared_->generation.load()});
  StartWorkers();
}

void TThumbnailer::Clear() {
  shared_->generation.fetch_add(1);
  {
    std::lock_guard lock(shared_->mutex);
    shared_->previews.clear();
    shared_->thumbnails.clear();
    shared_->facts.clear();
    shared_->thumbnails_in_work.clear();  // their results are dropped
  }
  thumbnails_.clear();
  facts_.clear();
  thumbnails_made_ = 0;
}

void TThumbnailer::Deliver(TResult& result) {
  if (result.job.kind == TJobKind::kThumbnail) {
    // In work until here, so a paint between the worker's end and now does not ask again.
    std::lock_guard lock(shared_->mutex);
    shared_->thumbnails_in_work.remove(result.job.path);
  }
  if (result.job.generation != shared_->generation.load()) return;  // cleared meanwhile
  const QString& path = result.job.path;
  const auto known = facts_.constFind(path);
  if (result.job.kind == TJobKind::kFacts && known != facts_.cend()) return;  // a decode knows more
  const bool new_facts = known == facts_.cend() || known->damaged != result.facts.damaged ||
                         known->refused != result.facts.refused;
  facts_.insert(path, result.facts);
  switch (result.job.kind) {
    case TJobKind::kFacts:
      break;
    case TJobKind::kThumbnail:
      ++thumbnails_made_;
      if (!result.picture.isNull()) {
        QPixmap pixmap = QPixmap::fromImage(result.picture);
        pixmap.setDevicePixelRatio(device_pixel_ratio_);
        auto* icon = new QIcon;
        // The same picture selected: a thumbnail is not tinted.
        icon->addPixmap(pixmap, QIcon::Normal);
        icon->addPixmap(pixmap, QIcon::Selected);
        thumbnails_.insert(path, icon, static_cast<qsizetype>(result.picture.sizeInBytes()));
      }
      if (OnThumbnail) OnThumbnail(path);
      break;
    case TJobKind::kPreview:
      result.picture.setDevicePixelRatio(device_pixel_ratio_);
      if (OnPreview) OnPreview({path, result.facts, result.type, result.picture});
      break;
  }
  if (new_facts && OnFacts) OnFacts(path);
}

TThumbnailer::TState TThumbnailer::State(const QString& path) const {
  const auto facts = facts_.constFind(path);
  if (facts != facts_.cend() && (!facts->IsPicture() || !facts->refused.isEmpty())) {
    return TState::kNoPicture;
  }
  return thumbnails_.contains(path) ? TState::kPicture : TState::kPending;
}

QIcon TThumbnailer::Thumbnail(const QString& path) const {
  const QIcon* icon = thumbnails_.object(path);  // counts as a use: the least used go first
  return icon ? *icon : QIcon();
}

const TFileFacts* TThumbnailer::Facts(const QString& path) const {
  const auto facts = facts_.constFind(path);
  return facts == facts_.cend() ? nullptr : &*facts;
}

}  // namespace quorvane
