// vorlex-scan: the Start action without a window.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "model/scan_request.h"
#include "output/report_formats.h"

namespace vorlex {

struct ScanOptions {
  bool help = false;
  bool version = false;
  bool save = false;
  // Threads that walk the drive; 0 for one per core.
  unsigned threads = 0;
  // How the groups are written on stdout; --print0 is ReportFormat::Print0.
  ReportFormat format = ReportFormat::Text;
  // What makes files namesakes.
  MatchMode match;
  // What is recorded: files of at least min_size bytes whose names match no
  // exclude pattern, down to `depth` names below each root.
  std::int64_t min_size = 0;
  std::vector<std::string> exclude;
  int depth = kDeepestLevel;
  // The directories scanned, each as a drive root; the volume of the
  // current directory when none is given.
  std::vector<std::string> roots;
};

// Exit statuses of vorlex-scan.
inline constexpr int kExitScanned = 0;
inline constexpr int kExitFailed = 1;  // the save or the report output failed
inline constexpr int kExitUsage = 2;

// Parses argv; returns false with a message in `error` on a usage error.
bool ParseScanArguments(int argc, const char* const* argv, ScanOptions& options,
                        std::string& error);

// Runs one scan: the report on `out`, the file total, the summary and (with
// --save) the log's path on `err`. Returns the exit status.
int RunScanCommand(const ScanOptions& options, std::FILE* out, std::FILE* err);

// The text of --help.
const char* ScanUsage();

}  // namespace vorlex
