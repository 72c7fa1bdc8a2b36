// vorlex-scan as a user runs it: the real program on fixture trees, its
// stdout, stderr and exit status compared whole.
#include <fcntl.h>
#include <grp.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <libintl.h>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <clocale>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "analysis/report.h"
#include "analysis/report_texts.h"
#include "analysis/same_name_analysis.h"
#include "cli/messages.h"
#include "cli/scan_command.h"
#include "cli/scan_options.h"
#include "tests/support/deep_chain.h"
#include "tests/support/file_rows.h"
#include "tests/support/fixture_tree.h"
#include "tests/support/own_mounts.h"
#include "tests/support/unprivileged.h"

namespace vorlex::test {
namespace {

// 2017-10-29 19:04:38 UTC; the tests run in UTC.
constexpr std::int64_t kOctober2017 = 1509303878;

// The line after every usage error, in the source language.
constexpr std::string_view kTryHelp = "詳しくは 'vorlex-scan --help' を実行してください。";

struct ScanRun {
  int status = -1;
  std::string out;
  std::string err;
};

// Where vorlex-scan's stdout goes.
enum class Stdout {
  kFile,        // a file, read back into ScanRun::out
  kClosedPipe,  // a pipe whose reader has gone, as after `| head -1`
  kFull,        // /dev/full
};

// Variables of the environment, as NAME=value.
using Environment = std::vector<std::string>;

struct RunOptions {
  std::string work_dir;
  Stdout out = Stdout::kFile;
  // Run as the user nobody (when the test runs as root), so directories
  // without permissions are unreadable.
  bool unprivileged = false;
  // The language variables (LANGUAGE, LC_ALL, LC_MESSAGES, LANG) are unset
  // but for these: the C locale, the source texts.
  Environment environment;
};

RunOptions InDir(std::string dir) {
  RunOptions options;
  options.work_dir = std::move(dir);
  return options;
}
RunOptions WithStdout(Stdout out) {
  RunOptions options;
  options.out = out;
  return options;
}
RunOptions Unprivileged() {
  RunOptions options;
  options.unprivileged = true;
  return options;
}
RunOptions WithEnvironment(Environment environment) {
  RunOptions options;
  options.environment = std::move(environment);
  return options;
}

// The program as a user without privileges can run it: the build folder
// may lie below a directory only its owner can enter (a checkout in a
// mktemp -d directory), so a copy is made once in a directory open to all,
// with its catalogues beside it as in the build folder.
const std::string& ProgramForEveryone() {
  static char dir[] = "/tmp/vorlex-cli-bin-XXXXXX";
  static const std::string path = [] {
    if (mkdtemp(dir) == nullptr || chmod(dir, 0755) != 0) return std::string(VORLEX_SCAN_PATH);
    // Removed when the tests end.
    std::atexit([] { std::filesystem::remove_all(dir); });
    const std::filesystem::path program(VORLEX_SCAN_PATH);
    const std::string copy = std::string(dir) + "/vorlex-scan";
    std::filesystem::copy_file(program, copy);
    std::filesystem::permissions(copy, std::filesystem::perms(0755));
    std::filesystem::copy(program.parent_path() / "locale", std::string(dir) + "/locale",
                          std::filesystem::copy_options::recursive);
    MakeReadableByAll(dir);
    return copy;
  }();
  return path;
}

// HOME and XDG_DATA_HOME of every run that names none of its own: an empty
// directory of the tests', removed when they end, so that no run, whatever
// its options, can reach the real trash. Made as the program starts, never
// in a child that ends without cleaning up.
const std::string& SandboxHome() {
  static char dir[] = "/tmp/vorlex-cli-home-XXXXXX";
  static const std::string path = [] {
    if (mkdtemp(dir) == nullptr) std::abort();
    std::atexit([] { std::filesystem::remove_all(dir); });
    return std::string(dir);
  }();
  return path;
}
[[maybe_unused]] const std::string& kSandboxHome = SandboxHome();

// Runs vorlex-scan with `args`, stdout and stderr captured in files.
ScanRun RunScan(const std::vector<std::string>& args, const RunOptions& options = {}) {
  char out_path[] = "/tmp/vorlex-cli-out-XXXXXX";
  char err_path[] = "/tmp/vorlex-cli-err-XXXXXX";
  int out_fd = mkstemp(out_path);
  int err_fd = mkstemp(err_path);
  int pipe_fds[2] = {-1, -1};
  if (options.out == Stdout::kClosedPipe && pipe(pipe_fds) == 0) close(pipe_fds[0]);
  const int full_fd = options.out == Stdout::kFull ? open("/dev/full", O_WRONLY) : -1;
  const std::string program = options.unprivileged ? ProgramForEveryone() : VORLEX_SCAN_PATH;
  pid_t pid = fork();
  if (pid == 0) {
    dup2(options.out == Stdout::kClosedPipe ? pipe_fds[1]
         : options.out == Stdout::kFull     ? full_fd
                                            : out_fd,
         1);
    dup2(err_fd, 2);
    if (!options.work_dir.empty() && chdir(options.work_dir.c_str()) != 0) _exit(127);
    if (options.unprivileged && geteuid() == 0 &&
        (setgroups(0, nullptr) != 0 || setgid(kNobody) != 0 || setuid(kNobody) != 0)) {
      _exit(126);
    }
    std::vector<char*> argv{const_cast<char*>(program.c_str())};
    for (const std::string& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
    argv.push_back(nullptr);
    setenv("TZ", "UTC", 1);
    setenv("HOME", kSandboxHome.c_str(), 1);
    setenv("XDG_DATA_HOME", kSandboxHome.c_str(), 1);
    for (const char* name : {"LANGUAGE", "LC_ALL", "LC_MESSAGES", "LANG"}) unsetenv(name);
    for (const std::string& variable : options.environment) {
      const std::size_t equals = variable.find('=');
      setenv(variable.substr(0, equals).c_str(), variable.substr(equals + 1).c_str(), 1);
    }
    execv(program.c_str(), argv.data());
    _exit(127);
  }
  if (pipe_fds[1] >= 0) close(pipe_fds[1]);
  if (full_fd >= 0) close(full_fd);
  ScanRun run;
  int wait_status = 0;
  waitpid(pid, &wait_status, 0);
  run.status = WIFEXITED(wait_status) ? WEXITSTATUS(wait_status) : -1;
  close(out_fd);
  close(err_fd);
  run.out = ReadFile(out_path);
  run.err = ReadFile(err_path);
  unlink(out_path);
  unlink(err_path);
  return run;
}

// The lines of a text.
std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

std::string FirstLine(const std::string& text) { return text.substr(0, text.find('\n')); }

// The log's path in the line that names it ("...: '/path'"); "" when the
// line names none. The fixtures' paths need no escapes.
std::string SavedLogPath(const std::string& line) {
  const std::size_t open = line.find(": '");
  if (open == std::string::npos || line.back() != '\'') return "";
  return line.substr(open + 3, line.size() - open - 4);
}

// The file total on stderr in the source texts: the report's own.
std::string Total(int files) { return FileTotalCaption(static_cast<std::uint64_t>(files)); }

// The summary on stderr in the source texts: the report's own, as the
// window shows it.
std::string Summary(int groups, int files, int kb) {
  return std::string(texts::kSummaryGroups) + std::to_string(groups) +
         std::string(texts::kSummaryFiles) + std::to_string(files) +
         std::string(texts::kSummarySize) + std::to_string(kb) + std::string(texts::kSummaryUnit);
}

TEST(VorlexScan, WholeScanOfOneGroup) {
  FixtureTree tree({{"a.txt", 0, kOctober2017}, {"Data/a.txt", 2048, kOctober2017}});
  const std::string& r = tree.root();
  // The same on any number of walking threads.
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{r}, {"--threads=1", r}, {"-j", "3", r}}) {
    ScanRun run = RunScan(args);
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.out, "1\n"
                       "a.txt       " + r + "/Data/a.txt . . . . . 3 KB 2017/10/29 19:04:38\n"
                       "a.txt       " + r + "/a.txt . . . . . 1 KB 2017/10/29 19:04:38\n"
                       "\n") << args[0];
    EXPECT_EQ(run.err, Total(2) + "\n" + Summary(1, 2, 4) + "\n") << args[0];
  }
}

TEST(VorlexScan, NoGroupPrintsTheNoSameNameLine) {
  FixtureTree tree({{"a.txt", 10, kOctober2017}, {"sub/b.txt", 10, kOctober2017}});
  ScanRun run = RunScan({tree.root()});
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.out, "同名のファイルはありません。\n");
  EXPECT_EQ(run.err, Total(2) + "\n" + Summary(0, 0, 0) + "\n");
}

// Without a ROOT the current directory is scanned, and shown as its real
// absolute path; a relative ROOT through a symbolic link too.
TEST(VorlexScan, ScansTheCurrentDirectoryByItsRealPath) {
  FixtureTree tree({{"real/x", 0, kOctober2017},
                    {"real/d/x", 0, kOctober2017},
                    {"link", 0, 0, "real"}});
  const std::string expected = "1\n"
                               "x       " + tree.root() + "/real/d/x . . . . . 1 KB 2017/10/29 19:04:38\n"
                               "x       " + tree.root() + "/real/x . . . . . 1 KB 2017/10/29 19:04:38\n"
                               "\n";
  ScanRun here = RunScan({}, InDir(tree.Path("link")));
  EXPECT_EQ(here.status, 0) << here.err;
  EXPECT_EQ(here.out, expected);
  EXPECT_EQ(here.err, Total(2) + "\n" + Summary(1, 2, 2) + "\n");

  ScanRun relative = RunScan({"link/"}, InDir(tree.root()));
  EXPECT_EQ(relative.status, 0) << relative.err;
  EXPECT_EQ(relative.out, expected);
}

