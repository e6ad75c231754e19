// The list of downloaded files in the real window: thumbnails of real JPEG, PNG, GIF and WebP
// files, the file icon for a damaged picture and for a file that is no picture, the preview and
// the status bar's summary, and thumbnails made only for the rows in sight. Hostile pictures
// (a forged size, thousands of scans, a decode that takes too long) get the file icon with the
// reason, within bounded memory, while the others keep their thumbnails.
#include "app/file_list.h"

#include <gtest/gtest.h>
#include <sys/resource.h>

#include <QBuffer>
#include <QFile>
#include <QHelpEvent>
#include <QImageReader>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QLocale>
#include <QScrollBar>
#include <QStatusBar>
#include <QTest>
#include <QToolTip>
#include <filesystem>

#include "app/form_fixture.h"
#include "common/picture_header.h"
#include "support/picture_files.h"

namespace quorvane {
namespace {

using namespace std::string_literals;  // "..."s keeps zero bytes
using TRowIcon = TFileList::TRowIcon;

struct PictureCase {
  const char* name;
  QByteArray format;  // "": no picture was written
  QSize size;
  QColor colour;
  TRowIcon icon;
  const char* pixels;  // the preview's texts; "" for none
  const char* type;
};

// The names say one thing and the content another on purpose: only the content counts.
const PictureCase kFiles[] = {
    {"0_mountain.jpg",
     "jpeg",
     {400, 300},
     QColor(200, 40, 40),
     TRowIcon::kThumbnail,
     "400 × 300 pixels",
     "JPEG image"},
    {"1_lake.png",
     "png",
     {300, 200},
     QColor(40, 160, 60),
     TRowIcon::kThumbnail,
     "300 × 200 pixels",
     "PNG image"},
    {"2_sky.gif",
     "gif",
     {60, 90},
     QColor(40, 60, 200),
     TRowIcon::kThumbnail,
     "60 × 90 pixels",
     "GIF image"},
    {"3_forest.jpg",
     "webp",
     {320, 240},
     QColor(220, 200, 40),
     TRowIcon::kThumbnail,
     "320 × 240 pixels",
     "WebP image"},
    {"4_broken.png", "", {}, {}, TRowIcon::kFileIcon, "", "PNG image, cannot be decoded"},
    {"5_notes.jpg", "", {}, {}, TRowIcon::kFileIcon, "", "plain text document, not a picture"},
};

bool Near(QColor a, QColor b) {
  const int tolerance = 40;  // JPEG and WebP are lossy
  return std::abs(a.red() - b.red()) < tolerance && std::abs(a.green() - b.green()) < tolerance &&
         std::abs(a.blue() - b.blue()) < tolerance;
}

class FileListTest : public testing::Test, public test::FormFixture {
 protected:
  void SetUp() override {
    QLocale::setDefault(QLocale::c());
    for (const PictureCase& c : kFiles) {
      const QString path = Path(c.name);
      if (!c.format.isEmpty()) {
        test::WritePicture(path, test::BandedPicture(c.size, c.colour), c.format);
      }
      paths_ << path;
    }
    // A PNG whose header is whole and whose pixel data is noise.
    QImageWriter writer(Path("whole.png"), "png");
    ASSERT_TRUE(writer.write(test::BandedPicture({200, 100}, Qt::gray)));
    QFile whole(Path("whole.png"));
    ASSERT_TRUE(whole.open(QIODevice::ReadOnly));
    QByteArray damaged = whole.read(40);
    for (int i = 0; i < 3000; ++i) damaged.append(static_cast<char>((i * 7919) % 251));
    test::WriteBytes(Path("4_broken.png"), damaged);
    test::WriteBytes(Path("5_notes.jpg"), "Things to remember:\nbuy bread\ncall the plumber\n");
  }

  QString Path(const char* name) const { return QString::fromStdString(dir.File(name)); }

  TForm1& ShowForm() {
    TForm1& form = CreateForm();
    form.show();
    EXPECT_TRUE(QTest::qWaitForWindowExposed(&form));
    return form;
  }

  // Waits until no row of list shows the empty place of a thumbnail still being made.
  static bool WaitForIcons(TFileList& list) {
    return QTest::qWaitFor(
        [&] {
          for (int row = 0; row < list.count(); ++row) {
            if (list.RowIcon(row) == TRowIcon::kPending) return false;
          }
          return true;
        },
        20000);
  }

