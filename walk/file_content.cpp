#include "walk/file_content.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>
#include <xxhash.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <memory>

namespace vorlex {
namespace {

// Whether `st` is the regular file the scan saw under `request`.
bool IsScannedFile(const struct stat& st, const ContentRequest& request) {
  const FileIdentity identity{static_cast<std::uint64_t>(st.st_dev),
                              static_cast<std::uint64_t>(st.st_ino)};
  return S_ISREG(st.st_mode) && identity == request.origin.identity &&
         st.st_size == request.facts.size && st.st_mtim.tv_sec == request.facts.time;
}

bool SameState(const struct stat& a, const struct stat& b) {
  return a.st_size == b.st_size && a.st_mtim.tv_sec == b.st_mtim.tv_sec &&
         a.st_mtim.tv_nsec == b.st_mtim.tv_nsec && a.st_ino == b.st_ino && a.st_dev == b.st_dev;
}

// Opens `name` for reading: never through a link, never blocking on a fifo
// or device, without touching the access time where the kernel allows that
// (it does for files the caller owns, and for root).
int OpenForReading(int dir, const char* name) {
  constexpr int kFlags = O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC;
  int fd = openat(dir, name, kFlags | O_NOATIME);
  if (fd < 0 && errno == EPERM) fd = openat(dir, name, kFlags);
  return fd;
}

// Reads up to `size` bytes at `offset` into `out`; fewer only at the end of
// the file. Returns the bytes read, or -1 with errno set.
std::int64_t ReadAt(int fd, char* out, std::int64_t size, std::int64_t offset) {
  std::int64_t done = 0;
  while (done < size) {
    const ssize_t got = pread(fd, out + done, static_cast<std::size_t>(size - done), offset + done);
    if (got < 0) {
      if (errno == EINTR) continue;
      return -1;
    }
    if (got == 0) break;
    done += got;
  }
  return done;
}

// One XXH3 state per thread, made once: a file too large for the buffer is
// digested in pieces.
XXH3_state_t& ThreadState() {
  struct Free {
    void operator()(XXH3_state_t* state) const { XXH3_freeState(state); }
  };
  thread_local std::unique_ptr<XXH3_state_t, Free> state(XXH3_createState());
  return *state;
}

Digest128 DigestOf(XXH128_hash_t hash) { return {hash.high64, hash.low64}; }

// The digest of `request`'s file open at `fd`; returns 0, an errno value or
// kChangedSinceScan.
int Digest(int fd, ContentRequest& request, ContentReader& reader) {
  const std::int64_t size = request.facts.size;
  char* const buffer = reader.buffer.data();
  const auto capacity = static_cast<std::int64_t>(reader.buffer.size());
  auto count = [&](std::int64_t bytes) {
    if (reader.bytes_read != nullptr) reader.bytes_read->fetch_add(bytes, std::memory_order_relaxed);
  };

  // A sample: the head and the tail, read into the buffer side by side and
  // digested as one.
  if (request.span == DigestSpan::Sample && size > kWholeSampleBytes) {
    const std::int64_t head = ReadAt(fd, buffer, kSampleBytes, 0);
    if (head < 0) return errno;
    const std::int64_t tail = ReadAt(fd, buffer + head, kSampleBytes, size - kSampleBytes);
    if (tail < 0) return errno;
    count(head + tail);
    if (head + tail != 2 * kSampleBytes) return kChangedSinceScan;  // shrunk meanwhile
    request.digest = DigestOf(XXH3_128bits(buffer, static_cast<std::size_t>(head + tail)));
    request.whole = false;
    return 0;
  }

  // The whole file: small ones in one read and one call of the digest,
  // large ones read in order (told to the kernel, which reads ahead further)
  // and digested piece by piece.
  if (size <= capacity) {
    const std::int64_t got = ReadAt(fd, buffer, size, 0);
    if (got < 0) return errno;
    count(got);
    if (got != size) return kChangedSinceScan;
    request.digest = DigestOf(XXH3_128bits(buffer, static_cast<std::size_t>(size)));
    request.whole = true;
    return 0;
  }
  posix_fadvise(fd, 0, 0, POSIX_FADV_SEQUENTIAL);
  XXH3_state_t& state = ThreadState();
  XXH3_128bits_reset(&state);
  std::int64_t offset = 0;
  while (offset < size) {
    if (reader.stop.stop_requested()) return ECANCELED;
    const std::int64_t got = ReadAt(fd, buffer, std::min(capacity, size - offset), offset);
    if (got < 0) return errno;
    if (got == 0) return kChangedSinceScan;  // shrunk meanwhile
    count(got);
    XXH3_128bits_update(&state, buffer, static_cast<std::size_t>(got));
    offset += got;
  }
  request.digest = DigestOf(XXH3_128bits_digest(&state));
  request.whole = true;
  return 0;
}

}  // namespace

void ReadFileContent(int dir, const char* name, ContentRequest& request, ContentReader& reader) {
  request.error = 0;
  request.whole = false;
  if (reader.stop.stop_requested()) {
    request.error = ECANCELED;
    return;
  }
  // The name first: what is no longer the scanned regular file is not even
  // opened (opening a device can do something of its own).
  struct stat before {};
  if (fstatat(dir, name, &before, AT_SYMLINK_NOFOLLOW) != 0) {
    request.error = errno;
    return;
  }
  if (!IsScannedFile(before, request)) {
    request.error = kChangedSinceScan;
    return;
  }
  const int fd = OpenForReading(dir, name);
  if (fd < 0) {
    // A link put there since the look.
    request.error = errno == ELOOP ? kChangedSinceScan : errno;
    return;
  }
  struct stat opened {};
  int error = fstat(fd, &opened) != 0 ? errno : 0;
  if (error == 0 && !(IsScannedFile(opened, request) && SameState(opened, before))) {
    error = kChangedSinceScan;
  }
  if (error == 0) error = Digest(fd, request, reader);
  // Written to while it was read: the digest is of no version of the file.
  struct stat after {};
  if (error == 0 && (fstat(fd, &after) != 0 || !SameState(after, opened))) {
    error = kChangedSinceScan;
  }
  close(fd);
  request.error = error;
}

}  // namespace vorlex
