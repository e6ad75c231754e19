// The main window: every control of the program, the settings it loads at creation and saves at
// close, and the handlers of the user's commands. Main thread only.
#pragma once

#include <QWidget>
#include <exception>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "app/event_pace.h"
#include "app/file_list.h"
#include "app/off_main_thread.h"
#include "browser/browser_files.h"
#include "common/main_thread.h"
#include "common/trash.h"
#include "download/download_batch.h"
#include "download/download_settings.h"
#include "htmlparser/html_parser.h"
#include "platform/desktop_services.h"
#include "search/link_scan.h"
#include "search/page_fetch.h"
#include "search/search_run.h"
#include "update/update_check.h"

class QCheckBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QPlainTextEdit;
class QProgressBar;
class QPushButton;
class QSpinBox;
class QStatusBar;

namespace quorvane {

class TLinkList;
class TURLDropTarget;

struct TForm1Options {
  std::string settings_path;  // the settings file to load at creation and save at close
  // The time-outs of the result-page fetches of "Get image links".
  TPageFetchOptions page_fetch = {};
  // What every transfer of the window (pages, downloads, the update check) shares, and the
  // certificates they trust; replaces page_fetch.net.
  TNetSetup net = {};
  // "Check for updates": the address of the update information.
  std::string update_address = UpdateAddress();
  // Download batch: the hand-over of the workers' reports to the main thread; the window makes
  // its own on Qt's event loop when none is given. Closed when the window closes.
  std::shared_ptr<IMainThread> main_thread = nullptr;
  // "Get URL": where the user's browsers keep their files. Empty: no browser is found.
  TBrowserEnvironment browser = {};
  // "Delete files": where the home Trash lies. Empty: there is none, and no file is moved.
  TTrashEnvironment trash = {};
};

class TForm1 : public QWidget {
 public:
  static constexpr int kClientWidth = 734;
  static constexpr int kClientHeight = 597;
  // The smallest size: the default width, each list a few rows high.
  static QSize MinimumClientSize();
  // The size the window opens at on a screen whose available area is available: the default
  // size, or less where the area is smaller, never under the minimum.
  static QSize OpeningSize(const QRect& available);

  TForm1(IDesktopServices& services, TForm1Options options);
  ~TForm1() override;

  // Runs one handler: an error escaping it is shown in an error box and the program goes on. A
  // handler that was waiting when the window closed (TWindowClosed) just ends.
  template <typename F>
  void Guard(F&& handler) {
    try {
      handler();
    } catch (const TWindowClosed&) {
      // nothing is left to show anything to
    } catch (const std::exception& error) {
      ShowErrorBox(error.what());
    }
  }

  const std::string& SettingsPath() const { return options_.settings_path; }
  DownloadSettings& Settings() { return *download_settings_; }
  // The batch's workers not yet ended; nullptr once the window has closed.
  TThreadList* ThreadList() const { return batch_ ? &batch_->Workers() : nullptr; }
  // True once the window has closed (FormClose has run): a handler still running, such as a
  // "Get image links" run serving events, ends, and a second close is accepted at once.
  bool Closed() const { return closed_; }

  // Handlers, each with the sender first.
  void FormCreate(QObject* sender);
  void FormCloseQuery(QObject* sender, bool& can_close);
  void FormClose(QObject* sender);
  void Edit1Change(QObject* sender);
  void Edit2Change(QObject* sender);
  void Button4Click(QObject* sender);

  // Download batch (tform1_download.cpp).
  void Button1Click(QObject* sender);
  void ThreadDone(tdownloadthread* sender);
  IMainThread& MainThread() { return *main_thread_; }

  // Controls, named as on the form, top to bottom.
  QLabel* Label5 = nullptr;
  QLabel* Label11 = nullptr;
  QLineEdit* Edit1 = nullptr;
  QPushButton* Button2 = nullptr;
  QPushButton* imgrefs = nullptr;
  QPushButton* Button1 = nullptr;
  QLabel* Label8 = nullptr;
  QSpinBox* SpinEdit1 = nullptr;
  QLabel* Label12 = nullptr;
  QSpinBox* SpinEdit2 = nullptr;
  QLabel* Label6 = nullptr;
  QLineEdit* Edit3 = nullptr;
  QLabel* Label2 = nullptr;
  QLabel* Label10 = nullptr;
  QCheckBox* CheckBox1 = nullptr;
  QCheckBox* AvBox = nullptr;
  QPushButton* Button6 = nullptr;
  QPushButton* Button9 = nullptr;
  TLinkList* ListBox1 = nullptr;
  QPushButton* Button4 = nullptr;
  QLabel* Label1 = nullptr;
  QProgressBar* ProgressBar1 = nullptr;
  QLineEdit* Edit2 = nullptr;
  QPushButton* Button3 = nullptr;
  QPushButton* Button5 = nullptr;
  QPushButton* Button8 = nullptr;
  QLabel* Label3 = nullptr;
  QLabel* Label7 = nullptr;
  TFileList* ListBox3 = nullptr;  // the downloaded files, with thumbnails
  QLabel* Label4 = nullptr;
  QLabel* Label9 = nullptr;
  QListWidget* ListBox2 = nullptr;
  QStatusBar* StatusBar1 = nullptr;
  QPushButton* Button7 = nullptr;
  QPlainTextEdit* Memo1 = nullptr;

