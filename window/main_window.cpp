#include "window/main_window.h"

#include <QAction>
#include <QActionGroup>
#include <QApplication>
#include <QClipboard>
#include <QCloseEvent>
#include <QComboBox>
#include <QContextMenuEvent>
#include <QCoreApplication>
#include <QDebug>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDesktopServices>
#include <QDir>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QFont>
#include <QGuiApplication>
#include <QIcon>
#include <QKeyEvent>
#include <QKeySequence>
#include <QLabel>
#include <QLineEdit>
#include <QAbstractItemView>
#include <QMenu>
#include <QMessageBox>
#include <QMimeData>
#include <QMouseEvent>
#include <QPalette>
#include <QProcess>
#include <QPushButton>
#include <QScopeGuard>
#include <QScrollBar>
#include <QSettings>
#include <QShowEvent>
#include <QSignalBlocker>
#include <QStandardPaths>
#include <QTextDocument>
#include <QToolButton>
#include <QWheelEvent>

#include <sys/stat.h>

#include <algorithm>
#include <climits>
#include <cstring>
#include <exception>
#include <stdexcept>
#include <utility>

#include "actions/file_actions.h"
#include "model/file_contents.h"
#include "model/number_text.h"
#include "model/shell_quote.h"
#include "model/shown_text.h"
#include "output/log_writer.h"
#include "output/report_file.h"
#include "platform/clock.h"
#include "platform/volumes.h"
#include "walk/posix_directory_search.h"
#include "window/actions_controller.h"
#include "window/outcome_text.h"
#include "window/report_table_model.h"
#include "window/report_writer.h"
#include "window/result_page_view.h"
#include "window/result_table_panel.h"
#include "window/scan_job.h"

// The icons are compiled into this static library; their initializer must be
// called by name, from the global namespace, or the linker drops them.
static void InitWindowResources() { Q_INIT_RESOURCE(vorlex); }

