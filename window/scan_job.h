// ScanJob: one Start's scan (RunScan) on a thread of its own, told to
// the window on the window's thread.
#pragma once

#include <QObject>

#include <chrono>
#include <exception>
#include <functional>
#include <memory>
#include <stop_token>
#include <thread>

#include "analysis/report.h"
#include "model/scan_request.h"
#include "scan/scan_events.h"
#include "walk/directory_search.h"

class QEvent;

namespace vorlex {

// Progress reaches the window at most once in this time.
inline constexpr std::chrono::milliseconds kProgressInterval{40};

// The scan starts when the job is made. Its events reach `display` on the
// thread that made the job, in the order they happened, through queued
// calls. Progress (WalkProgress, PhaseProgress) is thinned out to one event
// per kProgressInterval, but the latest progress held back is always told
// before the next other event, so a phase ends on its last position.
// ScanStarted is not passed on: whoever starts the job shows it at once.
//
// When the scan is over (complete, failed or stopped) `done` is called on
// the same thread after the last event; it may destroy the job.
// RequestStop() asks the scan to end early and returns at once: `display`
// hears nothing more, and `done` comes once the scan's thread has seen the
// stop (between directories, between the analysis's steps). Destroying the
// job stops it too, but waits for its thread, and `done` never comes.
class ScanJob {
 public:
  struct Result {
    // The report; null unless the scan was complete.
    std::shared_ptr<const Report> report;
    // The errno value when the root could not be listed.
    int root_error = 0;
    bool stopped = false;
    // What the scan threw, if it threw.
    std::exception_ptr error;
  };

  // `owner` (on the calling thread) must outlive the job.
  ScanJob(ScanRequest request, std::unique_ptr<DirectorySearch> search, ScanListener& display,
          QObject* owner, std::function<void()> done);
  ~ScanJob();
  ScanJob(const ScanJob&) = delete;
  ScanJob& operator=(const ScanJob&) = delete;

  const ScanRequest& request() const { return request_; }

  void RequestStop();
  bool StopRequested() const { return stop_requested_; }
  // Once `done` was called: what the scan gave.
  Result TakeResult();

 private:
  class Mailbox;
  class Relay;

  void Run(std::stop_token stop);

  ScanRequest request_;
  std::unique_ptr<DirectorySearch> search_;
  std::function<void()> done_;
  // Receives the queued calls on the owner's thread; it outlives the job
  // until its last queued call is dropped.
  Mailbox* mailbox_ = nullptr;
  std::unique_ptr<Relay> relay_;
  // Made here, posted by the scan's thread: telling that the scan is over
  // must not depend on memory the scan may have used up.
  std::unique_ptr<QEvent> done_event_;
  Result result_;
  bool stop_requested_ = false;
  // Last, so it is joined before anything it uses goes away.
  std::jthread worker_;
};

}  // namespace vorlex
