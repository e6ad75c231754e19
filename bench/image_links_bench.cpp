// A whole "Get image links" run through the real window (offscreen, shown) of five generated
// 1 MB result pages from a local server, beside the same pages fetched alone and scanned alone
// (through the same parser into the same list, with a tag handler that does what the window's
// does minus keeping the window live): what the run costs beyond those two is the price of a
// live window. Then the cost of one link through the window's own tag handler into a list that
// already holds 300, 1,500, 5,000 and 20,000 links.
#include <QApplication>
#include <QEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QSpinBox>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "app/link_list.h"
#include "app/tform1.h"
#include "common/image_format.h"
#include "common/string_list.h"
#include "result_page.h"
#include "search/image_link.h"
#include "search/link_order.h"
#include "search/page_fetch.h"
#include "support/recording_desktop_services.h"
#include "support/temp_dir.h"
#include "support/test_http_server.h"

namespace quorvane {
namespace {

using Clock = std::chrono::steady_clock;
constexpr size_t kPageSize = 1 << 20;
constexpr int kPages = 5;
constexpr int kListedCounts[] = {300, 1500, 5000, 20000};
constexpr int kLinksAdded = 1000;  // links sent through the tag handler per measurement

// The shared made-up result page, a different one for every start value.
std::string ResultPage(int start) {
  return bench::TResultPageWriter(static_cast<unsigned>(start)).Page(kPageSize);
}

double Seconds(Clock::duration d) { return std::chrono::duration<double>(d).count(); }

double Median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

// Image links of the shape the result pages carry, spread all over the list's order.
std::string RandomLink(std::mt19937& random) {
  std::uniform_int_distribution<int> host(0, 49), number(0, 999999);
  return "http://img" + std::to_string(host(random)) + ".example.com/photos/2019/img" +
         std::to_string(number(random)) + ".jpg";
}

// Counts the paints of the link list and of the count label.
class TPaintCounter : public QObject {
 public:
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->type() == QEvent::Paint) ++counts[watched];
    return false;
  }
  std::map<QObject*, int> counts;
};

