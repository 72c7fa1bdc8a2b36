// A report written into a file: whole or not at all, in every format.
#include "output/report_file.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "tests/output/output_fixture.h"

namespace vorlex::test {
namespace {

// What WriteReport gives on a stream: the bytes a file must hold.
std::string StreamBytes(const Report& report, ReportFormat format) {
  char* data = nullptr;
  std::size_t size = 0;
  std::FILE* out = open_memstream(&data, &size);
  EXPECT_TRUE(WriteReport(report, format, out));
  std::fclose(out);
  std::string bytes(data, size);
  std::free(data);
  return bytes;
}

mode_t ModeOf(const std::string& path) {
  struct stat st {};
  ::stat(path.c_str(), &st);
  return st.st_mode & 07777;
}

// Every format's bytes, in a new file and in place of an old one, which
// keeps its permissions; through a link, the file it names is replaced and
// the link stays; no temporary file is left.
TEST(WriteReportFile, WritesEveryFormatWholeInPlaceOfWhatWasThere) {
  TempDir dir;
  const auto report = ReportOf(RequestOn("/media/usb"), kOneGroupRows);
  for (ReportFormat format : {ReportFormat::Text, ReportFormat::Csv, ReportFormat::Json,
                              ReportFormat::Print0, ReportFormat::Log}) {
    const std::string path = dir.path() + "/report";
    const SaveOutcome fresh = WriteReportFile(*report, format, path);
    ASSERT_TRUE(fresh.saved()) << Described(fresh);
    EXPECT_EQ(fresh.path, path);
    EXPECT_EQ(ReadFile(path), StreamBytes(*report, format));
    ASSERT_EQ(::chmod(path.c_str(), 0600), 0);
    WriteFile(path, "older and much longer than the report it will hold, by far, by very far");
    ASSERT_TRUE(WriteReportFile(*report, format, path).saved());
    EXPECT_EQ(ReadFile(path), StreamBytes(*report, format));
    EXPECT_EQ(ModeOf(path), 0600u);
    ::unlink(path.c_str());
  }
  WriteFile(dir.path() + "/target", "old");
  ASSERT_EQ(::symlink("target", (dir.path() + "/link").c_str()), 0);
  ASSERT_TRUE(WriteReportFile(*report, ReportFormat::Csv, dir.path() + "/link").saved());
  EXPECT_EQ(ReadFile(dir.path() + "/target"), StreamBytes(*report, ReportFormat::Csv));
  struct stat link {};
  ASSERT_EQ(::lstat((dir.path() + "/link").c_str(), &link), 0);
  EXPECT_TRUE(S_ISLNK(link.st_mode));
  EXPECT_EQ(ListDir(dir.path()), (std::vector<std::string>{"link", "target"}));

  // What is no regular file is written straight.
  EXPECT_TRUE(WriteReportFile(*report, ReportFormat::Text, "/dev/null").saved());
}

// A file that cannot be written says why and leaves nothing behind: no
// directory there, a directory in its place, a full drive (in a child with
// mounts of its own), where the earlier file stays as it was.
TEST(WriteReportFile, FailsWithTheReasonAndKeepsWhatWasThere) {
  TempDir dir;
  const auto report = ReportOf(RequestOn("/media/usb"), kOneGroupRows);
  struct Row {
    std::string path;
    int error;
  };
  // A link to nothing is no place to write: the link stays a link.
  ASSERT_EQ(::symlink("nowhere", (dir.path() + "/dangling").c_str()), 0);
  const std::vector<Row> rows = {{dir.path() + "/missing/report.csv", ENOENT},
                                 {dir.path(), EISDIR},
                                 {"", EINVAL},
                                 {dir.path() + "/dangling", ENOENT}};
  for (const Row& row : rows) {
    const SaveOutcome outcome = WriteReportFile(*report, ReportFormat::Csv, row.path);
    EXPECT_FALSE(outcome.saved()) << row.path;
    EXPECT_TRUE(FailedWith(outcome, row.error)) << row.path << ": " << Described(outcome);
    EXPECT_EQ(outcome.path, row.path);
  }
  EXPECT_EQ(ListDir(dir.path()), std::vector<std::string>{"dangling"});
  struct stat dangling {};
  ASSERT_EQ(::lstat((dir.path() + "/dangling").c_str(), &dangling), 0);
  EXPECT_TRUE(S_ISLNK(dangling.st_mode));
  ::unlink((dir.path() + "/dangling").c_str());

  const std::string drive = dir.path() + "/drive";
  ASSERT_EQ(::mkdir(drive.c_str(), 0755), 0);
  std::vector<FileRow> big_rows;
  for (const char* d : {"/one/", "/two/"}) {
    for (int i = 0; i < 2000; ++i) big_rows.push_back({d + std::string(30, 'z') + std::to_string(i), 0, 0});
  }
  const auto big = ReportOf(RequestOn("/media/usb"), big_rows);
  ExpectWithOwnMounts([&]() -> std::string {
    if (std::string error = MountTmpfs(drive, "size=64k"); !error.empty()) return error;
    ChildChecks check;
    const std::string path = drive + "/report.txt";
    check.Expect(WriteReportFile(*report, ReportFormat::Text, path).saved(), "the small report");
    const SaveOutcome outcome = WriteReportFile(*big, ReportFormat::Text, path);
    check.Expect(!outcome.saved(), "a write onto a full drive said it saved");
    check.Expect(FailedWith(outcome, ENOSPC), "reason was '" + Described(outcome) + "'");
    check.Expect(ReadFile(path) == StreamBytes(*report, ReportFormat::Text), "the earlier file changed");
    check.Expect(ListDir(drive) == std::vector<std::string>{"report.txt"}, "a temporary file stayed");
    return check.failures;
  });
}

// A signal that ends the program while it writes leaves the earlier file
// or the new one, and nothing beside it: on a file system with unnamed
// files (tmpfs) and on one without them (ramfs), whose hidden temporary
// file is removed by the signal. A writer is killed at whatever point of
// its writing the signal finds it.
TEST(WriteReportFile, LeavesNothingBehindWhenASignalEndsTheWrite) {
  TempDir dir;
  const std::string drive = dir.path() + "/drive";
  ASSERT_EQ(::mkdir(drive.c_str(), 0755), 0);
  std::vector<FileRow> rows;
  for (const char* d : {"/one/", "/two/"}) {
    for (int i = 0; i < 20000; ++i) rows.push_back({d + std::string(60, 'z') + std::to_string(i), 0, 0});
  }
  const auto big = ReportOf(RequestOn("/media/usb"), rows);
  ExpectWithOwnMounts([&]() -> std::string {
    ChildChecks check;
    for (const char* type : {"tmpfs", "ramfs"}) {
      if (::mount("none", drive.c_str(), type, 0, nullptr) != 0) {
        return std::string("mount ") + type + ": " + std::strerror(errno);
      }
      const std::string path = drive + "/report.txt";
      for (const int signal : {SIGINT, SIGTERM, SIGHUP, SIGQUIT}) {
        int ready[2];
        if (::pipe(ready) != 0) return "pipe";
        const pid_t writer = ::fork();
        if (writer == 0) {
          ::close(ready[0]);
          ::signal(SIGQUIT, SIG_DFL);
          // Written once whole, then again and again until the signal.
          WriteReportFile(*big, ReportFormat::Text, path);
          if (::write(ready[1], "!", 1) != 1) ::_exit(3);
          for (;;) WriteReportFile(*big, ReportFormat::Text, path);
        }
        ::close(ready[1]);
        char byte = 0;
        const bool started = ::read(ready[0], &byte, 1) == 1;
        ::close(ready[0]);
        ::kill(writer, signal);
        int status = 0;
        ::waitpid(writer, &status, 0);
        const std::string what = std::string(type) + ", signal " + std::to_string(signal);
        check.Expect(started, what + ": the writer never wrote");
        check.Expect(WIFSIGNALED(status) && WTERMSIG(status) == signal, what + ": not ended by it");
        check.Expect(ListDir(drive) == std::vector<std::string>{"report.txt"},
                     what + ": something beside the report");
        check.Expect(ReadFile(path) == StreamBytes(*big, ReportFormat::Text), what + ": not whole");
      }
      ::umount(drive.c_str());
    }
    return check.failures;
  });
}

}  // namespace
}  // namespace vorlex::test
