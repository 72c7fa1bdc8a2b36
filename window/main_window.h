// MainWindow: the program's one window. It wires the controls' events to the
// handlers and shows what a scan tells it (ScanListener) in its controls; the
// scan itself is the core's (RunScan, SaveLog), run by a ScanJob on a
// thread of its own so the window goes on answering the user meanwhile.
//
// Its default size and look are fixed: every control has its place at the
// default size (see LayOut). Beyond that: Start stops a running scan; the
// drive chooser offers any folder; the page's menu (and a shortcut each)
// sets the scan's options, exports the report and switches between the
// page and a table of the groups, which finds, orders and marks files; a
// file's line can be opened, shown in the file manager or moved to the
// trash, and the marked files trashed or linked to their copies at once;
// the window can be enlarged, and the page or the table grows with it.
#pragma once

#include <QComboBox>
#include <QMetaObject>
#include <QProgressBar>
#include <QString>
#include <QUrl>
#include <QWidget>

#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "actions/file_actions.h"
#include "analysis/report.h"
#include "output/report_file.h"
#include "output/report_formats.h"
#include "model/scan_request.h"
#include "platform/volumes.h"
#include "scan/scan_events.h"
#include "walk/directory_search.h"
#include "window/application_title.h"
#include "window/desktop_links.h"
#include "window/drive_chooser.h"
#include "window/options_dialog.h"
#include "window/report_writer.h"

class QAction;
class QCloseEvent;
class QDragEnterEvent;
class QDropEvent;
class QKeyEvent;
class QLabel;
class QPushButton;
class QScrollBar;
class QSettings;
class QWheelEvent;

namespace vorlex {

class ActionsController;
class ReportTableModel;
class ResultPageView;
class ResultTablePanel;
class ScanJob;

// The window's ties to the desktop and where its scans come from. The
// program leaves every field at its default; tests replace them.
struct MainWindowOptions {
  // Volumes offered by the drive chooser; the mounted ones when unset.
  std::optional<std::vector<Volume>> drives;
  // The folder the chooser starts on; the volume of the current directory
  // when unset. Added to the list when the list lacks it.
  std::optional<std::string> start_drive;
  // Told in a message box once the window is first shown, when not empty:
  // why the folder the command line named cannot be scanned.
  QString start_message;
  // Makes the directory search of each Start; the POSIX search when empty.
  std::function<std::unique_ptr<DirectorySearch>()> make_search;
  // Opens a file or folder with the desktop's application for it, returning
  // whether it could; QDesktopServices::openUrl when empty.
  std::function<bool(const QUrl&)> open_url;
  // Shows a file selected in the desktop's file manager, returning whether
  // it could; org.freedesktop.FileManager1.ShowItems over D-Bus when empty.
  std::function<bool(const QUrl&)> show_in_file_manager;
  // Opens a folder in the desktop's file manager, returning whether one
  // answered; org.freedesktop.FileManager1.ShowFolders over D-Bus when
  // empty. Without one, the folder goes to open_url.
  std::function<bool(const QUrl&)> show_folder;
  // The desktop entry the desktop opens folders with ("" when unknown):
  // open_url is not asked to open a folder when it is this program's own;
  // `xdg-mime query default inode/directory` when empty.
  std::function<QString()> folder_opener;
  // Puts text on the clipboard; the application's clipboard when empty.
  std::function<void(const QString&)> copy_text;
  // Takes the steps the user agreed to (moving members to the trash,
  // linking copies), on the actions' thread; the action layer's
  // TakeActions, which finds each member again through directory handles,
  // when empty.
  std::function<std::vector<ActionResult>(const Report& report, std::span<const ActionStep> steps,
                                          const ActionOptions& options)>
      take_actions;
  // Asks for a folder to scan, starting in `start`; "" when the user
  // cancels. QFileDialog::getExistingDirectory when empty.
  std::function<QString(QWidget* parent, const QString& start)> choose_folder;
  // Asks where to export, as QFileDialog::getSaveFileName does, and gives
  // the name with the extension of the filter chosen when none was typed
  // (the default: a file dialog that adds it before it asks whether to
  // replace the file); "" when the user cancels.
  std::function<QString(QWidget* parent, const QString& caption, const QString& start,
                        const QString& filters, QString* selected_filter)>
      choose_export_file;
  // The file the window keeps its choices in; the user's QSettings file of
  // vorlex ($XDG_CONFIG_HOME/vorlex/vorlex.conf) when unset. One that
  // exists and is not a regular file (a fifo would hold the window before
  // it is shown) is left alone: the window warns on stderr and keeps its
  // choices in memory.
  std::optional<QString> settings_file;
  // Writes the report into the file an export names, on the writer's
  // thread, once the window has made sure the name is a regular file or
  // none; WriteReportFile when empty.
  std::function<SaveOutcome(const Report& report, ReportFormat format, const std::string& path)>
      write_report;
};

// The progress bar: counted while the analysis runs, busy with a text (the
// files found so far) while the walk runs.
class ScanProgressBar : public QProgressBar {
 public:
  using QProgressBar::QProgressBar;
  // Busy, showing `text`; a null text ends that.
  void SetBusyText(const QString& text);
  QString text() const override;

