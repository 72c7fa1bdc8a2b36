// The window's actions on members of a report: the one question (what, how
// many, how many bytes, Cancel by default), the steps handed to the action
// layer (a fake that records them and answers what the test chose), the
// result with its reasons, the members told as acted upon, one request at
// a time, a controller destroyed mid-work, and one trash into a real
// trash under a temporary data home.
#include <QAbstractButton>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTranslator>
#include <QtTest>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <stop_token>
#include <string>
#include <vector>

#include "scan/scan.h"
#include "tests/support/fixture_tree.h"
#include "window/actions_controller.h"

namespace vorlex::test {
namespace {

using Kind = ActionKind;
using Members = std::vector<const Member*>;

// Every wait is this generous: the machine may be small and busy.
constexpr int kWaitMs = 120000;

const QString kTrashButton = QStringLiteral("ゴミ箱に移動");
const QString kLinkButton = QStringLiteral("リンクに置き換え");

// x.bin three times and z.bin four times, each of one size and so of the
// same (zero) bytes: a copy class each; y.bin twice, of two sizes: no copy.
// 13030 bytes in all.
const std::vector<FixtureRow> kRows = {{"a/x.bin", 3000}, {"b/x.bin", 3000}, {"c/x.bin", 3000},
                                       {"a/y.bin", 10},   {"b/y.bin", 20},   {"a/z.bin", 1000},
                                       {"b/z.bin", 1000}, {"c/z.bin", 1000}, {"d/z.bin", 1000}};

QString Q(const std::string& bytes) { return QString::fromStdString(bytes); }

// What a step of the fake is to answer: done unless told otherwise.
struct Reply {
  ActionSkip skip = ActionSkip::None;
  int error = 0;
};

// The action layer as the tests see it: records each call's steps and
// answers each step as told. With `block_after` set it stops after that
// many steps, on a gate the test opens (or the controller's stop), and says
// whether the stop came.
class FakeActions {
 public:
  ActionsController::TakeActionsFunction Function() {
    return [this](const Report&, std::span<const ActionStep> steps, const ActionOptions& options) {
      {
        std::lock_guard lock(mutex_);
        calls_.emplace_back(steps.begin(), steps.end());
        kinds_.push_back(options.kind);
      }
      std::vector<ActionResult> results;
      for (const ActionStep& step : steps) {
        if (static_cast<int>(results.size()) == block_after_) {
          std::unique_lock lock(mutex_);
          blocked_ = true;
          changed_.notify_all();
          // Gives way after kWaitMs, so a fault fails the test instead of
          // hanging it.
          changed_.wait_for(lock, options.stop, std::chrono::milliseconds(kWaitMs), [&] { return open_; });
          stopped_ = options.stop.stop_requested();
        }
        if (options.stop.stop_requested()) break;
        const Reply reply = replies_.contains(step.member) ? replies_.at(step.member) : Reply{};
        results.push_back({step.member, step.kept, reply.skip, reply.error, {}});
        options.progress(results.size());
      }
      return results;
    };
  }

  void Answer(const Member* member, ActionSkip skip, int error = 0) { replies_[member] = {skip, error}; }
  // Blocks the next call after `steps` steps, behind a closed gate.
  void BlockAfter(int steps) {
    std::lock_guard lock(mutex_);
    block_after_ = steps;
    open_ = false;
    blocked_ = false;
  }
  void Open() {
    std::lock_guard lock(mutex_);
    open_ = true;
    changed_.notify_all();
  }
  bool WaitBlocked() {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, std::chrono::milliseconds(kWaitMs), [&] { return blocked_; });
  }
  std::vector<std::vector<ActionStep>> Calls() const {
    std::lock_guard lock(mutex_);
    return calls_;
  }
  std::vector<ActionKind> Kinds() const {
    std::lock_guard lock(mutex_);
    return kinds_;
  }
  bool Stopped() const {
    std::lock_guard lock(mutex_);
    return stopped_;
  }

