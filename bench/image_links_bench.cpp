// A whole "Get image links" run through the real window (offscreen, shown) of five generated
// 1 MB result pages from a local server, and where its time goes. The same pages are also
// fetched alone, and scanned alone through the same parser into the same list with a tag handler
// that does what the window's does minus the event processing and label update; what the run
// costs beyond those two is the price of keeping the window live after every tag.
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
#include <string>
#include <vector>

#include "app/sorted_links.h"
#include "app/tform1.h"
#include "common/image_format.h"
#include "common/string_list.h"
#include "result_page.h"
#include "search/image_link.h"
#include "search/page_fetch.h"
#include "support/recording_desktop_services.h"
#include "support/temp_dir.h"
#include "support/test_http_server.h"

namespace quorvane {
namespace {

using Clock = std::chrono::steady_clock;
constexpr size_t kPageSize = 1 << 20;
constexpr int kPages = 5;

// The shared made-up result page, a different one for every start value.
std::string ResultPage(int start) {
  return bench::TResultPageWriter(static_cast<unsigned>(start)).Page(kPageSize);
}

double Seconds(Clock::duration d) { return std::chrono::duration<double>(d).count(); }

double Median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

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

  // Counts the paints of the link list and of the count label during a run.
  class TPaintCounter : public QObject {
   public:
    bool eventFilter(QObject* watched, QEvent* event) override {
      if (event->type() == QEvent::Paint) ++counts[watched];
      return false;
    }
    std::map<QObject*, int> counts;
  } paints;
  form.ListBox1->viewport()->installEventFilter(&paints);
  form.Label2->installEventFilter(&paints);
  std::vector<double> run_times, fetch_times, scan_times, events_times;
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

    // 3. Cutting into lines and scanning alone, into the same list, without event processing;
    // 4. the same with the event processing after every tag but no label update.
    const auto window_handler = form.HTMLParser1.OnFoundTag;
    for (const bool process_events : {false, true}) {
      long tag_count = 0;
      form.HTMLParser1.OnFoundTag = [&](THTMLParser&, std::string_view tag) {
        ++tag_count;
        const std::string link = CutImageLink(tag);
        if (!link.empty() && MatchesFormatList(link, form.Edit3->text().toStdString())) {
          InsertSortedLink(*form.ListBox1, link);
        }
        if (process_events) QCoreApplication::processEvents();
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
      (process_events ? events_times : scan_times).push_back(Seconds(Clock::now() - started));
      tags = tag_count;
      if (form.ListBox1->count() != links) {
        std::fprintf(stderr, "the scan alone found %d links, the run %d\n", form.ListBox1->count(),
                     links);
        return 1;
      }
    }
    form.HTMLParser1.OnFoundTag = window_handler;
  }

  const double run = Median(run_times);
  const double fetch = Median(fetch_times);
  const double scan = Median(scan_times);
  const double with_events = Median(events_times);
  const double outside = std::max(0.0, run - fetch - scan);
  const double events = std::max(0.0, with_events - scan);
  const double labels = std::max(0.0, run - fetch - with_events);
  std::printf("\"Get image links\": %d pages of %zu bytes, %ld tags, %d links, %d repetitions\n",
              kPages, pages.begin()->second.size(), tags, links, repetitions);
  std::printf("  whole run (median)             %8.3f s   (min %.3f, max %.3f)\n", run,
              *std::min_element(run_times.begin(), run_times.end()),
              *std::max_element(run_times.begin(), run_times.end()));
  std::printf("  fetching alone                 %8.3f s\n", fetch);
  std::printf("  scanning alone                 %8.3f s   (lines, parser, cut, test, list)\n",
              scan);
  std::printf("  outside fetching and scanning  %8.3f s = %.1f %% of the run, %.1f us a tag\n",
              outside, 100.0 * outside / run, 1e6 * outside / tags);
  std::printf("    event processing after tags  %8.3f s = %.1f %%   (%d paints of the list)\n",
              events, 100.0 * events / run, list_paints);
  std::printf("    label updates                %8.3f s = %.1f %%   (%d paints of the label)\n",
              labels, 100.0 * labels / run, label_paints);
  return 0;
}
}  // namespace
}  // namespace quorvane

int main(int argc, char** argv) { return quorvane::Run(argc, argv); }
