#include "output/report_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <climits>
#include <cstdint>
#include <cstdlib>
#include <cstring>

namespace vorlex {
namespace {

// Attempts at finding an unused temporary name before giving up.
constexpr int kTempNameAttempts = 100;

SaveOutcome Failed(std::string path, int error) {
  return {false, std::move(path), std::strerror(error)};
}

// Writes straight into what is at `path` and is no regular file.
SaveOutcome WriteStraight(const Report& report, ReportFormat format, const std::string& path) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC | O_NOCTTY);
  if (fd < 0) return Failed(path, errno);
  int error = WriteReport(report, format, fd);
  if (::close(fd) != 0 && error == 0) error = errno;
  if (error != 0) return Failed(path, error);
  return {true, path, {}};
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
  const bool exists = ::stat(path.c_str(), &existing) == 0;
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
  if (fd < 0) {
    ::close(dir_fd);
    return Failed(path, error);
  }
  error = 0;
  if (exists && ::fchmod(fd, existing.st_mode & 07777) != 0) error = errno;
  if (error == 0) error = WriteAndSync(report, format, fd);
  if (::close(fd) != 0 && error == 0) error = errno;
  if (error == 0 && ::renameat(dir_fd, temp.c_str(), dir_fd, name.c_str()) != 0) error = errno;
  if (error != 0) {
    ::unlinkat(dir_fd, temp.c_str(), 0);
  } else {
    // Makes the new name lasting; the file is in place either way.
    ::fsync(dir_fd);
  }
  ::close(dir_fd);
  if (error != 0) return Failed(path, error);
  return {true, path, {}};
}

}  // namespace vorlex
