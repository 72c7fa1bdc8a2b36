#include "cli/scan_command.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <iterator>
#include <charconv>
#include <chrono>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string_view>
#include <utility>
#include <vector>

#include "output/log_writer.h"
#include "output/report_formats.h"
#include "platform/volumes.h"
#include "scan/scan.h"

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
  return "Usage: vorlex-scan [--save] [OPTIONS] [ROOT...]\n"
         "Finds the files that share exactly the same name, from ROOT down to nine\n"
         "levels below it (ROOT defaults to the mounted volume that holds the current\n"
         "directory), and prints the numbered groups on stdout. Several ROOTs are\n"
         "walked each as its own drive and grouped together, to compare drives.\n"
         "\n"
         "stderr gets the file total and the summary of the groups; with --save, the\n"
         "report is also saved as ROOT/Vorlex/VX<date><time>.log and its path follows.\n"
         "\n"
         "  --save              save the report as a log file at ROOT (one ROOT only)\n"
         "  --format=FORMAT     write the groups as text (the report, the default),\n"
         "                      csv (one row per file) or json (JSON Lines, one\n"
         "                      object per group)\n"
         "  --print0            write only the path of each grouped file, each ended\n"
         "                      by a NUL byte (for xargs -0)\n"
         "\n"
         "Matching (each file keeps its own name in every output):\n"
         "  --ignore-case       names equal after Unicode case folding match\n"
         "  --normalize         names equal after Unicode NFC normalization match\n"
         "  --ignore-extension  the last .ext of a name is left out (not of .bashrc)\n"
         "  --same-size         namesakes must also share their size in bytes\n"
         "Names that are not valid UTF-8 are compared by their bytes in every mode.\n"
         "\n"
         "Selection:\n"
         "  --min-size=SIZE     leave out files smaller than SIZE bytes (K, M, G:\n"
         "                      times 1024, 1024^2, 1024^3)\n"
         "  --exclude=GLOB      leave out entries whose name matches GLOB, and do not\n"
         "                      enter such directories (repeatable)\n"
         "  --depth=N           walk N levels below ROOT (default 9; 0: ROOT's files)\n"
         "\n"
         "  --threads=N         walk the drive on N threads (default: one per core)\n"
         "  --help              show this text\n"
         "  --version           show the program's version\n"
         "\n"
         "Directories below ROOT that cannot be read are skipped; each is named in a\n"
         "warning on stderr after the summary, and the exit status stays 0.\n"
         "\n"
         "Exit status: 0 after a scan, 1 when the save or the output failed (the\n"
         "report is still printed, the log still saved), 2 for a usage error or a\n"
         "ROOT that is not a readable directory.\n";
}

namespace {

// `arg`'s value if it is `--name=VALUE`.
std::optional<std::string_view> ValueOf(std::string_view arg, std::string_view name) {
  if (!arg.starts_with(name) || arg.size() <= name.size() || arg[name.size()] != '=') {
    return std::nullopt;
  }
  return arg.substr(name.size() + 1);
}

template <typename Number>
bool ParseNumber(std::string_view text, Number& value) {
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  return ec == std::errc() && end == text.data() + text.size() && !text.empty();
}

// Bytes, or a number of K, M or G (powers of 1024).
bool ParseSize(std::string_view text, std::int64_t& bytes) {
  int shift = 0;
  if (!text.empty()) {
    switch (text.back()) {
      case 'K': case 'k': shift = 10; break;
      case 'M': case 'm': shift = 20; break;
      case 'G': case 'g': shift = 30; break;
      default: break;
    }
    if (shift != 0) text.remove_suffix(1);
  }
  if (text.empty() || text.front() == '-' || text.front() == '+') return false;
  std::int64_t count = 0;
  if (!ParseNumber(text, count) || count > (INT64_MAX >> shift)) return false;
  bytes = count << shift;
  return true;
}

std::optional<ReportFormat> FormatNamed(std::string_view name) {
  if (name == "text") return ReportFormat::Text;
  if (name == "csv") return ReportFormat::Csv;
  if (name == "json") return ReportFormat::Json;
  return std::nullopt;
}

// Options that take their value after "=".
constexpr std::string_view kValueOptions[] = {"--threads", "--format", "--min-size", "--exclude",
                                              "--depth"};

// The deepest --depth: a path of more names than this is longer than any
// path the kernel takes.
constexpr int kDeepestRequest = 4096;

}  // namespace