 private:
  mutable std::mutex mutex_;
  std::condition_variable_any changed_;
  std::map<const Member*, Reply> replies_;
  int block_after_ = -1;
  bool open_ = false;
  bool blocked_ = false;
  bool stopped_ = false;
  std::vector<std::vector<ActionStep>> calls_;
  std::vector<ActionKind> kinds_;
};

// A message box the controller opened, as the user saw it.
struct Seen {
  QString text;
  QMessageBox::Icon icon = QMessageBox::NoIcon;
  QStringList buttons;
};

QMessageBox* OpenBox() {
  QMessageBox* box = nullptr;
  const bool open = QTest::qWaitFor([&] {
    box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
    return box != nullptr && box->isVisible();
  }, kWaitMs);
  return open ? box : nullptr;
}

Seen SeenOf(const QMessageBox& box) {
  Seen seen{box.text(), box.icon(), {}};
  for (QAbstractButton* button : box.buttons()) seen.buttons << button->text();
  return seen;
}

// Presses `key` where the user's key would go: the box's focus.
void Press(QMessageBox& box, Qt::Key key) {
  QWidget* focus = box.focusWidget();
  QTest::keyClick(focus != nullptr ? focus : &box, key);
}

bool ClickButton(QMessageBox& box, const QString& text) {
  for (QAbstractButton* button : box.buttons()) {
    if (button->text() == text) {
      QTest::mouseClick(button, Qt::LeftButton);
      return true;
    }
  }
  return false;
}

class ActionsControllerTest : public QObject {
  Q_OBJECT

 private slots:
  void initTestCase() {
    // Nothing reaches the user's own trash, settings or data.
    QVERIFY(home_.isValid());
    qputenv("HOME", QFile::encodeName(home_.path()));
    qputenv("XDG_DATA_HOME", QFile::encodeName(home_.path() + QStringLiteral("/data")));
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(home_.path() + QStringLiteral("/config")));
    tree_ = std::make_unique<FixtureTree>(kRows);
    ScanRequest request = MakeScanRequest(tree_->root(), {});
    request.Content = true;
    ScanListener quiet;
    report_ = RunScan(request, quiet).report;
    QVERIFY(report_ != nullptr);
    QCOMPARE(report_->group_count(), 3u);
    QCOMPARE(report_->CopyOf(*At("a/y.bin")).copy, 0u);
    QVERIFY(report_->CopyOf(*At("a/x.bin")).copy != 0);
  }
  void init() {
    QLocale::setDefault(QLocale::c());
    parent_.show();
  }

  // The question says what, how many files and how many bytes (in the
  // locale's numbers), shows the first five paths and how many more; it is
  // a warning whose default is Cancel, so Enter declines as Escape does, and
  // nothing is taken.
  void questionDeclinedByEnterOrEscape_data() {
    QTest::addColumn<QString>("locale");
    QTest::addColumn<int>("key");
    QTest::addColumn<QString>("size");
    QTest::newRow("Enter") << "en_US" << int(Qt::Key_Return) << "12.7 kB";
    QTest::newRow("Escape") << "en_US" << int(Qt::Key_Escape) << "12.7 kB";
    QTest::newRow("German numbers") << "de_DE" << int(Qt::Key_Return) << "12,7 kB";
  }
  void questionDeclinedByEnterOrEscape() {
    QFETCH(QString, locale);
    QFETCH(int, key);
    QFETCH(QString, size);
    QLocale::setDefault(QLocale(locale));
    FakeActions fake;
    ActionsController controller(&parent_, fake.Function());
    QSignalSpy finished(&controller, &ActionsController::finished);
    // Any order, one member twice: each counted once, in the report's order.
    Members all = AllMembers();
    std::reverse(all.begin(), all.end());
    all.push_back(all.front());
    QVERIFY(controller.Request(Kind::Trash, report_, all));
    QVERIFY(controller.busy());

    QMessageBox* box = OpenBox();
    QVERIFY(box != nullptr);
    const Seen seen = SeenOf(*box);
    QCOMPARE(seen.icon, QMessageBox::Warning);
    QStringList expected{QStringLiteral("9 個のファイル（%1）をゴミ箱に移動しますか？").arg(size), QString()};
    for (const char* path : {"a/x.bin", "b/x.bin", "c/x.bin", "a/y.bin", "b/y.bin"}) {
      expected << Q(tree_->Path(path));
    }
    expected << QStringLiteral("ほか 4 個");
    QCOMPARE(seen.text, expected.join(QLatin1Char('\n')));
    QCOMPARE(box->defaultButton(), box->button(QMessageBox::Cancel));

    Press(*box, static_cast<Qt::Key>(key));
    QTRY_COMPARE_WITH_TIMEOUT(finished.size(), 1, kWaitMs);
    QVERIFY(!controller.busy());
    QVERIFY(fake.Calls().empty());
    QVERIFY(OpenBoxNow() == nullptr);
  }