int Run(int argc, char** argv) {
  qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  QApplication::setApplicationName("Quorvane");
  const int repetitions = std::max(1, qEnvironmentVariableIntValue("REPETITIONS"));

  std::map<std::string, std::string> pages;
  for (int p = 1; p <= kPages; ++p) pages[std::to_string(20 * p)] = ResultPage(20 * p);
  test::TestHttpServer server;
  server.Server().Get("/images", [&](const httplib::Request& request, httplib::Response& response) {
    response.set_content(pages.at(request.get_param_value("start")), "text/html");
  });
  server.Start();
  std::vector<std::string> addresses;
  for (int p = 1; p <= kPages; ++p) {
    addresses.push_back(server.Url("/images?q=cat&start=" + std::to_string(20 * p)));
  }

  const test::TTempDir settings_dir;
  test::TRecordingDesktopServices services;
  TForm1 form(services, TForm1Options{settings_dir.File("quorvane.ini")});
  form.show();
  QApplication::processEvents();

  TPaintCounter paints;
  form.ListBox1->viewport()->installEventFilter(&paints);
  form.Label2->installEventFilter(&paints);
  std::vector<double> run_times, fetch_times, scan_times;
  int links = 0;
  int list_paints = 0;
  int label_paints = 0;
  long tags = 0;
  for (int r = 0; r < repetitions; ++r) {
    // 1. The whole run, as a click does it.
    form.Edit1->setText(QString::fromStdString(server.Url("/images?q=cat&start=0")));
    form.SpinEdit1->setValue(kPages);
    paints.counts.clear();
    auto started = Clock::now();
    form.imgrefs->click();
    run_times.push_back(Seconds(Clock::now() - started));
    links = form.ListBox1->count();
    list_paints = paints.counts[form.ListBox1->viewport()];
    label_paints = paints.counts[form.Label2];
    if (!services.Messages().isEmpty()) {
      std::fprintf(stderr, "unexpected message: %s\n",
                   services.Messages().front().toStdString().c_str());
      return 1;
    }

    // 2. Fetching alone.
    std::vector<std::string> texts;
    started = Clock::now();
    for (const auto& address : addresses) texts.push_back(FetchPageText(address));
    fetch_times.push_back(Seconds(Clock::now() - started));

    // 3. Cutting into lines and scanning alone, into the same list, without event processing.
    const auto window_handler = form.HTMLParser1.OnFoundTag;
    long tag_count = 0;
    form.HTMLParser1.OnFoundTag = [&](THTMLParser&, std::string_view tag) {
      ++tag_count;
      const std::string link = CutImageLink(tag);
      if (!link.empty() && MatchesFormatList(link, form.Edit3->text().toStdString())) {
        form.ListBox1->Model().InsertSorted(link);
      }
    };
    form.ListBox1->clear();
    QApplication::processEvents();
    started = Clock::now();
    for (const auto& text : texts) {
      TStringList lines;
      lines.SetText(text);
      form.HTMLParser1.HTML().Clear();
      form.HTMLParser1.HTML().Items().swap(lines.Items());
      form.HTMLParser1.Execute();
    }
    scan_times.push_back(Seconds(Clock::now() - started));
    tags = tag_count;
    form.HTMLParser1.OnFoundTag = window_handler;
    if (form.ListBox1->count() != links) {
      std::fprintf(stderr, "the scan alone found %d links, the run %d\n", form.ListBox1->count(),
                   links);
      return 1;
    }
  }

  // 4. One link at a time through the window's tag handler (cut, format test, sorted insert,
  // a pass of events about once a frame) into a list that already holds n links, until the
  // last one is shown: the final pass of events, with its layout and paint, is part of it.
  std::mt19937 random(7);
  std::map<int, double> per_link;
  for (const int listed : kListedCounts) {
    std::vector<double> times;
    for (int r = 0; r < repetitions; ++r) {
      std::vector<std::string> present(static_cast<size_t>(listed));
      for (auto& link : present) link = RandomLink(random);
      SortLinks(present);
      QStringList items;
      for (const auto& link : present) items << QString::fromStdString(link);
      form.ListBox1->clear();
      form.ListBox1->addItems(items);
      std::vector<std::string> result_tags;
      for (int i = 0; i < kLinksAdded; ++i) {
        result_tags.push_back("a href=\"/imgres?imgurl=" + RandomLink(random) +
                              "&amp;imgrefurl=http://www.site1.example.org/gallery/page.html\">");
      }
      QApplication::processEvents();  // laid out and painted before the clock starts

      const auto started = Clock::now();
      for (const auto& tag : result_tags) form.HTMLParser1FoundTag(form.HTMLParser1, tag);
      QApplication::processEvents();
      times.push_back(Seconds(Clock::now() - started) / kLinksAdded);
      if (form.ListBox1->count() != listed + kLinksAdded) {
        std::fprintf(stderr, "%d links listed, not %d\n", form.ListBox1->count(),
                     listed + kLinksAdded);
        return 1;
      }
    }
    per_link[listed] = Median(times);
  }

  const double run = Median(run_times);
  const double fetch = Median(fetch_times);
  const double scan = Median(scan_times);
  std::printf("\"Get image links\": %d pages of %zu bytes, %ld tags, %d links, %d repetitions\n",
              kPages, pages.begin()->second.size(), tags, links, repetitions);
  std::printf("  whole run (median)          %8.3f s   (min %.3f, max %.3f)\n", run,
              *std::min_element(run_times.begin(), run_times.end()),
              *std::max_element(run_times.begin(), run_times.end()));
  std::printf("  fetching alone              %8.3f s\n", fetch);
  std::printf("  scanning alone              %8.3f s   (lines, parser, cut, test, list)\n", scan);
  std::printf("  fetching + scanning         %8.3f s\n", fetch + scan);
  std::printf("  whole run / (fetch + scan)  %8.2f     (goal <= 1.5)\n", run / (fetch + scan));
  std::printf("  paints in the last run: %d of the list, %d of the count label\n", list_paints,
              label_paints);
  std::printf("Cost of one link through the window's tag handler (%d links added, median):\n",
              kLinksAdded);
  double lowest = 1e9, highest = 0;
  for (const auto& [listed, seconds] : per_link) {
    std::printf("  %6d links already listed  %8.2f us a link\n", listed, 1e6 * seconds);
    lowest = std::min(lowest, seconds);
    highest = std::max(highest, seconds);
  }
  std::printf("  largest / smallest          %8.2f     (goal <= 2)\n", highest / lowest);
  return 0;
}

}  // namespace
}  // namespace quorvane

int main(int argc, char** argv) { return quorvane::Run(argc, argv); }