  QStringList paths_;
};

TEST_F(FileListTest, EachRowShowsTheThumbnailOfItsContentOrTheFileIcon) {
  TForm1& form = ShowForm();
  TFileList& list = *form.ListBox3;
  for (const QString& path : paths_) list.addItem(path);
  ASSERT_TRUE(WaitForIcons(list));

  const QImage shown = list.viewport()->grab().toImage();
  for (int row = 0; row < list.count(); ++row) {
    const PictureCase& c = kFiles[row];
    SCOPED_TRACE(c.name);
    EXPECT_EQ(list.item(row)->text(), paths_[row]) << "the item's text stays the file's path";
    EXPECT_EQ(list.RowIcon(row), c.icon);
    const QRect rect = list.visualItemRect(list.item(row));
    EXPECT_EQ(rect.height(), TFileList::kRowHeight);
    if (c.icon != TRowIcon::kThumbnail) continue;
    const QImage thumbnail = list.Icon(row).pixmap(TFileList::kThumbnailSize).toImage();
    EXPECT_LE(thumbnail.width(), TFileList::kThumbnailSize);
    EXPECT_LE(thumbnail.height(), TFileList::kThumbnailSize);
    EXPECT_EQ(std::max(thumbnail.width(), thumbnail.height()), TFileList::kThumbnailSize);
    EXPECT_TRUE(Near(thumbnail.pixelColor(1, 1), c.colour))
        << thumbnail.pixelColor(1, 1).name().toStdString();
    // On screen too: the row's own picture, near its left end, outside the band.
    bool painted = false;
    for (int x = rect.left(); x < rect.left() + TFileList::kThumbnailSize + 8; ++x) {
      if (Near(shown.pixelColor(x, rect.center().y() - 4), c.colour)) painted = true;
    }
    EXPECT_TRUE(painted);
  }
  // The file icon is the same for both rows without a picture, and differs from every thumbnail.
  const QImage file_icon = list.Icon(4).pixmap(TFileList::kThumbnailSize).toImage();
  EXPECT_EQ(list.Icon(5).pixmap(TFileList::kThumbnailSize).toImage(), file_icon);
  EXPECT_NE(list.Icon(0).pixmap(TFileList::kThumbnailSize).toImage(), file_icon);
  EXPECT_EQ(list.geometry(), QRect(13, 344, 705, 121));
}

TEST_F(FileListTest, SpaceShowsAPreviewWithTheFactsReadFromTheFile) {
  TForm1& form = ShowForm();
  TFileList& list = *form.ListBox3;
  for (const QString& path : paths_) list.addItem(path);
  list.setFocus();
  TFilePreviewPopup& preview = list.PreviewPopup();
  for (int row = 0; row < list.count(); ++row) {
    const PictureCase& c = kFiles[row];
    SCOPED_TRACE(c.name);
    list.setCurrentRow(row);
    QTest::keyClick(&list, Qt::Key_Space);
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return preview.isVisible() && preview.Path() == paths_[row]; }, 20000));
    EXPECT_EQ(preview.Name->text(), c.name);
    EXPECT_EQ(preview.Pixels->text(), c.pixels);
    EXPECT_EQ(preview.Type->text(), c.type);
    const qint64 bytes = QFile(paths_[row]).size();
    EXPECT_TRUE(preview.Bytes->text().endsWith(QStringLiteral("%1 bytes").arg(bytes)) ||
                preview.Bytes->text().endsWith(QStringLiteral("%1 bytes)").arg(bytes)))
        << preview.Bytes->text().toStdString();
    const QPixmap picture = preview.Picture->pixmap();
    if (c.icon == TRowIcon::kThumbnail) {
      // Fitted into 256 pixels, never enlarged.
      const QSize expected = c.size.width() > 256 || c.size.height() > 256
                                 ? c.size.scaled(256, 256, Qt::KeepAspectRatio)
                                 : c.size;
      EXPECT_EQ(picture.size(), expected);
      EXPECT_TRUE(Near(picture.toImage().pixelColor(2, 2), c.colour));
    } else {
      EXPECT_LT(picture.width(), 100) << "the file icon, not a picture";
    }
    QTest::keyClick(&list, Qt::Key_Space);
    EXPECT_FALSE(preview.isVisible()) << "a second Space hides it";
  }
  EXPECT_EQ(list.item(0)->text(), paths_[0]);
}

