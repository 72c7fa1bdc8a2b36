// vorlex-scan as a user runs it: the real program on fixture trees, its
// stdout, stderr and exit status compared whole.
#include <fcntl.h>
#include <grp.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/fixture_tree.h"
#include "tests/support/unprivileged.h"

namespace vorlex::test {
namespace {

// 2017-10-29 19:04:38 UTC; the tests run in UTC.
constexpr std::int64_t kOctober2017 = 1509303878;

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

struct RunOptions {
  std::string work_dir;
  Stdout out = Stdout::kFile;
  // Run as the user nobody (when the test runs as root), so directories
  // without permissions are unreadable.
  bool unprivileged = false;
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

// The program as a user without privileges can run it: the build folder
// may lie below a directory only its owner can enter (a checkout in a
// mktemp -d directory), so a copy is made once in a directory open to all.
const std::string& ProgramForEveryone() {
  static char dir[] = "/tmp/vorlex-cli-bin-XXXXXX";
  static const std::string path = [] {
    if (mkdtemp(dir) == nullptr || chmod(dir, 0755) != 0) return std::string(VORLEX_SCAN_PATH);
    // Removed when the tests end.
    std::atexit([] { std::filesystem::remove_all(dir); });
    const std::string copy = std::string(dir) + "/vorlex-scan";
    std::filesystem::copy_file(VORLEX_SCAN_PATH, copy);
    std::filesystem::permissions(copy, std::filesystem::perms(0755));
    return copy;
  }();
  return path;
}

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

TEST(VorlexScan, WholeScanOfOneGroup) {
  FixtureTree tree({{"a.txt", 0, kOctober2017}, {"Data/a.txt", 2048, kOctober2017}});
  const std::string& r = tree.root();
  // The same on any number of walking threads.
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{r}, {"--threads=1", r}, {"--threads=3", r}}) {
    ScanRun run = RunScan(args);
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.out, "1\n"
                       "a.txt       " + r + "/Data/a.txt . . . . . 3 KB 2017/10/29 19:04:38\n"
                       "a.txt       " + r + "/a.txt . . . . . 1 KB 2017/10/29 19:04:38\n"
                       "\n") << args[0];
    EXPECT_EQ(run.err, "総ファイル数＝2\n"
                       "同名ファイル＝1組　　そのファイル数＝2    その合計サイズ＝4 KB\n") << args[0];
  }
}

TEST(VorlexScan, NoGroupPrintsTheNoSameNameLine) {
  FixtureTree tree({{"a.txt", 10, kOctober2017}, {"sub/b.txt", 10, kOctober2017}});
  ScanRun run = RunScan({tree.root()});
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.out, "同名のファイルはありません。\n");
  EXPECT_EQ(run.err, "総ファイル数＝2\n"
                     "同名ファイル＝0組　　そのファイル数＝0    その合計サイズ＝0 KB\n");
}

TEST(VorlexScan, RootIsTakenAsItsRealAbsolutePath) {
  // A relative ROOT through a symbolic link still prints real paths.
  FixtureTree tree({{"real/x", 0, kOctober2017},
                    {"real/d/x", 0, kOctober2017},
                    {"link", 0, 0, "real"}});
  ScanRun run = RunScan({"link/"}, InDir(tree.root()));
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_NE(run.out.find("       " + tree.root() + "/real/d/x . . "), std::string::npos)
      << run.out;
}

