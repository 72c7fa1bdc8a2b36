#include "cli/scan_command.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <utility>
#include <vector>

#include "cli/messages.h"
#include "model/shell_quote.h"
#include "model/number_text.h"
#include "output/log_writer.h"
#include "output/report_file.h"
#include "output/report_formats.h"
#include "scan/scan.h"
#include "walk/root_paths.h"

namespace vorlex {
namespace {

// Shows a live count while walking when stderr is a terminal.
class TerminalListener : public ScanListener {
 public:
  TerminalListener(std::FILE* err, bool quiet)
      : err_(err), live_(!quiet && isatty(fileno(err)) == 1) {}

  void WalkProgress(std::int64_t files, std::int64_t directories) override {
    if (!live_) return;
    auto now = std::chrono::steady_clock::now();
    if (now - last_shown_ < std::chrono::milliseconds(100)) return;
    last_shown_ = now;
    std::fprintf(err_, "\r%s",
                 Format(Tr("ファイル %s 個、フォルダ %s 個…"), DecimalText(files).c_str(),
                        DecimalText(directories).c_str())
                     .c_str());
    std::fflush(err_);
    shown_ = true;
  }

  // While the contents of namesakes are read: how many bytes of how many.
  void PhaseStarted(AnalysisPhase phase, std::int64_t size) override {
    if (phase == AnalysisPhase::ReadingContents) content_bytes_ = size;
  }
  void PhaseProgress(AnalysisPhase phase, std::int64_t position) override {
    if (!live_ || phase != AnalysisPhase::ReadingContents) return;
    auto now = std::chrono::steady_clock::now();
    if (now - last_shown_ < std::chrono::milliseconds(100)) return;
    last_shown_ = now;
    std::fprintf(err_, "\r\033[K%s",
                 Format(Tr("中身を比べています: %s / %s バイト"), DecimalText(position).c_str(),
                        DecimalText(content_bytes_).c_str())
                     .c_str());
    std::fflush(err_);
    shown_ = true;
  }

  // Wipes the live count so the summary lines start on a clean line.
  void EndLiveLine() {
    if (shown_) std::fputs("\r\033[K", err_);
    shown_ = false;
  }

