// The download batch through the real window, offscreen, against a server on 127.0.0.1.
#include <gtest/gtest.h>

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QProgressBar>
#include <QPushButton>
#include <QSpinBox>
#include <QTest>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <functional>
#include <mutex>
#include <thread>

#include "app/form_fixture.h"
#include "app/link_list.h"
#include "download/download_thread.h"
#include "support/gate.h"
#include "support/pump_events.h"
#include "support/test_http_server.h"

// Readable failures: gtest would print a QString as its bytes.
void PrintTo(const QString& text, std::ostream* out) { *out << '"' << text.toStdString() << '"'; }

namespace quorvane {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using test::PumpUntil;
using test::ReadFileText;
using test::WriteFileText;

std::string ImageBody(const std::string& name) { return "image bytes of " + name; }

QStringList Items(const QListWidget* list) {
  QStringList items;
  for (int i = 0; i < list->count(); ++i) items << list->item(i)->text();
  return items;
}

class DownloadBatchTest : public testing::Test, public test::FormFixture {
 protected:
  void SetUp() override {
    server_.Serve({{R"(/missing/(.*))", 404, "text/plain", "not here"}});
    auto& http = server_.Server();
    http.Get(R"(/img/(.*))", [](const httplib::Request& request, httplib::Response& response) {
      response.set_content(ImageBody(request.matches[1]), "image/jpeg");
    });
    http.Get(R"(/gate/(.*))", [this](const httplib::Request& request, httplib::Response& response) {
      gate_.WaitOpen();
      response.set_content("held " + ImageBody(request.matches[1]), "image/jpeg");
    });
    // A host that refuses hot-linking, and an image search that lists its images with their page.
    http.Get(R"(/guarded/(.*))",
             [this](const httplib::Request& request, httplib::Response& response) {
               if (request.get_header_value("Referer") != server_.Url("/gallery.html")) {
                 response.status = 403;
                 return;
               }
               response.set_content(ImageBody(request.matches[1]), "image/jpeg");
             });
    http.Get("/images/async", [this](const httplib::Request&, httplib::Response& response) {
      std::string page;
      for (const char* name : {"cat.jpg?w=800", "dog.jpg?w=800#x", "owl.webp?w=800"}) {
        page += "<a class=\"iusc\" m=\"{&quot;murl&quot;:&quot;" + server_.Url("/guarded/") + name +
                "&quot;,&quot;purl&quot;:&quot;" + server_.Url("/gallery.html") +
                "&quot;}\"></a>\n";
      }
      response.set_content(page, "text/html");
    });
    server_.Start(32);
    baseline_ = tdownloadthread::Running();
    fs::create_directory(Folder());
  }

  void TearDown() override {
    gate_.Open();
    if (form) form->MainThread().Close();  // releases workers waiting on a queue nobody drains
    // Workers outlive what they report to; let them end before the next test counts them.
    EXPECT_TRUE(PumpUntil([this] { return tdownloadthread::Running() == baseline_; }, 30s));
    while (QApplication::overrideCursor()) QApplication::restoreOverrideCursor();
  }

  fs::path Folder() const { return dir.Path() / "pics"; }

  TForm1& Form(const std::string& folder_text) {
    TForm1& form = CreateForm();
    form.Edit2->setText(QString::fromStdString(folder_text));
    form.show();
    return form;
  }

  // Fills the link list as the search would; links are given in their sorted order.
  void SetLinks(TForm1& form, const QStringList& links) {
    form.ListBox1->clear();
    form.ListBox1->addItems(links);
  }

  QString Url(const std::string& path) { return QString::fromStdString(server_.Url(path)); }

  bool WaitForBatchEnd(TForm1& form, std::chrono::milliseconds limit = 30s) {
    return PumpUntil(
        [&] { return form.ThreadList()->empty() && tdownloadthread::Running() == baseline_; },
        limit);
  }

  bool WaitForRequests(size_t count) {
    return PumpUntil([&] { return server_.Requests().size() >= count; }, 10s);
  }

  static bool Hourglass() {
    return QApplication::overrideCursor() &&
           QApplication::overrideCursor()->shape() == Qt::WaitCursor;
  }

