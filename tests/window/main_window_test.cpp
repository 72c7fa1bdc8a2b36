// The window on Qt's offscreen platform: start-up, Start on fixture trees and
// large drives with the window answering meanwhile, scrolling, acting on a
// line, drive changes, closing, the error report and Save. grab() gives the
// pixels the screen would show.
#include <QComboBox>
#include <QFontMetrics>
#include <QLabel>
#include <QMenu>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QRegularExpression>
#include <QScrollBar>
#include <QStyle>
#include <QStyleOptionSlider>
#include <QSignalSpy>
#include <QTextDocument>
#include <QWheelEvent>
#include <QProcess>
#include <QtTest>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <functional>
#include <memory>
#include <new>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "analysis/same_name_analysis.h"
#include "scan/scan.h"
#include "window/scan_job.h"
#include "tests/support/file_rows.h"
#include "tests/support/fixture_tree.h"
#include "tests/support/memory_directory_search.h"
#include "window/main_window.h"
#include "window/result_page_view.h"
#include "window_test_support.h"

namespace vorlex::test {
namespace {

// Files named alike in places, a Japanese name among them, 6 files in all:
// a.txt three times (1 + 3 + 1 KB), 日本語.txt twice (1 + 1 KB).
std::vector<FixtureRow> GroupsTree() {
  return {{"a.txt", 0},        {"Data/a.txt", 2048},     {"Data/Sub/a.txt", 0},
          {"日本語.txt", 0},   {"Data/日本語.txt", 10},  {"unique.txt", 5000}};
}

// `groups` groups of three files, the last of `last_group_size`, named so
// that their member lines differ in width, in walk order: the root's files,
// then those of d1, d2, ...
std::vector<FileRow> GroupRows(int groups, int last_group_size) {
  std::vector<FileRow> rows;
  for (int member = 0; member < std::max(3, last_group_size); ++member) {
    const std::string dir = member == 0 ? "" : "/d" + std::to_string(member);
    for (int g = 0; g < groups; ++g) {
      if (member >= (g == groups - 1 ? last_group_size : 3)) continue;
      rows.push_back({dir + "/" + std::string(g % 9 + 1, 'M') + std::to_string(g) + ".txt",
                      1000 * g + member, 0});
    }
  }
  return rows;
}

// What a scan told, as the window heard it or as the scan said it.
struct ToldEvent {
  enum Kind { kStarted, kWalkProgress, kWalkFinished, kPhaseStarted, kPhaseProgress, kReport };
  Kind kind;
  int phase = 0;
  std::int64_t first = 0;
  std::int64_t second = 0;
  bool progress() const { return kind == kWalkProgress || kind == kPhaseProgress; }
  bool operator==(const ToldEvent&) const = default;
};

QString Describe(const std::vector<ToldEvent>& events) {
  QStringList parts;
  for (const ToldEvent& e : events) {
    parts << QStringLiteral("%1/%2:%3,%4").arg(e.kind).arg(e.phase).arg(e.first).arg(e.second);
  }
  return parts.join(QLatin1Char(' '));
}

// Every event but the walk's progress (whose last position depends on which
// thread listed last), with only the last analysis progress before each
// other event: what thinning out must keep.
std::vector<ToldEvent> Milestones(const std::vector<ToldEvent>& events) {
  std::vector<ToldEvent> kept;
  std::optional<ToldEvent> held;
  for (const ToldEvent& e : events) {
    if (e.kind == ToldEvent::kWalkProgress) continue;
    if (e.progress()) {
      held = e;
      continue;
    }
    if (held) kept.push_back(*held);
    held.reset();
    kept.push_back(e);
  }
  if (held) kept.push_back(*held);
  return kept;
}

// Records what it hears, on the thread it hears it on.
class EventRecorder : public ScanListener {
 public:
  void ScanStarted(const ScanRequest&) override { events.push_back({ToldEvent::kStarted}); }
  void WalkProgress(std::int64_t files, std::int64_t directories) override {
    events.push_back({ToldEvent::kWalkProgress, 0, files, directories});
  }
  void WalkFinished(std::int64_t files) override {
    events.push_back({ToldEvent::kWalkFinished, 0, files});
  }
  void PhaseStarted(AnalysisPhase phase, std::int64_t size) override {
    events.push_back({ToldEvent::kPhaseStarted, static_cast<int>(phase), size});
  }
  void PhaseProgress(AnalysisPhase phase, std::int64_t position) override {
    events.push_back({ToldEvent::kPhaseProgress, static_cast<int>(phase), position});
  }
  void ReportReady(const std::shared_ptr<const Report>&) override {
    events.push_back({ToldEvent::kReport});
  }
  std::vector<ToldEvent> events;
};

// The window, keeping what its busy bar says each time the walk's progress
// is shown.
class BarWatchingWindow : public MainWindow {
 public:
  using MainWindow::MainWindow;
  void WalkProgress(std::int64_t files, std::int64_t directories) override {
    MainWindow::WalkProgress(files, directories);
    bar_texts.push_back(progressBar->text());
    bar_busy_throughout = bar_busy_throughout && progressBar->minimum() == 0 &&
                          progressBar->maximum() == 0 && progressBar->isTextVisible();
  }
  QStringList bar_texts;
  bool bar_busy_throughout = true;
};

// Counts the paint events of what it watches.
class PaintCounter : public QObject {
 public:
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->type() == QEvent::Paint) ++count;
    return QObject::eventFilter(watched, event);
  }
  int count = 0;
};

// The window, recording what it is told as it shows it.
class RecordingWindow : public MainWindow {
 public:
  using MainWindow::MainWindow;
  void ScanStarted(const ScanRequest& request) override {
    recorder.ScanStarted(request);
    MainWindow::ScanStarted(request);
  }
  void WalkProgress(std::int64_t files, std::int64_t directories) override {
    recorder.WalkProgress(files, directories);
    MainWindow::WalkProgress(files, directories);
  }
  void WalkFinished(std::int64_t files) override {
    recorder.WalkFinished(files);
    MainWindow::WalkFinished(files);
  }
  void PhaseStarted(AnalysisPhase phase, std::int64_t size) override {
    recorder.PhaseStarted(phase, size);
    MainWindow::PhaseStarted(phase, size);
  }
  void PhaseProgress(AnalysisPhase phase, std::int64_t position) override {
    recorder.PhaseProgress(phase, position);
    MainWindow::PhaseProgress(phase, position);
  }
  void ReportReady(const std::shared_ptr<const Report>& report) override {
    recorder.ReportReady(report);
    MainWindow::ReportReady(report);
  }
  EventRecorder recorder;
};

// The plain text of a rich-text tooltip, line by line.
QStringList ToolTipLines(const QWidget& widget) {
  QTextDocument document;
  document.setHtml(widget.toolTip());
  return document.toPlainText().split(QLatin1Char('\n'));
}

}  // namespace

class MainWindowTest : public QObject {
  Q_OBJECT

 private slots:
  void initTestCase() { UseTemporarySettings(); }
  void init() { ClearSettings(); }

