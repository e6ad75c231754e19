// "Get image links": walks the result pages named by Edit1, scans each with HTMLParser1 and
// collects the image links of its result tags, sorted, in ListBox1.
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
#include "search/empty_run.h"
#include "search/link_scan.h"
#include "search/page_fetch.h"
#include "search/result_pages.h"

namespace quorvane {
namespace {

constexpr char kStartAdded[] = "Start detail missing from URL has been added.";
constexpr char kStepFailed[] = "There has been problem and this function failed";
constexpr char kNoLinks[] = "No image links found!";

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

}  // namespace

void TForm1::imgrefsClick(QObject*) {
  // Events are processed during a run, so the button can be clicked again: the second click is
  // refused, which keeps the running scan's lines and the address it steps through its own.
  if (search_running_) return;
  const TRunFlag running(search_running_);
  imgrefs->setEnabled(false);

  Memo1->clear();
  ListBox1->clear();
  scan_counts_ = {};
  last_page_.reset();
  RunReport->clear();
  RunReport->setToolTip({});  // a download batch's summary
  ListBox2->clear();
  ListBox3->clear();

  std::string address = Edit1->text().toStdString();
  if (CompleteStartDetail(address)) services_.ShowMessage(kStartAdded);
  Edit1->setText(QString::fromStdString(address));
  imgrefs->setEnabled(false);  // Edit1's change handler has just enabled it

  try {
    const int pages = PageCount();
    for (int page = 0; page < pages; ++page) {
      try {
        RunPageStep(address);
      } catch (const TWindowClosed&) {
        throw;  // not a failed page: the run is over
      } catch (...) {
        // Nothing of the step is undone: an address already advanced stays advanced, so the
        // next step asks for the page after the one that failed.
        services_.ShowMessage(kStepFailed);
        if (!ThreadList()) return;  // closed while the message was up
      }
    }
  } catch (const TWindowClosed&) {
    return;  // the window has closed: nobody is left to tell
  }
  if (!ThreadList()) return;  // closed while the first message was up and no page was asked for
  imgrefs->setEnabled(!Edit1->text().isEmpty());
  ShowRunReport();
  if (ListBox1->count() == 0) services_.ShowMessage(kNoLinks);
}

void TForm1::ShowRunReport() {
  std::string report;
  if (ListBox1->count() == 0) {
    report = DiagnoseEmptyRun(last_page_ ? &*last_page_ : nullptr, scan_counts_).text;
  } else {
    report = RefusedSummary(scan_counts_);
  }
  RunReport->setText(QString::fromStdString(report));
}

int TForm1::PageCount() const {
  // The text as typed counts, even below the field's minimum; no number gives the minimum.
  return ParseInt32(SpinEdit1->text().toStdString()).value_or(SpinEdit1->minimum());
}

void TForm1::RunPageStep(std::string& address) {
  address = NextPageAddress(address);
  Edit1->setText(QString::fromStdString(address));
  imgrefs->setEnabled(false);
  ProcessPendingEvents();

  // The transfer blocks for as long as the server takes, up to its time-outs: it runs off the
  // main thread on its own copy of the address, and the window answers meanwhile.
  TFetchedPage page = RunOffMainThread(main_thread_, [address, options = options_.page_fetch] {
    return FetchPage(address, options);
  });
  // The lines are cut as the hidden memo would cut them (CR LF, lone CR, lone LF); the memo
  // itself is left out of the hand-over, which spares a copy of the page through a text widget.
  TStringList lines;
  lines.SetText(page.text);
  last_page_ = std::move(page);  // kept for the report of a run that finds nothing
  HTMLParser1.HTML().Clear();
  HTMLParser1.HTML().Items().swap(lines.Items());
  HTMLParser1.Execute();
  // The page's last links are shown, whenever the last pass of its scan was.
  ProcessPendingEvents();
}

void TForm1::HTMLParser1FoundTag(THTMLParser&, std::string_view tag) {
  // The format list is read afresh for every link, so a change made during a run counts.
  const std::string link = TakeImageLink(tag, Edit3->text().toStdString(), scan_counts_);
  if (!link.empty()) ListBox1->Model().InsertSorted(link);
  // A pass of events and a repaint after every one of a page's thousands of tags would cost far
  // more than the scan: once a frame serves a click between two tags all the same.
  if (event_pace_.Due()) ProcessPendingEvents();
}

void TForm1::ProcessPendingEvents() {
  // The label is brought up to date before the pass, whose paint then shows the current count,
  // and after it, in case a command run in the pass changed the list.
  ShowLinkCount();
  event_pace_.Pass([] { QCoreApplication::processEvents(); });
  // The window closed meanwhile (its thread list is released at close): end the run.
  if (search_running_ && !ThreadList()) throw TWindowClosed{};
  ShowLinkCount();
}

}  // namespace quorvane
