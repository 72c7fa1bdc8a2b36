// Helpers of the analysis tests: a drive made of file rows, a listener that
// records what the analysis tells, and the lines of a report read both ways.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "analysis/analysis_events.h"
#include "analysis/report.h"
#include "analysis/same_name_analysis.h"
#include "model/scan_request.h"
#include "tests/support/file_rows.h"

namespace vorlex::test {

// 2017-10-29 19:04:38 UTC; the tests run in UTC.
inline constexpr std::int64_t kOctober2017 = 1509303878;

// The drive every analysis test scans.
inline ScanRequest UsbRequest() { return MakeScanRequest("/media/usb/", {2017, 10, 29, 19, 4, 38}); }

inline const char* PhaseName(AnalysisPhase phase) {
  switch (phase) {
    case AnalysisPhase::FirstLetterSort:
      return "FirstLetterSort";
    case AnalysisPhase::Grouping:
      return "Grouping";
    case AnalysisPhase::ReadingFacts:
      return "ReadingFacts";
    case AnalysisPhase::Assembly:
      return "Assembly";
    case AnalysisPhase::ReadingContents:
      return "ReadingContents";
  }
  return "?";
}

// Records every event as one text ("start:Grouping:5", "progress:Assembly:0",
// "ready" when Analyze is done), and what the window would show of it.
class RecordingListener : public AnalysisListener {
 public:
  void PhaseStarted(AnalysisPhase phase, std::int64_t size) override {
    calls.push_back(std::string("start:") + PhaseName(phase) + ":" + std::to_string(size));
    // The window shows the file total when the first phase starts.
    if (phase == AnalysisPhase::FirstLetterSort) file_total = FileTotalCaption(static_cast<std::uint64_t>(size));
  }
  void PhaseProgress(AnalysisPhase phase, std::int64_t position) override {
    calls.push_back(std::string("progress:") + PhaseName(phase) + ":" + std::to_string(position));
    positions[static_cast<int>(phase)].push_back(position);
  }
  void ReportReady(const std::shared_ptr<const Report>& ready) {
    calls.push_back("ready");
    report = ready;
  }

  std::vector<std::string> calls;
  std::string file_total;
  std::vector<std::int64_t> positions[4];  // by phase
  std::shared_ptr<const Report> report;
};

// The lines as a sink takes them from ForEachLine.
inline std::vector<std::string> LinesOf(const Report& report) {
  std::vector<std::string> lines;
  report.ForEachLine([&lines](std::string_view line) {
    lines.emplace_back(line);
    return true;
  });
  return lines;
}

// The lines as Line(i) makes them, for every i below line_count().
inline std::vector<std::string> LinesByIndex(const Report& report) {
  std::vector<std::string> lines;
  for (std::size_t i = 0; i < report.line_count(); ++i) lines.push_back(report.Line(i));
  return lines;
}

// Analyses the drive of `rows` on /media/usb, with files matched under
// `match`, reading the facts of namesakes from `facts` (the rows' own when
// null).
inline std::shared_ptr<const Report> Analyze(const std::vector<FileRow>& rows, MatchMode match,
                                             RecordingListener& listener, NameHash hash = HashName,
                                             FactsSource* facts = nullptr) {
  ScanRequest request = UsbRequest();
  request.Match = match;
  RowDrive drive = DriveOf(rows);
  auto report = AnalyzeDuplicates(std::move(request), std::move(drive.files), {},
                                  facts != nullptr ? *facts : drive.facts, listener, {}, hash);
  listener.ReportReady(report);
  return report;
}

inline std::shared_ptr<const Report> Analyze(const std::vector<FileRow>& rows,
                                             RecordingListener& listener, NameHash hash = HashName) {
  return Analyze(rows, MatchMode{}, listener, hash);
}

// "case+normalize+extension+size" and its parts, "exact" for Exact().
inline std::string ModeName(MatchMode match) {
  std::string name;
  auto add = [&name](bool on, const char* part) {
    if (!on) return;
    if (!name.empty()) name += "+";
    name += part;
  };
  add(match.IgnoreCase, "case");
  add(match.Normalize, "normalize");
  add(match.IgnoreExtension, "extension");
  add(match.SameSize, "size");
  return name.empty() ? "exact" : name;
}

// Every mode, Exact() first: bit 0 IgnoreCase, 1 Normalize, 2
// IgnoreExtension, 3 SameSize.
inline std::vector<MatchMode> AllModes() {
  std::vector<MatchMode> modes;
  for (int bits = 0; bits < 16; ++bits) {
    modes.push_back({.IgnoreCase = (bits & 1) != 0,
                     .Normalize = (bits & 2) != 0,
                     .IgnoreExtension = (bits & 4) != 0,
                     .SameSize = (bits & 8) != 0});
  }
  return modes;
}

}  // namespace vorlex::test
