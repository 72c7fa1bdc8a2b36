// What the window does beyond its first controls, on Qt's offscreen
// platform: stopping a scan, any folder as the drive (chooser, dropped
// folder, command line), the options dialog and its remembered choices,
// exporting the report, moving a file to the trash, a larger window and long
// lines, and a dark palette.
#include <QAbstractItemView>
#include <QComboBox>
#include <QCheckBox>
#include <QDialogButtonBox>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMimeData>
#include <QPlainTextEdit>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollBar>
#include <QSettings>
#include <QSignalSpy>
#include <QSpinBox>
#include <QtTest>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "tests/support/file_rows.h"
#include "tests/support/fixture_tree.h"
#include "output/report_file.h"
#include "tests/support/memory_directory_search.h"
#include "window/command_line.h"
#include "window/main_window.h"
#include "window/options_dialog.h"
#include "window/result_page_view.h"
#include "window_test_support.h"

namespace vorlex::test {
namespace {

std::string FileText(const std::string& path) { return ReadFile(path); }

// Sends a drag of `urls` over the window and drops it; whether the window
// took the drag.
bool DropOn(MainWindow& window, const QList<QUrl>& urls) {
  QMimeData data;
  data.setUrls(urls);
  const QPoint at(400, 300);
  QDragEnterEvent enter(at, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(&window, &enter);
  if (!enter.isAccepted()) return false;
  QDropEvent drop(QPointF(at), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(&window, &drop);
  return drop.isAccepted();
}

// The options dialog once it is open.
OptionsDialog* OpenOptions(MainWindow& window) {
  QTest::keyClick(&window, Qt::Key_Comma, Qt::ControlModifier);
  return window.findChild<OptionsDialog*>();
}

void Press(OptionsDialog* dialog, QDialogButtonBox::StandardButton which) {
  dialog->findChild<QDialogButtonBox*>()->button(which)->click();
}

QRgb Rgb(const QColor& colour) { return colour.rgb() & 0xFFFFFF; }

}  // namespace

class WindowFeaturesTest : public QObject {
  Q_OBJECT

 private slots:
  void initTestCase() { UseTemporarySettings(); }
  void init() { ClearSettings(); }

  // Start turns Stop while the scan runs, in its place and with its key;
  // stopping ends the scan, keeps the window and the report shown before,
  // and leaves nothing Save could write. The next Start scans anew.
  void stopEndsTheScan() {
    FixtureTree tree({{"a.txt"}, {"d/a.txt"}});
    // After a first quick scan, a large drive whose walk is held at its
    // first listings until the test lets it go.
    const std::shared_ptr<MemoryDirectorySearch> drive = LargeDrive(tree.root(), 2000, 2);
    auto gate = std::make_shared<Gate>();
    int starts = 0;
    MainWindow window(Options({tree.root()}, [&]() -> std::unique_ptr<DirectorySearch> {
      if (starts++ == 1) return std::make_unique<GatedSearch>(drive, gate);
      return MakePosixDirectorySearch();
    }));
    const auto release = qScopeGuard([&] { gate->Open(); });
    window.show();
    QVERIFY(QTest::qWaitForWindowActive(&window));
    QVERIFY(ClickStart(window));
    const std::shared_ptr<const Report> before = window.CurrentReport();
    QVERIFY(before != nullptr);
    const QString summary = window.summaryLabel->text();
    const QImage page = PageOf(window);

    QSignalSpy finished(&window, &MainWindow::scanFinished);
    const QRect start_place = window.startButton->geometry();
    QTest::mouseClick(window.startButton, Qt::LeftButton);
    QTRY_VERIFY_WITH_TIMEOUT(gate->arrived() > 0, kScanWaitMs);
    QVERIFY(window.Scanning());
    QCOMPARE(window.startButton->text(), QStringLiteral("中止(&S)"));
    QCOMPARE(window.startButton->geometry(), start_place);

    // Alt+S, the key Start had, presses it (as a button's key does, after a
    // moment's animation); the scan ends when its thread has seen the stop.
    QSignalSpy pressed(window.startButton, &QPushButton::clicked);
    QTest::keyClick(&window, Qt::Key_S, Qt::AltModifier);
    QVERIFY(pressed.wait(kScanWaitMs));
    QCOMPARE(finished.count(), 0);
    gate->Open();
    QVERIFY(finished.wait(kScanWaitMs));
    QVERIFY(!window.Scanning());
    // The scan's thread is over (the window had waited for it): what came
    // in before goes, and nothing more can come.
    const int listings = gate->arrived();
    QVERIFY(listings < 2000);
    QCoreApplication::sendPostedEvents();
    QCoreApplication::processEvents();
    QCOMPARE(finished.count(), 1);
    QCOMPARE(gate->arrived(), listings);

    QVERIFY(window.isVisible());
    QCOMPARE(window.startButton->text(), QStringLiteral("スタート(&S)"));
    QCOMPARE(window.cursor().shape(), Qt::ArrowCursor);
    QCOMPARE(window.startButton->cursor().shape(), Qt::ArrowCursor);
    QCOMPARE(window.statusLabel->text(), QStringLiteral("スキャンを中止しました。"));
    QVERIFY(!window.progressBar->isTextVisible());
    QCOMPARE(window.progressBar->value(), 0);
    // What was on show before the Start stays, and cannot be saved.
    QCOMPARE(window.CurrentReport(), before);
    QCOMPARE(window.summaryLabel->text(), summary);
    QVERIFY(window.summaryLabel->isVisible());
    QCOMPARE(PageOf(window), page);
    QVERIFY(window.saveButton->isHidden());
    window.onSaveClicked();
    QVERIFY(!std::filesystem::exists(tree.Path("Vorlex")));

    QVERIFY(ClickStart(window));
    QVERIFY(window.CurrentReport() != nullptr && window.CurrentReport() != before);
    QVERIFY(!window.saveButton->isHidden());
    QCOMPARE(window.statusLabel->text(), QString());
  }

  // Stop and close ask the scan to stop and return at once, also while the
  // scan's thread is held where it cannot see the stop (in a listing): the
  // window answers meanwhile, Start waits and says the scan is stopping
  // (or the window is gone), and the end comes when the thread gets there.
  void stopAndCloseDoNotWaitForTheScan_data() {
    QTest::addColumn<bool>("closing");
    QTest::newRow("Stop") << false;
    QTest::newRow("close") << true;
  }

  void stopAndCloseDoNotWaitForTheScan() {
    QFETCH(bool, closing);
    FixtureTree tree({{"a.txt"}, {"d/a.txt"}});
    auto gate = std::make_shared<Gate>();
    MainWindow window(Options(
        {tree.root()}, [&] { return std::make_unique<GatedSearch>(MakePosixDirectorySearch(), gate); }));
    const auto release = qScopeGuard([&] { gate->Open(); });
    window.show();
    QVERIFY(QTest::qWaitForWindowActive(&window));
    QSignalSpy finished(&window, &MainWindow::scanFinished);
    QSignalSpy closed(&window, &MainWindow::closed);
    QTest::mouseClick(window.startButton, Qt::LeftButton);
    QTRY_COMPARE_WITH_TIMEOUT(gate->arrived(), 1, kScanWaitMs);

    if (closing) {
      window.close();
    } else {
      QTest::mouseClick(window.startButton, Qt::LeftButton);
    }
    // Back at once, the scan's thread still held.
    QCOMPARE(gate->passed(), 0);
    QVERIFY(window.Scanning());
    QCOMPARE(finished.count(), 0);
    QCOMPARE(window.isVisible(), !closing);
    QCOMPARE(closed.count(), 0);
    if (!closing) {
      QVERIFY(!window.startButton->isEnabled());
      QCOMPARE(window.statusLabel->text(), QStringLiteral("スキャンを中止しています…"));
      int ticks = 0;
      QTimer tick;
      tick.setInterval(5);
      connect(&tick, &QTimer::timeout, &window, [&] { ++ticks; });
      tick.start();
      QTRY_VERIFY(ticks > 1);
    }

    gate->Open();
    QVERIFY(finished.wait(kScanWaitMs));
    QVERIFY(!window.Scanning());
    QVERIFY(window.CurrentReport() == nullptr);
    QVERIFY(window.saveButton->isHidden());
    QCOMPARE(closed.count(), closing ? 1 : 0);
    QCOMPARE(window.isVisible(), !closing);
    if (!closing) {
      QVERIFY(window.startButton->isEnabled());
      QCOMPARE(window.startButton->text(), QStringLiteral("スタート(&S)"));
      QCOMPARE(window.statusLabel->text(), QStringLiteral("スキャンを中止しました。"));
    }
  }

  // The chooser shows each volume's label beside its mount point and the
  // whole path on hover; its last entry asks for a folder, which becomes
  // the drive (inserted before that entry), and cancelling changes nothing.
  void anyFolderCanBeTheDrive() {
    FixtureTree first({{"a.txt"}});
    FixtureTree picked({{"b.txt"}, {"d/b.txt"}});
    QString answer;
    int asked = 0;
    MainWindowOptions options = Options({first.root()});
    options.drives->insert(options.drives->begin(), Volume{"/media/usb", "USB STICK"});
    options.choose_folder = [&](QWidget*, const QString& start) {
      ++asked;
      return start.isEmpty() ? QString() : answer;
    };
    MainWindow window(std::move(options));
    window.show();
    QVERIFY(QTest::qWaitForWindowActive(&window));
    QComboBox& chooser = *window.driveChooser;
    QCOMPARE(chooser.count(), 3);
    QCOMPARE(chooser.itemText(0), QStringLiteral("/media/usb（USB STICK）"));
    QCOMPARE(chooser.itemData(0, Qt::ToolTipRole).toString(), QStringLiteral("/media/usb"));
    QCOMPARE(chooser.currentIndex(), 1);
    QCOMPARE(chooser.toolTip(), Q(first.root()));
    // The open list is wide enough for its longest entry.
    QVERIFY(chooser.view()->minimumWidth() >
            chooser.fontMetrics().horizontalAdvance(chooser.itemText(0)));

    QVERIFY(ClickStart(window));
    QVERIFY(!window.saveButton->isHidden());
    // Cancelled: the chooser is back where it was, Save untouched.
    answer.clear();
    chooser.setCurrentIndex(2);
    QTRY_COMPARE(asked, 1);
    QCOMPARE(chooser.currentIndex(), 1);
    QCOMPARE(window.Request().Roots.front().Path, first.root());
    QVERIFY(!window.saveButton->isHidden());

    answer = Q(picked.root()) + QStringLiteral("/");
    chooser.setCurrentIndex(2);
    QTRY_COMPARE(asked, 2);
    QCOMPARE(chooser.count(), 4);
    QCOMPARE(chooser.currentIndex(), 2);
    QCOMPARE(chooser.currentText(), Q(picked.root()));
    QCOMPARE(chooser.itemText(3), QStringLiteral("フォルダーを選択..."));
    QCOMPARE(window.Request().Roots.front().Path, picked.root());
    QVERIFY(window.saveButton->isHidden());
    QVERIFY(ClickStart(window));
    QCOMPARE(window.fileTotalLabel->text(), QStringLiteral("総ファイル数＝2"));
    QCOMPARE(window.CurrentReport()->group_count(), 1u);

    // A folder already listed is chosen, not added again.
    answer = Q(first.root());
    chooser.setCurrentIndex(3);
    QTRY_COMPARE(asked, 3);
    QCOMPARE(chooser.count(), 4);
    QCOMPARE(chooser.currentIndex(), 1);
  }

  // A drive whose path is too long for the chooser shows cut in the
  // middle, in the field as in the open list, which stays a sensible
  // width; the whole path shows on hover. A path that fits shows whole.
  void longDrivePathsAreCutInTheMiddle() {
    const std::string long_path = "/media/" + std::string(60, 'a') + "/" + std::string(300, 'm') + "/last";
    MainWindow window(Options({"/media/usb", long_path}));
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    DriveChooser& chooser = *window.driveChooser;
    QCOMPARE(chooser.ShownText(), QStringLiteral("/media/usb"));
    // Drawn as a plain combo box draws it.
    QComboBox plain(&window);
    plain.setPalette(chooser.palette());
    plain.setFont(chooser.font());
    plain.setGeometry(chooser.geometry());
    plain.addItem(chooser.currentText());
    plain.show();
    QCOMPARE(chooser.grab().toImage(), plain.grab().toImage());
    plain.hide();
    QCOMPARE(chooser.view()->textElideMode(), Qt::ElideMiddle);
    QVERIFY2(chooser.view()->minimumWidth() <= 600, qPrintable(QString::number(chooser.view()->minimumWidth())));
    QVERIFY(chooser.view()->minimumWidth() > chooser.width());

    chooser.setCurrentIndex(1);
    const QString path = Q(long_path);
    QCOMPARE(chooser.toolTip(), path);
    QCOMPARE(chooser.itemData(1, Qt::ToolTipRole).toString(), path);
    const QString shown = chooser.ShownText();
    const QStringList halves = shown.split(QChar(0x2026));
    QVERIFY2(halves.size() == 2 && halves[0].size() > 3 && halves[1].size() > 3, qPrintable(shown));
    QVERIFY2(path.startsWith(halves[0]) && path.endsWith(halves[1]), qPrintable(shown));
    QVERIFY(chooser.fontMetrics().horizontalAdvance(shown) < chooser.width());
  }

  // A folder dropped on the window becomes the drive; a file, several
  // items or a remote address are not taken.
  void droppedFolderBecomesTheDrive() {
    FixtureTree first({{"a.txt"}});
    FixtureTree dropped({{"x.txt"}, {"sub/x.txt"}});
    MainWindow window(Options({first.root()}));
    window.show();
    QVERIFY(QTest::qWaitForWindowActive(&window));
    const QUrl folder = QUrl::fromLocalFile(Q(dropped.root()));
    QVERIFY(!DropOn(window, {QUrl::fromLocalFile(Q(dropped.Path("x.txt")))}));
    QVERIFY(!DropOn(window, {folder, QUrl::fromLocalFile(Q(first.root()))}));
    QVERIFY(!DropOn(window, {QUrl(QStringLiteral("https://example.com/folder/"))}));
    QCOMPARE(window.Request().Roots.front().Path, first.root());

    QVERIFY(DropOn(window, {folder}));
    QCOMPARE(window.Request().Roots.front().Path, dropped.root());
    QCOMPARE(window.driveChooser->currentText(), Q(dropped.root()));
    QVERIFY(ClickStart(window));
    QCOMPARE(window.CurrentReport()->group_count(), 1u);
  }

  // vorlex [DIR] and --drive DIR start on the folder's real path. A folder
  // that cannot be scanned still opens the window, which tells why; more
  // than one folder, or an option vorlex does not know, is a usage error.
  // Qt's own options are taken beside vorlex's, so the line is read right
  // before any application object is made: only the window needs one that
  // needs a display.
  void commandLineNamesTheFolder() {
    FixtureTree tree({{"d/a.txt"}, {"file.txt"}});
    const std::string real_root = std::filesystem::canonical(tree.root()).string();
    const QString root = Q(tree.root());
    const QString program = QStringLiteral("vorlex");
    using Action = WindowCommand::Action;
    struct Case {
      QStringList arguments;
      Action action;
      std::optional<std::string> drive;
      QString reason;  // a folder that cannot be scanned: the message's last line
    };
    const QString not_a_folder = QStringLiteral("フォルダーではありません");
    const QString missing = QString::fromLocal8Bit(std::strerror(ENOENT));
    const std::vector<Case> cases = {
        {{}, Action::kOpenWindow, std::nullopt, {}},
        {{root}, Action::kOpenWindow, real_root, {}},
        {{root + QStringLiteral("/d/..")}, Action::kOpenWindow, real_root, {}},
        {{QStringLiteral("--drive"), root + QStringLiteral("/d")}, Action::kOpenWindow, real_root + "/d", {}},
        {{QStringLiteral("--drive=") + root}, Action::kOpenWindow, real_root, {}},
        {{root + QStringLiteral("/file.txt")}, Action::kOpenWindow, std::nullopt, not_a_folder},
        {{root + QStringLiteral("/missing")}, Action::kOpenWindow, std::nullopt, missing},
        {{QStringLiteral("-style"), QStringLiteral("fusion"), QStringLiteral("-platform"),
          QStringLiteral("offscreen:fontengine=freetype"), QStringLiteral("-reverse"), root},
         Action::kOpenWindow, real_root, {}},
        {{QStringLiteral("-qwindowtitle"), QStringLiteral("T"), QStringLiteral("--"),
          root + QStringLiteral("/--help")},
         Action::kOpenWindow, std::nullopt, missing},
        {{root, root}, Action::kUsageError, std::nullopt, {}},
        {{QStringLiteral("--bogus")}, Action::kUsageError, std::nullopt, {}},
        {{QStringLiteral("-bogus"), root}, Action::kUsageError, std::nullopt, {}},
        {{QStringLiteral("-style")}, Action::kUsageError, std::nullopt, {}},
        {{QStringLiteral("--help")}, Action::kHelp, std::nullopt, {}},
        {{QStringLiteral("-h")}, Action::kHelp, std::nullopt, {}},
        {{QStringLiteral("--version")}, Action::kVersion, std::nullopt, {}},
        {{QStringLiteral("-style=fusion"), QStringLiteral("--session"), QStringLiteral("x"),
          QStringLiteral("-v")},
         Action::kVersion, std::nullopt, {}},
    };
    for (const Case& c : cases) {
      const WindowCommand command = ParseWindowCommand(QStringList{program} + c.arguments);
      const QString what = c.arguments.join(QLatin1Char(' '));
      QVERIFY2(command.action == c.action, qPrintable(what));
      QVERIFY2(command.start_drive == c.drive, qPrintable(what));
      if (c.action == Action::kOpenWindow) {
        const QStringList expected =
            c.reason.isEmpty() ? QStringList{}
                               : QStringList{QStringLiteral("このフォルダーはスキャンできません。"),
                                             c.arguments.back(), c.reason};
        QCOMPARE(command.message.isEmpty() ? QStringList{} : command.message.split(QLatin1Char('\n')),
                 expected);
      } else {
        QVERIFY2(!command.message.isEmpty(), qPrintable(what));
      }
      // The same reading decides, from the bytes of main's arguments, whether
      // a QApplication is made.
      std::vector<QByteArray> bytes{program.toLocal8Bit()};
      for (const QString& argument : c.arguments) bytes.push_back(argument.toLocal8Bit());
      std::vector<const char*> argv;
      for (const QByteArray& argument : bytes) argv.push_back(argument.constData());
      QVERIFY2(NeedsAWindow(static_cast<int>(argv.size()), argv.data()) == (c.action == Action::kOpenWindow),
               qPrintable(what));
    }
    const QString help = ParseWindowCommand({program, QStringLiteral("--help")}).message;
    QVERIFY2(help.contains(QStringLiteral("[DIR]")) && help.contains(QStringLiteral("--drive")),
             qPrintable(help));
    QVERIFY2(!help.contains(QStringLiteral("platform")) && !help.contains(QStringLiteral("style")),
             qPrintable(help));
  }

  // A message from the command line (a folder that cannot be scanned) is
  // told over the window once it is shown, and only once.
  void startMessageIsToldOnce() {
    MainWindowOptions options = Options({"/media/usb"});
    options.start_message = QStringLiteral("このフォルダーはスキャンできません。\n/nowhere\nNo such file or directory");
    MainWindow window(std::move(options));
    {
      MessageBoxCloser closer;
      window.show();
      QTRY_VERIFY(closer.Seen().seen);
      QCOMPARE(closer.Seen().icon, QMessageBox::Warning);
      QCOMPARE(closer.Seen().text, QStringLiteral("このフォルダーはスキャンできません。\n/nowhere\nNo such file or directory"));
    }
    QVERIFY(window.isVisible());
    window.hide();
    MessageBoxCloser closer;
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    QCoreApplication::processEvents();
    QVERIFY(!closer.Seen().seen);
  }

  // The options dialog reads the least size as the command line does
  // (ParseSize, whose own test holds the grammar's cases): what it refuses
  // disables OK and is told under the field; a size it takes is shown back
  // in its shortest form.
  void sizeTexts_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<qint64>("bytes");  // -1: not a size
    QTest::addColumn<QString>("fault");
    QTest::newRow("bytes") << "1500" << qint64{1500} << "";
    QTest::newRow("kilo, lower case") << "500k" << qint64{512000} << "";
    // Digits the dialog once refused, spaces it once took.
    QTest::newRow("twenty digits") << "00000000000000000001" << qint64{1} << "";
    QTest::newRow("spaces") << " 1 m " << qint64{-1}
                            << "サイズはバイト数か、K、M、G を付けた数で入れてください（空白なし）";
    QTest::newRow("fraction") << "1.5M" << qint64{-1}
                              << "サイズはバイト数か、K、M、G を付けた数で入れてください（空白なし）";
    QTest::newRow("empty") << "" << qint64{-1} << "サイズを入れてください（0 で全部のファイル）";
    QTest::newRow("too large") << "9999999999G" << qint64{-1} << "大きすぎるサイズです";
  }

  void sizeTexts() {
    QFETCH(QString, text);
    QFETCH(qint64, bytes);
    QFETCH(QString, fault);
    OptionsDialog dialog(ScanChoices{});
    dialog.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dialog));
    dialog.minSizeEdit->setText(text);
    QCOMPARE(ParseSize(text.toStdString()).ok(), bytes >= 0);
    QCOMPARE(dialog.findChild<QDialogButtonBox*>()->button(QDialogButtonBox::Ok)->isEnabled(), bytes >= 0);
    QCOMPARE(dialog.minSizeFaultLabel->isVisible(), bytes < 0);
    QCOMPARE(dialog.minSizeFaultLabel->text(), fault);
    QCOMPARE(qint64{dialog.Choices().min_size}, std::max<qint64>(bytes, 0));
    if (bytes < 0) return;
    dialog.SetChoices(dialog.Choices());
    QCOMPARE(dialog.minSizeEdit->text(), Q(SizeText(bytes)));
  }

