// Real picture files for tests and benchmarks, made with Qt's own writers. Qt reads GIF but cannot
// write it, so GIFs are written here: a palette of the picture's colours and LZW codes that are
// all literals, with a clear code before the code width would grow.
#pragma once

#include <QBuffer>
#include <QByteArray>
#include <QColor>
#include <QFile>
#include <QImage>
#include <QImageWriter>
#include <QPainter>
#include <QString>
#include <QVector>
#include <stdexcept>

namespace quorvane::test {

// A picture of colour with a darker band across its middle, so a picture is more than one
// colour.
inline QImage BandedPicture(QSize size, QColor colour) {
  QImage image(size, QImage::Format_RGB32);
  image.fill(colour);
  QPainter painter(&image);
  painter.fillRect(QRect(0, size.height() * 2 / 5, size.width(), size.height() / 5),
                   colour.darker(200));
  return image;
}

inline void WriteBytes(const QString& path, const QByteArray& bytes) {
  QFile file(path);
  if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size()) {
    throw std::runtime_error("cannot write " + path.toStdString());
  }
}

// format: "jpeg", "png", "webp" (whatever QImageWriter writes) or "gif".
inline void WritePicture(const QString& path, const QImage& image, const QByteArray& format,
                         int quality = 90) {
  if (format == "gif") {
    // At most 4 colours: the picture's own, in order of first use.
    QVector<QRgb> palette;
    QByteArray indexes;
    for (int y = 0; y < image.height(); ++y) {
      for (int x = 0; x < image.width(); ++x) {
        const QRgb pixel = image.pixel(x, y);
        qsizetype index = palette.indexOf(pixel);
        if (index < 0) {
          if (palette.size() == 4) throw std::runtime_error("more than 4 colours for a GIF");
          palette.push_back(pixel);
          index = palette.size() - 1;
        }
        indexes.append(static_cast<char>(index));
      }
    }
    while (palette.size() < 4) palette.push_back(qRgb(0, 0, 0));
    QByteArray gif("GIF89a");
    const auto word = [&gif](int value) {
      gif.append(static_cast<char>(value & 0xff));
      gif.append(static_cast<char>(value >> 8));
    };
    word(image.width());
    word(image.height());
    gif.append(static_cast<char>(0x81));  // global colour table of 4 entries
    gif.append('\0');
    gif.append('\0');
    for (QRgb colour : palette) {
      gif.append(static_cast<char>(qRed(colour)));
      gif.append(static_cast<char>(qGreen(colour)));
      gif.append(static_cast<char>(qBlue(colour)));
    }
    gif.append(',');
    word(0);
    word(0);
    word(image.width());
    word(image.height());
    gif.append('\0');
    gif.append('\x02');  // minimum code size: 2, so clear = 4, end = 5, codes of 3 bits
    QByteArray codes;
    unsigned bits = 0;
    int bit_count = 0;
    const auto put = [&](unsigned code) {
      bits |= code << bit_count;
      bit_count += 3;
      while (bit_count >= 8) {
        codes.append(static_cast<char>(bits & 0xff));
        bits >>= 8;
        bit_count -= 8;
      }
    };
    for (qsizetype i = 0; i < indexes.size(); ++i) {
      if (i % 2 == 0) put(4);  // two literals per clear: the table never reaches 8 entries
      put(static_cast<unsigned>(indexes[i]));
    }
    put(5);
    if (bit_count > 0) codes.append(static_cast<char>(bits & 0xff));
    for (qsizetype at = 0; at < codes.size(); at += 255) {
      const QByteArray block = codes.mid(at, 255);
      gif.append(static_cast<char>(block.size()));
      gif.append(block);
    }
    gif.append('\0');
    gif.append(';');
    WriteBytes(path, gif);
    return;
  }
  QImageWriter writer(path, format);
  writer.setQuality(quality);
  if (!writer.write(image)) {
    throw std::runtime_error("cannot write " + path.toStdString() + ": " +
                             writer.errorString().toStdString());
  }
}

// A JPEG as Qt writes it with progressive scans on (libjpeg's default progression).
inline QByteArray ProgressiveJpeg(const QImage& image, int quality = 90) {
  QByteArray bytes;
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::WriteOnly);
  QImageWriter writer(&buffer, "jpeg");
  writer.setProgressiveScanWrite(true);
  writer.setQuality(quality);
  if (!writer.write(image)) throw std::runtime_error("cannot write a progressive JPEG");
  return bytes;
}

// One segment of a JPEG: its marker code, where its FF is and its size in bytes, a scan's
// entropy-coded data after its header included.
struct TJpegSegment {
  int marker;
  qsizetype at;
  qsizetype size;
};

// The segments of a JPEG after its SOI, up to and with its EOI.
inline QVector<TJpegSegment> JpegSegments(const QByteArray& jpeg) {
  const auto byte = [&jpeg](qsizetype at) { return static_cast<unsigned char>(jpeg[at]); };
  QVector<TJpegSegment> segments;
  qsizetype at = 2;
  while (at + 1 < jpeg.size()) {
    if (byte(at) != 0xFF) throw std::runtime_error("no marker where one belongs");
    const int marker = byte(at + 1);
    if (marker == 0xD9) {
      segments.push_back({marker, at, 2});
      break;
    }
    qsizetype end = at + 2 + (byte(at + 2) << 8 | byte(at + 3));
    if (marker == 0xDA) {
      // The data runs to the next marker that is neither a stuffed FF nor a restart.
      while (end + 1 < jpeg.size() &&
             !(byte(end) == 0xFF && byte(end + 1) != 0 && (byte(end + 1) & 0xF8) != 0xD0)) {
        ++end;
      }
    }
    segments.push_back({marker, at, end - at});
    at = end;
  }
  return segments;
}

// jpeg with every frame header (SOF0-SOF2) stating size instead of its own.
inline QByteArray WithJpegSize(QByteArray jpeg, QSize size) {
  for (const TJpegSegment& segment : JpegSegments(jpeg)) {
    if (segment.marker < 0xC0 || segment.marker > 0xC2) continue;
    jpeg[segment.at + 5] = static_cast<char>(size.height() >> 8);
    jpeg[segment.at + 6] = static_cast<char>(size.height() & 0xFF);
    jpeg[segment.at + 7] = static_cast<char>(size.width() >> 8);
    jpeg[segment.at + 8] = static_cast<char>(size.width() & 0xFF);
  }
  return jpeg;
}

// jpeg with its last scan, header and data, repeated `count` more times before its end, each
// copy followed by `padding` more bytes of data (so the file spans many of a decoder's reads).
inline QByteArray WithRepeatedScans(const QByteArray& jpeg, int count, int padding = 0) {
  const QVector<TJpegSegment> segments = JpegSegments(jpeg);
  const TJpegSegment* last = nullptr;
  for (const TJpegSegment& segment : segments) {
    if (segment.marker == 0xDA) last = &segment;
  }
  if (!last || segments.back().marker != 0xD9) throw std::runtime_error("no scan to repeat");
  QByteArray scan = jpeg.mid(last->at, last->size);
  scan.append(QByteArray(padding, '\x55'));
  QByteArray out = jpeg.left(segments.back().at);
  for (int i = 0; i < count; ++i) out.append(scan);
  out.append(jpeg.mid(segments.back().at));
  return out;
}

}  // namespace quorvane::test
