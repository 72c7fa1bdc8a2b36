/*
 * Runs a scan without the window. Each request's drive is walked by WalkDrive, and the files found
 * go to AnalyzeDuplicates, after the listener is told ScanStarted. For several drives, the walks
 * run one after another. Their file tables and unread directories are renamed by drive prefix and
 * joined, and then analysed once. A stop or a root that cannot be listed ends the scan at once
 * with no report.
 */
#include "scan/start_action.h"

#include <string>
#include <utility>
#include <vector>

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

ScanOutcome RunStartActionOnDrives(std::span<const ScanRequest> drives, DirectorySearch& search,
                                   ScanListener& listener, std::stop_token stop) {
  if (drives.size() == 1) return RunStartAction(drives[0], search, listener, std::move(stop));
  ScanOutcome outcome;
  // No drives gives an empty outcome: no report, no error, and no ScanStarted.
  if (drives.empty()) return outcome;
  ScanRequest joined = drives[0];
  joined.DriveLetter.clear();
  joined.DrivePrefix.clear();
  listener.ScanStarted(joined);

  std::vector<std::pair<std::string, FileTable>> tables;
  std::vector<UnreadDirectory> unread;
  for (std::size_t d = 0; d < drives.size(); ++d) {
    WalkResult walk = WalkDrive(drives[d], search, listener, stop);
    if (walk.stopped) {
      outcome.stopped = true;
      return outcome;
    }
    if (walk.root_error != 0) {
      outcome.root_error = walk.root_error;
      outcome.failed_drive = d;
      return outcome;
    }
    const std::string& prefix = drives[d].DrivePrefix;
    for (UnreadDirectory& dir : walk.unread) {
      // A root that failed part way is named "/" below itself.
      dir.path = dir.path == "/" ? drives[d].RootPath() : prefix + dir.path;
      unread.push_back(std::move(dir));
    }
    // The table is named by the prefix without its leading slash: "/mnt/a" gives "mnt/a".
    tables.emplace_back(prefix.starts_with('/') ? prefix.substr(1) : prefix, std::move(walk.files));
  }
  outcome.report = AnalyzeDuplicates(std::move(joined), JoinDrives(std::move(tables)),
                                     std::move(unread), listener, std::move(stop));
  outcome.stopped = outcome.report == nullptr;
  return outcome;
}

}  // namespace vorlex
