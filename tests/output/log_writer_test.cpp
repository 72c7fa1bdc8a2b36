/*
 * Tests how a finished report is saved as a log file in a Vorlex directory at the root of the
 * scanned drive. Most tests build a report with ReportOf and RequestOn from the output fixture,
 * call SaveLog, and then check the returned SaveOutcome, the directory listing and the exact bytes
 * on disk. Some tests also call EnsureLogDirectory directly, which returns a descriptor or -1 with
 * the failure filled in. Full, read-only and vfat drives are mounted inside a child process with
 * mounts of its own, and those tests are skipped where the system refuses that. Each log line ends
 * in CR LF followed by a space.
 */
#include "output/log_writer.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <fcntl.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "analysis/same_name_analysis.h"
#include "tests/output/output_fixture.h"
#include "analysis/report_texts.h"
#include "tests/support/file_rows.h"
#include "tests/support/fixture_tree.h"
#include "tests/support/own_mounts.h"

namespace vorlex::test {
namespace {

// --- Naming ---------------------------------------------------------------

// Two digits each of the year, month and day, the hour without a leading
// zero, two digits each of the minute and second.
TEST(LogFileName, NamesTheLogAfterTheStart) {
  struct Case {
    CivilTime start;
    const char* name;
  };
  // The names differ in length: a one-digit hour gives eleven digits, as 99 12 31 9 05 07, while
  // hours 10 to 23 give twelve. Minutes and seconds always keep their leading zero.
  const Case cases[] = {
      {{1999, 12, 31, 9, 5, 7}, "VX99123190507.log"},  // one-digit hour
      {{1999, 12, 31, 12, 34, 56}, "VX991231123456.log"},
      {{1999, 12, 31, 10, 5, 7}, "VX991231100507.log"},  // hour 10 keeps its 0
      {{1999, 12, 31, 0, 0, 0}, "VX99123100000.log"},
      {{2024, 2, 29, 23, 59, 59}, "VX240229235959.log"},
      {{2000, 1, 1, 0, 0, 1}, "VX00010100001.log"},
      {{1905, 3, 9, 12, 0, 0}, "VX050309120000.log"},
      {{-1, 1, 2, 3, 4, 5}, "VX99010230405.log"},  // 2 BC: the year modulo 100
  };
  for (const auto& c : cases) EXPECT_EQ(LogFileName(c.start), c.name) << c.name;
}

// An empty drive path still gives an absolute path directly under /.
TEST(LogDirectoryPath, IsVorlexAtTheDriveRoot) {
  EXPECT_EQ(LogDirectoryPath("/media/usb"), "/media/usb/Vorlex");
  EXPECT_EQ(LogDirectoryPath(""), "/Vorlex");
}

// --- Bytes of the log -----------------------------------------------------

TEST(SaveLog, WritesEachLineWithCrLfAndASpace) {
  // Every test makes its own TempDir, and the whole tree is removed when the test ends.
  TempDir root;
  const std::string& r = root.path();
  // Bytes that are not UTF-8 are written as they are.
  const std::string odd = "\xff\xfe bad\x81 utf8 ファイル";
  struct Case {
    const char* what;
    std::vector<FileRow> rows;
    std::string bytes;
  };
  // Sizes read in whole KB, rounded up and never below 1: 2100 bytes read 3 KB and 0 bytes read 1
  // KB. The stamp at exactly midnight shows only its date. A group ends in an empty line, so a log
  // with one group ends in "\r\n \r\n ".
  const Case cases[] = {
      {"one group of two files", kOneGroupRows,
       "1\r\n a.txt       " + r + "/x/a.txt . . . . . 3 KB 1999/12/31 9:05:07\r\n a.txt       " + r +
           "/y/a.txt . . . . . 1 KB 2000/01/01\r\n \r\n "},
      {"no group", kNoGroupRows, std::string(texts::kNoSameName) + "\r\n "},
      {"bytes unchanged",
       {{"/p/" + odd, 0, kFirstOf2000}, {"/q/" + odd, 0, kFirstOf2000}},
       "1\r\n " + odd + "       " + r + "/p/" + odd + " . . . . . 1 KB 2000/01/01\r\n " + odd +
           "       " + r + "/q/" + odd + " . . . . . 1 KB 2000/01/01\r\n \r\n "},
  };
  for (const auto& c : cases) {
    const auto report = ReportOf(RequestOn(r), c.rows);
    // Removing the log directory before each case lets every case take the bare name, rather than
    // -2, -3 from the case before.
    std::filesystem::remove_all(r + "/Vorlex");
    SaveOutcome outcome = SaveLog(*report);
    ASSERT_TRUE(outcome.saved()) << c.what << ": " << Described(outcome);
    EXPECT_EQ(outcome.kind, SaveKind::kSaved);
    EXPECT_EQ(outcome.error, 0);
    // The name comes from the default start that RequestOn gives, 1999-12-31 9:05:07.
    EXPECT_EQ(outcome.path, r + "/Vorlex/VX99123190507.log");
    EXPECT_EQ(ReadFile(outcome.path), c.bytes) << c.what;
  }
}

TEST(SaveLog, WritesALargeReportWhole) {
  // Many lines across many buffer loads, and one line bigger than any buffer:
  // a file whose directory lies 48 names of 65535 bytes deep (the table
  // holds it; no file system would).
  TempDir root;
  // Files n0 to n49999 in both one and two give 50000 groups. "deep" at the root and at the bottom
  // of the deep chain gives one more, hence the 50001 checked below.
  FileTableBuilder builder;
  builder.AddFile("deep", 0, kFirstOf2000);
  for (const char* dir : {"one", "two"}) {
    builder.AddDirectory(0, dir);
    for (int i = 0; i < 50000; ++i) builder.AddFile("n" + std::to_string(i), i, kLastSecondOf1999);
  }
  std::uint32_t parent = 0;
  // Each level adds 65535 bytes of name plus a slash, so 48 levels come to 48 × 65536 = 3145728
  // bytes, exactly 3 << 20. The root path and "/deep" then push the deep line past the bound
  // checked below.
  for (int level = 0; level < 48; ++level) {
    parent = builder.AddDirectory(parent, std::string(65535, static_cast<char>('a' + level % 26)));
  }
  builder.AddFile("deep", 5000, kFirstOf2000);
  // The facts are taken on their own line so they leave the builder before Finish runs. Inside one
  // call's arguments the order of evaluation is unspecified.
  StoredFacts facts = builder.TakeFacts();
  const auto report = ReportOf(RequestOn(root.path()), builder.Finish(), std::move(facts));
  ASSERT_EQ(report->group_count(), 50001u);

  std::string expected;
  std::size_t longest = 0;
  // The expected bytes are built from the report's own lines, so this test checks only that the
  // writer keeps them whole and in order.
  for (std::size_t i = 0; i < report->line_count(); ++i) {
    const std::string line = report->Line(i);
    longest = std::max(longest, line.size());
    expected.append(line).append("\r\n ");
  }
  // This proves the line longer than any buffer really made it into the report.
  ASSERT_GT(longest, std::size_t{3} << 20);

  SaveOutcome outcome = SaveLog(*report);
  ASSERT_TRUE(outcome.saved()) << Described(outcome);
  const std::string actual = ReadFile(outcome.path);
  // Sizes are compared first and the whole strings through EXPECT_TRUE, so that a failure prints
  // two numbers instead of megabytes of text.
  ASSERT_EQ(actual.size(), expected.size());
  EXPECT_TRUE(actual == expected);
}

// --- The log directory and the file ---------------------------------------

TEST(SaveLog, MakesTheLogDirectoryWhenAbsent) {
  TempDir root;
  const std::string cwd = CurrentDir();
  // Only the save runs under umask 027. The old mask is put back at once, so the other tests keep
  // their own.
  const mode_t old_mask = ::umask(027);
  const auto report = ReportOf(RequestOn(root.path()), kOneGroupRows);
  SaveOutcome outcome = SaveLog(*report);
  ::umask(old_mask);

  ASSERT_TRUE(outcome.saved()) << Described(outcome);
  EXPECT_EQ(ListDir(root.path()), std::vector<std::string>{"Vorlex"});
  EXPECT_EQ(ListDir(root.path() + "/Vorlex"), std::vector<std::string>{"VX99123190507.log"});
  EXPECT_EQ(ReadFile(outcome.path), LogBytes(OneGroupLines(root.path())));
  // The modes of any ordinary new directory and file under that umask.
  struct stat info;
  ASSERT_EQ(::stat((root.path() + "/Vorlex").c_str(), &info), 0);
  EXPECT_TRUE(S_ISDIR(info.st_mode));
  // 0777 with 027 cleared gives 0750 for the new directory; 0666 with 027 cleared gives 0640 for
  // the log.
  EXPECT_EQ(info.st_mode & 07777, 0750u);
  ASSERT_EQ(::lstat(outcome.path.c_str(), &info), 0);
  EXPECT_TRUE(S_ISREG(info.st_mode));
  EXPECT_EQ(info.st_mode & 07777, 0640u);
  // The save must leave the process's working directory as it found it.
  EXPECT_EQ(CurrentDir(), cwd);
}

TEST(SaveLog, UsesThePresentLogDirectoryAndKeepsItsFiles) {
  TempDir root;
  const std::string dir = root.path() + "/Vorlex";
  // The directory is made with 0700 on purpose, so a save that changed its mode would show in the
  // check of st_mode below.
  ASSERT_EQ(::mkdir(dir.c_str(), 0700), 0);
  WriteFile(dir + "/VX990101120000.log", "older log");
  struct stat before;
  ASSERT_EQ(::stat(dir.c_str(), &before), 0);
  const std::string cwd = CurrentDir();

  const auto report = ReportOf(RequestOn(root.path(), {1999, 12, 31, 12, 34, 56}), kOneGroupRows);
  SaveOutcome failure;
  // A successful call hands back a descriptor that the caller must close. On failure it returns -1
  // and fills in `failure`.
  const int dir_fd = EnsureLogDirectory({root.path(), {}}, failure);
  EXPECT_GE(dir_fd, 0) << Described(failure);
  if (dir_fd >= 0) ::close(dir_fd);
  SaveOutcome outcome = SaveLog(*report);

  ASSERT_TRUE(outcome.saved()) << Described(outcome);
  struct stat after;
  ASSERT_EQ(::stat(dir.c_str(), &after), 0);
  // The same inode and mode show that the directory was reused, not replaced or made again.
  EXPECT_EQ(after.st_ino, before.st_ino);
  EXPECT_EQ(after.st_mode, before.st_mode);
  EXPECT_EQ(ListDir(root.path()), std::vector<std::string>{"Vorlex"});
  EXPECT_EQ(ListDir(dir), (std::vector<std::string>{"VX990101120000.log", "VX991231123456.log"}));
  EXPECT_EQ(ReadFile(dir + "/VX990101120000.log"), "older log");
  EXPECT_EQ(ReadFile(dir + "/VX991231123456.log"), LogBytes(OneGroupLines(root.path())));
  EXPECT_EQ(CurrentDir(), cwd);
}

// Both ways of writing a log: unnamed (O_TMPFILE), and through a hidden
// temporary file as on file systems without unnamed files (vfat).
const LogFileMethod kMethods[] = {LogFileMethod::kUnnamedFirst, LogFileMethod::kTemporaryFile};

std::string MethodName(LogFileMethod method) {
  return method == LogFileMethod::kUnnamedFirst ? "unnamed file" : "temporary file";
}

// Saves of scans started in the same second each keep their own log.
TEST(SaveLog, ScansOfTheSameSecondEachKeepTheirLog) {
  // Both methods must give the same names and the same bytes.
  for (LogFileMethod method : kMethods) {
    SCOPED_TRACE(MethodName(method));
    TempDir root;
    const auto first = ReportOf(RequestOn(root.path()), kOneGroupRows);
    const auto second = ReportOf(RequestOn(root.path()), kNoGroupRows);
    const SaveOutcome saves[] = {SaveLog(*first, method), SaveLog(*second, method),
                                 SaveLog(*first, method)};
    const std::string dir = root.path() + "/Vorlex/";
    // The first save takes the bare name. Later saves started in the same second take -2, then -3,
    // whichever report they hold.
    const std::string names[] = {"VX99123190507.log", "VX99123190507-2.log", "VX99123190507-3.log"};
    for (int i = 0; i < 3; ++i) {
      ASSERT_TRUE(saves[i].saved()) << Described(saves[i]);
      EXPECT_EQ(saves[i].path, dir + names[i]);
    }
    // The listing is sorted by bytes: '-' (0x2D) comes before '.' (0x2E), so both suffixed names
    // come before the bare one.
    EXPECT_EQ(ListDir(dir), (std::vector<std::string>{names[1], names[2], names[0]}));
    EXPECT_EQ(ReadFile(dir + names[0]), LogBytes(OneGroupLines(root.path())));
    EXPECT_EQ(ReadFile(dir + names[1]), std::string(texts::kNoSameName) + "\r\n ");
    EXPECT_EQ(ReadFile(dir + names[2]), LogBytes(OneGroupLines(root.path())));
  }
}

// Whatever holds the log's name (a link to a file, a dangling link, a
// directory, a file) is neither replaced nor written through: the log takes
// the next free name.
TEST(SaveLog, NeverReplacesOrWritesThroughWhatHoldsTheName) {
  struct Case {
    const char* what;
    std::function<void(const std::string& name, const std::string& target)> put;
  };
  const Case cases[] = {
      {"a link to a file",
       [](const std::string& name, const std::string& target) {
         ASSERT_EQ(::symlink(target.c_str(), name.c_str()), 0);
       }},
      {"a dangling link",
       [](const std::string& name, const std::string& target) {
         ASSERT_EQ(::symlink((target + ".missing").c_str(), name.c_str()), 0);
       }},
      {"a directory", [](const std::string& name,
                         const std::string&) { ASSERT_EQ(::mkdir(name.c_str(), 0755), 0); }},
      {"a file", [](const std::string& name, const std::string&) { WriteFile(name, "older"); }},
  };
  for (LogFileMethod method : kMethods) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(c.what) + ", " + MethodName(method));
      TempDir root;
      const std::string dir = root.path() + "/Vorlex";
      const std::string target = root.path() + "/elsewhere.txt";
      ASSERT_EQ(::mkdir(dir.c_str(), 0755), 0);
      WriteFile(target, "precious");
      c.put(dir + "/VX99123190507.log", target);
      struct stat before;
      // lstat looks at the link itself rather than its target, so a link that was replaced or
      // followed would show in the inode or mode.
      ASSERT_EQ(::lstat((dir + "/VX99123190507.log").c_str(), &before), 0);

