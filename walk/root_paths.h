// The paths of drive roots as a user gives them: made real and absolute,
// and opened, whatever their length.
//
// The kernel takes a path of at most PATH_MAX bytes in one call, and
// realpath and getcwd give none longer; a directory can lie deeper than
// that. Here a path is resolved one name at a time, each relative to the
// directory before, and a path too long for one call is opened a piece at
// a time, which the kernel resolves exactly as it would the whole path.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace vorlex {

// Opens the directory at `path` (absolute, or relative to the working
// directory; of any length) with `flags` (O_DIRECTORY and O_CLOEXEC are
// added), following links as a single open would. Returns the descriptor,
// or minus the errno value.
int OpenDirectoryPath(std::string_view path, int flags);

// The real absolute path of `path`, as realpath(3) gives it but of any
// length: every link followed, no ".", ".." or repeated "/" left; "/" for
// the root. A relative path is taken from the working directory. "" with
// the errno value in `error` when a name is missing (ENOENT), something
// that is not a directory has names below it (ENOTDIR), or links lead
// round in a circle (ELOOP).
std::string RealPath(std::string_view path, int& error);

// The real absolute path of the directory `fd`, found by going up through
// ".." and looking for each directory's name in its parent: what getcwd
// gives, also past PATH_MAX. Needs every directory above to be readable.
// "" with the errno value in `error`.
std::string PathOfDirectory(int fd, int& error);

// The real absolute path of a directory the user may list (read and pass
// through), or "" with the errno value in `error`.
std::string RealDirectoryPath(std::string_view path, int& error);

// Two of `roots` (real absolute paths of directories) where one holds the
// other, or is the other, through whatever mounts: each file there would be
// found twice, its own namesake. Returns the indexes of such a pair, the
// lower first; nullopt when no root overlaps another.
//
// Roots are compared where their files are: on which file system, and at
// which path from that file system's own root (the root of the mount a
// root lies on, as /proc/self/mountinfo tells it, and the root's path below
// the mount point). So a bind mount of a directory, or of one inside it,
// overlaps it, wherever it is mounted; a file system mounted twice overlaps
// itself. Besides, a root overlaps a directory it finds going up through
// "..", for a system without mountinfo or mount IDs.
std::optional<std::pair<std::size_t, std::size_t>> OverlappingRoots(
    const std::vector<std::string>& roots);

}  // namespace vorlex
