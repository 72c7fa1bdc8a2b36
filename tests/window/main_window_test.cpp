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
#include <QSignalSpy>
#include <QTextDocument>
#include <QWheelEvent>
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
#include "window/window_texts.h"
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

using MakeSearch = std::function<std::unique_ptr<DirectorySearch>()>;

// Every wait for a scan is this generous: the machine may be small and busy.
constexpr int kScanWaitMs = 120000;

// Presses Start and waits until the scan is over (its report shown, or its
// failure reported and the message box closed).
bool ClickStart(TForm1& form) {
  QSignalSpy finished(&form, &TForm1::scanFinished);
  QTest::mouseClick(form.Button1, Qt::LeftButton);
  return finished.wait(kScanWaitMs);
}

TForm1Options Options(std::vector<std::string> drives, MakeSearch make_search = {}) {
  TForm1Options options;
  options.start_drive = drives.front();
  options.drives = std::move(drives);
  options.make_search = std::move(make_search);
  return options;
}

QImage PageOf(const TForm1& form) { return form.Image1->grab().toImage(); }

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

// The window, recording what it is told as it shows it.
class RecordingForm : public TForm1 {
 public:
  using TForm1::TForm1;
  void ScanStarted(const ScanRequest& request) override {
    recorder.ScanStarted(request);
    TForm1::ScanStarted(request);
  }
  void WalkProgress(std::int64_t files, std::int64_t directories) override {
    recorder.WalkProgress(files, directories);
    TForm1::WalkProgress(files, directories);
  }
  void WalkFinished(std::int64_t files) override {
    recorder.WalkFinished(files);
    TForm1::WalkFinished(files);
  }
  void PhaseStarted(AnalysisPhase phase, std::int64_t size) override {
    recorder.PhaseStarted(phase, size);
    TForm1::PhaseStarted(phase, size);
  }
  void PhaseProgress(AnalysisPhase phase, std::int64_t position) override {
    recorder.PhaseProgress(phase, position);
    TForm1::PhaseProgress(phase, position);
  }
  void ReportReady(const std::shared_ptr<const Report>& report) override {
    recorder.ReportReady(report);
    TForm1::ReportReady(report);
  }
  EventRecorder recorder;
};

// A drive held in memory: `directories` folders of `files` files each,
// every folder holding the same names, so each name makes a group.
std::shared_ptr<MemoryDirectorySearch> LargeDrive(const std::string& root, int directories,
                                                  int files) {
  auto search = std::make_shared<MemoryDirectorySearch>(root);
  for (int d = 0; d < directories; ++d) {
    const std::string dir = "dir" + std::to_string(d) + "/";
    for (int f = 0; f < files; ++f) search->AddFile(dir + "file" + std::to_string(f) + ".dat", f);
  }
  return search;
}

// Sends a turn of the mouse wheel over the page; 120 is one notch away from
// the user.
void TurnWheel(TForm1& form, int delta) {
  const QPointF at(100, 100);
  QWheelEvent wheel(at, form.Image1->mapToGlobal(at), QPoint(), QPoint(0, delta), Qt::NoButton,
                    Qt::NoModifier, Qt::NoScrollPhase, false);
  QApplication::sendEvent(form.Image1, &wheel);
}

// A point in page row `row`, in the page's coordinates.
QPoint RowPoint(int row) {
  return QPoint(60, kPageTextTop + kPageRowPitch * row + kPageRowPitch / 2);
}

// Right-clicks page row `row` as the window system would; the menu that
// opened, or null.
QMenu* RightClickRow(TForm1& form, int row) {
  QTest::mouseClick(form.windowHandle(), Qt::RightButton, {},
                    form.Image1->mapTo(&form, RowPoint(row)));
  return qobject_cast<QMenu*>(QApplication::activePopupWidget());
}

// Clicks the item `text` of an open menu.
bool ChooseFromMenu(QMenu* menu, const QString& text) {
  for (QAction* action : menu->actions()) {
    if (action->text() != text) continue;
    QTest::mouseClick(menu, Qt::LeftButton, {}, menu->actionGeometry(action).center());
    return true;
  }
  return false;
}

// The line of `report` whose text holds `part`.
int LineHolding(const Report& report, std::string_view part) {
  for (std::size_t i = 0; i < report.line_count(); ++i) {
    if (report.Line(i).find(part) != std::string::npos) return static_cast<int>(i);
  }
  return -1;
}

// The exact bytes of the local path a file: URL names.
QByteArray PathBytesOf(const QUrl& url) {
  return QByteArray::fromPercentEncoding(url.path(QUrl::FullyEncoded).toLatin1());
}

// The plain text of a rich-text tooltip, line by line.
QStringList ToolTipLines(const QWidget& widget) {
  QTextDocument document;
  document.setHtml(widget.toolTip());
  return document.toPlainText().split(QLatin1Char('\n'));
}

}  // namespace

class TForm1Test : public QObject {
  Q_OBJECT

