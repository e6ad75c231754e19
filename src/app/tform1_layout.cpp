// The window at any size: at its default size every control sits where it was placed; a taller
// or shorter window gives the three lists the room it gains or loses and moves what lies below
// them; a wider one widens the address field, the lists, the bar and the folder field, and moves
// the buttons right of them. The top rows stay as placed.
#include <QApplication>
#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QResizeEvent>
#include <QScreen>
#include <QSpinBox>
#include <QStatusBar>
#include <algorithm>

#include "app/link_list.h"
#include "app/tform1.h"

namespace quorvane {
namespace {

// The lists keep at least this many rows of their 13 pixels, plus their frame.
constexpr int kFewRows = 3;
constexpr int kRowHeight = 13;
constexpr int kListFrame = 6;
constexpr int kMinimumListHeight = kFewRows * kRowHeight + kListFrame;

}  // namespace

QSize TForm1::MinimumClientSize() {
  // The three lists at their default heights: 134, 121 and 69.
  const int room =
      (134 - kMinimumListHeight) + (121 - kMinimumListHeight) + (69 - kMinimumListHeight);
  // The top rows of controls fill the default width: the window is never narrower.
  return {kClientWidth, kClientHeight - room};
}

QSize TForm1::OpeningSize(const QRect& available) {
  return QSize(kClientWidth, kClientHeight)
      .boundedTo(available.size())
      .expandedTo(MinimumClientSize());
}

void TForm1::RecordLayout() {
  // What each control does when the window grows: h is how it follows the width (0 stays,
  // 1 moves with the right edge, 2 stretches), band which of the lists above it moves it and
  // which one it is.
  struct TRule {
    QWidget* widget;
    int h;
    int band;  // 0 top rows, 1 ListBox1, 2 below it, 3 ListBox3, 4 below it, 5 ListBox2,
               // 6 below it (the status bar), 7 STOP (bottom right of ListBox1)
  };
  const TRule rules[] = {
      {Label5, 0, 0},     {Label11, 0, 0},      {Edit1, 2, 0},     {Button2, 0, 0},
      {imgrefs, 0, 0},    {Button1, 0, 0},      {Label8, 0, 0},    {SpinEdit1, 0, 0},
      {Label12, 0, 0},    {SpinEdit2, 0, 0},    {Label6, 0, 0},    {Edit3, 0, 0},
      {Label2, 0, 0},     {Label10, 0, 0},      {CheckBox1, 0, 0}, {AvBox, 0, 0},
      {Button6, 0, 0},    {Button9, 0, 0},      {ListBox1, 2, 1},  {Button4, 1, 7},
      {Label1, 0, 2},     {ProgressBar1, 2, 2}, {Edit2, 2, 2},     {Button3, 1, 2},
      {Button5, 1, 2},    {Button8, 1, 2},      {Label3, 0, 2},    {Label7, 0, 2},
      {ListBox3, 2, 3},   {Label4, 0, 4},       {Label9, 0, 4},    {ListBox2, 2, 5},
      {StatusBar1, 2, 6}, {Button7, 1, 6},
  };
  for (const TRule& rule : rules)
    layout_.push_back({rule.widget, rule.widget->geometry(), rule.h, rule.band});
}

void TForm1::PlaceControls() {
  const int extra_width = width() - kClientWidth;
  const int extra_height = height() - kClientHeight;
  // The lists share what the window gains in proportion to their heights, and what it loses
  // in proportion to the room each has above its few rows.
  const int heights[3] = {134, 121, 69};
  int change[3] = {0, 0, 0};
  int total = 0;
  int weights[3];
  for (int i = 0; i < 3; ++i) {
    weights[i] = extra_height >= 0 ? heights[i] : heights[i] - kMinimumListHeight;
    total += weights[i];
  }
  change[0] = extra_height * weights[0] / total;
  change[1] = extra_height * weights[1] / total;
  change[2] = extra_height - change[0] - change[1];
  // A window smaller than its minimum (before the window manager has had its say) keeps the
  // lists at their few rows; the bottom is cut off.
  for (int i = 0; i < 3; ++i) change[i] = std::max(change[i], kMinimumListHeight - heights[i]);
  const int moved[8] = {0,
                        0,
                        change[0],
                        change[0],
                        change[0] + change[1],
                        change[0] + change[1],
                        change[0] + change[1] + change[2],
                        change[0]};
  const int grown[8] = {0, change[0], 0, change[1], 0, change[2], 0, 0};
  for (const TPlacedControl& control : layout_) {
    QRect place = control.place;
    // A label keeps the width it fitted to its text.
    if (qobject_cast<QLabel*>(control.widget)) place.setWidth(control.widget->width());
    place.translate(0, moved[control.band]);
    place.setHeight(place.height() + grown[control.band]);
    if (control.h == 1) place.translate(extra_width, 0);
    if (control.h == 2) place.setWidth(std::max(0, place.width() + extra_width));
    if (control.widget->geometry() != place) control.widget->setGeometry(place);
  }
  // The status bar's report stops short of the update button wherever it is.
  RunReport->setMaximumWidth(Button7->x() - 10);
}

void TForm1::resizeEvent(QResizeEvent* event) {
  PlaceControls();
  QWidget::resizeEvent(event);
}

}  // namespace quorvane
