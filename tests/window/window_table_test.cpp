// The table view of the window, driven from the keyboard as a user without
// a mouse would: the switch between page and table (kept for the next
// run), Tab into the table, the filter field and its Escape, the order,
// marks by Space and by rule, the line menu by the Menu key on the table
// and on the page, Enter opening a file, and the drive chooser's arrows,
// which never open the folder dialog.
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QScrollBar>
#include <QSignalSpy>
#include <QToolButton>
#include <QtTest>

#include <memory>
#include <string>
#include <vector>

#include "tests/window/window_test_support.h"
#include "window/report_table_model.h"
#include "window/result_table_panel.h"

namespace vorlex::test {
namespace {

// a.txt twice, b.txt three times (the newest in y/), Photo.JPG twice and
// large.
const std::vector<FileRow> kRows = {
    {"/a.txt", 100, 1000},           {"/b.txt", 10, 2000},
    {"/Trip/Photo.JPG", 900000, 500}, {"/Trip/old/Photo.JPG", 900000, 400},
    {"/x/a.txt", 200, 3000},         {"/x/b.txt", 10, 1000},
    {"/y/b.txt", 10, 3000}};

QString PathOf(const Report& report, const Member& member) {
  std::string path;
  report.AppendFilePath(member, path);
  return QString::fromStdString(path);
}

// Presses Tab until `target` has the focus; false if it never does.
bool TabTo(QWidget* target) {
  for (int i = 0; i < 20; ++i) {
    if (QApplication::focusWidget() == target) return true;
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
  }
  return QApplication::focusWidget() == target;
}

// The popup menu open now, waited for.
QMenu* OpenMenu() {
  QMenu* menu = nullptr;
  [&] { QTRY_VERIFY((menu = qobject_cast<QMenu*>(QApplication::activePopupWidget())) != nullptr); }();
  return menu;
}

// Chooses `text` from the popup menu as soon as one is open: for menus
// that run an event loop of their own, opened after this is called.
void ChooseOnceOpen(const QString& text, bool& chosen) {
  QMetaObject::invokeMethod(qApp, [text, &chosen] {
    if (auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget())) {
      chosen = ChooseFromMenu(menu, text);
      return;
    }
    ChooseOnceOpen(text, chosen);
  }, Qt::QueuedConnection);
}

}  // namespace

class WindowTableTest : public QObject {
  Q_OBJECT

 private slots:
  void initTestCase() { UseTemporarySettings(); }
  void init() { ClearSettings(); }

  // The page is the default; Ctrl+2 puts the table in its place and Ctrl+1
  // brings the page back; the last choice is where the next window starts.
  void viewsSwitchByKeysAndAreKept() {
    {
      MainWindow window(Options({"/m"}));
      window.show();
      QVERIFY(QTest::qWaitForWindowActive(&window));
      QVERIFY(!window.TableShown());
      QVERIFY(window.pageView->isVisible() && window.pageScrollBar->isVisible());
      QVERIFY(!window.tablePanel->isVisible());
      QTest::keyClick(&window, Qt::Key_2, Qt::ControlModifier);
      QVERIFY(window.TableShown() && window.tablePanel->isVisible());
      QVERIFY(!window.pageView->isVisible() && !window.pageScrollBar->isVisible());
      QVERIFY(window.tableViewAction->isChecked());
      QTest::keyClick(&window, Qt::Key_1, Qt::ControlModifier);
      QVERIFY(!window.TableShown() && window.pageView->isVisible());
      QTest::keyClick(&window, Qt::Key_2, Qt::ControlModifier);
    }
    MainWindow again(Options({"/m"}));
    again.show();
    QVERIFY(QTest::qWaitForWindowActive(&again));
    QVERIFY(again.TableShown());
  }

  // With the page shown, Tab goes round the controls of the window as it
  // always did and never lands on the hidden table's.
  void tabPassesTheHiddenTableBy() {
    MainWindow window(Options({"/m"}));
    window.show();
    QVERIFY(QTest::qWaitForWindowActive(&window));
    ShowRows(window, kRows);
    window.startButton->setFocus();
    for (int i = 0; i < 12; ++i) {
      QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
      QVERIFY(!window.tablePanel->isAncestorOf(QApplication::focusWidget()));
    }
  }

