// "Get image links" through the real window, offscreen, against result pages served by a local
// HTTP server.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QApplication>
#include <QCheckBox>
#include <QEnterEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QStatusBar>
#include <QTest>
#include <QTimer>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "app/form_fixture.h"
#include "app/link_list.h"
#include "app/off_main_thread.h"
#include "search/engine_fixtures.h"
#include "support/pump_events.h"
#include "support/refusing_socket.h"
#include "support/result_page_fixture.h"
#include "support/test_http_server.h"
#include "support/wait_until.h"

namespace quorvane {
namespace {

using namespace std::chrono_literals;

constexpr char kStartAdded[] = "Start detail missing from URL has been added.";
constexpr char kStepFailed[] = "There has been problem and this function failed";
constexpr char kNoLinks[] = "No image links found!";
constexpr char kNoPage[] = "No result page could be fetched";

using test::PageLinks;
using test::ResultPage;
using test::ResultTag;

// The links a run over these starts should leave in ListBox1: sorted without regard to case.
QStringList ExpectedLinks(const std::vector<std::string>& starts) {
  QStringList links;
  for (const auto& start : starts) {
    for (const auto& link : PageLinks(start)) links << QString::fromStdString(link);
  }
  std::stable_sort(links.begin(), links.end(), [](const QString& a, const QString& b) {
    return QString::compare(a, b, Qt::CaseInsensitive) < 0;
  });
  return links;
}

QStringList Items(const TLinkList& list) { return list.Texts(); }

class SearchTest : public testing::Test, public test::FormFixture {
 protected:
  void SetUp() override {
    // Result pages by their start value; a start listed in special_ gets its own answer.
    server_.Server().Get(
        "/images", [this](const httplib::Request& request, httplib::Response& response) {
          const std::string start = request.get_param_value("start");
          if (const auto special = special_.find(start); special != special_.end()) {
            special->second(response);
            return;
          }
          response.set_content(ResultPage(start), "text/html");
        });
  }

  void TearDown() override {
    release_.store(true);
    if (user_.joinable()) user_.join();
    server_.Stop();
    // A fetch abandoned by a close ends by itself once the server lets go; none may outlive
    // the test.
    EXPECT_TRUE(test::PumpUntil([this] { return OffMainThreadCallsRunning() == baseline_; }, 20s));
  }

  // receive_timeout: how long a fetch waits for a silent server before it gives up.
  TForm1& CreateSearchForm(std::chrono::milliseconds receive_timeout = 1s) {
    TForm1Options options{SettingsPath()};
    options.page_fetch.connect_timeout = 2s;
    options.page_fetch.receive_timeout = receive_timeout;
    form = std::make_unique<TForm1>(services, options);
    return *form;
  }

  // The form with Edit1 at address, the page count at pages, and the server running.
  TForm1& Ready(const std::string& address, int pages,
                std::chrono::milliseconds receive_timeout = 1s) {
    server_.Start();
    TForm1& window = CreateSearchForm(receive_timeout);
    window.Edit1->setText(QString::fromStdString(address));
    window.SpinEdit1->setValue(pages);
    return window;
  }

  std::vector<std::string> Targets() const {
    std::vector<std::string> targets;
    for (const auto& request : server_.Requests()) targets.push_back(request.target);
    return targets;
  }

  static std::vector<std::string> ImageTargets(const std::string& query,
                                               const std::vector<int>& starts,
                                               const std::string& tail = "&ndsp=20") {
    std::vector<std::string> targets;
    for (int start : starts) {
      targets.push_back("/images?" + query + "&start=" + std::to_string(start) + tail);
    }
    return targets;
  }

  void StallUntilReleased() {
    stalled_.store(true);
    test::WaitUntil([this] { return release_.load(); }, 20s);
  }

  // Runs action once ListBox1 holds a link, i.e. in the middle of a page's scan.
  void OnceALinkIsListed(std::function<void()> action) {
    QTimer::singleShot(0, form.get(), [this, action] {
      if (form->ListBox1->count() == 0) {
        OnceALinkIsListed(action);
      } else {
        action();
      }
    });
  }