TEST_F(FileListTest, HoveringARowShowsItsPreviewAndLeavingHidesIt) {
  TForm1& form = ShowForm();
  TFileList& list = *form.ListBox3;
  for (const QString& path : paths_) list.addItem(path);
  TFilePreviewPopup& preview = list.PreviewPopup();
  const QPoint over_lake = list.visualItemRect(list.item(1)).center();
  QTest::mouseMove(list.viewport(), over_lake);
  ASSERT_TRUE(QTest::qWaitFor([&] { return preview.isVisible(); }, 20000));
  EXPECT_EQ(preview.Path(), paths_[1]);
  EXPECT_EQ(preview.Pixels->text(), "300 × 200 pixels");
  // The list's hint stays away over a row, where it would cover the preview, and shows below
  // the rows.
  QHelpEvent over_row(QEvent::ToolTip, over_lake, list.viewport()->mapToGlobal(over_lake));
  QApplication::sendEvent(list.viewport(), &over_row);
  EXPECT_FALSE(QToolTip::isVisible());
  QTest::mouseMove(form.Edit1, QPoint(5, 5));
  EXPECT_TRUE(QTest::qWaitFor([&] { return !preview.isVisible(); }, 5000));
  list.clear();
  list.addItem(paths_[0]);
  const QPoint below_rows(10, list.viewport()->height() - 5);
  QHelpEvent below(QEvent::ToolTip, below_rows, list.viewport()->mapToGlobal(below_rows));
  QApplication::sendEvent(list.viewport(), &below);
  EXPECT_TRUE(QToolTip::isVisible());
  EXPECT_EQ(QToolTip::text(), list.toolTip());
  QToolTip::hideText();
}

TEST_F(FileListTest, TheStatusBarSaysHowMuchArrivedAndAClearedListForgetsItsThumbnails) {
  TForm1& form = ShowForm();
  TFileList& list = *form.ListBox3;
  EXPECT_FALSE(form.ArrivalReport->isVisible());
  for (const QString& path : paths_) list.addItem(path);
  ASSERT_TRUE(WaitForIcons(list));
  qint64 bytes = 0;
  for (const QString& path : paths_) bytes += QFile(path).size();
  const QString expected =
      QStringLiteral("6 files, %1, 2 not pictures")
          .arg(QLocale::c().formattedDataSize(bytes, 1, QLocale::DataSizeSIFormat));
  EXPECT_TRUE(QTest::qWaitFor([&] { return form.ArrivalReport->text() == expected; }, 5000))
      << form.ArrivalReport->text().toStdString() << " / " << expected.toStdString();
  EXPECT_TRUE(form.ArrivalReport->isVisible());
  EXPECT_GT(list.Thumbnails().CacheBytes(), 0);

  list.clear();
  EXPECT_EQ(list.Thumbnails().CacheBytes(), 0);
  EXPECT_EQ(list.Thumbnails().CachedThumbnails(), 0);
  EXPECT_TRUE(QTest::qWaitFor([&] { return !form.ArrivalReport->isVisible(); }, 5000));

  // The same path with other content: the new picture, not the one remembered.
  test::WritePicture(paths_[0], test::BandedPicture({400, 300}, QColor(30, 200, 200)), "jpeg");
  list.addItem(paths_[0]);
  ASSERT_TRUE(WaitForIcons(list));
  EXPECT_TRUE(Near(list.Icon(0).pixmap(TFileList::kThumbnailSize).toImage().pixelColor(1, 1),
                   QColor(30, 200, 200)));
  const qint64 one = QFile(paths_[0]).size();
  const QString one_file =
      QStringLiteral("1 file, %1, all pictures")
          .arg(QLocale::c().formattedDataSize(one, 1, QLocale::DataSizeSIFormat));
  EXPECT_TRUE(QTest::qWaitFor([&] { return form.ArrivalReport->text() == one_file; }, 5000))
      << form.ArrivalReport->text().toStdString();
}

