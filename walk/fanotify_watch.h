// The move watch of the POSIX search, through fanotify.
#pragma once

#include <memory>

#include "walk/directory_search.h"

namespace vorlex {

// Marks whole file systems for the removal and renaming of entries, and
// takes any such event on a directory, any lost event, or any change in
// the process's mounts as a move. Null where fanotify cannot mark a file
// system (it needs CAP_SYS_ADMIN) and where the limit of open descriptors
// is under 1,024.
std::unique_ptr<MoveWatch> MakeFanotifyWatch();

}  // namespace vorlex
