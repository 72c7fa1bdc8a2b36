// The window when it compares the contents of namesakes: the option in the
// dialog and the settings, the copy marks on the page and the copy totals
// under the summary, the bar counting bytes, the files it could not compare,
// and a stop while the files are read. With the option off nothing is read.
#include <QCheckBox>
#include <QDialogButtonBox>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QSettings>
#include <QSignalSpy>
#include <QTextDocument>
#include <QTranslator>
#include <QtTest>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <climits>
#include <condition_variable>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "model/file_contents.h"
#include "tests/support/fixture_tree.h"
#include "tests/support/forwarding_search.h"
#include "window/main_window.h"
#include "window/options_dialog.h"
#include "window_test_support.h"

namespace vorlex::test {
namespace {

// Files and their bytes. FixtureTree's files are sparse, all zeros, so any
// two of one size would be copies: these get real bytes written into them.
using Contents = std::vector<std::pair<std::string, std::string>>;

std::unique_ptr<FixtureTree> ContentTree(const Contents& files) {
  std::vector<FixtureRow> rows;
  for (const auto& [path, bytes] : files) rows.push_back({path});
  auto tree = std::make_unique<FixtureTree>(rows);
  for (const auto& [path, bytes] : files) {
    std::ofstream(tree->Path(path), std::ios::binary | std::ios::trunc) << bytes;
  }
  return tree;
}

// What the content reads of a window's scans did, shared with the test.
struct ContentReads {
  std::atomic<int> reads{0};
  // Reads held until the scan was stopped, and those the stop ended.
  bool hold = false;
  std::atomic<int> ended_by_stop{0};
  // The error each read of a file in this directory ("e", "d/f") answers.
  std::map<std::string, int> errors;
};

// The POSIX search, with its content reads counted, held or failed as
// `reads` says.
class ContentReadsSearch : public ForwardingSearch {
 public:
  explicit ContentReadsSearch(std::shared_ptr<ContentReads> reads)
      : ForwardingSearch(MakePosixDirectorySearch()), reads_(std::move(reads)) {}

  void ReadContent(DirectoryHandle dir, const char* name, ContentRequest& request,
                   ContentReader& reader) override {
    ++reads_->reads;
    if (reads_->hold) {
      // Only the scan's stop lets it go; the time limit keeps a stop that
      // never arrives from hanging the test.
      std::mutex mutex;
      std::condition_variable_any never;
      std::unique_lock lock(mutex);
      never.wait_for(lock, reader.stop, std::chrono::milliseconds(kScanWaitMs), [] { return false; });
      if (reader.stop.stop_requested()) ++reads_->ended_by_stop;
      request.error = ECANCELED;
      return;
    }
    if (const auto error = reads_->errors.find(PathOf(dir)); error != reads_->errors.end()) {
      request.error = error->second;
      return;
    }
    ForwardingSearch::ReadContent(dir, name, request, reader);
  }

 private:
  std::shared_ptr<ContentReads> reads_;
};

MakeSearch SearchWith(const std::shared_ptr<ContentReads>& reads) {
  return [reads] { return std::make_unique<ContentReadsSearch>(reads); };
}

// The window's options dialog, opened; one closed before may linger until
// it is deleted.
OptionsDialog* OpenOptions(MainWindow& window) {
  window.onOptionsChosen();
  for (OptionsDialog* dialog : window.findChildren<OptionsDialog*>()) {
    if (dialog->isVisible()) return dialog;
  }
  return nullptr;
}

// Turns the option on (or off) in the window's dialog and takes it.
bool SetContentOption(MainWindow& window, bool on) {
  OptionsDialog* dialog = OpenOptions(window);
  if (dialog == nullptr) return false;
  dialog->contentBox->setChecked(on);
  dialog->findChild<QDialogButtonBox*>()->button(QDialogButtonBox::Ok)->click();
  return window.Choices().content == on;
}

QStringList ToolTipLines(const QWidget& widget) {
  QTextDocument document;
  document.setHtml(widget.toolTip());
  return document.toPlainText().split(QLatin1Char('\n'));
}

bool EndsWithMark(const std::string& line) { return line.find(" [=") != std::string::npos; }

}  // namespace

class WindowCopiesTest : public QObject {
  Q_OBJECT