      const auto report = ReportOf(RequestOn(root.path()), kOneGroupRows);
      SaveOutcome outcome = SaveLog(*report, method);

      ASSERT_TRUE(outcome.saved()) << Described(outcome);
      // The taken name is skipped and the log gets -2.
      EXPECT_EQ(outcome.path, dir + "/VX99123190507-2.log");
      EXPECT_EQ(ReadFile(outcome.path), LogBytes(OneGroupLines(root.path())));
      struct stat after;
      ASSERT_EQ(::lstat((dir + "/VX99123190507.log").c_str(), &after), 0);
      EXPECT_EQ(after.st_ino, before.st_ino);
      EXPECT_EQ(after.st_mode, before.st_mode);
      EXPECT_EQ(ReadFile(target), "precious");
      // Nothing else appears at the root, neither a temporary file nor a write through the link.
      EXPECT_EQ(ListDir(root.path()), (std::vector<std::string>{"Vorlex", "elsewhere.txt"}));
      EXPECT_EQ(ListDir(dir),
                (std::vector<std::string>{"VX99123190507-2.log", "VX99123190507.log"}));
    }
  }
}

// --- Failures: nothing lost, the truth told -------------------------------

// A link or anything but a directory at the log directory's name is a
// failed save that says why, with nothing written anywhere: a link there
// would let whoever can write to the drive choose where the save lands.
TEST(SaveLog, FailsWithTheReasonWhenTheLogCannotBePlaced) {
  struct Case {
    const char* what;
    std::function<void(const std::string& root)> setup;
    // A non-empty drive places the root at a path that does not exist under the temporary
    // directory.
    std::string drive;  // below the temporary root
    SaveKind kind;
    int error;
  };
  const std::string log = "/Vorlex/VX99123190507.log";
  const Case cases[] = {
      {"Vorlex is a plain file",
       [](const std::string& root) { WriteFile(root + "/Vorlex", "not a directory"); }, "",
       SaveKind::kSystemError, ENOTDIR},
      {"Vorlex is a link to a directory elsewhere",
       [](const std::string& root) {
         ASSERT_EQ(::mkdir((root + "/anywhere").c_str(), 0755), 0);
         ASSERT_EQ(::symlink((root + "/anywhere").c_str(), (root + "/Vorlex").c_str()), 0);
       },
       "", SaveKind::kLogDirectoryIsALink, 0},
      {"Vorlex is a dangling link",
       [](const std::string& root) {
         ASSERT_EQ(::symlink((root + "/nowhere").c_str(), (root + "/Vorlex").c_str()), 0);
       },
       "", SaveKind::kLogDirectoryIsALink, 0},
      {"the drive root is missing", [](const std::string&) {}, "/missing", SaveKind::kSystemError,
       ENOENT},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir root;
    c.setup(root.path());
    const std::vector<std::string> top_before = ListDir(root.path());
    // In the cases without "anywhere", ListDir gives an empty list both before and after, so the
    // check still holds.
    const std::vector<std::string> anywhere_before = ListDir(root.path() + "/anywhere");
    const std::string vorlex_before = ReadFile(root.path() + "/Vorlex");

    SaveOutcome failure;
    // Each case is checked twice: once through EnsureLogDirectory on its own and once through the
    // whole save. Both must report the same kind and errno.
    EXPECT_EQ(EnsureLogDirectory({root.path() + c.drive, {}}, failure), -1);
    EXPECT_EQ(failure.kind, c.kind);
    EXPECT_EQ(failure.error, c.error);
    const auto report = ReportOf(RequestOn(root.path() + c.drive), kOneGroupRows);
    SaveOutcome outcome = SaveLog(*report);

    EXPECT_FALSE(outcome.saved());
    // A failed save still names the path it would have written, for the message shown to the user.
    EXPECT_EQ(outcome.path, root.path() + c.drive + log);
    EXPECT_EQ(outcome.kind, c.kind);
    EXPECT_EQ(outcome.error, c.error);
    EXPECT_EQ(ListDir(root.path()), top_before);
    EXPECT_EQ(ListDir(root.path() + "/anywhere"), anywhere_before);
    EXPECT_EQ(ReadFile(root.path() + "/Vorlex"), vorlex_before);
  }
}

