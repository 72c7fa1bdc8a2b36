// The window's language as the environment chooses it. ctest runs this once
// for each environment (see CMakeLists.txt) and names in
// VORLEX_EXPECTED_LANGUAGE what it must show: "ja", the Japanese texts the
// code is written in, byte for byte, or "en", the English catalogue. The
// report's own lines never change with the language.
#include <QComboBox>
#include <QDialogButtonBox>
#include <QFontMetrics>
#include <QLabel>
#include <QMenu>
#include <QPointer>
#include <QPushButton>
#include <QtTest>

#include <cerrno>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "tests/support/fixture_tree.h"
#include "window/command_line.h"
#include "window/main_window.h"
#include "output/report_file.h"
#include "window/options_dialog.h"
#include "window/outcome_text.h"
#include "window/result_page_view.h"
#include "window/translation.h"
#include "window_test_support.h"

namespace vorlex::test {
namespace {

struct Texts {
  QString start, close, save, title, choose_folder, file_total, summary;
  QStringList menu;
  QString options_title, titled_choices, save_failed, help;
  QString cancel;  // Qt's own text, from Qt's catalogue
  QString summary_one_group;
  // Why a save failed, by its kind: a log directory that is a link, a root
  // replaced since the scan, several drives. A system error is the
  // system's own reason.
  QStringList save_reasons;
};

const Texts kJapanese = {
    QStringLiteral("スタート(&S)"),
    QStringLiteral("閉じる(&C)"),
    QStringLiteral("保存(&L)"),
    QStringLiteral("Vorlex２"),
    QStringLiteral("フォルダーを選択..."),
    QStringLiteral("総ファイル数＝6"),
    QStringLiteral("同名ファイル＝2組　　そのファイル数＝5    その合計サイズ＝7 KB"),
    {QStringLiteral("パスをコピー"), QStringLiteral("行をコピー"), QStringLiteral("ファイルを開く"),
     QStringLiteral("フォルダーを開く"), QStringLiteral("ファイルマネージャーで表示"),
     QStringLiteral("ゴミ箱に移動..."), QStringLiteral("オプション(&O)..."),
     QStringLiteral("エクスポート(&E)..."), QStringLiteral("表示(&V)")},
    QStringLiteral("オプション"),
    QStringLiteral("Vorlex２ — 大文字小文字を無視・深さ 3"),
    QStringLiteral("ログファイルを保存できませんでした。"),
    QStringLiteral("ドライブの中で名前がまったく同じファイルを探します。"),
    QStringLiteral("キャンセル"),
    QStringLiteral("同名ファイル＝1組　　そのファイル数＝2    その合計サイズ＝2 KB"),
    {QStringLiteral("ログのフォルダー Vorlex がシンボリックリンクなので、保存しません。"),
     QStringLiteral("ドライブのフォルダーが、スキャンしたときのフォルダーではなくなっています。"),
     QStringLiteral("複数のドライブを調べたレポートは保存しません。")},
};

const Texts kEnglish = {
    QStringLiteral("&Start"),
    QStringLiteral("&Close"),
    QStringLiteral("Save &Log"),
    QStringLiteral("Vorlex２"),
    QStringLiteral("Choose a folder..."),
    QStringLiteral("Total files: 6"),
    QStringLiteral("Same names: 2 groups    Their files: 5    Their size: 7 KB"),
    {QStringLiteral("Copy Path"), QStringLiteral("Copy Line"), QStringLiteral("Open File"),
     QStringLiteral("Open Folder"), QStringLiteral("Show in File Manager"),
     QStringLiteral("Move to Trash..."), QStringLiteral("&Options..."), QStringLiteral("&Export..."),
     QStringLiteral("&View")},
    QStringLiteral("Options"),
    QStringLiteral("Vorlex２ — ignore case, depth 3"),
    QStringLiteral("The log file could not be saved."),
    QStringLiteral("Finds the files on a drive that share exactly the same name."),
    QStringLiteral("Cancel"),
    QStringLiteral("Same names: 1 group    Their files: 2    Their size: 2 KB"),
    {QStringLiteral("The log folder Vorlex is a symbolic link, so nothing is saved there."),
     QStringLiteral("The drive's folder is no longer the folder that was scanned."),
     QStringLiteral("A report of several drives is not saved.")},
};

}  // namespace

class WindowLanguageTest : public QObject {
  Q_OBJECT

 private slots:
  void initTestCase() {
    UseTemporarySettings();
    ClearSettings();
    expected_ = qEnvironmentVariable("VORLEX_EXPECTED_LANGUAGE");
    QVERIFY2(expected_ == QLatin1String("ja") || expected_ == QLatin1String("en"),
             "run by ctest, which names the language expected");
    catalogue_ = InstallWindowTranslation();
  }

  void catalogueFollowsTheEnvironment() {
    QCOMPARE(catalogue_, expected_ == QLatin1String("ja") ? QString() : QStringLiteral("en"));
  }