  // The count is a plural: one file and nine files in English.
  void questionInEnglish() {
    QTranslator english;
    QVERIFY(english.load(QStringLiteral(":/i18n/vorlex_en.qm")));
    QCoreApplication::installTranslator(&english);
    auto restore = qScopeGuard([&] { QCoreApplication::removeTranslator(&english); });
    QLocale::setDefault(QLocale(QStringLiteral("en_US")));
    FakeActions fake;
    ActionsController controller(&parent_, fake.Function());
    for (const Members& members : {Members{At("a/y.bin")}, AllMembers()}) {
      QSignalSpy finished(&controller, &ActionsController::finished);
      QVERIFY(controller.Request(Kind::Trash, report_, members));
      QMessageBox* box = OpenBox();
      QVERIFY(box != nullptr);
      const QString first = box->text().section(QLatin1Char('\n'), 0, 0);
      QCOMPARE(first, members.size() == 1 ? QStringLiteral("Move 1 file (10 bytes) to the trash?")
                                          : QStringLiteral("Move 9 files (12.7 kB) to the trash?"));
      Press(*box, Qt::Key_Escape);
      QTRY_COMPARE_WITH_TIMEOUT(finished.size(), 1, kWaitMs);
    }
  }

  // Accepted, the layer gets exactly the members, each without a kept
  // copy; the result counts what was done and groups what was left by
  // reason, a few paths each; only the members done are told as acted
  // upon; the progress ends at the whole.
  void trashTellsResultAndActedOn() {
    FakeActions fake;
    fake.Answer(At("b/x.bin"), ActionSkip::ChangedSinceScan);
    for (const char* path : {"a/z.bin", "b/z.bin", "c/z.bin", "d/z.bin"}) {
      fake.Answer(At(path), ActionSkip::NoTrash, EACCES);
    }
    ActionsController controller(&parent_, fake.Function());
    QSignalSpy acted(&controller, &ActionsController::actedOn);
    QSignalSpy progress(&controller, &ActionsController::progress);
    QSignalSpy finished(&controller, &ActionsController::finished);
    QVERIFY(controller.Request(Kind::Trash, report_, AllMembers()));
    QMessageBox* box = OpenBox();
    QVERIFY(box != nullptr);
    QVERIFY(ClickButton(*box, kTrashButton));
    const Seen result = AwaitResult(finished);

    const std::vector<std::vector<ActionStep>> calls = fake.Calls();
    QCOMPARE(calls.size(), 1u);
    QCOMPARE(fake.Kinds().front(), ActionKind::Trash);
    QCOMPARE(StepsText(calls.front()), StepsText(AllMembers(), {}));

    QCOMPARE(result.icon, QMessageBox::Warning);
    const QString no_trash = ActionsController::ReasonText({ActionSkip::NoTrash, EACCES, {}});
    QVERIFY(no_trash.contains(QString::fromLocal8Bit(std::strerror(EACCES))));
    const QString indent = QStringLiteral("    ");
    QCOMPARE(result.text, (QStringList{
        QStringLiteral("4 個のファイルをゴミ箱に移動しました。"),
        QStringLiteral("5 個のファイルはそのままです："),
        QStringLiteral("調べたあとで変わっています。調べ直してください（1 個）"),
        indent + Q(tree_->Path("b/x.bin")),
        no_trash + QStringLiteral("（4 個）"),
        indent + Q(tree_->Path("a/z.bin")),
        indent + Q(tree_->Path("b/z.bin")),
        indent + Q(tree_->Path("c/z.bin")),
        indent + QStringLiteral("ほか 1 個")}.join(QLatin1Char('\n'))));

    QCOMPARE(acted.size(), 1);
    QCOMPARE(acted.front().at(0).value<std::shared_ptr<const Report>>(), report_);
    QCOMPARE(acted.front().at(1).value<ActionKind>(), ActionKind::Trash);
    QCOMPARE(PathsOf(acted.front().at(2).value<Members>()),
             PathsOf({At("a/x.bin"), At("c/x.bin"), At("a/y.bin"), At("b/y.bin")}));
    QVERIFY(!progress.isEmpty());
    QCOMPARE(progress.back().at(0).value<std::size_t>(), 9u);
    QCOMPARE(progress.back().at(1).value<std::size_t>(), 9u);
    QVERIFY(!controller.busy());
  }

