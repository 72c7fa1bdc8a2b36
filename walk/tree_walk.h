// WalkDrive: records every file of a drive, from its root down to the depth
// a request asks for.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <stop_token>
#include <vector>

#include "model/file_contents.h"
#include "model/file_facts.h"
#include "model/file_table.h"
#include "model/scan_request.h"
#include "walk/descriptor_budget.h"
#include "walk/directory_search.h"
#include "walk/walk_events.h"

namespace vorlex {

struct WalkResult {
  // Every file recorded, in walk order (see FileTable). With several roots
  // the table's root stands for none of them: each root is a directory of it
  // named after its path without the leading "/", so a path below the
  // table's root is a file's full path.
  FileTable files;
  // The directories found but not listed, by their full paths, in walk
  // order; the walk went on past each of them.
  std::vector<UnreadPath> unread;
  // What each root's path led to when the walk opened it.
  std::vector<FileIdentity> roots;
  // Not 0 when a root could not be opened, or failed before its listing gave
  // anything (the errno value; `failed_root` says which): then nothing was
  // walked. A root that failed part way is walked with what it gave and is
  // named in `unread`.
  int root_error = 0;
  std::size_t failed_root = 0;
  // The stop was requested before the walk was over; `files` is empty.
  bool stopped = false;
  // Plain directories at the deepest level, which the walk did not enter.
  std::int64_t left_by_depth = 0;
  // Reads the facts of the walk's files (relative to the directories the
  // walk kept open), or gives those the walk already read. Uses the search:
  // it must not outlive it.
  std::unique_ptr<FactsSource> facts;
  // Reads the bytes of the walk's files, when the request asks to compare
  // them: the same object as `facts`, which owns it.
  ContentSource* contents = nullptr;
};

// Walks the drives of `request` with `search`. From each root it lists
// every directory down to request.Depth names below the root, on
// request.ThreadCount() threads, and records each entry that is not a
// directory it enters as a file:
//   - a directory is entered unless its name begins with "." (unless
//     request.Hidden), it is a mount point, or it matches an excluded name;
//   - a symbolic link is recorded and never followed;
//   - at a root, "Program Files" is entered also when the root's listing
//     failed before it gave that name;
//   - names matching request.Exclude are neither recorded nor entered;
//     under request.MinSize, every file's facts are read and smaller files
//     left out.
// The files come out in walk order whatever the number of threads. The
// listener hears WalkProgress on the calling thread and WalkFinished at the
// end of a complete walk. `stop` is looked at between directories. The
// handles it opens, and those the result's facts open later, take their
// descriptors from `budget` (the shared one when null).
WalkResult WalkDrive(const ScanRequest& request, DirectorySearch& search, WalkListener& listener,
                     std::stop_token stop = {}, DescriptorBudget* budget = nullptr);

}  // namespace vorlex
