// The download batch of the main window: "Download" (Button1Click), one worker per accepted
// link, the workers' reports and their end report (ThreadDone). STOP sits with the close query
// in tform1.cpp.
#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QProgressBar>
#include <algorithm>

#include "app/tform1.h"
#include "common/image_format.h"
#include "download/batch_names.h"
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
  if (count == 0 || !thread_list_) return;  // nothing to do, or the window has closed
  ListBox2->clear();
  ListBox3->clear();
  ShowHourglass();
  ProgressBar1->setMaximum(count);
  ProgressBar1->setValue(count);
  // No events are processed until the loop ends, so the fields cannot change under it; workers
  // that finish early wait with their reports.
  const std::string folder = Edit2->text().toStdString();
  const std::string formats = Edit3->text().toStdString();
  for (int i = 0; i < count; ++i) {
    const std::string link = ListBox1->item(i)->text().toStdString();
    if (link.empty()) continue;  // its number is used up all the same
    const std::string path = TargetPath(folder, i, link);
    if (MatchesFormatList(path, formats)) {
      StartDownloadThread(link, path);
    } else {
      ListBox2->addItem(ToQ(link));
    }
  }
  if (thread_list_->empty()) ShowDefaultCursor();
}

void TForm1::StartDownloadThread(const std::string& link, const std::string& path) {
  tdownloadthread::TReports reports;
  reports.outcome = [this](tdownloadthread& worker, bool ok) { ApplyDownloadOutcome(worker, ok); };
  reports.failure = [this](tdownloadthread& worker) { ShowDownloadFailure(worker); };
  // Throws when the system refuses a thread: the batch ends at this link, started workers go on.
  tdownloadthread* worker =
      tdownloadthread::CreateSuspended(download_settings_, main_thread_, std::move(reports));
  try {
    worker->ImageURL = link;
    worker->FileName = path;
    worker->Net = options_.net;
    worker->OnTerminate = [this](tdownloadthread& done) { ThreadDone(&done); };
    thread_list_->push_back(worker);
  } catch (...) {
    worker->Abandon();
    throw;
  }
  Label1->setText(ThreadsActiveText(thread_list_->size()));
  worker->Start();
}

void TForm1::ApplyDownloadOutcome(tdownloadthread& worker, bool ok) {
  if (ok) {
    ListBox3->addItem(ToQ(worker.FileName));
    Label3->setText(QString("Downloaded images = %1").arg(ListBox3->count()));
  } else {
    ListBox2->addItem(ToQ(worker.ImageURL));
  }
}

void TForm1::ShowDownloadFailure(tdownloadthread& worker) {
  services_.ShowMessage(ToQ(worker.ImageURL + "   Failed"));
}

void TForm1::ThreadDone(tdownloadthread* sender) {
  if (!thread_list_) return;  // the window has closed
  auto& list = *thread_list_;
  if (const auto found = std::find(list.begin(), list.end(), sender); found != list.end()) {
    list.erase(found);
  }
  // A second batch may have lowered the maximum below the count: the bar then shows full.
  SetBarPosition(*ProgressBar1, std::min(static_cast<int>(list.size()), ProgressBar1->maximum()));
  Label1->setText(ThreadsActiveText(list.size()));
  if (list.empty()) ShowDefaultCursor();
  // Reports of other workers that are waiting run here, nested inside this one, at most once a
  // frame: hundreds of end reports in a row (a batch of small files, STOP at close) would
  // otherwise each pay for a pass of events and a paint. The ones skipped run with the next pass.
  event_pace_.PassIfDue([this] { main_thread_->ProcessPending(); });
}

}  // namespace quorvane