namespace vorlex {

MainWindow* theMainWindow = nullptr;

namespace {

// Window geometry at 96 dpi: the outer frame at (3, 44), 784 x 516, which
// leaves a client area of 776 x 482 inside a 4-pixel border and the title.
// The window may grow from there, never shrink.
constexpr QPoint kWindowPosition(3, 44);
constexpr QSize kClientSize(776, 482);
// Below the page, the scroll bar for long lines.
constexpr int kLineScrollBarGap = 2;
constexpr int kLineScrollBarHeight = 16;

// The file total's tooltip lists this many folders of each reason (and the copy
// totals' tooltip this many files).
constexpr std::size_t kUnreadPathsShown = 5;

// The labels' row: the file total and the summary at this height, unless
// the copy totals make a second line, which must end above the bar.
constexpr int kLabelsTop = 64;

// Where the choices are remembered, by default: ~/.config/vorlex/vorlex.conf,
// the file QSettings gives the organization and application "vorlex".
constexpr char kSettingsFileUnderConfig[] = "/vorlex/vorlex.conf";
constexpr char kExportDirectoryKey[] = "export/directory";
// Whether the table is shown in the page's place.
constexpr char kTableViewKey[] = "view/table";

QString FromBytes(std::string_view bytes) {
  return QString::fromUtf8(bytes.data(), static_cast<qsizetype>(bytes.size()));
}

std::string BytesOf(const QByteArray& bytes) {
  return std::string(bytes.constData(), static_cast<std::size_t>(bytes.size()));
}

// A number's decimal digits, as the report writes them.
template <typename Number>
QString NumberText(Number value) {
  const std::string text = DecimalText(value);
  return QString::fromLatin1(text.data(), static_cast<qsizetype>(text.size()));
}

int ClampToInt(std::int64_t value) {
  return static_cast<int>(std::clamp<std::int64_t>(value, INT_MIN, INT_MAX));
}

bool IsDirectory(const std::string& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// A folder's path as it is kept: without a trailing "/" (but "/" itself).
std::string WithoutTrailingSlash(std::string path) {
  while (path.size() > 1 && path.back() == '/') path.pop_back();
  return path;
}

QString AskForFolderOnDesktop(QWidget* parent, const QString& start) {
  return QFileDialog::getExistingDirectory(
      parent, QCoreApplication::translate("vorlex::MainWindow", "スキャンするフォルダー"), start);
}

QString DefaultSettingsFile() {
  return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) +
         QLatin1String(kSettingsFileUnderConfig);
}

// The settings kept in `file`. QSettings reads its file as soon as it is
// made, and a fifo there (or a device) would hold the window for ever
// before it is first shown: what exists there and is not a regular file is
// not opened, and the window goes without (null).
std::unique_ptr<QSettings> OpenSettings(const QString& file) {
  struct stat st {};
  if (::stat(QFile::encodeName(file).constData(), &st) == 0 && !S_ISREG(st.st_mode)) {
    qWarning().noquote() << QCoreApplication::translate(
                                "vorlex::MainWindow",
                                "設定ファイル %1 は通常のファイルではないので使いません。設定は閉じるまでのあいだだけ保たれます。")
                                .arg(file);
    return nullptr;
  }
  return std::make_unique<QSettings>(file, QSettings::IniFormat);
}

QPushButton* MakeButton(QWidget* parent, const QString& caption, const QRect& geometry) {
  auto* button = new QPushButton(caption, parent);
  button->setGeometry(geometry);
  // Enter presses the focused button, as Space does.
  button->setAutoDefault(true);
  return button;
}

// The one folder dropped, its exact bytes; nullopt for anything else.
std::optional<std::string> DroppedFolder(const QMimeData* data) {
  if (data == nullptr || !data->hasUrls() || data->urls().size() != 1) return std::nullopt;
  const QUrl url = data->urls().front();
  if (!url.isLocalFile()) return std::nullopt;
  std::string path = WithoutTrailingSlash(PathBytesOf(url));
  if (path.empty() || path.front() != '/' || !IsDirectory(path)) return std::nullopt;
  return path;
}

}  // namespace

void ScanProgressBar::SetBusyText(const QString& text) {
  busy_text_ = text;
  setTextVisible(!text.isNull());
  if (!text.isNull()) setRange(0, 0);
  update();
}

QString ScanProgressBar::text() const {
  return busy_text_.isNull() ? QProgressBar::text() : busy_text_;
}

void InstallWindowFont() {
  static const bool installed = [] {
    const QStringList fallback{QStringLiteral("IPAPGothic")};
    QFont::insertSubstitutions(QStringLiteral("ＭＳ Ｐゴシック"), fallback);
    QFont::insertSubstitutions(QStringLiteral("MS PGothic"), fallback);
    return true;
  }();
  (void)installed;
}

void ShowStandardErrorReport(QWidget* parent, std::string_view message) {
  QMessageBox::critical(parent, ApplicationTitle(), FromBytes(message) + QLatin1Char('.'));
}

MainWindow::MainWindow(MainWindowOptions options, QWidget* owner)
    : QWidget(owner),
      settings_(OpenSettings(options.settings_file ? *options.settings_file : DefaultSettingsFile())),
      export_directory_(QDir::homePath()),
      make_search_(std::move(options.make_search)),
      links_(DesktopLinks{std::move(options.open_url), std::move(options.show_in_file_manager),
                          std::move(options.show_folder), std::move(options.folder_opener),
                          std::move(options.copy_text)}
                 .WithDesktopDefaults()),
      take_actions_(std::move(options.take_actions)),
      choose_folder_(options.choose_folder ? std::move(options.choose_folder) : AskForFolderOnDesktop),
      choose_export_file_(options.choose_export_file ? std::move(options.choose_export_file)
                                                     : AskForExportFile),
      start_message_(std::move(options.start_message)) {
  theMainWindow = this;
  writer_ = new ReportWriter(std::move(options.write_report), this);
  InstallWindowFont();
  InitWindowResources();
  CreateComponents();
  if (settings_ != nullptr) choices_ = LoadScanChoices(*settings_);
  const std::string start_drive =
      WithoutTrailingSlash(options.start_drive ? *options.start_drive : VolumeOf("."));
  driveChooser->Fill(options.drives ? *options.drives : ReadVolumes("/proc/self/mountinfo"), start_drive);
  drive_index_ = driveChooser->currentIndex();

  saveButton->hide();
  summaryLabel->setText(QString());
  fileTotalLabel->setText(QString());
  request_ = MakeScanRequest(start_drive, LocalNow());
  pageView->ShowReport(nullptr);
  UpdateTitle();
  ShowTable(settings_ != nullptr && settings_->value(kTableViewKey, false).toBool());
}

MainWindow::~MainWindow() {
  // The scan's and the writer's threads are joined before the controls they
  // tell go away; what they posted since goes with the window.
  job_.reset();
  delete std::exchange(writer_, nullptr);
  if (theMainWindow == this) theMainWindow = nullptr;
}

void MainWindow::CreateComponents() {
  QFont font(QStringLiteral("ＭＳ Ｐゴシック"));
  font.setPixelSize(12);
  setFont(font);
  // The window takes the colour of the desktop as the palette gives it; the
  // labels are transparent on it and take the palette's text colour.
  setAutoFillBackground(true);
  QIcon icon;
  icon.addFile(QStringLiteral(":/icons/vorlex16.xpm"), QSize(16, 16));
  icon.addFile(QStringLiteral(":/icons/vorlex32.xpm"), QSize(32, 32));
  setWindowIcon(icon);
  move(kWindowPosition);
  resize(kClientSize);
  setMinimumSize(kClientSize);
  setAcceptDrops(true);

  pageView = new ResultPageView(this);
  pageView->setGeometry(40, 120, kPageWidth, kPageHeight);
  // A click gives the page the keys, so it scrolls by them; Tab passes it by.
  pageView->setFocusPolicy(Qt::ClickFocus);
  summaryLabel = new QLabel(this);
  summaryLabel->move(256, kLabelsTop);
  fileTotalLabel = new QLabel(this);
  fileTotalLabel->move(40, kLabelsTop);
  startButton = MakeButton(this, tr("スタート(&S)"), QRect(376, 16, 65, 33));
  driveChooser = new DriveChooser(this);
  driveChooser->setGeometry(208, 16, 137, 18);
  closeButton = MakeButton(this, tr("閉じる(&C)"), QRect(16, 16, 65, 33));
  saveButton = MakeButton(this, tr("保存(&L)"), QRect(112, 16, 65, 33));
  progressBar = new ScanProgressBar(this);
  progressBar->setGeometry(16, 88, 745, 16);
  progressBar->setRange(0, 1000);
  progressBar->setValue(0);
  progressBar->setTextVisible(false);
  progressBar->setAlignment(Qt::AlignCenter);
  pageScrollBar = new QScrollBar(Qt::Vertical, this);
  pageScrollBar->setGeometry(16, 120, 17, 209);
  pageScrollBar->setRange(0, 100);
  pageScrollBar->setSingleStep(1);
  pageScrollBar->setPageStep(5);
  pageScrollBar->setValue(0);
  pageScrollBar->setFocusPolicy(Qt::StrongFocus);

  // Beside Start.
  statusLabel = new QLabel(this);
  statusLabel->setGeometry(456, 16, 305, 33);
  statusLabel->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
  statusLabel->setTextFormat(Qt::PlainText);
  // Below the page; shown only while a line on it is wider than the page.
  lineScrollBar = new QScrollBar(Qt::Horizontal, this);
  lineScrollBar->setGeometry(40, 120 + kPageHeight + kLineScrollBarGap, kPageWidth,
                             kLineScrollBarHeight);
  lineScrollBar->setFocusPolicy(Qt::NoFocus);
  lineScrollBar->hide();
  pageView->SetScrollBars(pageScrollBar, lineScrollBar);
  connect(pageView, &ResultPageView::menuRequested, this,
          [this](std::optional<std::size_t> line, QPoint global) {
    RunHandler([&] {
      const Member* member = line && report_ != nullptr ? report_->MemberOfLine(*line) : nullptr;
      // The line stays highlighted while its menu is open.
      pageView->Highlight(member != nullptr ? line : std::nullopt);
      ShowLineMenu(member, global, [this] { pageView->Highlight(std::nullopt); });
    });
  });
  connect(pageView, &ResultPageView::lineActivated, this, [this](std::size_t line) {
    RunHandler([&] {
      const std::shared_ptr<const Report> report = report_;
      if (const Member* member = report != nullptr ? report->MemberOfLine(line) : nullptr) {
        OpenFolderOf(*report, *member);
      }
    });
  });
  // Under the summary, and only after a scan that compared contents.
  copySummaryLabel = new QLabel(this);
  copySummaryLabel->move(256, kLabelsTop);
  copySummaryLabel->hide();
  // The line model both views show; the page strikes through what the
  // table's marks were acted on, and the other way round.
  lines_ = new ReportTableModel(this);
  pageView->SetStruck([this](const Member& member) { return lines_->IsActedOn(member); });
  tablePanel = new ResultTablePanel(*lines_, this);
  tablePanel->hide();
  // Every change to the user's files goes through the action layer, asked
  // by the controller.
  actions_ = new ActionsController(this, take_actions_, this);
  connect(actions_, &ActionsController::actedOn, this, &MainWindow::ShowActedOn);
  connect(actions_, &ActionsController::refused, this, &MainWindow::SetStatus);
  connect(actions_, &ActionsController::progress, this, [this](std::size_t done, std::size_t total) {
    SetStatus(tr("%1 / %2 個を処理しています…").arg(NumberText(done), NumberText(total)));
  });
  connect(tablePanel->trashMarkedAction, &QAction::triggered, this,
          [this] { RunHandler([this] { ActOnMarked(ActionKind::Trash); }); });
  connect(tablePanel->linkMarkedAction, &QAction::triggered, this,
          [this] { RunHandler([this] { ActOnMarked(ActionKind::Link); }); });
  // Delete: the marked files, or the current one when none is marked.
  connect(tablePanel->table, &ResultTableView::deleteRequested, this, [this] {
    RunHandler([this] {
      if (lines_->marked_count() > 0) {
        ActOnMarked(ActionKind::Trash);
      } else if (const Member* member = tablePanel->table->CurrentMember()) {
        if (!lines_->IsActedOn(*member)) AskToTrash(report_, *member);
      }
    });
  });
  connect(tablePanel->table, &ResultTableView::menuRequested, this,
          [this](const Member* member, QPoint global) { RunHandler([&] { ShowLineMenu(member, global); }); });
  connect(tablePanel->table, &ResultTableView::memberActivated, this, [this](const Member* member) {
    RunHandler([&] {
      const std::shared_ptr<const Report> report = report_;
      if (report != nullptr) OpenFile(*report, *member);
    });
  });

  optionsAction = new QAction(tr("オプション(&O)..."), this);
  optionsAction->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_Comma));
  exportAction = new QAction(tr("エクスポート(&E)..."), this);
  exportAction->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_E));
  exportAction->setEnabled(false);
  pageViewAction = new QAction(tr("ページ(&P)"), this);
  pageViewAction->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_1));
  tableViewAction = new QAction(tr("表(&T)"), this);
  tableViewAction->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_2));
  auto* views = new QActionGroup(this);
  for (QAction* view : {pageViewAction, tableViewAction}) {
    view->setCheckable(true);
    views->addAction(view);
  }
  pageViewAction->setChecked(true);
  findAction = new QAction(tr("絞り込み(&F)"), this);
  findAction->setShortcut(QKeySequence::Find);
  for (QAction* action : {optionsAction, exportAction, pageViewAction, tableViewAction, findAction}) {
    action->setShortcutContext(Qt::WindowShortcut);
    addAction(action);
  }
  connect(optionsAction, &QAction::triggered, this, [this] { RunHandler(&MainWindow::onOptionsChosen); });
  connect(exportAction, &QAction::triggered, this, [this] { RunHandler(&MainWindow::onExportChosen); });
  connect(pageViewAction, &QAction::triggered, this, [this] { ShowTable(false); });
  connect(tableViewAction, &QAction::triggered, this, [this] { ShowTable(true); });
  // The filter is the table's: in the page's view, the table comes first.
  connect(findAction, &QAction::triggered, this, [this] {
    ShowTable(true);
    tablePanel->FocusFilter();
  });

  setTabOrder(startButton, driveChooser);
  setTabOrder(driveChooser, closeButton);
  setTabOrder(closeButton, saveButton);
  setTabOrder(saveButton, progressBar);
  setTabOrder(progressBar, pageScrollBar);
  // The table's controls come last; while it is hidden Tab passes them by.
  setTabOrder(pageScrollBar, tablePanel->filterField);
  setTabOrder(tablePanel->filterField, tablePanel->orderChooser);
  setTabOrder(tablePanel->orderChooser, tablePanel->marksButton);
  setTabOrder(tablePanel->marksButton, tablePanel->actionsButton);
  setTabOrder(tablePanel->actionsButton, tablePanel->table);
  startButton->setFocus();

  connect(startButton, &QPushButton::clicked, this, [this] { RunHandler(&MainWindow::onStartClicked); });
  connect(closeButton, &QPushButton::clicked, this, [this] { RunHandler(&MainWindow::onCloseClicked); });
  connect(saveButton, &QPushButton::clicked, this, [this] { RunHandler(&MainWindow::onSaveClicked); });
  driveChooser->ColourLikeButtons(palette());
}