TEST(VorlexScan, UsageErrorsPrintNothingOnStdout) {
  FixtureTree tree({{"file.txt", 1, kOctober2017}});
  struct Case {
    std::vector<std::string> args;
    std::string message;
  };
  const std::vector<Case> cases = {
      {{"--frobnicate"}, "vorlex-scan: unknown option '--frobnicate'\nUsage: vorlex-scan"},
      {{"--save", tree.root(), tree.root()}, "vorlex-scan: --save takes one ROOT\nUsage: vorlex-scan"},
      {{"--format=xml", tree.root()}, "vorlex-scan: --format needs text, csv or json, not 'xml'\n"},
      {{"--format=csv", "--format=csv", tree.root()}, "vorlex-scan: --format given twice\n"},
      {{"--format=text", "--print0", tree.root()},
       "vorlex-scan: --print0 and --format cannot be given together\n"},
      {{"--format", "csv", tree.root()}, "vorlex-scan: option '--format' needs a value: --format=...\n"},
      {{"--depth=-1", tree.root()}, "vorlex-scan: --depth needs a number from 0 to 4096\n"},
      {{"--depth=x", tree.root()}, "vorlex-scan: --depth needs a number from 0 to 4096\n"},
      {{"--depth=4097", tree.root()}, "vorlex-scan: --depth needs a number from 0 to 4096\n"},
      {{"--min-size=1T", tree.root()},
       "vorlex-scan: --min-size needs a size in bytes, or a number with K, M or G\n"},
      {{"--min-size=-1", tree.root()},
       "vorlex-scan: --min-size needs a size in bytes, or a number with K, M or G\n"},
      {{"--min-size=K", tree.root()},
       "vorlex-scan: --min-size needs a size in bytes, or a number with K, M or G\n"},
      {{"--min-size=9000000000G", tree.root()},
       "vorlex-scan: --min-size needs a size in bytes, or a number with K, M or G\n"},
      {{"--threads=0", tree.root()}, "vorlex-scan: --threads needs a number from 1 to 64\n"},
      {{"--threads=65", tree.root()}, "vorlex-scan: --threads needs a number from 1 to 64\n"},
      {{"--threads=2x", tree.root()}, "vorlex-scan: --threads needs a number from 1 to 64\n"},
      {{"--threads=", tree.root()}, "vorlex-scan: --threads needs a number from 1 to 64\n"},
  };
  for (const Case& c : cases) {
    ScanRun run = RunScan(c.args);
    EXPECT_EQ(run.status, 2) << c.message;
    EXPECT_EQ(run.out, "") << c.message;
    EXPECT_EQ(run.err.rfind(c.message, 0), 0u) << run.err;
  }
}

TEST(VorlexScan, RootThatIsNoDirectoryIsRefused) {
  // Nothing is scanned: exit 2, one line on stderr naming the ROOT as given
  // and the reason, nothing on stdout.
  FixtureTree tree({{"file.txt", 1, kOctober2017},
                    {"dangling", 0, 0, "nowhere"},
                    {"to-file", 0, 0, "file.txt"}});
  struct Case {
    std::string root;
    std::string reason;
  };
  const std::vector<Case> cases = {
      {tree.Path("missing"), "No such file or directory"},
      {tree.Path("missing/below"), "No such file or directory"},
      {tree.Path("file.txt"), "Not a directory"},
      {tree.Path("file.txt/"), "Not a directory"},
      {tree.Path("file.txt/below"), "Not a directory"},
      {tree.Path("dangling"), "No such file or directory"},
      {tree.Path("to-file"), "Not a directory"},
      {"", "No such file or directory"},
  };
  for (const Case& c : cases) {
    ScanRun run = RunScan({c.root});
    EXPECT_EQ(run.status, 2) << c.root;
    EXPECT_EQ(run.out, "") << c.root;
    EXPECT_EQ(run.err, "vorlex-scan: cannot scan '" + c.root + "': " + c.reason + "\n") << c.root;
    EXPECT_EQ(ReadFile(tree.Path("file.txt")).size(), 1u) << c.root;
  }
  EXPECT_FALSE(std::filesystem::exists(tree.Path("Vorlex")));
}

TEST(VorlexScan, HelpExplainsItself) {
  ScanRun run = RunScan({"--help"});
  EXPECT_EQ(run.status, 0);
  EXPECT_NE(run.out.find("Usage: vorlex-scan [--save] [OPTIONS] [ROOT...]"), std::string::npos);
  for (const char* option : {"--format=FORMAT", "--print0", "--ignore-case", "--normalize",
                             "--ignore-extension", "--same-size", "--min-size=SIZE",
                             "--exclude=GLOB", "--depth=N", "--threads=N"}) {
    EXPECT_NE(run.out.find(option), std::string::npos) << option;
  }
  EXPECT_NE(run.out.find("Exit status"), std::string::npos);
}

