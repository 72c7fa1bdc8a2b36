// The result page drawn on its own: geometry of the rows, which lines show,
// cut-off at the edge, and bytes that are not UTF-8.
#include <QFontMetrics>
#include <QtTest>

#include <memory>
#include <string>
#include <vector>

#include "analysis/same_name_analysis.h"
#include "analysis/analysis_events.h"
#include "model/scan_request.h"
#include "tests/support/file_rows.h"
#include "window/main_window.h"
#include "window/result_page_view.h"
#include "window_test_support.h"

namespace vorlex::test {
namespace {

QImage NewPage() { return QImage(kPageWidth, kPageHeight, QImage::Format_RGB32); }

// The report of a drive holding the files of `rows` (in walk order).
std::shared_ptr<const Report> ReportOf(const std::vector<FileRow>& rows) {
  AnalysisListener listener;
  RowDrive drive = DriveOf(rows);
  return AnalyzeDuplicates(MakeScanRequest("/media/usb", CivilTime{}), std::move(drive.files), {},
                           drive.facts, listener);
}

// Top-most and left-most dark pixel of the page's inside, or (-1, -1).
QPoint InkTopLeft(const QImage& page) {
  QPoint top_left(-1, -1);
  for (int y = 1; y < page.height() - 1 && top_left.y() < 0; ++y) {
    for (int x = 1; x < page.width() - 1; ++x) {
      if (IsDark(page.pixel(x, y))) {
        top_left.setY(y);
        break;
      }
    }
  }
  for (int x = 1; x < page.width() - 1 && top_left.x() < 0; ++x) {
    for (int y = 1; y < page.height() - 1; ++y) {
      if (IsDark(page.pixel(x, y))) {
        top_left.setX(x);
        break;
      }
    }
  }
  return top_left;
}

}  // namespace

class ResultPageTest : public QObject {
  Q_OBJECT

 private slots:
  void initTestCase() {
    InstallWindowFont();
    font_ = QFont(QStringLiteral("ＭＳ Ｐゴシック"));
    font_.setPixelSize(12);
    // Without the Japanese face every glyph below would be a box.
    QCOMPARE(QFontInfo(font_).family(), QStringLiteral("IPAPGothic"));
  }

  void applicationTitle_data() {
    QTest::addColumn<QString>("path");
    QTest::addColumn<QString>("title");
    QTest::newRow("plain") << "/usr/bin/vorlex" << "Vorlex";
    QTest::newRow("upper case with extension") << "FINDER.EXE" << "Finder";
    QTest::newRow("cut at the first dot") << "/opt/VORLEX.bin.old" << "Vorlex";
    QTest::newRow("dot in a directory") << "/opt/my.apps/scanner" << "Scanner";
    QTest::newRow("mixed case") << "/x/wINDOW_Tests" << "Window_tests";
    QTest::newRow("name is an extension") << "/x/.hidden" << "";
    QTest::newRow("empty") << "" << "";
  }

  void applicationTitle() {
    QFETCH(QString, path);
    QFETCH(QString, title);
    QCOMPARE(ApplicationTitleOf(path), title);
  }

  // A text's top-left corner lies at the point given, not its baseline.
  void textTopLeftAt_data() {
    QTest::addColumn<QPoint>("at");
    QTest::newRow("first row") << QPoint(10, 10);
    QTest::newRow("last row") << QPoint(10, 310);
    QTest::newRow("anywhere") << QPoint(333, 77);
  }

  void textTopLeftAt() {
    QFETCH(QPoint, at);
    QImage page = NewPage();
    ClearPage(page);
    DrawPageText(page, font_, "|M", at.x(), at.y());
    const QPoint ink = InkTopLeft(page);
    QVERIFY2(ink.x() >= at.x() && ink.x() <= at.x() + 2, qPrintable(QString::number(ink.x())));
    QVERIFY2(ink.y() >= at.y() && ink.y() <= at.y() + 2, qPrintable(QString::number(ink.y())));
    // The glyphs stay inside their 12-pixel row.
    QCOMPARE(DarkPixels(page, QRect(1, at.y() + kPageRowPitch, kPageWidth - 2, 10)), 0);
  }

  void drawingStartsFromABlankPage() {
    QImage page = NewPage();
    page.fill(Qt::red);
    const auto groups = ReportOf({{"/a.txt"}, {"/d/a.txt"}});
    DrawResultPage(page, font_, groups.get(), 0);
    QVERIFY(RowHasText(page, 0));
    // Without a group the one line is the last, which the page leaves out;
    // without a report there is nothing to draw.
    const auto no_group = ReportOf({{"/a.txt"}, {"/b.txt"}});
    QCOMPARE(no_group->last_line(), 0u);
    for (const Report* report : {no_group.get(), static_cast<const Report*>(nullptr)}) {
      DrawResultPage(page, font_, groups.get(), 0);
      DrawResultPage(page, font_, report, 0);
      const QString fault = BlankPageFault(page);
      QVERIFY2(fault.isEmpty(), qPrintable(fault));
    }
  }