// A log goes only into the directory that was scanned: when the drive's
// path leads elsewhere by now (the directory was renamed and another, or a
// link, put in its place), nothing is written there. A report of several
// drives has no one drive to be saved on.
TEST(SaveLog, RefusesADriveThatIsNoLongerTheOneScanned) {
  for (bool link : {false, true}) {
    SCOPED_TRACE(link ? "a link in its place" : "another directory in its place");
    TempDir parent;
    const std::string drive = parent.path() + "/drive";
    ASSERT_EQ(::mkdir(drive.c_str(), 0755), 0);
    ScanRequest request = RequestOn(drive);
    struct stat scanned {};
    ASSERT_EQ(::stat(drive.c_str(), &scanned), 0);
    // The scanned directory's device and inode, recorded in the request, are what let the save
    // tell the original from whatever now stands at its path.
    request.Roots[0].Opened = {scanned.st_dev, scanned.st_ino};
    const auto report = ReportOf(request, kOneGroupRows);
    ASSERT_EQ(::rename(drive.c_str(), (parent.path() + "/moved").c_str()), 0);
    ASSERT_EQ(::mkdir((parent.path() + "/elsewhere").c_str(), 0755), 0);
    if (link) {
      // The link is relative and resolves inside the parent, to the empty "elsewhere".
      ASSERT_EQ(::symlink("elsewhere", drive.c_str()), 0);
    } else {
      ASSERT_EQ(::mkdir(drive.c_str(), 0755), 0);
    }
    const SaveOutcome outcome = SaveLog(*report);
    EXPECT_FALSE(outcome.saved());
    EXPECT_EQ(outcome.kind, SaveKind::kRootReplaced);
    EXPECT_EQ(outcome.path, drive + "/Vorlex/VX99123190507.log");
    EXPECT_EQ(ListDir(parent.path() + "/elsewhere"), std::vector<std::string>{});
    EXPECT_EQ(ListDir(parent.path() + "/moved"), std::vector<std::string>{});

    // Put back, the same directory takes the log.
    ASSERT_EQ(::remove(drive.c_str()), 0);
    ASSERT_EQ(::rename((parent.path() + "/moved").c_str(), drive.c_str()), 0);
    // Put back, the same device and inode match again, and the save succeeds.
    EXPECT_TRUE(SaveLog(*report).saved());
  }

  TempDir one;
  TempDir two;
  ScanRequest several = RequestOn(one.path());
  // A second root makes the report span several drives, and the save refuses it without writing
  // into either.
  several.Roots.push_back({two.path(), {}});
  const SaveOutcome outcome = SaveLog(*ReportOf(several, kOneGroupRows));
  EXPECT_FALSE(outcome.saved());
  EXPECT_EQ(outcome.kind, SaveKind::kSeveralDrives);
  EXPECT_EQ(ListDir(one.path()), std::vector<std::string>{});
}