 private slots:
  void startUp() {
    FixtureTree tree({{"a.txt"}});
    TForm1 form(Options({tree.root()}));
    QCOMPARE(Form1, &form);
    form.show();
    QVERIFY(QTest::qWaitForWindowExposed(&form));

    QCOMPARE(form.windowTitle(), QStringLiteral("Vorlex２"));
    QCOMPARE(QFontInfo(form.Button1->font()).family(), QStringLiteral("IPAPGothic"));
    QCOMPARE(QFontInfo(form.Button1->font()).pixelSize(), 12);
    QCOMPARE(form.Button1->text(), QStringLiteral("スタート(&S)"));
    QCOMPARE(form.Button2->text(), QStringLiteral("閉じる(&C)"));
    QCOMPARE(form.Button3->text(), QStringLiteral("保存(&L)"));
    QVERIFY(form.windowIcon().availableSizes().contains(QSize(16, 16)));
    QVERIFY(form.windowIcon().availableSizes().contains(QSize(32, 32)));

    QCOMPARE(form.Label1->text(), QString());
    QCOMPARE(form.Label2->text(), QString());
    QVERIFY(form.Label1->isVisible());
    QVERIFY(form.Label2->isVisible());
    QVERIFY(form.Button3->isHidden());
    QCOMPARE(form.ProgressBar1->value(), 0);
    QCOMPARE(form.ProgressBar1->maximum(), 1000);
    QCOMPARE(form.ScrollBar1->orientation(), Qt::Vertical);
    QCOMPARE(form.ScrollBar1->minimum(), 0);
    QCOMPARE(form.ScrollBar1->maximum(), 100);
    QCOMPARE(form.ScrollBar1->value(), 0);
    QCOMPARE(form.ScrollBar1->pageStep(), 5);
    QCOMPARE(form.ScrollBar1->singleStep(), 1);

    QCOMPARE(form.Request().Roots.front().Path, tree.root());
    QCOMPARE(form.DriveComboBox1->currentText(), Q(tree.root()));
    QVERIFY(form.Request().Start.year >= 2000);

    QVERIFY(form.CurrentReport() == nullptr);
    const QString fault = BlankPageFault(PageOf(form));
    QVERIFY2(fault.isEmpty(), qPrintable(fault));

    // Layout of the client area, and no two components overlap.
    const std::vector<std::pair<QWidget*, QRect>> layout = {
        {form.Image1, QRect(40, 120, 721, 337)},     {form.Button1, QRect(376, 16, 65, 33)},
        {form.DriveComboBox1, QRect(208, 16, 137, 18)}, {form.Button2, QRect(16, 16, 65, 33)},
        {form.Button3, QRect(112, 16, 65, 33)},      {form.ProgressBar1, QRect(16, 88, 745, 16)},
        {form.ScrollBar1, QRect(16, 120, 17, 209)}};
    for (const auto& [widget, rect] : layout) QCOMPARE(widget->geometry(), rect);
    QCOMPARE(form.Label1->pos(), QPoint(256, 64));
    QCOMPARE(form.Label2->pos(), QPoint(40, 64));

    // Tab order: Start, drive chooser, Close, Save, progress bar, scroll bar.
    const QList<QWidget*> order = {form.Button1, form.DriveComboBox1, form.Button2,
                                   form.Button3, form.ProgressBar1, form.ScrollBar1};
    QList<QWidget*> chain;
    for (QWidget* w = form.Button1; chain.size() < order.size(); w = w->nextInFocusChain()) {
      if (order.contains(w)) chain.append(w);
    }
    QCOMPARE(chain, order);
  }

  void startFindsGroups() {
    FixtureTree tree(GroupsTree());
    TForm1 form(Options({tree.root()}));
    form.show();
    QVERIFY(QTest::qWaitForWindowExposed(&form));
    form.ScrollBar1->setValue(40);  // left there before the scan; the report resets it

    QVERIFY(ClickStart(form));

    QCOMPARE(form.Request().LinePrefix(), tree.root());
    QVERIFY(form.CurrentReport() != nullptr);
    const Report& report = *form.CurrentReport();
    QCOMPARE(report.request().LinePrefix(), tree.root());
    QCOMPARE(form.Label2->text(), QStringLiteral("総ファイル数＝6"));
    QCOMPARE(form.Label1->text(),
             QStringLiteral("同名ファイル＝2組　　そのファイル数＝5    その合計サイズ＝7 KB"));
    QVERIFY(form.Label1->isVisible());
    QVERIFY(form.Label2->isVisible());
    QVERIFY(!form.Button3->isHidden());
    QCOMPARE(form.cursor().shape(), Qt::ArrowCursor);
    QCOMPARE(form.Button1->cursor().shape(), Qt::ArrowCursor);

    // "1", three a.txt lines, "", "2", two 日本語.txt lines, "".
    QCOMPARE(report.last_line(), 8u);
    QCOMPARE(form.ScrollBar1->minimum(), 0);
    QCOMPARE(form.ScrollBar1->maximum(), 8);
    QCOMPARE(form.ScrollBar1->value(), 0);
    const QImage page = PageOf(form);
    const QString fault = PageRowsFault(page, report, 0, form.Image1->font());
    QVERIFY2(fault.isEmpty(), qPrintable(fault));
    QVERIFY(RowHasText(page, 7));
    QVERIFY(!RowHasText(page, 8));
  }

