#include "window/scan_job.h"

#include <QCoreApplication>
#include <QEvent>
#include <QMetaObject>

#include <optional>
#include <utility>

#include "scan/scan.h"

namespace vorlex {
namespace {

QEvent::Type DoneEventType() {
  static const auto type = static_cast<QEvent::Type>(QEvent::registerEventType());
  return type;
}

}  // namespace

// Lives on the owner's thread. Queued calls to it run there; once the job
// has been stopped (Mute) the scan's events do nothing, once it has gone
// (Detach) its end does nothing either, and the mailbox deletes itself when
// they have been dropped.
class ScanJob::Mailbox : public QObject {
 public:
  Mailbox(ScanJob* job, QObject* owner) : QObject(owner), job_(job) {}

  bool listening() const { return job_ != nullptr && !muted_; }
  void Mute() { muted_ = true; }
  void Detach() {
    job_ = nullptr;
    deleteLater();
  }

 protected:
  bool event(QEvent* event) override {
    if (event->type() != DoneEventType()) return QObject::event(event);
    if (job_ != nullptr) {
      // `done` may destroy the job, and with it its own copy of `done`.
      const std::function<void()> done = job_->done_;
      done();
    }
    return true;
  }

 private:
  ScanJob* job_;
  bool muted_ = false;
};

// The scan's listener, on the scan's thread: queues each event for the
// display, holding progress back as described in the header.
class ScanJob::Relay final : public ScanListener {
 public:
  Relay(Mailbox* mailbox, ScanListener& display) : mailbox_(mailbox), display_(display) {}

  void ScanStarted(const ScanRequest& /*request*/) override {}
  void WalkProgress(std::int64_t files, std::int64_t directories) override {
    Hold({true, AnalysisPhase::FirstLetterSort, files, directories});
  }
  void WalkFinished(std::int64_t files) override {
    Tell([files](ScanListener& display) { display.WalkFinished(files); });
  }
  void PhaseStarted(AnalysisPhase phase, std::int64_t size) override {
    Tell([phase, size](ScanListener& display) { display.PhaseStarted(phase, size); });
  }
  void PhaseProgress(AnalysisPhase phase, std::int64_t position) override {
    Hold({false, phase, position, 0});
  }
  void ReportReady(const std::shared_ptr<const Report>& report) override {
    Tell([report](ScanListener& display) { display.ReportReady(report); });
  }

  // Tells the progress held back, if any.
  void Flush() {
    if (!held_) return;
    const Progress progress = *held_;
    held_.reset();
    TellProgress(progress);
  }

 private:
  struct Progress {
    bool walk;  // WalkProgress(first, second), else PhaseProgress(phase, first)
    AnalysisPhase phase;
    std::int64_t first;
    std::int64_t second;
  };

  template <typename Event>
  void Post(Event event) {
    QMetaObject::invokeMethod(
        mailbox_,
        [mailbox = mailbox_, &display = display_, event = std::move(event)] {
          if (mailbox->listening()) event(display);
        },
        Qt::QueuedConnection);
  }

  template <typename Event>
  void Tell(Event event) {
    Flush();
    Post(std::move(event));
  }

  void Hold(const Progress& progress) {
    if (told_progress_ && Clock::now() - last_progress_ < kProgressInterval) {
      held_ = progress;
      return;
    }
    held_.reset();
    TellProgress(progress);
  }

  void TellProgress(const Progress& progress) {
    last_progress_ = Clock::now();
    told_progress_ = true;
    if (progress.walk) {
      Post([progress](ScanListener& display) {
        display.WalkProgress(progress.first, progress.second);
      });
    } else {
      Post([progress](ScanListener& display) {
        display.PhaseProgress(progress.phase, progress.first);
      });
    }
  }

  using Clock = std::chrono::steady_clock;
  Mailbox* mailbox_;
  ScanListener& display_;
  std::optional<Progress> held_;
  bool told_progress_ = false;
  Clock::time_point last_progress_;
};

ScanJob::ScanJob(ScanRequest request, std::unique_ptr<DirectorySearch> search,
                 ScanListener& display, QObject* owner, std::function<void()> done)
    : request_(std::move(request)),
      search_(std::move(search)),
      done_(std::move(done)),
      mailbox_(new Mailbox(this, owner)),
      relay_(std::make_unique<Relay>(mailbox_, display)),
      done_event_(std::make_unique<QEvent>(DoneEventType())),
      worker_([this](std::stop_token stop) { Run(std::move(stop)); }) {}

ScanJob::~ScanJob() {
  if (worker_.joinable()) {
    worker_.request_stop();
    worker_.join();
  }
  if (mailbox_ != nullptr) mailbox_->Detach();
}

void ScanJob::RequestStop() {
  stop_requested_ = true;
  worker_.request_stop();
  mailbox_->Mute();
}

ScanJob::Result ScanJob::TakeResult() {
  // The scan's thread posted the end as its last act; it is as good as over.
  if (worker_.joinable()) worker_.join();
  return std::move(result_);
}

void ScanJob::Run(std::stop_token stop) {
  try {
    ScanOutcome outcome =
        RunScan(request_, *relay_, {.search = search_.get(), .stop = std::move(stop)});
    result_.report = std::move(outcome.report);
    result_.root_error = outcome.root_error;
    result_.stopped = outcome.stopped;
  } catch (...) {
    // Out of memory, a search that throws: the window reports it.
    result_.error = std::current_exception();
  }
  try {
    relay_->Flush();
  } catch (...) {
    // Only a position of the progress bar is lost.
  }
  QCoreApplication::postEvent(mailbox_, done_event_.release());
}

}  // namespace vorlex