 private:
  QString busy_text_;
};

class MainWindow : public QWidget, public ScanListener {
  Q_OBJECT

 public:
  explicit MainWindow(MainWindowOptions options = {}, QWidget* owner = nullptr);
  ~MainWindow() override;

  // The components, in the order they are created.
  ResultPageView* pageView = nullptr;
  QLabel* summaryLabel = nullptr;
  QLabel* fileTotalLabel = nullptr;
  QPushButton* startButton = nullptr;
  DriveChooser* driveChooser = nullptr;
  QPushButton* closeButton = nullptr;
  QPushButton* saveButton = nullptr;
  ScanProgressBar* progressBar = nullptr;
  QScrollBar* pageScrollBar = nullptr;
  // Then what the last action did (where the log went), the scroll bar
  // that moves long lines sideways, and the copy totals under the summary
  // when the scan compared contents.
  QLabel* statusLabel = nullptr;
  QScrollBar* lineScrollBar = nullptr;
  QLabel* copySummaryLabel = nullptr;
  // The page menu's actions that work anywhere in the window by their keys.
  QAction* optionsAction = nullptr;
  QAction* exportAction = nullptr;
  // The two views of a report, Ctrl+1 and Ctrl+2 (the choice is kept), and
  // the table's filter field, Ctrl+F.
  QAction* pageViewAction = nullptr;
  QAction* tableViewAction = nullptr;
  QAction* findAction = nullptr;
  // The table view, in the page's place while it is chosen.
  ResultTablePanel* tablePanel = nullptr;

  // Event handlers. The controls reach them through RunHandler, which turns
  // an exception that leaves one into the standard error report. Start
  // stops a running scan; Save does nothing while one runs.
  void onStartClicked();
  void onDriveChanged();
  void onCloseClicked();
  void onSaveClicked();
  // The page menu's: the options dialog, and the export of the report.
  void onOptionsChosen();
  void onExportChosen();

  // The request of the last Start (before it, the drive chosen and the
  // moment the window was made), and the report on the page, if any.
  const ScanRequest& Request() const { return request_; }
  const std::shared_ptr<const Report>& CurrentReport() const { return report_; }
  // Whether a Start's scan is running (or being stopped).
  bool Scanning() const { return job_ != nullptr; }
  // Whether an export or a log save is being written.
  bool Writing() const;
  // Whether the table is shown in the page's place.
  bool TableShown() const;
  // The page (false) or the table (true) in the page's place; the choice is
  // kept for the next run.
  void ShowTable(bool table);
  // What the page and the table show of the report: its groups as rows,
  // the marks, the members acted upon.
  ReportTableModel& Lines() const { return *lines_; }
  // The options the next Start scans with.
  const ScanChoices& Choices() const { return choices_; }
  // Makes `folder` (an absolute path, its exact bytes) the drive, adding it
  // to the chooser when it is not there, as choosing it would.
  void ChooseDrive(const std::string& folder);

  // ScanListener: how a running scan shows itself in the controls.
  void ScanStarted(const ScanRequest& request) override;
  void WalkProgress(std::int64_t files, std::int64_t directories) override;
  void WalkFinished(std::int64_t files) override;
  void PhaseStarted(AnalysisPhase phase, std::int64_t size) override;
  void PhaseProgress(AnalysisPhase phase, std::int64_t position) override;
  void ReportReady(const std::shared_ptr<const Report>& report) override;

 signals:
  // A Start's scan is over: its report shown, its failure reported (after
  // the message box was closed), or stopped.
  void scanFinished();
  // The window was closed for good: at once, or, when a scan was running,
  // once the scan it stopped has ended (the window is hidden meanwhile).
  void closed();
  // An export or a log save is over, its outcome told (after the message
  // box, if any, was closed).
  void writeFinished();

 protected:
  void showEvent(QShowEvent* event) override;
  // Closing hides the window at once; a running scan is stopped, and the
  // window closes for good once its thread has ended.
  void closeEvent(QCloseEvent* event) override;
  // Escape, once the focused control and any open list have passed it on,
  // presses Close, as in a dialog.
  void keyPressEvent(QKeyEvent* event) override;
  // The page and its scroll bar grow with the window.
  void resizeEvent(QResizeEvent* event) override;
  void changeEvent(QEvent* event) override;
  // A folder dropped on the window becomes the drive.
  void dragEnterEvent(QDragEnterEvent* event) override;
  void dropEvent(QDropEvent* event) override;