TEST_F(FileListTest, ThumbnailsAreMadeForTheRowsInSightAndThoseAboutToBe) {
  TForm1& form = ShowForm();
  TFileList& list = *form.ListBox3;
  constexpr int kRows = 300;
  QStringList paths;
  for (int i = 0; i < kRows; ++i) {
    paths << Path(("many_" + std::to_string(i) + ".png").c_str());
    test::WritePicture(paths.back(), test::BandedPicture({64, 48}, QColor(i % 256, 90, 90)), "png");
  }
  list.addItems(paths);
  // Every file's facts are read, after the thumbnails wanted: once all are in, nothing more is
  // on its way.
  ASSERT_TRUE(QTest::qWaitFor(
      [&] {
        return form.ArrivalReport->text().startsWith("300 files") &&
               !form.ArrivalReport->text().contains("checked");
      },
      30000));
  QApplication::processEvents();
  const int page = list.viewport()->height() / TFileList::kRowHeight + 1;
  EXPECT_EQ(list.RowIcon(0), TRowIcon::kThumbnail);
  EXPECT_EQ(list.RowIcon(2 * page - 1), TRowIcon::kThumbnail) << "the page below, about to be";
  EXPECT_EQ(list.RowIcon(kRows - 1), TRowIcon::kPending);
  EXPECT_LE(list.Thumbnails().ThumbnailsMade(), 3 * page);

  list.verticalScrollBar()->setValue(list.verticalScrollBar()->maximum());
  EXPECT_TRUE(
      QTest::qWaitFor([&] { return list.RowIcon(kRows - 1) == TRowIcon::kThumbnail; }, 20000));
  EXPECT_EQ(list.RowIcon(kRows / 2), TRowIcon::kPending) << "rows scrolled past are not made";
}

// A progressive JPEG of 64 × 64 pixels as Qt writes it: about 800 bytes.
QByteArray SmallProgressiveJpeg() {
  return test::ProgressiveJpeg(test::BandedPicture({64, 64}, QColor(200, 40, 40)));
}

TEST_F(FileListTest, HostilePicturesShowTheFileIconWithWhyAndTheOthersTheirThumbnails) {
  const QByteArray small = SmallProgressiveJpeg();
  const QByteArray huge = test::WithJpegSize(small, {32000, 32000});
  ASSERT_LT(huge.size(), 1000);
  test::WriteBytes(Path("huge.jpg"), huge);
  // 8000 scans over a picture of 16 megapixels: decoded, well over half a minute of a core.
  test::WriteBytes(Path("scans.jpg"),
                   test::WithJpegSize(test::WithRepeatedScans(small, 8000), {4000, 4000}));
  TForm1& form = ShowForm();
  TFileList& list = *form.ListBox3;
  list.addItems({paths_[0], Path("huge.jpg"), Path("scans.jpg"), paths_[1]});
  ASSERT_TRUE(WaitForIcons(list));
  EXPECT_EQ(list.RowIcon(0), TRowIcon::kThumbnail);
  EXPECT_EQ(list.RowIcon(1), TRowIcon::kFileIcon);
  EXPECT_EQ(list.RowIcon(2), TRowIcon::kFileIcon);
  EXPECT_EQ(list.RowIcon(3), TRowIcon::kThumbnail);
  EXPECT_EQ(list.RowReason(0).toStdString(), "");
  EXPECT_EQ(list.RowReason(1).toStdString(), "too large to preview: 32000 × 32000 pixels");
  EXPECT_EQ(list.RowReason(2).toStdString(), "too slow to preview: more than 100 JPEG scans");
  EXPECT_EQ(list.Icon(1).pixmap(TFileList::kThumbnailSize).toImage(),
            list.Icon(2).pixmap(TFileList::kThumbnailSize).toImage());

  // The reason is the row's tooltip; a row with a thumbnail keeps none.
  for (const int row : {0, 1}) {
    const QPoint over = list.visualItemRect(list.item(row)).center();
    QHelpEvent help(QEvent::ToolTip, over, list.viewport()->mapToGlobal(over));
    QApplication::sendEvent(list.viewport(), &help);
    EXPECT_EQ(QToolTip::isVisible(), row == 1) << row;
    if (row == 1) {
      EXPECT_EQ(QToolTip::text(), list.RowReason(1));
    }
    QToolTip::hideText();
  }
  // The preview says so too, with the size the file claims.
  list.setFocus();
  list.setCurrentRow(1);
  QTest::keyClick(&list, Qt::Key_Space);
  TFilePreviewPopup& preview = list.PreviewPopup();
  ASSERT_TRUE(QTest::qWaitFor(
      [&] { return preview.isVisible() && preview.Path() == Path("huge.jpg"); }, 20000));
  EXPECT_EQ(preview.Pixels->text(), "32000 × 32000 pixels");
  EXPECT_EQ(preview.Type->text(), "JPEG image, too large to preview: 32000 × 32000 pixels");
  EXPECT_LT(preview.Picture->pixmap().width(), 100) << "the file icon, not a picture";
}

// The peak of this process's resident memory, in KiB.
long PeakMemoryKib() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return usage.ru_maxrss;
}

