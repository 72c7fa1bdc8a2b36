// The Start action without a window: one whole scan, from its request to
// its report.
#pragma once

#include <memory>
#include <span>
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
  // Which drive's root failed, in RunStartActionOnDrives.
  std::size_t failed_drive = 0;
};

// Tells the listener that the scan starts (ScanStarted), walks the drive of
// `request` (WalkDrive) and analyses what it found (AnalyzeDuplicates),
// which ends by telling the listener the report. `stop` is looked at
// between directories and between the analysis's steps.
ScanOutcome RunStartAction(const ScanRequest& request, DirectorySearch& search,
                           ScanListener& listener, std::stop_token stop = {});

// The Start action on several drives at once, so that they can be
// compared: each request's drive is walked as its own drive, one after the
// other, and the files of all are analysed together with the first
// request's match mode. Paths keep each drive's prefix: the report's
// request has the empty prefix, and each drive's root is a directory of
// the joined table named after its prefix (JoinDrives); unread directories
// are named by their full paths. A drive whose root cannot be listed ends
// the scan with its errno value in root_error and its index in
// failed_drive. One drive gives what RunStartAction gives.
ScanOutcome RunStartActionOnDrives(std::span<const ScanRequest> drives, DirectorySearch& search,
                                   ScanListener& listener, std::stop_token stop = {});

}  // namespace vorlex
