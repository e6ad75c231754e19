// Thumbnails of the downloaded files, made in the background while the window stays live.
// The real window (offscreen, shown) gets 2,000 downloaded JPEG files of 2-5 MB in ListBox3, as
// the end reports of a batch would add them (a few every millisecond), then its list is scrolled
// from top to bottom a page at a time, each page as soon as the thumbnails of the rows in sight
// are there. Meanwhile another thread posts an event to the main thread every 2 ms; the time
// each waits until it is handled is the window's figure (goal: at most 50 ms). Printed: the time
// until every file's facts were read, the time to make every thumbnail, the waits, and the memory
// the thumbnail cache holds beside its cap.
// Usage: thumbnails_bench FOLDER; FILES=N (default 2000), DISTINCT=N distinct pictures behind
// them (default 20; the other names are hard links to these, so the disk is spared gigabytes).
#include <QApplication>
#include <QColor>
#include <QEvent>
#include <QFile>
#include <QImage>
#include <QLabel>
#include <QListWidget>
#include <QRandomGenerator>
#include <QScrollBar>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "app/file_list.h"
#include "app/tform1.h"
#include "support/picture_files.h"
#include "support/recording_desktop_services.h"
#include "support/temp_dir.h"

namespace quorvane {
namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

double Milliseconds(Clock::duration d) {
  return std::chrono::duration<double, std::milli>(d).count();
}

double Percentile(std::vector<double> values, double share) {
  if (values.empty()) return 0;
  std::sort(values.begin(), values.end());
  const auto at = static_cast<size_t>(share * static_cast<double>(values.size() - 1) + 0.5);
  return values[std::min(at, values.size() - 1)];
}

long ResidentKilobytes() {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.rfind("VmRSS:", 0) == 0) return std::stol(line.substr(6));
  }
  return -1;
}

class TProbeEvent : public QEvent {
 public:
  static QEvent::Type Kind() {
    static const auto kind = static_cast<QEvent::Type>(QEvent::registerEventType());
    return kind;
  }
  TProbeEvent() : QEvent(Kind()), posted(Clock::now()) {}
  const Clock::time_point posted;
};

class TProbeReceiver : public QObject {
 public:
  bool event(QEvent* event) override {
    if (event->type() != TProbeEvent::Kind()) return QObject::event(event);
    waits.push_back(Milliseconds(Clock::now() - static_cast<TProbeEvent*>(event)->posted));
    return true;
  }
  std::vector<double> waits;
};

// A photograph-like picture: smooth colour with fine noise, which JPEG cannot squeeze much.
QImage NoisyPicture(QSize size, int seed) {
  QImage image(size, QImage::Format_RGB32);
  QRandomGenerator random(static_cast<quint32>(seed));
  for (int y = 0; y < size.height(); ++y) {
    auto* line = reinterpret_cast<QRgb*>(image.scanLine(y));
    for (int x = 0; x < size.width(); ++x) {
      const int noise = static_cast<int>(random.bounded(96));
      line[x] = qRgb((x * 255 / size.width() + noise + seed * 40) % 256,
                     (y * 255 / size.height() + noise) % 256, (noise * 2 + seed * 13) % 256);
    }
  }
  return image;
}

// Waits, serving events, until done() holds; false after the time limit.
template <typename Done>
bool ServeUntil(Done done, std::chrono::seconds limit) {
  const auto deadline = Clock::now() + limit;
  while (!done()) {
    if (Clock::now() > deadline) return false;
    QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
  }
  return true;
}

bool RowsInSightMade(TFileList& list) {
  const QModelIndex top = list.indexAt(QPoint(0, 0));
  if (!top.isValid()) return true;
  const int page = list.viewport()->height() / TFileList::kRowHeight;
  for (int row = top.row(); row < std::min(list.count(), top.row() + page); ++row) {
    if (list.RowIcon(row) == TFileList::TRowIcon::kPending) return false;
  }
  return true;
}

