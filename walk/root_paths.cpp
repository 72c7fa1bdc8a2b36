#include "walk/root_paths.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "model/file_identity.h"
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

// A mount as /proc/self/mountinfo tells it.
struct Mount {
  std::string device;       // its file system's, "major:minor"
  std::string root;         // the directory of that file system it shows
  std::string mount_point;  // where it shows it
};

// A field of mountinfo with its escapes ("\040" for a blank) undone.
std::string Unescaped(std::string_view field) {
  std::string out;
  for (std::size_t i = 0; i < field.size(); ++i) {
    const auto octal = [&](std::size_t at) {
      return at < field.size() && field[at] >= '0' && field[at] <= '7';
    };
    if (field[i] == '\\' && octal(i + 1) && octal(i + 2) && octal(i + 3)) {
      out.push_back(static_cast<char>((field[i + 1] - '0') << 6 | (field[i + 2] - '0') << 3 |
                                      (field[i + 3] - '0')));
      i += 3;
    } else {
      out.push_back(field[i]);
    }
  }
  return out;
}

// Every mount of this process's view, by mount ID; none when /proc is not
// there to tell.
std::unordered_map<std::uint64_t, Mount> ReadMounts() {
  std::unordered_map<std::uint64_t, Mount> mounts;
  std::unique_ptr<std::FILE, int (*)(std::FILE*)> file(std::fopen("/proc/self/mountinfo", "re"),
                                                       std::fclose);
  if (!file) return mounts;
  char* line = nullptr;
  std::size_t capacity = 0;
  ssize_t length = 0;
  while ((length = getline(&line, &capacity, file.get())) > 0) {
    // ID, parent ID, major:minor, root, mount point, and more.
    std::string_view rest(line, static_cast<std::size_t>(length));
    std::string_view fields[5];
    bool whole = true;
    for (std::string_view& field : fields) {
      const std::size_t blank = rest.find_first_of(" \n");
      if (blank == std::string_view::npos) {
        whole = false;
        break;
      }
      field = rest.substr(0, blank);
      rest.remove_prefix(blank + 1);
    }
    if (!whole) continue;
    std::uint64_t id = 0;
    for (char c : fields[0]) id = id * 10 + static_cast<std::uint64_t>(c - '0');
    mounts[id] = {std::string(fields[2]), Unescaped(fields[3]), Unescaped(fields[4])};
  }
  std::free(line);
  return mounts;
}

// Where the files of a root lie: on which file system, and at which path
// from that file system's own root.
struct Place {
  std::string device;
  std::string path;
};

// The place of the directory `fd`, whose real path is `real`; nullopt where
// the kernel gives no mount ID or the mount is not listed.
std::optional<Place> PlaceOf(int fd, const std::string& real,
                             const std::unordered_map<std::uint64_t, Mount>& mounts) {
  struct statx st {};
  if (statx(fd, "", AT_EMPTY_PATH, STATX_MNT_ID, &st) != 0 || (st.stx_mask & STATX_MNT_ID) == 0) {
    return std::nullopt;
  }
  const auto mount = mounts.find(st.stx_mnt_id);
  if (mount == mounts.end()) return std::nullopt;
  const std::string& point = mount->second.mount_point;
  std::string below;  // the path below the mount point
  if (point == "/") {
    below = real == "/" ? "" : real;
  } else if (real.starts_with(point) &&
             (real.size() == point.size() || real[point.size()] == '/')) {
    below = real.substr(point.size());
  } else {
    return std::nullopt;  // the mount point moved meanwhile
  }
  const std::string& root = mount->second.root;
  std::string path = root == "/" ? below : root + below;
  return Place{mount->second.device, path.empty() ? "/" : path};
}

// Whether the path `outer` is `inner` or one of the directories above it.
bool PathHolds(const std::string& outer, const std::string& inner) {
  return outer == "/" ||
         (inner.starts_with(outer) && (inner.size() == outer.size() || inner[outer.size()] == '/'));
}

