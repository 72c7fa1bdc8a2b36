#include "output/report_file.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <climits>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <iterator>

namespace vorlex {
namespace {

// Attempts at finding an unused temporary name before giving up.
constexpr int kTempNameAttempts = 100;

SaveOutcome Failed(std::string path, int error) { return SaveOutcome::SystemError(std::move(path), error); }

// Writes straight into what is at `path` and is no regular file.
SaveOutcome WriteStraight(const Report& report, ReportFormat format, const std::string& path) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC | O_NOCTTY);
  if (fd < 0) return Failed(path, errno);
  int error = WriteReport(report, format, fd);
  if (::close(fd) != 0 && error == 0) error = errno;
  if (error != 0) return Failed(path, error);
  return SaveOutcome::Saved(path);
}

// While a temporary file has a name, a signal that ends the program (Ctrl-C,
// a kill, a closed terminal) removes it first. One name at a time; a writer
// that finds the slot taken goes without.
class TemporaryNameGuard {
 public:
  TemporaryNameGuard(int dir_fd, const std::string& name) {
    if (name.size() >= sizeof name_ || busy_.exchange(true)) return;
    std::memcpy(name_, name.c_str(), name.size() + 1);
    dir_fd_ = dir_fd;
    struct sigaction action {};
    action.sa_handler = &Remove;
    sigemptyset(&action.sa_mask);
    for (std::size_t i = 0; i < std::size(kSignals); ++i) {
      ::sigaction(kSignals[i], &action, &previous_[i]);
    }
    armed_ = true;
  }
  ~TemporaryNameGuard() {
    if (!armed_) return;
    for (std::size_t i = 0; i < std::size(kSignals); ++i) ::sigaction(kSignals[i], &previous_[i], nullptr);
    busy_.store(false);
  }
  TemporaryNameGuard(const TemporaryNameGuard&) = delete;
  TemporaryNameGuard& operator=(const TemporaryNameGuard&) = delete;

 private:
  static constexpr int kSignals[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT};

  // Async-signal-safe: unlinkat, signal and raise only.
  static void Remove(int signal) {
    ::unlinkat(dir_fd_, name_, 0);
    ::signal(signal, SIG_DFL);
    ::raise(signal);
  }

  static inline std::atomic<bool> busy_{false};
  static inline int dir_fd_ = -1;
  static inline char name_[NAME_MAX + 1] = {};
  struct sigaction previous_[std::size(kSignals)] {};
  bool armed_ = false;
};

// Gives `fd` (written, synced) the name `name` in `dir_fd`, replacing what
// is there: linked under a temporary name first, then renamed over it.
int NameAndReplace(int fd, int dir_fd, const std::string& name) {
  const std::string proc_path = "/proc/self/fd/" + std::to_string(fd);
  for (int attempt = 0; attempt < kTempNameAttempts; ++attempt) {
    const std::string temp = TemporaryNameFor(name);
    TemporaryNameGuard guard(dir_fd, temp);
    if (::linkat(AT_FDCWD, proc_path.c_str(), dir_fd, temp.c_str(), AT_SYMLINK_FOLLOW) != 0 &&
        // Without /proc, a privileged process can still name it directly.
        (errno != ENOENT || ::linkat(fd, "", dir_fd, temp.c_str(), AT_EMPTY_PATH) != 0)) {
      if (errno == EEXIST) continue;
      return errno;
    }
    if (::renameat(dir_fd, temp.c_str(), dir_fd, name.c_str()) != 0) {
      const int error = errno;
      ::unlinkat(dir_fd, temp.c_str(), 0);
      return error;
    }
    return 0;
  }
  return EEXIST;
}

// Writes the report into an unnamed file in `dir_fd` (which no signal can
// leave behind) and puts it in place of `name`. Returns 0, EOPNOTSUPP when
// the file system cannot make unnamed files, or the errno value of the
// failure.
int ReplaceUnnamed(const Report& report, ReportFormat format, int dir_fd, const std::string& name,
                   bool exists, mode_t mode) {
  const int fd = ::openat(dir_fd, ".", O_TMPFILE | O_WRONLY | O_CLOEXEC, 0666);
  if (fd < 0) {
    // Kernels and file systems without O_TMPFILE say so in several ways.
    if (errno == EOPNOTSUPP || errno == EISDIR || errno == EINVAL) return EOPNOTSUPP;
    return errno;
  }
  int error = 0;
  if (exists && ::fchmod(fd, mode) != 0) error = errno;
  if (error == 0) error = WriteAndSync(report, format, fd);
  if (error == 0) error = NameAndReplace(fd, dir_fd, name);
  if (::close(fd) != 0 && error == 0) error = errno;
  return error;
}

