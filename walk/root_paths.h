// The paths of drive roots as a user gives them: made real and absolute,
// and opened, whatever their length.
//
// The kernel takes a path of at most PATH_MAX bytes in one call, and
// realpath and getcwd give none longer; a directory can lie deeper than
// that. Here a path is resolved one name at a time, each relative to the
// directory before, and a path too long for one call is opened a piece at
// a time, which the kernel resolves exactly as it would the whole path.
#pragma once

#include <string>
#include <string_view>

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

}  // namespace vorlex