  void startFindsNoGroup() {
    FixtureTree tree({{"a.txt"}, {"b.txt"}, {"Data/c.txt"}});
    TForm1 form(Options({tree.root()}));
    form.show();
    QVERIFY(ClickStart(form));

    QVERIFY(form.CurrentReport() != nullptr);
    QCOMPARE(form.CurrentReport()->last_line(), 0u);
    QCOMPARE(Q(form.CurrentReport()->Line(0)), Q(texts::kNoSameName));
    QCOMPARE(form.Label2->text(), QStringLiteral("総ファイル数＝3"));
    QCOMPARE(form.Label1->text(),
             QStringLiteral("同名ファイル＝0組　　そのファイル数＝0    その合計サイズ＝0 KB"));
    QVERIFY(!form.Button3->isHidden());
    QCOMPARE(form.ScrollBar1->minimum(), 0);
    QCOMPARE(form.ScrollBar1->maximum(), 0);
    QCOMPARE(form.ScrollBar1->value(), 0);

    const QImage page = PageOf(form);
    const int width = QFontMetrics(form.Image1->font()).horizontalAdvance(Q(texts::kNoSameName));
    QVERIFY(std::abs(RowInkRight(page, 0) - (kPageTextLeft + width - 1)) <= 4);
    for (int row = 1; row < kPageRows; ++row) QVERIFY(!RowHasText(page, row));
  }

  // The window keeps repainting while a slow drive is walked, and shows the
  // walk's state meanwhile: labels hidden and blank, Save hidden, busy cursor.
  void scanKeepsTheWindowPainting() {
    std::vector<FixtureRow> files;
    for (int i = 0; i < 40; ++i) files.push_back({"d" + std::to_string(i) + "/f.txt"});
    FixtureTree tree(files);
    TForm1 form(Options({tree.root()}, [] { return std::make_unique<SlowSearch>(5); }));
    form.show();
    QVERIFY(QTest::qWaitForWindowExposed(&form));

    struct Snapshot {
      bool labels_visible;
      QString label1, label2;
      bool save_hidden;
      Qt::CursorShape form_cursor, button_cursor;
    };
    std::vector<Snapshot> seen;
    QTimer tick;
    tick.setInterval(5);
    connect(&tick, &QTimer::timeout, &form, [&] {
      seen.push_back({form.Label1->isVisible() || form.Label2->isVisible(), form.Label1->text(),
                      form.Label2->text(), form.Button3->isHidden(), form.cursor().shape(),
                      form.Button1->cursor().shape()});
    });
    tick.start();
    QVERIFY(ClickStart(form));
    tick.stop();

    QVERIFY2(seen.size() >= 3, qPrintable(QString::number(seen.size())));
    const Snapshot& walk = seen.front();
    QVERIFY(!walk.labels_visible);
    QCOMPARE(walk.label1, QStringLiteral(" "));
    QCOMPARE(walk.label2, QStringLiteral(" "));
    QVERIFY(walk.save_hidden);
    QCOMPARE(walk.form_cursor, Qt::WaitCursor);
    QCOMPARE(walk.button_cursor, Qt::WaitCursor);
    QCOMPARE(form.Label2->text(), QStringLiteral("総ファイル数＝40"));
  }

  // A report the analysis hands the window, as at the end of a scan.
  void longReportScrolls() {
    FixtureTree tree({{"a.txt"}});
    TForm1 form(Options({tree.root()}));
    form.show();
    form.ScrollBar1->setValue(40);
    // 19 groups of three and one of four: lines 0 to 99 with text of many
    // widths (and the groups' empty lines), line 100 the last group's empty
    // line.
    const std::shared_ptr<const Report> report =
        ShowRows(form, GroupRows(20, 4));
    QVERIFY(report != nullptr);
    QCOMPARE(form.CurrentReport(), report);
    QCOMPARE(report->last_line(), 100u);
    QCOMPARE(form.ScrollBar1->value(), 0);
    QCOMPARE(form.ScrollBar1->maximum(), 100);

    const QFont font = form.Image1->font();
    for (int position : {0, 74, 75, 99, 100}) {
      form.ScrollBar1->setValue(position);
      const QImage page = PageOf(form);
      const QString fault = PageRowsFault(page, *report, position, font);
      QVERIFY2(fault.isEmpty(), qPrintable(QStringLiteral("position %1: %2").arg(position).arg(fault)));
    }
    form.ScrollBar1->setValue(74);
    QVERIFY(RowHasText(PageOf(form), 25));
    form.ScrollBar1->setValue(75);
    QVERIFY(!RowHasText(PageOf(form), 25));
    QVERIFY(BlankPageFault((form.ScrollBar1->setValue(100), PageOf(form))).isEmpty());

    // A page step moves five rows.
    form.ScrollBar1->setValue(0);
    form.ScrollBar1->triggerAction(QAbstractSlider::SliderPageStepAdd);
    QCOMPARE(form.ScrollBar1->value(), 5);
    QVERIFY(PageRowsFault(PageOf(form), *report, 5, font).isEmpty());

    // A shorter report after scrolling far down starts again at its top:
    // groups of three and four, lines 0 to 10.
    form.ScrollBar1->setValue(40);
    const std::shared_ptr<const Report> shorter =
        ShowRows(form, GroupRows(2, 4));
    QVERIFY(shorter != nullptr);
    QCOMPARE(shorter->last_line(), 10u);
    QCOMPARE(form.ScrollBar1->value(), 0);
    QCOMPARE(form.ScrollBar1->maximum(), 10);
    const QString fault = PageRowsFault(PageOf(form), *shorter, 0, font);
    QVERIFY2(fault.isEmpty(), qPrintable(fault));
  }

