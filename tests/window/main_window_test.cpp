// The window on Qt's offscreen platform: start-up, Start on fixture trees,
// scrolling, drive changes, closing, the error report and Save. grab() gives
// the pixels the screen would show.
#include <QComboBox>
#include <QFontMetrics>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QRegularExpression>
#include <QScrollBar>
#include <QtTest>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "analysis/same_name_analysis.h"
#include "model/texts.h"
#include "tests/support/file_rows.h"
#include "tests/support/fixture_tree.h"
#include "tests/support/memory_directory_search.h"
#include "window/main_window.h"
#include "window/result_page_view.h"
#include "window_test_support.h"

namespace vorlex::test {
namespace {

using MakeSearch = std::function<std::unique_ptr<DirectorySearch>()>;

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

    QCOMPARE(form.Request().DriveLetter, tree.root());
    QCOMPARE(form.DriveComboBox1->currentText(), Q(tree.root()));
    QVERIFY(QRegularExpression(QStringLiteral("^\\d\\d/\\d\\d/\\d\\d$"))
                .match(Q(form.Request().StartDate)).hasMatch());
    QVERIFY(QRegularExpression(QStringLiteral("^\\d{1,2}:\\d\\d:\\d\\d$"))
                .match(Q(form.Request().StartTime)).hasMatch());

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

    QTest::mouseClick(form.Button1, Qt::LeftButton);

    QCOMPARE(form.Request().DrivePrefix, tree.root());
    QVERIFY(form.CurrentReport() != nullptr);
    const Report& report = *form.CurrentReport();
    QCOMPARE(report.request().DrivePrefix, tree.root());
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
    QTest::mouseClick(form.Button1, Qt::LeftButton);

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
    QTest::mouseClick(form.Button1, Qt::LeftButton);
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
        AnalyzeDuplicates(form.Request(), FileTableOf(GroupRows(20, 4)), {}, form);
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
        AnalyzeDuplicates(form.Request(), FileTableOf(GroupRows(2, 4)), {}, form);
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

    QTest::mouseClick(form.Button1, Qt::LeftButton);
    QVERIFY(!form.Button3->isHidden());
    const QImage page = PageOf(form);
    const QString summary = form.Label1->text();
    const std::shared_ptr<const Report> report = form.CurrentReport();
    QVERIFY(report != nullptr);

    form.DriveComboBox1->setCurrentIndex(0);  // the same drive again: nothing happens
    QVERIFY(!form.Button3->isHidden());
    QCOMPARE(form.Request().DriveLetter, first.root());

    form.DriveComboBox1->setCurrentIndex(1);
    QVERIFY(form.Button3->isHidden());
    QCOMPARE(form.Request().DriveLetter, second.root());
    // The results of the last scan stay on show.
    QCOMPARE(form.CurrentReport(), report);
    QCOMPARE(report->request().DrivePrefix, first.root());
    QCOMPARE(form.Label1->text(), summary);
    QCOMPARE(PageOf(form), page);

    QTest::mouseClick(form.Button1, Qt::LeftButton);
    QCOMPARE(form.Request().DrivePrefix, second.root());
    QCOMPARE(form.CurrentReport()->request().DrivePrefix, second.root());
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

  // An exception that leaves a handler becomes the standard error report,
  // and the window goes on working.
  void errorInAHandlerIsReported() {
    FixtureTree tree({{"a.txt"}, {"d/a.txt"}});
    int starts = 0;
    TForm1 form(Options({tree.root()}, [&starts]() -> std::unique_ptr<DirectorySearch> {
      if (starts++ == 0) return std::make_unique<ThrowingSearch>("Drive not ready");
      return MakePosixDirectorySearch();
    }));
    form.show();
    {
      MessageBoxCloser closer;
      QTest::mouseClick(form.Button1, Qt::LeftButton);
      QVERIFY(closer.Seen().seen);
      QCOMPARE(closer.Seen().icon, QMessageBox::Critical);
      QCOMPARE(closer.Seen().title, QStringLiteral("Main_window_tests"));
      QCOMPARE(closer.Seen().text, QStringLiteral("Drive not ready."));
    }
    QCOMPARE(form.cursor().shape(), Qt::ArrowCursor);
    QCOMPARE(form.Button1->cursor().shape(), Qt::ArrowCursor);
    QVERIFY(form.Button3->isHidden());
    // The failed Start made no report, so scrolling draws nothing.
    QVERIFY(form.CurrentReport() == nullptr);
    form.ScrollBar1->setValue(3);
    const QString blank = BlankPageFault(PageOf(form));
    QVERIFY2(blank.isEmpty(), qPrintable(blank));

    QTest::mouseClick(form.Button1, Qt::LeftButton);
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
    QTest::mouseClick(form.Button1, Qt::LeftButton);
    const std::shared_ptr<const Report> report = form.CurrentReport();
    QVERIFY(report != nullptr);
    QCOMPARE(report->group_count(), 1u);
    const QImage page = PageOf(form);

    {
      MessageBoxCloser closer;
      QTest::mouseClick(form.Button1, Qt::LeftButton);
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
    QTest::mouseClick(form.Button1, Qt::LeftButton);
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
};

}  // namespace vorlex::test

QTEST_MAIN(vorlex::test::TForm1Test)
#include "main_window_test.moc"