  // The page at start stalls until the test releases it (at the latest when it ends).
  void StallPage(const std::string& start) {
    special_[start] = [this, start](httplib::Response& response) {
      StallUntilReleased();
      response.set_content(ResultPage(start), "text/html");
    };
  }

  // As the user would: once the server holds a request stalled, action runs on the main thread
  // as an event among the window's others, so only a window that serves its events runs it.
  void WhenStalled(std::function<void()> action) {
    user_ = std::thread([this, action = std::move(action)] {
      test::WaitUntil([this] { return stalled_.load(); }, 10s);
      QMetaObject::invokeMethod(form.get(), action, Qt::QueuedConnection);
    });
  }

  test::TestHttpServer server_;
  std::map<std::string, std::function<void(httplib::Response&)>> special_;
  std::atomic<bool> release_{false};
  std::atomic<bool> stalled_{false};
  std::thread user_;
  const int baseline_ = OffMainThreadCallsRunning();
};

TEST_F(SearchTest, FivePagesFromTheAddressedOneAndASecondClickGoesOn) {
  TForm1& window = Ready(server_.Url("/images?q=cat"), 5);
  window.ListBox2->addItem("old failure");
  window.ListBox3->addItem("old file");

  window.imgrefs->click();

  EXPECT_EQ(services.Messages(), QStringList{kStartAdded});
  // The page the completed address names comes first.
  EXPECT_EQ(Targets(), ImageTargets("q=cat", {0, 20, 40, 60, 80}));
  EXPECT_EQ(window.Edit1->text().toStdString(), server_.Url("/images?q=cat&start=80&ndsp=20"));
  const QStringList first_run = ExpectedLinks({"0", "20", "40", "60", "80"});
  EXPECT_EQ(Items(*window.ListBox1), first_run);
  EXPECT_EQ(first_run.front(), "http://img.test/0/Apple.png");  // not case-sensitive order
  EXPECT_EQ(window.Label2->text(), "Image links found = 20");
  EXPECT_EQ(window.RunReport->text(), "5 links left out by the format list: .tiff 5");
  EXPECT_EQ(window.ListBox2->count(), 0);
  EXPECT_EQ(window.ListBox3->count(), 0);
  EXPECT_TRUE(window.Memo1->toPlainText().isEmpty());
  EXPECT_TRUE(window.imgrefs->isEnabled());
  EXPECT_FALSE(window.SearchRunning());

  server_.ClearRequests();
  window.imgrefs->click();

  // The field names the last page read: the second click reads it again, then the pages after.
  EXPECT_EQ(services.Messages(), QStringList{kStartAdded});  // nothing new
  EXPECT_EQ(Targets(), ImageTargets("q=cat", {80, 100, 120, 140, 160}));
  EXPECT_EQ(Items(*window.ListBox1), ExpectedLinks({"80", "100", "120", "140", "160"}));
  EXPECT_EQ(window.Label2->text(), "Image links found = 20");
}

TEST_F(SearchTest, FoundTagCutsTestsAndInsertsWithoutRegardToCase) {
  TForm1& window = CreateSearchForm();
  window.Edit3->setText("*.jpg *.jpeg *.png *.gif *.bmp");
  const struct {
    const char* tag;
    const char* formats;  // Edit3 at that moment; nullptr leaves it
    int count;            // ListBox1's count afterwards
  } tags[] = {
      {"p>", nullptr, 0},
      {"a href=/go?imgurl=pics/b.jpg&amp;imgrefurl=x>", nullptr, 1},
      {"a href=/go?imgurl=pics/B.JPG&amp;imgrefurl=x>", nullptr, 2},
      {"a href=/go?imgurl=pics/a.png&amp;imgrefurl=x>", nullptr, 3},
      {"a href=/go?imgurl=pics/b.jpg&amp;imgrefurl=x>", nullptr, 4},  // listed twice
      {"a href=/go?imgurl=PICS/C.PNG&amp;imgrefurl=x>", nullptr, 5},
      {"a href=/go?imgurl=pics/c.jpg&amp;w=1>", nullptr, 5},           // no "imgrefurl"
      {"a href=/go?imgrefurl=x&amp;?imgurl=pics/d.jpg>", nullptr, 5},  // "imgrefurl" first
      {"a href=/go?imgurl=pics/e.jpg&imgrefurl=x>", nullptr, 5},       // plain "&"
      {"a href=/go?imgurl=pics/f.jpg?w=2&amp;imgrefurl=x>", nullptr, 5},
      {"a href=/go?imgurl=img.host/cat&amp;imgrefurl=x>", nullptr, 5},
      {"a href=/go?imgurl=pics/g.&amp;imgrefurl=x>", nullptr, 6},  // "." is in the list
      {"a href=/go?imgurl=pics/h.jpg&amp;imgrefurl=x>", ".JPG .PNG", 6},
      {"a href=/go?imgurl=pics/h.jpg&amp;imgrefurl=x>", "", 6},
      {"a href=/go?imgurl=pics/h.tif&amp;imgrefurl=x>", ".tif", 7},  // read afresh per tag
  };
  for (const auto& tag : tags) {
    if (tag.formats) window.Edit3->setText(tag.formats);
    // A frame has gone by since the last tag: this tag's pass of events brings Label2 up to date.
    std::this_thread::sleep_for(TEventPace::kFrame);
    window.HTMLParser1FoundTag(window.HTMLParser1, tag.tag);
    EXPECT_EQ(window.ListBox1->count(), tag.count) << tag.tag;
    EXPECT_EQ(window.Label2->text(), QString("Image links found = %1").arg(tag.count)) << tag.tag;
  }
  EXPECT_EQ(Items(*window.ListBox1),
            (QStringList{"pics/a.png", "pics/b.jpg", "pics/B.JPG", "pics/b.jpg", "PICS/C.PNG",
                         "pics/g.", "pics/h.tif"}));
  EXPECT_TRUE(services.Messages().isEmpty());
}

TEST_F(SearchTest, APageThatCannotBeOpenedFailsOnlyItsOwnStep) {
  test::TRefusingSocket refusing;
  const std::string gone = "http://127.0.0.1:" + std::to_string(refusing.Port()) + "/gone";
  special_["20"] = [gone](httplib::Response& response) { response.set_redirect(gone); };
  TForm1& window = Ready(server_.Url("/images?q=cat&start=0"), 3);

  window.imgrefs->click();

  EXPECT_EQ(services.Messages(), QStringList{kStepFailed});
  EXPECT_EQ(Targets(), ImageTargets("q=cat", {0, 20, 40}, ""));
  EXPECT_EQ(Items(*window.ListBox1), ExpectedLinks({"0", "40"}));
  EXPECT_EQ(window.Edit1->text().toStdString(), server_.Url("/images?q=cat&start=40"));
}

TEST_F(SearchTest, AnErrorPageIsScannedLikeAResultPage) {
  special_["0"] = [](httplib::Response& response) {
    response.status = 404;
    response.set_content(ResultPage("0"), "text/html");
  };
  special_["20"] = [](httplib::Response& response) {
    response.status = 500;
    response.set_content(ResultPage("20"), "text/html");
  };
  TForm1& window = Ready(server_.Url("/images?q=cat&start=0"), 2);

  window.imgrefs->click();

  EXPECT_TRUE(services.Messages().isEmpty());
  EXPECT_EQ(Items(*window.ListBox1), ExpectedLinks({"0", "20"}));
}

TEST_F(SearchTest, AZeroByteLosesTheRestOfItsReadOnly) {
  // Three reads of 1025 bytes each, sent after a pause and apart, so each arrives as one read.
  const auto piece = [](std::string text) {
    text.resize(1025, ' ');
    return text;
  };
  const auto body = std::make_shared<const std::string>(piece(ResultTag("http://img.test/a.jpg")) +
                                                        piece(ResultTag("http://img.test/b.jpg") +
                                                              std::string(1, '\0') +
                                                              ResultTag("http://img.test/c.jpg")) +
                                                        piece(ResultTag("http://img.test/d.jpg")));
  special_["0"] = [body](httplib::Response& response) {
    response.set_content_provider(
        body->size(), "text/html", [body](size_t offset, size_t, httplib::DataSink& sink) {
          std::this_thread::sleep_for(offset == 0 ? 100ms : 20ms);
          sink.write(body->data() + offset, std::min<size_t>(1025, body->size() - offset));
          return true;
        });
  };
  TForm1& window = Ready(server_.Url("/images?q=cat&start=0"), 1);

  window.imgrefs->click();

  EXPECT_TRUE(services.Messages().isEmpty());
  EXPECT_EQ(Items(*window.ListBox1), (QStringList{"http://img.test/a.jpg", "http://img.test/b.jpg",
                                                  "http://img.test/d.jpg"}));
}

TEST_F(SearchTest, AStallingServerCostsOneTimeOutAndTheRunGoesOn) {
  // Start 20 sends part of its page and falls silent; start 40 never answers at all.
  const auto part = std::make_shared<const std::string>(
      ResultPage("20").substr(0, ResultPage("20").find("</a>\r")));
  special_["20"] = [this, part](httplib::Response& response) {
    response.set_content_provider(100000, "text/html",
                                  [this, part](size_t offset, size_t, httplib::DataSink& sink) {
                                    if (offset == 0) {
                                      sink.write(part->data(), part->size());
                                      return true;
                                    }
                                    StallUntilReleased();
                                    return false;
                                  });
  };
  special_["40"] = [this](httplib::Response& response) {
    StallUntilReleased();
    response.set_content(ResultPage("40"), "text/html");
  };
  TForm1& window = Ready(server_.Url("/images?q=cat&start=0"), 4);

  const auto started = std::chrono::steady_clock::now();
  window.imgrefs->click();
  const auto elapsed = std::chrono::steady_clock::now() - started;

  EXPECT_EQ(services.Messages(), QStringList{kStepFailed});  // start 40 only
  EXPECT_EQ(Targets(), ImageTargets("q=cat", {0, 20, 40, 60}, ""));
  QStringList expected = ExpectedLinks({"0", "60"});
  const auto part_links = PageLinks("20");  // the first three tags arrived whole
  for (int i = 0; i < 3; ++i) expected << QString::fromStdString(part_links[i]);
  std::stable_sort(expected.begin(), expected.end(), [](const QString& a, const QString& b) {
    return QString::compare(a, b, Qt::CaseInsensitive) < 0;
  });
  EXPECT_EQ(Items(*window.ListBox1), expected);
  EXPECT_LT(elapsed, 8s);
}

TEST_F(SearchTest, NoImageLinksFoundWhenNothingWasCollected) {
  const struct {
    const char* name;
    std::string address;  // after the server's address
    const char* pages;    // the text of the page count field
    const char* formats;
    QStringList messages;
    std::vector<std::string> targets;
    std::string address_after;
    const char* report;  // in the status bar
  } cases[] = {
      {"no page",
       "/images?q=cat&start=0",
       "0",
       nullptr,
       {kNoLinks},
       {},
       "/images?q=cat&start=0",
       kNoPage},
      {"negative",
       "/images?q=cat&start=0",
       "-3",
       nullptr,
       {kNoLinks},
       {},
       "/images?q=cat&start=0",
       kNoPage},
      {"start abc",
       "/images?q=cat&start=abc",
       "3",
       nullptr,
       {kStepFailed, kStepFailed, kStepFailed, kNoLinks},
       {},
       "/images?q=cat&start=abc",
       kNoPage},
      {"no matching format",
       "/images?q=cat&start=0",
       "2",
       ".JPG .PNG",
       {kNoLinks},
       {"/images?q=cat&start=0", "/images?q=cat&start=20"},
       "/images?q=cat&start=20",
       "10 links left out by the format list: .gif 2, .jpeg 2, .jpg 2, .png 2, .tiff 2"},
  };
  server_.Start();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    services.calls.clear();
    server_.ClearRequests();
    TForm1& window = CreateSearchForm();
    window.Edit1->setText(QString::fromStdString(server_.Url(c.address)));
    window.SpinEdit1->findChild<QLineEdit*>()->setText(c.pages);
    if (c.formats) window.Edit3->setText(c.formats);

    window.imgrefs->click();

    EXPECT_EQ(services.Messages(), c.messages);
    EXPECT_EQ(Targets(), c.targets);
    EXPECT_EQ(window.Edit1->text().toStdString(), server_.Url(c.address_after));
    EXPECT_EQ(window.ListBox1->count(), 0);
    EXPECT_EQ(window.RunReport->text(), c.report);
  }
}

TEST_F(SearchTest, NoImageLinksFoundWhenEveryFetchFailed) {
  test::TRefusingSocket refusing;
  CreateSearchForm();
  const std::string address =
      "http://127.0.0.1:" + std::to_string(refusing.Port()) + "/images?q=cat&start=0";
  form->Edit1->setText(QString::fromStdString(address));
  form->SpinEdit1->setValue(3);

  form->imgrefs->click();

  EXPECT_EQ(services.Messages(), (QStringList{kStepFailed, kStepFailed, kStepFailed, kNoLinks}));
  EXPECT_EQ(form->RunReport->text(), kNoPage);
  // Each failed page after the first still moved the address on.
  EXPECT_EQ(form->Edit1->text().toStdString(),
            "http://127.0.0.1:" + std::to_string(refusing.Port()) + "/images?q=cat&start=40");
}

TEST_F(SearchTest, AQuotedAddressWithItsStartInsideFailsEveryStep) {
  server_.Start();
  TForm1& window = CreateSearchForm();
  const QString quoted = QString::fromStdString("\"" + server_.Url("/images?q=cat&start=0") + "\"");
  window.Edit1->setText(quoted);
  window.SpinEdit1->setValue(2);

  window.imgrefs->click();

  EXPECT_EQ(services.Messages(), (QStringList{kStepFailed, kStepFailed, kNoLinks}));
  EXPECT_TRUE(Targets().empty());
  EXPECT_EQ(window.Edit1->text(), quoted);
}

// A run that finds nothing says why in the status bar, beside the unchanged message; the hint
// of the page count covers it while it shows, and it comes back after.
TEST_F(SearchTest, TheStatusBarSaysWhyNothingWasFound) {
  for (const std::string start : {"0", "20"}) {
    special_[start] = [](httplib::Response& response) {
      response.status = 503;
      response.set_content("<html><body>Service Unavailable</body></html>", "text/html");
    };
  }
  TForm1& window = Ready(server_.Url("/images?q=cat&start=0"), 2);
  window.show();
  window.imgrefs->click();
  EXPECT_EQ(services.Messages(), QStringList{kNoLinks});
  EXPECT_EQ(window.RunReport->text(), "The server answered with status 503");
  EXPECT_TRUE(window.RunReport->isVisible());

  QEnterEvent enter(QPointF(5, 5), QPointF(5, 5), QPointF(5, 5));
  QApplication::sendEvent(window.SpinEdit1, &enter);
  EXPECT_EQ(window.StatusBar1->currentMessage(), "Pages to downlod - max = 5");
  EXPECT_FALSE(window.RunReport->isVisible());
  QEvent leave(QEvent::Leave);
  QApplication::sendEvent(window.SpinEdit1, &leave);
  EXPECT_EQ(window.StatusBar1->currentMessage(), "");
  EXPECT_TRUE(window.RunReport->isVisible());
  EXPECT_EQ(window.RunReport->text(), "The server answered with status 503");

  // The next run (start 20 again, still failing, then 40) finds links and clears it.
  window.Edit3->setText(".jpg .jpeg .png .gif .tiff");
  window.imgrefs->click();
  EXPECT_EQ(window.ListBox1->count(), 5);
  EXPECT_EQ(window.RunReport->text(), "");
}

TEST_F(SearchTest, ASecondClickDuringARunIsRefused) {
  TForm1& window = Ready(server_.Url("/images?q=cat&start=0"), 3);
  bool ran = false;
  OnceALinkIsListed([&] {
    ran = true;
    EXPECT_TRUE(window.SearchRunning());
    EXPECT_FALSE(window.imgrefs->isEnabled());
    // Typing into Edit1 enables the button again; a click must still be refused.
    window.Edit1->setText(server_.Url("/images?q=dog&start=0").c_str());
    window.imgrefs->click();
    window.imgrefsClick(window.imgrefs);
  });

  window.imgrefs->click();

  ASSERT_TRUE(ran);
  EXPECT_TRUE(services.Messages().isEmpty());
  EXPECT_EQ(Targets(), ImageTargets("q=cat", {0, 20, 40}, ""));
  EXPECT_EQ(Items(*window.ListBox1), ExpectedLinks({"0", "20", "40"}));
  EXPECT_EQ(window.Edit1->text().toStdString(), server_.Url("/images?q=cat&start=40"));
  EXPECT_TRUE(window.imgrefs->isEnabled());
}

TEST_F(SearchTest, AListClearedBetweenTwoTagsOfAPageFillsAgainInOrder) {
  TForm1& window = Ready(server_.Url("/images?q=cat&start=0"), 2);
  // Once the first link is listed, "Clear list" arrives as an event and the scan takes a frame
  // over that tag, so the pass of events of the page's next tag serves it.
  bool posted = false;
  window.HTMLParser1.OnFoundTag = [&](THTMLParser& sender, std::string_view tag) {
    window.HTMLParser1FoundTag(sender, tag);
    if (posted || window.ListBox1->count() == 0) return;
    posted = true;
    QTimer::singleShot(0, &window, [&] { QTest::mouseClick(window.Button6, Qt::LeftButton); });
    std::this_thread::sleep_for(TEventPace::kFrame);
  };

  window.imgrefs->click();

  // The first link of page 0 was cleared away; everything after it arrived in sorted places.
  QStringList expected = ExpectedLinks({"0", "20"});
  expected.removeOne(QString::fromStdString(PageLinks("0")[0]));
  EXPECT_EQ(Items(*window.ListBox1), expected);
  EXPECT_EQ(window.Label2->text(), "Image links found = 7");
}

TEST_F(SearchTest, ClosingTheWindowEndsTheRun) {
  TForm1& window = Ready(server_.Url("/images?q=cat&start=0"), 5);
  window.show();
  OnceALinkIsListed([&] { window.close(); });

  window.imgrefs->click();

  EXPECT_EQ(Targets(), ImageTargets("q=cat", {0}, ""));
  EXPECT_TRUE(services.Messages().isEmpty());
  EXPECT_FALSE(window.SearchRunning());
  EXPECT_TRUE(window.Closed());
}

TEST_F(SearchTest, AClickIsServedDuringAStalledFetch) {
  StallPage("0");
  TForm1& window = Ready(server_.Url("/images?q=cat&start=0"), 1, 30s);
  window.show();
  bool served_while_stalled = false;
  WhenStalled([&] {
    QTest::mouseClick(window.AvBox, Qt::LeftButton);
    served_while_stalled = !release_.load();
    release_.store(true);
  });

  window.imgrefs->click();

  EXPECT_TRUE(served_while_stalled);
  EXPECT_TRUE(window.AvBox->isChecked());
  EXPECT_TRUE(window.Settings().BlockHtml());
  // The run itself went on as ever once the page came.
  EXPECT_TRUE(services.Messages().isEmpty());
  EXPECT_EQ(Items(*window.ListBox1), ExpectedLinks({"0"}));
  EXPECT_EQ(window.Label2->text(), "Image links found = 4");
  EXPECT_FALSE(window.SearchRunning());
}

TEST_F(SearchTest, ASecondClickDuringAStalledFetchIsRefused) {
  StallPage("0");
  TForm1& window = Ready(server_.Url("/images?q=cat&start=0"), 2, 30s);
  window.show();
  bool enabled = true;
  WhenStalled([&] {
    enabled = window.imgrefs->isEnabled();
    // Typing a new address enables the button again; its click must still be refused.
    window.Edit1->setText(server_.Url("/images?q=dog&start=0").c_str());
    QTest::mouseClick(window.imgrefs, Qt::LeftButton);
    release_.store(true);
  });

  window.imgrefs->click();

  EXPECT_FALSE(enabled);
  EXPECT_TRUE(services.Messages().isEmpty());
  // The run went on with its own copy of the address, and wrote it back at its next page.
  EXPECT_EQ(Targets(), ImageTargets("q=cat", {0, 20}, ""));
  EXPECT_EQ(Items(*window.ListBox1), ExpectedLinks({"0", "20"}));
  EXPECT_EQ(window.Edit1->text().toStdString(), server_.Url("/images?q=cat&start=20"));
}

TEST_F(SearchTest, ClosingTheWindowDuringAStalledFetchEndsTheRunAtOnce) {
  StallPage("0");
  TForm1& window = Ready(server_.Url("/images?q=cat&start=0"), 3, 30s);
  window.show();
  WhenStalled([&] { window.close(); });

  const auto started = std::chrono::steady_clock::now();
  window.imgrefs->click();
  const auto took = std::chrono::steady_clock::now() - started;

  EXPECT_LT(took, 10s);  // the server holds the page for 20 s
  EXPECT_FALSE(release_.load());
  EXPECT_FALSE(window.SearchRunning());
  EXPECT_TRUE(window.Closed());
  EXPECT_EQ(window.ThreadList(), nullptr);
  EXPECT_EQ(Targets(), ImageTargets("q=cat", {0}, ""));
  // The abandoned fetch gets its page later: nothing of it reaches the window.
  release_.store(true);
  EXPECT_TRUE(test::PumpUntil([this] { return OffMainThreadCallsRunning() == baseline_; }, 20s));
  QApplication::processEvents();
  EXPECT_EQ(window.ListBox1->count(), 0);
  EXPECT_TRUE(services.Messages().isEmpty());
  EXPECT_EQ(window.Edit1->text().toStdString(), server_.Url("/images?q=cat&start=0"));
}

// The window on an engine played by the local server: Bing's recorded answer on two pages, then
// a Yandex CAPTCHA, through the same run as the command line.
TEST_F(SearchTest, AnEnginesPagesAndWhyAnEngineGaveNothing) {
  server_.Serve({
      {"/images/async", 200, "text/html", test::EngineFixture("bing-images-async-2021.html")},
      {"/images/search", 200, "application/json", "{}", {{"X-Yandex-Captcha", "captcha"}}},
  });
  TForm1& window = Ready(server_.Url("/images/async?q=cats"), 2);
  window.show();

  window.imgrefs->click();

  EXPECT_TRUE(services.Messages().isEmpty());
  EXPECT_EQ(Targets(), (std::vector<std::string>{"/images/async?q=cats&first=1",
                                                 "/images/async?q=cats&first=36"}));
  const QStringList links = Items(*window.ListBox1);
  EXPECT_EQ(links.size(), 2 * 144);
  EXPECT_TRUE(std::is_sorted(links.begin(), links.end(), [](const QString& a, const QString& b) {
    return QString::compare(a, b, Qt::CaseInsensitive) < 0;
  }));
  EXPECT_TRUE(
      links.contains("https://images.uncyc.org/commons/thumb/8/80/Hitler_cat.jpg/"
                     "200px-Hitler_cat.jpg"));
  EXPECT_EQ(window.Label2->text(), "Image links found = 288");
  EXPECT_EQ(window.Edit1->text().toStdString(), server_.Url("/images/async?q=cats&first=36"));
  EXPECT_EQ(window.RunReport->text(),
            "12 links left out by the format list: none 10, .jpg%3fv%3d1626089527 2");
  EXPECT_TRUE(window.imgrefs->isEnabled());

  window.Edit1->setText(QString::fromStdString(server_.Url("/images/search?text=birds")));
  window.SpinEdit1->setValue(1);
  window.imgrefs->click();

  EXPECT_EQ(services.Messages(), QStringList{kNoLinks});
  EXPECT_EQ(window.ListBox1->count(), 0);
  EXPECT_EQ(window.RunReport->text(),
            "Yandex asks for a CAPTCHA: it takes this client for a robot; try again later");
}

// Words typed instead of an address are a search on the settings file's engine (Bing when it
// names none), its address shown in Edit1; SearchBase sends it to the local server.
TEST_F(SearchTest, WordsAreASearchOnTheSettingsEngine) {
  server_.Serve({
      {"/images/search", 200, "text/html", test::EngineFixture("bing-images-async-2021.html")},
      {"/search/images", 200, "application/json", test::EngineFixture("yahoo-images-2021.json")},
  });
  server_.Start();
  const struct {
    std::string engine_line;
    std::string first_address;  // in Edit1 after the run
    size_t links;
  } cases[] = {
      {"", "/images/search?q=cute+cats&first=1", 144},
      {"Engine=Google\n", "/images/search?q=cute+cats&first=1", 144},  // takes no plain query
      {"Engine=yahoo\n", "/search/images?p=cute+cats&b=1", 59},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.engine_line);
    services.calls.clear();
    server_.ClearRequests();
    test::WriteFileText(SettingsPath(),
                        "[Settings]\n" + c.engine_line + "SearchBase=" + server_.Url("") + "\n");
    TForm1& window = CreateSearchForm();
    window.Edit1->setText("  cute cats ");
    window.SpinEdit1->setValue(1);

    window.imgrefs->click();

    EXPECT_TRUE(services.Messages().isEmpty());  // neither the failure nor the start completion
    EXPECT_EQ(Targets(), std::vector<std::string>{c.first_address});
    EXPECT_EQ(window.Edit1->text().toStdString(), server_.Url(c.first_address));
    EXPECT_EQ(static_cast<size_t>(window.ListBox1->count()), c.links);
  }
}