TEST(VorlexScan, SaveWritesTheLogAndNamesIt) {
  FixtureTree tree({{"a.txt", 0, kOctober2017}, {"Data/a.txt", 2048, kOctober2017}});
  ScanRun run = RunScan({"--save", tree.root()});
  ASSERT_EQ(run.status, 0) << run.err;
  std::istringstream lines(run.err);
  std::string total, summary, path;
  std::getline(lines, total);
  std::getline(lines, summary);
  std::getline(lines, path);
  ASSERT_EQ(path.rfind(tree.root() + "/Vorlex/VX", 0), 0u) << run.err;
  const std::string& r = tree.root();
  EXPECT_EQ(ReadFile(path), "1\r\n a.txt       " + r +
                                "/Data/a.txt . . . . . 3 KB 2017/10/29 19:04:38\r\n a.txt       " +
                                r + "/a.txt . . . . . 1 KB 2017/10/29 19:04:38\r\n \r\n ");
}

TEST(VorlexScan, FailedSaveStillPrintsTheReportAndExitsOne) {
  // An entry named Vorlex that is a plain file: the log cannot be written.
  FixtureTree tree({{"Vorlex", 5, kOctober2017}, {"d/Vorlex", 5, kOctober2017}});
  ScanRun run = RunScan({"--save", tree.root()});
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.out.substr(0, 2), "1\n");
  EXPECT_NE(run.err.find("vorlex-scan: cannot save the log '" + tree.root() + "/Vorlex/VX"),
            std::string::npos)
      << run.err;
  EXPECT_NE(run.err.find("Not a directory"), std::string::npos) << run.err;
  EXPECT_EQ(ReadFile(tree.Path("Vorlex")).size(), 5u);
}

// The lines of stderr.
std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// A reader that stops early (`| head -1`) costs neither the log nor the
// summary: the log is saved before the report is printed, the closed pipe
// makes exit status 1 without a message, as grep and find do.
TEST(VorlexScan, ClosedPipeKeepsTheLogAndExitsOne) {
  FixtureTree tree({{"a.txt", 0, kOctober2017}, {"Data/a.txt", 2048, kOctober2017}});
  ScanRun run = RunScan({"--save", tree.root()}, WithStdout(Stdout::kClosedPipe));
  EXPECT_EQ(run.status, 1);
  const std::vector<std::string> err = Lines(run.err);
  ASSERT_EQ(err.size(), 3u) << run.err;
  EXPECT_EQ(err[0], "総ファイル数＝2");
  EXPECT_EQ(err[2].rfind(tree.root() + "/Vorlex/VX", 0), 0u) << err[2];
  EXPECT_EQ(ReadFile(err[2]).substr(0, 4), "1\r\n ");
}

TEST(VorlexScan, OutputThatCannotBeWrittenExitsOne) {
  FixtureTree tree({{"a.txt", 0, kOctober2017}, {"Data/a.txt", 2048, kOctober2017}});
  ScanRun help = RunScan({"--help"}, WithStdout(Stdout::kFull));
  EXPECT_EQ(help.status, 1);
  ScanRun scan = RunScan({tree.root()}, WithStdout(Stdout::kFull));
  EXPECT_EQ(scan.status, 1);
  EXPECT_NE(scan.err.find("vorlex-scan: cannot write the report: No space left on device"),
            std::string::npos)
      << scan.err;
}

