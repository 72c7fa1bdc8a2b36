#include "walk/root_paths.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "platform/unique_fd.h"

namespace vorlex {
namespace {

// The links one resolution follows at most, as the kernel's path walk.
constexpr int kMostLinks = 40;

bool SameFile(const struct stat& a, const struct stat& b) {
  return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// The target of the link `name` in `dir`, or "" with errno set.
std::string LinkTarget(int dir, const char* name) {
  std::string target(256, '\0');
  for (;;) {
    const ssize_t length = readlinkat(dir, name, target.data(), target.size());
    if (length < 0) return "";
    if (static_cast<std::size_t>(length) < target.size()) {
      target.resize(static_cast<std::size_t>(length));
      if (target.empty()) errno = ENOENT;
      return target;
    }
    target.resize(target.size() * 2);
  }
}

// The name under which `parent` holds the directory `child` (its stat), or
// "" with errno set. A mount root is listed under the name of its mount
// point, whose entry gives the inode below the mount: only stat tells.
std::string NameIn(int parent, const struct stat& child) {
  const int list = fcntl(parent, F_DUPFD_CLOEXEC, 0);
  if (list < 0) return "";
  DIR* dir = fdopendir(list);
  if (dir == nullptr) {
    const int error = errno;
    close(list);
    errno = error;
    return "";
  }
  std::unique_ptr<DIR, int (*)(DIR*)> closing(dir, closedir);
  std::vector<std::string> others;  // directories whose entry tells another inode
  for (;;) {
    errno = 0;
    const dirent* entry = readdir(dir);
    if (entry == nullptr) {
      if (errno != 0) return "";
      break;
    }
    const std::string_view name = entry->d_name;
    if (name == "." || name == "..") continue;
    if (entry->d_type != DT_DIR && entry->d_type != DT_UNKNOWN) continue;
    struct stat st {};
    if (entry->d_ino != child.st_ino) {
      others.emplace_back(name);
    } else if (fstatat(parent, entry->d_name, &st, AT_SYMLINK_NOFOLLOW) == 0 &&
               SameFile(st, child)) {
      return std::string(name);
    }
  }
  for (const std::string& name : others) {
    struct stat st {};
    if (fstatat(parent, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && SameFile(st, child)) {
      return name;
    }
  }
  errno = ENOENT;  // moved or removed meanwhile
  return "";
}

// The working directory's real absolute path: getcwd's, or, where it is
// too long for getcwd, found by going up.
std::string WorkingDirectoryPath(int& error) {
  if (char* cwd = getcwd(nullptr, 0)) {
    std::string path(cwd);
    std::free(cwd);
    return path;
  }
  if (errno != ENAMETOOLONG && errno != ERANGE) {
    error = errno;
    return "";
  }
  const UniqueFd here(open(".", O_PATH | O_DIRECTORY | O_CLOEXEC));
  if (!here) {
    error = errno;
    return "";
  }
  return PathOfDirectory(here.get(), error);
}

}  // namespace

int OpenDirectoryPath(std::string_view path, int flags) {
  flags |= O_DIRECTORY | O_CLOEXEC;
  if (path.find('\0') != std::string_view::npos) return -EINVAL;
  // PATH_MAX counts the terminating NUL.
  constexpr std::size_t kLongestPiece = PATH_MAX - 1;
  std::string piece;
  if (path.size() <= kLongestPiece) {
    piece.assign(path);
    const int fd = openat(AT_FDCWD, piece.c_str(), flags);
    return fd >= 0 ? fd : -errno;
  }
  // Pieces of whole names, each opened below the one before: a piece that
  // began with "/" would start again from the root, so the "/"s between
  // pieces are left out.
  UniqueFd dir;
  std::size_t begin = 0;
  for (;;) {
    const std::size_t rest = path.size() - begin;
    std::size_t end = path.size();
    if (rest > kLongestPiece) {
      end = path.rfind('/', begin + kLongestPiece);
      if (end == std::string_view::npos || end <= begin) return -ENAMETOOLONG;
    }
    std::size_t next = end;
    while (next < path.size() && path[next] == '/') ++next;
    const bool last = next == path.size();
    piece.assign(path.substr(begin, end - begin));
    const int fd = openat(dir ? dir.get() : AT_FDCWD, piece.c_str(),
                          last ? flags : O_PATH | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return -errno;
    if (last) return fd;
    dir.reset(fd);
    begin = next;
  }
}

std::string PathOfDirectory(int fd, int& error) {
  std::vector<std::string> names;  // from the directory up
  UniqueFd here(fcntl(fd, F_DUPFD_CLOEXEC, 0));
  if (!here) {
    error = errno;
    return "";
  }
  for (;;) {
    struct stat st {};
    struct stat above {};
    UniqueFd parent(openat(here.get(), "..", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (fstat(here.get(), &st) != 0 || !parent || fstat(parent.get(), &above) != 0) {
      error = errno;
      return "";
    }
    if (SameFile(st, above)) break;  // the root is its own parent
    names.push_back(NameIn(parent.get(), st));
    if (names.back().empty()) {
      error = errno;
      return "";
    }
    here = std::move(parent);
  }
  std::string path;
  for (auto name = names.rbegin(); name != names.rend(); ++name) path += "/" + *name;
  return path.empty() ? "/" : path;
}

std::string RealPath(std::string_view path, int& error) {
  auto fail = [&error](int value) {
    error = value;
    return std::string();
  };
  if (path.empty()) return fail(ENOENT);
  if (path.find('\0') != std::string_view::npos) return fail(EINVAL);
  // `resolved` is the real path of `dir` ("" for the root); `rest` the names
  // still to follow, a link's target put in front of them.
  std::string resolved;
  UniqueFd dir;
  if (path.front() == '/') {
    dir.reset(open("/", O_PATH | O_DIRECTORY | O_CLOEXEC));
  } else {
    resolved = WorkingDirectoryPath(error);
    if (resolved.empty()) return "";
    if (resolved == "/") resolved.clear();
    dir.reset(open(".", O_PATH | O_DIRECTORY | O_CLOEXEC));
  }
  if (!dir) return fail(errno);
  std::string rest(path);
  std::size_t begin = 0;
  int links = 0;
  std::string name;
  while (begin < rest.size()) {
    std::size_t end = rest.find('/', begin);
    const bool below = end != std::string::npos;  // a name, or a "/", follows
    if (!below) end = rest.size();
    name.assign(rest, begin, end - begin);
    begin = below ? end + 1 : end;
    if (name.empty() || name == ".") continue;
    if (name == "..") {
      // `resolved` has no link in it: its parent is the parent's path.
      UniqueFd up(openat(dir.get(), "..", O_PATH | O_DIRECTORY | O_CLOEXEC));
      if (!up) return fail(errno);
      dir = std::move(up);
      resolved.erase(std::min(resolved.size(), resolved.rfind('/')));
      continue;
    }
    UniqueFd next(openat(dir.get(), name.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC));
    struct stat st {};
    if (!next || fstat(next.get(), &st) != 0) return fail(errno);
    if (S_ISLNK(st.st_mode)) {
      if (++links > kMostLinks) return fail(ELOOP);
      const std::string target = LinkTarget(dir.get(), name.c_str());
      if (target.empty()) return fail(errno);
      rest = target + (below ? "/" + rest.substr(begin) : std::string());
      begin = 0;
      if (target.front() == '/') {
        UniqueFd top(open("/", O_PATH | O_DIRECTORY | O_CLOEXEC));
        if (!top) return fail(errno);
        dir = std::move(top);
        resolved.clear();
      }
      continue;
    }
    if (!S_ISDIR(st.st_mode) && below) return fail(ENOTDIR);
    resolved += "/" + name;
    dir = std::move(next);
  }
  return resolved.empty() ? "/" : resolved;
}

std::string RealDirectoryPath(std::string_view path, int& error) {
  std::string real = RealPath(path, error);
  if (real.empty()) return "";
  const int fd = OpenDirectoryPath(real, O_PATH);
  if (fd < 0) {
    error = -fd;
    return "";
  }
  // As access(2) asks, with the real user's rights: "." is looked up
  // through the directory itself, so passing through it is asked too.
  const UniqueFd dir(fd);
  if (faccessat(dir.get(), ".", R_OK | X_OK, 0) != 0) {
    error = errno;
    return "";
  }
  return real;
}

}  // namespace vorlex
