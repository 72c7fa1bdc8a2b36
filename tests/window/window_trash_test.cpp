// The window's "Move to Trash" on real files: it goes through the action
// layer, so it moves only the file the scan saw, into a FreeDesktop trash,
// and never follows a folder that was swapped for a link since the scan;
// and the whole job, from Start to the trash, by the keyboard alone.
#include <QAbstractButton>
#include <QLabel>
#include <QMessageBox>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QtTest>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "tests/support/fixture_tree.h"
#include "window/main_window.h"
#include "window/report_table_model.h"
#include "window/result_table_panel.h"
#include "window_test_support.h"

namespace vorlex::test {
namespace {

class WindowTrashTest : public QObject {
  Q_OBJECT

 private slots:
  void initTestCase() { UseTemporarySettings(); }
  void init() { ClearSettings(); }

  // The trash comes from the environment: a data home with no
  // .local/share yet, and a current directory that must stay empty.
  void trashActsOnlyOnTheScannedFile() {
    QTemporaryDir home;
    QTemporaryDir here;
    const std::string data_home = home.path().toStdString() + "/.local/share";
    qputenv("XDG_DATA_HOME", QByteArray::fromStdString(data_home));
    const QString cwd = QDir::currentPath();
    QVERIFY(QDir::setCurrent(here.path()));
    auto restore = qScopeGuard([&] {
      QDir::setCurrent(cwd);
      qunsetenv("XDG_DATA_HOME");
    });

    FixtureTree tree({{"root/a/dup.txt", 5}, {"root/b/dup.txt", 5}, {"outside/dup.txt", 5}});
    const std::string root = tree.Path("root");
    MainWindow window(Options({root}));
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    QVERIFY(ClickStart(window));
    const std::shared_ptr<const Report> report = window.CurrentReport();
    QVERIFY(report != nullptr && report->group_count() == 1);

    // Answers yes to the question for the file on `line` of the page; the
    // result that follows once the trash is done.
    auto trash_line = [&](int line) {
      QMenu* menu = RightClickRow(window, line);
      if (menu == nullptr || !ChooseFromMenu(menu, QStringLiteral("ゴミ箱に移動..."))) return QString("no menu");
      QMessageBox* box = AwaitMessageBox(window);
      if (box == nullptr) return QString("no question");
      MessageBoxCloser closer;
      for (QAbstractButton* button : box->buttons()) {
        if (button->text() == QStringLiteral("ゴミ箱に移動")) button->click();
      }
      if (!QTest::qWaitFor([&] { return closer.Seen().seen; }, kScanWaitMs)) return QString("no result");
      return closer.Seen().text;
    };
    const int a_line = LineHolding(*report, root + "/a/dup.txt");
    const int b_line = LineHolding(*report, root + "/b/dup.txt");
    QVERIFY(a_line > 0 && b_line > 0);

    // root/b moved away and a link to outside/ put in its place: the line
    // for root/b/dup.txt must not reach outside/dup.txt.
    QCOMPARE(::rename(tree.Path("root/b").c_str(), tree.Path("root/moved").c_str()), 0);
    QCOMPARE(::symlink(tree.Path("outside").c_str(), tree.Path("root/b").c_str()), 0);
    const QString warning = trash_line(b_line);
    QVERIFY2(warning.startsWith(QStringLiteral("ゴミ箱に移動できませんでした\n") + Q(root + "/b/dup.txt") + "\n"),
             qPrintable(warning));
    QCOMPARE(NamesIn(tree.Path("outside")), std::vector<std::string>{"dup.txt"});
    QCOMPARE(NamesIn(tree.Path("root/moved")), std::vector<std::string>{"dup.txt"});
    QVERIFY(NamesIn(data_home + "/Trash/files").empty());

    // root/a/dup.txt is what the scan saw: into the trash that is made for
    // it under the data home, with its .trashinfo; nothing lands here.
    QCOMPARE(trash_line(a_line), QStringLiteral("1 個のファイルをゴミ箱に移動しました。"));
    QCOMPARE(window.statusLabel->toolTip(), QStringLiteral("ゴミ箱に移動しました：") + Q(root + "/a/dup.txt"));
    QVERIFY(NamesIn(tree.Path("root/a")).empty());
    QCOMPARE(NamesIn(data_home + "/Trash/files"), std::vector<std::string>{"dup.txt"});
    QCOMPARE(NamesIn(data_home + "/Trash/info"), std::vector<std::string>{"dup.txt.trashinfo"});
    struct stat trash {};
    QCOMPARE(::stat((data_home + "/Trash").c_str(), &trash), 0);
    QCOMPARE(trash.st_mode & 0777, 0700u);
    QVERIFY(NamesIn(here.path().toStdString()).empty());
  }

