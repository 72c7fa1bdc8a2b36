#include "walk/posix_directory_search.h"

#include <dirent.h>
#include <fcntl.h>
#include <linux/magic.h>
#include <linux/openat2.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <sys/syscall.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <limits>
#include <memory>
#include <string>
#include <string_view>

#include "walk/call_batch.h"
#include "walk/fanotify_watch.h"
#include "walk/file_content.h"
#include "walk/root_paths.h"

namespace vorlex {
namespace {

// One getdents64 call fills this much; large enough that most directories
// are read in one system call.
constexpr std::size_t kDirentBufferSize = 256 * 1024;

// Layout of struct linux_dirent64: d_ino (8), d_off (8), d_reclen (2),
// d_type (1), then the NUL-terminated name.
constexpr std::size_t kDirentOffsetOffset = 8;
constexpr std::size_t kDirentReclenOffset = 16;
constexpr std::size_t kDirentTypeOffset = 18;
constexpr std::size_t kDirentNameOffset = 19;

// ext4 gives the last entry of a hashed directory this position, so a read
// that ends with it has read the whole directory and one more call would
// only return 0.
constexpr std::int64_t kExt4EndOfDirectory = std::numeric_limits<std::int64_t>::max();

// From this many entries of unknown type on, a directory shares its statx
// calls with the walk's idle threads, in slices of kStatSlice.
constexpr std::size_t kParallelEntries = 512;
constexpr std::size_t kStatSlice = 128;

// A read of a directory's names from the disk takes 50 to 200 us here, one
// from the kernel's caches under 20 us (the first read of each listing on
// the bench tree, cold and warm). A window of reads, most of them slow,
// tells a drive that is not in the caches.
constexpr std::chrono::microseconds kSlowRead{40};
constexpr std::uint32_t kReadWindow = 64;
constexpr long kTimedReadBytes = 16 * 1024;  // some 400 names

// openat2 may ask to be retried when the tree changes under a lookup.
constexpr int kOpenRetries = 8;

// How a directory is opened below another: never through a link, never
// into another mount, never out of the directory it is opened from.
constexpr open_how kOpenHow = {
    .flags = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC,
    .mode = 0,
    .resolve = RESOLVE_BENEATH | RESOLVE_NO_SYMLINKS | RESOLVE_NO_MAGICLINKS | RESOLVE_NO_XDEV,
};

bool IsDotOrDotDot(const char* name, std::size_t length) {
  return (length == 1 && name[0] == '.') || (length == 2 && name[0] == '.' && name[1] == '.');
}

// A listed entry whose type the file system did not give, until statx tells.
constexpr auto kKindUnknown = static_cast<EntryKind>(0xFF);
// An entry that vanished before statx could tell its type.
constexpr auto kKindGone = static_cast<EntryKind>(0xFE);

EntryKind KindOfType(unsigned char type) {
  switch (type) {
    case DT_DIR:
      return EntryKind::Directory;
    case DT_LNK:
      return EntryKind::Link;
    case DT_UNKNOWN:
      return kKindUnknown;
    default:
      return EntryKind::File;
  }
}

EntryKind KindOfMode(unsigned mode) {
  if (S_ISDIR(mode)) return EntryKind::Directory;
  if (S_ISLNK(mode)) return EntryKind::Link;
  return EntryKind::File;
}

class PosixDirectorySearch final : public DirectorySearch {
 public:
  explicit PosixDirectorySearch(PosixSearchOptions options) : options_(options) {
    // Which descriptors lie on ext4, by descriptor number; a directory opened
    // below another inherits its mark, since no open crosses a mount.
    rlimit limit{};
    if (getrlimit(RLIMIT_NOFILE, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY) {
      marks_size_ = static_cast<std::size_t>(std::min<rlim_t>(limit.rlim_cur, 1 << 22));
    }
    marks_ = std::make_unique<std::atomic<std::uint8_t>[]>(marks_size_);
  }

  std::unique_ptr<MoveWatch> WatchMoves() override {
    return options_.watch_moves ? MakeFanotifyWatch() : nullptr;
  }

  DirectoryHandle OpenRoot(std::string_view path, FileIdentity& identity) override {
    // Of any length: a path longer than PATH_MAX is opened a piece at a time.
    const int fd = OpenDirectoryPath(path, O_RDONLY);
    if (fd < 0) return fd;
    struct stat st {};
    if (fstat(fd, &st) != 0) {
      const int error = errno;
      close(fd);
      return -error;
    }
    identity = {static_cast<std::uint64_t>(st.st_dev), static_cast<std::uint64_t>(st.st_ino)};
    struct statfs fs {};
    Mark(fd, fstatfs(fd, &fs) == 0 && fs.f_type == EXT4_SUPER_MAGIC);
    return fd;
  }

  DirectoryHandle Open(DirectoryHandle parent, const char* path) override {
    int fd = -1;
    if (have_openat2_.load(std::memory_order_relaxed)) {
      const open_how how = kOpenHow;
      for (int attempt = 0;; ++attempt) {
        fd = static_cast<int>(syscall(SYS_openat2, parent, path, &how, sizeof how));
        if (fd >= 0) break;
        if ((errno == EAGAIN || errno == EINTR) && attempt < kOpenRetries) continue;
        if (errno != ENOSYS) return -errno;
        have_openat2_.store(false, std::memory_order_relaxed);
        break;
      }
    }
    if (fd < 0) {
      fd = OpenWithoutOpenat2(parent, path);
      if (fd < 0) return fd;
    }
    Mark(fd, IsMarked(parent));
    return fd;
  }

  void Close(DirectoryHandle handle) override { close(handle); }

  void OpenEach(DirectoryHandle parent, std::span<const char* const> paths,
                std::span<DirectoryHandle> out) override {
    if (!options_.batch_calls || !have_openat2_.load(std::memory_order_relaxed) ||
        !CallBatch::OpenEach(parent, paths, kOpenHow, out)) {
      DirectorySearch::OpenEach(parent, paths, out);
      return;
    }
    const bool ext4 = IsMarked(parent);
    for (std::size_t i = 0; i < paths.size(); ++i) {
      if (out[i] == CallBatch::kNotMade) {
        out[i] = Open(parent, paths[i]);
      } else if (out[i] >= 0) {
        Mark(out[i], ext4);
      }
    }
  }

  bool WaitsForDisk() const override { return waits_for_disk_.load(std::memory_order_relaxed); }

  void CloseEach(std::span<const DirectoryHandle> handles) override {
    if (options_.batch_calls) {
      CallBatch::CloseEach(handles);
    } else {
      DirectorySearch::CloseEach(handles);
    }
  }

  bool CrossesMount(DirectoryHandle parent, const char* name) override {
    // Where statx tells mount roots (Linux 5.8 on), it answers for one name
    // without a descriptor: the walk asks this when it has none to spare.
    struct statx below {};
    struct stat above {};
    if (std::strchr(name, '/') == nullptr && fstat(parent, &above) == 0 &&
        statx(parent, name, AT_SYMLINK_NOFOLLOW | AT_NO_AUTOMOUNT, STATX_BASIC_STATS, &below) == 0 &&
        (below.stx_attributes_mask & STATX_ATTR_MOUNT_ROOT) != 0) {
      return makedev(below.stx_dev_major, below.stx_dev_minor) != above.st_dev ||
             (below.stx_attributes & STATX_ATTR_MOUNT_ROOT) != 0;
    }
    if (have_openat2_.load(std::memory_order_relaxed)) {
      // O_PATH opens nothing for reading: no permission is needed, and an
      // automount point is not mounted by looking at it.
      open_how how{};
      how.flags = O_PATH | O_NOFOLLOW | O_CLOEXEC;
      how.resolve = RESOLVE_BENEATH | RESOLVE_NO_SYMLINKS | RESOLVE_NO_MAGICLINKS | RESOLVE_NO_XDEV;
      for (int attempt = 0;; ++attempt) {
        const long fd = syscall(SYS_openat2, parent, name, &how, sizeof how);
        if (fd >= 0) {
          close(static_cast<int>(fd));
          return false;
        }
        if ((errno == EAGAIN || errno == EINTR) && attempt < kOpenRetries) continue;
        if (errno == EXDEV) return true;
        if (errno != ENOSYS && errno != EMFILE && errno != ENFILE) return false;
        break;
      }
    }
    return MountRootOrOtherDevice(parent, name);
  }

  int List(DirectoryHandle dir, DirectoryListing& out, ParallelFor& parallel) override {
    out.clear();
    // A directory listed before through this handle is read from its start
    // again.
    if ((MarksOf(dir) & kRead) != 0 && lseek(dir, 0, SEEK_SET) != 0) return errno;
    MarkRead(dir);
    const int error = ReadNames(dir, out);
    out.SortByName();
    ResolveUnknownKinds(dir, out, parallel);
    return error;
  }

  int ReadFacts(DirectoryHandle dir, const char* name, RecordedAs recorded, FileFacts& out,
                FileOrigin& origin) override {
    struct statx st {};
    // AT_NO_AUTOMOUNT: looking at an automount point must not mount it.
    if (statx(dir, name, AT_SYMLINK_NOFOLLOW | AT_NO_AUTOMOUNT,
              STATX_TYPE | STATX_INO | STATX_SIZE | STATX_MTIME, &st) != 0) {
      return errno;
    }
    if (recorded == RecordedAs::Directory) {
      if (!S_ISDIR(st.stx_mode)) return ENOTDIR;
    } else if (S_ISDIR(st.stx_mode)) {
      return EISDIR;
    } else if (!S_ISREG(st.stx_mode) && !S_ISLNK(st.stx_mode)) {
      return ENXIO;
    }
    out.size = static_cast<std::int64_t>(st.stx_size);
    out.time = st.stx_mtime.tv_sec;
    origin.identity = {makedev(st.stx_dev_major, st.stx_dev_minor), st.stx_ino};
    origin.regular = S_ISREG(st.stx_mode);
    return 0;
  }

  int Identify(DirectoryHandle dir, const char* name, FileIdentity& identity) override {
    struct statx st {};
    const int flags = AT_SYMLINK_NOFOLLOW | AT_NO_AUTOMOUNT | (*name == '\0' ? AT_EMPTY_PATH : 0);
    if (statx(dir, name, flags, STATX_INO, &st) != 0) return errno;
    identity = {makedev(st.stx_dev_major, st.stx_dev_minor), st.stx_ino};
    return 0;
  }

  void ReadContent(DirectoryHandle dir, const char* name, ContentRequest& request,
                   ContentReader& reader) override {
    ReadFileContent(dir, name, request, reader);
  }

 private:
  // What is known of each open descriptor, by its number: whether it lies
  // on ext4, and whether it was read before (its offset then lies past the
  // start). Set when the descriptor is opened.
  static constexpr std::uint8_t kOnExt4 = 1;
  static constexpr std::uint8_t kRead = 2;

  void Mark(int fd, bool ext4) {
    if (fd >= 0 && static_cast<std::size_t>(fd) < marks_size_) {
      marks_[fd].store(ext4 ? kOnExt4 : 0, std::memory_order_relaxed);
    }
  }
  bool IsMarked(int fd) const { return (MarksOf(fd) & kOnExt4) != 0; }
  std::uint8_t MarksOf(int fd) const {
    // A descriptor past the table is treated as read before: rewinding it
    // costs a call, and is always right.
    if (fd < 0 || static_cast<std::size_t>(fd) >= marks_size_) return kRead;
    return marks_[fd].load(std::memory_order_relaxed);
  }
  void MarkRead(int fd) {
    if (fd >= 0 && static_cast<std::size_t>(fd) < marks_size_) {
      marks_[fd].fetch_or(kRead, std::memory_order_relaxed);
    }
  }

  // Whether `name` of `parent` is a mount root or lies on another device,
  // asked of statx, which needs no descriptor.
  static bool MountRootOrOtherDevice(DirectoryHandle parent, const char* name) {
    struct statx below {};
    struct stat above {};
    if (fstat(parent, &above) != 0 ||
        statx(parent, name, AT_SYMLINK_NOFOLLOW | AT_NO_AUTOMOUNT, STATX_BASIC_STATS, &below) != 0) {
      return false;
    }
    return makedev(below.stx_dev_major, below.stx_dev_minor) != above.st_dev ||
           ((below.stx_attributes_mask & STATX_ATTR_MOUNT_ROOT) != 0 &&
            (below.stx_attributes & STATX_ATTR_MOUNT_ROOT) != 0);
  }

  // Without openat2 (kernels before 5.6): one openat per name, each refusing
  // a link, and the mount checks openat2 would have made.
  static int OpenWithoutOpenat2(DirectoryHandle parent, const char* path) {
    int fd = parent;
    std::string_view rest = path;
    std::string name;
    while (!rest.empty()) {
      const std::size_t slash = rest.find('/');
      name.assign(rest.substr(0, slash));
      rest = slash == std::string_view::npos ? std::string_view() : rest.substr(slash + 1);
      int error = 0;
      int next = -1;
      if (name.empty() || name == "." || name == "..") {
        error = EXDEV;  // never above or beside where it starts
      } else if (MountRootOrOtherDevice(fd, name.c_str())) {
        error = EXDEV;
      } else {
        next = openat(fd, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (next < 0) error = errno;
      }
      if (fd != parent) close(fd);
      if (next < 0) return -error;
      fd = next;
    }
    return fd == parent ? -EINVAL : fd;
  }

  // Counts a timed read of names; when most reads of a window were slow,
  // the search waits for the disk. The windows are approximate, several
  // threads counting at once; that changes nothing of what they show.
  void TallyRead(bool slow) const {
    if (slow) slow_reads_.fetch_add(1, std::memory_order_relaxed);
    if ((reads_timed_.fetch_add(1, std::memory_order_relaxed) + 1) % kReadWindow != 0) return;
    if (slow_reads_.exchange(0, std::memory_order_relaxed) * 2 >= kReadWindow) {
      waits_for_disk_.store(true, std::memory_order_relaxed);
    }
  }

  // Appends every entry of `dir` but "." and ".." to `out`, each name
  // followed by a NUL so it can be handed to system calls as it is.
  int ReadNames(int dir, DirectoryListing& out) const {
    thread_local std::unique_ptr<char[]> buffer;
    if (!buffer) buffer = std::make_unique_for_overwrite<char[]>(kDirentBufferSize);
    const bool ext4 = IsMarked(dir);
    for (;;) {
      // The first read of a listing is timed, until the reads are found
      // to wait for the disk; only a small one counts, since a large one
      // takes long from the caches too.
      const bool timed = out.names.empty() && !waits_for_disk_.load(std::memory_order_relaxed);
      const auto start =
          timed ? std::chrono::steady_clock::now() : std::chrono::steady_clock::time_point();
      const long got = syscall(SYS_getdents64, dir, buffer.get(), kDirentBufferSize);
      if (timed && got > 0 && got <= kTimedReadBytes) {
        TallyRead(std::chrono::steady_clock::now() - start >= kSlowRead);
      }
      if (got < 0) {
        if (errno == EINTR) continue;
        return errno;
      }
      if (got == 0) return 0;
      const char* record = buffer.get();
      const char* end = record + got;
      std::int64_t last_offset = 0;
      while (record < end) {
        unsigned short reclen = 0;
        std::memcpy(&reclen, record + kDirentReclenOffset, sizeof reclen);
        if (reclen <= kDirentNameOffset || record + reclen > end) return EIO;  // a broken record
        std::memcpy(&last_offset, record + kDirentOffsetOffset, sizeof last_offset);
        std::uint64_t inode = 0;
        std::memcpy(&inode, record, sizeof inode);
        const char* name = record + kDirentNameOffset;
        const std::size_t length = strnlen(name, reclen - kDirentNameOffset);
        const auto type = static_cast<unsigned char>(record[kDirentTypeOffset]);
        record += reclen;
        if (IsDotOrDotDot(name, length)) continue;
        ListedEntry entry;
        entry.name_offset = static_cast<std::uint32_t>(out.names.size());
        entry.name_length = static_cast<std::uint32_t>(length);
        entry.kind = options_.ignore_entry_types ? kKindUnknown : KindOfType(type);
        entry.inode = inode;
        out.names.append(name, length);
        out.names.push_back('\0');
        out.entries.push_back(entry);
      }
      if (ext4 && last_offset == kExt4EndOfDirectory) return 0;
    }
  }

  // Asks statx for the kind of each entry the listing did not type, and
  // drops those that vanished meanwhile; shares the work of a large
  // directory.
  void ResolveUnknownKinds(int dir, DirectoryListing& out, ParallelFor& parallel) const {
    const auto unknown = static_cast<std::size_t>(std::count_if(
        out.entries.begin(), out.entries.end(),
        [](const ListedEntry& entry) { return entry.kind == kKindUnknown; }));
    if (unknown == 0) return;
    const auto body = [dir, &out](std::size_t begin, std::size_t end) {
      for (std::size_t i = begin; i < end; ++i) {
        ListedEntry& entry = out.entries[i];
        if (entry.kind != kKindUnknown) continue;
        struct statx st {};
        entry.kind = statx(dir, out.CNameOf(entry), AT_SYMLINK_NOFOLLOW | AT_NO_AUTOMOUNT,
                           STATX_TYPE, &st) == 0
                         ? KindOfMode(st.stx_mode)
                         : kKindGone;
      }
    };
    if (unknown >= kParallelEntries) {
      parallel.Run(out.entries.size(), kStatSlice, body);
    } else {
      body(0, out.entries.size());
    }
    std::erase_if(out.entries, [](const ListedEntry& entry) { return entry.kind == kKindGone; });
  }

  const PosixSearchOptions options_;
  mutable std::atomic<bool> have_openat2_{true};
  // The first reads of listings timed so far, and how many of those since
  // the last full window were slow (TallyRead).
  mutable std::atomic<std::uint32_t> reads_timed_{0};
  mutable std::atomic<std::uint32_t> slow_reads_{0};
  mutable std::atomic<bool> waits_for_disk_{false};
  std::size_t marks_size_ = 0;
  std::unique_ptr<std::atomic<std::uint8_t>[]> marks_;
};

}  // namespace

std::unique_ptr<DirectorySearch> MakePosixDirectorySearch(PosixSearchOptions options) {
  return std::make_unique<PosixDirectorySearch>(options);
}

}  // namespace vorlex
