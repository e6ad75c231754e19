// The download batch of the main window: "Download" (Button1Click), one worker per accepted
// link, the workers' reports and their end report (ThreadDone). The numbering, naming, workers and
// counts live in the core's TDownloadBatch; the window draws them. STOP sits with the close query
// in tform1.cpp.
#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QProgressBar>
#include <QPushButton>
#include <algorithm>
#include <string>
#include <vector>

#include "app/link_list.h"
#include "app/tform1.h"
#include "common/folder_files.h"
#include "download/download_thread.h"

namespace quorvane {
namespace {

QString ToQ(const std::string& text) { return QString::fromStdString(text); }

// The screen cursor is one setting, not a stack: the batch sets the hourglass, and the last end
// report (or a batch that started nothing) puts the default back.
void ShowHourglass() {
  if (QApplication::overrideCursor()) {
    QApplication::changeOverrideCursor(Qt::WaitCursor);
  } else {
    QApplication::setOverrideCursor(Qt::WaitCursor);
  }
}

void ShowDefaultCursor() {
  while (QApplication::overrideCursor()) QApplication::restoreOverrideCursor();
}

// QProgressBar repaints itself at once on every visible step, and hundreds of end reports in a
// row would each pay for a paint. The new position is painted by the next pass of events
// instead, where the paints of many reports run together.
void SetBarPosition(QProgressBar& bar, int position) {
  const bool updates_enabled = bar.updatesEnabled();
  bar.setUpdatesEnabled(false);
  bar.setValue(position);
  bar.setUpdatesEnabled(updates_enabled);
  bar.update();
}

QString ThreadsActiveText(size_t count) {
  return QString("Threads active = %1").arg(static_cast<qulonglong>(count));
}

}  // namespace

void TForm1::Button1Click(QObject*) {
  const int count = ListBox1->count();
  if (count == 0 || Closed()) return;  // nothing to do, or the window has closed
  if (batch_running_) return;          // one batch at a time; the button is disabled meanwhile
  // One look at the folder before any transfer: a folder that cannot take the files is said
  // once, and nothing starts.
  const std::string folder = Edit2->text().toStdString();
  if (const std::string error = FolderWriteError(folder); !error.empty()) {
    services_.ShowMessage(ToQ("Nothing was downloaded: " + error));
    return;
  }
  ListBox2->clear();
  ListBox3->clear();
  RunReport->clear();
  RunReport->setToolTip({});
  ShowHourglass();
  SetBatchRunning(true);
  ProgressBar1->setMaximum(count);
  ProgressBar1->setValue(count);
  // No events are processed until the batch has started, so the fields cannot change under it;
  // workers that finish early wait with their reports.
  std::vector<TBatchLink> links;
  links.reserve(static_cast<size_t>(count));
  for (int i = 0; i < count; ++i) {
    const std::string& link = ListBox1->Model().At(i);
    const auto origin = link_origins_.find(link);
    links.push_back(origin != link_origins_.end() ? origin->second : TBatchLink{link, {}, false});
  }
  // Throws when the system refuses a thread: the batch ends at that link, started workers go on
  // and the window shows them as it shows a batch that started whole.
  try {
    batch_->Start(links, folder, Edit3->text().toStdString());
  } catch (...) {
    ShowBatchStarted();
    throw;
  }
  ShowBatchStarted();
}

void TForm1::ShowBatchStarted() {
  if (!batch_->Busy()) {
    EndBatch();
    return;
  }
  // The links waiting for their turn (their host's limit, the descriptors) count as running.
  Label1->setText(ThreadsActiveText(batch_->Workers().size() + batch_->Waiting()));
}

void TForm1::SetBatchRunning(bool running) {
  batch_running_ = running;
  Button1->setEnabled(!running && !Edit2->text().isEmpty());
  Button4->setVisible(running);
}

void TForm1::EndBatch() {
  ShowDefaultCursor();
  if (!batch_running_) return;
  SetBatchRunning(false);
  // The connections kept for the next file of a host would otherwise hold a worker of each
  // server until it gives up on them.
  if (options_.net.share) options_.net.share->CloseIdle();
  QString report = QString("%1 downloaded").arg(batch_->Downloaded());
  if (const std::string failed = FailureSummary(batch_->Failures()); !failed.empty()) {
    report += ", " + ToQ(failed);
  }
  RunReport->setText(report);
  RunReport->setToolTip(report);  // the whole of it, where the bar cuts it short
}

TDownloadBatch::TEvents TForm1::DownloadBatchEvents() {
  TDownloadBatch::TEvents events;
  events.refused = [this](const TBatchItem& item) {
    AddFailedItem(item.link, RefusedReason(item));
  };
  events.started = [this](tdownloadthread&) {
    Label1->setText(ThreadsActiveText(batch_->Workers().size() + batch_->Waiting()));
  };
  events.outcome = [this](tdownloadthread& worker, bool ok) { DownloadOutcome(worker, ok); };
  events.failure = [this](tdownloadthread& worker) { DownloadFailure(worker); };
  events.ended = [this](tdownloadthread& worker) { ThreadDone(&worker); };
  return events;
}

void TForm1::DownloadOutcome(tdownloadthread& worker, bool ok) {
  if (ok) {
    // The name the file actually took: a taken name gives way to "0_x (2).jpg".
    ListBox3->addItem(ToQ(worker.Report.path));
    Label3->setText(QString("Downloaded images = %1").arg(ListBox3->count()));
  } else {
    AddFailedItem(worker.ImageURL, worker.Report.failure);
  }
}

void TForm1::DownloadFailure(tdownloadthread& worker) {
  // The file could not be written: a failure like any other, listed with its reason.
  AddFailedItem(worker.ImageURL, worker.Report.failure);
}

void TForm1::AddFailedItem(const std::string& link, const std::string& reason) {
  auto* item = new QListWidgetItem(ToQ(link));
  item->setToolTip(ToQ(reason.empty() ? std::string("failed") : reason));
  ListBox2->addItem(item);
}

void TForm1::ThreadDone(tdownloadthread*) {
  // The batch has already taken the worker off its list (nothing when STOP had released it).
  if (Closed()) return;
  // Links waiting for a free descriptor count as running: they will run without a new click.
  const size_t active = batch_->Workers().size() + batch_->Waiting();
  // A second batch may have lowered the maximum below the count: the bar then shows full.
  SetBarPosition(*ProgressBar1, std::min(static_cast<int>(active), ProgressBar1->maximum()));
  Label1->setText(ThreadsActiveText(active));
  if (active == 0) EndBatch();
  // Reports of other workers that are waiting run here, nested inside this one, at most once a
  // frame: hundreds of end reports in a row (a batch of small files, STOP at close) would
  // otherwise each pay for a pass of events and a paint. The ones skipped run with the next pass.
  event_pace_.PassIfDue([this] { main_thread_->ProcessPending(); });
}

}  // namespace quorvane