  // --- "Get image links": result pages and image links (tform1_search.cpp) ---
  // Fetches the requested result pages and collects their image links in ListBox1. Each fetch
  // runs off the main thread while the window goes on serving events. A click while a run is
  // under way is refused; the run ends at once when the window closes, even mid-fetch.
  void imgrefsClick(QObject* sender);
  // OnFoundTag of HTMLParser1: adds the image link of a result tag to ListBox1. About once a
  // frame it processes pending events, so other commands may run between two tags, and brings
  // Label2 up to date (Label2 is not rewritten after every tag). Throws TWindowClosed when the
  // window closed during a run.
  void HTMLParser1FoundTag(THTMLParser& sender, std::string_view tag);
  bool SearchRunning() const { return search_running_; }
  THTMLParser HTMLParser1;
  // In StatusBar1, after a run: why it found nothing, or how many links the format list left
  // out; after a download batch: how many arrived, how many failed and why. Hints cover it
  // while they show.
  QLabel* RunReport = nullptr;
  // In StatusBar1, left of RunReport: how much arrived (ListBox3's summary).
  QLabel* ArrivalReport = nullptr;
  // --- end of "Get image links" ---

  // --- the list, folder and window commands and the drop target (tform1_commands.cpp) ---
  // A double-click opens the list's current item: the focused item of ListBox1 and ListBox3,
  // the selected one of ListBox2. Links and failed addresses come from web pages and open in the
  // browser only when they are http: or https: addresses; anything else is left alone. A
  // downloaded file opens in its default application. Throws EListError when there is no
  // current item (index -1).
  void ListBox1DblClick(QObject* sender);
  void ListBox2DblClick(QObject* sender);
  void ListBox3DblClick(QObject* sender);
  // At every key pressed in ListBox1: Delete removes the selected links, whatever the modifiers;
  // Label2 shows the count for every key.
  void ListBox1KeyDown(QObject* sender, int key, Qt::KeyboardModifiers shift);
  // "Clear list": empties ListBox1 only.
  void Button6Click(QObject* sender);
  // "Copy list": every link followed by CR LF, as plain text. Throws "Cannot open clipboard".
  void Button9Click(QObject* sender);
  // "Set folder": the folder dialog, started at Edit2's folder (else the current folder); the
  // confirmed folder goes to Edit2 ending in "/". Throws "Unable to create directory" for an
  // empty name confirmed for creation.
  void Button3Click(QObject* sender);
  // "Open folder": Edit2's folder in the file browser; nothing is reported either way.
  void Button5Click(QObject* sender);
  // "Delete files": after one question naming the folder and the number of files ("No" the
  // default), moves every file directly in Edit2's folder to the desktop's Trash (MoveToTrash;
  // see FilesToDelete for what stays). Says so when there is nothing to move, or when some files
  // could not be moved, with why.
  void Button8Click(QObject* sender);
  // "Keep window on top", at every change of the box; the window's creation applies the box's
  // first state.
  void CheckBox1Click(QObject* sender);
  // OnDrop of URLDropTarget1: the dropped text goes to Edit1.
  void URLDropTarget1Drop(TURLDropTarget& sender);
  TURLDropTarget* URLDropTarget1 = nullptr;  // owned by the window
                                             // --- end of the list, folder and window commands ---

  // --- "Get URL": the address from a running browser (tform1_browser.cpp) ---
  // Empties Memo1 and the three lists, then puts into Edit1 the image search page a running
  // browser shows: the empty text when none does. A click while a lookup runs is refused: the
  // window serves its events during the lookup, and every click would start another one.
  void Button2Click(QObject* sender);
  // The image search address a running browser shows, or the empty text; tells the user when
  // the first browser that answers shows some other page. The lookup (ten seconds at most) runs
  // off the main thread while the window serves its events; throws TWindowClosed when the
  // window closes meanwhile.
  std::string FindSearchURL();
  bool url_lookup_running_ = false;
  // --- end of "Get URL" ---

  // --- "Check for updates" (tform1_update.cpp) ---
  // Deletes the local copy of the update information and checks the update address against the
  // running executable's version.
  void Button7Click(QObject* sender);
  // Fetches the update information from address, reads it and compares its "Version" with the
  // packed version of the executable exe_path: offers the update when it is newer (true,
  // whatever the answer), else says why there is none (false; nothing when "Version" is empty).
  // Throws EUpdateFileError when the fetched file cannot be read. Blocks while fetching.
  bool CheckForUpdate(const std::string& address, const std::string& exe_path);
  // Fetches address into UpdateInfoPath, the local copy beside the settings file.
  bool GetUpdateInfo(const std::string& address);
  // Asks whether to download the update; on Yes opens DownloadURL.
  void AskToDownloadUpdate();
  // Hands target to the desktop to open, when it is an http: or https: address.
  void OpenDocument(const std::string& target);
  // Kept from the last check until the next.
  std::string UpdateInfoPath;
  std::string DownloadURL;
  // --- end of "Check for updates" ---