TEST(SaveLog, FullDriveKeepsTheEarlierLog) {
  TempDir root;
  const std::string drive = root.path() + "/drive";
  ASSERT_EQ(::mkdir(drive.c_str(), 0755), 0);
  // Far more than the 64 KB the drive holds: 2000 groups of two, some 8000
  // lines of 80 bytes and more.
  std::vector<FileRow> big_rows;
  for (const char* dir : {"/one/", "/two/"}) {
    // The 30-letter stem makes every name long. Each i appears in both directories, so it gives a
    // group of two.
    for (int i = 0; i < 2000; ++i) big_rows.push_back({dir + std::string(30, 'z') + std::to_string(i), 0, 0});
  }
  const auto earlier = ReportOf(RequestOn(drive), kOneGroupRows);
  const auto later = ReportOf(RequestOn(drive), big_rows);
  ExpectWithOwnMounts([&]() -> std::string {
    // tmpfs is mounted over the drive only inside the child's namespace, so the test machine's
    // real drive never fills.
    if (std::string error = MountTmpfs(drive, "size=64k"); !error.empty()) return error;
    ChildChecks check;
    SaveOutcome first = SaveLog(*earlier);
    // The small log must fit before the later save fills the 64 KB.
    check.Expect(first.saved(), "the earlier small log was not saved: " + Described(first));

    for (LogFileMethod method : kMethods) {
      SaveOutcome outcome = SaveLog(*later, method);
      const std::string how = " (" + MethodName(method) + ")";
      check.Expect(!outcome.saved(), "a save onto a full drive said it saved" + how);
      check.Expect(FailedWith(outcome, ENOSPC), "reason was '" + Described(outcome) + "'" + how);
      // The failed save reports the bare log name, the same as the earlier log, not a -2 name.
      check.Expect(outcome.path == first.path, "path was '" + outcome.path + "'" + how);
    }
    // Neither method leaves a partial or temporary file behind after running out of space.
    check.Expect(ListDir(drive + "/Vorlex") == std::vector<std::string>{"VX99123190507.log"},
                 "the log directory holds more or less than the earlier log");
    check.Expect(ReadFile(first.path) == LogBytes(OneGroupLines(drive)), "the earlier log was changed");
    return check.failures;
  });
}