// Which directories `fd` and each directory above it are, up to "/":
// through ".." the way the kernel goes up.
std::vector<FileIdentity> IdentitiesUpFrom(int fd) {
  std::vector<FileIdentity> chain;
  UniqueFd here(fcntl(fd, F_DUPFD_CLOEXEC, 0));
  while (here) {
    struct stat st {};
    if (fstat(here.get(), &st) != 0) break;
    const FileIdentity identity{static_cast<std::uint64_t>(st.st_dev),
                                static_cast<std::uint64_t>(st.st_ino)};
    if (!chain.empty() && chain.back() == identity) break;  // "/" is its own parent
    chain.push_back(identity);
    here.reset(openat(here.get(), "..", O_PATH | O_DIRECTORY | O_CLOEXEC));
  }
  return chain;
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

std::optional<std::pair<std::size_t, std::size_t>> OverlappingRoots(
    const std::vector<std::string>& roots) {
  const std::unordered_map<std::uint64_t, Mount> mounts = ReadMounts();
  std::vector<std::optional<Place>> places;
  std::vector<std::vector<FileIdentity>> chains;
  for (const std::string& root : roots) {
    const UniqueFd fd(OpenDirectoryPath(root, O_PATH));
    places.push_back(fd ? PlaceOf(fd.get(), root, mounts) : std::nullopt);
    chains.push_back(fd ? IdentitiesUpFrom(fd.get()) : std::vector<FileIdentity>());
  }
  // Of the pairs found, the one that comes first.
  std::optional<std::pair<std::size_t, std::size_t>> first;
  const auto found = [&first](std::size_t a, std::size_t b) {
    const std::pair<std::size_t, std::size_t> pair(std::min(a, b), std::max(a, b));
    if (!first || pair < *first) first = pair;
  };

  // By file system and path, "/" before any other byte: a directory comes
  // right before what lies below it. So going through them in that order,
  // with the directories that hold the last one on a stack, each root meets
  // the nearest root that holds it at the stack's top. No pair of roots is
  // compared, which thousands of roots could not afford.
  std::vector<std::size_t> order;
  for (std::size_t i = 0; i < roots.size(); ++i) {
    if (places[i]) order.push_back(i);
  }
  const auto slash_first = [](char a, char b) {
    const auto rank = [](char c) { return c == '/' ? 0 : static_cast<unsigned char>(c) + 1; };
    return rank(a) < rank(b);
  };
  std::sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
    const Place& x = *places[a];
    const Place& y = *places[b];
    if (x.device != y.device) return x.device < y.device;
    if (x.path != y.path) {
      return std::lexicographical_compare(x.path.begin(), x.path.end(), y.path.begin(),
                                          y.path.end(), slash_first);
    }
    return a < b;
  });
  std::vector<std::size_t> holders;
  for (const std::size_t i : order) {
    const Place& inner = *places[i];
    while (!holders.empty() && !(places[holders.back()]->device == inner.device &&
                                 PathHolds(places[holders.back()]->path, inner.path))) {
      holders.pop_back();
    }
    if (!holders.empty()) found(holders.back(), i);
    holders.push_back(i);
  }

  // Up through "..": each directory a root passes on its way to "/" that is
  // another root holds it (its first, the root itself, is the other root).
  std::map<std::pair<std::uint64_t, std::uint64_t>, std::vector<std::size_t>> roots_at;
  for (std::size_t i = 0; i < roots.size(); ++i) {
    if (!chains[i].empty()) roots_at[{chains[i][0].device, chains[i][0].inode}].push_back(i);
  }
  for (std::size_t i = 0; i < roots.size(); ++i) {
    for (const FileIdentity& up : chains[i]) {
      const auto at = roots_at.find({up.device, up.inode});
      if (at == roots_at.end()) continue;
      for (const std::size_t j : at->second) {
        if (j != i) found(i, j);
      }
    }
  }
  return first;
}

}  // namespace vorlex