 protected:
  bool event(QEvent* event) override;
  void closeEvent(QCloseEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void showEvent(QShowEvent* event) override;

 private:
  void CreateControls();
  // The window's layout (tform1_layout.cpp): each control's default place and how it follows
  // the window's size.
  struct TPlacedControl {
    QWidget* widget;
    QRect place;  // at the default size
    int h;        // 0 stays, 1 moves with the right edge, 2 stretches with the width
    int band;     // which list above it moves it, or which list it is
  };
  void RecordLayout();
  void PlaceControls();
  std::vector<TPlacedControl> layout_;
  void FitLabels();
  void SetToolTips();
  void SetTabOrder();
  void ConnectHandlers();
  void ConnectCommandHandlers();  // tform1_commands.cpp
  void ConnectBrowserHandlers();  // tform1_browser.cpp
  void ConnectUpdateHandlers();   // tform1_update.cpp
  void LoadSettings();
  void SaveSettings();
  void FillDownloadSettings();
  void ShowErrorBox(const std::string& text);

  IDesktopServices& services_;
  TForm1Options options_;
  // Shared with the download workers, which may outlive the window.
  std::shared_ptr<DownloadSettings> download_settings_ = std::make_shared<DownloadSettings>();
  // The download session the "Download" button drives; from FormCreate to FormClose.
  std::unique_ptr<TDownloadBatch> batch_;
  std::vector<std::pair<QLabel*, int>> label_widths_;  // each label with its placed width
  bool centred_ = false;
  // Paces the event processing of long work on the main thread (a scan, a row of end reports).
  TEventPace event_pace_;

  // --- "Get image links" ---
  int PageCount() const;
  // Hands the search run the window's fetch (off the main thread), its scanner and its lists.
  void ConnectSearchRun();
  void ProcessPendingEvents();
  void ShowRunReport();
  bool search_running_ = false;
  // The run under way or the last one: its rules, counts and last page.
  TSearchRun search_run_;
  bool google_basic_page_ = true;  // from the settings file
  // The run's first page cut short by a limit ("page 2 cut short: the page is larger than
  // 64 MiB"), for the run's report; empty when none was.
  std::string page_cut_note_;
  std::string search_engine_;  // from the settings file: the engine words are searched on
  std::string search_base_;    // from the settings file: the search's scheme and host
  // What a run knew of the links it listed, by link: an engine's links (named by their path)
  // and the pages the images sit on. A link the user added is not here: a bare result link.
  std::unordered_map<std::string, TBatchLink> link_origins_;
  // --- end of "Get image links" ---

  // --- the list, folder and window commands and the drop target ---
  void ShowLinkCount();
  // The last folder text the settings file can hold whole: Edit2 goes back to it when a longer
  // one is typed or pasted.
  QString held_folder_;
  // --- end of the list, folder and window commands ---

  // --- "Get URL" ---
  // --- end of "Get URL" ---

  // --- "Check for updates" ---
  // --- end of "Check for updates" ---

  // Download batch (tform1_download.cpp).
  TDownloadBatch::TEvents DownloadBatchEvents();
  // The batch's reports, one handler each: a worker's outcome, its failure (the file could not
  // be written) and its end (ThreadDone).
  void DownloadOutcome(tdownloadthread& worker, bool ok);
  void DownloadFailure(tdownloadthread& worker);
  // Lists a failed link in ListBox2 with its reason as the item's tooltip.
  void AddFailedItem(const std::string& link, const std::string& reason);
  // "Download" disabled and STOP shown while a batch runs, and the other way round.
  void SetBatchRunning(bool running);
  // After Start, whole or cut short by a refused thread: the batch's end when nothing runs or
  // waits, else the count of what does.
  void ShowBatchStarted();
  // The batch's last tracked worker has ended (or none started, or STOP released them): the
  // cursor, the buttons and the status bar's summary of what arrived and what failed.
  void EndBatch();
  bool batch_running_ = false;
  std::shared_ptr<IMainThread> main_thread_;
  bool closed_ = false;  // FormClose has run: see Closed()
};

// Why a folder is refused at the field, or missing at start.
inline constexpr char kFolderTooLong[] = "The folder's name is too long for the settings file";
inline constexpr char kFolderTooLongToRead[] =
    "The folder in the settings file is too long to be read back whole: choose it again";
inline constexpr char kFolderWithControl[] =
    "The folder's name holds a control character (such as a line break), which the folder "
    "field cannot hold";

// The general error handler's text: "." is added when the last character sorts after ".".
std::string ErrorBoxText(const std::string& message);

}  // namespace quorvane
