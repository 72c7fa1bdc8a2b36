#include "walk/posix_directory_search.h"

#include <fcntl.h>
#include <linux/openat2.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <memory>
#include <string>

namespace vorlex {
namespace {

// One getdents64 call fills this much; large enough that most directories
// are read in one or two system calls.
constexpr std::size_t kDirentBufferSize = 256 * 1024;

// Layout of struct linux_dirent64: d_ino (8), d_off (8), d_reclen (2),
// d_type (1), then the NUL-terminated name.
constexpr std::size_t kDirentReclenOffset = 16;
constexpr std::size_t kDirentNameOffset = 19;

// From this many entries on, a directory shares its statx calls with the
// walk's idle threads, in slices of kStatSlice.
constexpr std::size_t kParallelEntries = 512;
constexpr std::size_t kStatSlice = 128;

// openat2 may ask to be retried when the tree changes under a lookup.
constexpr int kOpenRetries = 8;

// The attribute word of an entry whose statx failed, until it is dropped.
constexpr std::int32_t kNotDelivered = -1;

bool IsDotOrDotDot(std::string_view name) { return name == "." || name == ".."; }

// Appends every entry of `dir_fd` but "." and ".." to `out`, each name
// followed by a NUL so it can be handed to statx as it is.
int ReadNames(int dir_fd, DirectoryListing& out) {
  thread_local std::unique_ptr<char[]> buffer;
  if (!buffer) buffer = std::make_unique_for_overwrite<char[]>(kDirentBufferSize);
  for (;;) {
    const long got = syscall(SYS_getdents64, dir_fd, buffer.get(), kDirentBufferSize);
    if (got < 0) {
      if (errno == EINTR) continue;
      return errno;
    }
    if (got == 0) return 0;
    const char* record = buffer.get();
    const char* end = record + got;
    while (record < end) {
      unsigned short reclen = 0;
      std::memcpy(&reclen, record + kDirentReclenOffset, sizeof reclen);
      if (reclen <= kDirentNameOffset || record + reclen > end) return EIO;  // a broken record
      const char* name = record + kDirentNameOffset;
      const std::size_t length = strnlen(name, reclen - kDirentNameOffset);
      record += reclen;
      if (IsDotOrDotDot(std::string_view(name, length))) continue;
      ListedEntry entry;
      entry.name_offset = out.names.size();
      entry.name_length = static_cast<std::uint32_t>(length);
      out.names.append(name, length);
      out.names.push_back('\0');
      out.entries.push_back(entry);
    }
  }
}

class PosixDirectorySearch final : public DirectorySearch {
 public:
  PosixDirectorySearch() = default;
  PosixDirectorySearch(const PosixDirectorySearch&) = delete;
  PosixDirectorySearch& operator=(const PosixDirectorySearch&) = delete;
  ~PosixDirectorySearch() override {
    if (root_fd_ >= 0) close(root_fd_);
  }

  int OpenRoot(std::string_view root_path) override {
    if (root_fd_ >= 0) close(root_fd_);
    root_fd_ = -1;
    if (root_path.find('\0') != std::string_view::npos) return EINVAL;
    const std::string path(root_path);
    const int fd = open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return errno;
    struct stat st;
    if (fstat(fd, &st) != 0) {
      const int error = errno;
      close(fd);
      return error;
    }
    root_fd_ = fd;
    root_device_ = st.st_dev;
    return 0;
  }

  int List(std::string_view path, DirectoryListing& out, ParallelFor& parallel) override {
    out.clear();
    const int fd = OpenBelowRoot(path);
    if (fd < 0) return -fd;
    // A read that fails part way keeps what it read.
    const int error = ReadNames(fd, out);
    out.SortByName();
    Examine(fd, out, parallel);
    close(fd);
    return error;
  }

