#include "actions/trash.h"

#include <fcntl.h>
#include <pwd.h>
#include <stdio.h>  // renameat2 and RENAME_NOREPLACE
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>

namespace vorlex {
namespace {

constexpr int kDirectoryFlags = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;
constexpr char kInfoSuffix[] = ".trashinfo";
constexpr int kMaxNameTries = 10000;

bool IsAbsolute(const char* path) { return path != nullptr && path[0] == '/'; }

// The mount a descriptor's file lies on, or 0 where the kernel cannot tell.
std::uint64_t MountOf(int fd) {
  struct statx st {};
  if (statx(fd, "", AT_EMPTY_PATH, STATX_MNT_ID, &st) != 0 || (st.stx_mask & STATX_MNT_ID) == 0) {
    return 0;
  }
  return st.stx_mnt_id;
}

// The mount the file at `path` lies on (following links), or 0.
std::uint64_t MountOf(const std::string& path) {
  struct statx st {};
  if (statx(AT_FDCWD, path.c_str(), 0, STATX_MNT_ID, &st) != 0 ||
      (st.stx_mask & STATX_MNT_ID) == 0) {
    return 0;
  }
  return st.stx_mnt_id;
}

// Whether two mounts are one, where the kernel tells them apart at all.
bool SameMount(std::uint64_t a, std::uint64_t b) { return a == 0 || b == 0 || a == b; }

// The absolute path the kernel knows an open directory by, or "" where it
// cannot tell.
std::string PathOfHandle(int fd) {
  const std::string link = "/proc/self/fd/" + std::to_string(fd);
  std::string path(4096, '\0');
  const ssize_t length = readlink(link.c_str(), path.data(), path.size());
  if (length <= 0 || static_cast<std::size_t>(length) >= path.size() || path[0] != '/') return "";
  path.resize(static_cast<std::size_t>(length));
  return path;
}

// A directory of a trash: open, or (when only looking) one that would be
// made.
struct TrashDirectory {
  UniqueFd fd;
  bool would_make = false;
  explicit operator bool() const { return fd || would_make; }
};

// Opens the subdirectory `name` of `parent`, made with mode 0700 first when
// `create` and it is missing; never through a link. The directory must
// belong to `uid`. When only looking (not `create`), a missing one that
// `parent` lets the user make is one that would be made. Returns an empty
// one, with `error` set, when it cannot be used.
TrashDirectory OwnDirectory(const TrashDirectory& parent, const char* name, bool create, uid_t uid,
                            int& error) {
  TrashDirectory out;
  if (parent.would_make) {
    out.would_make = true;
    return out;
  }
  if (!parent.fd) return out;
  if (create && mkdirat(parent.fd.get(), name, 0700) != 0 && errno != EEXIST) {
    error = errno;
    return out;
  }
  out.fd.reset(openat(parent.fd.get(), name, kDirectoryFlags));
  if (!out.fd) {
    error = errno;
    if (!create && error == ENOENT) {
      if (faccessat(parent.fd.get(), ".", W_OK | X_OK, AT_EACCESS) == 0) {
        out.would_make = true;
        error = 0;
      } else {
        error = errno;
      }
    }
    return out;
  }
  struct stat st {};
  if (fstat(out.fd.get(), &st) != 0) {
    error = errno;
    out.fd.reset();
  } else if (st.st_uid != uid) {
    error = EPERM;
    out.fd.reset();
  }
  return out;
}

// Makes every missing directory of the absolute `path`, each with mode 0700
// (as XDG base directories are made), and opens it.
UniqueFd MakeDirectories(const std::string& path, int& error) {
  UniqueFd dir(open("/", kDirectoryFlags));
  std::size_t start = 1;
  while (dir && start < path.size()) {
    std::size_t end = path.find('/', start);
    if (end == std::string::npos) end = path.size();
    const std::string name = path.substr(start, end - start);
    start = end + 1;
    if (name.empty() || name == ".") continue;
    if (name != ".." && mkdirat(dir.get(), name.c_str(), 0700) != 0 && errno != EEXIST) {
      error = errno;
      return UniqueFd();
    }
    // The home's own directories may be links (a data home kept on another
    // disk): they are the user's choice, not what a scan found.
    dir.reset(openat(dir.get(), name.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  }
  if (!dir) error = errno;
  return dir;
}

// Cuts `name` so that it and `suffix` fit a name of 255 bytes, not inside
// a UTF-8 sequence.
std::string FittedName(const std::string& name, const std::string& suffix) {
  const std::size_t room = 255 - (sizeof kInfoSuffix - 1) - suffix.size();
  if (name.size() <= room) return name + suffix;
  std::size_t cut = room;
  while (cut > 0 && (static_cast<unsigned char>(name[cut]) & 0xC0) == 0x80) --cut;
  return name.substr(0, cut) + suffix;
}

std::string InfoText(const std::string& path, std::time_t now) {
  tm local{};
  localtime_r(&now, &local);
  char date[32];
  std::strftime(date, sizeof date, "%Y-%m-%dT%H:%M:%S", &local);
  return "[Trash Info]\nPath=" + EscapeTrashPath(path) + "\nDeletionDate=" + date + "\n";
}

bool WriteAll(int fd, const std::string& text) {
  std::size_t done = 0;
  while (done < text.size()) {
    const ssize_t wrote = write(fd, text.data() + done, text.size() - done);
    if (wrote < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    done += static_cast<std::size_t>(wrote);
  }
  return true;
}

}  // namespace

TrashSetting TrashSettingFromEnvironment() {
  TrashSetting setting;
  setting.uid = getuid();
  setting.now = std::time(nullptr);
  const char* data_home = std::getenv("XDG_DATA_HOME");
  if (IsAbsolute(data_home)) {
    setting.data_home = data_home;
    return setting;
  }
  const char* home = std::getenv("HOME");
  if (!IsAbsolute(home)) {
    const passwd* user = getpwuid(setting.uid);
    home = user != nullptr ? user->pw_dir : nullptr;
  }
  if (IsAbsolute(home)) setting.data_home = std::string(home) + "/.local/share";
  return setting;
}

std::string EscapeTrashPath(std::string_view path) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(path.size());
  for (const char c : path) {
    const auto byte = static_cast<unsigned char>(c);
    if ((byte >= 'a' && byte <= 'z') || (byte >= 'A' && byte <= 'Z') ||
        (byte >= '0' && byte <= '9') || c == '-' || c == '_' || c == '.' || c == '~' || c == '/') {
      out.push_back(c);
    } else {
      out.push_back('%');
      out.push_back(kHex[byte >> 4]);
      out.push_back(kHex[byte & 15]);
    }
  }
  return out;
}

// A trash opened for one file: its files/ and info/ directories, its path,
// and the file's path as its .trashinfo gives it (absolute in the home
// trash, relative to the top of the mount in the others).
struct Trash::Can {
  UniqueFd files;
  UniqueFd info;
  std::string path;
  std::string original;
};

ActionSkip Trash::Open(const MemberPlace& place, const std::string& path, bool create, Can& can,
                       int& error) {
  const dev_t device = place.now.st_dev;
  const uid_t uid = setting_.uid;

  // Nothing can leave a read-only file system, for any trash.
  struct statvfs file_system {};
  if (fstatvfs(place.directory.get(), &file_system) == 0 && (file_system.f_flag & ST_RDONLY) != 0) {
    error = EROFS;
    return ActionSkip::NoTrash;
  }

  // The home trash, when the file lies on the home's mount (a file cannot
  // be moved to another mount, even of the same file system).
  if (!setting_.data_home.empty()) {
    std::string existing = setting_.data_home + "/Trash";
    struct stat st {};
    while (stat(existing.c_str(), &st) != 0 && existing.size() > 1) {
      existing.erase(std::max<std::size_t>(existing.rfind('/'), 1));
    }
    if (st.st_dev == device && SameMount(MountOf(existing), MountOf(place.directory.get()))) {
      can.path = setting_.data_home + "/Trash";
      can.original = path;
      TrashDirectory home;
      if (create) {
        home.fd = MakeDirectories(setting_.data_home, error);
      } else {
        home.fd.reset(open(setting_.data_home.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
        if (!home.fd && errno == ENOENT) {
          home.would_make = faccessat(AT_FDCWD, existing.c_str(), W_OK | X_OK, AT_EACCESS) == 0;
        }
        if (!home) error = errno;
      }
      const TrashDirectory trash = OwnDirectory(home, "Trash", create, uid, error);
      TrashDirectory files = OwnDirectory(trash, "files", create, uid, error);
      TrashDirectory info =
          files ? OwnDirectory(trash, "info", create, uid, error) : TrashDirectory{};
      struct stat files_st {};
      if (info && (files.would_make ||
                   (fstat(files.fd.get(), &files_st) == 0 && files_st.st_dev == device &&
                    MountOf(files.fd.get()) == MountOf(place.directory.get())))) {
        can.files = std::move(files.fd);
        can.info = std::move(info.fd);
        return ActionSkip::None;
      }
      // A data home whose trash lies elsewhere (through a link), or cannot
      // be made: the file's own mount is tried instead.
      if (info) error = EXDEV;
      can = Can{};
    }
  }

  // The top of the file's mount: up from its directory while the parent is
  // on the same mount and is not the directory itself.
  error = 0;
  UniqueFd top(fcntl(place.directory.get(), F_DUPFD_CLOEXEC, 0));
  if (!top) {
    error = errno;
    return ActionSkip::NoTrash;
  }
  int levels = 0;
  for (;;) {
    UniqueFd parent(openat(top.get(), "..", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    struct stat here {};
    struct stat above {};
    if (!parent || fstat(top.get(), &here) != 0 || fstat(parent.get(), &above) != 0) {
      error = errno;
      return ActionSkip::NoTrash;
    }
    if (above.st_dev != here.st_dev || (above.st_ino == here.st_ino) ||
        MountOf(top.get()) != MountOf(parent.get())) {
      break;
    }
    top = std::move(parent);
    ++levels;
  }
  // The top's path and the file's below it, as the kernel names the two
  // directories: the report's path may reach the mount through a link.
  // Failing that, the file's directory without as many names as we went up.
  // ("" for "/", so that the trash's path is top_path + "/.Trash-$uid").
  std::string top_path = PathOfHandle(top.get());
  std::string directory_path = PathOfHandle(place.directory.get());
  if (top_path == "/") top_path.clear();
  const bool named =
      !directory_path.empty() && directory_path.starts_with(top_path) &&
      (directory_path.size() == top_path.size() || directory_path[top_path.size()] == '/');
  if (!named) {
    directory_path = path.substr(0, path.rfind('/'));
    top_path = directory_path;
    for (int k = 0; k < levels; ++k) top_path.erase(top_path.rfind('/'));
  }
  can.original = directory_path.substr(top_path.size()) + "/" + place.name;
  can.original.erase(0, 1);

  const std::string user = std::to_string(uid);
  struct stat shared {};
  const TrashDirectory top_directory{std::move(top)};
  TrashDirectory trash;
  // $topdir/.Trash/$uid, only where .Trash is a real directory with the
  // sticky bit (else anyone could put files in another's trash).
  if (fstatat(top_directory.fd.get(), ".Trash", &shared, AT_SYMLINK_NOFOLLOW) == 0 &&
      S_ISDIR(shared.st_mode) && (shared.st_mode & S_ISVTX) != 0) {
    can.path = top_path + "/.Trash/" + user;
    int ignored = 0;
    const TrashDirectory dot_trash{
        UniqueFd(openat(top_directory.fd.get(), ".Trash", kDirectoryFlags))};
    trash = OwnDirectory(dot_trash, user.c_str(), create, uid, ignored);
  }
  if (!trash) {
    can.path = top_path + "/.Trash-" + user;
    trash = OwnDirectory(top_directory, (".Trash-" + user).c_str(), create, uid, error);
  }
  TrashDirectory files = OwnDirectory(trash, "files", create, uid, error);
  TrashDirectory info = files ? OwnDirectory(trash, "info", create, uid, error) : TrashDirectory{};
  if (!info) return ActionSkip::NoTrash;
  can.files = std::move(files.fd);
  can.info = std::move(info.fd);
  return ActionSkip::None;
}

ActionSkip Trash::Locate(const MemberPlace& place, const std::string& path, std::string& trash,
                         int& error) {
  Can can;
  const ActionSkip skip = Open(place, path, /*create=*/false, can, error);
  if (skip == ActionSkip::None) trash = can.path;
  return skip;
}

ActionSkip Trash::Move(const MemberPlace& place, const std::string& path, std::string& trashed_as,
                       int& error) {
  Can can;
  error = 0;
  if (const ActionSkip skip = Open(place, path, /*create=*/true, can, error);
      skip != ActionSkip::None) {
    return skip;
  }
  const std::string info_text = InfoText(can.original, setting_.now);

  for (int attempt = 1; attempt <= kMaxNameTries; ++attempt) {
    const std::string name =
        FittedName(place.name, attempt == 1 ? std::string() : "." + std::to_string(attempt));
    const std::string info_name = name + kInfoSuffix;
    UniqueFd info(openat(can.info.get(), info_name.c_str(),
                         O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
    if (!info) {
      if (errno == EEXIST) continue;
      error = errno;
      return ActionSkip::Failed;
    }
    auto drop_info = [&] { unlinkat(can.info.get(), info_name.c_str(), 0); };
    if (!WriteAll(info.get(), info_text) || close(info.release()) != 0) {
      error = errno;
      drop_info();
      return ActionSkip::Failed;
    }
    if (renameat2(place.directory.get(), place.name.c_str(), can.files.get(), name.c_str(),
                  RENAME_NOREPLACE) != 0) {
      error = errno;
      drop_info();
      if (error == EEXIST) continue;  // a file without its .trashinfo
      if (error == EXDEV) return ActionSkip::NoTrash;
      if (error == ENOENT) return ActionSkip::ChangedSinceScan;
      return ActionSkip::Failed;
    }
    // The name may have led elsewhere between the look and the move: then
    // what was moved goes back.
    struct stat moved {};
    if (fstatat(can.files.get(), name.c_str(), &moved, AT_SYMLINK_NOFOLLOW) != 0 ||
        moved.st_dev != place.now.st_dev || moved.st_ino != place.now.st_ino) {
      if (renameat2(can.files.get(), name.c_str(), place.directory.get(), place.name.c_str(),
                    RENAME_NOREPLACE) == 0) {
        drop_info();
      }
      return ActionSkip::ChangedSinceScan;
    }
    trashed_as = can.path + "/files/" + name;
    return ActionSkip::None;
  }
  error = EEXIST;
  return ActionSkip::Failed;
}

}  // namespace vorlex