void MainWindow::LayOut() {
  // Everything keeps its place of the default size; what is larger than
  // that goes to the page and the bars.
  const int dw = std::max(0, width() - kClientSize.width());
  const int dh = std::max(0, height() - kClientSize.height());
  pageView->setGeometry(40, 120, kPageWidth + dw, kPageHeight + dh);
  pageScrollBar->setGeometry(16, 120, 17, 209 + dh);
  progressBar->setGeometry(16, 88, 745 + dw, 16);
  statusLabel->setGeometry(456, 16, 305 + dw, 33);
  lineScrollBar->setGeometry(40, 120 + kPageHeight + dh + kLineScrollBarGap, kPageWidth + dw,
                             kLineScrollBarHeight);
  // The table takes the place of the page, its bars and the room below.
  tablePanel->setGeometry(16, 120, 745 + dw, kClientSize.height() - 120 - 8 + dh);
  SetStatus(statusLabel->toolTip());
}

void MainWindow::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  LayOut();
}

void MainWindow::changeEvent(QEvent* event) {
  QWidget::changeEvent(event);
  if (event->type() == QEvent::PaletteChange) driveChooser->ColourLikeButtons(palette());
}

void MainWindow::ChooseDrive(const std::string& folder) {
  driveChooser->setCurrentIndex(driveChooser->EntryOf(WithoutTrailingSlash(folder)));
}