 private:
  std::FILE* err_;
  bool live_;
  bool shown_ = false;
  std::int64_t content_bytes_ = 0;
  std::chrono::steady_clock::time_point last_shown_{};
};

// Writes `line` and a line feed.
void Say(std::FILE* err, const std::string& line) { std::fprintf(err, "%s\n", line.c_str()); }

// Writes "vorlex-scan: " and `message` as one line: a warning or an error.
void Tell(std::FILE* err, const std::string& message) {
  std::fprintf(err, "vorlex-scan: %s\n", message.c_str());
}

// The real absolute path of a directory that can be listed, or "" with the
// errno value in `error`. Of any length: neither the path given nor the
// real one is bound by PATH_MAX.
std::string ResolveRoot(const std::string& root, int& error) {
  return RealDirectoryPath(root, error);
}

// `caption`, one of the report's own lines, or its translation. `format`
// is that line as a printf format of `numbers`, marked with N_ where it is
// given: only the key of the translation. Where the messages have none
// (the source texts), Tr gives `format` itself back and the caption is
// written, so the report's texts are made in one place.
template <typename... Numbers>
std::string CaptionOrTranslation(std::string caption, const char* format, Numbers... numbers) {
  const char* const translated = Tr(format);
  if (translated == format) return caption;
  // Not a literal, so unchecked here: a translation of one, which msgfmt
  // --check has made sure takes the same arguments.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
  return Format(translated, DecimalText(numbers).c_str()...);
#pragma GCC diagnostic pop
}

// Why a member was left as it was, in the language of the messages.
std::string SkipReason(const ActionResult& result) {
  switch (result.skip) {
    case ActionSkip::None: break;
    case ActionSkip::ChangedSinceScan: return Tr("調べたあとで変わっています");
    case ActionSkip::Unreachable:
      return Format(Tr("そのフォルダを開けません（%s）"), SystemReason(result.error).c_str());
    case ActionSkip::Failed: return SystemReason(result.error);
    case ActionSkip::OtherFileSystem: return Tr("残すファイルと別のファイルシステムにあります");
    case ActionSkip::ContentsDiffer:
      return Tr("それか残すファイルの中身が、比べたときと違います");
    case ActionSkip::AlreadyLinked: return Tr("すでに残すファイルと同じファイルです");
    case ActionSkip::NoTrash:
      return Format(Tr("そのファイルシステムに使えるごみ箱がありません（%s）"),
                    SystemReason(result.error).c_str());
    case ActionSkip::Kept: return Tr("残すファイルです");
  }
  return "";
}

// Moves to the trash, or replaces by hard links, every copy the rule does
// not keep (only tells what it would do, under --dry-run): a line on `err`
// for each, as it is done, then a summary. Returns kExitFailed when a
// member was left for a reason other than the rule.
int ActOnCopies(const Report& report, const ScanCommand& command, std::FILE* err) {
  const std::vector<ActionStep> steps = PlanKeeping(report, command.keep);
  ActionOptions options;
  options.kind = *command.action;
  options.dry_run = command.dry_run;
  options.trash = TrashSettingFromEnvironment();
  const bool trash = options.kind == ActionKind::Trash;
  std::uint64_t done = 0;
  std::uint64_t left = 0;
  std::int64_t bytes = 0;
  bool failed = false;
  std::string path;
  std::string kept;
  // In pieces, so that each line shows as soon as its member is done.
  constexpr std::size_t kPiece = 64;
  for (std::size_t first = 0; first < steps.size(); first += kPiece) {
    const std::span<const ActionStep> piece =
        std::span(steps).subspan(first, std::min(kPiece, steps.size() - first));
    for (const ActionResult& result : TakeActions(report, piece, options)) {
      path.clear();
      report.AppendFilePath(*result.member, path);
      kept.clear();
      report.AppendFilePath(*result.kept, kept);
      const std::string quoted = ShellQuoted(path);
      if (result.skip != ActionSkip::None) {
        ++left;
        failed = failed || result.skip != ActionSkip::AlreadyLinked;
        Tell(err, Format(Tr("%s はそのままにしました: %s"), quoted.c_str(),
                         SkipReason(result).c_str()));
        continue;
      }
      ++done;
      bytes += result.member->facts.size;
      const std::string target = ShellQuoted(trash ? result.trashed_as : kept);
      const char* const a = quoted.c_str();
      const char* const b = target.c_str();
      if (trash && command.dry_run) {
        Say(err, Format(Tr("ごみ箱に移します（試し）: %s → %s"), a, b));
      } else if (trash) {
        Say(err, Format(Tr("ごみ箱に移しました: %s → %s"), a, b));
      } else if (command.dry_run) {
        Say(err, Format(Tr("%s を %s へのハードリンクに置き換えます（試し）"), a, b));
      } else {
        Say(err, Format(Tr("%s を %s へのハードリンクに置き換えました"), a, b));
      }
    }
  }
  Say(err, Format(command.dry_run
                      ? Tr("処理するファイル＝%s    空くサイズ＝%s バイト    そのままにするファイル＝%s")
                      : Tr("処理したファイル＝%s    空いたサイズ＝%s バイト    そのままにしたファイル＝%s"),
                  DecimalText(done).c_str(), DecimalText(bytes).c_str(), DecimalText(left).c_str()));
  return failed ? kExitFailed : kExitScanned;
}

}  // namespace

std::string FileTotalLine(const Report& report) {
  const std::uint64_t files = report.files().size();
  return CaptionOrTranslation(FileTotalCaption(files), N_("総ファイル数＝%s"), files);
}

std::string SummaryLine(const Report& report) {
  return CaptionOrTranslation(report.SummaryCaption(),
                              N_("同名ファイル＝%s組　　そのファイル数＝%s    その合計サイズ＝%s KB"),
                              report.group_count(), report.grouped_file_count(),
                              report.grouped_size_kb());
}

std::string CopySummaryLine(const Report& report) {
  return CaptionOrTranslation(report.CopySummaryCaption(),
                              N_("コピーのあるファイル＝%s    一つずつ残して空くサイズ＝%s KB"),
                              report.files_with_copy(), report.copy_freed_kb());
}

std::string SaveFailureReason(const SaveOutcome& outcome) {
  switch (outcome.kind) {
    case SaveKind::kSaved: break;
    case SaveKind::kSystemError: return SystemReason(outcome.error);
    case SaveKind::kLogDirectoryIsALink: return Tr("シンボリックリンクです");
    case SaveKind::kRootReplaced: return Tr("調べたディレクトリではなくなっています");
    case SaveKind::kSeveralDrives: return Tr("複数のドライブを調べたレポートは保存しません");
  }
  return "";
}

int RunScanCommand(ScanCommand command, std::FILE* out, std::FILE* err) {
  ScanRequest& request = command.request;
  // No ROOT: the current directory, as other file-walking tools take it.
  if (request.Roots.empty()) request.Roots.push_back({".", {}});
  const std::vector<DriveRoot> given = request.Roots;
  std::vector<std::string> roots;
  for (const DriveRoot& root : given) {
    int error = 0;
    roots.push_back(ResolveRoot(root.Path, error));
    if (roots.back().empty()) {
      Tell(err, Format(Tr("%s を調べられません: %s"), ShellQuoted(root.Path).c_str(),
                       SystemReason(error).c_str()));
      return kExitUsage;
    }
  }
  if (auto pair = OverlappingRoots(roots)) {
    Tell(err, Format(Tr("%s と %s は重なっています: そこのファイルが自分自身と同名になります"),
                     ShellQuoted(given[pair->first].Path).c_str(),
                     ShellQuoted(given[pair->second].Path).c_str()));
    return kExitUsage;
  }

  // Reference folders compare with the report's paths: real and absolute.
  for (std::string& folder : command.keep.reference) {
    int error = 0;
    const std::string resolved = ResolveRoot(folder, error);
    if (resolved.empty()) {
      Tell(err, Format(Tr("%s を調べられません: %s"), ShellQuoted(folder).c_str(),
                       SystemReason(error).c_str()));
      return kExitUsage;
    }
    folder = resolved;
  }

  request.Roots.clear();
  for (const std::string& root : roots) request.Roots.push_back({root, {}});
  request.Start = LocalNow();
  TerminalListener listener(err, command.quiet);
  // The log first: a reader that closes the pipe early must not cost it.
  const ScanOutcome scan = RunScan(request, listener, {.save = command.save});
  listener.EndLiveLine();
  if (scan.report == nullptr) {
    Tell(err, Format(Tr("%s を読めません: %s"), ShellQuoted(roots[scan.failed_root]).c_str(),
                     SystemReason(scan.root_error).c_str()));
    return kExitUsage;
  }
  const Report& report = *scan.report;

  // The report: into the file of -o, whole, or on `out` (WriteReport hands
  // the stream large pieces and flushes it).
  std::optional<SaveOutcome> written;
  bool printed = true;
  int print_error = 0;
  if (!command.output.empty()) {
    written = WriteReportFile(report, command.format, command.output);
  } else {
    printed = WriteReport(report, command.format, out);
    print_error = errno;
  }

  if (!command.quiet) {
    Say(err, FileTotalLine(report));
    Say(err, SummaryLine(report));
    if (report.compared_contents()) Say(err, CopySummaryLine(report));
  }
  int status = kExitScanned;
  if (const std::optional<SaveOutcome>& saved = scan.saved) {
    if (saved->saved()) {
      Say(err, Format(Tr("ログを保存しました: %s"), ShellQuoted(saved->path).c_str()));
    } else {
      Tell(err, Format(Tr("ログ %s を保存できません: %s"), ShellQuoted(saved->path).c_str(),
                       SaveFailureReason(*saved).c_str()));
      status = kExitFailed;
    }
  }
  if (written && !written->saved()) {
    Tell(err, Format(Tr("レポートを %s に書けません: %s"), ShellQuoted(written->path).c_str(),
                     SaveFailureReason(*written).c_str()));
    status = kExitFailed;
  }
  // A closed pipe is the reader's choice (head, grep -q): a failure, but
  // nothing to explain.
  if (!printed) {
    if (print_error != EPIPE) {
      Tell(err, Format(Tr("レポートを書けません: %s"), SystemReason(print_error).c_str()));
    }
    status = kExitFailed;
  }
  // After the lines above, so they keep their places for scripts.
  for (const std::vector<UnreadPath>* unread :
       {&report.unread().directories, &report.unread().files, &report.unread().contents}) {
    for (const UnreadPath& path : *unread) {
      if (path.error == kChangedSinceScan) {
        Tell(err, Format(Tr("%s は調べたあとで変わったので、中身を比べていません"),
                         ShellQuoted(path.path).c_str()));
        continue;
      }
      Tell(err, Format(Tr("%s を読めません: %s"), ShellQuoted(path.path).c_str(),
                       SystemReason(path.error).c_str()));
    }
  }
  if (!command.quiet && scan.left_by_depth > 0) {
    const auto left = static_cast<unsigned long>(scan.left_by_depth);
    Tell(err, Format(TrN("%s 個のフォルダは深さの上限 (%d) にあるため入りませんでした。"
                         "--depth=N でもっと深く調べられます",
                         "%s 個のフォルダは深さの上限 (%d) にあるため入りませんでした。"
                         "--depth=N でもっと深く調べられます",
                         left),
                     DecimalText(scan.left_by_depth).c_str(), request.Depth));
  }
  if (command.action) status = std::max(status, ActOnCopies(report, command, err));
  std::fflush(err);
  return status;
}

}  // namespace vorlex
