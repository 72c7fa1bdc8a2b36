// MainWindow: the program's one window. It wires the controls' events to the
// handlers and shows what a scan tells it (ScanListener) in its controls; the
// scan itself is the core's (RunScan, SaveLog), run by a ScanJob on a
// thread of its own so the window goes on answering the user meanwhile.
#pragma once

#include <QMetaObject>
#include <QString>
#include <QUrl>
#include <QWidget>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "analysis/report.h"
#include "model/scan_request.h"
#include "scan/scan_events.h"
#include "walk/directory_search.h"

class QCloseEvent;
class QComboBox;
class QKeyEvent;
class QLabel;
class QProgressBar;
class QPushButton;
class QScrollBar;
class QWheelEvent;

namespace vorlex {

class ResultPageView;
class ScanJob;

// Where the window's scans come from. The program leaves every field at its
// default; tests point the window at fixture trees.
struct MainWindowOptions {
  // Mount points offered by the drive chooser; MountedVolumes() when unset.
  std::optional<std::vector<std::string>> drives;
  // The drive the chooser starts on; the volume of the current directory when
  // unset. Added to the list when the list lacks it.
  std::optional<std::string> start_drive;
  // Makes the directory search of each Start; the POSIX search when empty.
  std::function<std::unique_ptr<DirectorySearch>()> make_search;
  // Shows a folder in the desktop's file manager, returning whether it
  // could; QDesktopServices::openUrl when empty.
  std::function<bool(const QUrl&)> open_url;
  // Puts text on the clipboard; the application's clipboard when empty.
  std::function<void(const QString&)> copy_text;
};

class MainWindow : public QWidget, public ScanListener {
  Q_OBJECT

 public:
  explicit MainWindow(MainWindowOptions options = {}, QWidget* owner = nullptr);
  ~MainWindow() override;

  // The components, in the order they are created; the original form's
  // name of each is given beside it.
  ResultPageView* pageView = nullptr;   // Image1
  QLabel* summaryLabel = nullptr;       // Label1
  QLabel* fileTotalLabel = nullptr;     // Label2
  QPushButton* startButton = nullptr;   // Button1
  QComboBox* driveChooser = nullptr;    // DriveComboBox1
  QPushButton* closeButton = nullptr;   // Button2
  QPushButton* saveButton = nullptr;    // Button3
  QProgressBar* progressBar = nullptr;  // ProgressBar1
  QScrollBar* pageScrollBar = nullptr;  // ScrollBar1

  // Event handlers. The controls reach them through RunHandler, which turns
  // an exception that leaves one into the standard error report. Start and
  // Save do nothing while a scan runs.
  void onStartClicked();
  void onDriveChanged();
  void onCloseClicked();
  void onSaveClicked();
  void onPageScrolled();

  // The request of the last Start (before it, the drive chosen and the
  // moment the window was made), and the report on the page, if any.
  const ScanRequest& Request() const { return request_; }
  const std::shared_ptr<const Report>& CurrentReport() const { return report_; }
  // Whether a Start's scan is running.
  bool Scanning() const { return job_ != nullptr; }

  // ScanListener: how a running scan shows itself in the controls.
  void ScanStarted(const ScanRequest& request) override;
  void WalkProgress(std::int64_t files, std::int64_t directories) override;
  void WalkFinished(std::int64_t files) override;
  void PhaseStarted(AnalysisPhase phase, std::int64_t size) override;
  void PhaseProgress(AnalysisPhase phase, std::int64_t position) override;
  void ReportReady(const std::shared_ptr<const Report>& report) override;

 signals:
  // A Start's scan is over: its report shown, its failure reported (after
  // the message box was closed), or stopped by closing the window.
  void scanFinished();

 protected:
  void showEvent(QShowEvent* event) override;
  // Closing stops a running scan and waits for its thread.
  void closeEvent(QCloseEvent* event) override;
  // Escape, once the focused control and any open list have passed it on,
  // presses Close, as in a dialog.
  void keyPressEvent(QKeyEvent* event) override;
  // The page's wheel, keys, context menu and double-click.
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void CreateComponents();
  void FillDriveChooser(std::vector<std::string> drives, const std::string& start_drive);
  // Runs one handler; an exception that leaves it is shown by the standard
  // error report and the window goes on.
  void RunHandler(const std::function<void()>& handler);
  void RunHandler(void (MainWindow::*handler)()) { RunHandler([this, handler] { (this->*handler)(); }); }
  // The end of the running scan, on the window's thread.
  void ScanDone();
  // The fileTotalLabel tooltip that tells of the directories a scan could not read.
  void ShowUnreadDirectories(const Report& report);

  // The page: the wheel and the keys move the scroll bar; a right-click on
  // a file line offers its path, its line and its folder, a double-click
  // opens the folder.
  void ScrollByWheel(QWheelEvent* event);
  bool ScrollByKey(QKeyEvent* event);
  // The file shown at `position` of the page, and its line.
  std::optional<std::pair<std::size_t, std::uint32_t>> FileLineAt(QPoint position) const;
  void ShowLineMenu(QPoint position, QPoint global_position);
  void OpenFolderOf(const Report& report, std::uint32_t file);

  // ShowReport: the scroll bar back to the top of the report, and its first
  // page.
  void ShowReport();
  void SetProgressMaximum(std::int64_t maximum);

  ScanRequest request_;
  std::shared_ptr<const Report> report_;
  std::function<std::unique_ptr<DirectorySearch>()> make_search_;
  std::function<bool(const QUrl&)> open_url_;
  std::function<void(const QString&)> copy_text_;
  // The running scan, if any.
  std::unique_ptr<ScanJob> job_;
  // The chooser is heard from the first showing of the window on.
  QMetaObject::Connection drive_change_;
  // The progress bar counts in int; larger maxima are divided down.
  std::int64_t progress_divisor_ = 1;
  // Wheel turns below one notch, kept for the next (eighths of a degree).
  int wheel_rest_ = 0;
};

// The one main window, set as soon as it is created.
extern MainWindow* theMainWindow;

// Installs the font of the window before it is built: "ＭＳ Ｐゴシック" where
// present, otherwise the metric-compatible IPAPGothic.
void InstallWindowFont();

// The application's title: the program file's name without its directory,
// cut before its first ".", first letter capital and the rest lower case.
QString ApplicationTitleOf(const QString& program_path);
// The title of the running program.
QString ApplicationTitle();

// The standard error report: a critical message box titled with the
// application's title, its text the message and a full stop.
void ShowStandardErrorReport(QWidget* parent, std::string_view message);

}  // namespace vorlex
