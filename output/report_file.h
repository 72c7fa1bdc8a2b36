// Writing a report into a file: whole or not at all.
#pragma once

#include <string>
#include <string_view>
#include <utility>

#include "analysis/report.h"
#include "output/report_formats.h"

namespace vorlex {

// How writing a report into a file went. Only the kind and the errno value
// are kept, never a text: each front end words them in its own language.
enum class SaveKind {
  kSaved,
  // A system call failed; `error` holds its errno value.
  kSystemError,
  // A symbolic link is where the log directory should be.
  kLogDirectoryIsALink,
  // The drive's path no longer leads to the directory that was scanned (it
  // was renamed and another put in its place).
  kRootReplaced,
  // A report of several drives has no one drive to be saved on.
  kSeveralDrives,
};

struct SaveOutcome {
  // A default outcome is a failure: only a write that went through says
  // kSaved.
  SaveKind kind = SaveKind::kSystemError;
  // The errno value of a kSystemError; 0 for every other kind.
  int error = 0;
  // The file's path, also when the write failed (the path it tried).
  std::string path;

  bool saved() const { return kind == SaveKind::kSaved; }

  static SaveOutcome Saved(std::string path) { return {SaveKind::kSaved, 0, std::move(path)}; }
  static SaveOutcome SystemError(std::string path, int error) {
    return {SaveKind::kSystemError, error, std::move(path)};
  }
};

// Writes the report in `format` into the file at `path`. The bytes go to an
// unnamed file beside it (a hidden temporary file where the file system
// cannot make unnamed ones, removed again if a signal ends the program),
// are flushed to the drive and only then put in place of `path`, so the
// file holds either what it held before or the whole report, never a part,
// and nothing else is left. An existing file is replaced and keeps its
// permissions; a symbolic link at `path` is followed to the file it names,
// and one that names nothing is refused (ENOENT) and left as it is; what is
// not a regular file (a fifo, a terminal, /dev/null) is written straight.
SaveOutcome WriteReportFile(const Report& report, ReportFormat format, const std::string& path);

// A hidden name for a temporary file beside one named `name`:
// "." + name + "." and eight random characters.
std::string TemporaryNameFor(std::string_view name);

// Writes the report in `format` to `fd` and flushes it to the drive, where
// a full drive or a failing device may show only. Returns 0 or the errno
// value of the first failure.
int WriteAndSync(const Report& report, ReportFormat format, int fd);

}  // namespace vorlex