// Argument vectors as getopt_long reads them, and what each ends in: the
// exit status and the first line of stderr (the second of a usage error
// points to --help, and nothing is written on stdout).
TEST(VorlexScan, ArgumentsAndTheirOutcomes) {
  FixtureTree tree({{"a.txt", 0, kOctober2017}, {"Data/a.txt", 2048, kOctober2017}});
  const std::string r = tree.root();
  struct Case {
    std::vector<std::string> args;
    int status;
    std::string first_line;     // of stderr
    std::string out_begins{};   // what stdout begins with, when it matters
  };
  const std::string total = Total(2);
  const std::string report = "1\na.txt       " + r;
  const std::vector<Case> cases = {
      // Values after "=", after a space, glued to a short option.
      {{"--depth=0", r}, 0, Total(1)},
      {{"--depth", "0", r}, 0, Total(1)},
      {{"-d", "0", r}, 0, Total(1)},
      {{"-d0", r}, 0, Total(1)},
      {{"--dep", "0", r}, 0, Total(1)},  // a unique prefix
      {{r, "-d", "0"}, 0, Total(1)},     // options after the ROOT
      {{"--format", "csv", r}, 0, total, "group,name,path,size,kb,mtime\r\n"},
      {{"-E", "Data", r}, 0, Total(1)},
      {{"--exclude", "Data", "--exclude=*.txt", r}, 0, Total(0)},
      {{"--min-size", "1K", r}, 0, Total(1)},
      // The size's grammar is the options dialog's too (model/option_values.h):
      // leading zeros beyond 19 digits are taken, a space is not.
      {{"--min-size=000000000000000000001k", r}, 0, Total(1)},
      {{"-i0", r}, 0, total, r + "/Data/a.txt"},  // switches bundled
      {{"-H", "-j1", r}, 0, total, report},
      // The last of a repeated option wins.
      {{"--depth=0", "--depth=1", r}, 0, total},
      {{"--format=csv", "--format=json", r}, 0, total, "{\"group\":1,"},
      {{"--format=csv", "--print0", r}, 0, total, r + "/Data/a.txt"},
      {{"-0", "--format=text", r}, 0, total, report},
      {{"-o", r + "/Data", "--output=/dev/null", r}, 0, total, ""},
      // Switches that write nothing more.
      {{"-q", r}, 0, ""},
      {{"--version"}, 0, "", "vorlex-scan "},
      {{"-V"}, 0, "", "vorlex-scan "},
      {{"-h"}, 0, "", "使い方: vorlex-scan"},
      {{"--help", "--frobnicate"}, 2, "vorlex-scan: '--frobnicate' というオプションはありません"},
      // "--" ends the options.
      {{"--", "-d"}, 2, "vorlex-scan: '-d' を調べられません: No such file or directory"},
      // Usage errors name the argument or the value, quoted.
      {{"--frobnicate"}, 2, "vorlex-scan: '--frobnicate' というオプションはありません"},
      {{"--frob=1", r}, 2, "vorlex-scan: '--frob=1' というオプションはありません"},
      {{"-z", r}, 2, "vorlex-scan: '-z' というオプションはありません"},
      {{"-qz", r}, 2, "vorlex-scan: '-z' というオプションはありません"},
      {{"--i", r}, 2,
       "vorlex-scan: オプション '--i' はあいまいです（--ignore-case, --ignore-extension, "
       "--isolate のどれか）"},
      {{"--help=all"}, 2, "vorlex-scan: --help は値を取りません"},
      {{"-q=1", r}, 2, "vorlex-scan: '-=' というオプションはありません"},
      {{r, "--depth"}, 2, "vorlex-scan: --depth には値が必要です"},
      {{r, "-o"}, 2, "vorlex-scan: -o には値が必要です"},
      {{"--format=xml", r}, 2, "vorlex-scan: --format に 'xml' は使えません（text、csv、json のどれか）"},
      {{"--format", "a\nb", r}, 2,
       "vorlex-scan: --format に 'a'$'\\n''b' は使えません（text、csv、json のどれか）"},
      {{"--depth=abc", r}, 2, "vorlex-scan: --depth に 'abc' は使えません（0 から 4096 までの数）"},
      {{"-d", "-1", r}, 2, "vorlex-scan: -d に '-1' は使えません（0 から 4096 までの数）"},
      {{"--depth=4097", r}, 2, "vorlex-scan: --depth に '4097' は使えません（0 から 4096 までの数）"},
      {{"--min-size=1T", r}, 2,
       "vorlex-scan: --min-size に '1T' は使えません（バイト数か、K、M、G を付けた数）"},
      {{"--min-size=-1", r}, 2,
       "vorlex-scan: --min-size に '-1' は使えません（バイト数か、K、M、G を付けた数）"},
      {{"--min-size=K", r}, 2,
       "vorlex-scan: --min-size に 'K' は使えません（バイト数か、K、M、G を付けた数）"},
      {{"--min-size=9000000000G", r}, 2,
       "vorlex-scan: --min-size に '9000000000G' は使えません（バイト数か、K、M、G を付けた数）"},
      {{"--min-size= 1K", r}, 2,
       "vorlex-scan: --min-size に ' 1K' は使えません（バイト数か、K、M、G を付けた数）"},
      {{"--min-size=", r}, 2,
       "vorlex-scan: --min-size に '' は使えません（バイト数か、K、M、G を付けた数）"},
      {{"-j", "0", r}, 2, "vorlex-scan: -j に '0' は使えません（1 から 64 までの数）"},
      {{"--threads=65", r}, 2, "vorlex-scan: --threads に '65' は使えません（1 から 64 までの数）"},
      {{"--threads=2x", r}, 2, "vorlex-scan: --threads に '2x' は使えません（1 から 64 までの数）"},
      {{"--threads=", r}, 2, "vorlex-scan: --threads に '' は使えません（1 から 64 までの数）"},
      {{"--save", r, r}, 2, "vorlex-scan: --save に渡せる ROOT は一つだけです"},
      {{"--isolate", r}, 2, "vorlex-scan: --isolate には二つ以上の ROOT が必要です"},
      {{"--isolate"}, 2, "vorlex-scan: --isolate には二つ以上の ROOT が必要です"},
      {{"--copies-only", r}, 2, "vorlex-scan: --copies-only には --content が必要です"},
      // --content may come after --copies-only; sizes 0 and 2048 are no copies.
      {{"--copies-only", "-c", r}, 0, total, "同名のファイルはありません。\n"},
      // Acting on the copies needs their contents compared, one action, and
      // an action for the options that shape it.
      {{"--trash", r}, 2, "vorlex-scan: --trash には --content が必要です"},
      {{"--link", "-n", r}, 2, "vorlex-scan: --link には --content が必要です"},
      {{"-c", "--trash", "--link", r}, 2, "vorlex-scan: --trash と --link はいっしょに使えません"},
      {{"--link", "-c", "--trash", r}, 2, "vorlex-scan: --trash と --link はいっしょに使えません"},
      {{"-c", "-n", r}, 2, "vorlex-scan: --dry-run は --trash か --link といっしょに使います"},
      {{"-c", "--keep=newest", r}, 2, "vorlex-scan: --keep は --trash か --link といっしょに使います"},
      {{"-c", "--keep-under", r, r}, 2,
       "vorlex-scan: --keep-under は --trash か --link といっしょに使います"},
      {{"-c", "--trash", "--keep=last", r}, 2,
       "vorlex-scan: --keep に 'last' は使えません（first、newest、oldest のどれか）"},
      {{"-c", "--trash", "--kee=newest", r}, 2,
       "vorlex-scan: オプション '--kee=newest' はあいまいです（--keep, --keep-under のどれか）"},
      // A reference folder is resolved as a ROOT is, before the scan.
      {{"-c", "--link", "--keep-under=missing", r}, 2,
       "vorlex-scan: 'missing' を調べられません: No such file or directory"},
      {{"-c", "--link", "--keep-under", "a.txt", r}, 2,
       "vorlex-scan: 'a.txt' を調べられません: Not a directory"},
  };
  for (const Case& c : cases) {
    std::string what;
    for (const std::string& arg : c.args) what += " " + arg;
    ScanRun run = RunScan(c.args, InDir(r));
    EXPECT_EQ(run.status, c.status) << what << "\n" << run.err;
    EXPECT_EQ(FirstLine(run.err), c.first_line) << what;
    EXPECT_EQ(run.out.substr(0, c.out_begins.size()), c.out_begins) << what;
    if (c.status == 2) {
      // A directory that cannot be looked at is named alone, nothing scanned.
      const bool directory = c.first_line.find("調べられません") != std::string::npos;
      EXPECT_EQ(run.out, "") << what;
      EXPECT_EQ(run.err, c.first_line + "\n" + (directory ? "" : std::string(kTryHelp) + "\n"))
          << what;
    }
  }
}

