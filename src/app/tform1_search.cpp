// "Get image links": the window's side of the search run. The run (src/search/search_run.h)
// holds the rules; the window hands it a fetch that runs off the main thread, its own scanner
// HTMLParser1 (whose tags pass events about once a frame) and its lists and messages.
#include <QCoreApplication>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSpinBox>

#include "app/link_list.h"
#include "app/tform1.h"
#include "common/string_list.h"
#include "common/text.h"
#include "search/page_fetch.h"
#include "search/search_run.h"

namespace quorvane {
namespace {

// Clears a flag when the run ends, however it ends.
class TRunFlag {
 public:
  explicit TRunFlag(bool& flag) : flag_(flag) { flag_ = true; }
  ~TRunFlag() { flag_ = false; }
  TRunFlag(const TRunFlag&) = delete;
  TRunFlag& operator=(const TRunFlag&) = delete;

 private:
  bool& flag_;
};

QString Q(std::string_view text) {
  return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

}  // namespace

void TForm1::ConnectSearchRun() {
  // The transfer blocks for as long as the server takes, up to its time-outs: it runs off the
  // main thread on its own copy of the address, and the window answers meanwhile.
  search_run_.fetch = [this](const std::string& address, const TPageFetchOptions& options) {
    return RunOffMainThread(main_thread_,
                            [address, options] { return FetchPage(address, options); });
  };
  // The lines go to HTMLParser1 without a copy through the hidden memo.
  search_run_.scan = [this](TStringList& lines) {
    HTMLParser1.HTML().Clear();
    HTMLParser1.HTML().Items().swap(lines.Items());
    HTMLParser1.Execute();
  };
  // The format list is read afresh for every link, so a change made during a run counts.
  search_run_.formats = [this] { return Edit3->text().toStdString(); };
  search_run_.on_message = [this](std::string_view message, std::string_view) {
    services_.ShowMessage(Q(message));
    // The window closed while the message was up: nobody is left to tell.
    if (search_running_ && Closed()) throw TWindowClosed{};
  };
  search_run_.on_address = [this](const std::string& address) {
    Edit1->setText(QString::fromStdString(address));
    imgrefs->setEnabled(false);  // Edit1's change handler has just enabled it
    ProcessPendingEvents();
  };
  search_run_.on_link = [this](const TFoundLink& link) {
    if (link.by_path || !link.referer.empty()) {
      link_origins_[link.image] = {link.image, link.referer, link.by_path};
    }
    ListBox1->Model().InsertSorted(link.image);
  };
  // The page's last links are shown, whenever the last pass of its scan was.
  search_run_.on_step_end = [this](const TPageStepEnd& end) {
    if (end.page && page_cut_note_.empty() && !end.page->transfer.limit_reason.empty()) {
      page_cut_note_ =
          "page " + std::to_string(end.number) + " cut short: " + end.page->transfer.limit_reason;
    }
    if (end.page) ProcessPendingEvents();
  };
}

void TForm1::imgrefsClick(QObject*) {
  // Events are processed during a run, so the button can be clicked again: the second click is
  // refused, which keeps the running scan's lines and the address it steps through its own.
  if (search_running_) return;
  const TRunFlag running(search_running_);
  imgrefs->setEnabled(false);

  Memo1->clear();
  ListBox1->clear();
  link_origins_.clear();
  RunReport->clear();
  RunReport->setToolTip({});  // a download batch's summary
  page_cut_note_.clear();
  ListBox2->clear();
  ListBox3->clear();

  TSearchRunOptions options;
  options.pages = PageCount();
  options.google_basic_page = google_basic_page_;
  options.fetch = options_.page_fetch;
  std::string address = Edit1->text().toStdString();
  // Words instead of an address are a search, on the settings' engine (Bing when it names none
  // that takes a plain query); the run shows the address it made in Edit1.
  if (IsSearchWords(address)) {
    const TSearchEngine* engine = QueryEngineNamed(search_engine_);
    if (!engine) engine = &EngineOf(TEngineKind::kBing);
    address = QueryAddress(*engine, address, search_base_);
    options.engine = engine;
  }
  try {
    search_run_.Run(address, options);
  } catch (const TWindowClosed&) {
    return;  // the window has closed: nobody is left to tell
  }
  imgrefs->setEnabled(!Edit1->text().isEmpty());
  ShowRunReport();
  if (ListBox1->count() == 0) services_.ShowMessage(Q(kNoLinksMessage));
}

void TForm1::ShowRunReport() {
  std::string report = search_run_.Report(ListBox1->count() == 0);
  if (!page_cut_note_.empty()) report += (report.empty() ? "" : "; ") + page_cut_note_;
  RunReport->setText(QString::fromStdString(report));
}

int TForm1::PageCount() const {
  // The text as typed counts, even below the field's minimum; no number gives the minimum.
  return ParseInt32(SpinEdit1->text().toStdString()).value_or(SpinEdit1->minimum());
}

void TForm1::HTMLParser1FoundTag(THTMLParser& sender, std::string_view tag) {
  search_run_.TakeTag(tag, sender.InComment());  // a link kept goes to ListBox1 at its sorted place
  // A pass of events and a repaint after every one of a page's thousands of tags would cost far
  // more than the scan: once a frame serves a click between two tags all the same.
  if (event_pace_.Due()) ProcessPendingEvents();
}

void TForm1::ProcessPendingEvents() {
  // The label is brought up to date before the pass, whose paint then shows the current count,
  // and after it, in case a command run in the pass changed the list.
  ShowLinkCount();
  event_pace_.Pass([] { QCoreApplication::processEvents(); });
  // The window closed meanwhile: end the run.
  if (search_running_ && Closed()) throw TWindowClosed{};
  ShowLinkCount();
}

}  // namespace quorvane