  // The options dialog opens from the page's menu and by Ctrl+,; what it
  // sets goes into the next Start's request, into the window's title while
  // it differs from the defaults, and into the settings, where the next
  // window finds it. Cancel keeps what was; a bad size cannot be taken.
  void optionsAreUsedShownAndRemembered() {
    FixtureTree tree({{"Photo.JPG", 10}, {"d/photo.jpg", 10}, {"d/.git/photo.jpg", 10},
                      {"e/photo.JPG", 3000}, {"e/f/g/photo.jpg", 3000}});
    MainWindow window(Options({tree.root()}));
    window.show();
    QVERIFY(QTest::qWaitForWindowActive(&window));
    QCOMPARE(window.windowTitle(), QStringLiteral("Vorlex２"));

    // From the page's menu.
    QPointer<QMenu> menu = RightClickRow(window, 3);
    QVERIFY(menu != nullptr);
    QVERIFY(ChooseFromMenu(menu, QStringLiteral("オプション(&O)...")));
    QTRY_VERIFY(window.findChild<OptionsDialog*>() != nullptr);
    OptionsDialog* dialog = window.findChild<OptionsDialog*>();
    QCOMPARE(dialog->Choices(), ScanChoices{});
    dialog->ignoreCaseBox->setChecked(true);
    Press(dialog, QDialogButtonBox::Cancel);
    QTRY_VERIFY(window.findChild<OptionsDialog*>() == nullptr);
    QCOMPARE(window.Choices(), ScanChoices{});

    // By its key.
    dialog = OpenOptions(window);
    QVERIFY(dialog != nullptr);
    dialog->ignoreCaseBox->setChecked(true);
    dialog->minSizeEdit->setText(QStringLiteral("1.5K"));
    QVERIFY(!dialog->findChild<QDialogButtonBox*>()->button(QDialogButtonBox::Ok)->isEnabled());
    dialog->minSizeEdit->setText(QStringLiteral("1k"));
    dialog->excludeEdit->setPlainText(QStringLiteral(".git\n\n  \n*.tmp"));
    dialog->depthBox->setValue(2);
    Press(dialog, QDialogButtonBox::Ok);
    QTRY_VERIFY(window.findChild<OptionsDialog*>() == nullptr);

    ScanChoices expected;
    expected.match.IgnoreCase = true;
    expected.min_size = 1024;
    expected.exclude = {".git", "*.tmp"};
    expected.depth = 2;
    QCOMPARE(window.Choices(), expected);
    QCOMPARE(window.windowTitle(),
             QStringLiteral("Vorlex２ — 大文字小文字を無視・1K 以上・除外：.git *.tmp・深さ 2"));

    // Photo.JPG and d/photo.jpg are alike but small; e/photo.JPG is the only
    // large one within two levels (.git is left out, e/f/g too deep).
    QVERIFY(ClickStart(window));
    const ScanRequest& request = window.CurrentReport()->request();
    QVERIFY(request.Match.IgnoreCase && !request.Match.Normalize);
    QCOMPARE(request.MinSize, std::int64_t{1024});
    QCOMPARE(request.Depth, 2);
    QCOMPARE(window.fileTotalLabel->text(), QStringLiteral("総ファイル数＝1"));
    QCOMPARE(window.CurrentReport()->group_count(), 0u);

    {
      MainWindow next(Options({tree.root()}));
      QCOMPARE(next.Choices(), expected);
      QCOMPARE(next.windowTitle(), window.windowTitle());
    }
    dialog = OpenOptions(window);
    QVERIFY(dialog != nullptr);
    QCOMPARE(dialog->Choices(), expected);
    Press(dialog, QDialogButtonBox::RestoreDefaults);
    QCOMPARE(dialog->Choices(), ScanChoices{});
    Press(dialog, QDialogButtonBox::Ok);
    QTRY_VERIFY(window.findChild<OptionsDialog*>() == nullptr);
    QCOMPARE(window.windowTitle(), QStringLiteral("Vorlex２"));
    QVERIFY(ClickStart(window));
    QCOMPARE(window.fileTotalLabel->text(), QStringLiteral("総ファイル数＝5"));
    QCOMPARE(MainWindow(Options({tree.root()})).Choices(), ScanChoices{});
  }