// Nothing is scanned when a ROOT is no directory: exit 2, one line on
// stderr naming the ROOT as given (quoted) and the reason, nothing on
// stdout.
TEST(VorlexScan, RootThatIsNoDirectoryIsRefused) {
  FixtureTree tree({{"file.txt", 1, kOctober2017},
                    {"dangling", 0, 0, "nowhere"},
                    {"to-file", 0, 0, "file.txt"}});
  struct Case {
    std::string root;
    std::string shown;
    std::string reason;
  };
  const std::vector<Case> cases = {
      {tree.Path("missing"), "'" + tree.Path("missing") + "'", "No such file or directory"},
      {tree.Path("missing/below"), "'" + tree.Path("missing/below") + "'", "No such file or directory"},
      {tree.Path("file.txt"), "'" + tree.Path("file.txt") + "'", "Not a directory"},
      {tree.Path("file.txt/"), "'" + tree.Path("file.txt/") + "'", "Not a directory"},
      {tree.Path("file.txt/below"), "'" + tree.Path("file.txt/below") + "'", "Not a directory"},
      {tree.Path("dangling"), "'" + tree.Path("dangling") + "'", "No such file or directory"},
      {tree.Path("to-file"), "'" + tree.Path("to-file") + "'", "Not a directory"},
      {"", "''", "No such file or directory"},
      {tree.Path("a\nb\x1b[31m"), "'" + tree.Path("a") + "'$'\\n''b'$'\\033''[31m'",
       "No such file or directory"},
  };
  for (const Case& c : cases) {
    ScanRun run = RunScan({c.root});
    EXPECT_EQ(run.status, 2) << c.root;
    EXPECT_EQ(run.out, "") << c.root;
    EXPECT_EQ(run.err, "vorlex-scan: " + c.shown + " を調べられません: " + c.reason + "\n");
    EXPECT_EQ(ReadFile(tree.Path("file.txt")).size(), 1u) << c.root;
  }
  EXPECT_FALSE(std::filesystem::exists(tree.Path("Vorlex")));
}

// The display width of a line: two columns for each wide character (CJK,
// full-width forms), one for every other.
std::size_t Columns(std::string_view line) {
  std::size_t columns = 0;
  for (std::size_t i = 0; i < line.size();) {
    const auto lead = static_cast<unsigned char>(line[i]);
    const std::size_t length = lead < 0x80 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
    columns += length >= 3 ? 2 : 1;  // here only CJK and full-width forms take 3 bytes
    i += length;
  }
  return columns;
}

// --help lists every option with its short form and its value, in both
// languages, and no line is wider than a terminal of 80 columns.
TEST(VorlexScan, HelpListsEveryOption) {
  for (const Environment& environment : {Environment{}, Environment{"LANG=en_US.UTF-8"}}) {
    ScanRun run = RunScan({"--help"}, WithEnvironment(environment));
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.err, "");
    const std::string usage = environment.empty() ? "使い方: vorlex-scan [オプション]... [ROOT]..."
                                                  : "Usage: vorlex-scan [OPTION]... [ROOT]...";
    EXPECT_EQ(FirstLine(run.out), usage);
    for (const ScanOption& entry : ScanOptions()) {
      std::string shown = entry.letter != 0 ? std::string("  -") + entry.letter + ", --" : "      --";
      shown += entry.name;
      if (entry.value != nullptr) shown += std::string("=") + entry.value;
      EXPECT_NE(run.out.find("\n" + shown + " "), std::string::npos) << shown;
    }
    for (const std::string& line : Lines(run.out)) {
      EXPECT_LE(Columns(line), 80u) << line;
    }
  }
}

TEST(VorlexScan, SaveWritesTheLogAndNamesIt) {
  FixtureTree tree({{"a.txt", 0, kOctober2017}, {"Data/a.txt", 2048, kOctober2017}});
  ScanRun run = RunScan({"--save", tree.root()});
  ASSERT_EQ(run.status, 0) << run.err;
  const std::vector<std::string> err = Lines(run.err);
  ASSERT_EQ(err.size(), 3u) << run.err;
  const std::string path = SavedLogPath(err[2]);
  ASSERT_EQ(err[2], "ログを保存しました: '" + path + "'");
  ASSERT_EQ(path.rfind(tree.root() + "/Vorlex/VX", 0), 0u) << run.err;
  const std::string& r = tree.root();
  EXPECT_EQ(ReadFile(path), "1\r\n a.txt       " + r +
                                "/Data/a.txt . . . . . 3 KB 2017/10/29 19:04:38\r\n a.txt       " +
                                r + "/a.txt . . . . . 1 KB 2017/10/29 19:04:38\r\n \r\n ");

  // Quiet, the log's line is all that is said.
  ScanRun quiet = RunScan({"-q", "--save", "-E", "Vorlex", tree.root()});
  EXPECT_EQ(quiet.status, 0);
  ASSERT_EQ(Lines(quiet.err).size(), 1u) << quiet.err;
  EXPECT_EQ(ReadFile(SavedLogPath(Lines(quiet.err)[0])), ReadFile(path));
}

TEST(VorlexScan, FailedSaveStillPrintsTheReportAndExitsOne) {
  // An entry named Vorlex that is a plain file: the log cannot be written.
  FixtureTree tree({{"Vorlex", 5, kOctober2017}, {"d/Vorlex", 5, kOctober2017}});
  ScanRun run = RunScan({"--save", tree.root()});
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.out.substr(0, 2), "1\n");
  const std::vector<std::string> err = Lines(run.err);
  ASSERT_EQ(err.size(), 3u) << run.err;
  EXPECT_EQ(err[2].rfind("vorlex-scan: ログ '" + tree.root() + "/Vorlex/VX", 0), 0u) << err[2];
  EXPECT_TRUE(err[2].ends_with(".log' を保存できません: Not a directory")) << err[2];
  EXPECT_EQ(ReadFile(tree.Path("Vorlex")).size(), 5u);
}

// A reader that stops early (`| head -1`) costs neither the log nor the
// summary: the log is saved before the report is printed, the closed pipe
// makes exit status 1 without a message, as grep does.
TEST(VorlexScan, ClosedPipeKeepsTheLogAndExitsOne) {
  FixtureTree tree({{"a.txt", 0, kOctober2017}, {"Data/a.txt", 2048, kOctober2017}});
  ScanRun run = RunScan({"--save", tree.root()}, WithStdout(Stdout::kClosedPipe));
  EXPECT_EQ(run.status, 1);
  const std::vector<std::string> err = Lines(run.err);
  ASSERT_EQ(err.size(), 3u) << run.err;
  EXPECT_EQ(err[0], Total(2));
  EXPECT_EQ(ReadFile(SavedLogPath(err[2])).substr(0, 4), "1\r\n ");
}

TEST(VorlexScan, OutputThatCannotBeWrittenExitsOne) {
  FixtureTree tree({{"a.txt", 0, kOctober2017}, {"Data/a.txt", 2048, kOctober2017}});
  ScanRun help = RunScan({"--help"}, WithStdout(Stdout::kFull));
  EXPECT_EQ(help.status, 1);
  ScanRun scan = RunScan({tree.root()}, WithStdout(Stdout::kFull));
  EXPECT_EQ(scan.status, 1);
  EXPECT_NE(scan.err.find("\nvorlex-scan: レポートを書けません: No space left on device\n"),
            std::string::npos)
      << scan.err;
}

// -o writes the report into a file, whole: what was there is replaced at
// once, never cut short or left half written; a write that fails leaves it
// as it was. Nothing goes to stdout.
TEST(VorlexScan, OutputFileIsReplacedWhole) {
  FixtureTree tree({{"a.txt", 0, kOctober2017}, {"Data/a.txt", 2048, kOctober2017}});
  FixtureTree target({{"old.txt", 0, kOctober2017}});
  const std::string old_report(10000, 'x');
  std::FILE* file = std::fopen(target.Path("old.txt").c_str(), "w");
  ASSERT_NE(file, nullptr);
  std::fputs(old_report.c_str(), file);
  std::fclose(file);

  const ScanRun printed = RunScan({"--format=csv", tree.root()});
  ScanRun run = RunScan({"--format=csv", "-o", target.Path("old.txt"), tree.root()});
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.out, "");
  EXPECT_EQ(run.err, printed.err);
  EXPECT_EQ(ReadFile(target.Path("old.txt")), printed.out);
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(target.root()),
                          std::filesystem::directory_iterator()),
            1);

  // Into a directory this user may not write: nothing changes.
  file = std::fopen(target.Path("old.txt").c_str(), "w");
  ASSERT_NE(file, nullptr);
  std::fputs(old_report.c_str(), file);
  std::fclose(file);
  MakeReadableByAll(tree.root());
  MakeReadableByAll(target.root());
  ASSERT_EQ(chmod(target.root().c_str(), 0555), 0);
  RunOptions options = Unprivileged();
  ScanRun failed = RunScan({"--output", target.Path("old.txt"), tree.root()}, options);
  ASSERT_EQ(chmod(target.root().c_str(), 0755), 0);
  if (failed.status == 126) GTEST_SKIP() << "cannot drop root's privileges";
  EXPECT_EQ(failed.status, 1);
  EXPECT_EQ(failed.out, "");
  EXPECT_EQ(Lines(failed.err).back(), "vorlex-scan: レポートを '" + target.Path("old.txt") +
                                          "' に書けません: Permission denied");
  EXPECT_EQ(ReadFile(target.Path("old.txt")), old_report);
}

