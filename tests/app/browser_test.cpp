// "Get URL" through the real window, offscreen, with a running Firefox made up in a temporary
// home: the lists are emptied, Edit1 gets the search page or nothing, the message when the page
// is no image search.
#include <gtest/gtest.h>

#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>

#include "app/form_fixture.h"
#include "app/link_list.h"
#include "browser/browser_homes.h"

namespace quorvane {
namespace {

namespace fs = std::filesystem;
constexpr char kNoSearchURL[] = "You haven't got a Google Images search URL in your browser!";
constexpr char kSearch[] = "https://www.google.com/search?q=cats&tbm=isch&start=0&ndsp=20";

class GetURLTest : public testing::Test, public test::FormFixture {
 protected:
  TForm1& CreateBrowserForm() {
    TForm1Options options{SettingsPath()};
    options.browser = {home.Path().string(), ""};
    CreateForm(options);
    // Something in every list and the memo, and an address, to see them go.
    form->Edit1->setText("http://typed.example/");
    form->Memo1->setPlainText("old page");
    form->ListBox1->addItem("old item");
    for (QListWidget* list : std::initializer_list<QListWidget*>{form->ListBox2, form->ListBox3})
      list->addItem("old item");
    return *form;
  }

  void RunFirefoxShowing(const std::string& address) {
    const fs::path root = home.Path() / ".mozilla" / "firefox";
    test::WriteFile(root / "profiles.ini", "[Profile0]\nName=p\nIsRelative=1\nPath=p.default\n");
    test::MakeFirefoxProfile(root / "p.default", test::SessionJson({{{address}, 1}}, 1));
    running_ = std::make_unique<test::THeldLock>(root / "p.default" / ".parentlock");
  }

  void ExpectEmptied() const {
    EXPECT_TRUE(form->Memo1->toPlainText().isEmpty());
    EXPECT_EQ(form->ListBox1->count(), 0);
    EXPECT_EQ(form->ListBox2->count(), 0);
    EXPECT_EQ(form->ListBox3->count(), 0);
  }

  test::TTempDir home;

 private:
  std::unique_ptr<test::THeldLock> running_;
};

TEST_F(GetURLTest, ClickPutsTheSearchPageIntoEdit1) {
  RunFirefoxShowing(kSearch);
  TForm1& window = CreateBrowserForm();
  QTest::mouseClick(window.Button2, Qt::LeftButton);
  ExpectEmptied();
  EXPECT_EQ(window.Edit1->text().toStdString(), kSearch);
  EXPECT_TRUE(window.imgrefs->isEnabled());
  EXPECT_TRUE(services.calls.empty());
}

TEST_F(GetURLTest, NoBrowserRunningEmptiesEdit1WithoutAMessage) {
  TForm1& window = CreateBrowserForm();
  ASSERT_TRUE(window.imgrefs->isEnabled());
  window.Button2Click(window.Button2);
  ExpectEmptied();
  EXPECT_TRUE(window.Edit1->text().isEmpty());
  EXPECT_FALSE(window.imgrefs->isEnabled());
  EXPECT_TRUE(services.calls.empty());
}

TEST_F(GetURLTest, AnOrdinaryPageIsRefusedWithTheMessage) {
  RunFirefoxShowing("https://www.Google.com/search?q=cats&tbm=isch");  // capital G
  TForm1& window = CreateBrowserForm();
  // The lists are already empty while the message is up.
  services.on_call = [this](const test::DesktopCall&) { ExpectEmptied(); };
  window.Button2Click(window.Button2);
  EXPECT_EQ(services.Messages(), QStringList{kNoSearchURL});
  EXPECT_TRUE(window.Edit1->text().isEmpty());
  EXPECT_FALSE(window.imgrefs->isEnabled());
}

// The window serves its events while "Get URL" looks: a second click then, before the first
// has answered (here: while its message is up), starts no second lookup.
TEST_F(GetURLTest, AClickWhileALookupRunsIsRefused) {
  RunFirefoxShowing("https://example.com/not-a-search");
  TForm1& window = CreateBrowserForm();
  int nested = 0;
  services.on_call = [&](const test::DesktopCall&) {
    if (nested++ == 0) window.Button2Click(window.Button2);
  };
  window.Button2Click(window.Button2);
  EXPECT_EQ(services.Messages(), QStringList{kNoSearchURL});
  // Once it has answered, the next click looks again.
  window.Button2Click(window.Button2);
  EXPECT_EQ(services.Messages(), (QStringList{kNoSearchURL, kNoSearchURL}));
}

}  // namespace
}  // namespace quorvane