  // Settings written by hand or by another version: what is out of range
  // is left at its default.
  void damagedSettingsFallBackToDefaults() {
    {
      QSettings settings(SettingsFile(), QSettings::IniFormat);
      settings.setValue(QStringLiteral("match/normalize"), true);
      settings.setValue(QStringLiteral("select/minSize"), -5);
      settings.setValue(QStringLiteral("select/depth"), 99999);
      settings.setValue(QStringLiteral("select/exclude"), QStringList{QString(), QStringLiteral("*.o")});
    }
    MainWindow window(Options({"/"}));
    ScanChoices expected;
    expected.match.Normalize = true;
    expected.exclude = {"*.o"};
    QCOMPARE(window.Choices(), expected);
  }

  // A settings file that is not a regular file (a fifo would hold the
  // window before it is shown) is left alone with a warning: the window
  // opens on the default choices and keeps what is chosen while it runs.
  void settingsThatAreNoFileAreLeftAlone() {
    QTemporaryDir dir;
    const QString fifo = dir.filePath(QStringLiteral("vorlex.conf"));
    QCOMPARE(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    QTest::ignoreMessage(QtWarningMsg,
                         qPrintable(QStringLiteral("設定ファイル %1 は通常のファイルではないので使いません。"
                                                   "設定は閉じるまでのあいだだけ保たれます。").arg(fifo)));
    MainWindowOptions options = Options({"/media/usb"});
    options.settings_file = fifo;
    MainWindow window(std::move(options));
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    QCOMPARE(window.Choices(), ScanChoices{});

    window.onOptionsChosen();
    OptionsDialog* dialog = window.findChild<OptionsDialog*>();
    QVERIFY(dialog != nullptr);
    dialog->ignoreCaseBox->setChecked(true);
    Press(dialog, QDialogButtonBox::Ok);
    QVERIFY(window.Choices().match.IgnoreCase);
    QCOMPARE(window.windowTitle(), QStringLiteral("Vorlex２ — 大文字小文字を無視"));
    struct stat st {};
    QVERIFY(::lstat(QFile::encodeName(fifo).constData(), &st) == 0 && S_ISFIFO(st.st_mode));
  }

  // Export writes the report as CSV or JSON Lines into the file the dialog
  // names, by the name's extension or else the filter chosen; the window
  // tells where it went. A failure is told with its path and reason.
  void exportWritesTheReport() {
    FixtureTree tree({{"a.txt", 5}, {"d/a.txt", 7}});
    QTemporaryDir out;
    QString answer;
    QString filter_chosen;
    QStringList filters_offered;
    MainWindowOptions options = Options({tree.root()});
    options.choose_export_file = [&](QWidget*, const QString&, const QString&,
                                     const QString& filters, QString* selected) {
      filters_offered = filters.split(QStringLiteral(";;"));
      if (!filter_chosen.isEmpty()) *selected = filter_chosen;
      return answer;
    };
    MainWindow window(std::move(options));
    window.show();
    QVERIFY(QTest::qWaitForWindowActive(&window));
    QVERIFY(!window.exportAction->isEnabled());
    QVERIFY(ClickStart(window));
    QVERIFY(window.exportAction->isEnabled());

    struct Case {
      QString name;
      QString filter;
      QString written;  // the file that must appear
      const char* begins;
    };
    const std::vector<Case> cases = {
        {QStringLiteral("same.csv"), {}, QStringLiteral("same.csv"), "group,name,path,size,kb,mtime\r\n"},
        {QStringLiteral("same.jsonl"), {}, QStringLiteral("same.jsonl"), "{\"group\":1,\"name\":\"a.txt\""},
        {QStringLiteral("same.JSON"), {}, QStringLiteral("same.JSON"), "{\"group\":1,"},
        // The dialog gives the filter's extension to a name typed without
        // one; a name that still has none is written as it is.
        {QStringLiteral("plain"), QStringLiteral("JSON Lines (*.jsonl)"), QStringLiteral("plain"), "{\"group\":1,"},
        {QStringLiteral("other.v2"), QStringLiteral("CSV (*.csv)"), QStringLiteral("other.v2"), "group,name"},
    };
    for (const Case& c : cases) {
      answer = out.filePath(c.name);
      filter_chosen = c.filter;
      QVERIFY(PressExport(window));
      const std::string text = FileText(out.filePath(c.written).toStdString());
      QVERIFY2(text.rfind(c.begins, 0) == 0, qPrintable(c.written + QStringLiteral(": ") + Q(text)));
      QCOMPARE(window.statusLabel->toolTip(), QStringLiteral("エクスポートしました：") + out.filePath(c.written));
    }
    QCOMPARE(filters_offered, (QStringList{QStringLiteral("CSV (*.csv)"), QStringLiteral("JSON Lines (*.jsonl)")}));

    // Cancelled: nothing written, nothing said.
    window.statusLabel->clear();
    answer.clear();
    QTest::keyClick(&window, Qt::Key_E, Qt::ControlModifier);
    QCOMPARE(QDir(out.path()).entryList(QDir::Files).size(), 5);

    answer = out.filePath(QStringLiteral("missing/same.csv"));
    {
      MessageBoxCloser closer;
      QVERIFY(PressExport(window));
      QVERIFY(closer.Seen().seen);
      QCOMPARE(closer.Seen().icon, QMessageBox::Warning);
      const QStringList lines = closer.Seen().text.split(QLatin1Char('\n'));
      QCOMPARE(lines.size(), 3);
      QCOMPARE(lines[0], QStringLiteral("レポートをエクスポートできませんでした。"));
      QCOMPARE(lines[1], answer);
      QVERIFY(!lines[2].isEmpty());
    }
  }

  // The export's own file dialog gives a name typed without an extension
  // the chosen filter's before it asks whether to replace a file: "report"
  // where report.csv exists asks about report.csv, No leaves it as it was,
  // Yes replaces it; with JSON Lines chosen, "report" is report.jsonl.
  void exportDialogAsksAboutTheNameWithItsExtension() {
    QTemporaryDir out;
    const std::string old_csv = out.filePath(QStringLiteral("report.csv")).toStdString();
    {
      QFile file(Q(old_csv));
      QVERIFY(file.open(QIODevice::WriteOnly) && file.write("kept\n") == 5);
    }
    QSettings(SettingsFile(), QSettings::IniFormat).setValue(QStringLiteral("export/directory"), out.path());
    MainWindow window(Options({"/media/usb"}));
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    ShowRows(window, {{"/a.txt"}, {"/d/a.txt"}});

    // What the user does in each dialog: the filter, the name typed, the
    // answer to a question; a dialog still open after the answer is
    // cancelled.
    int filter = 0;
    QString answer;
    QStringList questions;
    int dialogs_seen = 0;
    QTimer user;
    user.setInterval(10);
    connect(&user, &QTimer::timeout, &window, [&] {
      QWidget* modal = QApplication::activeModalWidget();
      if (auto* box = qobject_cast<QMessageBox*>(modal)) {
        questions << box->text();
        box->button(answer == QLatin1String("yes") ? QMessageBox::Yes : QMessageBox::No)->click();
      } else if (auto* dialog = qobject_cast<QFileDialog*>(modal)) {
        if (dialogs_seen++ > 0) {
          dialog->reject();
          return;
        }
        // The filter as a user picks it, by a key on its box.
        auto* types = dialog->findChild<QComboBox*>(QStringLiteral("fileTypeCombo"));
        while (types->currentIndex() < filter) QTest::keyClick(types, Qt::Key_Down);
        dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"))->setText(QStringLiteral("report"));
        // Queued, so the question it may ask is answered by this timer.
        QMetaObject::invokeMethod(dialog, &QDialog::accept, Qt::QueuedConnection);
      }
    });
    user.start();
    auto export_once = [&](int filter_index, const QString& reply) {
      filter = filter_index;
      answer = reply;
      dialogs_seen = 0;
      questions.clear();
      window.onExportChosen();
      QSignalSpy finished(&window, &MainWindow::writeFinished);
      return !window.Writing() || finished.wait(kScanWaitMs);
    };

    QVERIFY(export_once(0, QStringLiteral("no")));
    QCOMPARE(questions.size(), 1);
    QVERIFY2(questions[0].contains(QStringLiteral("report.csv")), qPrintable(questions[0]));
    QCOMPARE(FileText(old_csv), std::string("kept\n"));
    QCOMPARE(QDir(out.path()).entryList(QDir::Files), QStringList{QStringLiteral("report.csv")});

    QVERIFY(export_once(0, QStringLiteral("yes")));
    QCOMPARE(questions.size(), 1);
    QVERIFY(FileText(old_csv).rfind("group,name", 0) == 0);
    QCOMPARE(window.statusLabel->toolTip(), QStringLiteral("エクスポートしました：") + Q(old_csv));

    QVERIFY(export_once(1, QStringLiteral("no")));
    QVERIFY2(questions.isEmpty(), qPrintable(questions.join(QLatin1Char('|'))));
    QVERIFY(FileText(out.filePath(QStringLiteral("report.jsonl")).toStdString()).rfind("{\"group\":1,", 0) == 0);
    QCOMPARE(QDir(out.path()).entryList(QDir::Files),
             (QStringList{QStringLiteral("report.csv"), QStringLiteral("report.jsonl")}));
  }

  // Export writes regular files only: a fifo at the name, or a link to
  // one, is refused with a message before anything opens it for writing,
  // and stays as it was.
  void exportRefusesWhatIsNotAFile() {
    QTemporaryDir out;
    const std::string fifo = out.filePath(QStringLiteral("pipe.csv")).toStdString();
    QCOMPARE(::mkfifo(fifo.c_str(), 0600), 0);
    QVERIFY(QFile::link(Q(fifo), out.filePath(QStringLiteral("link.csv"))));
    QString answer;
    MainWindowOptions options = Options({"/media/usb"});
    options.choose_export_file = [&](QWidget*, const QString&, const QString&, const QString&, QString*) {
      return answer;
    };
    MainWindow window(std::move(options));
    // Should a writer wait in open() after all, a reader comes and goes once
    // the test has failed, before the window's end waits for the writer.
    ::signal(SIGPIPE, SIG_IGN);
    const auto release = qScopeGuard([&] {
      const int reader = ::open(fifo.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
      if (reader >= 0) ::close(reader);
    });
    window.show();
    ShowRows(window, {{"/a.txt"}, {"/d/a.txt"}});

    for (const char* name : {"pipe.csv", "link.csv"}) {
      // Back from the message box.
      window.activateWindow();
      QVERIFY(QTest::qWaitForWindowActive(&window));
      answer = out.filePath(QString::fromLatin1(name));
      MessageBoxCloser closer;
      QVERIFY2(PressExport(window), name);
      QVERIFY2(closer.Seen().seen, name);
      QCOMPARE(closer.Seen().icon, QMessageBox::Warning);
      QCOMPARE(closer.Seen().text.split(QLatin1Char('\n')),
               (QStringList{QStringLiteral("レポートをエクスポートできませんでした。"), answer,
                            QStringLiteral("通常のファイルではありません。FIFO やデバイスには書き出しません。")}));
      struct stat st {};
      QVERIFY(::lstat(fifo.c_str(), &st) == 0 && S_ISFIFO(st.st_mode));
      QVERIFY(window.exportAction->isEnabled());
    }
  }

  // An export is written beside the window: the window answers meanwhile
  // and says what it does, takes no second export and no log save until
  // the first is over, then tells where it went.
  void exportRunsBesideTheWindow() {
    FixtureTree tree({{"a.txt"}, {"d/a.txt"}});
    QTemporaryDir out;
    const QString target = out.filePath(QStringLiteral("same.csv"));
    auto gate = std::make_shared<Gate>();
    int asked = 0;
    MainWindowOptions options = Options({tree.root()});
    options.choose_export_file = [&](QWidget*, const QString&, const QString&, const QString&, QString*) {
      ++asked;
      return target;
    };
    options.write_report = [gate](const Report& report, ReportFormat format, const std::string& path) {
      gate->Pass();
      return WriteReportFile(report, format, path);
    };
    MainWindow window(std::move(options));
    const auto release = qScopeGuard([&] { gate->Open(); });
    window.show();
    QVERIFY(QTest::qWaitForWindowActive(&window));
    QVERIFY(ClickStart(window));
    QVERIFY(!window.saveButton->isHidden());

    QSignalSpy finished(&window, &MainWindow::writeFinished);
    QTest::keyClick(&window, Qt::Key_E, Qt::ControlModifier);
    QTRY_COMPARE_WITH_TIMEOUT(gate->arrived(), 1, kScanWaitMs);
    QVERIFY(window.Writing());
    QCOMPARE(window.statusLabel->text(), QStringLiteral("エクスポートしています…"));
    QVERIFY(!window.exportAction->isEnabled());
    QVERIFY(!window.saveButton->isEnabled());
    int ticks = 0;
    QTimer tick;
    tick.setInterval(5);
    connect(&tick, &QTimer::timeout, &window, [&] { ++ticks; });
    tick.start();
    QTRY_VERIFY(ticks > 1);

    QTest::keyClick(&window, Qt::Key_E, Qt::ControlModifier);
    window.onExportChosen();
    QCOMPARE(asked, 1);
    QCOMPARE(window.statusLabel->text(), QStringLiteral("前の書き出しがまだ終わっていません。"));
    window.onSaveClicked();
    QVERIFY(!std::filesystem::exists(tree.Path("Vorlex")));
    QCOMPARE(finished.count(), 0);

    gate->Open();
    QVERIFY(finished.wait(kScanWaitMs));
    QVERIFY(!window.Writing());
    QCOMPARE(window.statusLabel->toolTip(), QStringLiteral("エクスポートしました：") + target);
    QVERIFY(FileText(target.toStdString()).rfind("group,name", 0) == 0);
    QVERIFY(window.exportAction->isEnabled());
    QVERIFY(window.saveButton->isEnabled());
    QCOMPARE(gate->arrived(), 1);
  }

  // Move to trash asks first, naming the file; only a yes moves it, and its
  // line is then struck through and offers nothing more of the file. A
  // failure says why and marks nothing.
  void trashAsksThenMarksTheLine() {
    // Written by the actions' thread, read once its result is shown.
    std::vector<QString> trashed;
    std::atomic<bool> trash_works = true;
    MainWindowOptions options = Options({"/media/usb"});
    options.take_actions = [&](const Report& report, std::span<const ActionStep> steps,
                               const ActionOptions& asked) {
      std::vector<ActionResult> results;
      for (const ActionStep& step : steps) {
        if (asked.kind != ActionKind::Trash) break;
        std::string path;
        report.AppendFilePath(*step.member, path);
        trashed.push_back(QString::fromStdString(path));
        results.push_back(ActionResult{step.member, nullptr,
                                       trash_works ? ActionSkip::None : ActionSkip::Failed,
                                       trash_works ? 0 : EACCES, {}});
      }
      return results;
    };
    MainWindow window(std::move(options));
    window.show();
    QVERIFY(QTest::qWaitForWindowActive(&window));
    // "1", "/a.txt", "/d/a.txt", "": row 1 is the root's a.txt.
    const std::shared_ptr<const Report> report = ShowRows(window, {{"/a.txt"}, {"/d/a.txt"}});
    const QString item = QStringLiteral("ゴミ箱に移動...");
    // One file, its size, and its path below.
    const QString question_start = QStringLiteral("1 個のファイル（");
    const QString question_end = QStringLiteral("）をゴミ箱に移動しますか？\n\n/media/usb/a.txt");
    const QImage before = PageOf(window);
    // Chooses the item on row 1 and answers the question with `answer`,
    // `before_answer` run just before; the question's text.
    auto ask = [&](const QString& answer, const std::function<void()>& before_answer = {}) {
      QMenu* menu = RightClickRow(window, 1);
      if (menu == nullptr || !ChooseFromMenu(menu, item)) return QString();
      QMessageBox* box = AwaitMessageBox(window);
      if (box == nullptr) return QString();
      const QString text = box->text();
      if (before_answer) before_answer();
      for (QAbstractButton* button : box->buttons()) {
        if (button->text() == answer) button->click();
      }
      return text;
    };

    const auto is_question = [&](const QString& text) {
      return text.startsWith(question_start) && text.endsWith(question_end);
    };
    QVERIFY(is_question(ask(QStringLiteral("Cancel"))));
    QVERIFY(trashed.empty());
    QCOMPARE(PageOf(window), before);

    // The result comes once the actions' thread is done: its box, closed
    // as soon as it appears.
    trash_works = false;
    std::optional<MessageBoxCloser> closer;
    QVERIFY(is_question(ask(QStringLiteral("ゴミ箱に移動"), [&] { closer.emplace(); })));
    QTRY_VERIFY_WITH_TIMEOUT(closer->Seen().seen, kScanWaitMs);
    QCOMPARE(closer->Seen().text,
             QStringLiteral("ゴミ箱に移動できませんでした\n/media/usb/a.txt\nPermission denied"));
    QCOMPARE(trashed, std::vector<QString>{QStringLiteral("/media/usb/a.txt")});
    QCOMPARE(PageOf(window), before);

    trash_works = true;
    closer.reset();
    QVERIFY(is_question(ask(QStringLiteral("ゴミ箱に移動"), [&] { closer.emplace(); })));
    QTRY_VERIFY_WITH_TIMEOUT(closer->Seen().seen, kScanWaitMs);
    QCOMPARE(closer->Seen().text, QStringLiteral("1 個のファイルをゴミ箱に移動しました。"));
    QCOMPARE(trashed.size(), 2u);
    QCOMPARE(window.statusLabel->toolTip(), QStringLiteral("ゴミ箱に移動しました：/media/usb/a.txt"));
    // The line is struck through: a run of ink across the middle of its row
    // that the row had not; the other rows are as they were.
    const QImage after = PageOf(window);
    const int middle = kPageTextTop + kPageRowPitch + kPageRowPitch / 2;
    QVERIFY(DarkPixels(after, QRect(kPageTextLeft, middle, 40, 1)) >
            DarkPixels(before, QRect(kPageTextLeft, middle, 40, 1)) + 30);
    QCOMPARE(after.copy(RowBand(2)), before.copy(RowBand(2)));
    QPointer<QMenu> menu = RightClickRow(window, 1);
    QVERIFY(menu != nullptr);
    for (const char* text : {"ファイルを開く", "ファイルマネージャーで表示", "ゴミ箱に移動..."}) {
      QVERIFY2(!MenuAction(*menu, QString::fromUtf8(text))->isEnabled(), text);
    }
    QVERIFY(MenuAction(*menu, QStringLiteral("パスをコピー"))->isEnabled());
    menu->close();
    // A new report starts unmarked.
    ShowRows(window, {{"/a.txt"}, {"/d/a.txt"}});
    QCOMPARE(PageOf(window), before);
  }

  // The window grows, never shrinks below its first size; the page, its
  // scroll bar and the progress bar grow with it, Page Down moves by the
  // rows the larger page shows, and at the first size all is where it was.
  void resizingGrowsThePage() {
    MainWindow window(Options({"/media/usb"}));
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    QCOMPARE(window.minimumSize(), QSize(776, 482));
    // 150 groups of two: lines 0 to 599.
    std::vector<FileRow> rows;
    for (int g = 0; g < 150; ++g) rows.push_back({"/n" + std::to_string(g)});
    for (int g = 0; g < 150; ++g) rows.push_back({"/d/n" + std::to_string(g)});
    const std::shared_ptr<const Report> report = ShowRows(window, rows);

    window.resize(1000, 700);
    QTRY_COMPARE(window.pageView->geometry(), QRect(40, 120, 945, 555));
    QCOMPARE(window.pageScrollBar->geometry(), QRect(16, 120, 17, 427));
    QCOMPARE(window.progressBar->geometry(), QRect(16, 88, 969, 16));
    QCOMPARE(window.startButton->geometry(), QRect(376, 16, 65, 33));
    QCOMPARE(window.pageView->RowsShown(), 45);
    // The taller page's last page is full too.
    const int lines = static_cast<int>(report->last_line());
    QCOMPARE(window.pageScrollBar->maximum(), lines - 45);
    const QImage page = PageOf(window);
    QCOMPARE(page.size(), QSize(945, 555));
    QCOMPARE(page.pixel(944, 554) & 0xFFFFFF, 0u);  // the frame moved with the edge
    QVERIFY(RowHasText(page, 44));
    window.pageView->setFocus();
    QTest::keyClick(window.pageView, Qt::Key_PageDown);
    QCOMPARE(window.pageScrollBar->value(), 45);
    QVERIFY(RowHasText(PageOf(window), 44));

    window.resize(500, 300);
    QTRY_COMPARE(window.size(), QSize(776, 482));
    QCOMPARE(window.pageView->geometry(), QRect(40, 120, 721, 337));
    QCOMPARE(window.pageScrollBar->geometry(), QRect(16, 120, 17, 209));
    QCOMPARE(window.progressBar->geometry(), QRect(16, 88, 745, 16));
    QCOMPARE(window.pageView->RowsShown(), kPageRows);
    QCOMPARE(window.pageScrollBar->maximum(), lines - kPageRows);
    const QString fault = PageRowsFault(PageOf(window), *report, 45, window.pageView->font());
    QVERIFY2(fault.isEmpty(), qPrintable(fault));
  }

  // A line wider than the page brings the sideways scroll bar below it;
  // the bar, Shift with the wheel, or the arrow keys reach the line's end.
  void longLinesScrollSideways() {
    MainWindow window(Options({"/media/usb"}));
    window.show();
    QVERIFY(QTest::qWaitForWindowActive(&window));
    ShowRows(window, {{"/a"}, {"/d/a"}});
    QVERIFY(window.lineScrollBar->isHidden());

    const std::string name = std::string(150, 'W') + ".end";
    ShowRows(window, {{"/" + name}, {"/d/" + name}});
    QVERIFY(window.lineScrollBar->isVisible());
    QCOMPARE(window.lineScrollBar->geometry(), QRect(40, 459, 721, 16));
    QVERIFY(window.lineScrollBar->maximum() > 0);
    QVERIFY(RowInkRight(PageOf(window), 1) >= kPageWidth - 12);

    // At the end, the longer line ends inside the page, with room to spare.
    window.lineScrollBar->setValue(window.lineScrollBar->maximum());
    const int end = RowInkRight(PageOf(window), 2);
    QVERIFY2(end > kPageWidth / 2 && end < kPageWidth - 5, qPrintable(QString::number(end)));
    // The frame stays whole.
    for (int y = 0; y < kPageHeight; ++y) QVERIFY(IsDark(PageOf(window).pixel(0, y)));

    window.lineScrollBar->setValue(0);
    TurnWheel(window, -120, Qt::ShiftModifier);
    const int step = window.lineScrollBar->value();
    QVERIFY(step > 0);
    QCOMPARE(window.pageScrollBar->value(), 0);
    TurnWheel(window, 120, Qt::ShiftModifier);
    QCOMPARE(window.lineScrollBar->value(), 0);
    window.pageView->setFocus();
    QTest::keyClick(window.pageView, Qt::Key_Right);
    QCOMPARE(window.lineScrollBar->value(), window.lineScrollBar->singleStep());
    QTest::keyClick(window.pageView, Qt::Key_Left);
    QCOMPARE(window.lineScrollBar->value(), 0);

    // A new report starts at the lines' beginning.
    window.lineScrollBar->setValue(40);
    ShowRows(window, {{"/" + name}, {"/e/" + name}});
    QCOMPARE(window.lineScrollBar->value(), 0);
  }

  // No colour is forced: under a dark palette the labels, the chooser and
  // the page take the palette's colours and read well.
  void darkPaletteIsFollowed() {
    MainWindow window(Options({"/media/usb"}));
    QPalette dark;
    dark.setColor(QPalette::Window, QColor(0x30, 0x30, 0x30));
    dark.setColor(QPalette::WindowText, QColor(0xe0, 0xe0, 0xe0));
    dark.setColor(QPalette::Base, QColor(0x20, 0x20, 0x20));
    dark.setColor(QPalette::Text, QColor(0xf0, 0xf0, 0xf0));
    dark.setColor(QPalette::Button, QColor(0x40, 0x40, 0x40));
    dark.setColor(QPalette::ButtonText, QColor(0xe0, 0xe0, 0xe0));
    window.setPalette(dark);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    ShowRows(window, {{"/a.txt"}, {"/d/a.txt"}});

    QCOMPARE(window.summaryLabel->palette().color(QPalette::WindowText), QColor(0xe0, 0xe0, 0xe0));
    QCOMPARE(window.fileTotalLabel->palette().color(QPalette::WindowText), QColor(0xe0, 0xe0, 0xe0));
    QCOMPARE(window.driveChooser->palette().color(QPalette::Base), QColor(0x40, 0x40, 0x40));
    const QImage page = PageOf(window);
    QCOMPARE(page.pixel(0, 0) & 0xFFFFFF, Rgb(QColor(0xf0, 0xf0, 0xf0)));
    QCOMPARE(page.pixel(kPageWidth - 5, kPageHeight - 5) & 0xFFFFFF, Rgb(QColor(0x20, 0x20, 0x20)));
    // The text is light on the dark page.
    int light = 0;
    const QRect row = RowBand(1);
    for (int y = row.top(); y <= row.bottom(); ++y) {
      for (int x = row.left(); x < 200; ++x) light += qGray(page.pixel(x, y)) > 160;
    }
    QVERIFY2(light > 20, qPrintable(QString::number(light)));
    // The label's text is drawn in the palette's colour.
    const QImage label = window.summaryLabel->grab().toImage();
    int bright = 0;
    for (int y = 0; y < label.height(); ++y) {
      for (int x = 0; x < label.width(); ++x) bright += qGray(label.pixel(x, y)) > 160;
    }
    QVERIFY(bright > 20);

    // Back to a light palette, the page is white and black again.
    window.setPalette(QApplication::palette());
    const QString fault = PageRowsFault(PageOf(window), *window.CurrentReport(), 0, window.pageView->font());
    QVERIFY2(fault.isEmpty(), qPrintable(fault));
    QCOMPARE(PageOf(window).pixel(kPageWidth - 5, kPageHeight - 5) & 0xFFFFFF, 0xFFFFFFu);
  }
};

}  // namespace vorlex::test

QTEST_MAIN(vorlex::test::WindowFeaturesTest)
#include "window_features_test.moc"
