// vorlex-scan: the Start action without a window.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "model/scan_request.h"
#include "output/report_formats.h"

namespace vorlex {

// What the command line asks for: a scan, and what to do with its report.
struct ScanCommand {
  bool help = false;
  bool version = false;
  bool save = false;
  // How the groups are written on stdout; --print0 is ReportFormat::Print0.
  ReportFormat format = ReportFormat::Text;
  // The scan. Its roots are the directories as given; RunScanCommand puts
  // their real absolute paths in their place.
  ScanRequest request;
};

// Exit statuses of vorlex-scan.
inline constexpr int kExitScanned = 0;
inline constexpr int kExitFailed = 1;  // the save or the report output failed
inline constexpr int kExitUsage = 2;

// Parses argv; returns false with a message in `error` on a usage error.
bool ParseScanArguments(int argc, const char* const* argv, ScanCommand& command,
                        std::string& error);

// Runs one scan: the report on `out`, the file total, the summary and (with
// --save) the log's path on `err`. Returns the exit status.
int RunScanCommand(ScanCommand command, std::FILE* out, std::FILE* err);

// The text of --help.
const char* ScanUsage();

}  // namespace vorlex
