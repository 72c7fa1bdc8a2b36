#include "scan/start_action.h"

#include <utility>

#include "analysis/same_name_analysis.h"
#include "walk/tree_walk.h"

namespace vorlex {

ScanOutcome RunStartAction(const ScanRequest& request, DirectorySearch& search,
                           ScanListener& listener, std::stop_token stop) {
  ScanOutcome outcome;
  listener.ScanStarted(request);
  WalkResult walk = WalkDrive(request, search, listener, stop);
  if (walk.stopped) {
    outcome.stopped = true;
    return outcome;
  }
  if (walk.root_error != 0) {
    outcome.root_error = walk.root_error;
    return outcome;
  }
  outcome.report = AnalyzeDuplicates(request, std::move(walk.files), std::move(walk.unread),
                                     listener, std::move(stop));
  outcome.stopped = outcome.report == nullptr;
  return outcome;
}

}  // namespace vorlex