  // Filter, order, mark and open, all by keys.
  void filterOrderMarkAndOpenByKeys() {
    std::vector<QUrl> opened;
    MainWindowOptions options = Options({"/m"});
    options.open_url = [&](const QUrl& url) {
      opened.push_back(url);
      return true;
    };
    MainWindow window(std::move(options));
    window.show();
    QVERIFY(QTest::qWaitForWindowActive(&window));
    const std::shared_ptr<const Report> report = ShowRows(window, kRows);
    ResultTablePanel& panel = *window.tablePanel;
    ReportTableModel& lines = window.Lines();

    // Ctrl+F from the page: the table, with the keys in its field.
    QTest::keyClick(&window, Qt::Key_F, Qt::ControlModifier);
    QVERIFY(window.TableShown());
    QCOMPARE(QApplication::focusWidget(), panel.filterField);
    QTest::keyClicks(panel.filterField, QStringLiteral("PHOTO"));
    QCOMPARE(lines.shown_groups(), 1u);
    // Escape clears the field and leaves the window open.
    QTest::keyClick(panel.filterField, Qt::Key_Escape);
    QVERIFY(panel.filterField->text().isEmpty());
    QCOMPARE(lines.shown_groups(), report->group_count());
    QVERIFY(window.isVisible());

    // Tab reaches the table.
    QVERIFY(TabTo(panel.table));
    // The order by total size: the photos first.
    panel.orderChooser->setFocus();
    QTest::keyClick(panel.orderChooser, Qt::Key_Down);
    QTest::keyClick(panel.orderChooser, Qt::Key_Down);
    QCOMPARE(lines.order(), ReportTableModel::GroupOrder::TotalSize);
    QCOMPARE(lines.index(0, 0).data().toString(), QStringLiteral("Photo.JPG"));

    // Into the first group, onto its second member: Space marks it.
    panel.table->setFocus();
    panel.table->setCurrentIndex(lines.index(0, 0));
    QTest::keyClick(panel.table, Qt::Key_Right);
    QTest::keyClick(panel.table, Qt::Key_Down);
    QTest::keyClick(panel.table, Qt::Key_Down);
    const Member* member = panel.table->CurrentMember();
    QVERIFY(member != nullptr);
    QCOMPARE(PathOf(*report, *member), QStringLiteral("/m/Trip/old/Photo.JPG"));
    QTest::keyClick(panel.table, Qt::Key_Space);
    QVERIFY(lines.IsMarked(*member));
    QVERIFY(panel.markedLabel->text().contains(QStringLiteral("1")));
    QTest::keyClick(panel.table, Qt::Key_Space);
    QVERIFY(!lines.IsMarked(*member));
    QCOMPARE(lines.marked_count(), 0u);

    // Enter opens the file; on a group's row it opens or closes the group.
    QTest::keyClick(panel.table, Qt::Key_Return);
    QCOMPARE(opened.size(), 1u);
    QCOMPARE(opened.front(), QUrl::fromLocalFile(QStringLiteral("/m/Trip/old/Photo.JPG")));
    panel.table->setCurrentIndex(lines.index(0, 0));
    QTest::keyClick(panel.table, Qt::Key_Return);
    QVERIFY(!panel.table->isExpanded(lines.index(0, 0)));
    QCOMPARE(opened.size(), 1u);
  }