  // Captions, labels with their numbers, menus, dialogs and messages.
  void windowTextsAreInThatLanguage() {
    const Texts& texts = expected_ == QLatin1String("ja") ? kJapanese : kEnglish;
    // a.txt three times (1 + 3 + 1 KB), 日本語.txt twice (1 + 1 KB); a plain
    // file where the log directory belongs, so Save fails.
    FixtureTree tree({{"a.txt", 0},      {"Data/a.txt", 2048},    {"Data/Sub/a.txt", 0},
                      {"日本語.txt", 0}, {"Data/日本語.txt", 10}, {"Vorlex", 0}});
    MainWindow window(Options({tree.root()}));
    window.show();
    QVERIFY(QTest::qWaitForWindowActive(&window));
    QCOMPARE(window.startButton->text(), texts.start);
    QCOMPARE(window.closeButton->text(), texts.close);
    QCOMPARE(window.saveButton->text(), texts.save);
    QCOMPARE(window.windowTitle(), texts.title);
    QCOMPARE(window.driveChooser->itemText(window.driveChooser->count() - 1), texts.choose_folder);

    QVERIFY(ClickStart(window));
    QCOMPARE(window.fileTotalLabel->text(), texts.file_total);
    QCOMPARE(window.summaryLabel->text(), texts.summary);

    QPointer<QMenu> menu = RightClickRow(window, 1);
    QVERIFY(menu != nullptr);
    QCOMPARE(MenuTexts(*menu), texts.menu);
    menu->close();

    QTest::keyClick(&window, Qt::Key_Comma, Qt::ControlModifier);
    auto* dialog = window.findChild<OptionsDialog*>();
    QVERIFY(dialog != nullptr);
    QCOMPARE(dialog->windowTitle(), texts.options_title);
    // Qt's buttons speak the window's language too, no dialog mixing two.
    auto* buttons = dialog->findChild<QDialogButtonBox*>();
    QVERIFY(buttons != nullptr && buttons->button(QDialogButtonBox::Cancel) != nullptr);
    QCOMPARE(buttons->button(QDialogButtonBox::Cancel)->text().remove(QLatin1Char('&')), texts.cancel);
    dialog->reject();
    ScanChoices choices;
    choices.match.IgnoreCase = true;
    choices.depth = 3;
    QCOMPARE(QStringLiteral("Vorlex２ — ") + DescribeChoices(choices), texts.titled_choices);

    {
      MessageBoxCloser closer;
      QVERIFY(ClickSave(window));
      QVERIFY(closer.Seen().seen);
      QCOMPARE(closer.Seen().text.section(QLatin1Char('\n'), 0, 0), texts.save_failed);
      // A plain file named Vorlex: the system's reason, in its own words.
      QCOMPARE(closer.Seen().text.section(QLatin1Char('\n'), 2),
               QString::fromLocal8Bit(std::strerror(ENOTDIR)));
    }

    // One group is one, not "groups".
    const std::shared_ptr<const Report> one = ShowRows(window, {{"/a.txt", 5}, {"/d/a.txt", 7}});
    QCOMPARE(window.summaryLabel->text(), texts.summary_one_group);

    const QString help = ParseWindowCommand({QStringLiteral("vorlex"), QStringLiteral("--help")}).message;
    QVERIFY2(help.contains(texts.help), qPrintable(help));
  }

  // Each way a log save or an export can fail is told in the window's
  // language, never in the core's.
  void saveFailuresAreToldInThatLanguage() {
    const Texts& texts = expected_ == QLatin1String("ja") ? kJapanese : kEnglish;
    struct Case {
      SaveKind kind;
      int error;
      QString text;
    };
    const std::vector<Case> cases = {
        {SaveKind::kSaved, 0, QString()},
        {SaveKind::kSystemError, EROFS, QString::fromLocal8Bit(std::strerror(EROFS))},
        {SaveKind::kLogDirectoryIsALink, 0, texts.save_reasons.value(0)},
        {SaveKind::kRootReplaced, 0, texts.save_reasons.value(1)},
        {SaveKind::kSeveralDrives, 0, texts.save_reasons.value(2)},
    };
    for (const Case& c : cases) {
      SaveOutcome outcome;
      outcome.kind = c.kind;
      outcome.error = c.error;
      outcome.path = "/media/usb/Vorlex/VX.log";
      QCOMPARE(SaveFailureText(outcome), c.text);
    }
  }

  // The page shows the report's lines, which are the same in every
  // language: here the Japanese line that says no name is shared.
  void reportLinesAreNotTranslated() {
    FixtureTree tree({{"a.txt"}, {"b.txt"}});
    MainWindow window(Options({tree.root()}));
    window.show();
    QVERIFY(ClickStart(window));
    const std::string line = window.CurrentReport()->Line(0);
    QCOMPARE(Q(line), QStringLiteral("同名のファイルはありません。"));
    const int width = QFontMetrics(window.pageView->font()).horizontalAdvance(Q(line));
    QVERIFY(std::abs(RowInkRight(PageOf(window), 0) - (kPageTextLeft + width - 1)) <= 4);
  }

 private:
  QString expected_;
  QString catalogue_;
};

}  // namespace vorlex::test

QTEST_MAIN(vorlex::test::WindowLanguageTest)
#include "window_language_test.moc"