  // One group of two files: "1", two member lines, the closing empty line,
  // which is the last line.
  void onlyLinesBeforeTheLastShow_data() {
    QTest::addColumn<int>("first");
    QTest::addColumn<QList<bool>>("rows");  // text in rows 0, 1, 2, 3
    QTest::newRow("top") << 0 << QList<bool>{true, true, true, false};
    QTest::newRow("last member alone") << 2 << QList<bool>{true, false, false, false};
    QTest::newRow("end of the range") << 3 << QList<bool>{false, false, false, false};
  }

  void onlyLinesBeforeTheLastShow() {
    QFETCH(int, first);
    QFETCH(QList<bool>, rows);
    const auto report = ReportOf({{"/a.txt"}, {"/d/a.txt"}});
    QCOMPARE(report->last_line(), 3u);
    QImage page = NewPage();
    DrawResultPage(page, font_, report.get(), first);
    for (int row = 0; row < kPageRows; ++row) {
      const bool want = row < rows.size() && rows[row];
      QVERIFY2(RowHasText(page, row) == want, qPrintable(QStringLiteral("row %1").arg(row)));
    }
    const QString fault = PageRowsFault(page, *report, first, font_);
    QVERIFY2(fault.isEmpty(), qPrintable(fault));
    QCOMPARE(page.pixel(0, 0) & 0xFFFFFF, 0u);
    QCOMPARE(page.pixel(720, 336) & 0xFFFFFF, 0u);
  }

  // Positions far past the report or before its start never read a line
  // that is not there (the sanitizer build would catch it).
  void linesOutsideTheReportAreNeverRead() {
    const auto report = ReportOf({{"/x"}, {"/d/x"}});
    QImage page = NewPage();
    DrawResultPage(page, font_, report.get(), 4000);
    QVERIFY(BlankPageFault(page).isEmpty());
    DrawResultPage(page, font_, report.get(), -2);
    QVERIFY(!RowHasText(page, 0));
    QVERIFY(!RowHasText(page, 1));
    QVERIFY(RowHasText(page, 2));
    const QString fault = PageRowsFault(page, *report, -2, font_);
    QVERIFY2(fault.isEmpty(), qPrintable(fault));
  }

  void longLineIsCutAtThePageEdge() {
    const std::string name = std::string(250, 'W') + ".end";
    const auto report = ReportOf({{"/" + name}, {"/d/" + name}});
    QImage page = NewPage();
    DrawResultPage(page, font_, report.get(), 1);
    QVERIFY(RowInkRight(page, 0) >= kPageWidth - 12);
    QVERIFY(RowInkRight(page, 1) >= kPageWidth - 12);
    // Cut off, never wrapped into the next row, and the frame beside is whole.
    QVERIFY(!RowHasText(page, 2));
    for (int y = 0; y < kPageHeight; ++y) QVERIFY(IsDark(page.pixel(kPageWidth - 1, y)));
  }

  // File names are bytes; a name that is not UTF-8 still draws, with
  // replacement characters where its bytes make no sense, and one that is
  // draws as UTF-8.
  void bytesThatAreNotUtf8StillDraw() {
    const std::vector<std::string> names = {"\xff\xfe", "caf\xe9 \xe6\x97",
                                            "\xe6\x97\xa5\xe6\x9c\xac"};  // 日本
    std::vector<FileRow> rows;
    for (const std::string& name : names) rows.push_back({"/" + name});
    for (const std::string& name : names) rows.push_back({"/d/" + name});
    const auto report = ReportOf(rows);
    QCOMPARE(report->group_count(), 3u);
    QImage page = NewPage();
    DrawResultPage(page, font_, report.get(), 0);
    for (int row = 0; row < 3 * 4 - 1; ++row) {
      QCOMPARE(RowHasText(page, row), row % 4 != 3);  // each group's empty line is blank
    }
    const QString fault = PageRowsFault(page, *report, 0, font_);
    QVERIFY2(fault.isEmpty(), qPrintable(fault));
    // The line of 日本 is far narrower read as UTF-8 (two ideographs per
    // name) than as its six single bytes, so the check above tells them apart.
    const QFontMetrics metrics(font_);
    for (std::size_t line = 0; line < report->last_line(); ++line) {
      const std::string text = report->Line(line);
      if (text.find(names[2]) == std::string::npos) continue;
      const QString latin1 = QString::fromLatin1(text.data(), static_cast<qsizetype>(text.size()));
      QVERIFY(std::abs(metrics.horizontalAdvance(latin1) - metrics.horizontalAdvance(Q(text))) > 8);
    }
  }

 private:
  QFont font_;
};

}  // namespace vorlex::test

QTEST_MAIN(vorlex::test::ResultPageTest)
#include "result_page_test.moc"
