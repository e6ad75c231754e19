// The window on a screen smaller than the window: it opens at the screen's available size, every
// control stays on screen, and the lists give up the room. The offscreen platform is given a
// small screen of its own before the application starts, so this program has its own main.
#include <gtest/gtest.h>

#include <QApplication>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QScreen>
#include <QStatusBar>
#include <QTest>
#include <cstdlib>
#include <string>

#include "app/form_fixture.h"
#include "app/link_list.h"

namespace quorvane {

constexpr int kScreenWidth = 853;  // 1280 x 800 at a scale of 1.5, less a panel
constexpr int kScreenHeight = 500;

namespace {

class SmallScreenTest : public testing::Test, public test::FormFixture {};

TEST_F(SmallScreenTest, TheWindowOpensAtTheAvailableSizeWithEveryControlOnScreen) {
  ASSERT_EQ(QApplication::primaryScreen()->availableGeometry().size(),
            QSize(kScreenWidth, kScreenHeight));
  TForm1& form = CreateForm();
  form.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&form));
  EXPECT_EQ(form.size(), QSize(734, kScreenHeight));
  EXPECT_GE(form.frameGeometry().top(), 0) << "the title bar is on the screen";
  EXPECT_GE(form.frameGeometry().left(), 0);
  // Everything below the lists moved up with them, and nothing left the window.
  EXPECT_EQ(form.StatusBar1->geometry().bottom(), kScreenHeight - 1);
  EXPECT_EQ(form.Button7->geometry().bottom(), kScreenHeight - 1 - (597 - 596));
  for (QWidget* list : {static_cast<QWidget*>(form.ListBox1), static_cast<QWidget*>(form.ListBox3),
                        static_cast<QWidget*>(form.ListBox2)}) {
    EXPECT_GE(list->height(), 3 * 13) << list->objectName().toStdString();
  }
  EXPECT_LT(form.ListBox1->geometry().bottom(), form.Label1->y());
  EXPECT_LT(form.ListBox3->geometry().bottom(), form.Label4->y());
  EXPECT_LT(form.ListBox2->geometry().bottom(), form.StatusBar1->y());
  EXPECT_TRUE(form.rect().contains(form.Button8->geometry()));
}

}  // namespace
}  // namespace quorvane

int main(int argc, char** argv) {
  // A screen of its own: the offscreen platform reads it from a file.
  const std::string config = testing::TempDir() + "quorvane-small-screen.json";
  {
    FILE* file = std::fopen(config.c_str(), "w");
    if (!file) return 2;
    std::fprintf(file,
                 "{\"screens\": [{\"name\": \"small\", \"x\": 0, \"y\": 0, \"width\": %d, "
                 "\"height\": %d, \"logicalDpi\": 96, \"logicalBaseDpi\": 96, \"dpr\": 1}]}\n",
                 quorvane::kScreenWidth, quorvane::kScreenHeight);
    std::fclose(file);
  }
  qputenv("QT_QPA_PLATFORM", QByteArray("offscreen:configfile=") + config.c_str());
  testing::InitGoogleTest(&argc, argv);
  QApplication app(argc, argv);
  QApplication::setApplicationName("Quorvane");
  return RUN_ALL_TESTS();
}
