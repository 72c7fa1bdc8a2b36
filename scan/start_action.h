// The Start action without a window: one whole scan, from its request to
// its report.
#pragma once

#include <memory>
#include <stop_token>

#include "analysis/report.h"
#include "model/scan_events.h"
#include "model/scan_request.h"
#include "walk/directory_search.h"

namespace vorlex {

struct ScanOutcome {
  // The report; null when the scan was stopped or its root could not be
  // listed.
  std::shared_ptr<const Report> report;
  // The errno value when the root itself could not be opened or listed.
  int root_error = 0;
  bool stopped = false;
};

// Tells the listener that the scan starts (ScanStarted), walks the drive of
// `request` (WalkDrive) and analyses what it found (AnalyzeDuplicates),
// which ends by telling the listener the report. `stop` is looked at
// between directories and between the analysis's steps.
ScanOutcome RunStartAction(const ScanRequest& request, DirectorySearch& search,
                           ScanListener& listener, std::stop_token stop = {});

}  // namespace vorlex
