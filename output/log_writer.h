// The log writer: saves the report of the last scan in the log directory at
// the root of the scanned drive.
#pragma once

#include <string>
#include <string_view>

#include "analysis/report.h"
#include "output/report_file.h"
#include "model/scan_request.h"
#include "platform/clock.h"

namespace vorlex {

// The log directory's name at the root of the drive.
inline constexpr std::string_view kLogDirectoryName = "Vorlex";

// The drive prefix + "/Vorlex".
std::string LogDirectoryPath(std::string_view drive_prefix);

// "VX" + yy mm dd + hour (one digit before 10) mm ss + ".log": the moment a
// scan started, the year modulo 100.
std::string LogFileName(const CivilTime& start);

// The name of the n-th log of one start: the plain name for n = 1, then
// "VX...-2.log", "VX...-3.log", ...
std::string NumberedLogFileName(std::string_view file_name, int n);

// Opens the log directory of the drive at `root`, making it when absent,
// without following a symbolic link at its name. When root.Opened is
// known, the root must still be that directory. Returns the log
// directory's descriptor, or -1 with the failure's kind (and errno value)
// set in `failure`: kLogDirectoryIsALink for a link there, kRootReplaced
// for another root, kSystemError otherwise (a plain file there: ENOTDIR).
// `failure`'s path is left as it is.
int EnsureLogDirectory(const DriveRoot& root, SaveOutcome& failure);

// Writes every line of the report to a new log file of its drive, named
// after the scan's start, each line followed by CR, LF and one space.
//   - The drive's root is opened by its path and must be the directory the
//     scan walked (a directory renamed and replaced since is not written
//     into); the log directory is opened once, without following a link at
//     its name; every later step works relative to it.
//   - The file appears whole or not at all: it is written unnamed (O_TMPFILE,
//     or a hidden temporary file where the file system has none) and named
//     only once every byte is on the drive.
//   - Nothing is ever replaced or written through: when the name is taken
//     (by a file, a link or a directory), the first free one of "-2", "-3",
//     ... is used.
// On failure nothing is left behind and the outcome holds the failure's
// kind, its errno value where the system gave one, and the log's path. A
// report of several drives is not saved (kSeveralDrives).
enum class LogFileMethod {
  kUnnamedFirst,   // O_TMPFILE where the file system has it, else kTemporaryFile
  kTemporaryFile,  // always a hidden temporary file (for tests of that path)
};
SaveOutcome SaveLog(const Report& report, LogFileMethod method = LogFileMethod::kUnnamedFirst);

}  // namespace vorlex