  // A link goes from each member to the first copy of its class that is
  // not asked for; a member without a copy, or whose every copy is asked
  // for, is left before anything is done, and the question says so. When
  // no member can take a link, nothing is asked and nothing taken.
  void linkStepsGoToAKeptCopy() {
    FakeActions fake;
    ActionsController controller(&parent_, fake.Function());
    QSignalSpy acted(&controller, &ActionsController::actedOn);
    QSignalSpy finished(&controller, &ActionsController::finished);
    const Members asked{At("a/x.bin"), At("b/x.bin"), At("a/y.bin"), At("a/z.bin"),
                        At("b/z.bin"), At("c/z.bin"), At("d/z.bin")};
    QVERIFY(controller.Request(Kind::Link, report_, asked));
    QMessageBox* box = OpenBox();
    QVERIFY(box != nullptr);
    const Seen question = SeenOf(*box);
    QCOMPARE(question.icon, QMessageBox::Warning);
    QVERIFY(question.buttons.contains(kLinkButton));
    const QStringList lines = question.text.split(QLatin1Char('\n'));
    QCOMPARE(lines.value(0), QStringLiteral("2 個のファイル（5.9 kB）を、残すコピーへのハードリンクに置き換えますか？"));
    QVERIFY2(lines.value(1).contains(QStringLiteral("リンク")), qPrintable(question.text));
    QVERIFY(lines.contains(Q(tree_->Path("a/x.bin")) + QStringLiteral(" → ") + Q(tree_->Path("c/x.bin"))));
    QVERIFY(lines.contains(Q(tree_->Path("b/x.bin")) + QStringLiteral(" → ") + Q(tree_->Path("c/x.bin"))));
    QCOMPARE(lines.back(), QStringLiteral("ほかの 5 個のファイルにはこの操作ができないので、そのままにします。"));
    QVERIFY(ClickButton(*box, kLinkButton));
    const Seen result = AwaitResult(finished);

    QCOMPARE(fake.Calls().size(), 1u);
    QCOMPARE(fake.Kinds().front(), ActionKind::Link);
    QCOMPARE(StepsText(fake.Calls().front()),
             StepsText({At("a/x.bin"), At("b/x.bin")}, {At("c/x.bin"), At("c/x.bin")}));
    QCOMPARE(result.icon, QMessageBox::Warning);
    const QStringList result_lines = result.text.split(QLatin1Char('\n'));
    QCOMPARE(result_lines.value(0), QStringLiteral("2 個のファイルを残すコピーへのハードリンクに置き換えました。"));
    QCOMPARE(result_lines.value(1), QStringLiteral("5 個のファイルはそのままです："));
    QVERIFY(result_lines.contains(
        ActionsController::ReasonText({{}, 0, ActionsController::SkipReason::Own::NoCopy}) + QStringLiteral("（1 個）")));
    QVERIFY(result_lines.contains(
        ActionsController::ReasonText({{}, 0, ActionsController::SkipReason::Own::NoKeptCopy}) + QStringLiteral("（4 個）")));
    QCOMPARE(acted.size(), 1);
    QCOMPARE(acted.front().at(1).value<ActionKind>(), ActionKind::Link);

    // The kept copy is the first that stays, whichever it is.
    finished.clear();
    QVERIFY(controller.Request(Kind::Link, report_, {At("b/x.bin")}));
    box = OpenBox();
    QVERIFY(box != nullptr);
    QVERIFY(ClickButton(*box, kLinkButton));
    QCOMPARE(AwaitResult(finished).icon, QMessageBox::Information);
    QCOMPARE(StepsText(fake.Calls().back()), StepsText({At("b/x.bin")}, {At("a/x.bin")}));

    // Only members without a kept copy: the reason straight away.
    finished.clear();
    QVERIFY(controller.Request(Kind::Link, report_, {At("b/y.bin")}));
    const Seen alone = AwaitResult(finished);
    QCOMPARE(alone.icon, QMessageBox::Warning);
    QCOMPARE(alone.text, (QStringList{QStringLiteral("ハードリンクに置き換えられませんでした"), Q(tree_->Path("b/y.bin")),
                                      ActionsController::ReasonText({{}, 0, ActionsController::SkipReason::Own::NoCopy})}
                              .join(QLatin1Char('\n'))));
    QCOMPARE(fake.Calls().size(), 2u);
  }