std::string Le(quint32 value, int bytes) {
  std::string out;
  for (int i = 0; i < bytes; ++i) out += static_cast<char>(value >> (8 * i) & 0xFF);
  return out;
}

std::string Be(quint32 value, int bytes) {
  std::string out;
  for (int i = bytes - 1; i >= 0; --i) out += static_cast<char>(value >> (8 * i) & 0xFF);
  return out;
}

// A PNG of width × height whose only data is a few bytes, with a right IHDR checksum.
QByteArray ForgedPng(quint32 width, quint32 height) {
  const std::string ihdr = "IHDR" + Be(width, 4) + Be(height, 4) + "\x08\x06\0\0\0"s;
  quint32 crc = 0xFFFFFFFF;
  for (const char c : ihdr) {
    crc ^= static_cast<unsigned char>(c);
    for (int bit = 0; bit < 8; ++bit) crc = (crc >> 1) ^ (0xEDB88320 & (0u - (crc & 1)));
  }
  const std::string png =
      "\x89PNG\r\n\x1A\n\0\0\0\x0D"s + ihdr + Be(~crc, 4) + "\0\0\0\x02IDAT\x78\x9C\0\0\0\0"s;
  return QByteArray(png.data(), static_cast<qsizetype>(png.size()));
}

QByteArray Bytes(const std::string& bytes) {
  return QByteArray(bytes.data(), static_cast<qsizetype>(bytes.size()));
}

TEST(ThumbnailerTest, AForgedSizeIsRefusedBeforeDecodingInEveryFormat) {
  test::TTempDir dir;
  const QByteArray small = SmallProgressiveJpeg();
  QByteArray baseline;
  {
    QBuffer buffer(&baseline);
    buffer.open(QIODevice::WriteOnly);
    ASSERT_TRUE(QImageWriter(&buffer, "jpeg").write(test::BandedPicture({64, 64}, Qt::gray)));
  }
  const QByteArray png = ForgedPng(32000, 32000);
  const struct {
    const char* name;
    QByteArray bytes;
    const char* refused;  // "": a thumbnail
  } cases[] = {
      {"progressive.jpg", test::WithJpegSize(small, {32000, 32000}),
       "too large to preview: 32000 × 32000 pixels"},
      {"baseline.jpg", test::WithJpegSize(baseline, {20000, 10000}),
       "too large to preview: 20000 × 10000 pixels"},
      {"photo.jpg", test::WithJpegSize(baseline, {8688, 5792}), ""},  // 50 megapixels shows
      {"forged.png", png, "too large to preview: 32000 × 32000 pixels"},
      {"screen.gif",
       Bytes("GIF89a" + Le(65535, 2) + Le(65535, 2) + "\0\0\0,\0\0\0\0\1\0\1\0\0\2\2D\1\0;"s),
       "too large to preview: 65535 × 65535 pixels"},
      {"forged.bmp",
       Bytes("BM" + std::string(12, '\0') + Le(40, 4) + Le(30000, 4) + Le(30000, 4) + Le(1, 2) +
             Le(24, 2) + std::string(24, '\0')),
       "too large to preview: 30000 × 30000 pixels"},
      {"canvas.webp",
       Bytes("RIFF" + Le(30, 4) + "WEBPVP8X" + Le(10, 4) + Le(0, 4) + Le(16383, 3) + Le(16383, 3) +
             "VP8L" + Le(5, 4) + "\x2F\0\0\0\0"s),
       "too large to preview: 16384 × 16384 pixels"},
      {"icon.ico",
       Bytes("\0\0\1\0\1\0\x10\x10\0\0\1\0\x20\0"s + Le(static_cast<quint32>(png.size()), 4) +
             Le(22, 4) + png.toStdString()),
       "too large to preview: 32000 × 32000 pixels"},
  };
  QStringList paths;
  for (const auto& c : cases) {
    paths << QString::fromStdString(dir.File(c.name));
    test::WriteBytes(paths.back(), c.bytes);
  }
  const long peak_before = PeakMemoryKib();
  TThumbnailer thumbnails(QSize(32, 32), 1 << 20);
  thumbnails.Want(paths);
  ASSERT_TRUE(QTest::qWaitFor([&] { return thumbnails.ThumbnailsMade() == paths.size(); }, 60000));
  for (qsizetype i = 0; i < paths.size(); ++i) {
    SCOPED_TRACE(cases[i].name);
    const TFileFacts* facts = thumbnails.Facts(paths[i]);
    ASSERT_NE(facts, nullptr);
    EXPECT_EQ(facts->refused.toStdString(), cases[i].refused);
    EXPECT_EQ(thumbnails.State(paths[i]), *cases[i].refused ? TThumbnailer::TState::kNoPicture
                                                            : TThumbnailer::TState::kPicture);
  }
  // Decoded, the progressive one alone would take 3 GB for its coefficients.
  EXPECT_LT(PeakMemoryKib() - peak_before, 200 * 1024) << "KiB more at the peak";
  EXPECT_EQ(QImageReader::allocationLimit(), TThumbnailer::kAllocationLimitMb);
}

