// "Get URL": the address of the image search page a running browser shows, into Edit1.
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <memory>

#include "app/link_list.h"
#include "app/tform1.h"
#include "browser/browser_url.h"

namespace quorvane {
namespace {

constexpr char kNoSearchURL[] = "You haven't got a Google Images search URL in your browser!";

}  // namespace

void TForm1::ConnectBrowserHandlers() {
  connect(Button2, &QPushButton::clicked, this,
          [this] { Guard([this] { Button2Click(Button2); }); });
}

void TForm1::Button2Click(QObject*) {
  if (url_lookup_running_) return;  // the lookup under way will answer
  url_lookup_running_ = true;
  // Reset however the lookup ends, a closed window included.
  const std::unique_ptr<bool, void (*)(bool*)> running(&url_lookup_running_,
                                                       [](bool* flag) { *flag = false; });
  Memo1->clear();
  ListBox1->clear();
  link_origins_.clear();
  ListBox3->clear();
  ListBox2->clear();
  // Also when empty: Edit1's change handler then disables "Get image links".
  Edit1->setText(QString::fromStdString(FindSearchURL()));
}

std::string TForm1::FindSearchURL() {
  // The whole lookup is this one call, bounded by its own deadline; it reads files that may sit
  // on a slow or stuck disk, so it runs off the main thread while the window answers.
  const TSearchURLResult result = RunOffMainThread(
      main_thread_, [browser = options_.browser] { return quorvane::FindSearchURL(browser); });
  if (result.rejected) services_.ShowMessage(kNoSearchURL);
  return result.address;
}

}  // namespace quorvane