  // A member trashed here is never the kept copy of a later link.
  void trashedMemberIsNeverKept() {
    FakeActions fake;
    ActionsController controller(&parent_, fake.Function());
    QSignalSpy finished(&controller, &ActionsController::finished);
    QVERIFY(controller.AskToTrash(report_, *At("a/z.bin")));
    QMessageBox* box = OpenBox();
    QVERIFY(box != nullptr);
    QVERIFY(ClickButton(*box, kTrashButton));
    const Seen done = AwaitResult(finished);
    QCOMPARE(done.icon, QMessageBox::Information);
    QCOMPARE(done.text, QStringLiteral("1 個のファイルをゴミ箱に移動しました。"));

    finished.clear();
    QVERIFY(controller.Request(Kind::Link, report_, {At("c/z.bin")}));
    box = OpenBox();
    QVERIFY(box != nullptr);
    QVERIFY(ClickButton(*box, kLinkButton));
    AwaitResult(finished);
    QCOMPARE(StepsText(fake.Calls().back()), StepsText({At("c/z.bin")}, {At("b/z.bin")}));
  }

  // One line's trash: its path and the layer's reason when it was left.
  void singleMemberLeftTellsWhy() {
    FakeActions fake;
    fake.Answer(At("b/y.bin"), ActionSkip::Unreachable, ENOENT);
    ActionsController controller(&parent_, fake.Function());
    QSignalSpy acted(&controller, &ActionsController::actedOn);
    QSignalSpy finished(&controller, &ActionsController::finished);
    QVERIFY(controller.AskToTrash(report_, *At("b/y.bin")));
    QMessageBox* box = OpenBox();
    QVERIFY(box != nullptr);
    QCOMPARE(box->text(), QStringLiteral("1 個のファイル（%1）をゴミ箱に移動しますか？\n\n%2")
                              .arg(QLocale().formattedDataSize(20, 1, QLocale::DataSizeTraditionalFormat),
                                   Q(tree_->Path("b/y.bin"))));
    QVERIFY(ClickButton(*box, kTrashButton));
    const Seen result = AwaitResult(finished);
    QCOMPARE(result.icon, QMessageBox::Warning);
    const QString reason = ActionsController::ReasonText({ActionSkip::Unreachable, ENOENT, {}});
    QVERIFY(reason.contains(QString::fromLocal8Bit(std::strerror(ENOENT))));
    QCOMPARE(result.text, QStringLiteral("ゴミ箱に移動できませんでした\n") + Q(tree_->Path("b/y.bin")) +
                              QLatin1Char('\n') + reason);
    QVERIFY(acted.isEmpty());
  }