TEST(SaveLog, ReadOnlyDriveKeepsTheEarlierLog) {
  TempDir root;
  const std::string drive = root.path() + "/drive";
  ASSERT_EQ(::mkdir(drive.c_str(), 0755), 0);
  // A second drive root on the same volume, without a log directory.
  const std::string bare = drive + "/bare";
  const auto earlier = ReportOf(RequestOn(drive), kOneGroupRows);
  const auto later = ReportOf(RequestOn(drive), kNoGroupRows);
  const auto other = ReportOf(RequestOn(bare), kOneGroupRows);
  ExpectWithOwnMounts([&]() -> std::string {
    if (std::string error = MountTmpfs(drive, "size=1m"); !error.empty()) return error;
    ChildChecks check;
    SaveOutcome first = SaveLog(*earlier);
    check.Expect(first.saved(), "the earlier log was not saved: " + Described(first));
    check.Expect(::mkdir(bare.c_str(), 0755) == 0, "mkdir bare");
    // The remount affects only the child's namespace. When it fails, the child returns the reason
    // as its failure text.
    if (::mount(nullptr, drive.c_str(), nullptr, MS_REMOUNT | MS_RDONLY, nullptr) != 0) {
      return std::string("remount read-only: ") + std::strerror(errno);
    }

    SaveOutcome outcome = SaveLog(*later);
    check.Expect(!outcome.saved(), "a save onto a read-only drive said it saved");
    check.Expect(FailedWith(outcome, EROFS), "reason was '" + Described(outcome) + "'");
    check.Expect(ReadFile(first.path) == LogBytes(OneGroupLines(drive)), "the earlier log was changed");

    // This save would need a new Vorlex directory, and mkdir on the read-only volume fails with
    // EROFS.
    SaveOutcome no_dir = SaveLog(*other);
    check.Expect(!no_dir.saved(), "a save needing a new directory on a read-only drive said it saved");
    check.Expect(FailedWith(no_dir, EROFS), "reason was '" + Described(no_dir) + "'");
    check.Expect(no_dir.path == bare + "/Vorlex/VX99123190507.log", "path was '" + no_dir.path + "'");
    check.Expect(ListDir(bare).empty(), "something appeared in the bare root");
    return check.failures;
  });
}