  void driveChangeHidesSave() {
    FixtureTree first({{"x.txt"}, {"d/x.txt"}});
    FixtureTree second({{"y.txt"}});
    TForm1 form(Options({first.root(), second.root()}));
    // The chooser's start-up change, raised when the window is shown, hides it.
    form.Button3->show();
    form.show();
    QVERIFY(form.Button3->isHidden());

    QVERIFY(ClickStart(form));
    QVERIFY(!form.Button3->isHidden());
    const QImage page = PageOf(form);
    const QString summary = form.Label1->text();
    const std::shared_ptr<const Report> report = form.CurrentReport();
    QVERIFY(report != nullptr);

    form.DriveComboBox1->setCurrentIndex(0);  // the same drive again: nothing happens
    QVERIFY(!form.Button3->isHidden());
    QCOMPARE(form.Request().Roots.front().Path, first.root());

    form.DriveComboBox1->setCurrentIndex(1);
    QVERIFY(form.Button3->isHidden());
    QCOMPARE(form.Request().Roots.front().Path, second.root());
    // The results of the last scan stay on show.
    QCOMPARE(form.CurrentReport(), report);
    QCOMPARE(report->request().LinePrefix(), first.root());
    QCOMPARE(form.Label1->text(), summary);
    QCOMPARE(PageOf(form), page);

    QVERIFY(ClickStart(form));
    QCOMPARE(form.Request().LinePrefix(), second.root());
    QCOMPARE(form.CurrentReport()->request().LinePrefix(), second.root());
    QCOMPARE(form.Label2->text(), QStringLiteral("総ファイル数＝1"));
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
    TForm1 form(Options({tree.root()}));
    form.show();
    QVERIFY(QTest::qWaitForWindowActive(&form));
    if (how == "escape") {
      QTest::keyClick(&form, Qt::Key_Escape);
    } else if (how == "button") {
      QTest::mouseClick(form.Button2, Qt::LeftButton);
    } else if (how == "alt+c") {
      QTest::keyClick(&form, Qt::Key_C, Qt::AltModifier);
    } else {
      QVERIFY(form.close());
    }
    QTRY_VERIFY(!form.isVisible());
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
    TForm1 form(Options({tree.root()}, [&]() -> std::unique_ptr<DirectorySearch> {
      if (starts++ > 0) return MakePosixDirectorySearch();
      if (failure == "root") return std::make_unique<ThrowingSearch>("Drive not ready");
      return std::make_unique<ListingThrowsSearch>("d", [] { throw std::bad_alloc(); });
    }));
    form.show();
    {
      MessageBoxCloser closer;
      QVERIFY(ClickStart(form));
      QVERIFY(closer.Seen().seen);
      QCOMPARE(closer.Seen().icon, QMessageBox::Critical);
      QCOMPARE(closer.Seen().title, QStringLiteral("Main_window_tests"));
      QCOMPARE(closer.Seen().text, text);
    }
    QCOMPARE(form.cursor().shape(), Qt::ArrowCursor);
    QCOMPARE(form.Button1->cursor().shape(), Qt::ArrowCursor);
    QVERIFY(form.Button3->isHidden());
    // The failed Start made no report, so scrolling draws nothing.
    QVERIFY(form.CurrentReport() == nullptr);
    form.ScrollBar1->setValue(3);
    const QString blank = BlankPageFault(PageOf(form));
    QVERIFY2(blank.isEmpty(), qPrintable(blank));

    QVERIFY(ClickStart(form));
    QCOMPARE(form.Label2->text(), QStringLiteral("総ファイル数＝2"));
    QVERIFY(form.Label1->isVisible());
    QVERIFY(!form.Button3->isHidden());
    QVERIFY(form.CurrentReport() != nullptr);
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
    FixtureTree tree({{"a.txt"}, {"d/a.txt"}});
    int starts = 0;
    TForm1 form(Options({tree.root()}, [&]() -> std::unique_ptr<DirectorySearch> {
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
    form.show();
    QVERIFY(ClickStart(form));
    const std::shared_ptr<const Report> report = form.CurrentReport();
    QVERIFY(report != nullptr);
    QCOMPARE(report->group_count(), 1u);
    const QImage page = PageOf(form);

    {
      MessageBoxCloser closer;
      QVERIFY(ClickStart(form));
      QVERIFY(closer.Seen().seen);
      QCOMPARE(closer.Seen().icon, QMessageBox::Critical);
      QCOMPARE(closer.Seen().title, QStringLiteral("Main_window_tests"));
      const QString text = closer.Seen().text;
      QVERIFY2(text.startsWith(Q(texts::kRootUnreadable)), qPrintable(text));
      QVERIFY2(text.endsWith(QLatin1Char('.')), qPrintable(text));
      QVERIFY2(text.contains(Q(tree.root())), qPrintable(text));
      QVERIFY2(text.contains(QString::fromLocal8Bit(std::strerror(error))), qPrintable(text));
    }
    QCOMPARE(form.cursor().shape(), Qt::ArrowCursor);
    QCOMPARE(form.Button1->cursor().shape(), Qt::ArrowCursor);
    QVERIFY(form.Button3->isHidden());
    QCOMPARE(form.CurrentReport(), report);
    QCOMPARE(PageOf(form), page);
    // Scrolling still reads the report kept.
    form.ScrollBar1->setValue(1);
    const QString fault = PageRowsFault(PageOf(form), *report, 1, form.Image1->font());
    QVERIFY2(fault.isEmpty(), qPrintable(fault));
  }

  // A save that cannot write tells why and keeps Save; one that works hides it.
  void saveFailsThenSucceeds() {
    // A plain file stands where the log directory belongs.
    FixtureTree tree({{"a.txt"}, {"d/a.txt"}, {"Vorlex", 3}});
    TForm1 form(Options({tree.root()}));
    form.show();
    QVERIFY(ClickStart(form));
    QVERIFY(!form.Button3->isHidden());
    {
      MessageBoxCloser closer;
      QTest::mouseClick(form.Button3, Qt::LeftButton);
      QVERIFY(closer.Seen().seen);
      QCOMPARE(closer.Seen().icon, QMessageBox::Warning);
      const QStringList lines = closer.Seen().text.split(QLatin1Char('\n'));
      QCOMPARE(lines.size(), 3);
      QCOMPARE(lines[0], Q(texts::kSaveFailed));
      QVERIFY2(lines[1].startsWith(Q(tree.Path("Vorlex/VX"))) && lines[1].endsWith(".log"),
               qPrintable(lines[1]));
      QVERIFY(!lines[2].isEmpty());
    }
    QVERIFY(!form.Button3->isHidden());

    std::filesystem::remove(tree.Path("Vorlex"));
    {
      MessageBoxCloser closer;
      QTest::mouseClick(form.Button3, Qt::LeftButton);
      QVERIFY(!closer.Seen().seen);
    }
    QVERIFY(form.Button3->isHidden());
    int logs = 0;
    for (const auto& entry : std::filesystem::directory_iterator(tree.Path("Vorlex"))) {
      logs += entry.path().extension() == ".log";
    }
    QCOMPARE(logs, 1);
  }

  // A scan of a large drive runs beside the window: its event loop turns
  // throughout, and the window hears the scan's events in order, progress
  // thinned out but each analysis phase ending on its last position.
  void largeScanKeepsTheWindowAnswering() {
    const std::string root = "/media/large";
    const std::shared_ptr<MemoryDirectorySearch> drive = LargeDrive(root, 400, 500);
    RecordingForm form(
        Options({root}, [drive] { return std::make_unique<PacedSearch>(drive, 0); }));
    form.show();
    QVERIFY(QTest::qWaitForWindowExposed(&form));

    int ticks_before_report = 0;
    QTimer tick;
    tick.setInterval(1);
    connect(&tick, &QTimer::timeout, &form, [&] {
      if (form.CurrentReport() == nullptr) ++ticks_before_report;
    });
    tick.start();
    QElapsedTimer clock;
    clock.start();
    QVERIFY(ClickStart(form));
    const qint64 elapsed_ms = clock.elapsed();
    tick.stop();
    QVERIFY2(ticks_before_report > 1, qPrintable(QString::number(ticks_before_report)));

    QVERIFY(form.CurrentReport() != nullptr);
    QCOMPARE(form.CurrentReport()->group_count(), 500u);
    QCOMPARE(form.Label2->text(), QStringLiteral("総ファイル数＝200000"));
    QVERIFY(form.Label1->isVisible());
    QVERIFY(!form.Button3->isHidden());
    QCOMPARE(form.cursor().shape(), Qt::ArrowCursor);

    // The same scan told straight, on this thread.
    EventRecorder direct;
    QVERIFY(RunScan(form.Request(), direct, {.search = drive.get()}).report != nullptr);
    const std::vector<ToldEvent>& heard = form.recorder.events;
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

  // While a scan runs the window answers: Start and Save do nothing, and a
  // drive chosen meanwhile hides Save for good, also past the walk's end.
  void theWindowAnswersDuringAScan() {
    FixtureTree first({{"x.txt"}, {"d/x.txt"}});
    FixtureTree second({{"y.txt"}});
    auto gate = std::make_shared<Gate>();
    int searches = 0;
    TForm1 form(Options({first.root(), second.root()}, [&]() -> std::unique_ptr<DirectorySearch> {
      // The second Start's walk waits at its first listing for the test.
      return std::make_unique<PacedSearch>(MakePosixDirectorySearch(), 0,
                                           searches++ == 0 ? nullptr : gate);
    }));
    const auto release = qScopeGuard([&] { gate->Open(); });
    form.show();
    QVERIFY(QTest::qWaitForWindowExposed(&form));
    QVERIFY(ClickStart(form));
    const std::shared_ptr<const Report> before = form.CurrentReport();
    QVERIFY(before != nullptr);

    QSignalSpy finished(&form, &TForm1::scanFinished);
    QTest::mouseClick(form.Button1, Qt::LeftButton);
    QTRY_VERIFY_WITH_TIMEOUT(gate->arrived() > 0, kScanWaitMs);
    QVERIFY(form.Scanning());
    QVERIFY(form.Button3->isHidden());
    QVERIFY(!form.Label1->isVisible());
    QCOMPARE(form.cursor().shape(), Qt::WaitCursor);
    int ticks = 0;
    QTimer tick;
    tick.setInterval(5);
    connect(&tick, &QTimer::timeout, &form, [&] { ++ticks; });
    tick.start();
    QTRY_VERIFY(ticks > 1);

    QTest::mouseClick(form.Button1, Qt::LeftButton);
    QCOMPARE(searches, 2);
    form.Button3Click();
    QVERIFY(!std::filesystem::exists(first.Path("Vorlex")));
    form.DriveComboBox1->setCurrentIndex(1);
    QVERIFY(form.Button3->isHidden());
    QCOMPARE(form.CurrentReport(), before);

    gate->Open();
    QVERIFY(finished.wait(kScanWaitMs));
    QCOMPARE(finished.count(), 1);
    QVERIFY(!form.Scanning());
    QVERIFY(form.CurrentReport() != nullptr && form.CurrentReport() != before);
    QCOMPARE(form.CurrentReport()->request().LinePrefix(), first.root());
    QCOMPARE(form.Label2->text(), QStringLiteral("総ファイル数＝2"));
    QVERIFY(form.Label1->isVisible());
    QVERIFY(form.Button3->isHidden());
    QCOMPARE(form.Request().Roots.front().Path, second.root());
    QCOMPARE(form.cursor().shape(), Qt::ArrowCursor);
    QCOMPARE(form.Button1->cursor().shape(), Qt::ArrowCursor);
    QCOMPARE(searches, 2);
  }

  // Closing the window during a scan stops the scan at once and keeps
  // nothing of it.
  void closingDuringAScan_data() { closing_data(); }

  void closingDuringAScan() {
    QFETCH(QString, how);
    FixtureTree tree({{"a.txt"}});
    // Seconds of walking: 2000 folders, 2 ms a listing.
    const std::shared_ptr<MemoryDirectorySearch> drive = LargeDrive(tree.root(), 2000, 2);
    auto gate = std::make_shared<Gate>(true);
    TForm1 form(Options({tree.root()}, [&] { return std::make_unique<PacedSearch>(drive, 2, gate); }));
    form.show();
    QVERIFY(QTest::qWaitForWindowActive(&form));
    QSignalSpy finished(&form, &TForm1::scanFinished);
    QTest::mouseClick(form.Button1, Qt::LeftButton);
    QTRY_VERIFY_WITH_TIMEOUT(gate->arrived() >= 5, kScanWaitMs);
    QVERIFY(form.Scanning());

    QElapsedTimer clock;
    clock.start();
    if (how == "escape") {
      QTest::keyClick(&form, Qt::Key_Escape);
    } else if (how == "button") {
      QTest::mouseClick(form.Button2, Qt::LeftButton);
    } else if (how == "alt+c") {
      QTest::keyClick(&form, Qt::Key_C, Qt::AltModifier);
    } else {
      QVERIFY(form.close());
    }
    QTRY_VERIFY(!form.isVisible());
    QVERIFY2(clock.elapsed() < 1000, qPrintable(QString::number(clock.elapsed())));
    QVERIFY(!form.Scanning());
    QCOMPARE(finished.count(), 1);
    const int listings = gate->arrived();
    QVERIFY(listings < 2000);

    // Nothing more comes of the scan: no listing, no report, nothing to save.
    QVERIFY(!finished.wait(300));
    QCOMPARE(gate->arrived(), listings);
    QVERIFY(form.CurrentReport() == nullptr);
    QVERIFY(form.Button3->isHidden());
    QCOMPARE(form.cursor().shape(), Qt::ArrowCursor);
    QVERIFY(!std::filesystem::exists(tree.Path("Vorlex")));
  }

  // The file-total label tells of folders the scan could not read, by
  // reason, with the first few of each.
  void unreadDirectoriesAreTold() {
    FixtureTree tree({{"a.txt"}});
    int starts = 0;
    TForm1 form(Options({tree.root()}, [&]() -> std::unique_ptr<DirectorySearch> {
      auto search = std::make_unique<MemoryDirectorySearch>(tree.root());
      search->AddFile("a.txt");
      search->AddFile("d/a.txt");
      if (starts++ == 0) {
        search->FailOpen("broken", EIO);
        for (int i = 1; i <= 7; ++i) search->FailOpen("locked" + std::to_string(i), EACCES);
      }
      return search;
    }));
    form.show();
    QVERIFY(ClickStart(form));
    const QString in = QStringLiteral("    ") + Q(tree.root());
    QStringList expected = {QStringLiteral("読み取れなかったフォルダー：8"),
                            QString::fromLocal8Bit(std::strerror(EIO)) + QStringLiteral("：1"),
                            in + QStringLiteral("/broken"),
                            QString::fromLocal8Bit(std::strerror(EACCES)) + QStringLiteral("：7")};
    for (int i = 1; i <= 5; ++i) expected << in + QStringLiteral("/locked%1").arg(i);
    expected << QStringLiteral("    ほか 2");
    QCOMPARE(ToolTipLines(*form.Label2), expected);

    QVERIFY(ClickStart(form));
    QCOMPARE(form.Label2->text(), QStringLiteral("総ファイル数＝2"));
    QCOMPARE(form.Label2->toolTip(), QString());
  }

  // The wheel over the page and the keys on the page or the scroll bar move
  // the scroll bar, which moves the page.
  void pageScrollsByWheelAndKeys() {
    FixtureTree tree({{"a.txt"}});
    TForm1 form(Options({tree.root()}));
    form.show();
    QVERIFY(QTest::qWaitForWindowActive(&form));
    const std::shared_ptr<const Report> report =
        ShowRows(form, GroupRows(20, 4));
    QCOMPARE(report->last_line(), 100u);
    QCOMPARE(QApplication::wheelScrollLines(), 3);

    // Three lines a notch; finer turns add up to notches.
    form.ScrollBar1->setValue(10);
    const std::vector<std::pair<int, int>> turns = {
        {-120, 13}, {120, 10}, {240, 4}, {-60, 4}, {-60, 7}, {360, 0}, {-120 * 40, 100}, {-120, 100}};
    for (const auto& [delta, value] : turns) {
      TurnWheel(form, delta);
      QVERIFY2(form.ScrollBar1->value() == value,
               qPrintable(QStringLiteral("wheel %1: at %2, expected %3")
                              .arg(delta).arg(form.ScrollBar1->value()).arg(value)));
    }
    form.ScrollBar1->setValue(10);
    TurnWheel(form, -120);
    const QString fault = PageRowsFault(PageOf(form), *report, 13, form.Image1->font());
    QVERIFY2(fault.isEmpty(), qPrintable(fault));

    // A click gives the page the keys.
    QTest::mouseClick(form.Image1, Qt::LeftButton, {}, RowPoint(2));
    QCOMPARE(QApplication::focusWidget(), form.Image1);
    const std::vector<std::pair<Qt::Key, int>> keys = {
        {Qt::Key_Down, 11}, {Qt::Key_Up, 9},   {Qt::Key_PageDown, 15},
        {Qt::Key_PageUp, 5}, {Qt::Key_Home, 0}, {Qt::Key_End, 100}};
    for (QWidget* target : {static_cast<QWidget*>(form.Image1), static_cast<QWidget*>(form.ScrollBar1)}) {
      target->setFocus();
      for (const auto& [key, value] : keys) {
        form.ScrollBar1->setValue(10);
        QTest::keyClick(QApplication::focusWidget(), key);
        QVERIFY2(form.ScrollBar1->value() == value,
                 qPrintable(QStringLiteral("%1, key %2: at %3, expected %4")
                                .arg(target->metaObject()->className()).arg(key)
                                .arg(form.ScrollBar1->value()).arg(value)));
      }
    }
    form.Image1->setFocus();
    form.ScrollBar1->setValue(0);
    QTest::keyClick(form.Image1, Qt::Key_PageDown);
    QVERIFY(PageRowsFault(PageOf(form), *report, 5, form.Image1->font()).isEmpty());
  }

  // A right-click on a file line offers its path, its line and its folder;
  // a double-click opens the folder. Names are exact bytes, also when they
  // are not UTF-8.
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
    const QStringList items = {QStringLiteral("パスをコピー"), QStringLiteral("行をコピー"),
                               QStringLiteral("フォルダーを開く")};
    for (const Case& c : cases) {
      std::vector<QString> copied;
      std::vector<QUrl> opened;
      TForm1Options options = Options({c.drive});
      options.copy_text = [&](const QString& text) { copied.push_back(text); };
      options.open_url = [&](const QUrl& url) {
        opened.push_back(url);
        return true;
      };
      TForm1 form(std::move(options));
      form.show();
      QVERIFY(QTest::qWaitForWindowActive(&form));
      const std::shared_ptr<const Report> report =
          ShowRows(form, c.rows);
      const int line = LineHolding(*report, c.line_part);
      QVERIFY2(line > 0, c.what);
      // Row 1 shows the line once the page is scrolled to the line before.
      form.ScrollBar1->setValue(line - 1);

      QMenu* menu = RightClickRow(form, 1);
      QVERIFY2(menu != nullptr, c.what);
      QStringList shown;
      for (QAction* action : menu->actions()) shown << action->text();
      QCOMPARE(shown, items);
      QVERIFY(ChooseFromMenu(menu, items[0]));
      QTRY_VERIFY(QApplication::activePopupWidget() == nullptr);
      QCOMPARE(copied, std::vector<QString>{Q(c.path)});

      menu = RightClickRow(form, 1);
      QVERIFY(menu != nullptr);
      QVERIFY(ChooseFromMenu(menu, items[1]));
      QTRY_VERIFY(QApplication::activePopupWidget() == nullptr);
      QCOMPARE(copied.size(), 2u);
      QCOMPARE(copied[1], Q(report->Line(static_cast<std::size_t>(line))));

      menu = RightClickRow(form, 1);
      QVERIFY(menu != nullptr);
      QVERIFY(ChooseFromMenu(menu, items[2]));
      QTRY_VERIFY(QApplication::activePopupWidget() == nullptr);
      QCOMPARE(opened.size(), 1u);
      QVERIFY2(opened[0].isLocalFile() && opened[0].host().isEmpty(), qPrintable(opened[0].toString()));
      QCOMPARE(PathBytesOf(opened[0]), QByteArray::fromStdString(c.folder));

      QTest::mouseDClick(form.Image1, Qt::LeftButton, {}, RowPoint(1));
      QCOMPARE(opened.size(), 2u);
      QCOMPARE(opened[1], opened[0]);
      QCOMPARE(copied.size(), 2u);
    }
  }

  // A group's number, an empty line, the no-group line and the rows past
  // the end offer nothing.
  void otherLinesOfferNothing() {
    int acted = 0;
    TForm1Options options = Options({"/media/usb"});
    options.copy_text = [&](const QString&) { ++acted; };
    options.open_url = [&](const QUrl&) { return ++acted > 0; };
    TForm1 form(std::move(options));
    form.show();
    QVERIFY(QTest::qWaitForWindowActive(&form));
    // "1", two a.txt lines, "", "2", two b.txt lines, "": line 7 is the last.
    ShowRows(form, {{"/a.txt"}, {"/b.txt"}, {"/d/a.txt"}, {"/d/b.txt"}});
    QCOMPARE(form.CurrentReport()->last_line(), 7u);
    for (int row : {0, 3, 4, 7, 8, 20}) {
      QVERIFY2(RightClickRow(form, row) == nullptr, qPrintable(QString::number(row)));
      QTest::mouseDClick(form.Image1, Qt::LeftButton, {}, RowPoint(row));
    }
    // Scrolled by one, row 0 is a file line and row 2 the empty one.
    form.ScrollBar1->setValue(1);
    QVERIFY(RightClickRow(form, 2) == nullptr);
    QPointer<QMenu> menu = RightClickRow(form, 0);
    QVERIFY(menu != nullptr);
    menu->close();
    QTRY_VERIFY(menu == nullptr);

    ShowRows(form, {{"/a.txt"}, {"/b.txt"}});
    QCOMPARE(form.CurrentReport()->group_count(), 0u);
    QVERIFY(RightClickRow(form, 0) == nullptr);
    QTest::mouseDClick(form.Image1, Qt::LeftButton, {}, RowPoint(0));
    QCOMPARE(acted, 0);
  }

  // Escape with the drive chooser's list open closes the list alone; the
  // next Escape closes the window.
  void escapeClosesTheOpenListFirst() {
    FixtureTree first({{"a.txt"}});
    FixtureTree second({{"b.txt"}});
    TForm1 form(Options({first.root(), second.root()}));
    form.show();
    QVERIFY(QTest::qWaitForWindowActive(&form));
    form.DriveComboBox1->setFocus();
    form.DriveComboBox1->showPopup();
    QTRY_VERIFY(QApplication::activePopupWidget() != nullptr);

    // Where the window system sends the key: to the open list.
    QTest::keyClick(static_cast<QWidget*>(nullptr), Qt::Key_Escape);
    QTRY_VERIFY(QApplication::activePopupWidget() == nullptr);
    QVERIFY(form.isVisible());
    QCOMPARE(form.DriveComboBox1->currentIndex(), 0);
    QCOMPARE(QApplication::focusWidget(), form.DriveComboBox1);

    QTest::keyClick(static_cast<QWidget*>(nullptr), Qt::Key_Escape);
    QTRY_VERIFY(!form.isVisible());
  }
};

}  // namespace vorlex::test

QTEST_MAIN(vorlex::test::TForm1Test)
#include "main_window_test.moc"
