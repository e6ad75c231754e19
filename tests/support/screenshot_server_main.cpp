// A made-up image search on 127.0.0.1 for the README's screenshots (scripts/screenshot): five
// result pages of image links, the images themselves, and a few addresses that fail (a missing
// file, a body cut short). Prints its port on the first line of standard output, then serves
// until it is ended.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <functional>
#include <string>
#include <thread>
#include <vector>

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

// Bytes that stand for an image of about 40 KB, the same for the same name.
std::string ImageBytes(const std::string& name) {
  std::string bytes(30000 + name.size() * 700, '\0');
  unsigned state = static_cast<unsigned>(std::hash<std::string>{}(name));
  for (char& byte : bytes) {
    state = state * 1103515245u + 12345u;
    byte = static_cast<char>(state >> 16);
  }
  return bytes;
}

}  // namespace

int main() {
  quorvane::test::TestHttpServer server;
  server.Server().Get(
      "/search", [&server](const httplib::Request& request, httplib::Response& response) {
        const size_t start = std::stoul(
            request.get_param_value("start").empty() ? "0" : request.get_param_value("start"));
        response.set_content(ResultPage(server, start / 20), "text/html");
      });
  server.Server().Get(
      R"(/img/(.+))", [](const httplib::Request& request, httplib::Response& response) {
        const std::string name = request.matches[1];
        if (name.rfind("missing-", 0) == 0) {
          response.status = 404;
          response.set_content("<html><body>Not found</body></html>", "text/html");
          return;
        }
        const std::string bytes = ImageBytes(name);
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