TEST(ThumbnailerTest, ADecodeOverItsTimeBudgetIsGivenUpAndTheOthersStillShow) {
  test::TTempDir dir;
  // 95 scans, within the scan budget, over 16 megapixels, spread over 40 KB: each of the
  // decoder's reads of 4 KB brings about ten scans, each another pass over the picture.
  const QString slow = QString::fromStdString(dir.File("slow.jpg"));
  const QByteArray slow_bytes =
      test::WithJpegSize(test::WithRepeatedScans(SmallProgressiveJpeg(), 85, 400), {4000, 4000});
  test::WriteBytes(slow, slow_bytes);
  TJpegScanCounter scans;
  scans.Feed(std::string_view(slow_bytes.constData(), static_cast<size_t>(slow_bytes.size())));
  ASSERT_LE(scans.Scans(), TThumbnailBudget::kJpegScans);
  const QString photo = QString::fromStdString(dir.File("photo.jpg"));
  test::WritePicture(photo, test::BandedPicture({400, 300}, QColor(40, 160, 60)), "jpeg");
  const QString drawing = QString::fromStdString(dir.File("drawing.png"));
  test::WritePicture(drawing, test::BandedPicture({300, 200}, QColor(40, 60, 200)), "png");

  TThumbnailBudget budget;
  budget.time = std::chrono::milliseconds(20);
  TThumbnailer thumbnails(QSize(32, 32), 1 << 20, 1.0, budget);
  thumbnails.Want({photo, slow, drawing});
  ASSERT_TRUE(QTest::qWaitFor([&] { return thumbnails.ThumbnailsMade() == 3; }, 60000));
  ASSERT_NE(thumbnails.Facts(slow), nullptr);
  EXPECT_EQ(thumbnails.Facts(slow)->refused.toStdString(), "took too long to preview");
  EXPECT_EQ(thumbnails.State(slow), TThumbnailer::TState::kNoPicture);
  EXPECT_EQ(thumbnails.Facts(slow)->pixels, QSize(4000, 4000));
  for (const QString& path : {photo, drawing}) {
    EXPECT_EQ(thumbnails.State(path), TThumbnailer::TState::kPicture) << path.toStdString();
    EXPECT_EQ(thumbnails.Facts(path)->refused.toStdString(), "");
  }
}

TEST(ThumbnailerTest, TheCacheKeepsToItsMemoryCap) {
  test::TTempDir dir;
  QStringList paths;
  for (int i = 0; i < 10; ++i) {
    paths << QString::fromStdString(dir.File("p" + std::to_string(i) + ".png"));
    test::WritePicture(paths.back(), test::BandedPicture({800, 800}, QColor(10 * i, 0, 0)), "png");
  }
  const qsizetype one = 32 * 32 * 4;  // a 32-pixel square thumbnail in 32-bit pixels
  TThumbnailer thumbnails(QSize(32, 32), 3 * one);
  thumbnails.Want(paths);
  ASSERT_TRUE(QTest::qWaitFor([&] { return thumbnails.ThumbnailsMade() == 10; }, 20000));
  EXPECT_EQ(thumbnails.CacheBytes(), 3 * one);
  EXPECT_EQ(thumbnails.CachedThumbnails(), 3);
  int kept = 0;
  for (const QString& path : paths) {
    if (thumbnails.State(path) == TThumbnailer::TState::kPicture) ++kept;
  }
  EXPECT_EQ(kept, 3) << "the others were dropped for the cap";
  // The facts stay for every file, the cap is for pixels only.
  ASSERT_NE(thumbnails.Facts(paths[0]), nullptr);
  EXPECT_EQ(thumbnails.Facts(paths[0])->pixels, QSize(800, 800));
}

}  // namespace
}  // namespace quorvane