// This is a sentinel failure text that tells "the vfat image could not be mounted" apart from
// failed checks, so that case becomes a skip.
constexpr const char* kNoVfat = "no vfat";

// vfat (as on most USB sticks) has no unnamed files: the log goes through a
// hidden temporary file that takes the first free name without replacing
// anything, and leaves nothing behind.
TEST(SaveLog, SavesOnAFileSystemWithoutUnnamedFiles) {
  TempDir root;
  const std::string image = root.path() + "/stick.img";
  const std::string drive = root.path() + "/stick";
  ASSERT_EQ(::mkdir(drive.c_str(), 0755), 0);
  const std::string make = "mkfs.vfat -C '" + image + "' 2048 >/dev/null 2>&1";
  // The test is skipped rather than failed when the tool to build the image is absent.
  if (std::system(make.c_str()) != 0) GTEST_SKIP() << "mkfs.vfat is not available";
  const auto first = ReportOf(RequestOn(drive), kOneGroupRows);
  const auto second = ReportOf(RequestOn(drive), kNoGroupRows);
  // RunWithOwnMounts returns no value when mount namespaces are not permitted, and otherwise
  // returns the child's failure text.
  std::optional<std::string> failures = RunWithOwnMounts([&]() -> std::string {
    const std::string mount = "mount -o loop '" + image + "' '" + drive + "' >/dev/null 2>&1";
    if (std::system(mount.c_str()) != 0) return kNoVfat;
    ChildChecks check;
    // This probe confirms that vfat refuses unnamed files, so the default SaveLog below must take
    // the temporary-file path.
    const int unnamed = ::open(drive.c_str(), O_TMPFILE | O_WRONLY, 0600);
    check.Expect(unnamed < 0, "vfat made an unnamed file, so the fallback was not tried");
    if (unnamed >= 0) ::close(unnamed);

    SaveOutcome a = SaveLog(*first);
    SaveOutcome b = SaveLog(*second);
    check.Expect(a.saved() && b.saved(), "a save failed: " + Described(a) + Described(b));
    check.Expect(a.path == drive + "/Vorlex/VX99123190507.log", "first path " + a.path);
    // The second save of the same second takes -2 even though vfat compares names without regard
    // to case.
    check.Expect(b.path == drive + "/Vorlex/VX99123190507-2.log", "second path " + b.path);
    // vfat keeps names' case but folds them when it compares; both names
    // are upper case as written.
    check.Expect(ListDir(drive + "/Vorlex") ==
                     std::vector<std::string>{"VX99123190507-2.log", "VX99123190507.log"},
                 "the log directory holds more or less than the two logs");
    check.Expect(ReadFile(a.path) == LogBytes(OneGroupLines(drive)), "the first log's bytes");
    check.Expect(ReadFile(b.path) == std::string(texts::kNoSameName) + "\r\n ", "the second log's bytes");
    return check.failures;
  });
  if (!failures) GTEST_SKIP() << "mount namespaces not permitted";
  if (*failures == kNoVfat) GTEST_SKIP() << "this kernel cannot mount a vfat image (loop device or vfat missing)";
  // An empty text means every check in the child passed.
  EXPECT_EQ(*failures, "") << "in the child";
}

}  // namespace
}  // namespace vorlex::test