int Run(int argc, char** argv) {
  qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s FOLDER\n", argv[0]);
    return 2;
  }
  const int files = std::max(
      1, qEnvironmentVariableIsSet("FILES") ? qEnvironmentVariableIntValue("FILES") : 2000);
  const int distinct = std::clamp(
      qEnvironmentVariableIsSet("DISTINCT") ? qEnvironmentVariableIntValue("DISTINCT") : 20, 1,
      files);
  const std::filesystem::path folder = argv[1];
  std::filesystem::create_directories(folder);

  // The pictures: sizes from 1750 x 1312 to 2550 x 1912, 2-5 MB at quality 95.
  std::vector<QString> originals;
  qint64 picture_bytes = 0;
  for (int i = 0; i < distinct; ++i) {
    const int width = 1750 + 800 * i / std::max(1, distinct - 1);
    const QString path =
        QString::fromStdString((folder / ("picture_" + std::to_string(i) + ".jpg")).string());
    if (!QFile::exists(path)) {
      test::WritePicture(path, NoisyPicture(QSize(width, width * 3 / 4), i), "jpeg", 95);
    }
    originals.push_back(path);
    picture_bytes += QFile(path).size();
  }
  QStringList paths;
  qint64 total_bytes = 0;
  for (int i = 0; i < files; ++i) {
    const std::filesystem::path name = folder / (std::to_string(i) + "_photo.jpg");
    std::error_code ignored;
    std::filesystem::remove(name, ignored);
    std::filesystem::create_hard_link(originals[static_cast<size_t>(i % distinct)].toStdString(),
                                      name);
    paths << QString::fromStdString(name.string());
    total_bytes += QFile(paths.back()).size();
  }
  std::printf("%d files, %.1f MB in all (%d distinct JPEGs of %.1f to %.1f MB, %.1f on average)\n",
              files, static_cast<double>(total_bytes) / 1e6, distinct,
              static_cast<double>(QFile(originals.front()).size()) / 1e6,
              static_cast<double>(QFile(originals.back()).size()) / 1e6,
              static_cast<double>(picture_bytes) / 1e6 / distinct);

  const test::TTempDir settings_dir;
  test::TRecordingDesktopServices services;
  TForm1 form(services, TForm1Options{settings_dir.File("quorvane.ini")});
  form.show();
  TFileList& list = *form.ListBox3;
  QApplication::processEvents();
  const long resident_before = ResidentKilobytes();

  TProbeReceiver receiver;
  std::atomic<bool> probing{true};
  std::thread prober([&] {
    while (probing.load()) {
      QCoreApplication::postEvent(&receiver, new TProbeEvent());
      std::this_thread::sleep_for(2ms);
    }
  });

  // Arrival: the files come in as a batch's end reports would bring them, 10 every 5 ms.
  const auto started = Clock::now();
  int added = 0;
  ServeUntil(
      [&] {
        if (added < files && Milliseconds(Clock::now() - started) >= added / 2.0) {
          for (int i = 0; i < 10 && added < files; ++i) list.addItem(paths[added++]);
        }
        return added == files;
      },
      120s);
  const double arrived = Milliseconds(Clock::now() - started);
  const bool facts_read =
      ServeUntil([&] { return !form.ArrivalReport->text().contains("checked"); }, 600s);
  const double facts_done = Milliseconds(Clock::now() - started);
  const std::vector<double> arrival_waits = receiver.waits;
  receiver.waits.clear();

  // Scrolling through: a page at a time, as soon as the rows in sight have their thumbnails.
  const auto scrolling = Clock::now();
  QScrollBar& bar = *list.verticalScrollBar();
  bool all_made = true;
  int pages = 0;
  for (;;) {
    all_made = ServeUntil([&] { return RowsInSightMade(list); }, 120s) && all_made;
    ++pages;
    if (bar.value() >= bar.maximum()) break;
    bar.setValue(std::min(bar.maximum(), bar.value() + bar.pageStep()));
  }
  const double scrolled = Milliseconds(Clock::now() - scrolling);
  probing.store(false);
  prober.join();
  QApplication::processEvents();
  const long resident_after = ResidentKilobytes();
  const TThumbnailer& thumbnails = list.Thumbnails();

  std::printf("Arrival of %d files (10 every 5 ms) and the facts of each read in the background\n",
              files);
  std::printf("  added in %.2f s; every file's facts read after %.2f s%s\n", arrived / 1000,
              facts_done / 1000, facts_read ? "" : " (NOT all read)");
  std::printf("  status bar: %s\n", form.ArrivalReport->text().toStdString().c_str());
  std::printf(
      "  longest posted-event wait %7.1f ms, 99th percentile %5.1f ms (goal <= 50), %zu "
      "events\n",
      arrival_waits.empty() ? 0 : *std::max_element(arrival_waits.begin(), arrival_waits.end()),
      Percentile(arrival_waits, 0.99), arrival_waits.size());
  std::printf("Scrolling through all %d rows a page at a time (%d pages of %d rows)\n", files,
              pages, list.viewport()->height() / TFileList::kRowHeight);
  std::printf("  %d thumbnails made in %.2f s, %.1f ms each%s\n", thumbnails.ThumbnailsMade(),
              scrolled / 1000, scrolled / std::max(1, thumbnails.ThumbnailsMade()),
              all_made ? "" : " (some page NOT made in 120 s)");
  std::printf(
      "  longest posted-event wait %7.1f ms, 99th percentile %5.1f ms (goal <= 50), %zu "
      "events\n",
      receiver.waits.empty() ? 0 : *std::max_element(receiver.waits.begin(), receiver.waits.end()),
      Percentile(receiver.waits, 0.99), receiver.waits.size());
  std::printf("Thumbnail cache: %d thumbnails, %.2f MB of pixels (cap %.2f MB)\n",
              thumbnails.CachedThumbnails(), static_cast<double>(thumbnails.CacheBytes()) / 1e6,
              static_cast<double>(thumbnails.MemoryCap()) / 1e6);
  std::printf("  resident memory of the process: %.1f MB before the files, %.1f MB after\n",
              static_cast<double>(resident_before) / 1e3,
              static_cast<double>(resident_after) / 1e3);
  return 0;
}

}  // namespace
}  // namespace quorvane

int main(int argc, char** argv) { return quorvane::Run(argc, argv); }
