#include "output/log_writer.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <utility>

#include "model/number_text.h"

namespace vorlex {
namespace {

// Attempts at finding an unused temporary name before giving up.
constexpr int kTempNameAttempts = 100;

// Numbered names tried for the logs of one start before giving up.
constexpr int kMostNumberedLogs = 10000;

constexpr std::string_view kLogFilePrefix = "VX";
constexpr std::string_view kLogFileSuffix = ".log";

// Names the written file `fd` in `dir_fd` with the first free numbered log
// name; `named` gets the name. `link_name` makes one name for it and returns
// 0 or the errno value (EEXIST: taken, try the next).
template <typename LinkName>
int NameFirstFree(std::string_view file_name, std::string& named, LinkName link_name) {
  for (int n = 1; n <= kMostNumberedLogs; ++n) {
    named = NumberedLogFileName(file_name, n);
    const int error = link_name(named);
    if (error != EEXIST) return error;
  }
  return EEXIST;
}

// Writes the report as an unnamed file in the log directory and gives it
// the first free name. Returns 0, EOPNOTSUPP when the file system cannot
// make unnamed files, or the errno value of the failure.
int SaveUnnamed(int dir_fd, const Report& report, std::string_view file_name, std::string& named) {
  const int fd = ::openat(dir_fd, ".", O_TMPFILE | O_WRONLY | O_CLOEXEC, 0666);
  if (fd < 0) {
    // Kernels and file systems without O_TMPFILE say so in several ways.
    if (errno == EOPNOTSUPP || errno == EISDIR || errno == EINVAL) return EOPNOTSUPP;
    return errno;
  }
  int error = WriteAndSync(report, ReportFormat::Log, fd);
  if (error == 0) {
    const std::string proc_path = "/proc/self/fd/" + std::to_string(fd);
    error = NameFirstFree(file_name, named, [&](const std::string& name) {
      if (::linkat(AT_FDCWD, proc_path.c_str(), dir_fd, name.c_str(), AT_SYMLINK_FOLLOW) == 0) return 0;
      // Without /proc, a privileged process can still name it directly.
      if (errno == ENOENT &&
          ::linkat(fd, "", dir_fd, name.c_str(), AT_EMPTY_PATH) == 0) {
        return 0;
      }
      return errno;
    });
  }
  // An unnamed file that was never linked vanishes with its descriptor.
  if (::close(fd) != 0 && error == 0) error = errno;
  return error;
}

// Writes the report to a hidden temporary file and renames it to the first
// free name without replacing anything (or links it there where the file
// system cannot rename so). Returns 0 or the errno value; the temporary file
// is gone either way.
int SaveThroughTemporaryFile(int dir_fd, const Report& report, std::string_view file_name,
                             std::string& named) {
  std::string temp;
  int fd = -1;
  for (int attempt = 0; attempt < kTempNameAttempts && fd < 0; ++attempt) {
    temp = TemporaryNameFor(file_name);
    fd = ::openat(dir_fd, temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
    if (fd < 0 && errno != EEXIST) return errno;
  }
  if (fd < 0) return EEXIST;
  int error = WriteAndSync(report, ReportFormat::Log, fd);
  // close() is not retried on EINTR: on Linux the descriptor is gone anyway.
  if (::close(fd) != 0 && error == 0) error = errno;
  if (error == 0) {
    error = NameFirstFree(file_name, named, [&](const std::string& name) {
      if (::renameat2(dir_fd, temp.c_str(), dir_fd, name.c_str(), RENAME_NOREPLACE) == 0) return 0;
      if (errno != EINVAL && errno != ENOSYS) return errno;
      // No RENAME_NOREPLACE here: a hard link also refuses a taken name.
      if (::linkat(dir_fd, temp.c_str(), dir_fd, name.c_str(), 0) != 0) return errno;
      ::unlinkat(dir_fd, temp.c_str(), 0);
      return 0;
    });
  }
  if (error != 0) ::unlinkat(dir_fd, temp.c_str(), 0);
  return error;
}


}  // namespace

std::string LogDirectoryPath(std::string_view drive_prefix) {
  std::string path(drive_prefix);
  path.push_back('/');
  path.append(kLogDirectoryName);
  return path;
}

std::string LogFileName(const CivilTime& start) {
  std::string name(kLogFilePrefix);
  // Year modulo 100, also before the year 0.
  AppendDecimal(name, (start.year % 100 + 100) % 100, 2);
  AppendDecimal(name, start.month, 2);
  AppendDecimal(name, start.day, 2);
  AppendDecimal(name, start.hour, 1);
  AppendDecimal(name, start.minute, 2);
  AppendDecimal(name, start.second, 2);
  name.append(kLogFileSuffix);
  return name;
}

std::string NumberedLogFileName(std::string_view file_name, int n) {
  std::string name(file_name);
  if (n <= 1) return name;
  const std::string number = "-" + std::to_string(n);
  if (name.ends_with(kLogFileSuffix)) {
    name.insert(name.size() - kLogFileSuffix.size(), number);
  } else {
    name.append(number);
  }
  return name;
}

int EnsureLogDirectory(const DriveRoot& root, SaveOutcome& failure) {
  auto fail_as = [&failure](SaveKind kind, int error) {
    failure.kind = kind;
    failure.error = error;
    return -1;
  };
  auto fail = [&fail_as](int error) { return fail_as(SaveKind::kSystemError, error); };
  if (root.Path.find('\0') != std::string::npos) return fail(EINVAL);
  // The drive root itself is opened as the scan opened it (following a
  // link there: the user chose that path); below it nothing is followed.
  const int root_fd = ::open(root.Path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (root_fd < 0) return fail(errno);
  if (root.Opened.Known()) {
    struct stat opened;
    if (::fstat(root_fd, &opened) != 0) {
      const int error = errno;
      ::close(root_fd);
      return fail(error);
    }
    if (FileIdentity{static_cast<std::uint64_t>(opened.st_dev),
                     static_cast<std::uint64_t>(opened.st_ino)} != root.Opened) {
      ::close(root_fd);
      return fail_as(SaveKind::kRootReplaced, 0);
    }
  }
  const std::string name(kLogDirectoryName);
  int fd = -1;
  for (int attempt = 0; attempt < 2 && fd < 0; ++attempt) {
    fd = ::openat(root_fd, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd >= 0) break;
    int error = errno;
    if (error == ENOENT && attempt == 0) {
      // Made by someone else in the meantime: present as well.
      if (::mkdirat(root_fd, name.c_str(), 0777) == 0 || errno == EEXIST) continue;
      error = errno;
    } else if (error == ELOOP || error == ENOTDIR) {
      struct stat info;
      if (::fstatat(root_fd, name.c_str(), &info, AT_SYMLINK_NOFOLLOW) == 0 &&
          S_ISLNK(info.st_mode)) {
        ::close(root_fd);
        return fail_as(SaveKind::kLogDirectoryIsALink, 0);
      }
      error = ENOTDIR;
    }
    ::close(root_fd);
    return fail(error);
  }
  ::close(root_fd);
  return fd;
}

SaveOutcome SaveLog(const Report& report, LogFileMethod method) {
  const ScanRequest& request = report.request();
  SaveOutcome outcome;
  if (request.Roots.size() != 1) {
    outcome.kind = SaveKind::kSeveralDrives;
    return outcome;
  }
  const DriveRoot& root = request.Roots.front();
  const std::string directory = LogDirectoryPath(DrivePrefixOf(root.Path));
  const std::string file_name = LogFileName(request.Start);
  outcome.path = directory + "/" + file_name;

  const int dir_fd = EnsureLogDirectory(root, outcome);
  if (dir_fd < 0) return outcome;
  std::string named;
  int error = method == LogFileMethod::kUnnamedFirst
                  ? SaveUnnamed(dir_fd, report, file_name, named)
                  : EOPNOTSUPP;
  if (error == EOPNOTSUPP) error = SaveThroughTemporaryFile(dir_fd, report, file_name, named);
  if (error == 0) {
    // Makes the new name lasting. Its failure is not reported: the log is
    // in place and readable, only its survival of a power cut is not sure.
    ::fsync(dir_fd);
    outcome = SaveOutcome::Saved(directory + "/" + named);
  } else {
    outcome = SaveOutcome::SystemError(std::move(outcome.path), error);
  }
  ::close(dir_fd);
  return outcome;
}

}  // namespace vorlex
