#include "app/tform1.h"

#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QScreen>
#include <QShortcut>
#include <QSpinBox>
#include <QStatusBar>
#include <QStatusTipEvent>
#include <QStyledItemDelegate>
#include <algorithm>

#include "app/link_list.h"
#include "app/list_widgets.h"
#include "app/program_icon.h"
#include "app/qt_main_thread.h"
#include "common/ini_file.h"
#include "common/settings_location.h"
#include "common/text.h"
#include "download/download_thread.h"
#include "update/version.h"

namespace quorvane {
namespace {

constexpr int kListItemHeight = 13;

const QColor kMaroon(128, 0, 0);
const QColor kPurple(128, 0, 64);

// Every list shows items 13 pixels high.
class TFixedHeightDelegate : public QStyledItemDelegate {
 public:
  using QStyledItemDelegate::QStyledItemDelegate;
  QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override {
    QSize size = QStyledItemDelegate::sizeHint(option, index);
    size.setHeight(kListItemHeight);
    return size;
  }
};

template <typename W>
W* Place(W* widget, const char* name, int left, int top, int width, int height) {
  widget->setObjectName(name);
  widget->setGeometry(left, top, width, height);
  return widget;
}

void SetTextColour(QWidget* widget, const QColor& colour) {
  // Active and inactive only: a disabled control keeps the style's greyed text.
  QPalette palette = widget->palette();
  for (const auto group : {QPalette::Active, QPalette::Inactive}) {
    palette.setColor(group, QPalette::WindowText, colour);
    palette.setColor(group, QPalette::ButtonText, colour);
    palette.setColor(group, QPalette::Text, colour);
  }
  widget->setPalette(palette);
}

QString Q(const std::string& text) { return QString::fromStdString(text); }

}  // namespace

std::string ErrorBoxText(const std::string& message) {
  if (!message.empty() && static_cast<unsigned char>(message.back()) > '.') return message + ".";
  return message;
}

TForm1::TForm1(IDesktopServices& services, TForm1Options options)
    : services_(services),
      options_(std::move(options)),
      main_thread_(options_.main_thread ? options_.main_thread : TQtMainThread::Create()) {
  options_.page_fetch.net = options_.net;
  setObjectName("Form1");
  setWindowTitle("Quorvane");
  setWindowIcon(ProgramIcon());
  setWindowFlags(Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                 Qt::WindowSystemMenuHint | Qt::WindowMinimizeButtonHint |
                 Qt::WindowMaximizeButtonHint | Qt::WindowCloseButtonHint);
  setMinimumSize(MinimumClientSize());
  resize(kClientWidth, kClientHeight);
  // The controls were placed for a narrow 11-pixel sans face; Arial's metrics come closest.
  QFont form_font("Liberation Sans");
  form_font.setStyleHint(QFont::SansSerif);
  form_font.setPixelSize(11);
  setFont(form_font);
  QApplication::setKeyboardInputInterval(500);

  CreateControls();
  RecordLayout();
  SetTabOrder();
  ConnectHandlers();
  Guard([this] { FormCreate(this); });
}

TForm1::~TForm1() {
  // Workers may outlive the window: from here on nothing they report may reach it.
  main_thread_->Close();
}

void TForm1::CreateControls() {
  auto label = [this](const char* name, const QString& text, int left, int top, int width,
                      int height, const QColor* colour) {
    auto* widget = Place(new QLabel(text, this), name, left, top, width, height);
    if (colour) SetTextColour(widget, *colour);
    label_widths_.emplace_back(widget, width);
    return widget;
  };
  auto button = [this](const char* name, const QString& text, int left, int top, int width,
                       int height) {
    auto* widget = Place(new QPushButton(text, this), name, left, top, width, height);
    widget->setAutoDefault(false);
    return widget;
  };
  auto list = [](QListWidget* widget, const char* name, int left, int top, int width, int height) {
    Place(widget, name, left, top, width, height);
    widget->setItemDelegate(new TFixedHeightDelegate(widget));
    widget->setUniformItemSizes(true);
    return widget;
  };

  Label5 = label("Label5", "\"Google Images\" page URL", 13, 11, 133, 13, nullptr);
  Label11 = label("Label11",
                  "( Open your browser and  set up the search URL for images before using "
                  "Quorvane )",
                  165, 11, 464, 13, nullptr);
  Edit1 = Place(new QLineEdit(this), "Edit1", 12, 29, 706, 21);

  Button2 = button("Button2", "&Get URL", 14, 64, 77, 25);
  SetTextColour(Button2, kMaroon);
  imgrefs = button("imgrefs", "Get image &links", 95, 64, 91, 25);
  imgrefs->setEnabled(false);
  Button1 = button("Button1", "&Download", 189, 64, 73, 25);
  Button1->setEnabled(false);
  SetTextColour(Button1, kMaroon);
  Label8 = label("Label8", "Pages", 283, 70, 30, 13, &kMaroon);
  SpinEdit1 = Place(new QSpinBox(this), "SpinEdit1", 323, 65, 36, 22);
  SpinEdit1->setRange(1, 5);
  SpinEdit1->setValue(5);
  SpinEdit1->setStatusTip("Pages to downlod - max = 5");
  Label12 = label("Label12", "Time out (sec):", 380, 70, 70, 13, &kPurple);
  SpinEdit2 = Place(new QSpinBox(this), "SpinEdit2", 464, 65, 41, 22);
  SpinEdit2->setRange(0, kMaxTimeOut);
  SpinEdit2->setValue(kDefaultTimeOut);
  Label6 = label("Label6", "Image formats", 517, 70, 66, 13, &kMaroon);
  Edit3 = Place(new QLineEdit(".jpg .jpeg .gif .png .bmp ", this), "Edit3", 589, 66, 129, 21);

  Label2 = label("Label2", "Image links found = 0", 17, 101, 101, 13, &kMaroon);
  Label10 =
      label("Label10", "  (double-click to try opening in browser)", 149, 100, 187, 13, nullptr);
  CheckBox1 = Place(new QCheckBox("Keep window on &top", this), "CheckBox1", 354, 96, 118, 17);
  CheckBox1->setChecked(true);
  SetTextColour(CheckBox1, kMaroon);
  AvBox = Place(new QCheckBox("Block &HTML files", this), "AvBox", 485, 96, 113, 17);
  SetTextColour(AvBox, kMaroon);
  Button6 = button("Button6", "&Clear list", 597, 96, 57, 17);
  Button9 = button("Button9", "Co&py list", 660, 96, 57, 17);

  // Not a list widget: a run inserts thousands of links into it while the window stays live.
  ListBox1 = Place(new TLinkList(this), "ListBox1", 13, 120, 707, 134);
  ListBox1->SetRowHeight(kListItemHeight);
  ListBox1->setSelectionMode(QAbstractItemView::ExtendedSelection);
  Button4 = button("Button4", "&STOP", 634, 224, 77, 25);
  QFont bold = Button4->font();
  bold.setBold(true);
  Button4->setFont(bold);
  Button4->hide();  // shown while a batch runs

  Label1 = label("Label1", "Active threads = 0", 13, 272, 86, 13, &kMaroon);
  ProgressBar1 = Place(new QProgressBar(this), "ProgressBar1", 117, 272, 601, 17);
  ProgressBar1->setRange(0, 100);
  ProgressBar1->setValue(0);
  ProgressBar1->setTextVisible(false);

  Edit2 = Place(new QLineEdit(this), "Edit2", 13, 302, 460, 21);
  Button3 = button("Button3", "Set &folder", 482, 301, 73, 25);
  Button5 = button("Button5", "&Open folder", 560, 301, 73, 25);
  Button8 = button("Button8", "D&elete files", 639, 301, 73, 25);
  Label3 = label("Label3", "Downloaded images = 0", 13, 328, 114, 13, &kMaroon);
  Label7 =
      label("Label7", "(double-click to try opening with file viewer)", 157, 328, 202, 13, nullptr);
  // Its rows are taller than the others': each shows a thumbnail beside the file's path.
  ListBox3 = Place(new TFileList(this), "ListBox3", 13, 344, 705, 121);
  ListBox3->setSelectionMode(QAbstractItemView::ExtendedSelection);
  Label4 = label("Label4", "Download failed URLs", 13, 473, 106, 13, &kMaroon);
  Label9 =
      label("Label9", "  (double-click to try opening in browser)", 141, 472, 187, 13, nullptr);
  ListBox2 = list(new TTypeAheadListWidget(this), "ListBox2", 13, 489, 705, 69);
  ListBox2->setSelectionMode(QAbstractItemView::SingleSelection);

  StatusBar1 = Place(new QStatusBar(this), "StatusBar1", 0, 572, kClientWidth, 25);
  StatusBar1->setSizeGripEnabled(false);
  Button7 = button("Button7", "Check for updates:", 536, 577, 185, 19);
  Button7->raise();  // sits over the right end of the status bar
  // The report of the last "Get image links" run: a normal status bar item, so a hint covers it
  // while it shows and it comes back after. It stops short of the update button.
  RunReport = new QLabel(StatusBar1);
  RunReport->setObjectName("RunReport");
  RunReport->setMaximumWidth(Button7->x() - 10);
  StatusBar1->addWidget(RunReport, 1);
  ArrivalReport = new QLabel(StatusBar1);
  ArrivalReport->setObjectName("ArrivalReport");
  StatusBar1->insertWidget(0, ArrivalReport);
  ListBox3->OnSummaryChanged = [this] {
    ArrivalReport->setText(ListBox3->Summary());
    ArrivalReport->setVisible(!ArrivalReport->text().isEmpty());
    // Both stop short of the update button.
    const int taken = ArrivalReport->isVisible() ? ArrivalReport->sizeHint().width() + 8 : 0;
    RunReport->setMaximumWidth(std::max(0, Button7->x() - 10 - taken));
  };
  ArrivalReport->hide();

  Memo1 = Place(new QPlainTextEdit("Memo1", this), "Memo1", 5, 720, 713, 49);
  Memo1->hide();
  SetToolTips();
  FitLabels();
}

void TForm1::SetToolTips() {
  const std::pair<QWidget*, const char*> tips[] = {
      {Label5, "The address of an image search result page"},
      {Label11, "Search for images in your browser first, then bring its address here"},
      {Edit1, "The address of an image search result page (Enter: Get image links)"},
      {Button2, "Take the image search page your browser shows"},
      {imgrefs, "Collect the image links of the result pages"},
      {Button1, "Download every listed link into the folder"},
      {Label8, "How many result pages \"Get image links\" reads"},
      {SpinEdit1, "How many result pages \"Get image links\" reads (1 to 5)"},
      {Label12, "Seconds without data before a download gives up"},
      {SpinEdit2, "Seconds without data before a download gives up (0: never)"},
      {Label6, "Only links whose file ends in one of these are downloaded"},
      {Edit3, "Only links whose file ends in one of these are downloaded"},
      {Label2, "How many image links are listed"},
      {Label10, "Double-click a link to open it in the browser"},
      {CheckBox1, "Keep this window above other windows"},
      {AvBox, "Refuse downloads that turn out to be web pages"},
      {Button6, "Empty the link list"},
      {Button9, "Copy every link to the clipboard"},
      {ListBox1, "The image links found; Delete removes the selected ones"},
      {Button4, "Stop waiting for the downloads under way"},
      {Label1, "Downloads under way"},
      {ProgressBar1, "Downloads under way"},
      {Edit2, "The folder the images are saved in"},
      {Button3, "Choose the download folder"},
      {Button5, "Show the download folder in the file browser"},
      {Button8, "Move the files of the download folder to the Trash (asks first)"},
      {Label3, "How many images this batch downloaded"},
      {Label7, "Double-click a file to open it"},
      {ListBox3, "The files downloaded; double-click one to open it"},
      {Label4, "The links that could not be downloaded"},
      {Label9, "Double-click an address to open it in the browser"},
      {ListBox2, "The links that could not be downloaded; point at one to see why"},
      {StatusBar1, "What the last command came to"},
      {Button7, "Look for a newer version"},
  };
  for (const auto& [widget, tip] : tips) widget->setToolTip(tip);
}

void TForm1::FitLabels() {
  // Labels size themselves to their text: never narrower than placed, never clipped.
  for (const auto& [label, width] : label_widths_) {
    const int fitted = std::max(width, label->sizeHint().width());
    if (label->width() != fitted) label->resize(fitted, label->height());
  }
}

void TForm1::SetTabOrder() {
  const std::vector<QWidget*> order = {ListBox1, Memo1,        Button1, Button2, Edit1,   imgrefs,
                                       Button4,  ProgressBar1, Edit2,   Button3, Button5, ListBox2,
                                       ListBox3, SpinEdit1,    Button6, Edit3,   AvBox,   CheckBox1,
                                       Button7,  SpinEdit2,    Button8, Button9};
  for (size_t i = 1; i < order.size(); ++i) setTabOrder(order[i - 1], order[i]);
}

void TForm1::ConnectHandlers() {
  connect(Edit1, &QLineEdit::textChanged, this, [this] { Guard([this] { Edit1Change(Edit1); }); });
  // Enter in the address field: "Get image links", when it can run.
  connect(Edit1, &QLineEdit::returnPressed, this, [this] {
    if (imgrefs->isEnabled()) imgrefs->click();
  });
  // Ctrl+Q closes as the close button does, through the close query.
  auto* quit = new QShortcut(QKeySequence(Qt::CTRL | Qt::Key_Q), this);
  quit->setObjectName("QuitShortcut");
  connect(quit, &QShortcut::activated, this, [this] { close(); });
  connect(Edit2, &QLineEdit::textChanged, this, [this] { Guard([this] { Edit2Change(Edit2); }); });
  connect(SpinEdit2, &QSpinBox::valueChanged, this, [this] { FillDownloadSettings(); });
  connect(AvBox, &QCheckBox::stateChanged, this, [this] { FillDownloadSettings(); });
  connect(Button1, &QPushButton::clicked, this,
          [this] { Guard([this] { Button1Click(Button1); }); });
  connect(Button4, &QPushButton::clicked, this,
          [this] { Guard([this] { Button4Click(Button4); }); });
  // "Get image links"
  connect(imgrefs, &QPushButton::clicked, this,
          [this] { Guard([this] { imgrefsClick(imgrefs); }); });
  HTMLParser1.OnFoundTag = [this](THTMLParser& sender, std::string_view tag) {
    HTMLParser1FoundTag(sender, tag);
  };
  ConnectSearchRun();
  ConnectCommandHandlers();
  ConnectBrowserHandlers();
  ConnectUpdateHandlers();
}

void TForm1::FormCreate(QObject*) {
  batch_ = std::make_unique<TDownloadBatch>(download_settings_, main_thread_, DownloadBatchEvents(),
                                            options_.net);
  LoadSettings();
  FillDownloadSettings();
  // The box and the window agree from the start.
  services_.SetStayOnTop(*this, CheckBox1->isChecked());
  Button7->setText("Check for &updates [Ver: " + Q(GetVersionString("", false)) + "]");
}

void TForm1::LoadSettings() {
  const TSettings settings = ReadSettings(options_.settings_path);
  Edit2->setText(Q(settings.folder));
  if (settings.folder_too_long) StatusBar1->showMessage(QString(kFolderTooLongToRead));
  Edit3->setText(Q(settings.formats));
  Edit2->setCursorPosition(0);  // show the start of long texts, as typed ones do
  Edit3->setCursorPosition(0);
  SpinEdit2->setValue(settings.time_out);
  google_basic_page_ = settings.google_basic_page;
  download_settings_->SetMaxSize(settings.max_file_size);
  download_settings_->SetPerHost(settings.per_host);
  download_settings_->SetPicturesOnly(settings.pictures_only.value_or(false));
}

void TForm1::SaveSettings() {
  TSettings settings;
  settings.folder = Edit2->text().toStdString();
  settings.formats = Edit3->text().toStdString();
  settings.time_out = ParseInt32(SpinEdit2->text().toStdString()).value_or(0);
  WriteSettings(options_.settings_path, settings);
}

void TForm1::FillDownloadSettings() {
  download_settings_->SetTimeOut(SpinEdit2->value());
  download_settings_->SetBlockHtml(AvBox->isChecked());
}

void TForm1::FormCloseQuery(QObject*, bool& can_close) {
  // A settings file that cannot be written is reported, and the close goes on without saving:
  // the window must never become impossible to close.
  Guard([this] { SaveSettings(); });
  Button4Click(Button4);
  can_close = batch_->Workers().empty();
}

void TForm1::FormClose(QObject*) {
  closed_ = true;
  main_thread_->Close();  // reports of workers still running are dropped from now on
  batch_.reset();
}

void TForm1::Edit1Change(QObject*) { imgrefs->setEnabled(!Edit1->text().isEmpty()); }

void TForm1::Edit2Change(QObject*) {
  // A folder text never holds a control character: a line break or tab pasted with it goes, so
  // the folder saved and the folder "Delete files" works on are the one shown.
  const QString text = Edit2->text();
  QString kept;
  int cursor = Edit2->cursorPosition();
  for (int i = 0; i < text.size(); ++i) {
    if (text[i].category() == QChar::Other_Control) {
      if (i < Edit2->cursorPosition()) --cursor;
    } else {
      kept += text[i];
    }
  }
  if (kept.size() != text.size()) {
    Edit2->setText(kept);  // runs this handler again, with nothing left to strip
    Edit2->setCursorPosition(cursor);
    return;
  }
  // The folder is saved at close and read back at the next start: a text the settings file
  // cannot hold whole is refused here, never saved cut.
  if (!TIniFile::Holds(text.toStdString())) {
    cursor = std::min(static_cast<int>(held_folder_.size()), Edit2->cursorPosition());
    Edit2->setText(held_folder_);
    Edit2->setCursorPosition(cursor);
    StatusBar1->showMessage(QString(kFolderTooLong));
    return;
  }
  held_folder_ = text;
  Button1->setEnabled(!Edit2->text().isEmpty() && !batch_running_);
}

void TForm1::Button4Click(QObject*) {
  // STOP: releases every tracked worker, which ends the batch for the window; the workers go on
  // and their outcomes still arrive. Links still waiting for their turn are not started.
  if (!Closed()) batch_->Stop();
}

void TForm1::ShowErrorBox(const std::string& text) { services_.ShowError(Q(ErrorBoxText(text))); }

bool TForm1::event(QEvent* event) {
  if (event->type() == QEvent::StatusTip) {
    // Status hints go to the status bar; tooltips are the pop-up hints.
    StatusBar1->showMessage(static_cast<QStatusTipEvent*>(event)->tip());
    return true;
  }
  if (event->type() == QEvent::LayoutRequest) FitLabels();  // a label's text changed
  return QWidget::event(event);
}

void TForm1::closeEvent(QCloseEvent* event) {
  if (Closed()) {
    event->accept();
    return;
  }
  bool can_close = true;
  Guard([&] { FormCloseQuery(this, can_close); });
  if (!can_close) {
    event->ignore();
    return;
  }
  Guard([this] { FormClose(this); });
  event->accept();
}

void TForm1::showEvent(QShowEvent* event) {
  if (!centred_) {
    centred_ = true;
    if (const QScreen* screen = QApplication::primaryScreen()) {
      // A screen smaller than the window: the window opens at the screen's size.
      const QRect area = screen->availableGeometry();
      const QSize opening = OpeningSize(area);
      if (size() == QSize(kClientWidth, kClientHeight) && opening != size()) resize(opening);
      // Centred, but never above or left of the area: the title bar stays in reach.
      move(area.topLeft() + QPoint(std::max(0, (area.width() - width()) / 2),
                                   std::max(0, (area.height() - height()) / 2)));
    }
  }
  QWidget::showEvent(event);
}

}  // namespace quorvane