bool ParseScanArguments(int argc, const char* const* argv, ScanCommand& command,
                        std::string& error) {
  ScanRequest& request = command.request;
  bool options_ended = false;
  bool format_given = false;
  bool print0 = false;
  for (int i = 1; i < argc; ++i) {
    std::string_view arg = argv[i];
    if (options_ended || arg.size() < 2 || arg[0] != '-') {
      request.Roots.push_back({std::string(arg), {}});
      continue;
    }
    if (arg == "--") {
      options_ended = true;
    } else if (arg == "--help" || arg == "-h") {
      command.help = true;
    } else if (arg == "--version") {
      command.version = true;
    } else if (arg == "--save") {
      command.save = true;
    } else if (arg == "--print0") {
      print0 = true;
    } else if (arg == "--ignore-case") {
      request.Match.IgnoreCase = true;
    } else if (arg == "--normalize") {
      request.Match.Normalize = true;
    } else if (arg == "--ignore-extension") {
      request.Match.IgnoreExtension = true;
    } else if (arg == "--same-size") {
      request.Match.SameSize = true;
    } else if (auto value = ValueOf(arg, "--threads")) {
      unsigned threads = 0;
      if (!ParseNumber(*value, threads) || threads < 1 || threads > 64) {
        error = "--threads needs a number from 1 to 64";
        return false;
      }
      request.Threads = threads;
    } else if (auto format_value = ValueOf(arg, "--format")) {
      if (format_given) {
        error = "--format given twice";
        return false;
      }
      const std::optional<ReportFormat> format = FormatNamed(*format_value);
      if (!format) {
        error = "--format needs text, csv or json, not '" + std::string(*format_value) + "'";
        return false;
      }
      command.format = *format;
      format_given = true;
    } else if (auto size = ValueOf(arg, "--min-size")) {
      if (!ParseSize(*size, request.MinSize)) {
        error = "--min-size needs a size in bytes, or a number with K, M or G";
        return false;
      }
    } else if (auto pattern = ValueOf(arg, "--exclude")) {
      request.Exclude.emplace_back(*pattern);
    } else if (auto depth = ValueOf(arg, "--depth")) {
      if (!ParseNumber(*depth, request.Depth) || request.Depth < 0 ||
          request.Depth > kDeepestRequest) {
        error = "--depth needs a number from 0 to " + std::to_string(kDeepestRequest);
        return false;
      }
    } else if (std::ranges::find(kValueOptions, arg) != std::end(kValueOptions)) {
      error = "option '" + std::string(arg) + "' needs a value: " + std::string(arg) + "=...";
      return false;
    } else {
      error = "unknown option '" + std::string(arg) + "'";
      return false;
    }
  }
  if (print0 && format_given) {
    error = "--print0 and --format cannot be given together";
    return false;
  }
  if (print0) command.format = ReportFormat::Print0;
  if (command.save && request.Roots.size() > 1) {
    error = "--save takes one ROOT";
    return false;
  }
  return true;
}

namespace {

// Which directories `path` and each directory above it are, up to "/":
// through ".." the way the kernel goes up, so a bind mount counts as the
// directory it shows.
std::vector<FileIdentity> IdentitiesUpFrom(const std::string& path) {
  std::vector<FileIdentity> chain;
  int fd = open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  while (fd >= 0) {
    struct stat st {};
    if (fstat(fd, &st) != 0) break;
    const FileIdentity identity{static_cast<std::uint64_t>(st.st_dev),
                                static_cast<std::uint64_t>(st.st_ino)};
    if (!chain.empty() && chain.back() == identity) break;  // "/" is its own parent
    chain.push_back(identity);
    const int parent = openat(fd, "..", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    close(fd);
    fd = parent;
  }
  if (fd >= 0) close(fd);
  return chain;
}

// Two roots where one holds the other (or is the other, also through a bind
// mount): each file there would be found twice, its own namesake. Returns
// the indexes of the first such pair.
std::optional<std::pair<std::size_t, std::size_t>> OverlappingRoots(
    const std::vector<std::string>& resolved) {
  std::vector<std::vector<FileIdentity>> chains;
  for (const std::string& root : resolved) chains.push_back(IdentitiesUpFrom(root));
  auto holds = [](const std::vector<FileIdentity>& outer, const std::vector<FileIdentity>& inner) {
    return !outer.empty() && std::find(inner.begin(), inner.end(), outer.front()) != inner.end();
  };
  for (std::size_t a = 0; a < chains.size(); ++a) {
    for (std::size_t b = a + 1; b < chains.size(); ++b) {
      if (holds(chains[a], chains[b]) || holds(chains[b], chains[a])) return std::pair(a, b);
    }
  }
  return std::nullopt;
}

}  // namespace

int RunScanCommand(ScanCommand command, std::FILE* out, std::FILE* err) {
  ScanRequest& request = command.request;
  const std::vector<DriveRoot> given = request.Roots;
  std::vector<std::string> roots;
  for (const DriveRoot& root : given) {
    std::string reason;
    roots.push_back(ResolveRoot(root.Path, reason));
    if (roots.back().empty()) {
      std::fprintf(err, "vorlex-scan: cannot scan '%s': %s\n", root.Path.c_str(), reason.c_str());
      return kExitUsage;
    }
  }
  if (roots.empty()) {
    roots.push_back(VolumeOf("."));
    if (roots.back().empty()) {
      std::fprintf(err, "vorlex-scan: cannot find the volume of the current directory: %s\n",
                   std::strerror(errno));
      return kExitUsage;
    }
  }
  if (auto pair = OverlappingRoots(roots)) {
    std::fprintf(err, "vorlex-scan: '%s' and '%s' overlap: their files would be their own namesakes\n",
                 given[pair->first].Path.c_str(), given[pair->second].Path.c_str());
    return kExitUsage;
  }

  request.Roots.clear();
  for (const std::string& root : roots) request.Roots.push_back({root, {}});
  request.Start = LocalNow();
  TerminalListener listener(err);
  // The log first: a reader that closes the pipe early must not cost it.
  const ScanOutcome scan = RunScan(request, listener, {.save = command.save});
  listener.EndLiveLine();
  if (scan.report == nullptr) {
    std::fprintf(err, "vorlex-scan: cannot read '%s': %s\n", roots[scan.failed_root].c_str(),
                 std::strerror(scan.root_error));
    return kExitUsage;
  }
  const Report& report = *scan.report;

  const std::optional<SaveOutcome>& saved = scan.saved;
  // WriteReport hands the stream large pieces and flushes it.
  const bool printed = WriteReport(report, command.format, out);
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
  for (const std::vector<UnreadPath>* unread : {&report.unread().directories, &report.unread().files}) {
    for (const UnreadPath& path : *unread) {
      std::fprintf(err, "vorlex-scan: cannot read '%s': %s\n", path.path.c_str(),
                   std::strerror(path.error));
    }
  }
  std::fflush(err);
  return status;
}

}  // namespace vorlex