void MainWindow::AskForFolder() {
  const QString start = FromBytes(request_.Roots.empty() ? std::string() : request_.Roots.front().Path);
  const QString chosen = choose_folder_(this, start);
  if (chosen.isEmpty()) return;
  std::string folder = BytesOf(QFile::encodeName(QDir::cleanPath(chosen)));
  if (!folder.empty() && folder.front() == '/') ChooseDrive(folder);
}

void MainWindow::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  close_pending_ = false;
  if (drive_change_) return;
  // Until the window is first shown the chooser is only being filled;
  // showing it raises the first change.
  drive_change_ = connect(driveChooser, &QComboBox::currentIndexChanged, this,
                          [this] { RunHandler(&MainWindow::onDriveChanged); });
  RunHandler(&MainWindow::onDriveChanged);
  if (!start_message_.isEmpty()) {
    // Over the window, once it is on the screen.
    QMetaObject::invokeMethod(this, [this] {
      QMessageBox::warning(this, ApplicationTitle(), std::exchange(start_message_, QString()));
    }, Qt::QueuedConnection);
  }
}

void MainWindow::closeEvent(QCloseEvent* event) {
  if (job_ != nullptr) {
    // The window goes at once, without waiting for the scan's thread: the
    // scan is stopped, and the window closes for good when the thread has
    // seen the stop (ScanDone), keeping nothing of the scan.
    StopScan();
    close_pending_ = true;
    hide();
    event->ignore();
    return;
  }
  QWidget::closeEvent(event);
  emit closed();
}

void MainWindow::keyPressEvent(QKeyEvent* event) {
  // closeButton is the cancel button. The key arrives here only when the
  // focused control let it pass; an open drop-down list takes it first and
  // only closes itself.
  if (event->matches(QKeySequence::Cancel)) {
    closeButton->click();
    return;
  }
  QWidget::keyPressEvent(event);
}

void MainWindow::dragEnterEvent(QDragEnterEvent* event) {
  if (DroppedFolder(event->mimeData())) event->acceptProposedAction();
}

void MainWindow::dropEvent(QDropEvent* event) {
  const std::optional<std::string> folder = DroppedFolder(event->mimeData());
  if (!folder) return;
  event->acceptProposedAction();
  RunHandler([&] { ChooseDrive(*folder); });
}

void MainWindow::RunHandler(const std::function<void()>& handler) {
  // An exception must not unwind through Qt's event loop: it ends here, at
  // the boundary of the handler that let it out.
  try {
    handler();
  } catch (const std::exception& error) {
    ShowStandardErrorReport(this, error.what());
  } catch (...) {
    // An exception that carries no message.
    ShowStandardErrorReport(this, tr("Unknown error").toStdString());
  }
}

