#include "walk/fanotify_watch.h"

#include <fcntl.h>
#include <sys/fanotify.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <string>

namespace vorlex {

bool TellsOfAMove(std::span<const char> events) {
  // Events with file handles are not padded to the metadata's alignment:
  // each is copied out before it is read.
  fanotify_event_metadata event{};
  for (std::size_t at = 0; at < events.size(); at += event.event_len) {
    if (events.size() - at < sizeof event) return true;
    std::memcpy(&event, events.data() + at, sizeof event);
    if (event.event_len < sizeof event) return true;
    if ((event.mask & (FAN_ONDIR | FAN_Q_OVERFLOW)) != 0) return true;
  }
  return false;
}

namespace {

// What moves a directory or takes it away: its name removed or renamed,
// the directory itself removed or moved (FAN_ONDIR: also for directories).
constexpr std::uint64_t kMoves =
    FAN_MOVED_FROM | FAN_MOVED_TO | FAN_DELETE | FAN_DELETE_SELF | FAN_MOVE_SELF | FAN_ONDIR;

// The process's mounts as the kernel lists them, or "" when it cannot be
// read: a mount over a walked directory puts another directory at its name.
std::string Mounts() {
  const int fd = open("/proc/self/mountinfo", O_RDONLY | O_CLOEXEC);
  if (fd < 0) return {};
  std::string text;
  char buffer[16384];
  for (;;) {
    const ssize_t n = read(fd, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      if (n < 0) text.clear();
      break;
    }
    text.append(buffer, static_cast<std::size_t>(n));
  }
  close(fd);
  return text;
}

class FanotifyWatch final : public MoveWatch {
 public:
  FanotifyWatch(int fd, std::string mounts) : fd_(fd), mounts_(std::move(mounts)) {}
  ~FanotifyWatch() override {
    if (fd_ >= 0) close(fd_);
  }
  FanotifyWatch(const FanotifyWatch&) = delete;
  FanotifyWatch& operator=(const FanotifyWatch&) = delete;

  bool Add(DirectoryHandle dir) override {
    if (fd_ >= 0 &&
        fanotify_mark(fd_, FAN_MARK_ADD | FAN_MARK_FILESYSTEM, kMoves, dir, nullptr) == 0) {
      return true;
    }
    return Moved();
  }

  bool NothingMoved() override {
    if (fd_ < 0) return false;
    // Every event so far, most often none: the file systems' other files
    // are removed and renamed as ever while a scan runs.
    char buffer[8192];
    for (;;) {
      const ssize_t n = read(fd_, buffer, sizeof buffer);
      if (n < 0 && errno == EINTR) continue;
      if (n < 0 && errno == EAGAIN) break;
      if (n <= 0) return Moved();
      if (TellsOfAMove({buffer, static_cast<std::size_t>(n)})) return Moved();
    }
    if (Mounts() != mounts_) return Moved();
    return true;
  }

 private:
  // Nothing more to tell: the marks go with the descriptor, so that the
  // file systems queue no more events for it.
  bool Moved() {
    if (fd_ >= 0) close(fd_);
    fd_ = -1;
    return false;
  }

  int fd_;  // -1 once something moved
  const std::string mounts_;
};

}  // namespace

std::unique_ptr<MoveWatch> MakeFanotifyWatch() {
  // Where descriptors are few, the walk needs every one (as for its rings).
  constexpr rlim_t kLeastDescriptorLimit = 1024;
  rlimit limit{};
  if (getrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_cur < kLeastDescriptorLimit) {
    return nullptr;
  }
  // File handles in the events (FAN_REPORT_FID), not descriptors: nothing
  // is opened for an event, and entry events need them.
  const int fd = fanotify_init(FAN_CLASS_NOTIF | FAN_REPORT_FID | FAN_NONBLOCK | FAN_CLOEXEC,
                               O_RDONLY | O_CLOEXEC);
  if (fd < 0) return nullptr;
  std::string mounts = Mounts();
  if (mounts.empty()) {
    close(fd);
    return nullptr;
  }
  return std::make_unique<FanotifyWatch>(fd, std::move(mounts));
}

}  // namespace vorlex
