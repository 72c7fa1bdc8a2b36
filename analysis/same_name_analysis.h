// AnalyzeDuplicates: from the walk's files to the report.
#pragma once

#include <memory>
#include <stop_token>
#include <vector>

#include "analysis/analysis_events.h"
#include "analysis/name_hash.h"
#include "analysis/report.h"
#include "model/file_contents.h"
#include "model/file_facts.h"
#include "model/file_table.h"
#include "model/scan_request.h"

namespace vorlex {

// Runs the phases SortEntriesByFirstLetter, GroupSameNames, ReadGroupFacts
// (the facts of the grouped files from `facts`), AssembleReport and, when
// the request compares contents, ClassifyCopies (the bytes from `contents`;
// none can be read without it) on `files`. Returns the report, or null when
// `stop` was requested before it was done. `unread_directories` are the
// walk's, kept with the report. `hash` is for tests.
std::shared_ptr<const Report> AnalyzeDuplicates(ScanRequest request, FileTable files,
                                                std::vector<UnreadPath> unread_directories,
                                                FactsSource& facts, AnalysisListener& listener,
                                                std::stop_token stop = {},
                                                NameHash hash = HashName,
                                                ContentSource* contents = nullptr);

}  // namespace vorlex