void MainWindow::onStartClicked() {
  if (job_ != nullptr) {
    StopScan();
    return;
  }
  std::unique_ptr<DirectorySearch> search =
      make_search_ ? make_search_() : MakePosixDirectorySearch();
  request_ = MakeScanRequest(request_.Roots.front().Path, LocalNow());
  choices_.ApplyTo(request_);
  setCursor(Qt::WaitCursor);
  startButton->setCursor(Qt::WaitCursor);
  auto idle = qScopeGuard([this] { ShowIdle(); });
  // The scan is under way from now on, whenever its thread gets going.
  ScanStarted(request_);
  // Start becomes Stop, in the same place and with the same key.
  startButton->setText(tr("中止(&S)"));
  job_ = std::make_unique<ScanJob>(request_, std::move(search), *this, this,
                                   [this] { ScanDone(); });
  idle.dismiss();
}

void MainWindow::StopScan() {
  // The scan's thread looks at the stop between directories and between the
  // analysis's steps, and then says it has ended (ScanDone); the window
  // hears nothing else of it meanwhile, and keeps nothing it found.
  if (job_->StopRequested()) return;
  job_->RequestStop();
  startButton->setEnabled(false);
  SetStatus(tr("スキャンを中止しています…"));
}

void MainWindow::ShowIdle() {
  unsetCursor();
  startButton->unsetCursor();
  startButton->setEnabled(true);
  startButton->setText(tr("スタート(&S)"));
  progressBar->SetBusyText(QString());
  progressBar->setRange(0, 1000);
  progressBar->setValue(0);
}

void MainWindow::ScanDone() {
  const std::string root = job_->request().Roots.front().Path;
  const bool stopped = job_->StopRequested();
  const ScanJob::Result result = job_->TakeResult();
  job_.reset();
  if (stopped) {
    // Whatever the scan reached before it saw the stop is dropped; the
    // labels of the report still on the page come back.
    ShowIdle();
    saveButton->hide();
    ShowLabelsOf(report_.get());
    SetStatus(tr("スキャンを中止しました。"));
    emit scanFinished();
    if (close_pending_) close();
    return;
  }
  if (result.report == nullptr) {
    // A Start that failed midway has no whole report to save, and no longer
    // reads anything.
    ShowIdle();
    saveButton->hide();
    SetStatus(QString());
  } else {
    // The bar stays full: the scan is done.
    unsetCursor();
    startButton->unsetCursor();
    startButton->setText(tr("スタート(&S)"));
  }
  RunHandler([&] {
    if (result.error) std::rethrow_exception(result.error);
    if (result.root_error != 0) {
      throw std::runtime_error(tr("ドライブを読み取れませんでした").toStdString() + "\n" + root + "\n" +
                               QString::fromLocal8Bit(std::strerror(result.root_error)).toStdString());
    }
  });
  emit scanFinished();
}

void MainWindow::onDriveChanged() {
  const int index = driveChooser->currentIndex();
  if (driveChooser->IsFolderEntry(index)) {
    // The folder entry is no drive: the chooser goes back to the drive
    // chosen before, and the folder the user picks (if any) comes next.
    {
      const QSignalBlocker quiet(driveChooser);
      driveChooser->setCurrentIndex(drive_index_);
    }
    QMetaObject::invokeMethod(this, [this] { RunHandler([this] { AskForFolder(); }); },
                              Qt::QueuedConnection);
    return;
  }
  drive_index_ = index;
  request_.Roots = {{driveChooser->FolderAt(index), {}}};
  driveChooser->setToolTip(index < 0 ? QString() : driveChooser->itemData(index, Qt::ToolTipRole).toString());
  saveButton->hide();
}

void MainWindow::onCloseClicked() { close(); }

void MainWindow::onSaveClicked() {
  if (job_ != nullptr || report_ == nullptr || saveButton->isHidden() || Writing()) return;
  // The log is flushed to the drive before it is named, which can take
  // long on a slow one: it is written beside the window.
  const std::shared_ptr<const Report> report = report_;
  SetStatus(tr("ログを保存しています…"));
  writer_->SaveLog(report, WriteDone([this, report](const ReportWriter::Result& result) {
    const SaveOutcome& outcome = result.outcome;
    if (outcome.saved()) {
      // Save stays for a report shown since, which is not saved yet.
      if (report == report_) saveButton->hide();
      SetStatus(tr("ログを保存しました：%1").arg(FromBytes(outcome.path)));
      return;
    }
    // The button stays, so the user can try again once the cause is fixed.
    SetStatus(QString());
    QMessageBox::warning(this, ApplicationTitle(),
                         tr("ログファイルを保存できませんでした。") + QLatin1Char('\n') +
                             FromBytes(outcome.path) + QLatin1Char('\n') + SaveFailureText(outcome));
  }));
  UpdateWriteControls();
}

ReportWriter::Done MainWindow::WriteDone(ReportWriter::Done done) {
  return [this, done = std::move(done)](const ReportWriter::Result& result) {
    UpdateWriteControls();
    RunHandler([&] {
      if (result.error) std::rethrow_exception(result.error);
      done(result);
    });
    emit writeFinished();
  };
}

void MainWindow::UpdateWriteControls() {
  saveButton->setEnabled(!Writing());
  exportAction->setEnabled(report_ != nullptr && !Writing());
}

