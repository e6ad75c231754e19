// A made-up image search on 127.0.0.1 for the README's screenshots (scripts/screenshot): five
// result pages of image links, the images themselves (small landscapes drawn here, in the format
// their names say), and a few addresses that fail (a missing file, a body cut short). Prints its
// port on the first line of standard output, then serves until it is ended.
#include <unistd.h>

#include <QGuiApplication>
#include <QImage>
#include <QImageWriter>
#include <QPainter>
#include <QPainterPath>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "support/picture_files.h"
#include "support/test_http_server.h"

namespace {

// Each page lists six images; the names that fail carry their failure.
const std::vector<std::vector<std::string>> kPages = {
    {"harbour-at-dusk.jpg", "Lighthouse-north-pier.jpg", "fishing-boats.png", "gull.gif",
     "quay-in-fog.jpg", "missing-harbour-map.jpg"},
    {"old-town-square.jpg", "Clock-tower.jpeg", "market-stalls.png", "bridge-at-night.jpg",
     "cut-short-panorama.jpg", "river-steps.jpg"},
    {"alpine-lake.jpg", "Pine-forest.png", "glacier-view.jpg", "mountain-hut.gif",
     "missing-summit.jpg", "meadow-flowers.jpg"},
    {"red-fox.jpg", "Barn-owl.png", "roe-deer.jpeg", "hedgehog.jpg", "kingfisher.bmp",
     "badger-at-night.jpg"},
    {"sand-dunes.jpg", "Tide-pools.png", "beach-huts.jpg", "cut-short-sunset.jpg", "driftwood.gif",
     "storm-over-sea.jpg"},
};

std::string ResultPage(const quorvane::test::TestHttpServer& server, size_t page) {
  std::string html = "<html><head><title>Images</title></head><body>\n";
  for (const auto& name : kPages[page % kPages.size()]) {
    html += "<a href=\"/imgres?imgurl=" + server.Url("/img/" + name) +
            "&amp;imgrefurl=" + server.Url("/about/" + name) + "\"><img src=\"/t/" + name +
            "\"></a>\n";
  }
  return html + "</body></html>\n";
}

// A landscape of 480 x 320 for name, the same for the same name: sky, sun, two rows of hills.
QImage Landscape(const std::string& name, bool few_colours) {
  const unsigned seed = static_cast<unsigned>(std::hash<std::string>{}(name));
  const auto pick = [seed](int shift, int from, int span) {
    return from + static_cast<int>((seed >> shift) % static_cast<unsigned>(span));
  };
  QImage image(480, 320, QImage::Format_RGB32);
  QPainter painter(&image);
  const QColor sky = QColor::fromHsv(pick(0, 180, 60), pick(4, 60, 120), pick(8, 180, 70));
  const QColor near = QColor::fromHsv(pick(12, 60, 80), pick(16, 120, 110), pick(20, 70, 80));
  if (few_colours) {
    painter.fillRect(image.rect(), sky);
  } else {
    QLinearGradient gradient(0, 0, 0, 320);
    gradient.setColorAt(0, sky.darker(130));
    gradient.setColorAt(1, sky.lighter(130));
    painter.fillRect(image.rect(), gradient);
  }
  painter.setRenderHint(QPainter::Antialiasing, !few_colours);
  painter.setPen(Qt::NoPen);
  painter.setBrush(QColor(255, 220, 120));
  painter.drawEllipse(QPoint(pick(24, 60, 360), pick(26, 50, 60)), 34, 34);
  for (int row = 0; row < 2; ++row) {
    QPainterPath hills(QPointF(0, 320));
    const int base = 180 + row * 60;
    for (int x = 0; x <= 480; x += 40) {
      hills.lineTo(x, base - 40 * ((seed >> ((x / 40 + row * 5) % 28)) & 1) - pick(row * 3, 0, 20));
    }
    hills.lineTo(480, 320);
    painter.setBrush(row == 0 ? near.lighter(140) : near);
    painter.drawPath(hills);
  }
  return image;
}

// The image called name, in the format of its extension.
std::string ImageBytes(const std::string& name) {
  const std::string extension = name.substr(name.rfind('.') + 1);
  const QByteArray format = extension == "jpg" || extension == "jpeg" ? "jpeg"
                            : extension == "png"                      ? "png"
                            : extension == "gif"                      ? "gif"
                                                                      : "bmp";
  const std::string path = std::filesystem::temp_directory_path() /
                           ("quorvane-screenshot-" + std::to_string(::getpid()) + "-" + name);
  quorvane::test::WritePicture(QString::fromStdString(path), Landscape(name, format == "gif"),
                               format, 85);
  std::ifstream in(path, std::ios::binary);
  std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::filesystem::remove(path);
  return bytes;
}

}  // namespace

int main(int argc, char** argv) {
  qputenv("QT_QPA_PLATFORM", "offscreen");  // no screen: pictures only
  QGuiApplication app(argc, argv);
  // Made once, before the server's threads read them.
  std::map<std::string, std::string> images;
  for (const auto& page : kPages) {
    for (const auto& name : page) images[name] = ImageBytes(name);
  }
  quorvane::test::TestHttpServer server;
  server.Server().Get(
      "/search", [&server](const httplib::Request& request, httplib::Response& response) {
        const size_t start = std::stoul(
            request.get_param_value("start").empty() ? "0" : request.get_param_value("start"));
        response.set_content(ResultPage(server, start / 20), "text/html");
      });
  server.Server().Get(
      R"(/img/(.+))", [&images](const httplib::Request& request, httplib::Response& response) {
        const std::string name = request.matches[1];
        if (name.rfind("missing-", 0) == 0) {
          response.status = 404;
          response.set_content("<html><body>Not found</body></html>", "text/html");
          return;
        }
        const auto image = images.find(name);
        if (image == images.end()) {
          response.status = 404;
          return;
        }
        const std::string bytes = image->second;
        const bool cut_short = name.rfind("cut-short-", 0) == 0;
        // The length announces every byte; a cut-short answer ends the connection halfway.
        response.set_content_provider(
            bytes.size(), "image/jpeg",
            [bytes, cut_short](size_t offset, size_t, httplib::DataSink& sink) {
              if (cut_short && offset >= bytes.size() / 2) return false;
              const size_t slice = std::min<size_t>(8192, bytes.size() - offset);
              sink.write(bytes.data() + offset,
                         cut_short ? std::min(slice, bytes.size() / 2 - offset) : slice);
              return true;
            });
      });
  server.Start();
  std::printf("%d\n", server.Port());
  std::fflush(stdout);
  for (;;) std::this_thread::sleep_for(std::chrono::hours(1));
}