  // The whole job without a mouse: Start by its key, the table, the
  // filter, into the groups, a mark, Delete, the question (whose Enter
  // declines), the trash button by Tab and Space, the result by Enter.
  void keyboardOnlyScanFilterMarkAndTrash() {
    QTemporaryDir home;
    qputenv("XDG_DATA_HOME", QFile::encodeName(home.path() + QStringLiteral("/data")));
    auto restore = qScopeGuard([] { qunsetenv("XDG_DATA_HOME"); });
    FixtureTree tree({{"root/a/dup.txt", 5}, {"root/b/dup.txt", 5}, {"root/c/other.txt", 1},
                      {"root/d/other.txt", 1}});
    const std::string root = tree.Path("root");
    MainWindow window(Options({root}));
    window.show();
    QVERIFY(QTest::qWaitForWindowActive(&window));
    QTest::keyClick(&window, Qt::Key_2, Qt::ControlModifier);
    QSignalSpy finished(&window, &MainWindow::scanFinished);
    QTest::keyClick(&window, Qt::Key_S, Qt::AltModifier);
    QVERIFY(finished.wait(kScanWaitMs));
    QCOMPARE(window.CurrentReport()->group_count(), 2u);

    QTest::keyClick(&window, Qt::Key_F, Qt::ControlModifier);
    QTest::keyClicks(QApplication::focusWidget(), QStringLiteral("dup"));
    QCOMPARE(window.Lines().shown_groups(), 1u);
    // Down to the group, whose members show; down again to the first.
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Down);
    QWidget* table = QApplication::focusWidget();
    QCOMPARE(table, static_cast<QWidget*>(window.tablePanel->table));
    QTest::keyClick(table, Qt::Key_Down);
    const Member* member = window.tablePanel->table->CurrentMember();
    QVERIFY(member != nullptr);
    std::string path;
    window.CurrentReport()->AppendFilePath(*member, path);
    QCOMPARE(path, root + "/a/dup.txt");
    QTest::keyClick(table, Qt::Key_Space);
    QCOMPARE(window.Lines().marked_count(), 1u);

    // The question, whose Enter answers Cancel.
    QTest::keyClick(table, Qt::Key_Delete);
    QMessageBox* box = AwaitMessageBox(window);
    QVERIFY(box != nullptr);
    QVERIFY(box->text().contains(Q(path)));
    QTest::keyClick(box, Qt::Key_Return);
    QVERIFY(QTest::qWaitFor([] { return QApplication::activeModalWidget() == nullptr; }, kScanWaitMs));
    QVERIFY(std::filesystem::exists(path));

    QTest::keyClick(table, Qt::Key_Delete);
    box = AwaitMessageBox(window);
    QVERIFY(box != nullptr);
    QCOMPARE(qobject_cast<QAbstractButton*>(box->focusWidget()), box->button(QMessageBox::Cancel));
    QTest::keyClick(box, Qt::Key_Tab);
    auto* trash = qobject_cast<QAbstractButton*>(box->focusWidget());
    QVERIFY(trash != nullptr);
    QCOMPARE(trash->text(), QStringLiteral("ゴミ箱に移動"));
    QTest::keyClick(trash, Qt::Key_Space);
    // The result, once the trash is done.
    QVERIFY(QTest::qWaitFor(
        [&] {
          auto* shown = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
          return shown != nullptr && shown != box;
        },
        kScanWaitMs));
    auto* result = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
    QCOMPARE(result->text(), QStringLiteral("1 個のファイルをゴミ箱に移動しました。"));
    QTest::keyClick(result, Qt::Key_Return);
    QVERIFY(QTest::qWaitFor([] { return QApplication::activeModalWidget() == nullptr; }, kScanWaitMs));
    QVERIFY(!std::filesystem::exists(path));
    QVERIFY(std::filesystem::exists(home.path().toStdString() + "/data/Trash/files/dup.txt"));
    QVERIFY(window.Lines().IsActedOn(*member));
    QCOMPARE(window.Lines().marked_count(), 0u);
  }
};

}  // namespace
}  // namespace vorlex::test

QTEST_MAIN(vorlex::test::WindowTrashTest)
#include "window_trash_test.moc"