// A directory that cannot be read is skipped with one warning each, after
// the summary and the log's path, so lines 1-3 of stderr keep their places;
// the exit status stays 0. Its name is quoted: a newline and ESC [31m in
// it neither forge a line nor colour the terminal. --quiet keeps the
// warnings alone.
TEST(VorlexScan, WarnsOfEachDirectoryItCannotRead) {
  const std::string hostile = "bad\n\x1b[31mred";
  FixtureTree tree({{"a.txt", 0, kOctober2017},
                    {"locked/a.txt", 0, kOctober2017},
                    {"open/a.txt", 0, kOctober2017},
                    {"open/shut/b.txt", 0, kOctober2017},
                    {hostile + "/c.txt", 0, kOctober2017}});
  MakeReadableByAll(tree.root());
  // The drive root writable for the log of the unprivileged run.
  ASSERT_EQ(chmod(tree.root().c_str(), 0777), 0);
  tree.MakeUnreadable("locked");
  tree.MakeUnreadable("open/shut");
  tree.MakeUnreadable(hostile);
  const std::vector<std::string> warnings = {
      "vorlex-scan: '" + tree.root() + "/bad'$'\\n\\033''[31mred' を読めません: Permission denied",
      "vorlex-scan: '" + tree.root() + "/locked' を読めません: Permission denied",
      "vorlex-scan: '" + tree.root() + "/open/shut' を読めません: Permission denied",
  };
  ScanRun run = RunScan({"--save", tree.root()}, Unprivileged());
  if (run.status == 126) GTEST_SKIP() << "cannot drop root's privileges";
  EXPECT_EQ(run.status, 0) << run.err;
  const std::vector<std::string> err = Lines(run.err);
  ASSERT_EQ(err.size(), 6u) << run.err;
  EXPECT_EQ(err[0], Total(2));
  EXPECT_EQ(err[1], Summary(1, 2, 2));
  EXPECT_EQ(SavedLogPath(err[2]).rfind(tree.root() + "/Vorlex/VX", 0), 0u) << err[2];
  EXPECT_EQ(std::vector<std::string>(err.begin() + 3, err.end()), warnings);

  ScanRun quiet = RunScan({"-q", tree.root()}, Unprivileged());
  EXPECT_EQ(quiet.status, 0);
  EXPECT_EQ(Lines(quiet.err), warnings);
}

// Several roots are walked each as its own drive and grouped together: the
// same relative paths on two drives are namesakes, each shown with its own
// drive's path; the summary counts the files of both. --isolate keeps the
// groups that span the drives only.
TEST(VorlexScan, ComparesSeveralRoots) {
  FixtureTree tree({{"usb1/photos/a.jpg", 10, kOctober2017},
                    {"usb1/only1.txt", 0, kOctober2017},
                    {"usb1/twice/b.txt", 0, kOctober2017},
                    {"usb1/b.txt", 0, kOctober2017},
                    {"usb2/photos/a.jpg", 10, kOctober2017},
                    {"usb2/only2.txt", 0, kOctober2017}});
  const std::string one = tree.Path("usb1");
  const std::string two = tree.Path("usb2");
  const std::string a_group =
      "a.jpg       " + one + "/photos/a.jpg . . . . . 1 KB 2017/10/29 19:04:38\n"
      "a.jpg       " + two + "/photos/a.jpg . . . . . 1 KB 2017/10/29 19:04:38\n";
  ScanRun run = RunScan({two, one + "/"});
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.out, "1\n" + a_group + "\n"
                     "2\n"
                     "b.txt       " + one + "/b.txt . . . . . 1 KB 2017/10/29 19:04:38\n"
                     "b.txt       " + one + "/twice/b.txt . . . . . 1 KB 2017/10/29 19:04:38\n"
                     "\n");
  EXPECT_EQ(run.err, Total(6) + "\n" + Summary(2, 4, 4) + "\n");

  ScanRun isolated = RunScan({"--isolate", two, one});
  EXPECT_EQ(isolated.status, 0) << isolated.err;
  EXPECT_EQ(isolated.out, "1\n" + a_group + "\n");
  EXPECT_EQ(isolated.err, Total(6) + "\n" + Summary(1, 2, 2) + "\n");

  ScanRun paths = RunScan({"--print0", "--isolate", one, two});
  EXPECT_EQ(paths.out, one + "/photos/a.jpg" + std::string(1, '\0') + two + "/photos/a.jpg" +
                           std::string(1, '\0'));

  // A root given twice, or one inside another, would make every file there
  // its own namesake.
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{one, one + "/"}, {tree.root(), two}, {two, "/"}}) {
    ScanRun overlap = RunScan(args);
    EXPECT_EQ(overlap.status, 2) << args[0] << " " << args[1];
    EXPECT_EQ(overlap.out, "");
    EXPECT_EQ(overlap.err, "vorlex-scan: '" + args[0] + "' と '" + args[1] +
                               "' は重なっています: そこのファイルが自分自身と同名になります\n");
  }
  // One of them not a directory: nothing is scanned.
  ScanRun missing = RunScan({one, tree.Path("missing")});
  EXPECT_EQ(missing.status, 2);
  EXPECT_EQ(missing.out, "");
}

// A root reached through a bind mount of another root's directory holds
// the same files: the roots are compared by device and inode, not by their
// paths, so they overlap (in a child with mounts of its own).
TEST(VorlexScan, RefusesRootsThatOverlapThroughABindMount) {
  FixtureTree tree({{"ov/x/a.txt", 0, kOctober2017}, {"bm/"}});
  const std::string ov = tree.Path("ov");
  const std::string bm = tree.Path("bm");
  std::optional<std::string> got = RunWithOwnMounts([&]() -> std::string {
    if (mount(ov.c_str(), bm.c_str(), nullptr, MS_BIND, nullptr) != 0) {
      return std::string("SKIP bind mount: ") + std::strerror(errno);
    }
    const ScanRun run = RunScan({ov + "/x", bm});
    return std::to_string(run.status) + "\n" + run.out + run.err;
  });
  if (!got) GTEST_SKIP() << "mount namespaces not permitted";
  if (got->rfind("SKIP", 0) == 0) GTEST_SKIP() << *got;
  EXPECT_EQ(*got, "2\nvorlex-scan: '" + ov + "/x' と '" + bm +
                      "' は重なっています: そこのファイルが自分自身と同名になります\n");
}

// A bind mount of a directory inside another ROOT goes up through ".." to
// where it is mounted, not to that ROOT: the roots are compared by where
// their files lie on their file system, so they overlap as well.
TEST(VorlexScan, RefusesARootThatABindMountShowsInsideAnother) {
  FixtureTree tree({{"r/sub/a.txt", 0, kOctober2017}, {"b/"}});
  const std::string r = tree.Path("r");
  const std::string b = tree.Path("b");
  std::optional<std::string> got = RunWithOwnMounts([&]() -> std::string {
    if (mount((r + "/sub").c_str(), b.c_str(), nullptr, MS_BIND, nullptr) != 0) {
      return std::string("SKIP bind mount: ") + std::strerror(errno);
    }
    const ScanRun run = RunScan({r, b});
    return std::to_string(run.status) + "\n" + run.out + run.err;
  });
  if (!got) GTEST_SKIP() << "mount namespaces not permitted";
  if (got->rfind("SKIP", 0) == 0) GTEST_SKIP() << *got;
  EXPECT_EQ(*got, "2\nvorlex-scan: '" + r + "' と '" + b +
                      "' は重なっています: そこのファイルが自分自身と同名になります\n");
}

// A ROOT longer than PATH_MAX is resolved and scanned like any other, and
// shown by its real path.
TEST(VorlexScan, ScansARootLongerThanPathMax) {
  FixtureTree tree(std::vector<FixtureRow>{});
  DeepChain chain(tree.root(), std::string(250, 'L'), 20);
  const std::string& deep = chain.path();
  ASSERT_GT(deep.size(), static_cast<std::size_t>(PATH_MAX));
  chain.AddFile("a.txt");
  ASSERT_EQ(mkdirat(chain.deepest(), "sub", 0755), 0);
  ASSERT_EQ(symlinkat("sub", chain.deepest(), "link"), 0);
  chain.AddFile("sub/a.txt");
  for (const std::string& root : {deep, deep + "/link/.."}) {
    const ScanRun run = RunScan({"--print0", root});
    EXPECT_EQ(run.status, 0) << run.err.substr(0, 200);
    EXPECT_EQ(run.out, deep + "/a.txt" + std::string(1, '\0') + deep + "/sub/a.txt" +
                           std::string(1, '\0'));
  }
}

// The selection and the matching options reach the scan: what is left out is
// neither grouped nor counted, and under a matching mode each member keeps
// its own name while the summary counts the groups the mode made.
TEST(VorlexScan, SelectsAndMatchesAsAsked) {
  FixtureTree tree({{"IMG_1.JPG", 2000, kOctober2017},
                    {"d/img_1.jpg", 2000, kOctober2017},
                    {"d/e/IMG_1.JPG", 0, kOctober2017},
                    {"skip/IMG_1.JPG", 5000, kOctober2017}});
  const std::string& r = tree.root();
  ScanRun exact = RunScan({r});
  EXPECT_EQ(exact.err, Total(4) + "\n" + Summary(1, 3, 8) + "\n");

  ScanRun selected = RunScan({"-i", "--min-size=1K", "-E", "skip", r});
  EXPECT_EQ(selected.status, 0) << selected.err;
  EXPECT_EQ(selected.out, "1\n"
                          "IMG_1.JPG       " + r + "/IMG_1.JPG . . . . . 2 KB 2017/10/29 19:04:38\n"
                          "img_1.jpg       " + r + "/d/img_1.jpg . . . . . 2 KB 2017/10/29 19:04:38\n"
                          "\n");
  EXPECT_EQ(selected.err, Total(2) + "\n" + Summary(1, 2, 4) + "\n");
}

// Hidden directories are recorded as files unless -H enters them.
TEST(VorlexScan, HiddenDirectoriesAreEnteredWithH) {
  FixtureTree tree({{"a.txt", 0, kOctober2017}, {".cache/a.txt", 0, kOctober2017}});
  const std::string& r = tree.root();
  ScanRun plain = RunScan({r});
  EXPECT_EQ(plain.out, "同名のファイルはありません。\n");
  EXPECT_EQ(plain.err, Total(2) + "\n" + Summary(0, 0, 0) + "\n");
  for (const char* option : {"-H", "--hidden"}) {
    ScanRun hidden = RunScan({option, r});
    EXPECT_EQ(hidden.out, "1\n"
                          "a.txt       " + r + "/.cache/a.txt . . . . . 1 KB 2017/10/29 19:04:38\n"
                          "a.txt       " + r + "/a.txt . . . . . 1 KB 2017/10/29 19:04:38\n"
                          "\n");
    EXPECT_EQ(hidden.err, Total(2) + "\n" + Summary(1, 2, 2) + "\n");
  }
}

