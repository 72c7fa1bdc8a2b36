#include "window/main_window.h"

#include <QApplication>
#include <QClipboard>
#include <QCloseEvent>
#include <QComboBox>
#include <QContextMenuEvent>
#include <QCoreApplication>
#include <QDesktopServices>
#include <QFont>
#include <QGuiApplication>
#include <QIcon>
#include <QKeyEvent>
#include <QKeySequence>
#include <QLabel>
#include <QMenu>
#include <QMessageBox>
#include <QMouseEvent>
#include <QPalette>
#include <QProgressBar>
#include <QPushButton>
#include <QScopeGuard>
#include <QScrollBar>
#include <QShowEvent>
#include <QTextDocument>
#include <QWheelEvent>

#include <algorithm>
#include <climits>
#include <cstring>
#include <exception>
#include <stdexcept>
#include <utility>

#include "window/window_texts.h"
#include "output/log_writer.h"
#include "platform/clock.h"
#include "platform/volumes.h"
#include "model/shown_text.h"
#include "walk/posix_directory_search.h"
#include "window/result_page_view.h"
#include "window/scan_job.h"

// The icons are compiled into this static library; their initializer must be
// called by name, from the global namespace, or the linker drops them.
static void InitWindowResources() { Q_INIT_RESOURCE(vorlex); }