  void startUp() {
    FixtureTree tree({{"a.txt"}});
    MainWindow window(Options({tree.root()}));
    QCOMPARE(theMainWindow, &window);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));

    QCOMPARE(window.windowTitle(), QStringLiteral("Vorlex２"));
    QCOMPARE(QFontInfo(window.startButton->font()).family(), QStringLiteral("IPAPGothic"));
    QCOMPARE(QFontInfo(window.startButton->font()).pixelSize(), 12);
    QCOMPARE(window.startButton->text(), QStringLiteral("スタート(&S)"));
    QCOMPARE(window.closeButton->text(), QStringLiteral("閉じる(&C)"));
    QCOMPARE(window.saveButton->text(), QStringLiteral("保存(&L)"));
    QVERIFY(window.windowIcon().availableSizes().contains(QSize(16, 16)));
    QVERIFY(window.windowIcon().availableSizes().contains(QSize(32, 32)));

    QCOMPARE(window.summaryLabel->text(), QString());
    QCOMPARE(window.fileTotalLabel->text(), QString());
    QVERIFY(window.summaryLabel->isVisible());
    QVERIFY(window.fileTotalLabel->isVisible());
    QVERIFY(window.saveButton->isHidden());
    QCOMPARE(window.progressBar->value(), 0);
    QCOMPARE(window.progressBar->maximum(), 1000);
    QVERIFY(!window.progressBar->isTextVisible());
    QCOMPARE(window.statusLabel->text(), QString());
    QVERIFY(window.lineScrollBar->isHidden());
    QCOMPARE(window.pageScrollBar->orientation(), Qt::Vertical);
    QCOMPARE(window.pageScrollBar->minimum(), 0);
    QCOMPARE(window.pageScrollBar->maximum(), 100);
    QCOMPARE(window.pageScrollBar->value(), 0);
    QCOMPARE(window.pageScrollBar->pageStep(), 5);
    QCOMPARE(window.pageScrollBar->singleStep(), 1);

    QCOMPARE(window.Request().Roots.front().Path, tree.root());
    QCOMPARE(window.driveChooser->currentText(), Q(tree.root()));
    QCOMPARE(window.driveChooser->count(), 2);
    QCOMPARE(window.driveChooser->itemText(1), QStringLiteral("フォルダーを選択..."));
    QVERIFY(window.Request().Start.year >= 2000);

    QVERIFY(window.CurrentReport() == nullptr);
    const QString fault = BlankPageFault(PageOf(window));
    QVERIFY2(fault.isEmpty(), qPrintable(fault));

    // Layout of the client area, and no two components overlap.
    const std::vector<std::pair<QWidget*, QRect>> layout = {
        {window.pageView, QRect(40, 120, 721, 337)},     {window.startButton, QRect(376, 16, 65, 33)},
        {window.driveChooser, QRect(208, 16, 137, 18)}, {window.closeButton, QRect(16, 16, 65, 33)},
        {window.saveButton, QRect(112, 16, 65, 33)},      {window.progressBar, QRect(16, 88, 745, 16)},
        {window.pageScrollBar, QRect(16, 120, 17, 209)}};
    for (const auto& [widget, rect] : layout) QCOMPARE(widget->geometry(), rect);
    QCOMPARE(window.summaryLabel->pos(), QPoint(256, 64));
    QCOMPARE(window.fileTotalLabel->pos(), QPoint(40, 64));

    // Tab order: Start, drive chooser, Close, Save, progress bar, scroll bar.
    const QList<QWidget*> order = {window.startButton, window.driveChooser, window.closeButton,
                                   window.saveButton, window.progressBar, window.pageScrollBar};
    QList<QWidget*> chain;
    for (QWidget* w = window.startButton; chain.size() < order.size(); w = w->nextInFocusChain()) {
      if (order.contains(w)) chain.append(w);
    }
    QCOMPARE(chain, order);
  }

  void startFindsGroups() {
    FixtureTree tree(GroupsTree());
    MainWindow window(Options({tree.root()}));
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    window.pageScrollBar->setValue(40);  // left there before the scan; the report resets it

    QVERIFY(ClickStart(window));

    QCOMPARE(window.Request().LinePrefix(), tree.root());
    QVERIFY(window.CurrentReport() != nullptr);
    const Report& report = *window.CurrentReport();
    QCOMPARE(report.request().LinePrefix(), tree.root());
    QCOMPARE(window.fileTotalLabel->text(), QStringLiteral("総ファイル数＝6"));
    QCOMPARE(window.summaryLabel->text(),
             QStringLiteral("同名ファイル＝2組　　そのファイル数＝5    その合計サイズ＝7 KB"));
    QVERIFY(window.summaryLabel->isVisible());
    QVERIFY(window.fileTotalLabel->isVisible());
    QVERIFY(!window.saveButton->isHidden());
    QCOMPARE(window.cursor().shape(), Qt::ArrowCursor);
    QCOMPARE(window.startButton->cursor().shape(), Qt::ArrowCursor);
    QCOMPARE(window.startButton->text(), QStringLiteral("スタート(&S)"));
    // The bar reads full: the scan is done.
    QVERIFY(window.progressBar->maximum() > 0);
    QCOMPARE(window.progressBar->value(), window.progressBar->maximum());
    QVERIFY(!window.progressBar->isTextVisible());

    // "1", three a.txt lines, "", "2", two 日本語.txt lines, "".
    QCOMPARE(report.last_line(), 8u);
    // The report fits the page: nothing to scroll.
    QCOMPARE(window.pageScrollBar->minimum(), 0);
    QCOMPARE(window.pageScrollBar->maximum(), 0);
    QCOMPARE(window.pageScrollBar->value(), 0);
    const QImage page = PageOf(window);
    const QString fault = PageRowsFault(page, report, 0, window.pageView->font());
    QVERIFY2(fault.isEmpty(), qPrintable(fault));
    QVERIFY(RowHasText(page, 7));
    QVERIFY(!RowHasText(page, 8));
  }

  void startFindsNoGroup() {
    FixtureTree tree({{"a.txt"}, {"b.txt"}, {"Data/c.txt"}});
    MainWindow window(Options({tree.root()}));
    window.show();
    QVERIFY(ClickStart(window));

    QVERIFY(window.CurrentReport() != nullptr);
    QCOMPARE(window.CurrentReport()->last_line(), 0u);
    QCOMPARE(Q(window.CurrentReport()->Line(0)), Q(texts::kNoSameName));
    QCOMPARE(window.fileTotalLabel->text(), QStringLiteral("総ファイル数＝3"));
    QCOMPARE(window.summaryLabel->text(),
             QStringLiteral("同名ファイル＝0組　　そのファイル数＝0    その合計サイズ＝0 KB"));
    QVERIFY(!window.saveButton->isHidden());
    QCOMPARE(window.pageScrollBar->minimum(), 0);
    QCOMPARE(window.pageScrollBar->maximum(), 0);
    QCOMPARE(window.pageScrollBar->value(), 0);

    const QImage page = PageOf(window);
    const int width = QFontMetrics(window.pageView->font()).horizontalAdvance(Q(texts::kNoSameName));
    QVERIFY(std::abs(RowInkRight(page, 0) - (kPageTextLeft + width - 1)) <= 4);
    for (int row = 1; row < kPageRows; ++row) QVERIFY(!RowHasText(page, row));
  }

  // The window keeps repainting while a drive is walked, and shows the
  // walk's state meanwhile: labels hidden and blank, Save hidden, busy
  // cursor, Start turned Stop, and a busy bar that counts the files found.
  // The walk is held at a listing while the window is looked at; every
  // count the window is told is looked at as it is shown.
  void scanKeepsTheWindowPainting() {
    std::vector<FixtureRow> files;
    for (int i = 0; i < 40; ++i) files.push_back({"d" + std::to_string(i) + "/f.txt"});
    FixtureTree tree(files);
    auto gate = std::make_shared<Gate>();
    BarWatchingWindow window(Options({tree.root()}, [gate] {
      return std::make_unique<GatedSearch>(MakePosixDirectorySearch(), gate);
    }));
    const auto release = qScopeGuard([&] { gate->Open(); });
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    PaintCounter paints;
    window.installEventFilter(&paints);

    QSignalSpy finished(&window, &MainWindow::scanFinished);
    QTest::mouseClick(window.startButton, Qt::LeftButton);
    QTRY_VERIFY_WITH_TIMEOUT(gate->arrived() > 0, kScanWaitMs);
    QVERIFY(window.Scanning());
    QVERIFY(!window.summaryLabel->isVisible() && !window.fileTotalLabel->isVisible());
    QCOMPARE(window.summaryLabel->text(), QStringLiteral(" "));
    QCOMPARE(window.fileTotalLabel->text(), QStringLiteral(" "));
    QVERIFY(window.saveButton->isHidden());
    QCOMPARE(window.cursor().shape(), Qt::WaitCursor);
    QCOMPARE(window.startButton->cursor().shape(), Qt::WaitCursor);
    QCOMPARE(window.startButton->text(), QStringLiteral("中止(&S)"));
    QVERIFY(window.progressBar->minimum() == 0 && window.progressBar->maximum() == 0);
    QCOMPARE(window.progressBar->text(), QStringLiteral("検索したファイル数＝0"));
    const int painted = paints.count;
    window.update();
    QTRY_VERIFY_WITH_TIMEOUT(paints.count > painted, kScanWaitMs);

    gate->Open();
    QVERIFY(finished.wait(kScanWaitMs));
    QCOMPARE(window.fileTotalLabel->text(), QStringLiteral("総ファイル数＝40"));

    // While the walk ran the bar was busy and told the files found so far,
    // a count that only grew, up to all of them; at the end it reads full.
    QVERIFY(!window.bar_texts.empty());
    int last = -1;
    for (const QString& text : window.bar_texts) {
      const QString prefix = QStringLiteral("検索したファイル数＝");
      QVERIFY2(text.startsWith(prefix), qPrintable(text));
      bool number = false;
      const int count = text.mid(prefix.size()).toInt(&number);
      QVERIFY2(number && count >= last, qPrintable(text));
      last = count;
    }
    QCOMPARE(last, 40);
    QVERIFY(window.bar_busy_throughout);
    QVERIFY(!window.progressBar->isTextVisible());
    QCOMPARE(window.progressBar->value(), window.progressBar->maximum());
  }

  void longReportScrolls() {
    FixtureTree tree({{"a.txt"}});
    MainWindow window(Options({tree.root()}));
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    window.pageScrollBar->setValue(40);
    // 19 groups of three and one of four: lines 0 to 99 with text of many
    // widths (and the groups' empty lines), line 100 the last group's empty
    // line, which is not drawn.
    const std::shared_ptr<const Report> report =
        ShowRows(window, GroupRows(20, 4));
    QVERIFY(report != nullptr);
    QCOMPARE(window.CurrentReport(), report);
    QCOMPARE(report->last_line(), 100u);
    QCOMPARE(window.pageScrollBar->value(), 0);
    // 26 rows: lines 74 to 99 on the last page.
    QCOMPARE(window.pageScrollBar->maximum(), 74);

    const QFont font = window.pageView->font();
    for (int position : {0, 37, 73, 74}) {
      window.pageScrollBar->setValue(position);
      const QImage page = PageOf(window);
      const QString fault = PageRowsFault(page, *report, position, font);
      QVERIFY2(fault.isEmpty(), qPrintable(QStringLiteral("position %1: %2").arg(position).arg(fault)));
    }
    window.pageScrollBar->setValue(100);
    QCOMPARE(window.pageScrollBar->value(), 74);
    QVERIFY(RowHasText(PageOf(window), kPageRows - 1));

    // The handle dragged past the bar's bottom end.
    window.pageScrollBar->setValue(0);
    QStyleOptionSlider handle;
    handle.initFrom(window.pageScrollBar);
    handle.orientation = Qt::Vertical;
    handle.minimum = window.pageScrollBar->minimum();
    handle.maximum = window.pageScrollBar->maximum();
    handle.sliderPosition = handle.sliderValue = 0;
    handle.pageStep = window.pageScrollBar->pageStep();
    const QRect grip = window.pageScrollBar->style()->subControlRect(
        QStyle::CC_ScrollBar, &handle, QStyle::SC_ScrollBarSlider, window.pageScrollBar);
    QTest::mousePress(window.pageScrollBar, Qt::LeftButton, {}, grip.center());
    QTest::mouseMove(window.pageScrollBar, QPoint(grip.center().x(), window.pageScrollBar->height() + 40));
    QTest::mouseRelease(window.pageScrollBar, Qt::LeftButton, {},
                        QPoint(grip.center().x(), window.pageScrollBar->height() + 40));
    QCOMPARE(window.pageScrollBar->value(), 74);
    const QString end_fault = PageRowsFault(PageOf(window), *report, 74, font);
    QVERIFY2(end_fault.isEmpty(), qPrintable(end_fault));

    // A page step moves five rows.
    window.pageScrollBar->setValue(0);
    window.pageScrollBar->triggerAction(QAbstractSlider::SliderPageStepAdd);
    QCOMPARE(window.pageScrollBar->value(), 5);
    QVERIFY(PageRowsFault(PageOf(window), *report, 5, font).isEmpty());

    // A shorter report after scrolling far down starts again at its top:
    // groups of three and four, lines 0 to 10, which fit the page.
    window.pageScrollBar->setValue(40);
    const std::shared_ptr<const Report> shorter =
        ShowRows(window, GroupRows(2, 4));
    QVERIFY(shorter != nullptr);
    QCOMPARE(shorter->last_line(), 10u);
    QCOMPARE(window.pageScrollBar->value(), 0);
    QCOMPARE(window.pageScrollBar->maximum(), 0);
    const QString fault = PageRowsFault(PageOf(window), *shorter, 0, font);
    QVERIFY2(fault.isEmpty(), qPrintable(fault));
  }

  void driveChangeHidesSave() {
    FixtureTree first({{"x.txt"}, {"d/x.txt"}});
    FixtureTree second({{"y.txt"}});
    MainWindow window(Options({first.root(), second.root()}));
    // The chooser's start-up change, raised when the window is shown, hides it.
    window.saveButton->show();
    window.show();
    QVERIFY(window.saveButton->isHidden());

    QVERIFY(ClickStart(window));
    QVERIFY(!window.saveButton->isHidden());
    const QImage page = PageOf(window);
    const QString summary = window.summaryLabel->text();
    const std::shared_ptr<const Report> report = window.CurrentReport();
    QVERIFY(report != nullptr);

    window.driveChooser->setCurrentIndex(0);  // the same drive again: nothing happens
    QVERIFY(!window.saveButton->isHidden());
    QCOMPARE(window.Request().Roots.front().Path, first.root());

    window.driveChooser->setCurrentIndex(1);
    QVERIFY(window.saveButton->isHidden());
    QCOMPARE(window.Request().Roots.front().Path, second.root());
    // The results of the last scan stay on show.
    QCOMPARE(window.CurrentReport(), report);
    QCOMPARE(report->request().LinePrefix(), first.root());
    QCOMPARE(window.summaryLabel->text(), summary);
    QCOMPARE(PageOf(window), page);

    QVERIFY(ClickStart(window));
    QCOMPARE(window.Request().LinePrefix(), second.root());
    QCOMPARE(window.CurrentReport()->request().LinePrefix(), second.root());
    QCOMPARE(window.fileTotalLabel->text(), QStringLiteral("総ファイル数＝1"));
  }

  void closing_data() {
    QTest::addColumn<QString>("how");
    QTest::newRow("Escape") << "escape";
    QTest::newRow("Close button") << "button";
    QTest::newRow("Alt+C") << "alt+c";
    QTest::newRow("close box") << "close box";
  }

  void closing() {
    QFETCH(QString, how);
    FixtureTree tree({{"a.txt"}});
    MainWindow window(Options({tree.root()}));
    window.show();
    QVERIFY(QTest::qWaitForWindowActive(&window));
    if (how == "escape") {
      QTest::keyClick(&window, Qt::Key_Escape);
    } else if (how == "button") {
      QTest::mouseClick(window.closeButton, Qt::LeftButton);
    } else if (how == "alt+c") {
      QTest::keyClick(&window, Qt::Key_C, Qt::AltModifier);
    } else {
      QVERIFY(window.close());
    }
    QTRY_VERIFY(!window.isVisible());
  }

  // An exception that leaves a handler, on the window's thread or on the
  // scan's, becomes the standard error report, and the window goes on
  // working.
  void errorInAHandlerIsReported_data() {
    QTest::addColumn<QString>("failure");
    QTest::addColumn<QString>("text");
    QTest::newRow("opening the root throws") << "root" << "Drive not ready.";
    QTest::newRow("out of memory in a listing") << "memory" << "std::bad_alloc.";
  }

  void errorInAHandlerIsReported() {
    QFETCH(QString, failure);
    QFETCH(QString, text);
    FixtureTree tree({{"a.txt"}, {"d/a.txt"}});
    int starts = 0;
    MainWindow window(Options({tree.root()}, [&]() -> std::unique_ptr<DirectorySearch> {
      if (starts++ > 0) return MakePosixDirectorySearch();
      if (failure == "root") return std::make_unique<ThrowingSearch>("Drive not ready");
      return std::make_unique<ListingThrowsSearch>("d", [] { throw std::bad_alloc(); });
    }));
    window.show();
    {
      MessageBoxCloser closer;
      QVERIFY(ClickStart(window));
      QVERIFY(closer.Seen().seen);
      QCOMPARE(closer.Seen().icon, QMessageBox::Critical);
      QCOMPARE(closer.Seen().title, QStringLiteral("Main_window_tests"));
      QCOMPARE(closer.Seen().text, text);
    }
    QCOMPARE(window.cursor().shape(), Qt::ArrowCursor);
    QCOMPARE(window.startButton->cursor().shape(), Qt::ArrowCursor);
    QVERIFY(window.saveButton->isHidden());
    // The failed Start made no report, so scrolling draws nothing.
    QVERIFY(window.CurrentReport() == nullptr);
    window.pageScrollBar->setValue(3);
    const QString blank = BlankPageFault(PageOf(window));
    QVERIFY2(blank.isEmpty(), qPrintable(blank));

    QVERIFY(ClickStart(window));
    QCOMPARE(window.fileTotalLabel->text(), QStringLiteral("総ファイル数＝2"));
    QVERIFY(window.summaryLabel->isVisible());
    QVERIFY(!window.saveButton->isHidden());
    QVERIFY(window.CurrentReport() != nullptr);
  }

  // A drive whose root cannot be opened, or whose root listing fails before
  // it gives anything, gets the standard error report naming the root and
  // the system's reason; the report of the Start before stays the window's.
  void unreadableRootIsReported_data() {
    QTest::addColumn<bool>("open_fails");  // else the root's listing fails
    QTest::addColumn<int>("error");
    QTest::newRow("root cannot be opened") << true << EACCES;
    QTest::newRow("root listing fails") << false << EIO;
  }

  void unreadableRootIsReported() {
    QFETCH(bool, open_fails);
    QFETCH(int, error);
    // Fifteen groups of two, longer than the page.
    std::vector<FixtureRow> files;
    for (const char* dir : {"", "d/"}) {
      for (int g = 0; g < 15; ++g) files.push_back({std::string(dir) + "n" + std::to_string(g) + ".txt"});
    }
    FixtureTree tree(files);
    int starts = 0;
    MainWindow window(Options({tree.root()}, [&]() -> std::unique_ptr<DirectorySearch> {
      if (starts++ == 0) return MakePosixDirectorySearch();
      auto search = std::make_unique<MemoryDirectorySearch>(tree.root());
      search->AddFile("a.txt");
      search->AddFile("d/a.txt");
      if (open_fails) {
        search->FailOpen("", error);
      } else {
        search->StopAfter("", 0);  // fails with EIO before giving any entry
      }
      return search;
    }));
    window.show();
    QVERIFY(ClickStart(window));
    const std::shared_ptr<const Report> report = window.CurrentReport();
    QVERIFY(report != nullptr);
    QCOMPARE(report->group_count(), 15u);
    const QImage page = PageOf(window);

    {
      MessageBoxCloser closer;
      QVERIFY(ClickStart(window));
      QVERIFY(closer.Seen().seen);
      QCOMPARE(closer.Seen().icon, QMessageBox::Critical);
      QCOMPARE(closer.Seen().title, QStringLiteral("Main_window_tests"));
      const QString text = closer.Seen().text;
      QVERIFY2(text.startsWith(QStringLiteral("ドライブを読み取れませんでした\n")), qPrintable(text));
      QVERIFY2(text.endsWith(QLatin1Char('.')), qPrintable(text));
      QVERIFY2(text.contains(Q(tree.root())), qPrintable(text));
      QVERIFY2(text.contains(QString::fromLocal8Bit(std::strerror(error))), qPrintable(text));
    }
    QCOMPARE(window.cursor().shape(), Qt::ArrowCursor);
    QCOMPARE(window.startButton->cursor().shape(), Qt::ArrowCursor);
    QVERIFY(window.saveButton->isHidden());
    QCOMPARE(window.CurrentReport(), report);
    QCOMPARE(PageOf(window), page);
    // Scrolling still reads the report kept.
    window.pageScrollBar->setValue(1);
    const QString fault = PageRowsFault(PageOf(window), *report, 1, window.pageView->font());
    QVERIFY2(fault.isEmpty(), qPrintable(fault));
  }

  // A save that cannot write tells why and keeps Save; one that works hides
  // it and tells where the log went.
  void saveFailsThenSucceeds() {
    // A plain file stands where the log directory belongs.
    FixtureTree tree({{"a.txt"}, {"d/a.txt"}, {"Vorlex", 3}});
    MainWindow window(Options({tree.root()}));
    window.show();
    QVERIFY(ClickStart(window));
    QVERIFY(!window.saveButton->isHidden());
    {
      MessageBoxCloser closer;
      QVERIFY(ClickSave(window));
      QVERIFY(closer.Seen().seen);
      QCOMPARE(closer.Seen().icon, QMessageBox::Warning);
      const QStringList lines = closer.Seen().text.split(QLatin1Char('\n'));
      QCOMPARE(lines.size(), 3);
      QCOMPARE(lines[0], QStringLiteral("ログファイルを保存できませんでした。"));
      QVERIFY2(lines[1].startsWith(Q(tree.Path("Vorlex/VX"))) && lines[1].endsWith(".log"),
               qPrintable(lines[1]));
      QVERIFY(!lines[2].isEmpty());
    }
    QVERIFY(!window.saveButton->isHidden());

    std::filesystem::remove(tree.Path("Vorlex"));
    {
      MessageBoxCloser closer;
      QVERIFY(ClickSave(window));
      QVERIFY(!closer.Seen().seen);
    }
    QVERIFY(window.saveButton->isHidden());
    std::vector<std::string> logs;
    for (const auto& entry : std::filesystem::directory_iterator(tree.Path("Vorlex"))) {
      if (entry.path().extension() == ".log") logs.push_back(entry.path().string());
    }
    QCOMPARE(logs.size(), 1u);
    // The window tells where the log went, without a box to close.
    QCOMPARE(window.statusLabel->toolTip(), QStringLiteral("ログを保存しました：") + Q(logs[0]));
    QVERIFY(window.statusLabel->isVisible());
    QVERIFY(window.statusLabel->text().endsWith(QStringLiteral(".log")));
  }

  // A scan of a large drive runs beside the window: its event loop turns
  // throughout, and the window hears the scan's events in order, progress
  // thinned out but each analysis phase ending on its last position.
  void largeScanKeepsTheWindowAnswering() {
    const std::string root = "/media/large";
    const std::shared_ptr<MemoryDirectorySearch> drive = LargeDrive(root, 400, 500);
    RecordingWindow window(
        Options({root}, [drive] { return std::make_unique<GatedSearch>(drive); }));
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));

    int ticks_before_report = 0;
    QTimer tick;
    tick.setInterval(1);
    connect(&tick, &QTimer::timeout, &window, [&] {
      if (window.CurrentReport() == nullptr) ++ticks_before_report;
    });
    tick.start();
    QElapsedTimer clock;
    clock.start();
    QVERIFY(ClickStart(window));
    const qint64 elapsed_ms = clock.elapsed();
    tick.stop();
    QVERIFY2(ticks_before_report > 1, qPrintable(QString::number(ticks_before_report)));

    QVERIFY(window.CurrentReport() != nullptr);
    QCOMPARE(window.CurrentReport()->group_count(), 500u);
    QCOMPARE(window.fileTotalLabel->text(), QStringLiteral("総ファイル数＝200000"));
    QVERIFY(window.summaryLabel->isVisible());
    QVERIFY(!window.saveButton->isHidden());
    QCOMPARE(window.cursor().shape(), Qt::ArrowCursor);

    // The same scan told straight, on this thread.
    EventRecorder direct;
    QVERIFY(RunScan(window.Request(), direct, {.search = drive.get()}).report != nullptr);
    const std::vector<ToldEvent>& heard = window.recorder.events;
    QVERIFY2(Milestones(heard) == Milestones(direct.events),
             qPrintable(Describe(Milestones(heard)) + " / " + Describe(Milestones(direct.events))));
    // At most one progress event per interval, and one held back before
    // each other event.
    const auto progress = std::count_if(heard.begin(), heard.end(),
                                        [](const ToldEvent& e) { return e.progress(); });
    const auto others = static_cast<qint64>(heard.size()) - progress;
    QVERIFY2(progress <= elapsed_ms / kProgressInterval.count() + others + 1,
             qPrintable(QStringLiteral("%1 progress events in %2 ms").arg(progress).arg(elapsed_ms)));
    std::int64_t files = 0;
    for (const ToldEvent& e : heard) {
      if (e.kind != ToldEvent::kWalkProgress) continue;
      QVERIFY(e.first >= files);
      files = e.first;
    }
  }

  // While a scan runs the window answers: Save does nothing, and a drive
  // chosen meanwhile hides Save for good, also past the walk's end.
  void theWindowAnswersDuringAScan() {
    FixtureTree first({{"x.txt"}, {"d/x.txt"}});
    FixtureTree second({{"y.txt"}});
    auto gate = std::make_shared<Gate>();
    int searches = 0;
    MainWindow window(Options({first.root(), second.root()}, [&]() -> std::unique_ptr<DirectorySearch> {
      // The second Start's walk waits at its first listing for the test.
      return std::make_unique<GatedSearch>(MakePosixDirectorySearch(),
                                           searches++ == 0 ? nullptr : gate);
    }));
    const auto release = qScopeGuard([&] { gate->Open(); });
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    QVERIFY(ClickStart(window));
    const std::shared_ptr<const Report> before = window.CurrentReport();
    QVERIFY(before != nullptr);

    QSignalSpy finished(&window, &MainWindow::scanFinished);
    QTest::mouseClick(window.startButton, Qt::LeftButton);
    QTRY_VERIFY_WITH_TIMEOUT(gate->arrived() > 0, kScanWaitMs);
    QVERIFY(window.Scanning());
    QVERIFY(window.saveButton->isHidden());
    QVERIFY(!window.summaryLabel->isVisible());
    QCOMPARE(window.cursor().shape(), Qt::WaitCursor);
    int ticks = 0;
    QTimer tick;
    tick.setInterval(5);
    connect(&tick, &QTimer::timeout, &window, [&] { ++ticks; });
    tick.start();
    QTRY_VERIFY(ticks > 1);

    QCOMPARE(searches, 2);
    window.onSaveClicked();
    QVERIFY(!std::filesystem::exists(first.Path("Vorlex")));
    window.driveChooser->setCurrentIndex(1);
    QVERIFY(window.saveButton->isHidden());
    QCOMPARE(window.CurrentReport(), before);

    gate->Open();
    QVERIFY(finished.wait(kScanWaitMs));
    QCOMPARE(finished.count(), 1);
    QVERIFY(!window.Scanning());
    QVERIFY(window.CurrentReport() != nullptr && window.CurrentReport() != before);
    QCOMPARE(window.CurrentReport()->request().LinePrefix(), first.root());
    QCOMPARE(window.fileTotalLabel->text(), QStringLiteral("総ファイル数＝2"));
    QVERIFY(window.summaryLabel->isVisible());
    QVERIFY(window.saveButton->isHidden());
    QCOMPARE(window.Request().Roots.front().Path, second.root());
    QCOMPARE(window.cursor().shape(), Qt::ArrowCursor);
    QCOMPARE(window.startButton->cursor().shape(), Qt::ArrowCursor);
    QCOMPARE(searches, 2);
  }

  // Closing the window during a scan hides it at once and stops the scan;
  // the window closes for good once the scan has ended, and keeps nothing
  // of it.
  void closingDuringAScan_data() { closing_data(); }

  void closingDuringAScan() {
    QFETCH(QString, how);
    FixtureTree tree({{"a.txt"}});
    const std::shared_ptr<MemoryDirectorySearch> drive = LargeDrive(tree.root(), 2000, 2);
    // The walk is held at its first listings until the window is closed.
    auto gate = std::make_shared<Gate>();
    MainWindow window(Options({tree.root()}, [&] { return std::make_unique<GatedSearch>(drive, gate); }));
    const auto release = qScopeGuard([&] { gate->Open(); });
    window.show();
    QVERIFY(QTest::qWaitForWindowActive(&window));
    QSignalSpy finished(&window, &MainWindow::scanFinished);
    QSignalSpy closed(&window, &MainWindow::closed);
    QTest::mouseClick(window.startButton, Qt::LeftButton);
    QTRY_VERIFY_WITH_TIMEOUT(gate->arrived() > 0, kScanWaitMs);
    QVERIFY(window.Scanning());

    if (how == "escape") {
      QTest::keyClick(&window, Qt::Key_Escape);
    } else if (how == "button") {
      QTest::mouseClick(window.closeButton, Qt::LeftButton);
    } else if (how == "alt+c") {
      QTest::keyClick(&window, Qt::Key_C, Qt::AltModifier);
    } else {
      window.close();
    }
    // A key presses Close after a moment's animation; the window hides as
    // soon as it is closed, with the walk still held.
    QTRY_VERIFY_WITH_TIMEOUT(!window.isVisible(), kScanWaitMs);
    QCOMPARE(closed.count(), 0);
    gate->Open();
    QVERIFY(closed.wait(kScanWaitMs));
    QVERIFY(!window.Scanning());
    QCOMPARE(finished.count(), 1);
    QVERIFY(!window.isVisible());

    // The scan's thread is over (the window had waited for it), so nothing
    // more can come of it: no listing, no report, nothing to save.
    const int listings = gate->arrived();
    QVERIFY(listings < 2000);
    QCoreApplication::sendPostedEvents();
    QCoreApplication::processEvents();
    QCOMPARE(finished.count(), 1);
    QCOMPARE(gate->arrived(), listings);
    QVERIFY(window.CurrentReport() == nullptr);
    QVERIFY(window.saveButton->isHidden());
    QCOMPARE(window.cursor().shape(), Qt::ArrowCursor);
    QVERIFY(!std::filesystem::exists(tree.Path("Vorlex")));
  }

  // The file-total label tells of folders the scan could not read, by
  // reason, with the first few of each.
  void unreadDirectoriesAreTold() {
    FixtureTree tree({{"a.txt"}});
    int starts = 0;
    MainWindow window(Options({tree.root()}, [&]() -> std::unique_ptr<DirectorySearch> {
      auto search = std::make_unique<MemoryDirectorySearch>(tree.root());
      search->AddFile("a.txt");
      search->AddFile("d/a.txt");
      if (starts++ == 0) {
        search->FailOpen("broken", EIO);
        for (int i = 1; i <= 7; ++i) search->FailOpen("locked" + std::to_string(i), EACCES);
      }
      return search;
    }));
    window.show();
    QVERIFY(ClickStart(window));
    const QString in = QStringLiteral("    ") + Q(tree.root());
    QStringList expected = {QStringLiteral("読み取れなかったフォルダー：8"),
                            QString::fromLocal8Bit(std::strerror(EIO)) + QStringLiteral("：1"),
                            in + QStringLiteral("/broken"),
                            QString::fromLocal8Bit(std::strerror(EACCES)) + QStringLiteral("：7")};
    for (int i = 1; i <= 5; ++i) expected << in + QStringLiteral("/locked%1").arg(i);
    expected << QStringLiteral("    ほか 2");
    QCOMPARE(ToolTipLines(*window.fileTotalLabel), expected);

    QVERIFY(ClickStart(window));
    QCOMPARE(window.fileTotalLabel->text(), QStringLiteral("総ファイル数＝2"));
    QCOMPARE(window.fileTotalLabel->toolTip(), QString());
  }

  // The wheel over the page and the keys on the page or the scroll bar move
  // the scroll bar, which moves the page.
  void pageScrollsByWheelAndKeys() {
    FixtureTree tree({{"a.txt"}});
    MainWindow window(Options({tree.root()}));
    window.show();
    QVERIFY(QTest::qWaitForWindowActive(&window));
    const std::shared_ptr<const Report> report =
        ShowRows(window, GroupRows(20, 4));
    QCOMPARE(report->last_line(), 100u);
    QCOMPARE(QApplication::wheelScrollLines(), 3);

    // Three lines a notch; finer turns add up to notches.
    window.pageScrollBar->setValue(10);
    const std::vector<std::pair<int, int>> turns = {
        {-120, 13}, {120, 10}, {240, 4}, {-60, 4}, {-60, 7}, {360, 0}, {-120 * 40, 74}, {-120, 74}};
    for (const auto& [delta, value] : turns) {
      TurnWheel(window, delta);
      QVERIFY2(window.pageScrollBar->value() == value,
               qPrintable(QStringLiteral("wheel %1: at %2, expected %3")
                              .arg(delta).arg(window.pageScrollBar->value()).arg(value)));
    }
    window.pageScrollBar->setValue(10);
    TurnWheel(window, -120);
    const QString fault = PageRowsFault(PageOf(window), *report, 13, window.pageView->font());
    QVERIFY2(fault.isEmpty(), qPrintable(fault));

    // A click gives the page the keys.
    QTest::mouseClick(window.pageView, Qt::LeftButton, {}, RowPoint(2));
    QCOMPARE(QApplication::focusWidget(), window.pageView);
    const std::vector<std::pair<Qt::Key, int>> keys = {
        {Qt::Key_Down, 11}, {Qt::Key_Up, 9},   {Qt::Key_PageDown, 36},
        {Qt::Key_PageUp, 0}, {Qt::Key_Home, 0}, {Qt::Key_End, 74}};
    for (QWidget* target : {static_cast<QWidget*>(window.pageView), static_cast<QWidget*>(window.pageScrollBar)}) {
      target->setFocus();
      for (const auto& [key, value] : keys) {
        window.pageScrollBar->setValue(10);
        QTest::keyClick(QApplication::focusWidget(), key);
        QVERIFY2(window.pageScrollBar->value() == value,
                 qPrintable(QStringLiteral("%1, key %2: at %3, expected %4")
                                .arg(target->metaObject()->className()).arg(key)
                                .arg(window.pageScrollBar->value()).arg(value)));
      }
    }
    // Page Up and Down move by the 26 rows the page shows; the scroll bar's
    // own page step stays 5.
    window.pageView->setFocus();
    window.pageScrollBar->setValue(30);
    QTest::keyClick(window.pageView, Qt::Key_PageUp);
    QCOMPARE(window.pageScrollBar->value(), 4);
    QTest::keyClick(window.pageView, Qt::Key_PageDown);
    QVERIFY(PageRowsFault(PageOf(window), *report, 30, window.pageView->font()).isEmpty());
    window.pageScrollBar->triggerAction(QAbstractSlider::SliderPageStepAdd);
    QCOMPARE(window.pageScrollBar->value(), 35);

    // Near the end, Page Down, Down, End and the wheel all stop where the
    // last page is full.
    for (const auto& move : std::vector<std::function<void()>>{
             [&] { QTest::keyClick(window.pageView, Qt::Key_PageDown); },
             [&] { QTest::keyClick(window.pageView, Qt::Key_End); },
             [&] { for (int i = 0; i < 30; ++i) QTest::keyClick(window.pageView, Qt::Key_Down); },
             [&] { TurnWheel(window, -120 * 20); }}) {
      window.pageScrollBar->setValue(60);
      move();
      move();
      QCOMPARE(window.pageScrollBar->value(), 74);
      const QString end = PageRowsFault(PageOf(window), *report, 74, window.pageView->font());
      QVERIFY2(end.isEmpty(), qPrintable(end));
      QVERIFY(RowHasText(PageOf(window), kPageRows - 1));
    }
  }

  // A right-click on a file line offers what can be done with the file:
  // copy its path or its line, open it or its folder, show it in the file
  // manager (its folder opens when no file manager answers); a double-click
  // opens the folder. Names are exact bytes, also when they are not UTF-8.
  void lineMenuActsOnFileLines() {
    struct Case {
      const char* what;
      std::string drive;
      std::vector<FileRow> rows;
      std::string line_part;  // picks the file's line
      std::string path;
      std::string folder;
    };
    const std::vector<Case> cases = {
        {"Japanese names", "/media/usb",
         {{"/solo.txt"}, {"/Data/旅行メモ.txt", 10}, {"/写真/旅行メモ.txt", 20}},
         "/写真/旅行メモ.txt", "/media/usb/写真/旅行メモ.txt", "/media/usb/写真"},
        {"bytes that are not UTF-8", "/media/usb",
         {{"/x\xfe.txt"}, {"/bad\xff" "dir/x\xfe.txt"}},
         "/bad\xff" "dir/x\xfe.txt", "/media/usb/bad\xff" "dir/x\xfe.txt", "/media/usb/bad\xff" "dir"},
        {"the root of /", "/", {{"/a.txt"}, {"/d/a.txt"}}, " /a.txt", "/a.txt", "/"},
    };
    const QStringList items = {
        QStringLiteral("パスをコピー"),     QStringLiteral("行をコピー"),
        QStringLiteral("ファイルを開く"),   QStringLiteral("フォルダーを開く"),
        QStringLiteral("ファイルマネージャーで表示"), QStringLiteral("ゴミ箱に移動..."),
        QStringLiteral("オプション(&O)..."), QStringLiteral("エクスポート(&E)..."),
        QStringLiteral("表示(&V)")};
    for (const Case& c : cases) {
      std::vector<QString> copied;
      std::vector<QUrl> opened;
      std::vector<QUrl> shown_in_manager;
      bool manager_answers = true;
      MainWindowOptions options = Options({c.drive});
      options.copy_text = [&](const QString& text) { copied.push_back(text); };
      options.open_url = [&](const QUrl& url) {
        opened.push_back(url);
        return true;
      };
      options.show_in_file_manager = [&](const QUrl& url) {
        shown_in_manager.push_back(url);
        return manager_answers;
      };
      MainWindow window(std::move(options));
      window.show();
      QVERIFY(QTest::qWaitForWindowActive(&window));
      const std::shared_ptr<const Report> report = ShowRows(window, c.rows);
      const int line = LineHolding(*report, c.line_part);
      QVERIFY2(line > 0, c.what);
      // The report fits the page: row r shows line r.
      const int row = line;
      auto choose = [&](const QString& item) {
        QMenu* menu = RightClickRow(window, row);
        if (menu == nullptr || !ChooseFromMenu(menu, item)) return false;
        return QTest::qWaitFor([] { return QApplication::activePopupWidget() == nullptr; });
      };

      QMenu* menu = RightClickRow(window, row);
      QVERIFY2(menu != nullptr, c.what);
      QCOMPARE(MenuTexts(*menu), items);
      menu->close();
      QTRY_VERIFY(QApplication::activePopupWidget() == nullptr);

      QVERIFY(choose(items[0]));
      QCOMPARE(copied.size(), 1u);
      if (Q(c.path).toUtf8() == QByteArray::fromStdString(c.path)) {
        QCOMPARE(copied[0], Q(c.path));
      } else {
        // No text holds bytes that are not UTF-8: the path comes as one
        // shell word, which a shell turns back into the exact bytes.
        QProcess shell;
        shell.start(QStringLiteral("bash"), {QStringLiteral("-c"), QStringLiteral("printf %s ") + copied[0]});
        QVERIFY(shell.waitForFinished());
        QCOMPARE(shell.readAllStandardOutput(), QByteArray::fromStdString(c.path));
      }
      QVERIFY(choose(items[1]));
      QCOMPARE(copied.size(), 2u);
      QCOMPARE(copied[1], Q(report->Line(static_cast<std::size_t>(line))));

      QVERIFY(choose(items[2]));
      QVERIFY(choose(items[3]));
      QCOMPARE(opened.size(), 2u);
      for (const QUrl& url : opened) {
        QVERIFY2(url.isLocalFile() && url.host().isEmpty(), qPrintable(url.toString()));
      }
      QCOMPARE(PathBytesOf(opened[0]), QByteArray::fromStdString(c.path));
      QCOMPARE(PathBytesOf(opened[1]), QByteArray::fromStdString(c.folder));

      QVERIFY(choose(items[4]));
      QCOMPARE(shown_in_manager.size(), 1u);
      QCOMPARE(PathBytesOf(shown_in_manager[0]), QByteArray::fromStdString(c.path));
      QCOMPARE(opened.size(), 2u);
      manager_answers = false;
      QVERIFY(choose(items[4]));
      QCOMPARE(shown_in_manager.size(), 2u);
      QCOMPARE(opened.size(), 3u);
      QCOMPARE(opened[2], opened[1]);

      QTest::mouseDClick(window.pageView, Qt::LeftButton, {}, RowPoint(row));
      QCOMPARE(opened.size(), 4u);
      QCOMPARE(opened[3], opened[1]);
      QCOMPARE(copied.size(), 2u);
    }
  }

  // A folder opens in a file manager that answers over D-Bus; without one,
  // through the desktop's opener of folders, unless that is this program's
  // own entry, which would only start another Vorlex: then the window says
  // there is no file manager. Showing a file falls back the same way.
  void openingAFolderNeverStartsVorlex() {
    struct Case {
      const char* what;
      bool manager_answers;
      QString opener;
      bool opened;  // through open_url
      bool told;    // the message that no file manager is there
    };
    const QString own = QStringLiteral("org.vorlex.Vorlex.desktop");
    const std::vector<Case> cases = {
        {"a file manager answers", true, own, false, false},
        {"another opener", false, QStringLiteral("org.gnome.Nautilus.desktop"), true, false},
        {"no opener known", false, QString(), true, false},
        {"Vorlex would open it", false, own, false, true},
    };
    for (const Case& c : cases) {
      std::vector<QUrl> shown;
      int opened = 0;
      MainWindowOptions options = Options({"/media/usb"});
      options.show_folder = [&](const QUrl& url) {
        shown.push_back(url);
        return c.manager_answers;
      };
      options.folder_opener = [&] { return c.opener; };
      options.open_url = [&](const QUrl&) { return ++opened > 0; };
      options.show_in_file_manager = [](const QUrl&) { return false; };
      MainWindow window(std::move(options));
      window.show();
      QVERIFY(QTest::qWaitForWindowActive(&window));
      // "1", "/a.txt", "/d/a.txt", "": row 2 is in /media/usb/d.
      ShowRows(window, {{"/a.txt"}, {"/d/a.txt"}});
      for (const QString& item : {QStringLiteral("フォルダーを開く"), QStringLiteral("ファイルマネージャーで表示")}) {
        shown.clear();
        opened = 0;
        MessageBoxCloser closer;
        QMenu* menu = RightClickRow(window, 2);
        QVERIFY2(menu != nullptr && ChooseFromMenu(menu, item), c.what);
        QTRY_VERIFY(QApplication::activePopupWidget() == nullptr);
        if (c.told) QTRY_VERIFY2(closer.Seen().seen, c.what);
        QCOMPARE(shown.size(), 1u);
        QCOMPARE(PathBytesOf(shown[0]), QByteArray("/media/usb/d"));
        QVERIFY2(opened == (c.opened ? 1 : 0), c.what);
        QVERIFY2(closer.Seen().seen == c.told, c.what);
        if (c.told) {
          QCOMPARE(closer.Seen().icon, QMessageBox::Warning);
          QCOMPARE(closer.Seen().text,
                   QStringLiteral("フォルダーを開けるファイルマネージャーがありません。\n/media/usb/d"));
        }
        window.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&window));
      }
    }

    // The desktop's opener as xdg-mime tells it: here a stand-in first on
    // PATH, which names Vorlex's entry.
    QTemporaryDir bin;
    {
      QFile script(bin.filePath(QStringLiteral("xdg-mime")));
      QVERIFY(script.open(QIODevice::WriteOnly));
      script.write("#!/bin/sh\n[ \"$*\" = 'query default inode/directory' ] && echo org.vorlex.Vorlex.desktop\n");
      script.close();
      QVERIFY(script.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
    }
    const QByteArray path = qgetenv("PATH");
    qputenv("PATH", QFile::encodeName(bin.path()) + ':' + path);
    const auto restore = qScopeGuard([&] { qputenv("PATH", path); });
    int opened = 0;
    MainWindowOptions options = Options({"/media/usb"});
    options.folder_opener = nullptr;
    options.open_url = [&](const QUrl&) { return ++opened > 0; };
    MainWindow window(std::move(options));
    window.show();
    QVERIFY(QTest::qWaitForWindowActive(&window));
    ShowRows(window, {{"/a.txt"}, {"/d/a.txt"}});
    MessageBoxCloser closer;
    QTest::mouseDClick(window.pageView, Qt::LeftButton, {}, RowPoint(2));
    QTRY_VERIFY(closer.Seen().seen);
    QVERIFY(closer.Seen().text.startsWith(QStringLiteral("フォルダーを開けるファイルマネージャーがありません。")));
    QCOMPARE(opened, 0);
  }

  // A group's number, an empty line, the no-group line and the rows past
  // the end offer nothing of a line: their menu holds the page's items
  // alone.
  void otherLinesOfferNothing() {
    int acted = 0;
    MainWindowOptions options = Options({"/media/usb"});
    options.copy_text = [&](const QString&) { ++acted; };
    options.open_url = [&](const QUrl&) { return ++acted > 0; };
    MainWindow window(std::move(options));
    window.show();
    QVERIFY(QTest::qWaitForWindowActive(&window));
    const QStringList page_items = {QStringLiteral("オプション(&O)..."),
                                    QStringLiteral("エクスポート(&E)..."), QStringLiteral("表示(&V)")};
    auto page_menu_only = [&](int row) {
      QPointer<QMenu> menu = RightClickRow(window, row);
      if (menu == nullptr) return false;
      const bool only = MenuTexts(*menu) == page_items;
      menu->close();
      return only;
    };
    // Before any report, too.
    QVERIFY(page_menu_only(0));
    // "1", two a.txt lines, "", "2", two b.txt lines, "": line 7 is the last.
    ShowRows(window, {{"/a.txt"}, {"/b.txt"}, {"/d/a.txt"}, {"/d/b.txt"}});
    QCOMPARE(window.CurrentReport()->last_line(), 7u);
    for (int row : {0, 3, 4, 7, 8, 20}) {
      QVERIFY2(page_menu_only(row), qPrintable(QString::number(row)));
      QTest::mouseDClick(window.pageView, Qt::LeftButton, {}, RowPoint(row));
    }
    // Scrolled by one, row 0 is a file line and row 2 an empty one: ten
    // groups of two, longer than the page.
    std::vector<FileRow> rows;
    for (const char* dir : {"", "/d"}) {
      for (int g = 0; g < 10; ++g) rows.push_back({std::string(dir) + "/n" + std::to_string(g)});
    }
    ShowRows(window, rows);
    window.pageScrollBar->setValue(1);
    QCOMPARE(window.pageScrollBar->value(), 1);
    QVERIFY(page_menu_only(2));
    QVERIFY(!page_menu_only(0));

    ShowRows(window, {{"/a.txt"}, {"/b.txt"}});
    QCOMPARE(window.CurrentReport()->group_count(), 0u);
    QVERIFY(page_menu_only(0));
    QTest::mouseDClick(window.pageView, Qt::LeftButton, {}, RowPoint(0));
    QCOMPARE(acted, 0);
  }

  // Escape with the drive chooser's list open closes the list alone; the
  // next Escape closes the window.
  void escapeClosesTheOpenListFirst() {
    FixtureTree first({{"a.txt"}});
    FixtureTree second({{"b.txt"}});
    MainWindow window(Options({first.root(), second.root()}));
    window.show();
    QVERIFY(QTest::qWaitForWindowActive(&window));
    window.driveChooser->setFocus();
    window.driveChooser->showPopup();
    QTRY_VERIFY(QApplication::activePopupWidget() != nullptr);

    // Where the window system sends the key: to the open list.
    QTest::keyClick(static_cast<QWidget*>(nullptr), Qt::Key_Escape);
    QTRY_VERIFY(QApplication::activePopupWidget() == nullptr);
    QVERIFY(window.isVisible());
    QCOMPARE(window.driveChooser->currentIndex(), 0);
    QCOMPARE(QApplication::focusWidget(), window.driveChooser);

    QTest::keyClick(static_cast<QWidget*>(nullptr), Qt::Key_Escape);
    QTRY_VERIFY(!window.isVisible());
  }
};

}  // namespace vorlex::test

QTEST_MAIN(vorlex::test::MainWindowTest)
#include "main_window_test.moc"