  // While the work runs the event loop goes on (the progress arrives), a
  // second request is refused with a reason and asks nothing; the work
  // ends when the gate opens, and the next request is taken. A stop leaves
  // the steps not begun, told as such.
  void busyRefusesAndStopLeavesTheRest() {
    FakeActions fake;
    fake.BlockAfter(1);
    ActionsController controller(&parent_, fake.Function());
    QSignalSpy progress(&controller, &ActionsController::progress);
    QSignalSpy refused(&controller, &ActionsController::refused);
    QSignalSpy finished(&controller, &ActionsController::finished);
    const Members x{At("a/x.bin"), At("b/x.bin"), At("c/x.bin")};
    QVERIFY(controller.Request(Kind::Trash, report_, x));
    QMessageBox* box = OpenBox();
    QVERIFY(box != nullptr);
    // Asked, not yet answered: busy already.
    QVERIFY(!controller.AskToTrash(report_, *At("a/y.bin")));
    QCOMPARE(refused.size(), 1);
    QVERIFY(ClickButton(*box, kTrashButton));
    QVERIFY(fake.WaitBlocked());
    QTRY_VERIFY_WITH_TIMEOUT(!progress.isEmpty() && progress.back().at(0).value<std::size_t>() == 1, kWaitMs);

    QVERIFY(controller.busy());
    QVERIFY(!controller.Request(Kind::Link, report_, {At("a/z.bin")}));
    QCOMPARE(refused.size(), 2);
    QVERIFY(!refused.back().at(0).toString().isEmpty());
    QVERIFY(OpenBoxNow() == nullptr);
    fake.Open();
    QCOMPARE(AwaitResult(finished).text, QStringLiteral("3 個のファイルをゴミ箱に移動しました。"));
    QCOMPARE(fake.Calls().size(), 1u);
    QVERIFY(!controller.busy());

    finished.clear();
    fake.BlockAfter(1);
    QVERIFY(controller.Request(Kind::Trash, report_, x));
    box = OpenBox();
    QVERIFY(box != nullptr);
    QVERIFY(ClickButton(*box, kTrashButton));
    QVERIFY(fake.WaitBlocked());
    controller.Stop();
    const Seen result = AwaitResult(finished);
    QVERIFY(fake.Stopped());
    QCOMPARE(fake.Calls().size(), 2u);
    QCOMPARE(result.text.section(QLatin1Char('\n'), 0, 2),
             QStringLiteral("1 個のファイルをゴミ箱に移動しました。\n2 個のファイルはそのままです：\n") +
                 ActionsController::ReasonText({{}, 0, ActionsController::SkipReason::Own::NotReached}) +
                 QStringLiteral("（2 個）"));
    QVERIFY(!controller.busy());
  }

  // Destroyed while a step is under way: the step is stopped and waited
  // for, and nothing is shown or told afterwards.
  void destroyedWhileWorking() {
    FakeActions fake;
    fake.BlockAfter(0);
    auto controller = std::make_unique<ActionsController>(&parent_, fake.Function());
    QSignalSpy acted(controller.get(), &ActionsController::actedOn);
    QVERIFY(controller->Request(Kind::Trash, report_, {At("a/x.bin")}));
    QMessageBox* box = OpenBox();
    QVERIFY(box != nullptr);
    QVERIFY(ClickButton(*box, kTrashButton));
    QVERIFY(fake.WaitBlocked());
    controller.reset();
    QVERIFY(fake.Stopped());
    QCoreApplication::processEvents();
    QVERIFY(OpenBoxNow() == nullptr);
    QVERIFY(acted.isEmpty());
  }

  // Destroyed while asking: the question goes with it.
  void destroyedWhileAsking() {
    FakeActions fake;
    auto controller = std::make_unique<ActionsController>(&parent_, fake.Function());
    QVERIFY(controller->Request(Kind::Trash, report_, {At("a/x.bin")}));
    QPointer<QMessageBox> box = OpenBox();
    QVERIFY(box != nullptr);
    controller.reset();
    QVERIFY(box == nullptr);
    QVERIFY(fake.Calls().empty());
  }