  test::TGate gate_;  // outlives the server, whose handlers wait on it
  test::TestHttpServer server_;
  int baseline_ = 0;
};

TEST_F(DownloadBatchTest, NamesAndPaths) {
  // The folder text lacks its "/": the files still land inside the folder.
  TForm1& form = Form(Folder().string());
  const QString long_name = "abcdefghijklmnopqrstuvwxyz0123456789.jpg";  // 40 characters
  SetLinks(form, {"",  // an empty item uses up number 0
                  Url("/dir/"), Url("/img/") + long_name, Url("/img/cat.JPG"),
                  Url("/img/photo.jpg?w=1")});
  form.Button1->click();
  ASSERT_TRUE(WaitForBatchEnd(form));

  const std::string folder = Folder().string() + "/";
  const std::string cut_name = "hijklmnopqrstuvwxyz0123456789.jpg";
  EXPECT_EQ(Items(form.ListBox2), (QStringList{Url("/dir/"), Url("/img/photo.jpg?w=1")}));
  QStringList done = Items(form.ListBox3);  // in the order the downloads ended
  done.sort();
  EXPECT_EQ(done, (QStringList{QString::fromStdString(folder + "2_" + cut_name),
                               QString::fromStdString(folder + "3_cat.JPG")}));
  EXPECT_EQ(ReadFileText(folder + "2_" + cut_name), ImageBody(long_name.toStdString()));
  EXPECT_EQ(ReadFileText(folder + "3_cat.JPG"), ImageBody("cat.JPG"));
  size_t files = 0;
  for (const auto& entry : fs::directory_iterator(Folder())) {
    ++files;
    EXPECT_TRUE(entry.is_regular_file()) << entry.path();
  }
  EXPECT_EQ(files, 2u);
  EXPECT_FALSE(fs::exists(Folder().string() + "2_" + cut_name)) << "file beside the folder";
  // Only the accepted links were fetched.
  EXPECT_EQ(server_.Requests().size(), 2u);
  EXPECT_EQ(form.Label3->text(), "Downloaded images = 2");
  EXPECT_TRUE(services.calls.empty());
}

// The links of an image search today carry a query and sit on pages of their own: each file is
// named by the address's path, and asked for with its page as Referer. A link the user adds
// keeps the old rule.
TEST_F(DownloadBatchTest, AnEnginesImagesAreNamedByTheirPathAndSendTheirPage) {
  TForm1& form = Form(Folder().string());
  form.Edit3->setText(".jpg");
  form.Edit1->setText(QString::fromStdString(server_.Url("/images/async?q=cats")));
  form.SpinEdit1->setValue(1);
  form.imgrefs->click();
  ASSERT_EQ(form.ListBox1->count(), 2) << form.RunReport->text().toStdString();
  form.ListBox1->addItem(Url("/guarded/elk.jpg"));  // typed in: no page known
  form.Button1->click();
  ASSERT_TRUE(WaitForBatchEnd(form));

  const std::string folder = Folder().string() + "/";
  QStringList done = Items(form.ListBox3);
  done.sort();
  EXPECT_EQ(done, (QStringList{QString::fromStdString(folder + "0_cat.jpg"),
                               QString::fromStdString(folder + "1_dog.jpg")}));
  EXPECT_EQ(ReadFileText(folder + "0_cat.jpg"), ImageBody("cat.jpg"));
  EXPECT_EQ(Items(form.ListBox2), QStringList{Url("/guarded/elk.jpg")});
  EXPECT_EQ(form.ListBox2->item(0)->toolTip(), "HTTP 403");
}

TEST_F(DownloadBatchTest, NoLinkPasses) {
  TForm1& form = Form(Folder().string() + "/");
  form.ListBox2->addItem("from before");
  form.ListBox3->addItem("from before");
  const QStringList links = {Url("/img/a.txt"), Url("/img/b/"), Url("/img/c.jpg?x")};
  SetLinks(form, links);
  form.Button1->click();
  EXPECT_EQ(Items(form.ListBox2), links);
  EXPECT_EQ(form.ListBox3->count(), 0);
  EXPECT_EQ(form.ProgressBar1->maximum(), 3);
  EXPECT_EQ(form.ProgressBar1->value(), 3);
  EXPECT_EQ(form.Label1->text(), "Active threads = 0");
  EXPECT_EQ(QApplication::overrideCursor(), nullptr);
  EXPECT_TRUE(form.ThreadList()->empty());
  EXPECT_TRUE(server_.Requests().empty());
}

TEST_F(DownloadBatchTest, EmptyListDoesNothing) {
  TForm1& form = Form(Folder().string() + "/");
  form.ListBox2->addItem("kept");
  form.Button1->click();
  EXPECT_EQ(Items(form.ListBox2), QStringList{"kept"});
  EXPECT_EQ(form.ProgressBar1->value(), 0);
  EXPECT_EQ(QApplication::overrideCursor(), nullptr);
}

TEST_F(DownloadBatchTest, CountersAndBarCountDown) {
  TForm1& form = Form(Folder().string() + "/");
  form.Label3->setText("Downloaded images = 9");  // the last batch's count stays until a success
  SetLinks(form, {Url("/img/a.jpg"), Url("/img/b.txt"), Url("/img/c.jpg"), Url("/missing/d.jpg"),
                  Url("/missing/e.jpg")});
  std::vector<int> bar;
  QObject::connect(form.ProgressBar1, &QProgressBar::valueChanged,
                   [&](int value) { bar.push_back(value); });
  form.Button1->click();
  // The batch processed no events: every worker still counts, whatever it has done meanwhile.
  EXPECT_EQ(form.Label1->text(), "Threads active = 4");
  EXPECT_EQ(form.Label3->text(), "Downloaded images = 9");
  EXPECT_EQ(form.ProgressBar1->maximum(), 5);
  EXPECT_EQ(form.ProgressBar1->value(), 5);
  EXPECT_TRUE(Hourglass());
  ASSERT_TRUE(WaitForBatchEnd(form));
  ASSERT_GE(bar.size(), 5u);
  EXPECT_EQ(std::vector<int>(bar.end() - 5, bar.end()), (std::vector<int>{5, 3, 2, 1, 0}));
  EXPECT_EQ(form.Label1->text(), "Threads active = 0");
  EXPECT_EQ(form.Label3->text(), "Downloaded images = 2");
  EXPECT_EQ(QApplication::overrideCursor(), nullptr);
  QStringList failed = Items(form.ListBox2);
  failed.sort();
  EXPECT_EQ(failed, (QStringList{Url("/img/b.txt"), Url("/missing/d.jpg"), Url("/missing/e.jpg")}));
  // Each failed item says why as its tooltip, and the status bar sums them up.
  for (int row = 0; row < form.ListBox2->count(); ++row) {
    const QListWidgetItem* item = form.ListBox2->item(row);
    EXPECT_EQ(item->toolTip(),
              item->text().endsWith(".txt") ? "left out by the format list (.txt)" : "HTTP 404")
        << item->text().toStdString();
  }
  EXPECT_EQ(form.RunReport->text(),
            "2 downloaded, 3 failed: HTTP 404 \u00d72, left out by the format list (.txt) \u00d71");
  EXPECT_EQ(form.RunReport->toolTip(), form.RunReport->text());
  QStringList done = Items(form.ListBox3);
  done.sort();
  const QString folder = QString::fromStdString(Folder().string());
  EXPECT_EQ(done, (QStringList{folder + "/0_a.jpg", folder + "/2_c.jpg"}));
}

// One batch at a time: "Download" is disabled and STOP shows while a batch runs; STOP ends the
// batch for the window and puts both back.
TEST_F(DownloadBatchTest, OneBatchAtATimeAndStopEndsIt) {
  TForm1& form = Form(Folder().string() + "/");
  EXPECT_TRUE(form.Button1->isEnabled());
  EXPECT_TRUE(form.Button4->isHidden());
  SetLinks(form, {Url("/gate/a.jpg"), Url("/gate/b.jpg"), Url("/gate/c.jpg")});
  form.Button1->click();
  ASSERT_TRUE(WaitForRequests(3));
  EXPECT_FALSE(form.Button1->isEnabled());
  EXPECT_TRUE(form.Button4->isVisible());
  EXPECT_EQ(form.Button4->geometry(), QRect(634, 224, 77, 25)) << "at its place";
  form.Edit2->setText(QString::fromStdString(Folder().string()));  // a change keeps it disabled
  EXPECT_FALSE(form.Button1->isEnabled());

  // Neither the button nor the handler starts a second batch.
  form.Button1->click();
  form.Button1Click(form.Button1);
  EXPECT_EQ(form.Label1->text(), "Threads active = 3");
  QApplication::processEvents();
  EXPECT_EQ(server_.Requests().size(), 3u);

  QTest::mouseClick(form.Button4, Qt::LeftButton);
  EXPECT_TRUE(form.ThreadList()->empty());
  EXPECT_TRUE(form.Button1->isEnabled());
  EXPECT_TRUE(form.Button4->isHidden());
  gate_.Open();
  ASSERT_TRUE(WaitForBatchEnd(form));
  EXPECT_EQ(server_.Requests().size(), 3u);
  EXPECT_TRUE(form.Button4->isHidden());
}

TEST_F(DownloadBatchTest, TheEndOfTheBatchPutsTheButtonsBack) {
  TForm1& form = Form(Folder().string() + "/");
  SetLinks(form, {Url("/img/a.jpg"), Url("/missing/b.jpg")});
  form.Button1->click();
  EXPECT_FALSE(form.Button1->isEnabled());
  EXPECT_FALSE(form.Button4->isHidden());
  ASSERT_TRUE(WaitForBatchEnd(form));
  EXPECT_TRUE(form.Button1->isEnabled());
  EXPECT_TRUE(form.Button4->isHidden());
  // A batch that starts nothing ends at once.
  SetLinks(form, {Url("/img/a.txt")});
  form.Button1->click();
  EXPECT_TRUE(form.Button1->isEnabled());
  EXPECT_TRUE(form.Button4->isHidden());
  EXPECT_EQ(form.RunReport->text(),
            "0 downloaded, 1 failed: left out by the format list (.txt) \u00d71");
}

// A folder that cannot take the files is said once, and nothing starts.
TEST_F(DownloadBatchTest, AFolderThatCannotBeWrittenStopsTheBatchBeforeAnyTransfer) {
  const std::string missing = (dir.Path() / "no such folder").string() + "/";
  WriteFileText((dir.Path() / "a file").string(), "x");
  const struct {
    std::string folder;
    std::string message;
  } cases[] = {{missing, "Nothing was downloaded: the folder does not exist: " + missing},
               {(dir.Path() / "a file").string(),
                "Nothing was downloaded: not a folder: " + (dir.Path() / "a file").string()}};
  for (const auto& c : cases) {
    services.calls.clear();
    TForm1& form = Form(c.folder);
    form.ListBox2->addItem("kept");
    QStringList links;
    for (int i = 0; i < 18; ++i) links << Url("/img/" + std::to_string(i) + ".jpg");
    SetLinks(form, links);
    form.Button1->click();
    EXPECT_EQ(services.Messages(), QStringList{QString::fromStdString(c.message)});
    EXPECT_EQ(Items(form.ListBox2), QStringList{"kept"});
    EXPECT_TRUE(form.Button1->isEnabled());
    EXPECT_TRUE(form.Button4->isHidden());
    EXPECT_EQ(QApplication::overrideCursor(), nullptr);
    QApplication::processEvents();
    EXPECT_TRUE(server_.Requests().empty());
  }
}

TEST_F(DownloadBatchTest, StopWithoutWorkersChangesNothing) {
  TForm1& form = Form(Folder().string() + "/");
  form.ProgressBar1->setValue(40);
  form.Button4->click();
  EXPECT_EQ(form.Label1->text(), "Active threads = 0");
  EXPECT_EQ(form.ProgressBar1->value(), 40);
}

TEST_F(DownloadBatchTest, StopReleasesWorkersThatGoOn) {
  TForm1& form = Form(Folder().string() + "/");
  SetLinks(form, {Url("/gate/a.jpg"), Url("/gate/b.jpg"), Url("/gate/c.jpg")});
  form.Button1->click();
  ASSERT_TRUE(WaitForRequests(3));
  form.Button4->click();
  EXPECT_TRUE(form.ThreadList()->empty());
  EXPECT_EQ(form.Label1->text(), "Threads active = 0");
  EXPECT_EQ(form.ProgressBar1->value(), 0);
  EXPECT_EQ(QApplication::overrideCursor(), nullptr);

  // The workers were not stopped: they finish, report their outcome, and end a second time,
  // which only sets the displays again.
  gate_.Open();
  ASSERT_TRUE(WaitForBatchEnd(form));
  EXPECT_EQ(form.ListBox3->count(), 3);
  EXPECT_EQ(form.Label1->text(), "Threads active = 0");
  EXPECT_EQ(form.ProgressBar1->value(), 0);
  EXPECT_EQ(QApplication::overrideCursor(), nullptr);
}

// Links waiting for their host count as running, and STOP ends them at once with the rest:
// they are never tried.
TEST_F(DownloadBatchTest, LinksWaitingForTheirHostCountAndStopAtOnce) {
  WriteFileText(SettingsPath(), "[Settings]\nPerHost=1\n");
  TForm1& form = Form(Folder().string() + "/");
  SetLinks(form, {Url("/gate/a.jpg"), Url("/gate/b.jpg"), Url("/gate/c.jpg")});
  form.Button1->click();
  ASSERT_TRUE(WaitForRequests(1));
  EXPECT_EQ(form.Label1->text(), "Threads active = 3");
  form.Button4->click();
  EXPECT_TRUE(form.ThreadList()->empty());
  EXPECT_EQ(form.Label1->text(), "Threads active = 0");
  EXPECT_TRUE(form.Button1->isEnabled());
  EXPECT_EQ(QApplication::overrideCursor(), nullptr);
  gate_.Open();
  ASSERT_TRUE(WaitForBatchEnd(form));
  EXPECT_EQ(server_.Requests().size(), 1u);
  EXPECT_EQ(form.ListBox3->count(), 1);
  EXPECT_EQ(form.Label1->text(), "Threads active = 0");
}

TEST_F(DownloadBatchTest, TwoHundredWorkersAllReport) {
  TForm1& form = Form(Folder().string() + "/");
  QStringList links;
  for (int i = 0; i < 200; ++i) links << Url("/img/" + std::to_string(1000 + i) + ".jpg");
  SetLinks(form, links);
  form.Button1->click();
  EXPECT_EQ(form.Label1->text(), "Threads active = 200");
  ASSERT_TRUE(WaitForBatchEnd(form, 60s));
  EXPECT_EQ(form.ListBox3->count(), 200);
  EXPECT_EQ(form.ListBox2->count(), 0);
  EXPECT_EQ(form.Label3->text(), "Downloaded images = 200");
  EXPECT_EQ(form.Label1->text(), "Threads active = 0");
  EXPECT_EQ(form.ProgressBar1->value(), 0);
  EXPECT_EQ(QApplication::overrideCursor(), nullptr);
  for (int i = 0; i < 200; ++i) {
    const std::string name = std::to_string(1000 + i) + ".jpg";
    ASSERT_EQ(ReadFileText((Folder() / (std::to_string(i) + "_" + name)).string()),
              ImageBody(name));
  }
}

// The folder goes away during the batch: the file that cannot be written is a failure like any
// other, listed with its reason, and no box is shown.
TEST_F(DownloadBatchTest, AFileThatCannotBeWrittenIsListedWithItsReason) {
  TForm1& form = Form(Folder().string() + "/");
  SetLinks(form, {Url("/gate/a.jpg"), Url("/gate/b.jpg")});
  form.Button1->click();
  ASSERT_TRUE(WaitForRequests(2));
  fs::remove_all(Folder());
  gate_.Open();
  ASSERT_TRUE(WaitForBatchEnd(form));
  QStringList failed = Items(form.ListBox2);
  failed.sort();
  EXPECT_EQ(failed, (QStringList{Url("/gate/a.jpg"), Url("/gate/b.jpg")}));
  for (int row = 0; row < form.ListBox2->count(); ++row) {
    EXPECT_FALSE(form.ListBox2->item(row)->toolTip().isEmpty()) << row;
  }
  EXPECT_EQ(form.ListBox3->count(), 0);
  EXPECT_TRUE(services.calls.empty());
  EXPECT_TRUE(form.RunReport->text().startsWith("0 downloaded, 2 failed: "))
      << form.RunReport->text().toStdString();
}

TEST_F(DownloadBatchTest, NothingReachesTheWindowAfterClose) {
  TForm1& form = Form(Folder().string() + "/");
  SetLinks(form, {Url("/gate/a.jpg"), Url("/gate/b.jpg")});
  form.Button1->click();
  ASSERT_TRUE(WaitForRequests(2));
  EXPECT_TRUE(form.close());
  EXPECT_EQ(form.ThreadList(), nullptr);
  const QString label = form.Label1->text();
  gate_.Open();
  ASSERT_TRUE(PumpUntil([this] { return tdownloadthread::Running() == baseline_; }, 30s));
  QApplication::processEvents();
  EXPECT_EQ(form.ListBox3->count(), 0);
  EXPECT_EQ(form.ListBox2->count(), 0);
  EXPECT_EQ(form.Label1->text(), label);
  EXPECT_TRUE(services.calls.empty());
  // The downloads themselves were not stopped.
  EXPECT_EQ(ReadFileText((Folder() / "0_a.jpg").string()), "held " + ImageBody("a.jpg"));
}

// With the hand-over as a queue the test drains, the order of nested reports is fixed: STOP's
// first end report lets the other workers' waiting end reports run inside it, the list empties
// at once, and STOP skips the positions that no longer exist.
TEST_F(DownloadBatchTest, StopSkipsPositionsThatNoLongerExist) {
  auto queue = std::make_shared<TMainThreadQueue>();
  TForm1Options options;
  options.settings_path = SettingsPath();
  options.main_thread = queue;
  form = std::make_unique<TForm1>(services, options);
  services.calls.clear();  // the creation's keep-on-top
  form->Edit2->setText(QString::fromStdString(Folder().string() + "/"));
  SetLinks(*form, {Url("/img/a.jpg"), Url("/img/b.jpg"), Url("/img/c.jpg")});
  form->Button1->click();
  ASSERT_TRUE(queue->WaitForPending(3, 10s));  // three outcomes
  for (int i = 0; i < 3; ++i) ASSERT_TRUE(queue->RunOne());
  ASSERT_TRUE(queue->WaitForPending(3, 10s));  // three end reports
  ASSERT_EQ(form->ThreadList()->size(), 3u);
  form->Button4->click();
  EXPECT_TRUE(form->ThreadList()->empty());
  EXPECT_EQ(queue->PendingCount(), 0u);
  EXPECT_EQ(form->Label1->text(), "Threads active = 0");
  EXPECT_EQ(form->ProgressBar1->value(), 0);
  EXPECT_EQ(form->ListBox3->count(), 3);
  EXPECT_EQ(QApplication::overrideCursor(), nullptr);
  EXPECT_TRUE(services.calls.empty());
  EXPECT_TRUE(PumpUntil([this] { return tdownloadthread::Running() == baseline_; }, 10s));
  EXPECT_TRUE(form->close());
}

// Workers may outlive the window object itself: they keep what they use.
TEST_F(DownloadBatchTest, WorkersOutliveTheWindow) {
  TForm1& form = Form(Folder().string() + "/");
  SetLinks(form, {Url("/gate/a.jpg")});
  form.Button1->click();
  ASSERT_TRUE(WaitForRequests(1));
  this->form.reset();
  gate_.Open();
  ASSERT_TRUE(PumpUntil([this] { return tdownloadthread::Running() == baseline_; }, 30s));
  QApplication::processEvents();
  EXPECT_TRUE(fs::exists(Folder() / "0_a.jpg"));
}

}  // namespace
}  // namespace quorvane