void MainWindow::onOptionsChosen() {
  for (OptionsDialog* open : findChildren<OptionsDialog*>()) {
    if (!open->isVisible()) continue;
    open->raise();
    return;
  }
  auto* dialog = new OptionsDialog(choices_, this);
  dialog->setAttribute(Qt::WA_DeleteOnClose);
  connect(dialog, &QDialog::accepted, this, [this, dialog] {
    choices_ = dialog->Choices();
    if (settings_ != nullptr) {
      StoreScanChoices(*settings_, choices_);
      settings_->sync();
    }
    UpdateTitle();
  });
  dialog->open();
}

void MainWindow::onExportChosen() {
  if (report_ == nullptr) return;
  if (Writing()) {
    // One write at a time: the next export is chosen once this one is over.
    SetStatus(tr("前の書き出しがまだ終わっていません。"));
    return;
  }
  const std::shared_ptr<const Report> report = report_;
  const QString csv = tr("CSV (*.csv)");
  const QString json = tr("JSON Lines (*.jsonl)");
  QString filter = csv;
  const QString directory =
      settings_ != nullptr ? settings_->value(kExportDirectoryKey, export_directory_).toString() : export_directory_;
  const QString chosen = choose_export_file_(this, tr("エクスポート"), directory + QStringLiteral("/vorlex.csv"),
                                       csv + QStringLiteral(";;") + json, &filter);
  if (chosen.isEmpty()) return;
  // The name is written as it comes: the dialog gave a typed name the
  // filter's extension itself, before it asked whether to replace a file.
  SetStatus(tr("エクスポートしています…"));
  writer_->Export(
      report, ExportFormatOf(chosen, filter == json), BytesOf(QFile::encodeName(chosen)),
      WriteDone([this, chosen](const ReportWriter::Result& result) {
        const SaveOutcome& outcome = result.outcome;
        if (outcome.saved()) {
          export_directory_ = QFileInfo(chosen).absolutePath();
          if (settings_ != nullptr) settings_->setValue(kExportDirectoryKey, export_directory_);
          SetStatus(tr("エクスポートしました：%1").arg(chosen));
          return;
        }
        SetStatus(QString());
        const QString reason =
            result.not_regular ? tr("通常のファイルではありません。FIFO やデバイスには書き出しません。")
                               : SaveFailureText(outcome);
        QMessageBox::warning(this, ApplicationTitle(),
                             tr("レポートをエクスポートできませんでした。") + QLatin1Char('\n') +
                                 FromBytes(outcome.path) + QLatin1Char('\n') + reason);
      }));
  UpdateWriteControls();
}

void MainWindow::ScanStarted(const ScanRequest& /*request*/) {
  summaryLabel->setText(QStringLiteral(" "));
  summaryLabel->adjustSize();
  fileTotalLabel->setText(QStringLiteral(" "));
  fileTotalLabel->adjustSize();
  fileTotalLabel->setToolTip(QString());
  summaryLabel->hide();
  fileTotalLabel->hide();
  copySummaryLabel->hide();
  saveButton->hide();
  SetStatus(QString());
  // The walk cannot know how far it has to go: the bar is busy and counts.
  progressBar->SetBusyText(tr("検索したファイル数＝%1").arg(0));
}

void MainWindow::WalkProgress(std::int64_t files, std::int64_t /*directories*/) {
  progressBar->SetBusyText(tr("検索したファイル数＝%1").arg(NumberText(files)));
}

void MainWindow::WalkFinished(std::int64_t /*files*/) {
  progressBar->SetBusyText(QString());
  progressBar->setRange(0, 1000);
  progressBar->setValue(0);
  // A drive chosen since the Start hid Save for good: this report is not
  // the chosen drive's.
  if (job_ != nullptr && job_->request().Roots.front().Path != request_.Roots.front().Path) return;
  saveButton->show();
}

QString MainWindow::FileTotalText(std::uint64_t files) const {
  return tr("総ファイル数＝%1").arg(NumberText(files));
}

QString MainWindow::SummaryText(const Report& report) const {
  // The groups' number takes the plural where the language has one.
  return tr("同名ファイル＝%n組　　そのファイル数＝%1    その合計サイズ＝%2 KB", nullptr,
            ClampToInt(static_cast<std::int64_t>(report.group_count())))
      .arg(NumberText(report.grouped_file_count()), NumberText(report.grouped_size_kb()));
}

QString MainWindow::CopySummaryText(const Report& report) const {
  return tr("コピーのあるファイル＝%1    一つずつ残して空くサイズ＝%2 KB")
      .arg(NumberText(report.files_with_copy()), NumberText(report.copy_freed_kb()));
}

void MainWindow::PhaseStarted(AnalysisPhase phase, std::int64_t size) {
  switch (phase) {
    case AnalysisPhase::FirstLetterSort:
      fileTotalLabel->setText(FileTotalText(static_cast<std::uint64_t>(std::max<std::int64_t>(size, 0))));
      fileTotalLabel->adjustSize();
      SetProgressMaximum(size);
      break;
    case AnalysisPhase::Grouping:
      break;  // counts against the file total
    case AnalysisPhase::ReadingFacts:
    case AnalysisPhase::Assembly:
      SetProgressMaximum(size);
      break;
    case AnalysisPhase::ReadingContents:
      // Bytes, which pass INT_MAX on any large drive: the bar counts them
      // divided down.
      SetProgressMaximum(size);
      SetStatus(tr("中身を比べています…"));
      break;
  }
}