namespace vorlex {

MainWindow* theMainWindow = nullptr;

namespace {

// Window geometry at 96 dpi: the outer frame at (3, 44), 784 x 516, which
// leaves a client area of 776 x 482 inside a 4-pixel border and the title.
constexpr QPoint kWindowPosition(3, 44);
constexpr QSize kClientSize(776, 482);

// The standard error report's text for an exception that carries no message.
constexpr std::string_view kUnknownError = "Unknown error";

// The page's line menu, and what it may have to say.
constexpr std::string_view kCopyPath = "パスをコピー";
constexpr std::string_view kCopyLine = "行をコピー";
constexpr std::string_view kOpenFolder = "フォルダーを開く";
constexpr std::string_view kOpenFolderFailed = "フォルダーを開けませんでした";

// The fileTotalLabel tooltip on directories a scan could not read: the total, then
// each reason with the number and the first few paths.
constexpr std::string_view kUnreadTotal = "読み取れなかったフォルダー：";
constexpr std::string_view kUnreadMore = "ほか ";
constexpr std::size_t kUnreadPathsShown = 5;

// The wheel: one notch turns 120 eighths of a degree.
constexpr int kWheelNotch = 120;

QString FromBytes(std::string_view bytes) {
  return QString::fromUtf8(bytes.data(), static_cast<qsizetype>(bytes.size()));
}

int ClampToInt(std::int64_t value) {
  return static_cast<int>(std::clamp<std::int64_t>(value, INT_MIN, INT_MAX));
}

// A file: URL of a path's exact bytes, so a folder whose name is not UTF-8
// still leads to itself.
QUrl FileUrlOf(std::string_view path) {
  const QByteArray bytes(path.data(), static_cast<qsizetype>(path.size()));
  return QUrl::fromEncoded(QByteArrayLiteral("file://") + bytes.toPercentEncoding("/"),
                           QUrl::StrictMode);
}

bool OpenUrlOnDesktop(const QUrl& url) { return QDesktopServices::openUrl(url); }

void CopyToClipboard(const QString& text) { QGuiApplication::clipboard()->setText(text); }

QPushButton* MakeButton(QWidget* parent, std::string_view caption, const QRect& geometry) {
  auto* button = new QPushButton(FromBytes(caption), parent);
  button->setGeometry(geometry);
  // Enter presses the focused button, as Space does.
  button->setAutoDefault(true);
  return button;
}

}  // namespace

void InstallWindowFont() {
  static const bool installed = [] {
    const QStringList fallback{QStringLiteral("IPAPGothic")};
    QFont::insertSubstitutions(QStringLiteral("ＭＳ Ｐゴシック"), fallback);
    QFont::insertSubstitutions(QStringLiteral("MS PGothic"), fallback);
    return true;
  }();
  (void)installed;
}

QString ApplicationTitleOf(const QString& program_path) {
  QString name = program_path.mid(program_path.lastIndexOf(QLatin1Char('/')) + 1);
  const qsizetype dot = name.indexOf(QLatin1Char('.'));
  if (dot >= 0) name.truncate(dot);
  if (name.isEmpty()) return name;
  return name.left(1).toUpper() + name.mid(1).toLower();
}

QString ApplicationTitle() {
  return ApplicationTitleOf(QCoreApplication::applicationFilePath());
}

void ShowStandardErrorReport(QWidget* parent, std::string_view message) {
  QMessageBox::critical(parent, ApplicationTitle(), FromBytes(message) + QLatin1Char('.'));
}

MainWindow::MainWindow(MainWindowOptions options, QWidget* owner)
    : QWidget(owner),
      make_search_(std::move(options.make_search)),
      open_url_(options.open_url ? std::move(options.open_url) : OpenUrlOnDesktop),
      copy_text_(options.copy_text ? std::move(options.copy_text) : CopyToClipboard) {
  theMainWindow = this;
  InstallWindowFont();
  InitWindowResources();
  CreateComponents();
  const std::string start_drive =
      options.start_drive ? *options.start_drive : VolumeOf(".");
  FillDriveChooser(options.drives ? std::move(*options.drives) : MountedVolumes(),
                   start_drive);

  saveButton->hide();
  summaryLabel->setText(QString());
  fileTotalLabel->setText(QString());
  request_ = MakeScanRequest(start_drive, LocalNow());
  pageView->ClearPage();
}

MainWindow::~MainWindow() {
  // The scan's thread is joined before the controls it tells go away.
  job_.reset();
  if (theMainWindow == this) theMainWindow = nullptr;
}

void MainWindow::CreateComponents() {
  QFont font(QStringLiteral("ＭＳ Ｐゴシック"));
  font.setPixelSize(12);
  setFont(font);
  // The window takes the colour of the desktop as the platform's palette
  // gives it; the labels are transparent on it and the text is black.
  QPalette palette = this->palette();
  palette.setColor(QPalette::WindowText, Qt::black);
  setPalette(palette);
  setAutoFillBackground(true);
  setWindowTitle(FromBytes(texts::kWindowTitle));
  QIcon icon;
  icon.addFile(QStringLiteral(":/icons/vorlex16.xpm"), QSize(16, 16));
  icon.addFile(QStringLiteral(":/icons/vorlex32.xpm"), QSize(32, 32));
  setWindowIcon(icon);
  move(kWindowPosition);
  resize(kClientSize);

  pageView = new ResultPageView(this);
  pageView->setGeometry(40, 120, kPageWidth, kPageHeight);
  // A click gives the page the keys, so it scrolls by them; Tab passes it by.
  pageView->setFocusPolicy(Qt::ClickFocus);
  pageView->installEventFilter(this);
  summaryLabel = new QLabel(this);
  summaryLabel->move(256, 64);
  fileTotalLabel = new QLabel(this);
  fileTotalLabel->move(40, 64);
  startButton = MakeButton(this, texts::kStartButton, QRect(376, 16, 65, 33));
  driveChooser = new QComboBox(this);
  driveChooser->setGeometry(208, 16, 137, 18);
  QPalette chooser = driveChooser->palette();
  chooser.setColor(QPalette::Base, chooser.color(QPalette::Button));
  driveChooser->setPalette(chooser);
  closeButton = MakeButton(this, texts::kCloseButton, QRect(16, 16, 65, 33));
  saveButton = MakeButton(this, texts::kSaveButton, QRect(112, 16, 65, 33));
  progressBar = new QProgressBar(this);
  progressBar->setGeometry(16, 88, 745, 16);
  progressBar->setRange(0, 1000);
  progressBar->setValue(0);
  progressBar->setTextVisible(false);
  pageScrollBar = new QScrollBar(Qt::Vertical, this);
  pageScrollBar->setGeometry(16, 120, 17, 209);
  pageScrollBar->setRange(0, 100);
  pageScrollBar->setSingleStep(1);
  pageScrollBar->setPageStep(5);
  pageScrollBar->setValue(0);
  pageScrollBar->setFocusPolicy(Qt::StrongFocus);

  setTabOrder(startButton, driveChooser);
  setTabOrder(driveChooser, closeButton);
  setTabOrder(closeButton, saveButton);
  setTabOrder(saveButton, progressBar);
  setTabOrder(progressBar, pageScrollBar);
  startButton->setFocus();

  connect(startButton, &QPushButton::clicked, this, [this] { RunHandler(&MainWindow::onStartClicked); });
  connect(closeButton, &QPushButton::clicked, this, [this] { RunHandler(&MainWindow::onCloseClicked); });
  connect(saveButton, &QPushButton::clicked, this, [this] { RunHandler(&MainWindow::onSaveClicked); });
  connect(pageScrollBar, &QScrollBar::valueChanged, this,
          [this] { RunHandler(&MainWindow::onPageScrolled); });
}

void MainWindow::FillDriveChooser(std::vector<std::string> drives, const std::string& start_drive) {
  if (!start_drive.empty() && std::find(drives.begin(), drives.end(), start_drive) == drives.end()) {
    // The current directory lies on a volume the list leaves out (a tmpfs or
    // an overlay root): offer it anyway, since that is where the user is.
    drives.push_back(start_drive);
  }
  int start_index = -1;
  for (const std::string& drive : drives) {
    if (drive == start_drive) start_index = driveChooser->count();
    // The item's data keeps the mount point's exact bytes; its text only
    // shows them.
    driveChooser->addItem(FromBytes(drive), QByteArray(drive.data(), ClampToInt(drive.size())));
  }
  driveChooser->setCurrentIndex(start_index);
}

void MainWindow::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  if (drive_change_) return;
  // Until the window is first shown the chooser is only being filled;
  // showing it raises the first change.
  drive_change_ = connect(driveChooser, &QComboBox::currentIndexChanged, this,
                          [this] { RunHandler(&MainWindow::onDriveChanged); });
  RunHandler(&MainWindow::onDriveChanged);
}