// The directories the depth limit leaves unentered are counted in a note at
// the end, with the option that goes deeper; none, no note; -q leaves it
// out.
TEST(VorlexScan, NotesTheDirectoriesBelowTheDepthLimit) {
  FixtureTree tree({{"a.txt", 0, kOctober2017},
                    {"d/a.txt", 0, kOctober2017},
                    {"d/e/f/a.txt", 0, kOctober2017},
                    {"g/h/a.txt", 0, kOctober2017}});
  const std::string& r = tree.root();
  struct Case {
    std::vector<std::string> args;
    Environment environment;
    std::string note;  // the last line of stderr
  };
  const std::vector<Case> cases = {
      {{"-d", "0", r}, {},
       "vorlex-scan: 2 個のフォルダは深さの上限 (0) にあるため入りませんでした。"
       "--depth=N でもっと深く調べられます"},
      {{"-d", "1", r}, {},
       "vorlex-scan: 2 個のフォルダは深さの上限 (1) にあるため入りませんでした。"
       "--depth=N でもっと深く調べられます"},
      {{"-d", "0", r}, {"LANG=en_US.UTF-8"},
       "vorlex-scan: 2 directories at the depth limit (0) were not entered; --depth=N goes deeper"},
      {{"-d", "2", r}, {"LANG=en_US.UTF-8"},
       "vorlex-scan: 1 directory at the depth limit (2) was not entered; --depth=N goes deeper"},
      {{"-d", "3", r}, {}, Summary(1, 4, 4)},
      {{r}, {}, Summary(1, 4, 4)},
  };
  for (const Case& c : cases) {
    ScanRun run = RunScan(c.args, WithEnvironment(c.environment));
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(Lines(run.err).back(), c.note) << c.args[1];
    std::vector<std::string> quiet = c.args;
    quiet.insert(quiet.begin(), "-q");
    EXPECT_EQ(RunScan(quiet, WithEnvironment(c.environment)).err, "") << c.args[1];
  }
}

// The messages follow the language of the environment as gettext reads it:
// Japanese, the source, under C, POSIX and ja_*; English under every other
// locale (none has a catalogue of its own). LANGUAGE chooses among them but
// for the C locale. The report on stdout and the log never change.
TEST(VorlexScan, MessagesFollowTheLocaleAndNothingElseDoes) {
  FixtureTree tree({{"a.txt", 0, kOctober2017}, {"Data/a.txt", 2048, kOctober2017}});
  const std::string& r = tree.root();
  struct Language {
    std::string total;
    std::string summary;
    std::string saved;
    std::string usage_error;
    std::string try_help;
  };
  const Language japanese = {
      Total(2),
      Summary(1, 2, 4),
      "ログを保存しました: ",
      "vorlex-scan: --depth に 'x' は使えません（0 から 4096 までの数）",
      std::string(kTryHelp),
  };
  const Language english = {
      "Files in all: 2",
      "Groups of namesakes: 1    Files in them: 2    Their total size: 4 KB",
      "Log saved: ",
      "vorlex-scan: invalid --depth value 'x': a number from 0 to 4096 is needed",
      "Try 'vorlex-scan --help' for more information.",
  };
  struct Case {
    Environment environment;
    const Language* language;
  };
  const std::vector<Case> cases = {
      {{}, &japanese},
      {{"LANG=C"}, &japanese},
      {{"LANG=POSIX"}, &japanese},
      {{"LANG=C.UTF-8"}, &japanese},
      {{"LANG=ja_JP.UTF-8"}, &japanese},
      {{"LANG=ja_JP.eucJP"}, &japanese},
      {{"LANG=en_US.UTF-8"}, &english},
      {{"LANG=de_DE.UTF-8"}, &english},
      {{"LANG=fr_FR"}, &english},
      {{"LC_ALL=de_DE.UTF-8", "LANG=ja_JP.UTF-8"}, &english},
      {{"LC_MESSAGES=ja_JP.UTF-8", "LANG=en_US.UTF-8"}, &japanese},
      {{"LC_ALL=C", "LANG=en_US.UTF-8"}, &japanese},
      {{"LANG=C.UTF-8", "LANGUAGE=en"}, &english},
      {{"LC_ALL=C", "LANGUAGE=en"}, &japanese},  // C ignores LANGUAGE
      {{"LANGUAGE=en"}, &japanese},
      {{"LANG=de_DE.UTF-8", "LANGUAGE=ja"}, &japanese},
      {{"LANG=de_DE.UTF-8", "LANGUAGE=fr:ja:en"}, &japanese},
      {{"LANG=ja_JP.UTF-8", "LANGUAGE=fr:de"}, &english},
      {{"LANG=ja_JP.UTF-8", "LANGUAGE=en_GB"}, &english},
      {{"LANG=ja_JP.UTF-8", "LANGUAGE=:"}, &japanese},
  };
  // The logs are saved in the tree, and left out of the scans that follow.
  const ScanRun reference = RunScan({"--save", "-E", "Vorlex", r});
  const std::string reference_log = ReadFile(SavedLogPath(Lines(reference.err).at(2)));
  ASSERT_FALSE(reference_log.empty()) << reference.err;
  for (const Case& c : cases) {
    std::string what;
    for (const std::string& variable : c.environment) what += variable + " ";
    const ScanRun run = RunScan({"--save", "-E", "Vorlex", r}, WithEnvironment(c.environment));
    EXPECT_EQ(run.status, 0) << what << run.err;
    EXPECT_EQ(run.out, reference.out) << what;
    const std::vector<std::string> err = Lines(run.err);
    ASSERT_EQ(err.size(), 3u) << what << run.err;
    EXPECT_EQ(err[0], c.language->total) << what;
    EXPECT_EQ(err[1], c.language->summary) << what;
    EXPECT_EQ(err[2].rfind(c.language->saved + "'" + r + "/Vorlex/VX", 0), 0u) << what << err[2];
    EXPECT_EQ(ReadFile(SavedLogPath(err[2])), reference_log) << what;
    for (const char* format : {"--format=csv", "--format=json", "--print0"}) {
      EXPECT_EQ(RunScan({format, "-E", "Vorlex", r}, WithEnvironment(c.environment)).out,
                RunScan({format, "-E", "Vorlex", r}).out)
          << what << format;
    }
    const ScanRun usage = RunScan({"--depth=x", r}, WithEnvironment(c.environment));
    EXPECT_EQ(usage.status, 2);
    EXPECT_EQ(usage.err, c.language->usage_error + "\n" + c.language->try_help + "\n") << what;
  }
}

// Messages in `language` (a catalogue's name, "" for the source texts)
// while it lives, in this process, from the catalogues beside the program.
class MessagesIn {
 public:
  explicit MessagesIn(const std::string& language) {
    if (language.empty()) return;
    const std::string catalogues =
        (std::filesystem::path(VORLEX_SCAN_PATH).parent_path() / "locale").string();
    EXPECT_NE(std::setlocale(LC_MESSAGES, "C.UTF-8"), nullptr);
    setenv("LANGUAGE", language.c_str(), 1);
    bindtextdomain(kTextDomain, catalogues.c_str());
    bind_textdomain_codeset(kTextDomain, "UTF-8");
    bind_textdomain_codeset("libc", "UTF-8");
  }
  ~MessagesIn() {
    unsetenv("LANGUAGE");
    std::setlocale(LC_MESSAGES, "C");
  }
  MessagesIn(const MessagesIn&) = delete;
  MessagesIn& operator=(const MessagesIn&) = delete;
};

// How each kind of failed save is told, in the source texts and in
// English; and the file total and the summaries, which in the source texts
// are the report's own captions, byte for byte.
TEST(VorlexScan, SaveFailuresAndSummaryLinesInEachLanguage) {
  struct Case {
    SaveKind kind;
    int error;
    const char* japanese;
    const char* english;
  };
  const Case cases[] = {
      {SaveKind::kSaved, 0, "", ""},
      {SaveKind::kSystemError, ENOTDIR, "Not a directory", "Not a directory"},
      {SaveKind::kSystemError, ENOSPC, "No space left on device", "No space left on device"},
      {SaveKind::kLogDirectoryIsALink, 0, "シンボリックリンクです", "is a symbolic link"},
      {SaveKind::kRootReplaced, 0, "調べたディレクトリではなくなっています",
       "is not the directory that was scanned"},
      {SaveKind::kSeveralDrives, 0, "複数のドライブを調べたレポートは保存しません",
       "a scan of several drives is not saved"},
  };
  auto outcome_of = [](const Case& c) {
    SaveOutcome outcome;
    outcome.kind = c.kind;
    outcome.error = c.error;
    outcome.path = "/d/Vorlex/VX.log";
    return outcome;
  };
  ScanRequest request;
  request.Roots = {{"/d", {}}};
  request.Content = true;  // the copy totals are asked for; none are found
  RowDrive drive = DriveOf({{"/a.txt", 100}, {"/b.txt", 5}, {"/x/a.txt", 3000}});
  AnalysisListener quiet;
  const std::shared_ptr<const Report> report =
      AnalyzeDuplicates(request, std::move(drive.files), {}, drive.facts, quiet);
  ASSERT_NE(report, nullptr);
  {
    MessagesIn source("");
    for (const Case& c : cases) {
      EXPECT_EQ(SaveFailureReason(outcome_of(c)), c.japanese) << static_cast<int>(c.kind);
    }
    EXPECT_EQ(FileTotalLine(*report), FileTotalCaption(3));
    EXPECT_EQ(FileTotalLine(*report), "総ファイル数＝3");
    EXPECT_EQ(SummaryLine(*report), report->SummaryCaption());
    EXPECT_EQ(SummaryLine(*report), "同名ファイル＝1組　　そのファイル数＝2    その合計サイズ＝4 KB");
    EXPECT_EQ(CopySummaryLine(*report), report->CopySummaryCaption());
    EXPECT_EQ(CopySummaryLine(*report), "コピーのあるファイル＝0    一つずつ残して空くサイズ＝0 KB");
  }
  {
    MessagesIn english("en");
    for (const Case& c : cases) {
      EXPECT_EQ(SaveFailureReason(outcome_of(c)), c.english) << static_cast<int>(c.kind);
    }
    EXPECT_EQ(FileTotalLine(*report), "Files in all: 3");
    EXPECT_EQ(SummaryLine(*report), "Groups of namesakes: 1    Files in them: 2    Their total size: 4 KB");
    EXPECT_EQ(CopySummaryLine(*report), "Files with a copy: 0    freed by keeping one of each: 0 KB");
  }
}