 private:
  void CreateComponents();
  void LayOut();
  void AskForFolder();
  // Runs one handler; an exception that leaves it is shown by the standard
  // error report and the window goes on.
  void RunHandler(const std::function<void()>& handler);
  void RunHandler(void (MainWindow::*handler)()) { RunHandler([this, handler] { (this->*handler)(); }); }
  // The end of the running scan, on the window's thread.
  void ScanDone();
  // Asks the running scan to stop, without waiting for it; what it found
  // is dropped, and ScanDone ends it.
  void StopScan();
  // The cursor, Start's caption and the progress bar of a scan that ended
  // without a report.
  void ShowIdle();
  // The labels of the report on the page, as before a Start.
  void ShowLabelsOf(const Report* report);
  // The copy totals of a report that compared contents, with the files it
  // could not compare on hover; hidden otherwise.
  void ShowCopySummaryOf(const Report* report);
  QString SummaryText(const Report& report) const;
  QString CopySummaryText(const Report& report) const;
  QString FileTotalText(std::uint64_t files) const;
  // The fileTotalLabel tooltip that tells of the directories a scan could
  // not read.
  void ShowUnreadDirectories(const Report& report);
  // A tooltip of paths a scan could not read: `heading`, then each reason
  // with its count and its first few paths.
  QString UnreadToolTip(const QString& heading, const std::vector<UnreadPath>& unread) const;
  void SetStatus(const QString& text);
  void UpdateTitle();

  // The line menu at `global`: what can be done with `member` (if any) of
  // the report on show, then the window's own entries. `closed` runs when
  // the menu goes.
  void ShowLineMenu(const Member* member, QPoint global, std::function<void()> closed = {});
  void OpenFolderOf(const Report& report, const Member& member);
  void OpenFile(const Report& report, const Member& member);
  // Asks before moving `member` of `report` to the trash, through the
  // action layer.
  void AskToTrash(const std::shared_ptr<const Report>& report, const Member& member);
  // Trashes or links the marked members, after the controller's question.
  void ActOnMarked(ActionKind kind);
  // Strikes through the lines of the members acted upon, and says so.
  void ShowActedOn(const std::shared_ptr<const Report>& report, ActionKind kind,
                   const std::vector<const Member*>& members);

  // `done` as the writer's outcome on the window's thread: the controls
  // follow, an exception it throws is reported, and writeFinished is told.
  ReportWriter::Done WriteDone(ReportWriter::Done done);
  // Save and Export are offered while there is something to write and no
  // write runs.
  void UpdateWriteControls();

  // ShowReport: the scroll bar back to the top of the report, and its first
  // page.
  void ShowReport();
  void SetProgressMaximum(std::int64_t maximum);

  ScanRequest request_;
  std::shared_ptr<const Report> report_;
  ScanChoices choices_;
  // Null when the settings file was left alone: the choices and the export
  // folder are then kept for this run only.
  std::unique_ptr<QSettings> settings_;
  QString export_directory_;
  std::function<std::unique_ptr<DirectorySearch>()> make_search_;
  DesktopLinks links_;
  std::function<std::vector<ActionResult>(const Report&, std::span<const ActionStep>,
                                          const ActionOptions&)>
      take_actions_;
  ActionsController* actions_ = nullptr;
  std::function<QString(QWidget*, const QString&)> choose_folder_;
  std::function<QString(QWidget*, const QString&, const QString&, const QString&, QString*)>
      choose_export_file_;
  // The running scan, if any; also while it is being stopped.
  std::unique_ptr<ScanJob> job_;
  // A close waits for the scan it stopped.
  bool close_pending_ = false;
  // The chooser is heard from the first showing of the window on.
  QMetaObject::Connection drive_change_;
  QString start_message_;
  // The chooser's item before the last change, to go back to when the
  // folder entry was picked.
  int drive_index_ = -1;
  // The progress bar counts in int; larger maxima are divided down.
  std::int64_t progress_divisor_ = 1;
  ReportTableModel* lines_ = nullptr;
  // Writes the export or log save, one at a time, beside the window.
  ReportWriter* writer_ = nullptr;
};

// The one main window, set as soon as it is created.
extern MainWindow* theMainWindow;

// Installs the font of the window before it is built: "ＭＳ Ｐゴシック" where
// present, otherwise the metric-compatible IPAPGothic.
void InstallWindowFont();

// The standard error report: a critical message box titled with the
// application's title, its text the message and a full stop.
void ShowStandardErrorReport(QWidget* parent, std::string_view message);

}  // namespace vorlex
