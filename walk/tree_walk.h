// WalkDrive: records every file of a drive, from its root down to nine
// levels below it.
#pragma once

#include <stop_token>
#include <vector>

#include "model/file_table.h"
#include "model/scan_events.h"
#include "model/scan_request.h"
#include "walk/directory_search.h"

namespace vorlex {

struct WalkResult {
  // Every file recorded, in walk order (see FileTable).
  FileTable files;
  // The directories found but not listed, in walk order; the walk went on
  // past each of them.
  std::vector<UnreadDirectory> unread;
  // Not 0 when the root itself could not be opened, or failed before its
  // listing gave anything (the errno value): then nothing else was walked.
  // A root that failed part way is walked with what it gave and is named in
  // `unread` as "/".
  int root_error = 0;
  // The stop was requested before the walk was over; `files` is empty.
  bool stopped = false;
};

// The threads a walk uses when the request leaves it open: one per core.
unsigned DefaultWalkThreads();

// Walks the drive of `request` with `search`: lists the root, then every
// plain subdirectory (attribute word exactly kAttrDirectory) down to
// request.Depth names below the root, and "Program Files" at the root after
// the subdirectories it holds, whether the root listed it or not (once).
// Several threads list whole directories at once (request.Threads, 0 for
// DefaultWalkThreads()); the files come out in walk order whatever their
// number. The listener hears WalkProgress on the calling thread and
// WalkFinished at the end of a complete walk. `stop` is looked at between
// directories.
WalkResult WalkDrive(const ScanRequest& request, DirectorySearch& search, ScanListener& listener,
                     std::stop_token stop = {});

}  // namespace vorlex