void MainWindow::SetProgressMaximum(std::int64_t maximum) {
  progressBar->SetBusyText(QString());
  maximum = std::max<std::int64_t>(maximum, 0);
  progress_divisor_ = maximum / INT_MAX + 1;
  // A range of 0..0 would make Qt show a busy animation; 0..1 at 0 shows
  // the same empty bar as a maximum of 0.
  progressBar->setRange(0, std::max(1, ClampToInt(maximum / progress_divisor_)));
  progressBar->setValue(0);
}

void MainWindow::PhaseProgress(AnalysisPhase /*phase*/, std::int64_t position) {
  const int value = ClampToInt(position / progress_divisor_);
  progressBar->setValue(std::clamp(value, progressBar->minimum(), progressBar->maximum()));
}

void MainWindow::ReportReady(const std::shared_ptr<const Report>& report) {
  report_ = report;
  ShowUnreadDirectories(*report_);
  ShowLabelsOf(report_.get());
  ShowReport();
  // In the table the keys go to the groups, unless the user went elsewhere
  // meanwhile.
  if (TableShown() && (focusWidget() == nullptr || focusWidget() == startButton)) {
    tablePanel->table->setFocus(Qt::OtherFocusReason);
  }
  // The analysis is over: the bar reads full.
  progressBar->SetBusyText(QString());
  progressBar->setValue(progressBar->maximum());
  UpdateWriteControls();
  if (report_->compared_contents()) {
    // Told once, in place of the note that the contents were being read;
    // the copy totals' tooltip lists the files.
    const int unread = ClampToInt(static_cast<std::int64_t>(report_->unread().contents.size()));
    SetStatus(unread == 0 ? QString()
                          : tr("%n 個のファイルは読めないか変わっていたので、中身を比べていません。",
                               nullptr, unread));
  }
}

void MainWindow::ShowLabelsOf(const Report* report) {
  summaryLabel->show();
  fileTotalLabel->show();
  summaryLabel->setText(report != nullptr ? SummaryText(*report) : QString());
  summaryLabel->adjustSize();
  fileTotalLabel->setText(report != nullptr ? FileTotalText(report->files().size()) : QString());
  fileTotalLabel->adjustSize();
  ShowCopySummaryOf(report);
}

void MainWindow::ShowCopySummaryOf(const Report* report) {
  int top = kLabelsTop;
  const bool shown = report != nullptr && report->compared_contents();
  if (shown) {
    copySummaryLabel->setText(CopySummaryText(*report));
    copySummaryLabel->adjustSize();
    const std::vector<UnreadPath>& unread = report->unread().contents;
    copySummaryLabel->setToolTip(
        unread.empty() ? QString()
                       : UnreadToolTip(tr("中身を比べられなかったファイル：%1").arg(NumberText(unread.size())),
                                       unread));
    // Both lines end above the bar: the row moves up as far as that takes.
    top = std::min(kLabelsTop, progressBar->y() - summaryLabel->height() - copySummaryLabel->height());
    copySummaryLabel->move(summaryLabel->x(), top + summaryLabel->height());
  }
  copySummaryLabel->setVisible(shown);
  summaryLabel->move(summaryLabel->x(), top);
  fileTotalLabel->move(fileTotalLabel->x(), top);
}

void MainWindow::ShowUnreadDirectories(const Report& report) {
  const std::vector<UnreadPath>& unread = report.unread().directories;
  fileTotalLabel->setToolTip(
      unread.empty() ? QString()
                     : UnreadToolTip(tr("読み取れなかったフォルダー：%1").arg(NumberText(unread.size())),
                                     unread));
}

QString MainWindow::UnreadToolTip(const QString& heading, const std::vector<UnreadPath>& unread) const {
  // The reasons in the order the scan first met them.
  struct Reason {
    int error;
    std::size_t count;
    std::vector<const std::string*> paths;
  };
  std::vector<Reason> reasons;
  for (const UnreadPath& path : unread) {
    auto reason = std::find_if(reasons.begin(), reasons.end(),
                               [&](const Reason& r) { return r.error == path.error; });
    if (reason == reasons.end()) reason = reasons.insert(reasons.end(), Reason{path.error, 0, {}});
    ++reason->count;
    if (reason->paths.size() < kUnreadPathsShown) reason->paths.push_back(&path.path);
  }
  QStringList lines{heading};
  const QString indent = QStringLiteral("    ");
  for (const Reason& reason : reasons) {
    const QString why = reason.error == kChangedSinceScan ? tr("調べたあとで変わった")
                                                          : QString::fromLocal8Bit(std::strerror(reason.error));
    lines << tr("%1：%2").arg(why, NumberText(reason.count));
    for (const std::string* path : reason.paths) lines << indent + FromBytes(Shown(*path));
    if (reason.count > reason.paths.size()) {
      lines << indent + tr("ほか %1").arg(NumberText(reason.count - reason.paths.size()));
    }
  }
  // Rich text of the plain lines, so a name that looks like markup shows as
  // it is.
  return Qt::convertFromPlainText(lines.join(QLatin1Char('\n')), Qt::WhiteSpacePre);
}

void MainWindow::SetStatus(const QString& text) {
  // The whole text on hover; on the label as much as fits, cut in the middle
  // so a path keeps its file name.
  statusLabel->setToolTip(text);
  statusLabel->setText(statusLabel->fontMetrics().elidedText(text, Qt::ElideMiddle, statusLabel->width()));
}

void MainWindow::UpdateTitle() {
  const QString title = tr("Vorlex２");
  const QString choices = DescribeChoices(choices_);
  setWindowTitle(choices.isEmpty() ? title : tr("%1 — %2").arg(title, choices));
}