  // The real action layer, into the trash the environment names: the file
  // leaves its folder for the trash's files/, with its .trashinfo.
  void trashesIntoTheRealTrash() {
    FixtureTree tree({{"root/a/dup.txt", 5}, {"root/b/dup.txt", 5}});
    ScanListener quiet;
    const std::shared_ptr<const Report> report =
        RunScan(MakeScanRequest(tree.Path("root"), {}), quiet).report;
    QVERIFY(report != nullptr && report->group_count() == 1);
    const Member& member = report->Members(0)[0];
    std::string path;
    report->AppendFilePath(member, path);
    QCOMPARE(path, tree.Path("root/a/dup.txt"));

    ActionsController controller(&parent_);
    QSignalSpy acted(&controller, &ActionsController::actedOn);
    QSignalSpy finished(&controller, &ActionsController::finished);
    QVERIFY(controller.AskToTrash(report, member));
    QMessageBox* box = OpenBox();
    QVERIFY(box != nullptr);
    QVERIFY(ClickButton(*box, kTrashButton));
    const Seen result = AwaitResult(finished);
    QCOMPARE(result.icon, QMessageBox::Information);
    QCOMPARE(acted.size(), 1);

    const std::string trash = home_.path().toStdString() + "/data/Trash";
    QVERIFY(NamesIn(tree.Path("root/a")).empty());
    QCOMPARE(NamesIn(tree.Path("root/b")), std::vector<std::string>{"dup.txt"});
    QCOMPARE(NamesIn(trash + "/files"), std::vector<std::string>{"dup.txt"});
    QCOMPARE(NamesIn(trash + "/info"), std::vector<std::string>{"dup.txt.trashinfo"});
    QVERIFY(ReadFile(trash + "/info/dup.txt.trashinfo").find("Path=" + tree.Path("root/a/dup.txt")) !=
            std::string::npos);
  }

 private:
  const Member* At(const std::string& relative) const {
    const std::string wanted = tree_->Path(relative);
    for (std::size_t g = 0; g < report_->group_count(); ++g) {
      for (const Member& member : report_->Members(g)) {
        std::string path;
        report_->AppendFilePath(member, path);
        if (path == wanted) return &member;
      }
    }
    return nullptr;
  }

  Members AllMembers() const {
    Members all;
    for (const FixtureRow& row : kRows) all.push_back(At(row.path));
    // In the report's order: by group (x, y, z), then by line.
    std::sort(all.begin(), all.end(), std::less<const Member*>());
    return all;
  }

  QStringList PathsOf(const Members& members) const {
    QStringList paths;
    for (const Member* member : members) {
      std::string path;
      report_->AppendFilePath(*member, path);
      paths << Q(path);
    }
    return paths;
  }

  // Steps as "member → kept" lines ("member" alone without a kept copy).
  QStringList StepsText(const std::vector<ActionStep>& steps) const {
    QStringList lines;
    for (const ActionStep& step : steps) {
      lines << PathsOf({step.member}).front() +
                   (step.kept != nullptr ? QStringLiteral(" → ") + PathsOf({step.kept}).front() : QString());
    }
    return lines;
  }
  QStringList StepsText(const Members& members, const Members& kept) const {
    std::vector<ActionStep> steps;
    for (std::size_t k = 0; k < members.size(); ++k) {
      steps.push_back({members[k], k < kept.size() ? kept[k] : nullptr});
    }
    return StepsText(steps);
  }

  static QMessageBox* OpenBoxNow() {
    auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
    return box != nullptr && box->isVisible() ? box : nullptr;
  }

  // Waits for the request to end, reads the result shown and closes it.
  static Seen AwaitResult(QSignalSpy& finished) {
    if (finished.isEmpty() && !finished.wait(kWaitMs)) return {};
    QMessageBox* box = OpenBox();
    if (box == nullptr) return {};
    const Seen seen = SeenOf(*box);
    Press(*box, Qt::Key_Return);
    if (!QTest::qWaitFor([] { return OpenBoxNow() == nullptr; }, kWaitMs)) return {};
    return seen;
  }

  QTemporaryDir home_;
  std::unique_ptr<FixtureTree> tree_;
  std::shared_ptr<const Report> report_;
  QWidget parent_;
};

}  // namespace
}  // namespace vorlex::test

QTEST_MAIN(vorlex::test::ActionsControllerTest)
#include "actions_controller_test.moc"