// --content: namesakes compared by their bytes.

using Json = nlohmann::ordered_json;

// The copy totals on stderr in the source texts.
std::string CopySummary(int files, int kb) {
  return std::string(texts::kCopySummaryFiles) + std::to_string(files) +
         std::string(texts::kCopySummaryFreed) + std::to_string(kb) +
         std::string(texts::kSummaryUnit);
}

// A file of a group with the bytes it holds, and the verdict on it.
struct ContentMember {
  std::string path;    // below the tree's root; the last name is the group's
  std::string bytes;
  int copy;            // its copy class; 0 for none
  std::string xxh128;  // of the whole file; "" where it is never read whole
};

// 100000 bytes, more than a sample: two files that differ only in the
// middle agree in their head and tail, and only the whole files tell them
// apart.
std::string Draft(std::size_t changed_at = std::string::npos) {
  std::string bytes(100000, '\0');
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    bytes[i] = static_cast<char>('a' + (i * 7 + i / 1000) % 26);
  }
  if (changed_at < bytes.size()) bytes[changed_at] = '#';
  return bytes;
}

// The groups in report order, their members in line order. The digests are
// what xxhsum -H2 prints for these bytes. In notes.txt the class of v1
// comes first in line order though its digest is the larger in both halves.
const std::vector<std::vector<ContentMember>>& ContentGroups() {
  static const std::vector<std::vector<ContentMember>> groups = {
      {{"a/notes.txt", "v1\n", 1, "99320dce54026277a45b28d83301be3e"},
       {"b/notes.txt", "v2\n", 2, "2b82de3f35f8b030a3ab113f7dbef2cf"},
       {"c/notes.txt", "v1\n", 1, "99320dce54026277a45b28d83301be3e"},
       {"d/notes.txt", "v2\n", 2, "2b82de3f35f8b030a3ab113f7dbef2cf"}},
      {{"a/report.doc", Draft(), 1, "328010ee3433607f57fc987ae10b4c90"},
       {"b/report.doc", Draft(50000), 0, "4eb490e80ebb2d6fc60ed5aca39def26"},  // middle differs
       {"c/report.doc", Draft(), 1, "328010ee3433607f57fc987ae10b4c90"},
       {"d/report.doc", Draft(0), 0, ""},  // its head differs: never read whole
       {"e/report.doc", "another size", 0, ""}},
      {{"a/solo.txt", "x", 0, "5c7401c0ec22eeeeeaf06c6480b2cd11"},
       {"b/solo.txt", "y", 0, "d89f1c4509f3b233272b57e6d7c0a9e5"}},
  };
  return groups;
}

std::string NameOf(const std::string& path) { return path.substr(path.rfind('/') + 1); }

// Writes `bytes` into the file at `path`, last written at `mtime`.
::testing::AssertionResult WriteBytes(const std::string& path, const std::string& bytes,
                                      std::int64_t mtime) {
  std::FILE* file = std::fopen(path.c_str(), "wb");
  if (file == nullptr) return ::testing::AssertionFailure() << path << ": " << std::strerror(errno);
  const bool written = std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size();
  if (std::fclose(file) != 0 || !written) {
    return ::testing::AssertionFailure() << path << ": " << std::strerror(errno);
  }
  const timespec times[2] = {{mtime, 0}, {mtime, 0}};
  if (utimensat(AT_FDCWD, path.c_str(), times, 0) != 0) {
    return ::testing::AssertionFailure() << path << ": " << std::strerror(errno);
  }
  return ::testing::AssertionSuccess();
}

// The tree of ContentGroups, its files written byte for byte (FixtureTree's
// own files are sparse, all zeros, so any two of one size would be copies),
// all last written at kOctober2017.
class VorlexScanContent : public ::testing::Test {
 protected:
  static std::vector<FixtureRow> Rows() {
    std::vector<FixtureRow> rows;
    for (const auto& group : ContentGroups()) {
      for (const ContentMember& member : group) rows.emplace_back(member.path);
    }
    return rows;
  }

  void SetUp() override {
    for (const auto& group : ContentGroups()) {
      for (const ContentMember& member : group) {
        ASSERT_TRUE(WriteBytes(tree_.Path(member.path), member.bytes, kOctober2017));
      }
    }
  }

  // The text report of the members `keep` keeps, groups numbered anew.
  std::string TextReport(bool marks, bool (*keep)(const ContentMember&)) const {
    std::string report;
    int number = 0;
    for (const auto& group : ContentGroups()) {
      std::string lines;
      int kept = 0;
      for (const ContentMember& member : group) {
        if (!keep(member)) continue;
        ++kept;
        // Sizes of 1 KB and 98 KB: the leader is one dot shorter for two digits.
        const std::size_t kb = member.bytes.size() / 1024 + 1;
        lines += NameOf(member.path) + "       " + tree_.Path(member.path) +
                 (kb < 10 ? " . . . . . " : " . . . . ") + std::to_string(kb) +
                 " KB 2017/10/29 19:04:38";
        if (marks && member.copy != 0) lines += " [=" + std::to_string(member.copy) + "]";
        lines += "\n";
      }
      if (kept >= 2) report += std::to_string(++number) + "\n" + lines + "\n";
    }
    return report;
  }

  static bool Every(const ContentMember&) { return true; }
  static bool WithACopy(const ContentMember& member) { return member.copy != 0; }

  FixtureTree tree_{Rows()};
};

// Each member line of a copy class ends with its mark, numbered in line
// order within its group; stderr adds the copy totals: files with a copy,
// and the KB that keeping one of each class frees (98 + 1 + 1). Without
// --content the report and stderr have neither.
TEST_F(VorlexScanContent, TextReportMarksCopyClassesAndTotalsThem) {
  const std::string& r = tree_.root();
  for (const char* option : {"-c", "--content"}) {
    const ScanRun run = RunScan({option, r});
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.out, TextReport(true, Every)) << option;
    EXPECT_EQ(run.err, Total(11) + "\n" + Summary(3, 11, 399) + "\n" + CopySummary(6, 100) + "\n");
  }
  const ScanRun plain = RunScan({r});
  EXPECT_EQ(plain.out, TextReport(false, Every));
  EXPECT_EQ(plain.err, Total(11) + "\n" + Summary(3, 11, 399) + "\n");
  EXPECT_EQ(RunScan({"-q", "-c", r}).err, "");
}

// JSON read back by a JSON parser: each group's "copies" right after
// "same_mtime", each file's "copy" and "xxh128", null where there is none.
// Taking those keys away leaves the JSON of a scan without --content.
TEST_F(VorlexScanContent, JsonGivesCopyClassesAndDigests) {
  const std::string& r = tree_.root();
  const ScanRun run = RunScan({"-c", "--format=json", r});
  ASSERT_EQ(run.status, 0) << run.err;
  const std::vector<std::string> lines = Lines(run.out);
  const std::vector<std::string> plain_lines = Lines(RunScan({"--format=json", r}).out);
  const auto& groups = ContentGroups();
  ASSERT_EQ(lines.size(), groups.size()) << run.out;
  ASSERT_EQ(plain_lines.size(), groups.size());
  for (std::size_t g = 0; g < groups.size(); ++g) {
    Json group = Json::parse(lines[g]);
    std::vector<std::string> keys;
    for (const auto& [key, value] : group.items()) keys.push_back(key);
    EXPECT_EQ(keys, (std::vector<std::string>{"group", "name", "same_size", "same_mtime",
                                              "copies", "files"}));
    int copies = 0;
    for (const ContentMember& member : groups[g]) copies += member.copy != 0 ? 1 : 0;
    EXPECT_EQ(group["copies"], copies) << lines[g];
    ASSERT_EQ(group["files"].size(), groups[g].size()) << lines[g];
    for (std::size_t m = 0; m < groups[g].size(); ++m) {
      const ContentMember& member = groups[g][m];
      Json& file = group["files"][m];
      EXPECT_EQ(file["path"], tree_.Path(member.path));
      EXPECT_EQ(file["copy"], member.copy != 0 ? Json(member.copy) : Json(nullptr)) << member.path;
      EXPECT_EQ(file["xxh128"], member.xxh128.empty() ? Json(nullptr) : Json(member.xxh128))
          << member.path;
      file.erase("copy");
      file.erase("xxh128");
    }
    group.erase("copies");
    EXPECT_EQ(group, Json::parse(plain_lines[g]));
    EXPECT_EQ(plain_lines[g].find("\"copies\""), std::string::npos);
    EXPECT_EQ(plain_lines[g].find("\"copy\""), std::string::npos);
    EXPECT_EQ(plain_lines[g].find("\"xxh128\""), std::string::npos);
  }
}