 private:
  // Opens the directory at `path` below the root as a new descriptor (the
  // root itself too: each listing reads with its own offset). Returns it, or
  // minus the errno value.
  int OpenBelowRoot(std::string_view path) const {
    if (root_fd_ < 0) return -EBADF;
    if (path.find('\0') != std::string_view::npos) return -EINVAL;
    const std::string terminated = path.empty() ? std::string(".") : std::string(path);
    if (have_openat2_.load(std::memory_order_relaxed)) {
      open_how how{};
      how.flags = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;
      how.resolve = RESOLVE_BENEATH | RESOLVE_NO_SYMLINKS | RESOLVE_NO_MAGICLINKS;
      for (int attempt = 0; attempt < kOpenRetries; ++attempt) {
        const long fd = syscall(SYS_openat2, root_fd_, terminated.c_str(), &how, sizeof how);
        if (fd >= 0) return static_cast<int>(fd);
        if (errno == EAGAIN || errno == EINTR) continue;
        if (errno != ENOSYS) return -errno;
        have_openat2_.store(false, std::memory_order_relaxed);
        break;
      }
      if (have_openat2_.load(std::memory_order_relaxed)) return -EAGAIN;
    }
    return OpenNameByName(terminated);
  }

  // Without openat2: one openat per name, each refusing a link.
  int OpenNameByName(const std::string& path) const {
    int fd = openat(root_fd_, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return -errno;
    std::size_t begin = 0;
    while (begin < path.size()) {
      std::size_t end = path.find('/', begin);
      if (end == std::string::npos) end = path.size();
      const std::string name = path.substr(begin, end - begin);
      begin = end + 1;
      if (name.empty() || name == ".") continue;
      if (name == "..") {
        close(fd);
        return -EXDEV;  // never above the root
      }
      const int next = openat(fd, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
      const int error = errno;
      close(fd);
      if (next < 0) return -error;
      fd = next;
    }
    return fd;
  }

  // Fills in the type, size and time of each entry, drops those that
  // vanished, and shares the work of a large directory.
  void Examine(int dir_fd, DirectoryListing& out, ParallelFor& parallel) const {
    const auto body = [this, dir_fd, &out](std::size_t begin, std::size_t end) {
      for (std::size_t i = begin; i < end; ++i) ExamineEntry(dir_fd, out.names.data(), out.entries[i]);
    };
    if (out.entries.size() >= kParallelEntries) {
      parallel.Run(out.entries.size(), kStatSlice, body);
    } else {
      body(0, out.entries.size());
    }
    std::erase_if(out.entries, [](const ListedEntry& entry) { return entry.attr == kNotDelivered; });
  }

  void ExamineEntry(int dir_fd, const char* names, ListedEntry& entry) const {
    const char* name = names + entry.name_offset;
    struct statx st;
    // AT_NO_AUTOMOUNT: looking at an automount point must not mount it.
    if (statx(dir_fd, name, AT_SYMLINK_NOFOLLOW | AT_NO_AUTOMOUNT,
              STATX_TYPE | STATX_SIZE | STATX_MTIME, &st) != 0) {
      entry.attr = kNotDelivered;
      return;
    }
    entry.size = static_cast<std::int64_t>(st.stx_size);
    entry.time = st.stx_mtime.tv_sec;
    if (!S_ISDIR(st.stx_mode)) {
      entry.attr = kAttrArchive;
      return;
    }
    entry.attr = kAttrDirectory;
    if (name[0] == '.') entry.attr |= kAttrHidden;
    // A bind mount of the root's own device is a mount root on the same
    // device; another device is never entered either (a btrfs subvolume,
    // or a kernel that cannot tell mount roots).
    const bool mount_root = (st.stx_attributes_mask & STATX_ATTR_MOUNT_ROOT) != 0 &&
                            (st.stx_attributes & STATX_ATTR_MOUNT_ROOT) != 0;
    if (mount_root || makedev(st.stx_dev_major, st.stx_dev_minor) != root_device_) {
      entry.attr |= kAttrReparsePoint;
    }
  }

  int root_fd_ = -1;
  dev_t root_device_ = 0;
  mutable std::atomic<bool> have_openat2_{true};
};

}  // namespace

std::unique_ptr<DirectorySearch> MakePosixDirectorySearch() {
  return std::make_unique<PosixDirectorySearch>();
}

}  // namespace vorlex