void MainWindow::closeEvent(QCloseEvent* event) {
  if (job_ != nullptr) {
    // Stops the scan and waits for its thread; what it had not yet told is
    // dropped, so a stopped scan leaves no report to save.
    job_.reset();
    unsetCursor();
    startButton->unsetCursor();
    saveButton->hide();
    emit scanFinished();
  }
  QWidget::closeEvent(event);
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

void MainWindow::RunHandler(const std::function<void()>& handler) {
  // An exception must not unwind through Qt's event loop: it ends here, at
  // the boundary of the handler that let it out.
  try {
    handler();
  } catch (const std::exception& error) {
    ShowStandardErrorReport(this, error.what());
  } catch (...) {
    ShowStandardErrorReport(this, kUnknownError);
  }
}


void MainWindow::onStartClicked() {
  if (job_ != nullptr) return;
  std::unique_ptr<DirectorySearch> search =
      make_search_ ? make_search_() : MakePosixDirectorySearch();
  request_ = MakeScanRequest(request_.Roots.front().Path, LocalNow());
  setCursor(Qt::WaitCursor);
  startButton->setCursor(Qt::WaitCursor);
  auto idle = qScopeGuard([this] {
    unsetCursor();
    startButton->unsetCursor();
  });
  // The scan is under way from now on, whenever its thread gets going.
  ScanStarted(request_);
  job_ = std::make_unique<ScanJob>(request_, std::move(search), *this, this,
                                   [this] { ScanDone(); });
  idle.dismiss();
}

void MainWindow::ScanDone() {
  const std::string root = job_->request().Roots.front().Path;
  const ScanJob::Result result = job_->TakeResult();
  job_.reset();
  unsetCursor();
  startButton->unsetCursor();
  // A Start that failed midway has no whole report to save.
  if (result.report == nullptr) saveButton->hide();
  RunHandler([&] {
    if (result.error) std::rethrow_exception(result.error);
    if (result.root_error != 0) {
      throw std::runtime_error(std::string(texts::kRootUnreadable) + "\n" + root + "\n" +
                               std::strerror(result.root_error));
    }
  });
  emit scanFinished();
}

void MainWindow::onDriveChanged() {
  const int index = driveChooser->currentIndex();
  const QByteArray drive = index < 0 ? QByteArray() : driveChooser->itemData(index).toByteArray();
  request_.Roots = {{std::string(drive.constData(), static_cast<std::size_t>(drive.size())), {}}};
  saveButton->hide();
}

void MainWindow::onCloseClicked() { close(); }

void MainWindow::onSaveClicked() {
  if (job_ != nullptr || report_ == nullptr) return;
  const SaveOutcome outcome = SaveLog(*report_);
  if (outcome.saved) {
    saveButton->hide();
    return;
  }
  // The button stays, so the user can try again once the cause is fixed.
  QMessageBox::warning(this, ApplicationTitle(),
                       FromBytes(texts::kSaveFailed) + QLatin1Char('\n') +
                           FromBytes(outcome.path) + QLatin1Char('\n') +
                           FromBytes(outcome.reason));
}

void MainWindow::onPageScrolled() { pageView->DrawResultPage(report_.get(), pageScrollBar->value()); }

void MainWindow::ScanStarted(const ScanRequest& /*request*/) {
  summaryLabel->setText(QStringLiteral(" "));
  summaryLabel->adjustSize();
  fileTotalLabel->setText(QStringLiteral(" "));
  fileTotalLabel->adjustSize();
  fileTotalLabel->setToolTip(QString());
  summaryLabel->hide();
  fileTotalLabel->hide();
  saveButton->hide();
}

void MainWindow::WalkProgress(std::int64_t /*files*/, std::int64_t /*directories*/) {}

void MainWindow::WalkFinished(std::int64_t /*files*/) {
  // A drive chosen since the Start hid Save for good: this report is not
  // the chosen drive's.
  if (job_ != nullptr && job_->request().Roots.front().Path != request_.Roots.front().Path) return;
  saveButton->show();
}

void MainWindow::PhaseStarted(AnalysisPhase phase, std::int64_t size) {
  switch (phase) {
    case AnalysisPhase::FirstLetterSort:
      fileTotalLabel->setText(FromBytes(FileTotalCaption(static_cast<std::uint64_t>(std::max<std::int64_t>(size, 0)))));
      fileTotalLabel->adjustSize();
      SetProgressMaximum(size);
      break;
    case AnalysisPhase::Grouping:
      break;  // counts against the file total
    case AnalysisPhase::ReadingFacts:
    case AnalysisPhase::Assembly:
      SetProgressMaximum(size);
      break;
  }
}

void MainWindow::SetProgressMaximum(std::int64_t maximum) {
  maximum = std::max<std::int64_t>(maximum, 0);
  progress_divisor_ = maximum / INT_MAX + 1;
  // A range of 0..0 would make Qt show a busy animation; 0..1 at 0 shows
  // the same empty bar as a maximum of 0.
  progressBar->setRange(0, std::max(1, ClampToInt(maximum / progress_divisor_)));
}

void MainWindow::PhaseProgress(AnalysisPhase /*phase*/, std::int64_t position) {
  const int value = ClampToInt(position / progress_divisor_);
  progressBar->setValue(std::clamp(value, progressBar->minimum(), progressBar->maximum()));
}

void MainWindow::ReportReady(const std::shared_ptr<const Report>& report) {
  report_ = report;
  ShowUnreadDirectories(*report_);
  summaryLabel->show();
  fileTotalLabel->show();
  summaryLabel->setText(FromBytes(report_->SummaryCaption()));
  summaryLabel->adjustSize();
  ShowReport();
}

void MainWindow::ShowUnreadDirectories(const Report& report) {
  const std::vector<UnreadPath>& unread = report.unread().directories;
  if (unread.empty()) {
    fileTotalLabel->setToolTip(QString());
    return;
  }
  // The reasons in the order the walk first met them.
  struct Reason {
    int error;
    std::size_t count;
    std::vector<const std::string*> paths;
  };
  std::vector<Reason> reasons;
  for (const UnreadPath& directory : unread) {
    auto reason = std::find_if(reasons.begin(), reasons.end(),
                               [&](const Reason& r) { return r.error == directory.error; });
    if (reason == reasons.end()) reason = reasons.insert(reasons.end(), Reason{directory.error, 0, {}});
    ++reason->count;
    if (reason->paths.size() < kUnreadPathsShown) reason->paths.push_back(&directory.path);
  }
  std::string text(kUnreadTotal);
  text += std::to_string(unread.size());
  for (const Reason& reason : reasons) {
    text += '\n';
    text += std::strerror(reason.error);
    text += "：";
    text += std::to_string(reason.count);
    for (const std::string* path : reason.paths) {
      text += "\n    ";
      AppendShown(text, *path);
    }
    if (reason.count > reason.paths.size()) {
      text += "\n    ";
      text += kUnreadMore;
      text += std::to_string(reason.count - reason.paths.size());
    }
  }
  // Rich text of the plain lines, so a name that looks like markup shows as
  // it is.
  fileTotalLabel->setToolTip(Qt::convertFromPlainText(FromBytes(text), Qt::WhiteSpacePre));
}

void MainWindow::ShowReport() {
  // Position first, so lowering the maximum never moves it; a change of
  // Position draws the new report's first page through onPageScrolled.
  pageScrollBar->setValue(0);
  pageScrollBar->setMinimum(0);
  pageScrollBar->setMaximum(ClampToInt(static_cast<std::int64_t>(report_->last_line())));
  pageView->DrawResultPage(report_.get(), 0);
  // With no group the report is the one line, which the page leaves out
  // (it draws the lines before the last only).
  if (report_->group_count() == 0) {
    pageView->DrawText(report_->Line(0), kPageTextLeft, kPageTextTop);
  }
  wheel_rest_ = 0;
}

bool MainWindow::eventFilter(QObject* watched, QEvent* event) {
  if (watched != pageView) return QWidget::eventFilter(watched, event);
  switch (event->type()) {
    case QEvent::Wheel:
      ScrollByWheel(static_cast<QWheelEvent*>(event));
      return true;
    case QEvent::KeyPress:
      return ScrollByKey(static_cast<QKeyEvent*>(event));
    case QEvent::ContextMenu: {
      const auto* menu_event = static_cast<QContextMenuEvent*>(event);
      const QPoint position = menu_event->pos();
      const QPoint global_position = menu_event->globalPos();
      RunHandler([&] { ShowLineMenu(position, global_position); });
      return true;
    }
    case QEvent::MouseButtonDblClick: {
      const auto* mouse = static_cast<QMouseEvent*>(event);
      if (mouse->button() != Qt::LeftButton) return false;
      const QPoint position = mouse->position().toPoint();
      RunHandler([&] {
        if (const auto line = FileLineAt(position)) {
          const std::shared_ptr<const Report> report = report_;
          OpenFolderOf(*report, line->second);
        }
      });
      return true;
    }
    default:
      return QWidget::eventFilter(watched, event);
  }
}

void MainWindow::ScrollByWheel(QWheelEvent* event) {
  // Whole notches scroll; a finer wheel's turns add up until they make one.
  wheel_rest_ += event->angleDelta().y();
  const int notches = wheel_rest_ / kWheelNotch;
  wheel_rest_ -= notches * kWheelNotch;
  if (notches == 0) return;
  const std::int64_t lines = static_cast<std::int64_t>(notches) *
                             QApplication::wheelScrollLines() * pageScrollBar->singleStep();
  // Turning the wheel away from the user scrolls towards the top.
  pageScrollBar->setValue(ClampToInt(pageScrollBar->value() - lines));
}

bool MainWindow::ScrollByKey(QKeyEvent* event) {
  if (event->modifiers() & ~Qt::KeypadModifier) return false;
  QAbstractSlider::SliderAction action;
  switch (event->key()) {
    case Qt::Key_Up: action = QAbstractSlider::SliderSingleStepSub; break;
    case Qt::Key_Down: action = QAbstractSlider::SliderSingleStepAdd; break;
    case Qt::Key_PageUp: action = QAbstractSlider::SliderPageStepSub; break;
    case Qt::Key_PageDown: action = QAbstractSlider::SliderPageStepAdd; break;
    case Qt::Key_Home: action = QAbstractSlider::SliderToMinimum; break;
    case Qt::Key_End: action = QAbstractSlider::SliderToMaximum; break;
    default: return false;
  }
  pageScrollBar->triggerAction(action);
  return true;
}

std::optional<std::pair<std::size_t, std::uint32_t>> MainWindow::FileLineAt(QPoint position) const {
  if (report_ == nullptr || position.y() < kPageTextTop) return std::nullopt;
  const int row = (position.y() - kPageTextTop) / kPageRowPitch;
  if (row >= kPageRows || position.x() < 0 || position.x() >= pageView->width()) return std::nullopt;
  // Row r shows line Position + r, if it is before the last line.
  const std::int64_t line = static_cast<std::int64_t>(pageScrollBar->value()) + row;
  if (line < 0 || line >= static_cast<std::int64_t>(report_->last_line())) return std::nullopt;
  const auto index = static_cast<std::size_t>(line);
  const Member* member = report_->MemberOfLine(index);
  if (member == nullptr) return std::nullopt;
  return std::make_pair(index, member->file);
}

void MainWindow::ShowLineMenu(QPoint position, QPoint global_position) {
  const auto line = FileLineAt(position);
  if (!line) return;
  // The menu acts on the report it was opened on, whatever comes meanwhile.
  const std::shared_ptr<const Report> report = report_;
  const std::uint32_t file = line->second;
  const std::size_t index = line->first;
  auto* menu = new QMenu(this);
  menu->setAttribute(Qt::WA_DeleteOnClose);
  menu->addAction(FromBytes(kCopyPath), this, [this, report, file] {
    RunHandler([&] {
      std::string path;
      report->AppendFilePath(file, path);
      copy_text_(FromBytes(path));
    });
  });
  menu->addAction(FromBytes(kCopyLine), this, [this, report, index] {
    RunHandler([&] { copy_text_(FromBytes(report->Line(index))); });
  });
  menu->addAction(FromBytes(kOpenFolder), this, [this, report, file] {
    RunHandler([&] { OpenFolderOf(*report, file); });
  });
  menu->popup(global_position);
}

void MainWindow::OpenFolderOf(const Report& report, std::uint32_t file) {
  std::string folder;
  report.AppendFolderPath(file, folder);
  if (open_url_(FileUrlOf(folder))) return;
  QMessageBox::warning(this, ApplicationTitle(),
                       FromBytes(kOpenFolderFailed) + QLatin1Char('\n') + FromBytes(folder));
}

}  // namespace vorlex