// A directory that cannot be read is skipped with one warning each, after
// the summary and the log's path, so lines 1-3 of stderr keep their places;
// the exit status stays 0.
TEST(VorlexScan, WarnsOfEachDirectoryItCannotRead) {
  FixtureTree tree({{"a.txt", 0, kOctober2017},
                    {"locked/a.txt", 0, kOctober2017},
                    {"open/a.txt", 0, kOctober2017},
                    {"open/shut/b.txt", 0, kOctober2017}});
  MakeReadableByAll(tree.root());
  // The drive root writable for the log of the unprivileged run.
  ASSERT_EQ(chmod(tree.root().c_str(), 0777), 0);
  tree.MakeUnreadable("locked");
  tree.MakeUnreadable("open/shut");
  ScanRun run = RunScan({"--save", tree.root()}, Unprivileged());
  if (run.status == 126) GTEST_SKIP() << "cannot drop root's privileges";
  EXPECT_EQ(run.status, 0) << run.err;
  const std::vector<std::string> err = Lines(run.err);
  ASSERT_EQ(err.size(), 5u) << run.err;
  EXPECT_EQ(err[0], "総ファイル数＝2");
  EXPECT_EQ(err[1], "同名ファイル＝1組　　そのファイル数＝2    その合計サイズ＝2 KB");
  EXPECT_EQ(err[2].rfind(tree.root() + "/Vorlex/VX", 0), 0u) << err[2];
  EXPECT_EQ(err[3], "vorlex-scan: cannot read '" + tree.root() + "/locked': Permission denied");
  EXPECT_EQ(err[4], "vorlex-scan: cannot read '" + tree.root() + "/open/shut': Permission denied");
}

// Several roots are walked each as its own drive and grouped together: the
// same relative paths on two drives are namesakes, each shown with its own
// drive's path; the summary counts the files of both.
TEST(VorlexScan, ComparesSeveralRoots) {
  FixtureTree tree({{"usb1/photos/a.jpg", 10, kOctober2017},
                    {"usb1/only1.txt", 0, kOctober2017},
                    {"usb2/photos/a.jpg", 10, kOctober2017},
                    {"usb2/only2.txt", 0, kOctober2017}});
  const std::string one = tree.Path("usb1");
  const std::string two = tree.Path("usb2");
  ScanRun run = RunScan({two, one + "/"});
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.out, "1\n"
                     "a.jpg       " + one + "/photos/a.jpg . . . . . 1 KB 2017/10/29 19:04:38\n"
                     "a.jpg       " + two + "/photos/a.jpg . . . . . 1 KB 2017/10/29 19:04:38\n"
                     "\n");
  EXPECT_EQ(run.err, "総ファイル数＝4\n"
                     "同名ファイル＝1組　　そのファイル数＝2    その合計サイズ＝2 KB\n");

  ScanRun paths = RunScan({"--print0", one, two});
  EXPECT_EQ(paths.out, one + "/photos/a.jpg" + std::string(1, '\0') + two + "/photos/a.jpg" +
                           std::string(1, '\0'));

  // A root given twice, or one inside another, would make every file there
  // its own namesake.
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{one, one + "/"}, {tree.root(), two}, {two, "/"}}) {
    ScanRun overlap = RunScan(args);
    EXPECT_EQ(overlap.status, 2) << args[0] << " " << args[1];
    EXPECT_EQ(overlap.out, "");
    EXPECT_EQ(overlap.err, "vorlex-scan: '" + args[0] + "' and '" + args[1] +
                               "' overlap: their files would be their own namesakes\n");
  }
  // One of them not a directory: nothing is scanned.
  ScanRun missing = RunScan({one, tree.Path("missing")});
  EXPECT_EQ(missing.status, 2);
  EXPECT_EQ(missing.out, "");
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
  EXPECT_EQ(exact.err, "総ファイル数＝4\n"
                       "同名ファイル＝1組　　そのファイル数＝3    その合計サイズ＝8 KB\n");

  ScanRun selected = RunScan({"--ignore-case", "--min-size=1K", "--exclude=skip", r});
  EXPECT_EQ(selected.status, 0) << selected.err;
  EXPECT_EQ(selected.out, "1\n"
                          "IMG_1.JPG       " + r + "/IMG_1.JPG . . . . . 2 KB 2017/10/29 19:04:38\n"
                          "img_1.jpg       " + r + "/d/img_1.jpg . . . . . 2 KB 2017/10/29 19:04:38\n"
                          "\n");
  EXPECT_EQ(selected.err, "総ファイル数＝2\n"
                          "同名ファイル＝1組　　そのファイル数＝2    その合計サイズ＝4 KB\n");

  ScanRun shallow = RunScan({"--depth=0", r});
  EXPECT_EQ(shallow.out, "同名のファイルはありません。\n");
  EXPECT_EQ(shallow.err.rfind("総ファイル数＝1\n", 0), 0u) << shallow.err;
}

}  // namespace
}  // namespace vorlex::test
