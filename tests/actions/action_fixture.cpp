/*
 * Helpers for the action tests. They write trees of given bytes and times, scan them with RunScan
 * with contents compared, find report members by path and take one step on them, record a tree's
 * state, and set the environment and current directory for one test. Setup failures either come
 * back as a string or are marked with ADD_FAILURE, so the test goes on.
 */
#include "tests/actions/action_fixture.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>

#include "scan/scan.h"

namespace vorlex {

std::string_view SkipName(ActionSkip skip) {
  switch (skip) {
    case ActionSkip::None:
      return "None";
    case ActionSkip::ChangedSinceScan:
      return "ChangedSinceScan";
    case ActionSkip::Unreachable:
      return "Unreachable";
    case ActionSkip::Failed:
      return "Failed";
    case ActionSkip::OtherFileSystem:
      return "OtherFileSystem";
    case ActionSkip::ContentsDiffer:
      return "ContentsDiffer";
    case ActionSkip::AlreadyLinked:
      return "AlreadyLinked";
    case ActionSkip::NoTrash:
      return "NoTrash";
    case ActionSkip::Kept:
      return "Kept";
  }
  return "?";
}

namespace test {

bool SetTime(const std::string& path, std::int64_t mtime) {
  // Both access and modification time become `mtime` with no nanoseconds; with
  // AT_SYMLINK_NOFOLLOW, a link gets its own times rather than its target's.
  const timespec times[2] = {{mtime, 0}, {mtime, 0}};
  return utimensat(AT_FDCWD, path.c_str(), times, AT_SYMLINK_NOFOLLOW) == 0;
}

std::string WriteRows(const std::string& base, const std::vector<ContentRow>& rows) {
  // Only `base` itself is made here, so its parent must exist. EEXIST counts as success here and
  // below, so rows that share directories do not fail.
  if (mkdir(base.c_str(), 0755) != 0 && errno != EEXIST) {
    return "mkdir " + base + ": " + std::strerror(errno);
  }
  for (const ContentRow& row : rows) {
    // Each slash ends one ancestor, made shallowest first: "a/b/c.txt" makes base/a, then
    // base/a/b.
    for (std::size_t slash = row.path.find('/'); slash != std::string::npos;
         slash = row.path.find('/', slash + 1)) {
      const std::string dir = base + "/" + row.path.substr(0, slash);
      if (mkdir(dir.c_str(), 0755) != 0 && errno != EEXIST) {
        return "mkdir " + dir + ": " + std::strerror(errno);
      }
    }
    const std::string path = base + "/" + row.path;
    const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) return "create " + path + ": " + std::strerror(errno);
    const bool wrote =
        write(fd, row.bytes.data(), row.bytes.size()) == static_cast<ssize_t>(row.bytes.size());
    close(fd);
    if (!wrote) return "write " + path;
  }
  // Times are set only after every file is written, and only on the rows' files, not on the
  // directories made for them.
  for (const ContentRow& row : rows) {
    if (!SetTime(base + "/" + row.path, row.mtime)) return "utimensat " + row.path;
  }
  return "";
}

ContentTree::ContentTree(const std::vector<ContentRow>& rows) : tree_({}) {
  const std::string failed = WriteRows(tree_.root(), rows);
  // A failed write is marked on the test but does not end it.
  if (!failed.empty()) ADD_FAILURE() << failed;
}

std::shared_ptr<const Report> ScanContents(const std::vector<std::string>& roots,
                                           std::string* error) {
  // `roots` must not be empty: the first root makes the request, and the others are added after
  // it.
  ScanRequest request = MakeScanRequest(roots.front(), {});
  for (std::size_t i = 1; i < roots.size(); ++i) request.Roots.push_back({roots[i], {}});
  request.Content = true;
  request.Threads = 2;
  ScanListener listener;
  ScanOutcome outcome = RunScan(request, listener);
  if (!outcome.report && error != nullptr) {
    *error = "no report: root " + std::to_string(outcome.failed_root) + ": " +
             std::strerror(outcome.root_error);
  }
  return outcome.report;
}

std::string PathOf(const Report& report, const Member& member) {
  std::string path;
  report.AppendFilePath(member, path);
  return path;
}

const Member* MemberAt(const Report& report, std::string_view path) {
  for (std::size_t g = 0; g < report.group_count(); ++g) {
    for (const Member& member : report.Members(g)) {
      // The first match in group order wins; the pointer is valid only while `report` lives.
      if (PathOf(report, member) == path) return &member;
    }
  }
  return nullptr;
}

ActionResult ActOn(const Report& report, const std::string& member, const std::string& kept,
                   const ActionOptions& options) {
  const ActionStep step{MemberAt(report, member), MemberAt(report, kept)};
  if (step.member == nullptr || step.kept == nullptr) {
    ADD_FAILURE() << "not in the report: " << (step.member == nullptr ? member : kept);
    return {};
  }
  // The span covers only the local `step`, so exactly one result is expected.
  std::vector<ActionResult> results = TakeActions(report, std::span(&step, 1), options);
  if (results.size() != 1) {
    ADD_FAILURE() << results.size() << " results for one step";
    return {};
  }
  return results.front();
}

ActionOptions OptionsFor(ActionKind kind, const std::string& data_home, bool dry_run) {
  ActionOptions options;
  options.kind = kind;
  options.dry_run = dry_run;
  // The trash gets the current user's id and the fixed kDeleted time, so its .trashinfo can match
  // InfoText.
  options.trash = TrashSetting{data_home, getuid(), kDeleted};
  return options;
}

std::string TreeState(const std::string& dir) {
  namespace fs = std::filesystem;
  std::vector<std::string> lines;
  std::error_code error;
  for (fs::recursive_directory_iterator it(dir, error), end; !error && it != end;
       it.increment(error)) {
    const std::string path = it->path().string();
    struct stat st {};
    if (lstat(path.c_str(), &st) != 0) continue;
    // Paths keep a leading slash, since only `dir`'s length is cut. st_mode is written in decimal
    // with its type bits, so a change of kind or permission shows.
    std::string line = path.substr(dir.size()) + " mode=" + std::to_string(st.st_mode) +
                       " ino=" + std::to_string(st.st_ino) +
                       " links=" + std::to_string(st.st_nlink) +
                       " size=" + std::to_string(st.st_size);
    if (S_ISREG(st.st_mode)) {
      // Bytes are compared by std::hash, so two states can be compared only within one run of the
      // test program.
      line += " bytes=" + std::to_string(std::hash<std::string>{}(ReadFile(path)));
    } else if (S_ISLNK(st.st_mode)) {
      line += " to=" + fs::read_symlink(path, error).string();
    }
    lines.push_back(std::move(line));
  }
  // An iterator error ends the loop and is recorded as a line of its own.
  if (error) lines.push_back("error " + error.message());
  std::sort(lines.begin(), lines.end());
  std::string out;
  for (const std::string& line : lines) out += line + "\n";
  return out;
}

std::string MakeDirectory(const std::string& path, mode_t mode) {
  // mkdir's mode is cut by the umask, so chmod sets it again to exactly `mode`.
  if (mkdir(path.c_str(), mode) != 0 || chmod(path.c_str(), mode) != 0) {
    return "mkdir " + path + ": " + std::strerror(errno);
  }
  return "";
}

std::string MakeLink(const std::string& target, const std::string& at) {
  if (symlink(target.c_str(), at.c_str()) != 0)
    return "symlink " + at + ": " + std::strerror(errno);
  return "";
}

bool Exists(const std::string& path) {
  struct stat st {};
  return lstat(path.c_str(), &st) == 0;
}

std::string InfoText(std::string_view escaped_path) {
  return "[Trash Info]\nPath=" + std::string(escaped_path) + "\nDeletionDate=" + kDeletedText +
         "\n";
}

ScopedVariable::ScopedVariable(const char* name, std::optional<std::string> value) : name_(name) {
  // The old value is saved first; nullopt marks a variable that was unset, as distinct from one
  // set to the empty string.
  if (const char* old = std::getenv(name)) old_ = old;
  if (value) {
    setenv(name, value->c_str(), 1);
  } else {
    unsetenv(name);
  }
}

ScopedVariable::~ScopedVariable() {
  if (old_) {
    setenv(name_.c_str(), old_->c_str(), 1);
  } else {
    unsetenv(name_.c_str());
  }
}

ScopedDirectory::ScopedDirectory(const std::string& dir)
    : old_(open(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC)) {
  if (chdir(dir.c_str()) != 0) ADD_FAILURE() << "chdir " << dir << ": " << std::strerror(errno);
}

ScopedDirectory::~ScopedDirectory() {
  if (old_ >= 0) {
    if (fchdir(old_) != 0) ADD_FAILURE() << "fchdir back: " << std::strerror(errno);
    close(old_);
  }
}

TestHome::TestHome()
    : dir_({{"home/"}, {"cwd/"}}),
      home_var_("HOME", dir_.Path("home")),
      data_var_("XDG_DATA_HOME", dir_.Path("data")),
      cwd_(dir_.Path("cwd")) {}

std::string MountTmpfs(const std::string& dir) {
  // This needs the right to mount; the mount is limited to 8 MiB, and its root has mode 0755.
  if (mount("vorlex-test", dir.c_str(), "tmpfs", 0, "size=8m,mode=0755") != 0) {
    return std::string("mount tmpfs: ") + std::strerror(errno);
  }
  return "";
}

}  // namespace test
}  // namespace vorlex
