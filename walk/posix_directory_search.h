// The directory search on a POSIX (Linux) file system.
#pragma once

#include <memory>

#include "walk/directory_search.h"

namespace vorlex {

// Lists directories below a root opened once (following a symbolic link at
// the root itself: the user chose that path). A directory is opened from the
// root's descriptor by its whole path with openat2 and
// RESOLVE_BENEATH | RESOLVE_NO_SYMLINKS, so a name swapped for a link while
// the drive is walked is never followed (where openat2 is missing, name by
// name with O_NOFOLLOW). Names come from getdents64 and are sorted
// byte-wise; each entry's type, size and time come from statx without
// following a link. Attribute words: a directory is kAttrDirectory, plus
// kAttrHidden when its name begins with "." and kAttrReparsePoint when it is
// a mount root (a bind mount of the same device too) or lies on another
// device than the root; every other entry is kAttrArchive.
std::unique_ptr<DirectorySearch> MakePosixDirectorySearch();

}  // namespace vorlex
