// RunScan: one whole scan, from its request to its report.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <stop_token>

#include "analysis/report.h"
#include "model/scan_request.h"
#include "scan/scan_events.h"
#include "walk/directory_search.h"

namespace vorlex {

struct ScanOutcome {
  // The report; null when the scan was stopped or a root could not be
  // listed.
  std::shared_ptr<const Report> report;
  // The errno value when a root could not be opened or listed, and which.
  int root_error = 0;
  std::size_t failed_root = 0;
  bool stopped = false;
  // Plain directories at the deepest level, which the walk did not enter.
  std::int64_t left_by_depth = 0;
};

// Tells the listener that the scan starts (ScanStarted), walks the drives of
// `request` (WalkDrive), analyses what it found, reading the facts of the
// files that share a name (AnalyzeDuplicates), and tells the listener the
// report (ReportReady). The report's request says which directory each root
// led to. `stop` is looked at between directories and between the
// analysis's steps.
ScanOutcome RunScan(const ScanRequest& request, DirectorySearch& search, ScanListener& listener,
                    std::stop_token stop = {});

}  // namespace vorlex
