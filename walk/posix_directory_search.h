// The directory search on a POSIX (Linux) file system.
#pragma once

#include <memory>

#include "walk/directory_search.h"

namespace vorlex {

struct PosixSearchOptions {
  // Treats every entry as if the file system gave no type for it
  // (DT_UNKNOWN), so each is examined with statx: for tests of file systems
  // that do not fill in d_type.
  bool ignore_entry_types = false;
  // Opens a directory's subdirectories, and closes runs of handles, many
  // to a system call through io_uring where the kernel allows (CallBatch);
  // off, one call each.
  bool batch_calls = true;
  // Watches the roots' file systems for moved directories where the
  // process may (fanotify_watch.h), so that kept handles need no checks
  // while nothing moved; off, every one is checked.
  bool watch_moves = true;
};

// Lists directories with getdents64 and takes each entry's kind from its
// d_type, asking statx only where that is unknown; sorts the names
// byte-wise. Opens a directory with openat2 relative to its parent's
// descriptor and RESOLVE_BENEATH | RESOLVE_NO_SYMLINKS | RESOLVE_NO_XDEV,
// so a name swapped for a link is never followed and a mount point (another
// file system or a bind mount) gives EXDEV instead of being entered; where
// openat2 is missing, openat with O_NOFOLLOW and a check of the device and
// the mount root. Sizes and times come from statx without following a link.
std::unique_ptr<DirectorySearch> MakePosixDirectorySearch(PosixSearchOptions options = {});

}  // namespace vorlex
