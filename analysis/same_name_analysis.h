// AnalyzeDuplicates: from the walk's files to the report.
#pragma once

#include <memory>
#include <stop_token>
#include <vector>

#include "analysis/analysis_phases.h"
#include "analysis/report.h"
#include "model/file_table.h"
#include "model/scan_events.h"
#include "model/scan_request.h"

namespace vorlex {

// Runs the phases SortEntriesByFirstLetter, GroupSameNames and
// AssembleReport on `files` and tells the listener the report
// (ReportReady). Returns the report, or null when `stop` was requested
// before it was done. `hash` is for tests.
std::shared_ptr<const Report> AnalyzeDuplicates(ScanRequest request, FileTable files,
                                                std::vector<UnreadDirectory> unread,
                                                ScanListener& listener,
                                                std::stop_token stop = {},
                                                NameHash hash = HashName);

}  // namespace vorlex
