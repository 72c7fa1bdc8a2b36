// The move watch of the POSIX search, through fanotify.
#pragma once

#include <memory>
#include <span>

#include "walk/directory_search.h"

namespace vorlex {

// Marks whole file systems for the removal and renaming of entries, and
// takes any such event on a directory, any lost event, or any change in
// the process's mounts as a move. Null where fanotify cannot mark a file
// system (it needs CAP_SYS_ADMIN) and where the limit of open descriptors
// is under 1,024.
std::unique_ptr<MoveWatch> MakeFanotifyWatch();

// Whether `events`, as read from such a watch, tell of a directory removed
// or renamed, or of events lost; what cannot be read tells of a move too.
bool TellsOfAMove(std::span<const char> events);

}  // namespace vorlex
