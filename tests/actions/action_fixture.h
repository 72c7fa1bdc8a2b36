// What the action tests share: trees of real bytes scanned with their
// contents compared, the members of the report by path, the state of a
// directory tree to compare before and after an act, and the environment
// (HOME, XDG_DATA_HOME, the current directory) set for one test.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <ctime>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "actions/file_actions.h"
#include "analysis/report.h"
#include "tests/support/fixture_tree.h"

namespace vorlex {

// Names in test messages rather than numbers.
std::string_view SkipName(ActionSkip skip);
inline void PrintTo(ActionSkip skip, std::ostream* out) { *out << SkipName(skip); }

namespace test {

// The last-write time of the fixtures' files, and the deletion date the
// trash writes (2023-11-14T22:13:20 in UTC, the tests' zone).
inline constexpr std::int64_t kWritten = 1600000000;
inline constexpr std::time_t kDeleted = 1700000000;
inline constexpr char kDeletedText[] = "2023-11-14T22:13:20";


// A file of a tree: its path below the tree, its bytes and its last-write
// time.
struct ContentRow {
  std::string path;
  std::string bytes;
  std::int64_t mtime = kWritten;
};

// Writes the rows below `base`, making missing directories (`base` too), then sets each
// file's time. Returns "" or what failed (for bodies that run in a child).
std::string WriteRows(const std::string& base, const std::vector<ContentRow>& rows);

// A temporary tree of the rows, removed with the object.
class ContentTree {
 public:
  explicit ContentTree(const std::vector<ContentRow>& rows = {});
  const std::string& root() const { return tree_.root(); }
  std::string Path(std::string_view relative) const { return tree_.Path(relative); }

 private:
  FixtureTree tree_;
};

// Sets a file's last-write (and access) time without following a link.
bool SetTime(const std::string& path, std::int64_t mtime);

// A whole scan of `roots` with contents compared; null (with `error` set)
// when it gave no report.
std::shared_ptr<const Report> ScanContents(const std::vector<std::string>& roots,
                                           std::string* error = nullptr);

// The member whose path is `path`; null when the report has none.
const Member* MemberAt(const Report& report, std::string_view path);

// The path of a member as the report gives it.
std::string PathOf(const Report& report, const Member& member);

// Takes the one step `member` (kept: `kept`) of `report`, both by path.
ActionResult ActOn(const Report& report, const std::string& member, const std::string& kept,
                   const ActionOptions& options);

// Options for `kind` whose trash has its home at `data_home`.
ActionOptions OptionsFor(ActionKind kind, const std::string& data_home, bool dry_run = false);

// Every entry below `dir` (not `dir` itself), one line each in name order:
// its path below `dir`, its kind, inode, link count and size, and its bytes'
// hash or its link's target. Two equal states mean nothing was created,
// removed, replaced or rewritten.
std::string TreeState(const std::string& dir);

// mkdir with exactly `mode` (whatever the umask), and symlink: "" or what
// failed.
std::string MakeDirectory(const std::string& path, mode_t mode);
std::string MakeLink(const std::string& target, const std::string& at);

// Whether anything exists at `path` (not following a link).
bool Exists(const std::string& path);

// What a .trashinfo of `path` (as the Path key shows it) holds.
std::string InfoText(std::string_view escaped_path);

// Sets (or with nullopt, unsets) an environment variable until the end of
// the scope.
class ScopedVariable {
 public:
  ScopedVariable(const char* name, std::optional<std::string> value);
  ~ScopedVariable();
  ScopedVariable(const ScopedVariable&) = delete;
  ScopedVariable& operator=(const ScopedVariable&) = delete;

 private:
  std::string name_;
  std::optional<std::string> old_;
};

// Makes `dir` the current directory until the end of the scope.
class ScopedDirectory {
 public:
  explicit ScopedDirectory(const std::string& dir);
  ~ScopedDirectory();
  ScopedDirectory(const ScopedDirectory&) = delete;
  ScopedDirectory& operator=(const ScopedDirectory&) = delete;

 private:
  int old_ = -1;
};

// A temporary home for the trash: HOME is `home()`, XDG_DATA_HOME is
// `data()` (not made yet), and the current directory `cwd()` (empty), each
// until the end of the scope; nothing the test does reaches the user's own.
class TestHome {
 public:
  TestHome();
  std::string home() const { return dir_.Path("home"); }
  std::string data() const { return dir_.Path("data"); }
  std::string cwd() const { return dir_.Path("cwd"); }
  std::string trash() const { return data() + "/Trash"; }

 private:
  FixtureTree dir_;
  ScopedVariable home_var_;
  ScopedVariable data_var_;
  ScopedDirectory cwd_;
};

// Mounts a tmpfs at `dir` (in a child with mounts of its own). Returns ""
// or what failed.
std::string MountTmpfs(const std::string& dir);

}  // namespace test
}  // namespace vorlex
