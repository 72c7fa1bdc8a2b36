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

#include <memory>

#include "analysis/analysis_events.h"
#include "analysis/report.h"
#include "model/scan_request.h"
#include "walk/walk_events.h"

namespace vorlex {

class ScanListener : public WalkListener, public AnalysisListener {
 public:
  // A scan of `request` begins; nothing of an earlier scan is shown as its.
  virtual void ScanStarted(const ScanRequest& /*request*/) {}
  // The scan is complete and this is its report.
  virtual void ReportReady(const std::shared_ptr<const Report>& /*report*/) {}
};

}  // namespace vorlex