 private slots:
  void initTestCase() { UseTemporarySettings(); }
  void init() { ClearSettings(); }

  // Off, the scan reads no file and the page and labels are as ever. On,
  // the members of one size are compared: the copies' lines end with their
  // class mark on the page, and the copy totals stand under the summary,
  // both above the bar.
  void copiesAreMarkedOnlyWhenContentsAreCompared() {
    // a.txt: two copies and one of the same size that differs; b.txt: two
    // sizes, never read.
    const auto tree = ContentTree({{"a.txt", "alpha"}, {"d/a.txt", "alpha"}, {"e/a.txt", "bravo"},
                                   {"b.txt", "xy"},    {"d/b.txt", "xyz"}});
    const auto reads = std::make_shared<ContentReads>();
    MainWindow window(Options({tree->root()}, SearchWith(reads)));
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));

    QVERIFY(ClickStart(window));
    const Report* report = window.CurrentReport().get();
    QVERIFY(report != nullptr && !report->request().Content);
    QCOMPARE(reads->reads.load(), 0);
    for (std::size_t line = 0; line < report->line_count(); ++line) {
      QVERIFY2(!EndsWithMark(report->Line(line)), report->Line(line).c_str());
    }
    QVERIFY(window.copySummaryLabel->isHidden());
    QCOMPARE(window.summaryLabel->pos(), QPoint(256, 64));
    QCOMPARE(window.fileTotalLabel->pos(), QPoint(40, 64));

    QVERIFY(SetContentOption(window, true));
    QCOMPARE(window.windowTitle(), QStringLiteral("Vorlex２ — 中身を比較"));
    QVERIFY(ClickStart(window));
    report = window.CurrentReport().get();
    QVERIFY(report != nullptr && report->request().Content);
    QCOMPARE(reads->reads.load(), 3);  // the three a.txt, each once (small files are read whole)
    const std::string root = tree->root();
    for (const auto& [path, marked] : std::vector<std::pair<std::string, bool>>{
             {"/a.txt", true}, {"/d/a.txt", true}, {"/e/a.txt", false}, {"/b.txt", false}, {"/d/b.txt", false}}) {
      const int line = LineHolding(*report, root + path);
      QVERIFY2(line >= 0, path.c_str());
      const std::string text = report->Line(static_cast<std::size_t>(line));
      QVERIFY2(text.ends_with(" [=1]") == marked && EndsWithMark(text) == marked, text.c_str());
    }
    const QString fault = PageRowsFault(PageOf(window), *report, 0, window.pageView->font());
    QVERIFY2(fault.isEmpty(), qPrintable(fault));

    QVERIFY(window.copySummaryLabel->isVisible());
    QCOMPARE(window.copySummaryLabel->text(),
             QStringLiteral("コピーのあるファイル＝2    一つずつ残して空くサイズ＝1 KB"));
    QCOMPARE(window.copySummaryLabel->toolTip(), QString());
    QCOMPARE(window.statusLabel->text(), QString());
    const QRect summary = window.summaryLabel->geometry();
    const QRect copies = window.copySummaryLabel->geometry();
    QCOMPARE(copies.left(), summary.left());
    QCOMPARE(copies.top(), summary.bottom() + 1);
    QVERIFY(copies.bottom() < window.progressBar->y());
    QCOMPARE(window.fileTotalLabel->y(), summary.top());

