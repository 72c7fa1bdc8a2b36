#include "scan/scan.h"

#include <utility>

#include "analysis/same_name_analysis.h"
#include "walk/posix_directory_search.h"
#include "walk/tree_walk.h"

namespace vorlex {

ScanOutcome RunScan(const ScanRequest& request, ScanListener& listener, ScanOptions options) {
  std::unique_ptr<DirectorySearch> posix;
  if (options.search == nullptr) posix = MakePosixDirectorySearch();
  DirectorySearch& search = options.search != nullptr ? *options.search : *posix;

  ScanOutcome outcome;
  listener.ScanStarted(request);
  WalkResult walk = WalkDrive(request, search, listener, options.stop);
  outcome.stopped = walk.stopped;
  outcome.left_by_depth = walk.left_by_depth;
  if (walk.stopped) return outcome;
  if (walk.root_error != 0) {
    outcome.root_error = walk.root_error;
    outcome.failed_root = walk.failed_root;
    return outcome;
  }
  ScanRequest scanned = request;
  for (std::size_t i = 0; i < scanned.Roots.size() && i < walk.roots.size(); ++i) {
    scanned.Roots[i].Opened = walk.roots[i];
  }
  outcome.report = AnalyzeDuplicates(std::move(scanned), std::move(walk.files),
                                     std::move(walk.unread), *walk.facts, listener,
                                     std::move(options.stop), HashName, walk.contents);
  // The directories the walk kept open for the facts close now.
  walk.facts.reset();
  outcome.stopped = outcome.report == nullptr;
  if (outcome.report == nullptr) return outcome;
  if (options.save) outcome.saved = SaveLog(*outcome.report);
  listener.ReportReady(outcome.report);
  return outcome;
}

}  // namespace vorlex
