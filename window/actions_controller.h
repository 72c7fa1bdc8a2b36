// ActionsController: the window's "Move to Trash" and "Hard link to the
// kept copy" on members of a report.
//
// A request goes through three steps. First the members that cannot take
// the action are set aside, each with its reason (a link needs a
// byte-identical namesake that stays). Then one question, whose default
// answer is Cancel, says what is about to happen: how many files, how many
// bytes, the first few paths. Only then are the steps taken, on a thread of
// the controller's own, through the action layer (TakeActions), which finds
// each member again through directory handles and acts on nothing that is
// not the file the scan saw. When the work is over, a message tells what
// was done and why the rest was left, and actedOn names the members acted
// upon.
//
// One request at a time: another one, while a question is open or the work
// runs, is refused.
#pragma once

#include <QObject>
#include <QPointer>
#include <QString>
#include <QWidget>

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <stop_token>
#include <thread>
#include <unordered_set>
#include <vector>

#include "actions/file_actions.h"
#include "analysis/report.h"

class QMessageBox;

namespace vorlex {

class ActionsController : public QObject {
  Q_OBJECT

 public:
  // Takes the steps, on the controller's thread; `options` carries the
  // kind, the trash the environment names, the progress and the stop.
  // TakeActions when empty.
  using TakeActionsFunction = std::function<std::vector<ActionResult>(
      const Report& report, std::span<const ActionStep> steps, const ActionOptions& options)>;

  // Why a member asked for was left as it was.
  struct SkipReason {
    // The controller's own reasons.
    enum class Own : std::uint8_t {
      None,        // the action layer's: `skip` and `error`
      NoCopy,      // a link for a member with no byte-identical namesake
      NoKeptCopy,  // a link for a member whose every copy is asked for too
      NotReached,  // the work stopped before its turn
    };
    ActionSkip skip = ActionSkip::None;
    int error = 0;
    Own own = Own::None;
  };

  // The questions and messages open over `dialog_parent`'s window.
  explicit ActionsController(QWidget* dialog_parent, TakeActionsFunction take_actions = {},
                             QObject* parent = nullptr);
  // Stops the work, if any, and waits for the step under way to end.
  ~ActionsController() override;
  ActionsController(const ActionsController&) = delete;
  ActionsController& operator=(const ActionsController&) = delete;

  // Asks to act on `members` (of `report`, in any order, each counted
  // once): returns false, and tells `refused`, while another request is
  // asked or taken; false too for no member of `report`. The question
  // opens on the event loop and the rest follows from the answer; when no
  // member can take the action, only the result is shown.
  bool Request(ActionKind kind, std::shared_ptr<const Report> report,
               std::vector<const Member*> members);
  // One member to the trash, as a line's menu asks.
  bool AskToTrash(std::shared_ptr<const Report> report, const Member& member);

  // Whether a question is open or the work runs.
  bool busy() const { return state_ != State::Idle; }
  // Asks the work under way to stop after the step it is taking; the steps
  // not begun are told as left.
  void Stop();

  // The one wording of every reason, for a person.
  static QString ReasonText(const SkipReason& reason);

 signals:
  // The work's progress: `done` of `total` steps taken.
  void progress(std::size_t done, std::size_t total);
  // A request was refused: `text` says why, for a status line.
  void refused(const QString& text);
  // The members of `report` the work acted upon (trashed, or replaced by a
  // link to their kept copy), in the report's order; told once the result
  // is shown, and only when there is at least one.
  void actedOn(std::shared_ptr<const Report> report, ActionKind kind,
               std::vector<const Member*> members);
  // A request is over: declined, or done and its result shown.
  void finished();

 private:
  enum class State : std::uint8_t { Idle, Asking, Working };

  struct Skipped {
    const Member* member = nullptr;
    SkipReason reason;
  };

  // What one request is about, from the question to the result.
  struct Job {
    ActionKind kind = ActionKind::Trash;
    std::shared_ptr<const Report> report;
    std::vector<ActionStep> steps;
    std::vector<Skipped> skipped;  // set aside before anything was done
    std::int64_t bytes = 0;        // of the members of the steps
  };

  Job Plan(ActionKind kind, std::shared_ptr<const Report> report,
           std::vector<const Member*> members);
  void Ask();
  void Start();
  void Finish(std::vector<ActionResult> results, QString failure);
  void ShowResult(const std::vector<const Member*>& done, const QString& failure);
  QString QuestionText() const;
  QString PathText(const Member& member) const;
  void PostProgress();

  QPointer<QWidget> dialog_parent_;
  TakeActionsFunction take_actions_;
  State state_ = State::Idle;
  Job job_;
  // The question while it is open.
  QPointer<QMessageBox> question_;
  // The members of `trashed_report_` this controller moved to the trash:
  // never a kept copy for a link afterwards.
  std::weak_ptr<const Report> trashed_report_;
  std::unordered_set<const Member*> trashed_;

  // Shared with the thread: the steps taken so far, and whether a progress
  // report is on its way to the event loop (one at a time, however fast
  // the steps go).
  std::atomic<std::size_t> steps_done_{0};
  std::atomic<bool> progress_posted_{false};
  std::stop_source stop_;
  std::thread worker_;
};

}  // namespace vorlex
