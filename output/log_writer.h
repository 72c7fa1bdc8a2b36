// The log writer: saves the report of the last scan in the log directory at
// the root of the scanned drive.
#pragma once

#include <string>
#include <string_view>

#include "analysis/report.h"

namespace vorlex {

struct SaveOutcome {
  bool saved = false;
  // The log file's path, also when the save failed (the path it tried).
  std::string path;
  // Why the save failed, as the system says it (strerror text); empty on
  // success.
  std::string reason;
};

// What SaveOutcome::reason says of a symbolic link where the log directory
// should be.
inline constexpr std::string_view kLogDirectoryIsALink = "is a symbolic link";

// DrivePrefix + "/Vorlex".
std::string LogDirectoryPath(std::string_view drive_prefix);

// "VX" + yy mm dd + hour (one digit before 10) mm ss + ".log", cut from a
// date text yy/mm/dd and a time text H:mm:ss.
std::string LogFileName(std::string_view start_date, std::string_view start_time);

// The name of the n-th log of one start: the plain name for n = 1, then
// "VX...-2.log", "VX...-3.log", ...
std::string NumberedLogFileName(std::string_view file_name, int n);

// Opens the log directory of the drive, making it when absent, without
// following a symbolic link at its name. Returns its descriptor, or -1 with
// `reason` set: "is a symbolic link" for a link there, the system's reason
// otherwise (a plain file there: "Not a directory").
int EnsureLogDirectory(std::string_view drive_prefix, std::string& reason);

// Writes every line of the report to a new log file of its drive, named
// after the scan's start, each line followed by CR, LF and one space.
//   - The log directory is opened once, without following a link at its
//     name; every later step works relative to it.
//   - The file appears whole or not at all: it is written unnamed (O_TMPFILE,
//     or a hidden temporary file where the file system has none) and named
//     only once every byte is on the drive.
//   - Nothing is ever replaced or written through: when the name is taken
//     (by a file, a link or a directory), the first free one of "-2", "-3",
//     ... is used.
// On failure nothing is left behind and the outcome holds saved=false, the
// log's path and the reason. A request whose log name would hold "/" or NUL
// is not saved (reason: EINVAL's text).
enum class LogFileMethod {
  kUnnamedFirst,   // O_TMPFILE where the file system has it, else kTemporaryFile
  kTemporaryFile,  // always a hidden temporary file (for tests of that path)
};
SaveOutcome SaveLog(const Report& report, LogFileMethod method = LogFileMethod::kUnnamedFirst);

}  // namespace vorlex