// An engine that refuses a program: the status bar names the engine and that it wants a browser.
TEST_F(SearchTest, AnEnginesBlockPageIsNamedInTheStatusBar) {
  server_.Serve({
      {"/search", 200, "text/html", test::EngineFixture("google-enablejs.html")},
      {"/search/index", 200, "text/html", test::EngineFixture("baidu-security-check.html")},
      {"/d.js", 200, "text/html", test::EngineFixture("duckduckgo-anomaly.html")},
  });
  TForm1& window = Ready(server_.Url("/search?q=cats"), 1);
  window.show();
  const struct {
    std::string path;
    QString report;
  } cases[] = {
      {"/search?q=cats",
       "Google refused a program and wants a browser: it sent a page that only asks to turn "
       "JavaScript on instead of results; open the search in a browser"},
      {"/search/index?tn=baiduimage&word=cats",
       "Baidu refused a program and wants a browser: it sent its security check instead of "
       "results; open the search in a browser"},
      {"/d.js?q=cats",
       "DuckDuckGo refused a program and wants a browser: it sent its check for unusual use "
       "instead of results; open the search in a browser"},
  };
  for (const auto& c : cases) {
    services.calls.clear();
    window.Edit1->setText(QString::fromStdString(server_.Url(c.path)));
    window.imgrefs->click();
    EXPECT_EQ(window.ListBox1->count(), 0) << c.path;
    EXPECT_EQ(services.Messages().back(), kNoLinks) << c.path;
    EXPECT_EQ(window.RunReport->text(), c.report) << c.path;
  }
}

TEST_F(SearchTest, ClosingTheWindowWhileAStepsMessageIsUpEndsTheRun) {
  server_.Start();
  TForm1& window = CreateSearchForm();
  window.show();
  window.Edit1->setText(server_.Url("/images?q=cat&start=abc").c_str());
  window.SpinEdit1->setValue(3);
  services.on_call = [&](const test::DesktopCall&) { window.close(); };

  window.imgrefs->click();

  EXPECT_EQ(services.Messages(), QStringList{kStepFailed});
  EXPECT_FALSE(window.SearchRunning());
  EXPECT_TRUE(window.Closed());
}

}  // namespace
}  // namespace quorvane
