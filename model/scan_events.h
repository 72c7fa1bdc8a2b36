// ScanListener: what happens to a scan, told as it happens.
//
// The core never touches a control. It tells its listener that a scan
// started, how far the walk has come, that a phase of the analysis starts
// with so many steps and how far it has come, and that the report is ready;
// the window turns that into its labels, progress bar, Save button and page,
// the command line into a live line on a terminal, and tests record it.
// Every method has an empty default. All are called on the thread that runs
// the scan.
#pragma once

#include <cstdint>
#include <memory>

namespace vorlex {

struct ScanRequest;
class Report;

enum class AnalysisPhase {
  FirstLetterSort,  // size: the files; no progress of its own
  Grouping,         // size: the files; progress: the slots examined
  Assembly,         // size: the groups; progress: the groups placed
};

// Progress is told at most once per this many steps, and always with the
// last position of a phase.
inline constexpr std::int64_t kProgressStep = 4096;

class ScanListener {
 public:
  virtual ~ScanListener() = default;

  // A scan of `request` begins; nothing of an earlier scan is shown as its.
  virtual void ScanStarted(const ScanRequest& /*request*/) {}
  // After directories are listed: the files recorded and the directories
  // listed so far.
  virtual void WalkProgress(std::int64_t /*files*/, std::int64_t /*directories*/) {}
  // The walk is over, with `files` recorded.
  virtual void WalkFinished(std::int64_t /*files*/) {}
  virtual void PhaseStarted(AnalysisPhase /*phase*/, std::int64_t /*size*/) {}
  virtual void PhaseProgress(AnalysisPhase /*phase*/, std::int64_t /*position*/) {}
  // The scan is complete and this is its report.
  virtual void ReportReady(const std::shared_ptr<const Report>& /*report*/) {}
};

}  // namespace vorlex
