#include "cli/scan_command.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <chrono>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string_view>

#include "model/scan_events.h"
#include "output/log_writer.h"
#include "output/report_formats.h"
#include "platform/volumes.h"
#include "scan/start_action.h"
#include "walk/posix_directory_search.h"

namespace vorlex {
namespace {

// Shows a live count while walking when stderr is a terminal.
class TerminalListener : public ScanListener {
 public:
  explicit TerminalListener(std::FILE* err) : err_(err), live_(isatty(fileno(err)) == 1) {}

  void WalkProgress(std::int64_t files, std::int64_t directories) override {
    if (!live_) return;
    auto now = std::chrono::steady_clock::now();
    if (now - last_shown_ < std::chrono::milliseconds(100)) return;
    last_shown_ = now;
    std::fprintf(err_, "\r%lld files in %lld directories...", static_cast<long long>(files),
                 static_cast<long long>(directories));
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
  std::chrono::steady_clock::time_point last_shown_{};
};

// The real absolute path of a directory that can be listed, or "" with the
// reason in `reason`.
std::string ResolveRoot(const std::string& root, std::string& reason) {
  char resolved[PATH_MAX];
  if (realpath(root.c_str(), resolved) == nullptr) {
    reason = std::strerror(errno);
    return "";
  }
  struct stat st;
  if (stat(resolved, &st) != 0) {
    reason = std::strerror(errno);
    return "";
  }
  if (!S_ISDIR(st.st_mode)) {
    reason = std::strerror(ENOTDIR);
    return "";
  }
  if (access(resolved, R_OK | X_OK) != 0) {
    reason = std::strerror(errno);
    return "";
  }
  return resolved;
}

}  // namespace

const char* ScanUsage() {
  return "Usage: vorlex-scan [--save] [ROOT]\n"
         "Finds the files that share exactly the same name, from ROOT down to nine\n"
         "levels below it (ROOT defaults to the mounted volume that holds the current\n"
         "directory), and prints the numbered groups on stdout.\n"
         "\n"
         "stderr gets the file total and the summary of the groups; with --save, the\n"
         "report is also saved as ROOT/Vorlex/VX<date><time>.log and its path follows.\n"
         "\n"
         "  --save         save the report as a log file at ROOT\n"
         "  --threads=N    walk the drive on N threads (default: one per core)\n"
         "  --help         show this text\n"
         "  --version      show the program's version\n"
         "\n"
         "Directories below ROOT that cannot be read are skipped; each is named in a\n"
         "warning on stderr after the summary, and the exit status stays 0.\n"
         "\n"
         "Exit status: 0 after a scan, 1 when the save or the output failed (the\n"
         "report is still printed, the log still saved), 2 for a usage error or a\n"
         "ROOT that is not a readable directory.\n";
}

bool ParseScanArguments(int argc, const char* const* argv, ScanOptions& options,
                        std::string& error) {
  bool options_ended = false;
  for (int i = 1; i < argc; ++i) {
    std::string_view arg = argv[i];
    if (!options_ended && arg == "--") {
      options_ended = true;
    } else if (!options_ended && (arg == "--help" || arg == "-h")) {
      options.help = true;
    } else if (!options_ended && arg == "--version") {
      options.version = true;
    } else if (!options_ended && arg == "--save") {
      options.save = true;
    } else if (!options_ended && arg.starts_with("--threads=")) {
      const std::string_view value = arg.substr(10);
      unsigned threads = 0;
      const auto [end, ec] = std::from_chars(value.data(), value.data() + value.size(), threads);
      if (ec != std::errc() || end != value.data() + value.size() || threads < 1 || threads > 64) {
        error = "--threads needs a number from 1 to 64";
        return false;
      }
      options.threads = threads;
    } else if (!options_ended && arg.size() > 1 && arg[0] == '-') {
      error = "unknown option '" + std::string(arg) + "'";
      return false;
    } else if (options.root) {
      error = "more than one ROOT given";
      return false;
    } else {
      options.root = std::string(arg);
    }
  }
  return true;
}

int RunScanCommand(const ScanOptions& options, std::FILE* out, std::FILE* err) {
  std::string root;
  if (options.root) {
    std::string reason;
    root = ResolveRoot(*options.root, reason);
    if (root.empty()) {
      std::fprintf(err, "vorlex-scan: cannot scan '%s': %s\n", options.root->c_str(),
                   reason.c_str());
      return kExitUsage;
    }
  } else {
    root = VolumeOf(".");
    if (root.empty()) {
      std::fprintf(err, "vorlex-scan: cannot find the volume of the current directory: %s\n",
                   std::strerror(errno));
      return kExitUsage;
    }
  }

  ScanRequest request = MakeScanRequest(root, LocalNow());
  request.Threads = options.threads;
  TerminalListener listener(err);
  auto search = MakePosixDirectorySearch();
  const ScanOutcome scan = RunStartAction(request, *search, listener);
  listener.EndLiveLine();
  if (scan.report == nullptr) {
    std::fprintf(err, "vorlex-scan: cannot read '%s': %s\n", root.c_str(),
                 std::strerror(scan.root_error));
    return kExitUsage;
  }
  const Report& report = *scan.report;

  // The log first: a reader that closes the pipe early must not cost it.
  std::optional<SaveOutcome> saved;
  if (options.save) saved = SaveLog(report);

  // One large buffer: a report can have millions of lines.
  static char buffer[1 << 16];
  std::setvbuf(out, buffer, _IOFBF, sizeof buffer);
  const bool printed = WriteReport(report, ReportFormat::Text, out);
  const int print_error = errno;

  std::fprintf(err, "%s\n%s\n", FileTotalCaption(report.files().size()).c_str(),
               report.SummaryCaption().c_str());
  int status = kExitScanned;
  if (saved) {
    if (saved->saved) {
      std::fprintf(err, "%s\n", saved->path.c_str());
    } else {
      std::fprintf(err, "vorlex-scan: cannot save the log '%s': %s\n", saved->path.c_str(),
                   saved->reason.c_str());
      status = kExitFailed;
    }
  }
  // A closed pipe is the reader's choice (head, grep -q): a failure, but
  // nothing to explain.
  if (!printed) {
    if (print_error != EPIPE) {
      std::fprintf(err, "vorlex-scan: cannot write the report: %s\n", std::strerror(print_error));
    }
    status = kExitFailed;
  }
  // After the lines above, so they keep their places for scripts.
  for (const UnreadDirectory& dir : report.unread()) {
    std::fprintf(err, "vorlex-scan: cannot read '%s%s': %s\n", report.request().DrivePrefix.c_str(),
                 dir.path.c_str(), std::strerror(dir.error));
  }
  std::fflush(err);
  return status;
}

}  // namespace vorlex