// CSV appends the cells copy and xxh128, empty where there is none; the
// cells before them are those of a scan without --content.
TEST_F(VorlexScanContent, CsvAppendsCopyAndDigestColumns) {
  const std::string& r = tree_.root();
  const ScanRun run = RunScan({"--content", "--format=csv", r});
  ASSERT_EQ(run.status, 0) << run.err;
  const std::string plain = RunScan({"--format=csv", r}).out;
  // Rows end in CRLF; no cell here holds a comma or a quote.
  auto rows = [](const std::string& csv) {
    std::vector<std::string> out;
    for (std::size_t begin = 0, end; (end = csv.find("\r\n", begin)) != std::string::npos;
         begin = end + 2) {
      out.push_back(csv.substr(begin, end - begin));
    }
    return out;
  };
  const std::vector<std::string> got = rows(run.out);
  const std::vector<std::string> old = rows(plain);
  ASSERT_EQ(got.size(), 12u) << run.out;
  ASSERT_EQ(old.size(), got.size()) << plain;
  EXPECT_EQ(got[0], "group,name,path,size,kb,mtime,copy,xxh128");
  EXPECT_EQ(old[0], "group,name,path,size,kb,mtime");
  std::size_t row = 1;
  for (std::size_t g = 0; g < ContentGroups().size(); ++g) {
    for (const ContentMember& member : ContentGroups()[g]) {
      const std::string copy = member.copy != 0 ? std::to_string(member.copy) : "";
      EXPECT_EQ(got[row], old[row] + "," + copy + "," + member.xxh128) << member.path;
      EXPECT_EQ(old[row].rfind(std::to_string(g + 1) + "," + NameOf(member.path) + "," +
                                   tree_.Path(member.path) + ",",
                               0),
                0u)
          << old[row];
      ++row;
    }
  }
}

// --copies-only keeps the members that have a byte-identical namesake and
// the groups left with two of them; the summary counts what is left. The
// version that differs only in its middle is no copy, nor is solo.txt.
TEST_F(VorlexScanContent, CopiesOnlyKeepsTheByteIdenticalNamesakes) {
  const std::string& r = tree_.root();
  std::string paths;
  for (const auto& group : ContentGroups()) {
    for (const ContentMember& member : group) {
      if (member.copy != 0) paths += tree_.Path(member.path) + '\0';
    }
  }
  const std::string err = Total(11) + "\n" + Summary(2, 6, 200) + "\n" + CopySummary(6, 100) + "\n";
  const ScanRun print0 = RunScan({"--content", "--copies-only", "--print0", r});
  EXPECT_EQ(print0.status, 0) << print0.err;
  EXPECT_EQ(print0.out, paths);
  EXPECT_EQ(print0.err, err);
  const ScanRun text = RunScan({"--copies-only", "-c", r});
  EXPECT_EQ(text.out, TextReport(true, WithACopy));
  EXPECT_EQ(text.err, err);
}

// A member whose bytes cannot be read keeps its line without a class, so
// its namesake of the same bytes has none either; a warning names it after
// the summary lines, and the exit status stays 0.
TEST_F(VorlexScanContent, UnreadableMemberKeepsItsLineWithoutAClass) {
  const std::string& r = tree_.root();
  MakeReadableByAll(r);
  tree_.MakeUnreadable("c/report.doc");
  const ScanRun run = RunScan({"-c", "--format=csv", r}, Unprivileged());
  if (run.status == 126) GTEST_SKIP() << "cannot drop root's privileges";
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_NE(run.out.find("," + tree_.Path("a/report.doc") + ",100000,98,2017-10-29T19:04:38+00:00,,"
                         "328010ee3433607f57fc987ae10b4c90\r\n"),
            std::string::npos)
      << run.out;
  EXPECT_NE(run.out.find("," + tree_.Path("c/report.doc") +
                         ",100000,98,2017-10-29T19:04:38+00:00,,\r\n"),
            std::string::npos)
      << run.out;
  EXPECT_EQ(run.err, Total(11) + "\n" + Summary(3, 11, 399) + "\n" + CopySummary(4, 2) + "\n" +
                         "vorlex-scan: '" + tree_.Path("c/report.doc") +
                         "' を読めません: Permission denied\n");
}

// --trash, --link, --keep, --keep-under and --dry-run: what a run does to
// the copies in a tree of real bytes. Every run that acts has a HOME and an
// XDG_DATA_HOME of the test's own.

// A file of the tree: its bytes and last-write time.
struct ActionFile {
  std::string path;
  std::string bytes;
  std::int64_t mtime;
};

constexpr std::int64_t kDay = 24 * 60 * 60;

// photo.jpg holds two copy classes (pixels-1 under a, b, c; pixels-2 under
// d, e) and, under f, a file of their size with other bytes, the newest of
// all, that is no copy; notes.txt holds no copies at all. The report lists
// each group's members in the order of their directories, a to f.
const std::vector<ActionFile>& ActionFiles() {
  static const std::vector<ActionFile> files = {
      {"a/notes.txt", "v1", kOctober2017},
      {"b/notes.txt", "v22", kOctober2017},
      {"a/photo.jpg", "pixels-1", kOctober2017 + 2 * kDay},
      {"b/photo.jpg", "pixels-1", kOctober2017 + 4 * kDay},  // the newest of its class
      {"c/photo.jpg", "pixels-1", kOctober2017},             // the oldest of its class
      {"d/photo.jpg", "pixels-2", kOctober2017 + kDay},
      {"e/photo.jpg", "pixels-2", kOctober2017 + 3 * kDay},
      {"f/photo.jpg", "pixels-3", kOctober2017 + 5 * kDay},
  };
  return files;
}

// What a file is: its bytes, its inode, its last-write time; all empty when
// nothing is there.
using FileState = std::tuple<std::string, ino_t, std::int64_t>;

FileState StateOf(const std::string& path) {
  struct stat st {};
  if (lstat(path.c_str(), &st) != 0) return {};
  return {ReadFile(path), st.st_ino, st.st_mtim.tv_sec};
}

class VorlexScanActions : public ::testing::Test {
 protected:
  void SetUp() override {
    for (const ActionFile& file : ActionFiles()) {
      ASSERT_TRUE(WriteBytes(tree_.Path(file.path), file.bytes, file.mtime));
    }
  }

  // Every file of the tree, by its path below the root.
  std::map<std::string, FileState> State() const {
    std::map<std::string, FileState> state;
    for (const ActionFile& file : ActionFiles()) state[file.path] = StateOf(tree_.Path(file.path));
    return state;
  }

  // A run in the tree's root, with the test's own home.
  RunOptions Acting() const {
    RunOptions options = InDir(tree_.root());
    options.environment = {"HOME=" + home_.Path("home"), "XDG_DATA_HOME=" + home_.Path("data")};
    return options;
  }

  std::string Trash() const { return home_.Path("data") + "/Trash"; }

  // The photo under `directory`, as a message quotes it.
  std::string Photo(const std::string& directory) const {
    return "'" + tree_.Path(directory + "/photo.jpg") + "'";
  }

  FixtureTree tree_{{{"a/"}, {"b/"}, {"c/"}, {"d/"}, {"e/"}, {"f/"}}};
  FixtureTree home_{{{"home/"}}};
};

// Which member of each copy class is kept, under each rule, as a dry run
// tells it: a line for each member it would act on, in report order, then
// the totals, after the scan's own lines; the report is the one a scan
// without an action writes. Nothing changes, and no trash is made.
TEST_F(VorlexScanActions, DryRunTellsWhatTheRuleWouldChange) {
  const std::string& r = tree_.root();
  const ScanRun scan = RunScan({"-c", r});
  ASSERT_EQ(scan.status, 0) << scan.err;
  const std::map<std::string, FileState> before = State();
  using Steps = std::vector<std::pair<std::string, std::string>>;  // acted upon, kept
  const Steps first = {{"b", "a"}, {"c", "a"}, {"e", "d"}};
  const Steps newest = {{"a", "b"}, {"c", "b"}, {"d", "e"}};
  const Steps oldest = {{"a", "c"}, {"b", "c"}, {"e", "d"}};
  struct Case {
    std::vector<std::string> args;
    Steps steps;
  };
  const std::vector<Case> cases = {
      {{"--trash", "-n"}, first},
      {{"--trash", "--dry-run", "--keep=first"}, first},
      {{"--trash", "-n", "--keep=newest"}, newest},
      {{"--trash", "-n", "--keep", "oldest"}, oldest},
      // What lies under a reference folder is kept before the rule's choice
      // (the rule choosing among those under one) and never acted upon; a
      // class with none there is kept by the rule alone.
      {{"--trash", "-n", "--keep=newest", "--keep-under=./a/"},
       {{"b", "a"}, {"c", "a"}, {"d", "e"}}},
      {{"--trash", "-n", "--keep-under=a", "--keep-under=" + r + "/b", "--keep=oldest"},
       {{"c", "a"}, {"e", "d"}}},
      {{"--trash", "-n", "--keep-under=e"}, {{"b", "a"}, {"c", "a"}, {"d", "e"}}},
      {{"--trash", "-n", "--keep-under=."}, {}},
      {{"--link", "-n"}, first},
      {{"--link", "-n", "--keep=newest"}, newest},
  };
  for (const Case& c : cases) {
    std::string what;
    for (const std::string& arg : c.args) what += " " + arg;
    std::vector<std::string> args = c.args;
    args.insert(args.begin(), "-c");
    args.push_back(r);
    const bool trash = c.args[0] == "--trash";
    std::string err = scan.err;
    for (const auto& [member, kept] : c.steps) {
      err += trash ? "ごみ箱に移します（試し）: " + Photo(member) + " → '" + Trash() + "'\n"
                   : Photo(member) + " を " + Photo(kept) +
                         " へのハードリンクに置き換えます（試し）\n";
    }
    const std::size_t n = c.steps.size();
    err += "処理するファイル＝" + std::to_string(n) + "    空くサイズ＝" + std::to_string(8 * n) +
           " バイト    そのままにするファイル＝0\n";
    const ScanRun run = RunScan(args, Acting());
    EXPECT_EQ(run.status, 0) << what << "\n" << run.err;
    EXPECT_EQ(run.out, scan.out) << what;
    EXPECT_EQ(run.err, err) << what;
    EXPECT_EQ(State(), before) << what;
    EXPECT_FALSE(std::filesystem::exists(home_.Path("data"))) << what;
  }
}