// The same through a hidden temporary file that has a name from the start,
// removed again on failure or on a signal.
int ReplaceNamed(const Report& report, ReportFormat format, int dir_fd, const std::string& name,
                 bool exists, mode_t mode) {
  std::string temp;
  int fd = -1;
  int error = EEXIST;
  for (int attempt = 0; attempt < kTempNameAttempts && fd < 0; ++attempt) {
    temp = TemporaryNameFor(name);
    fd = ::openat(dir_fd, temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
    if (fd < 0 && errno != EEXIST) {
      error = errno;
      break;
    }
  }
  if (fd < 0) return error;
  TemporaryNameGuard guard(dir_fd, temp);
  error = 0;
  if (exists && ::fchmod(fd, mode) != 0) error = errno;
  if (error == 0) error = WriteAndSync(report, format, fd);
  if (::close(fd) != 0 && error == 0) error = errno;
  if (error == 0 && ::renameat(dir_fd, temp.c_str(), dir_fd, name.c_str()) != 0) error = errno;
  if (error != 0) ::unlinkat(dir_fd, temp.c_str(), 0);
  return error;
}

}  // namespace

std::string TemporaryNameFor(std::string_view name) {
  // A 64-bit mix of time, process and a counter: unique enough that O_EXCL
  // rarely has to refuse one.
  static std::atomic<std::uint64_t> counter{0};
  std::uint64_t x = static_cast<std::uint64_t>(
                        std::chrono::steady_clock::now().time_since_epoch().count()) ^
                    (static_cast<std::uint64_t>(::getpid()) << 32);
  x += 0x9E3779B97F4A7C15ull * ++counter;
  x = (x ^ (x >> 30)) * 0xBF58476D1CE4E5B9ull;
  x = (x ^ (x >> 27)) * 0x94D049BB133111EBull;
  x ^= x >> 31;
  static constexpr char kDigits[] = "0123456789abcdefghijklmnopqrstuvwxyz";
  std::string temp = ".";
  temp.append(name).append(".");
  for (int i = 0; i < 8; ++i, x /= 36) temp.push_back(kDigits[x % 36]);
  return temp;
}

int WriteAndSync(const Report& report, ReportFormat format, int fd) {
  const int error = WriteReport(report, format, fd);
  if (error != 0) return error;
  return ::fdatasync(fd) == 0 ? 0 : errno;
}

SaveOutcome WriteReportFile(const Report& report, ReportFormat format, const std::string& path) {
  if (path.empty() || path.find('\0') != std::string::npos) return Failed(path, EINVAL);
  struct stat existing {};
  bool exists = ::stat(path.c_str(), &existing) == 0;
  struct stat entry {};
  // A link to nothing: writing "through" it would put a file where the link
  // is; the link is left as it is.
  if (!exists && ::lstat(path.c_str(), &entry) == 0 && S_ISLNK(entry.st_mode)) {
    return Failed(path, ENOENT);
  }
  if (exists && !S_ISREG(existing.st_mode)) {
    if (S_ISDIR(existing.st_mode)) return Failed(path, EISDIR);
    return WriteStraight(report, format, path);
  }
  // The file a link names is the one replaced, not the link.
  std::string target = path;
  char resolved[PATH_MAX];
  if (exists && ::realpath(path.c_str(), resolved) != nullptr) target = resolved;
  const std::size_t slash = target.rfind('/');
  const std::string dir = slash == std::string::npos ? "." : slash == 0 ? "/" : target.substr(0, slash);
  const std::string name = slash == std::string::npos ? target : target.substr(slash + 1);
  if (name.empty()) return Failed(path, EISDIR);

  const int dir_fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dir_fd < 0) return Failed(path, errno);
  const mode_t mode = exists ? existing.st_mode & 07777 : 0;
  int error = ReplaceUnnamed(report, format, dir_fd, name, exists, mode);
  if (error == EOPNOTSUPP) error = ReplaceNamed(report, format, dir_fd, name, exists, mode);
  if (error == 0) ::fsync(dir_fd);  // makes the new name lasting; the file is in place either way
  ::close(dir_fd);
  if (error != 0) return Failed(path, error);
  return SaveOutcome::Saved(path);
}

}  // namespace vorlex
