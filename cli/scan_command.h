// vorlex-scan: the Start action without a window.
#pragma once

#include <cstdio>
#include <optional>
#include <string>

#include "actions/file_actions.h"
#include "analysis/report.h"
#include "model/scan_request.h"
#include "output/report_file.h"
#include "output/report_formats.h"

namespace vorlex {

// What the command line asks for: a scan, and what to do with its report.
struct ScanCommand {
  bool help = false;
  bool version = false;
  bool save = false;
  // Leave the file total, the summary and the depth note off stderr.
  bool quiet = false;
  // How the groups are written; --print0 is ReportFormat::Print0.
  ReportFormat format = ReportFormat::Text;
  // The file the report goes to (written whole, WriteReportFile); stdout
  // when empty.
  std::string output;
  // After the scan: what to do with the copies (--trash, --link), which
  // member of each copy class is kept (--keep, --keep-under), and whether
  // only to tell what would be done (--dry-run).
  std::optional<ActionKind> action;
  KeepChoice keep;
  bool dry_run = false;
  // The scan. Its roots are the directories as given (none: "."),
  // RunScanCommand puts their real absolute paths in their place.
  ScanRequest request;
};

// Exit statuses of vorlex-scan.
inline constexpr int kExitScanned = 0;
// The save or the report output failed, or a member was left as it was for
// a reason other than the rule that keeps it.
inline constexpr int kExitFailed = 1;
inline constexpr int kExitUsage = 2;

// Runs one scan: the report on `out` (or into command.output), on `err` the
// file total, the summary, the saved log's path, a note of the directories
// the depth limit left out, and the warnings; then, when asked, the action
// on the copies, with a line on `err` for each member acted upon or left
// and a summary. Every name in a message is
// quoted (ShellQuoted). Returns the exit status.
int RunScanCommand(ScanCommand command, std::FILE* out, std::FILE* err);

// The file total, the summary and the copy totals as stderr shows them: the
// report's own captions (analysis/report.h), which scripts read, or their
// translations where the messages have one.
std::string FileTotalLine(const Report& report);
std::string SummaryLine(const Report& report);
std::string CopySummaryLine(const Report& report);

// Why a log save or a report file failed, in the language of the messages;
// "" for one that went through.
std::string SaveFailureReason(const SaveOutcome& outcome);

}  // namespace vorlex
