#include "scan/scan.h"

#include <utility>

#include "analysis/same_name_analysis.h"
#include "walk/tree_walk.h"

namespace vorlex {

ScanOutcome RunScan(const ScanRequest& request, DirectorySearch& search, ScanListener& listener,
                    std::stop_token stop) {
  ScanOutcome outcome;
  listener.ScanStarted(request);
  WalkResult walk = WalkDrive(request, search, listener, stop);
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
                                     std::move(stop));
  // The directories the walk kept open for the facts close now.
  walk.facts.reset();
  outcome.stopped = outcome.report == nullptr;
  if (outcome.report != nullptr) listener.ReportReady(outcome.report);
  return outcome;
}

}  // namespace vorlex
