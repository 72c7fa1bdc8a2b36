/*
 * Carries one file action from request to result: Request filters and plans the members (Plan),
 * Ask opens a window-modal question, Start runs the chosen TakeActionsFunction on a thread of its
 * own, and Finish, queued back to the event loop, joins that thread, merges its results with the
 * members set aside, shows the message and emits actedOn and finished. state_ moves from Idle to
 * Asking to Working and back to Idle, and job_ holds the request throughout. Only atomics, the
 * stop token and copies of the job reach the worker. Members are compared by address, which puts
 * them in the report's order, and trashed_ remembers trashed members across requests on the same
 * report.
 */
#include "window/actions_controller.h"

#include <QMessageBox>
#include <QMetaObject>
#include <QPushButton>
#include <QStringList>

#include <algorithm>
#include <cstring>
#include <exception>
#include <functional>
#include <string>
#include <system_error>
#include <utility>

#include "window/application_title.h"
#include "window/report_table_model.h"

namespace vorlex {
namespace {

// The question shows this many paths, the result this many of each reason.
constexpr std::size_t kPathsAsked = 5;
constexpr std::size_t kPathsPerReason = 3;

const QString kIndent = QStringLiteral("    ");

QString FromBytes(std::string_view bytes) {
  return QString::fromUtf8(bytes.data(), static_cast<qsizetype>(bytes.size()));
}

// Decoded with the locale's encoding, the encoding strerror's text comes in.
QString SystemText(int error) { return QString::fromLocal8Bit(std::strerror(error)); }

// The members of the group `member` belongs to.
std::span<const Member> GroupOf(const Report& report, const Member& member) {
  // Binary search for the last group whose first member's address is not above `member`'s; it
  // relies on the groups lying in one array in order. With groups starting at members 0, 3 and 5
  // and `member` at 4: middle 1 starts at 3, so low becomes 1; middle 2 starts at 5, so high
  // becomes 2, and group 1 is returned. With no group it returns Members(0), so callers check
  // group_count first.
  std::size_t low = 0;
  std::size_t high = report.group_count();
  while (high - low > 1) {
    const std::size_t middle = low + (high - low) / 2;
    // std::less_equal gives a total order over any pointers, so a member of another report
    // compares without the unspecified result of the built-in operators.
    if (std::less_equal<const Member*>()(report.Members(middle).data(), &member)) {
      low = middle;
    } else {
      high = middle;
    }
  }
  return report.Members(low);
}

bool InReport(const Report& report, const Member* member) {
  // Without this check, GroupOf would ask an empty report for group 0.
  if (report.group_count() == 0) return false;
  const std::span<const Member> group = GroupOf(report, *member);
  // The group found is only the nearest by start address; the member must also lie before its end,
  // so a pointer past the last group or into another array is rejected.
  return std::less_equal<const Member*>()(group.data(), member) &&
         std::less<const Member*>()(member, group.data() + group.size());
}

// The default when the controller is given no function: the action layer itself.
std::vector<ActionResult> TakeActionsOnDisk(const Report& report, std::span<const ActionStep> steps,
                                            const ActionOptions& options) {
  return TakeActions(report, steps, options);
}

}  // namespace

// An empty take_actions falls back to TakeActionsOnDisk, so take_actions_ is never empty when
// Start copies it.
ActionsController::ActionsController(QWidget* dialog_parent, TakeActionsFunction take_actions,
                                     QObject* parent)
    : QObject(parent),
      dialog_parent_(dialog_parent),
      take_actions_(take_actions ? std::move(take_actions) : TakeActionsOnDisk) {}

ActionsController::~ActionsController() {
  // The question's handlers are cut first, so deleting it here neither emits finished nor resets
  // job_ while the controller is being destroyed.
  if (question_ != nullptr) {
    disconnect(question_, nullptr, this, nullptr);
    delete question_.data();
  }
  // Stop comes before join: the token reaches TakeActions through options.stop, so join waits only
  // for the step under way.
  stop_.request_stop();
  if (worker_.joinable()) worker_.join();
}

bool ActionsController::Request(ActionKind kind, std::shared_ptr<const Report> report,
                                std::vector<const Member*> members) {
  // Checked before the null report, so a busy controller always tells refused.
  if (busy()) {
    emit refused(tr("ほかのファイル操作の途中です。終わってからもう一度どうぞ。"));
    return false;
  }
  if (report == nullptr) return false;
  job_ = Plan(kind, std::move(report), std::move(members));
  // Both lists are empty only when no member given belonged to the report; job_ is reset so
  // nothing of it lingers.
  if (job_.steps.empty() && job_.skipped.empty()) {
    job_ = Job();
    return false;
  }
  if (job_.steps.empty()) {
    // Nothing can be done: no question, only why.
    Finish({}, QString());
    return true;
  }
  // Returns at once: the answer comes through the box's signals on the event loop.
  Ask();
  return true;
}

bool ActionsController::AskToTrash(std::shared_ptr<const Report> report, const Member& member) {
  return Request(ActionKind::Trash, std::move(report), {&member});
}

void ActionsController::Stop() {
  // Ignored unless work runs; Start makes a fresh stop_source anyway.
  if (state_ == State::Working) stop_.request_stop();
}

ActionsController::Job ActionsController::Plan(ActionKind kind, std::shared_ptr<const Report> report,
                                               std::vector<const Member*> members) {
  Job job;
  job.kind = kind;
  job.report = std::move(report);
  const Report& shown = *job.report;
  // The report's members lie in one array in the report's order: sorted by
  // address, they are in that order, and each once.
  std::erase_if(members, [&](const Member* member) { return member == nullptr || !InReport(shown, member); });
  std::sort(members.begin(), members.end(), std::less<const Member*>());
  members.erase(std::unique(members.begin(), members.end()), members.end());

  // trashed_ is about one report only: a different report, or the old one gone (lock gives null),
  // clears it, so old addresses are never compared with new members.
  if (trashed_report_.lock() != job.report) {
    trashed_.clear();
    trashed_report_ = job.report;
  }
  // Searches the sorted, deduplicated list, hence binary_search.
  auto asked = [&](const Member& member) {
    return std::binary_search(members.begin(), members.end(), &member, std::less<const Member*>());
  };
  for (const Member* member : members) {
    const Member* kept = nullptr;
    if (kind == ActionKind::Link) {
      // Without compared contents there is no copy class; copy 0 is taken as no byte-identical
      // namesake.
      const std::uint32_t copy = shown.compared_contents() ? shown.CopyOf(*member).copy : 0;
      if (copy == 0) {
        job.skipped.push_back({member, {ActionSkip::None, 0, SkipReason::Own::NoCopy}});
        continue;
      }
      // The copy kept is the first of its class that stays: one not asked
      // for, nor moved to the trash since the scan.
      for (const Member& other : GroupOf(shown, *member)) {
        if (shown.CopyOf(other).copy == copy && !asked(other) && !trashed_.contains(&other)) {
          kept = &other;
          break;
        }
      }
      if (kept == nullptr) {
        job.skipped.push_back({member, {ActionSkip::None, 0, SkipReason::Own::NoKeptCopy}});
        continue;
      }
    }
    // For Trash, kept stays null; for Link it is the copy the member is to become a link to.
    job.steps.push_back({member, kept});
    // Only the steps are summed, not the members set aside, for the size the question shows.
    job.bytes += member->facts.size;
  }
  return job;
}

QString ActionsController::PathText(const Member& member) const {
  std::string path;
  job_.report->AppendFilePath(member, path);
  return FromBytes(path);
}

QString ActionsController::QuestionText() const {
  // %Ln takes an int count for its plural forms, hence the cast.
  const auto count = static_cast<int>(job_.steps.size());
  QStringList lines;
  if (job_.kind == ActionKind::Trash) {
    lines << tr("%Ln 個のファイル（%1）をゴミ箱に移動しますか？", "", count).arg(ReadableBytes(job_.bytes));
  } else {
    lines << tr("%Ln 個のファイル（%1）を、残すコピーへのハードリンクに置き換えますか？", "", count)
                 .arg(ReadableBytes(job_.bytes))
          << tr("どのファイルも、同じ中身の残すコピーへのリンクになります（→ の右が残すコピー）。");
  }
  lines << QString();
  // With 8 steps the question lists 5 paths, then a line counting 3 others.
  for (std::size_t k = 0; k < job_.steps.size() && k < kPathsAsked; ++k) {
    const ActionStep& step = job_.steps[k];
    // A link step shows as member → kept copy; a trash step as its path alone.
    lines << (step.kept == nullptr ? PathText(*step.member)
                                   : tr("%1 → %2").arg(PathText(*step.member), PathText(*step.kept)));
  }
  if (job_.steps.size() > kPathsAsked) {
    lines << tr("ほか %Ln 個", "", static_cast<int>(job_.steps.size() - kPathsAsked));
  }
  if (!job_.skipped.empty()) {
    lines << QString()
          << tr("ほかの %Ln 個のファイルにはこの操作ができないので、そのままにします。", "",
                static_cast<int>(job_.skipped.size()));
  }
  return lines.join(QLatin1Char('\n'));
}

void ActionsController::Ask() {
  state_ = State::Asking;
  // A warning whose default is Cancel: Enter and Escape both leave the
  // files as they are.
  auto* box = new QMessageBox(QMessageBox::Warning, ApplicationTitle(), QuestionText(),
                              QMessageBox::Cancel, dialog_parent_);
  // Plain text, so file names with markup characters show as they are.
  box->setTextFormat(Qt::PlainText);
  // The box deletes itself once answered, which is why the finished handler cuts the destroyed
  // one.
  box->setAttribute(Qt::WA_DeleteOnClose);
  QPushButton* act = box->addButton(
      job_.kind == ActionKind::Trash ? tr("ゴミ箱に移動") : tr("リンクに置き換え"), QMessageBox::AcceptRole);
  box->setDefaultButton(QMessageBox::Cancel);
  box->setEscapeButton(QMessageBox::Cancel);
  // A QPointer, so question_ turns null by itself if the box is deleted elsewhere.
  question_ = box;
  connect(box, &QDialog::finished, this, [this, box, act] {
    question_ = nullptr;
    // Cut before the box deletes itself on close; otherwise the destroyed handler below would
    // reset job_ and emit finished a second time, even while Start's work runs.
    disconnect(box, nullptr, this, nullptr);
    // Only the act button starts the work; Cancel, Escape or closing the box all decline.
    if (box->clickedButton() == act) {
      Start();
      return;
    }
    state_ = State::Idle;
    job_ = Job();
    emit finished();
  });
  // Gone without an answer (its window closed under it): declined.
  connect(box, &QObject::destroyed, this, [this] {
    question_ = nullptr;
    state_ = State::Idle;
    job_ = Job();
    emit finished();
  });
  // open() is window-modal and returns at once, so the event loop keeps running.
  box->open();
}

void ActionsController::PostProgress() {
  // Called on the worker thread: the exchange lets only one queued report be pending, so a fast
  // run of steps posts few events, each reading the latest count.
  if (progress_posted_.exchange(true)) return;
  QMetaObject::invokeMethod(
      this,
      [this] {
        // Cleared before the count is read, so a step finished after this read posts again.
        progress_posted_.store(false);
        // Dropped once Finish has run, so a late report never follows the final one.
        if (state_ == State::Working) emit progress(steps_done_.load(), job_.steps.size());
      },
      Qt::QueuedConnection);
}

void ActionsController::Start() {
  state_ = State::Working;
  // A fresh source: a stop_source once stopped stays stopped, so the last request's Stop would
  // otherwise end this one at once.
  stop_ = std::stop_source();
  steps_done_.store(0);
  progress_posted_.store(false);
  ActionOptions options;
  options.kind = job_.kind;
  // Read here, on the event loop's thread: the environment is not the
  // thread's to read.
  options.trash = TrashSettingFromEnvironment();
  options.stop = stop_.get_token();
  // Runs on the worker thread and touches only atomics before posting to the event loop.
  options.progress = [this](std::size_t done) {
    steps_done_.store(done);
    PostProgress();
  };
  // Tells 0 of the total before the thread starts, so progress shows even if no step ever reports.
  emit progress(0, job_.steps.size());
  try {
    // The lambda holds its own copies of the function, the report's shared_ptr, the steps and the
    // options, so the report stays alive for the whole run.
    worker_ = std::thread([this, take = take_actions_, report = job_.report, steps = job_.steps,
                           options = std::move(options)] {
      std::vector<ActionResult> results;
      QString failure;
      // Exceptions are turned into text: one escaping the thread's function would call
      // std::terminate.
      try {
        results = take(*report, steps, options);
      } catch (const std::exception& error) {
        failure = QString::fromLocal8Bit(error.what());
      } catch (...) {
        failure = QStringLiteral("?");
      }
      // The last thing the thread does: the event loop joins it then.
      QMetaObject::invokeMethod(
          this,
          [this, results = std::move(results), failure = std::move(failure)]() mutable {
            Finish(std::move(results), std::move(failure));
          },
          Qt::QueuedConnection);
    });
  } catch (const std::system_error& error) {
    Finish({}, QString::fromLocal8Bit(error.what()));
  }
}

void ActionsController::Finish(std::vector<ActionResult> results, QString failure) {
  // Joins the worker that queued this call, which has nothing left to run, or does nothing when
  // Finish comes straight from Request or a failed Start.
  if (worker_.joinable()) worker_.join();
  std::vector<const Member*> done;
  std::vector<Skipped> skipped = std::move(job_.skipped);
  for (const ActionResult& result : results) {
    if (result.skip == ActionSkip::None) {
      done.push_back(result.member);
    } else {
      skipped.push_back({result.member, {result.skip, result.error, SkipReason::Own::None}});
    }
  }
  // Steps from the number of results on are told as not reached: with 10 steps and 4 results after
  // a stop, steps 4 to 9 are.
  for (std::size_t k = results.size(); k < job_.steps.size(); ++k) {
    skipped.push_back({job_.steps[k].member, {ActionSkip::None, 0, SkipReason::Own::NotReached}});
  }
  // Only trashed members join trashed_, so Plan never picks them as a kept copy afterwards.
  if (job_.kind == ActionKind::Trash) trashed_.insert(done.begin(), done.end());
  // A last progress with the count of results; none when there was no step.
  if (!job_.steps.empty()) emit progress(results.size(), job_.steps.size());

  // Told in the report's order, whatever order the steps came back in.
  std::sort(done.begin(), done.end(), std::less<const Member*>());
  // stable_sort keeps equal entries in the order they were added: planned skips first, then the
  // action layer's.
  std::stable_sort(skipped.begin(), skipped.end(), [](const Skipped& a, const Skipped& b) {
    return std::less<const Member*>()(a.member, b.member);
  });
  // ShowResult reads the skipped list from job_, so it is put back first.
  job_.skipped = std::move(skipped);
  ShowResult(done, failure);

  // job_ is emptied and state_ set to Idle before the signals, so a slot may call Request again
  // without being refused.
  const Job job = std::exchange(job_, Job());
  state_ = State::Idle;
  if (!done.empty()) emit actedOn(job.report, job.kind, std::move(done));
  emit finished();
}

void ActionsController::ShowResult(const std::vector<const Member*>& done, const QString& failure) {
  const bool trash = job_.kind == ActionKind::Trash;
  const std::vector<Skipped>& skipped = job_.skipped;
  QStringList lines;
  if (done.empty() && skipped.size() == 1 && failure.isEmpty()) {
    // One file, left as it was: which, and why.
    lines << (trash ? tr("ゴミ箱に移動できませんでした") : tr("ハードリンクに置き換えられませんでした"))
          << PathText(*skipped.front().member) << ReasonText(skipped.front().reason);
  } else {
    const auto count = static_cast<int>(done.size());
    lines << (trash ? tr("%Ln 個のファイルをゴミ箱に移動しました。", "", count)
                    : tr("%Ln 個のファイルを残すコピーへのハードリンクに置き換えました。", "", count));
    if (!skipped.empty()) {
      lines << tr("%Ln 個のファイルはそのままです：", "", static_cast<int>(skipped.size()));
      // The reasons in the order their first member comes in the report.
      struct Reason {
        QString text;
        std::size_t count = 0;
        QStringList paths;
      };
      std::vector<Reason> reasons;
      // Reasons are grouped by their wording; a reason with 5 files lists 3 paths and a line
      // counting 2 others.
      for (const Skipped& left : skipped) {
        const QString text = ReasonText(left.reason);
        auto reason = std::find_if(reasons.begin(), reasons.end(),
                                   [&](const Reason& r) { return r.text == text; });
        if (reason == reasons.end()) reason = reasons.insert(reasons.end(), Reason{text, 0, {}});
        if (++reason->count <= kPathsPerReason) reason->paths << PathText(*left.member);
      }
      for (const Reason& reason : reasons) {
        lines << tr("%1（%Ln 個）", "", static_cast<int>(reason.count)).arg(reason.text);
        for (const QString& path : reason.paths) lines << kIndent + path;
        if (reason.count > kPathsPerReason) {
          lines << kIndent + tr("ほか %Ln 個", "", static_cast<int>(reason.count - kPathsPerReason));
        }
      }
    }
    if (!failure.isEmpty()) lines << tr("作業が途中で止まりました：%1").arg(failure);
  }
  // Information only when every step was done; any skip or failure makes it a warning.
  const bool all_done = skipped.empty() && failure.isEmpty();
  auto* box = new QMessageBox(all_done ? QMessageBox::Information : QMessageBox::Warning,
                              ApplicationTitle(), lines.join(QLatin1Char('\n')), QMessageBox::Ok,
                              dialog_parent_);
  box->setTextFormat(Qt::PlainText);
  box->setAttribute(Qt::WA_DeleteOnClose);
  // Not waited on: the message stays open while the controller is already idle.
  box->open();
}

QString ActionsController::ReasonText(const SkipReason& reason) {
  // The controller's own reasons come first; Own::None passes on to the action layer's skip.
  switch (reason.own) {
    case SkipReason::Own::NoCopy:
      return tr("同じ中身の同名ファイルがありません");
    case SkipReason::Own::NoKeptCopy:
      return tr("同じ中身のファイルがすべて選ばれていて、残すコピーがありません");
    case SkipReason::Own::NotReached:
      return tr("作業が止まったので、手を付けていません");
    case SkipReason::Own::None:
      break;
  }
  switch (reason.skip) {
    case ActionSkip::ChangedSinceScan:
      return tr("調べたあとで変わっています。調べ直してください");
    case ActionSkip::Unreachable:
      return tr("そのフォルダーを調べたときのようには開けません（%1）").arg(SystemText(reason.error));
    case ActionSkip::NoTrash:
      return tr("そのファイルシステムに使えるゴミ箱がありません（%1）").arg(SystemText(reason.error));
    case ActionSkip::OtherFileSystem:
      return tr("残すコピーとは別のファイルシステムにあります");
    case ActionSkip::ContentsDiffer:
      return tr("このファイルか残すコピーの中身が、比べたときと違います");
    case ActionSkip::AlreadyLinked:
      return tr("すでに残すコピーと同じファイルです");
    case ActionSkip::Kept:
      return tr("残すファイルです");
    case ActionSkip::Failed:
    case ActionSkip::None:
      break;
  }
  // Failed and None end here: the system's error text, or a generic refusal when error is 0.
  return reason.error != 0 ? SystemText(reason.error) : tr("システムが受け付けませんでした");
}

}  // namespace vorlex
