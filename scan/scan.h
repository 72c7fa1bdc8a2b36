// RunScan: one whole scan, from its request to its report, and its log
// when asked. The window, the command line and the benchmarks all scan
// through it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <stop_token>

#include "analysis/report.h"
#include "model/scan_request.h"
#include "output/log_writer.h"
#include "scan/scan_events.h"
#include "walk/directory_search.h"

namespace vorlex {

struct ScanOptions {
  // The file system to walk; the POSIX search when null.
  DirectorySearch* search = nullptr;
  // Save the report as a log on its drive as soon as it is made.
  bool save = false;
  // Looked at between directories and between the analysis's steps.
  std::stop_token stop = {};
};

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
  // How the save went, when one was asked for and there was a report.
  std::optional<SaveOutcome> saved;
};

// Tells the listener that the scan starts (ScanStarted), walks the drives of
// `request` (WalkDrive), analyses what it found, reading the facts of the
// files that share a name (AnalyzeDuplicates), saves the log when asked, and
// tells the listener the report (ReportReady). The report's request says
// which directory each root led to. Raises the process's limit of open
// descriptors first, and sizes the budget every scan shares from it.
ScanOutcome RunScan(const ScanRequest& request, ScanListener& listener, ScanOptions options = {});

}  // namespace vorlex