  // The mark rules from the marks button's menu, opened by its key; the
  // label counts files and bytes.
  void markRulesFromTheMenu() {
    MainWindow window(Options({"/m"}));
    window.show();
    QVERIFY(QTest::qWaitForWindowActive(&window));
    ShowRows(window, kRows);
    window.ShowTable(true);
    ResultTablePanel& panel = *window.tablePanel;
    panel.marksButton->setFocus();
    // The button's menu runs a loop of its own until it is closed.
    bool chosen = false;
    ChooseOnceOpen(QStringLiteral("各グループの一番新しいもの以外に印"), chosen);
    QTest::keyClick(panel.marksButton, Qt::Key_Space);
    QVERIFY(chosen);
    // Of a.txt the older, of b.txt the two older, of Photo.JPG the older.
    QCOMPARE(window.Lines().marked_count(), 4u);
    QCOMPARE(window.Lines().marked_bytes(), 100 + 10 + 10 + 900000);
    QCOMPARE(panel.markedLabel->text(),
             QStringLiteral("印：4 個（%1）").arg(ReadableBytes(900120)));
  }

  // The Menu key opens the line menu at the current row of the table, and
  // on the page at the line clicked last, which is highlighted while the
  // menu is open.
  void menuKeyOpensTheLineMenu() {
    QStringList copied;
    MainWindowOptions options = Options({"/m"});
    options.copy_text = [&](const QString& text) { copied << text; };
    MainWindow window(std::move(options));
    window.show();
    QVERIFY(QTest::qWaitForWindowActive(&window));
    const std::shared_ptr<const Report> report = ShowRows(window, kRows);

    // The page: row 1 is the first member of group 1.
    const QImage before = PageOf(window);
    QTest::mouseClick(window.pageView, Qt::LeftButton, {}, RowPoint(1));
    QCOMPARE(QApplication::focusWidget(), window.pageView);
    QTest::keyClick(window.pageView, Qt::Key_Menu);
    QMenu* menu = OpenMenu();
    QVERIFY(menu != nullptr);
    QVERIFY(PageOf(window).copy(RowBand(1)) != before.copy(RowBand(1)));
    QCOMPARE(PageOf(window).copy(RowBand(2)), before.copy(RowBand(2)));
    QVERIFY(ChooseFromMenu(menu, QStringLiteral("パスをコピー")));
    QCOMPARE(copied, QStringList{PathOf(*report, *report->MemberOfLine(1))});
    QTRY_COMPARE(PageOf(window), before);

    // The table: Shift+F10 on a member's row.
    window.ShowTable(true);
    ResultTableView& table = *window.tablePanel->table;
    table.setFocus();
    table.setCurrentIndex(window.Lines().index(0, 0, window.Lines().index(1, 0)));
    const Member* member = table.CurrentMember();
    QVERIFY(member != nullptr);
    QTest::keyClick(&table, Qt::Key_F10, Qt::ShiftModifier);
    menu = OpenMenu();
    QVERIFY(menu != nullptr);
    QVERIFY(MenuAction(*menu, QStringLiteral("印をつける")) != nullptr);
    QVERIFY(ChooseFromMenu(menu, QStringLiteral("パスをコピー")));
    QCOMPARE(copied.back(), PathOf(*report, *member));
  }

  // Arrows and the wheel on the drive chooser step through the drives and
  // stop at the last: the folder entry opens its dialog only when chosen
  // from the open list.
  void chooserArrowsNeverAskForAFolder() {
    int asked = 0;
    MainWindowOptions options = Options({"/a", "/b"});
    options.choose_folder = [&](QWidget*, const QString&) {
      ++asked;
      return QString();
    };
    MainWindow window(std::move(options));
    window.show();
    QVERIFY(QTest::qWaitForWindowActive(&window));
    window.driveChooser->setFocus();
    for (int i = 0; i < 4; ++i) QTest::keyClick(window.driveChooser, Qt::Key_Down);
    QTest::keyClick(window.driveChooser, Qt::Key_End);
    QCoreApplication::processEvents();
    QCOMPARE(window.Request().Roots.front().Path, std::string("/b"));
    QCOMPARE(asked, 0);
    QTest::keyClick(window.driveChooser, Qt::Key_Up);
    QCOMPARE(window.Request().Roots.front().Path, std::string("/a"));
  }
};

}  // namespace vorlex::test

QTEST_MAIN(vorlex::test::WindowTableTest)
#include "window_table_test.moc"