void MainWindow::ShowReport() {
  lines_->SetReport(report_);
  tablePanel->ReportChanged();
  pageView->ShowReport(report_);
}

bool MainWindow::TableShown() const { return !tablePanel->isHidden(); }

bool MainWindow::Writing() const { return writer_->Writing(); }

void MainWindow::ShowTable(bool table) {
  (table ? tableViewAction : pageViewAction)->setChecked(true);
  if (settings_ != nullptr) settings_->setValue(kTableViewKey, table);
  if (table == TableShown()) return;
  const bool had_focus = table ? pageView->hasFocus() || pageScrollBar->hasFocus()
                               : tablePanel->isAncestorOf(focusWidget());
  for (QWidget* page_part : {static_cast<QWidget*>(pageView), static_cast<QWidget*>(pageScrollBar)}) {
    page_part->setVisible(!table);
  }
  // The sideways bar only while a line is wider than the page.
  lineScrollBar->setVisible(!table && lineScrollBar->maximum() > 0);
  tablePanel->setVisible(table);
  if (!had_focus) return;
  if (table) {
    tablePanel->table->setFocus(Qt::OtherFocusReason);
  } else {
    pageView->setFocus(Qt::OtherFocusReason);
  }
}

void MainWindow::ShowLineMenu(const Member* member, QPoint global, std::function<void()> closed) {
  auto* menu = new QMenu(this);
  menu->setAttribute(Qt::WA_DeleteOnClose);
  if (closed) connect(menu, &QMenu::aboutToHide, this, std::move(closed));
  const std::shared_ptr<const Report> report = report_;
  if (member != nullptr && report != nullptr) {
    // The line's actions act on the report the menu was opened on,
    // whatever comes meanwhile.
    const bool acted_on = lines_->IsActedOn(*member);
    const Member& line = *member;
    menu->addAction(tr("パスをコピー"), this, [this, report, &line] {
      RunHandler([&] {
        std::string path;
        report->AppendFilePath(line, path);
        links_.CopyPath(path);
      });
    });
    menu->addAction(tr("行をコピー"), this, [this, report, &line] {
      RunHandler([&] {
        std::string text;
        report->AppendMemberLine(line, text);
        links_.copy_text(FromBytes(text));
      });
    });
    menu->addAction(tr("ファイルを開く"), this, [this, report, &line] {
      RunHandler([&] { OpenFile(*report, line); });
    })->setEnabled(!acted_on);
    menu->addAction(tr("フォルダーを開く"), this, [this, report, &line] {
      RunHandler([&] { OpenFolderOf(*report, line); });
    });
    menu->addAction(tr("ファイルマネージャーで表示"), this, [this, report, &line] {
      RunHandler([&] {
        std::string path;
        std::string folder;
        report->AppendFilePath(line, path);
        report->AppendFolderPath(line.file, folder);
        links_.ShowInFileManager(this, path, folder);
      });
    })->setEnabled(!acted_on);
    menu->addAction(tr("ゴミ箱に移動..."), this, [this, report, &line] {
      RunHandler([&] { AskToTrash(report, line); });
    })->setEnabled(!acted_on);
    if (TableShown()) {
      QAction* mark = menu->addAction(tr("印をつける"), this, [this, report, &line](bool marked) {
        if (report == report_) lines_->SetMarked(line, marked);
      });
      mark->setCheckable(true);
      mark->setChecked(lines_->IsMarked(line));
      mark->setEnabled(!acted_on);
    }
    menu->addSeparator();
  }
  menu->addAction(optionsAction);
  menu->addAction(exportAction);
  QMenu* views = menu->addMenu(tr("表示(&V)"));
  views->addAction(pageViewAction);
  views->addAction(tableViewAction);
  views->addAction(findAction);
  menu->popup(global);
}

void MainWindow::OpenFolderOf(const Report& report, const Member& member) {
  std::string folder;
  report.AppendFolderPath(member.file, folder);
  links_.OpenFolder(this, folder);
}

void MainWindow::OpenFile(const Report& report, const Member& member) {
  std::string path;
  report.AppendFilePath(member, path);
  links_.OpenFile(this, path);
}

void MainWindow::AskToTrash(const std::shared_ptr<const Report>& report, const Member& member) {
  actions_->AskToTrash(report, member);
}

void MainWindow::ActOnMarked(ActionKind kind) {
  if (report_ == nullptr) return;
  actions_->Request(kind, report_, lines_->MarkedMembers());
}

void MainWindow::ShowActedOn(const std::shared_ptr<const Report>& report, ActionKind kind,
                             const std::vector<const Member*>& members) {
  if (report != report_) return;
  for (const Member* member : members) lines_->SetActedOn(*member);
  pageView->Redraw();
  std::string path;
  if (members.size() == 1) report->AppendFilePath(*members.front(), path);
  const int count = static_cast<int>(std::min<std::size_t>(members.size(), INT_MAX));
  if (kind == ActionKind::Trash) {
    SetStatus(members.size() == 1 ? tr("ゴミ箱に移動しました：%1").arg(FromBytes(path))
                                  : tr("%n 個のファイルをゴミ箱に移動しました。", nullptr, count));
  } else {
    SetStatus(tr("%n 個のファイルを残すコピーへのハードリンクに置き換えました。", nullptr, count));
  }
}

}  // namespace vorlex
