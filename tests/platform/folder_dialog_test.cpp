/*
 * Drives the folder dialog with typed paths and checks when it closes, when it asks, and what
 * choice it reports. Each test gets its own temporary directory as start folder and a dialog whose
 * question is a callback, so no message box needs answering. A test presets the answer, types and
 * confirms, then reads the dialog's result, the number of questions and the choice.
 */
#include "platform/folder_dialog.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QLineEdit>
#include <filesystem>

#include "support/temp_dir.h"

namespace quorvane {
namespace {

class FolderDialogTest : public testing::Test {
 protected:
  FolderDialogTest() : start_(QString::fromStdString(dir_.Path().string())) {}

  // Opens the dialog (without a modal loop), types text and confirms it.
  void TypeAndConfirm(const QString& text) {
    dialog_.show();
    dialog_.FolderEdit()->setText(text);
    dialog_.accept();
  }

  test::TTempDir dir_;
  QString start_;
  int questions_ = 0;
  bool answer_ = false;
  // Declared last since its initialiser reads start_, and members are built in order of
  // declaration. The callback reads answer_ when it is called, so a test may set the answer after
  // the dialog exists.
  TFolderDialog dialog_{nullptr, start_, [this] {
                          ++questions_;
                          return answer_;
                        }};
};

TEST_F(FolderDialogTest, StartsAtTheStartFolder) {
  EXPECT_EQ(dialog_.FolderEdit()->text(), QDir::cleanPath(start_));
}

TEST_F(FolderDialogTest, AnExistingFolderClosesTheDialogWithoutAQuestion) {
  std::filesystem::create_directory(dir_.Path() / "pics");
  // The trailing slash is dropped from the choice.
  TypeAndConfirm(start_ + "/pics/");
  EXPECT_EQ(dialog_.result(), QDialog::Accepted);
  EXPECT_EQ(questions_, 0);
  EXPECT_TRUE(dialog_.Choice().confirmed);
  EXPECT_FALSE(dialog_.Choice().create);
  EXPECT_EQ(dialog_.Choice().folder, start_ + "/pics");
}

TEST_F(FolderDialogTest, TheRootStaysTheRoot) {
  TypeAndConfirm("/");
  // Here the slash is the whole path, so it must stay.
  EXPECT_EQ(dialog_.Choice().folder, "/");
}

TEST_F(FolderDialogTest, AMissingFolderDeclinedForCreationKeepsTheDialogOpen) {
  answer_ = false;
  TypeAndConfirm(start_ + "/new/deeper");
  EXPECT_EQ(questions_, 1);
  EXPECT_TRUE(dialog_.isVisible());
  EXPECT_FALSE(dialog_.Choice().confirmed);
  EXPECT_FALSE(std::filesystem::exists(dir_.Path() / "new")) << "the caller creates it";
}

TEST_F(FolderDialogTest, AMissingFolderAcceptedForCreationClosesTheDialog) {
  answer_ = true;
  TypeAndConfirm("new/deeper");  // relative: inside the folder shown
  EXPECT_EQ(questions_, 1);
  EXPECT_EQ(dialog_.result(), QDialog::Accepted);
  EXPECT_TRUE(dialog_.Choice().confirmed);
  EXPECT_TRUE(dialog_.Choice().create);
  EXPECT_EQ(dialog_.Choice().folder, start_ + "/new/deeper");
}

TEST_F(FolderDialogTest, AnEmptyNameIsOfferedForCreationToo) {
  answer_ = true;
  // Blanks are trimmed to an empty folder, which does not fall back to the start folder.
  TypeAndConfirm("  ");
  EXPECT_EQ(questions_, 1);
  EXPECT_TRUE(dialog_.Choice().create);
  EXPECT_EQ(dialog_.Choice().folder, "");
}

}  // namespace
}  // namespace quorvane
