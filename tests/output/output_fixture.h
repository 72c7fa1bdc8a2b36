// Helpers of the output tests: temporary directories, reports of file rows
// on a drive, and children with mounts of their own for full and read-only
// drives.
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/mount.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "analysis/report.h"
#include "analysis/same_name_analysis.h"
#include "output/report_file.h"
#include "tests/support/file_rows.h"
#include "tests/support/fixture_tree.h"
#include "tests/support/own_mounts.h"

namespace vorlex::test {

namespace fs = std::filesystem;

// A fresh directory under the system's temporary directory, removed with
// everything in it at the end of the test.
class TempDir {
 public:
  TempDir() {
    std::string pattern = (fs::temp_directory_path() / "vorlex-log-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) {
      ADD_FAILURE() << "mkdtemp: " << std::strerror(errno);
    }
    path_ = pattern;
  }
  ~TempDir() {
    std::error_code ignored;
    fs::remove_all(path_, ignored);
  }
  const std::string& path() const { return path_; }

 private:
  std::string path_;
};

inline void WriteFile(const std::string& path, std::string_view bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

// The names in a directory, sorted; empty when it cannot be read.
inline std::vector<std::string> ListDir(const std::string& path) {
  std::vector<std::string> names;
  std::error_code error;
  for (const auto& entry : fs::directory_iterator(path, error)) {
    names.push_back(entry.path().filename().string());
  }
  std::sort(names.begin(), names.end());
  return names;
}

inline std::string CurrentDir() {
  std::error_code ignored;
  return fs::current_path(ignored).string();
}

// 1999-12-31 9:05:07 and 2000-01-01 0:00:00 UTC; the tests run in UTC.
constexpr std::int64_t kLastSecondOf1999 = 946631107;
constexpr std::int64_t kFirstOf2000 = 946684800;

// A scan of the drive `prefix` started at `start`: 1999-12-31 9:05:07 unless
// told.
// An outcome for a test's message: "" when saved, else its kind and, for a
// system error, the system's reason.
inline std::string Described(const SaveOutcome& outcome) {
  switch (outcome.kind) {
    case SaveKind::kSaved: return "";
    case SaveKind::kSystemError: return std::string("system error: ") + std::strerror(outcome.error);
    case SaveKind::kLogDirectoryIsALink: return "the log directory is a symbolic link";
    case SaveKind::kRootReplaced: return "the root is not the directory scanned";
    case SaveKind::kSeveralDrives: return "several drives";
  }
  return "unknown kind";
}

// Whether the write failed in the system with `error`.
inline bool FailedWith(const SaveOutcome& outcome, int error) {
  return outcome.kind == SaveKind::kSystemError && outcome.error == error;
}

inline ScanRequest RequestOn(const std::string& prefix, CivilTime start = {1999, 12, 31, 9, 5, 7}) {
  return MakeScanRequest(prefix + "/", start);
}

inline std::shared_ptr<const Report> ReportOf(const ScanRequest& request, FileTable files,
                                       StoredFacts facts) {
  AnalysisListener quiet;
  auto report = AnalyzeDuplicates(request, std::move(files), {}, facts, quiet);
  EXPECT_NE(report, nullptr);
  return report;
}

inline std::shared_ptr<const Report> ReportOf(const ScanRequest& request, const std::vector<FileRow>& rows) {
  RowDrive drive = DriveOf(rows);
  return ReportOf(request, std::move(drive.files), std::move(drive.facts));
}

// x/a.txt of 3 KB and y/a.txt of 1 KB: one group.
inline const std::vector<FileRow> kOneGroupRows = {{"/x/a.txt", 2100, kLastSecondOf1999},
                                            {"/y/a.txt", 0, kFirstOf2000}};
// No two names alike.
inline const std::vector<FileRow> kNoGroupRows = {{"/a.txt", 1, kFirstOf2000}, {"/d/b.txt", 1, kFirstOf2000}};

// The lines of the one-group report on the drive `prefix`.
inline std::vector<std::string> OneGroupLines(const std::string& prefix) {
  return {"1", "a.txt       " + prefix + "/x/a.txt . . . . . 3 KB 1999/12/31 9:05:07",
          "a.txt       " + prefix + "/y/a.txt . . . . . 1 KB 2000/01/01", ""};
}

// The bytes a log of `lines` must hold.
inline std::string LogBytes(const std::vector<std::string>& lines) {
  std::string bytes;
  for (const auto& line : lines) bytes.append(line).append("\r\n ");
  return bytes;
}

// Runs `body` in a child process with mounts of its own. `body` returns ""
// when all is well, otherwise what went wrong. Skips the test when the system
// does not permit the namespace.
inline void ExpectWithOwnMounts(const std::function<std::string()>& body) {
  std::optional<std::string> failures = RunWithOwnMounts(body);
  if (!failures) GTEST_SKIP() << "mount namespaces not permitted";
  EXPECT_EQ(*failures, "") << "in the child";
}

// Collects the failed checks of a child for its exit report.
struct ChildChecks {
  std::string failures;
  void Expect(bool ok, const std::string& what) {
    if (!ok) failures += what + "; ";
  }
};

inline std::string MountTmpfs(const std::string& where, const char* options) {
  if (::mount("none", where.c_str(), "tmpfs", 0, options) != 0) {
    return std::string("mount tmpfs: ") + std::strerror(errno);
  }
  return "";
}

}  // namespace vorlex::test