// --trash moves each copy the rule does not keep into the home trash, as
// the FreeDesktop layout has it: the file itself under files/ (a name taken
// there gets .2, .3), its original path and the deletion date under info/.
// The kept copies, the file of their size that is no copy and the group
// without copies stay as they were.
TEST_F(VorlexScanActions, TrashMovesTheCopiesNotKept) {
  const std::string& r = tree_.root();
  const std::string report = RunScan({"-c", r}).out;
  const std::map<std::string, FileState> before = State();
  const ScanRun run = RunScan({"-c", "--trash", "--keep=newest", r}, Acting());
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.out, report);
  const std::vector<std::pair<std::string, std::string>> moved = {
      {"a", "photo.jpg"}, {"c", "photo.jpg.2"}, {"d", "photo.jpg.3"}};
  std::vector<std::string> lines;
  for (const auto& [directory, name] : moved) {
    lines.push_back("ごみ箱に移しました: " + Photo(directory) + " → '" + Trash() + "/files/" +
                    name + "'");
  }
  lines.push_back("処理したファイル＝3    空いたサイズ＝24 バイト    そのままにしたファイル＝0");
  const std::vector<std::string> err = Lines(run.err);
  ASSERT_GE(err.size(), 3u) << run.err;
  EXPECT_EQ(std::vector<std::string>(err.begin() + 3, err.end()), lines) << run.err;

  std::map<std::string, FileState> expected = before;
  for (const auto& [directory, name] : moved) expected[directory + "/photo.jpg"] = {};
  EXPECT_EQ(State(), expected);
  EXPECT_EQ(NamesIn(Trash() + "/files"),
            (std::vector<std::string>{"photo.jpg", "photo.jpg.2", "photo.jpg.3"}));
  EXPECT_EQ(NamesIn(Trash() + "/info"),
            (std::vector<std::string>{"photo.jpg.2.trashinfo", "photo.jpg.3.trashinfo",
                                      "photo.jpg.trashinfo"}));
  // "DeletionDate=YYYY-MM-DDThh:mm:ss\n": digits where the shape has 9.
  auto is_date_line = [](std::string_view line) {
    constexpr std::string_view kShape = "DeletionDate=9999-99-99T99:99:99\n";
    if (line.size() != kShape.size()) return false;
    for (std::size_t k = 0; k < line.size(); ++k) {
      const bool digit = line[k] >= '0' && line[k] <= '9';
      if (kShape[k] == '9' ? !digit : line[k] != kShape[k]) return false;
    }
    return true;
  };
  for (const auto& [directory, name] : moved) {
    // Moved, not copied: the same inode, bytes and time.
    EXPECT_EQ(StateOf(Trash() + "/files/" + name), before.at(directory + "/photo.jpg")) << name;
    const std::string info = ReadFile(Trash() + "/info/" + name + ".trashinfo");
    const std::string head = "[Trash Info]\nPath=" + tree_.Path(directory + "/photo.jpg") + "\n";
    EXPECT_EQ(info.substr(0, head.size()), head) << info;
    EXPECT_TRUE(is_date_line(info.substr(std::min(head.size(), info.size())))) << info;
  }
}

// --link leaves one inode for each copy class, the kept member's, under
// every name of the class, with the bytes it had; the file that is no copy
// keeps its own. A second run finds each class linked already and leaves it:
// that is no failure, and --quiet leaves these lines on stderr.
TEST_F(VorlexScanActions, LinkLeavesOneInodePerClass) {
  const std::string& r = tree_.root();
  const std::map<std::string, FileState> before = State();
  const ScanRun run = RunScan({"-c", "--link", r}, Acting());
  EXPECT_EQ(run.status, 0) << run.err;
  const std::vector<std::string> err = Lines(run.err);
  ASSERT_GE(err.size(), 3u) << run.err;
  EXPECT_EQ(std::vector<std::string>(err.begin() + 3, err.end()),
            (std::vector<std::string>{
                Photo("b") + " を " + Photo("a") + " へのハードリンクに置き換えました",
                Photo("c") + " を " + Photo("a") + " へのハードリンクに置き換えました",
                Photo("e") + " を " + Photo("d") + " へのハードリンクに置き換えました",
                "処理したファイル＝3    空いたサイズ＝24 バイト    そのままにしたファイル＝0"}));
  std::map<std::string, FileState> linked = before;
  linked["b/photo.jpg"] = linked["c/photo.jpg"] = before.at("a/photo.jpg");
  linked["e/photo.jpg"] = before.at("d/photo.jpg");
  EXPECT_EQ(State(), linked);
  struct stat st {};
  ASSERT_EQ(stat(tree_.Path("a/photo.jpg").c_str(), &st), 0);
  EXPECT_EQ(st.st_nlink, 3u);

  const ScanRun again = RunScan({"-q", "-c", "--link", r}, Acting());
  EXPECT_EQ(again.status, 0) << again.err;
  std::string left;
  for (const char* member : {"b", "c", "e"}) {
    left += "vorlex-scan: " + Photo(member) + " はそのままにしました: すでに残すファイルと同じファイルです\n";
  }
  EXPECT_EQ(again.err, left + "処理したファイル＝0    空いたサイズ＝0 バイト    そのままにしたファイル＝3\n");
  EXPECT_EQ(State(), linked);
}

// A copy on a file system of its own (a tmpfs, mounted in a child): --link
// cannot reach it and leaves it, and so does --trash while that file system
// is read-only, each with exit status 1 after acting on the rest; once
// writable, --trash moves it into the trash at the top of its own mount,
// never into the home trash on another file system.
TEST(VorlexScanActing, CopyOnAnotherFileSystem) {
  FixtureTree tree({{"disk/sub/"}, {"usb/"}, {"home/"}});
  const std::string disk = tree.Path("disk");
  const std::string usb = tree.Path("usb");
  ASSERT_TRUE(WriteBytes(disk + "/x.txt", "copy\n", kOctober2017));
  ASSERT_TRUE(WriteBytes(disk + "/sub/x.txt", "copy\n", kOctober2017));
  const RunOptions home =
      WithEnvironment({"HOME=" + tree.Path("home"), "XDG_DATA_HOME=" + tree.Path("home")});
  const std::string usb_trash = usb + "/.Trash-" + std::to_string(getuid());
  std::optional<std::string> got = RunWithOwnMounts([&]() -> std::string {
    if (mount("tmpfs", usb.c_str(), "tmpfs", 0, "size=1m") != 0) {
      return std::string("SKIP tmpfs: ") + std::strerror(errno);
    }
    if (!WriteBytes(usb + "/x.txt", "copy\n", kOctober2017)) return "cannot write the tmpfs";
    std::string text;
    auto act = [&](const std::vector<std::string>& args) {
      const ScanRun run = RunScan(args, home);
      text += std::to_string(run.status) + "\n" + run.err;
    };
    act({"-q", "-c", "--link", disk, usb});
    text += StateOf(disk + "/x.txt") == StateOf(disk + "/sub/x.txt") ? "linked\n" : "not linked\n";
    const std::vector<std::string> trash = {"-q", "-c", "--trash", "--keep-under=" + disk, disk, usb};
    if (mount(nullptr, usb.c_str(), nullptr, MS_REMOUNT | MS_RDONLY, nullptr) != 0) {
      return std::string("cannot remount read-only: ") + std::strerror(errno);
    }
    act(trash);
    if (mount(nullptr, usb.c_str(), nullptr, MS_REMOUNT, nullptr) != 0) {
      return std::string("cannot remount: ") + std::strerror(errno);
    }
    act(trash);
    text += ReadFile(usb_trash + "/files/x.txt");
    const std::string info = ReadFile(usb_trash + "/info/x.txt.trashinfo");
    return text + info.substr(0, info.find("DeletionDate="));
  });
  if (!got) GTEST_SKIP() << "mount namespaces not permitted";
  if (got->rfind("SKIP", 0) == 0) GTEST_SKIP() << *got;
  const std::string moved = "'" + usb + "/x.txt'";
  EXPECT_EQ(*got,
            "1\n'" + disk + "/x.txt' を '" + disk + "/sub/x.txt' へのハードリンクに置き換えました\n"
            "vorlex-scan: " + moved + " はそのままにしました: 残すファイルと別のファイルシステムにあります\n"
            "処理したファイル＝1    空いたサイズ＝5 バイト    そのままにしたファイル＝1\n"
            "linked\n"
            "1\nvorlex-scan: " + moved + " はそのままにしました: "
            "そのファイルシステムに使えるごみ箱がありません（Read-only file system）\n"
            "処理したファイル＝0    空いたサイズ＝0 バイト    そのままにしたファイル＝1\n"
            "0\nごみ箱に移しました: " + moved + " → '" + usb_trash + "/files/x.txt'\n"
            "処理したファイル＝1    空いたサイズ＝5 バイト    そのままにしたファイル＝0\n"
            "copy\n"
            "[Trash Info]\nPath=x.txt\n");
  EXPECT_TRUE(NamesIn(tree.Path("home")).empty());
}

}  // namespace
}  // namespace vorlex::test
