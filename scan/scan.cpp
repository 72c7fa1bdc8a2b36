#include "scan/scan.h"

#include <malloc.h>
#include <sys/resource.h>

#include <algorithm>
#include <utility>

#include "analysis/same_name_analysis.h"
#include "walk/descriptor_budget.h"
#include "walk/posix_directory_search.h"
#include "walk/tree_walk.h"

namespace vorlex {
namespace {

// Raises the process's limit of open descriptors, the soft limit up to the
// hard one (and the hard one too where the process has the privilege), to
// no more than 65536: so a scan can keep the directories of a large drive
// open between the walk and the reading of their files' facts, whichever
// program runs it. No higher: programs started from this one inherit the
// limit, and some close every descriptor up to it. For programs that use
// no select().
void RaiseDescriptorLimit() {
  constexpr rlim_t kWanted = 65536;
  rlimit limit{};
  if (getrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_cur >= kWanted) return;
  if (limit.rlim_max != RLIM_INFINITY && limit.rlim_max < kWanted) {
    // Only a privileged process may raise its hard limit; others keep it.
    const rlimit raised{kWanted, kWanted};
    if (setrlimit(RLIMIT_NOFILE, &raised) == 0) return;
  }
  limit.rlim_cur = limit.rlim_max == RLIM_INFINITY ? kWanted : std::min(limit.rlim_max, kWanted);
  setrlimit(RLIMIT_NOFILE, &limit);
}

// Makes every buffer of 128 KiB or more a mapping of its own, given back
// to the system when it is freed. Left to itself, the allocator raises that
// bound each time such a buffer is freed, and the walk's growing tables,
// once outgrown, then stay in the heap as resident memory no table uses:
// about a tenth of a scan's peak. Nor does the heap grow by more than it
// is asked for: room left at its top would take the next such buffer.
void ReturnLargeBuffers() {
  mallopt(M_MMAP_THRESHOLD, 128 * 1024);
  mallopt(M_TOP_PAD, 0);
}

}  // namespace

ScanOutcome RunScan(const ScanRequest& request, ScanListener& listener, ScanOptions options) {
  // The walk, the facts and the contents share one budget of descriptors,
  // sized from the limit as raised.
  RaiseDescriptorLimit();
  ReturnLargeBuffers();
  DescriptorBudget& budget = SharedDescriptorBudget();
  budget.SetCapacity(DescriptorBudget::CapacityFromLimit());
  std::unique_ptr<DirectorySearch> posix;
  if (options.search == nullptr) posix = MakePosixDirectorySearch();
  DirectorySearch& search = options.search != nullptr ? *options.search : *posix;

  ScanOutcome outcome;
  listener.ScanStarted(request);
  WalkResult walk = WalkDrive(request, search, listener, options.stop, &budget);
  // What the walk's threads freed stays with their allocator arenas until
  // given back; the analysis that follows is the scan's largest moment.
  malloc_trim(0);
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