    // Back off: the next scan is as the first.
    QVERIFY(SetContentOption(window, false));
    QVERIFY(ClickStart(window));
    QCOMPARE(reads->reads.load(), 3);
    QVERIFY(window.copySummaryLabel->isHidden());
    QCOMPARE(window.summaryLabel->pos(), QPoint(256, 64));
  }

  // The option is off until chosen, kept in the settings when chosen, and
  // shown by the dialogs of later windows; Restore Defaults turns it off.
  void contentOptionIsRemembered() {
    {
      MainWindow window(Options({"/"}));
      QVERIFY(!window.Choices().content);
      OptionsDialog* dialog = OpenOptions(window);
      QVERIFY(dialog != nullptr && !dialog->contentBox->isChecked());
      dialog->reject();
      QVERIFY(SetContentOption(window, true));
    }
    QVERIFY(QSettings(SettingsFile(), QSettings::IniFormat).value(QStringLiteral("compare/content")).toBool());
    MainWindow next(Options({"/"}));
    QVERIFY(next.Choices().content);
    OptionsDialog* dialog = OpenOptions(next);
    QVERIFY(dialog != nullptr && dialog->contentBox->isChecked());
    dialog->findChild<QDialogButtonBox*>()->button(QDialogButtonBox::RestoreDefaults)->click();
    QVERIFY(!dialog->contentBox->isChecked());
    QCOMPARE(dialog->Choices(), ScanChoices{});
  }

  // While the contents are read the bar counts bytes, divided down so that
  // no total a drive can hold overflows its int range, and the status says
  // what is going on.
  void contentProgressFitsTheBar_data() {
    QTest::addColumn<qint64>("total");
    QTest::newRow("none") << qint64{0};
    QTest::newRow("small") << qint64{1000};
    QTest::newRow("INT_MAX") << qint64{INT_MAX};
    QTest::newRow("INT_MAX + 1") << qint64{INT_MAX} + 1;
    QTest::newRow("5 GiB") << (qint64{5} << 30);
    QTest::newRow("3 PiB + 7") << (qint64{3} << 50) + 7;
    QTest::newRow("INT64_MAX") << qint64{INT64_MAX};
  }
  void contentProgressFitsTheBar() {
    QFETCH(qint64, total);
    MainWindow window(Options({"/"}));
    const QProgressBar& bar = *window.progressBar;
    window.PhaseStarted(AnalysisPhase::ReadingContents, total);
    QCOMPARE(window.statusLabel->text(), QStringLiteral("中身を比べています…"));
    QVERIFY(!bar.isTextVisible());
    QCOMPARE(bar.minimum(), 0);
    QVERIFY(bar.maximum() >= 1);
    QCOMPARE(bar.value(), 0);
    if (total == 0) return;
    // Linear in the bytes read, and full at the total.
    window.PhaseProgress(AnalysisPhase::ReadingContents, total / 4);
    QVERIFY2(std::abs(bar.value() - bar.maximum() / 4) <= 1,
             qPrintable(QStringLiteral("%1 of %2").arg(bar.value()).arg(bar.maximum())));
    window.PhaseProgress(AnalysisPhase::ReadingContents, total);
    QCOMPARE(bar.value(), bar.maximum());
  }

  // Files whose bytes could not be read or had changed keep their lines
  // without a mark; the window says so once, in the status with their
  // count, and the copy totals list them on hover, by reason.
  void uncomparedFilesAreTold() {
    const auto tree = ContentTree(
        {{"a.txt", "alpha"}, {"d/a.txt", "alpha"}, {"e/a.txt", "alpha"}, {"f/a.txt", "alpha"}});
    const auto reads = std::make_shared<ContentReads>();
    reads->errors = {{"e", EIO}, {"f", kChangedSinceScan}};
    MainWindow window(Options({tree->root()}, SearchWith(reads)));
    QVERIFY(SetContentOption(window, true));
    window.show();
    QVERIFY(ClickStart(window));
    const Report& report = *window.CurrentReport();
    QCOMPARE(report.unread().contents.size(), 2u);
    QVERIFY(!EndsWithMark(report.Line(static_cast<std::size_t>(LineHolding(report, tree->Path("e/a.txt"))))));
    QCOMPARE(window.copySummaryLabel->text(),
             QStringLiteral("コピーのあるファイル＝2    一つずつ残して空くサイズ＝1 KB"));
    QCOMPARE(window.statusLabel->toolTip(),
             QStringLiteral("2 個のファイルは読めないか変わっていたので、中身を比べていません。"));
    const QString in = QStringLiteral("    ") + Q(tree->root());
    QCOMPARE(ToolTipLines(*window.copySummaryLabel),
             QStringList({QStringLiteral("中身を比べられなかったファイル：2"),
                          QString::fromLocal8Bit(std::strerror(EIO)) + QStringLiteral("：1"),
                          in + QStringLiteral("/e/a.txt"), QStringLiteral("調べたあとで変わった：1"),
                          in + QStringLiteral("/f/a.txt")}));

    // The count reads right in English, one file or several.
    QTranslator english;
    QVERIFY(english.load(QStringLiteral(":/i18n/vorlex_en.qm")));
    QCoreApplication::installTranslator(&english);
    const char* told = "%n 個のファイルは読めないか変わっていたので、中身を比べていません。";
    const QString one = QCoreApplication::translate("vorlex::MainWindow", told, nullptr, 1);
    const QString two = QCoreApplication::translate("vorlex::MainWindow", told, nullptr, 2);
    QCoreApplication::removeTranslator(&english);
    QCOMPARE(one, QStringLiteral("1 file could not be read or had changed; its contents were not compared."));
    QCOMPARE(two, QStringLiteral("2 files could not be read or had changed; their contents were not compared."));

    // A scan that could compare everything leaves nothing of it.
    reads->errors.clear();
    QVERIFY(ClickStart(window));
    QCOMPARE(window.statusLabel->text(), QString());
    QCOMPARE(window.copySummaryLabel->toolTip(), QString());
  }

  // Stop while the files are read ends the scan at once: the reads see the
  // stop, the window is idle again and says so, and nothing of the stopped
  // scan is shown or can be saved.
  void stopWhileReadingContents() {
    const auto tree = ContentTree({{"a.txt", "alpha"}, {"d/a.txt", "alpha"}});
    const auto reads = std::make_shared<ContentReads>();
    reads->hold = true;
    MainWindow window(Options({tree->root()}, SearchWith(reads)));
    QVERIFY(SetContentOption(window, true));
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));

    QSignalSpy finished(&window, &MainWindow::scanFinished);
    QTest::mouseClick(window.startButton, Qt::LeftButton);
    QTRY_VERIFY_WITH_TIMEOUT(reads->reads.load() >= 1 || !window.Scanning(), kScanWaitMs);
    QVERIFY(window.Scanning());
    QTRY_COMPARE(window.statusLabel->text(), QStringLiteral("中身を比べています…"));
    QVERIFY(!window.progressBar->isTextVisible());
    QVERIFY(window.progressBar->maximum() >= 1);

    // The click asks for the stop; the reads see it, and the scan ends.
    QTest::mouseClick(window.startButton, Qt::LeftButton);
    QVERIFY(finished.wait(kScanWaitMs));
    QVERIFY(!window.Scanning());
    QCOMPARE(reads->ended_by_stop.load(), reads->reads.load());
    QCOMPARE(finished.count(), 1);
    QCOMPARE(window.statusLabel->text(), QStringLiteral("スキャンを中止しました。"));
    QCOMPARE(window.startButton->text(), QStringLiteral("スタート(&S)"));
    QVERIFY(window.CurrentReport() == nullptr);
    QVERIFY(window.copySummaryLabel->isHidden());
    QVERIFY(window.saveButton->isHidden());
    window.onSaveClicked();
    QVERIFY(!std::filesystem::exists(tree->Path("Vorlex")));
    QCoreApplication::processEvents();
    QCOMPARE(finished.count(), 1);
  }
};

}  // namespace vorlex::test

QTEST_MAIN(vorlex::test::WindowCopiesTest)
#include "window_copies_test.moc"
