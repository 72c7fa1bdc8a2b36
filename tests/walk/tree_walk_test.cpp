#include "walk/tree_walk.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <functional>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "model/entry_text.h"
#include "model/scan_request.h"
#include "tests/support/child_process.h"
#include "tests/support/fixture_tree.h"
#include "tests/support/memory_directory_search.h"
#include "tests/support/own_mounts.h"
#include "tests/support/unprivileged.h"
#include "tests/walk/walk_test_util.h"
#include "walk/posix_directory_search.h"

namespace vorlex {
namespace {

using test::EntryLines;
using test::FileNames;
using test::FixtureRow;
using test::LstatSize;
using test::OpenDescriptorCount;
using test::UnreadText;
using test::FixtureTree;
using test::Joined;
using test::MakeReadableByAll;
using test::MemoryDirectorySearch;
using test::RecordingListener;
using test::RunUnprivileged;
using test::RunWithOwnMounts;
using test::UtcSeconds;

const std::int64_t kWhen = UtcSeconds(2017, 10, 29, 19, 4, 38);
// The suffix of an empty file written at kWhen.
const std::string kSuffix = " . . . . . 1 KB 2017/10/29 19:04:38";

// The suffix of a file of `size` bytes written at kWhen.
std::string SuffixOf(std::int64_t size) {
  LocalZone zone;
  return FormatEntrySuffix(size, kWhen, zone);
}

// A request to walk `drive` with `threads` threads (0: one per core) down to
// `depth` names below the root.
ScanRequest RequestFor(std::string_view drive, unsigned threads = 0, int depth = kDeepestLevel) {
  ScanRequest request = MakeScanRequest(drive, CivilTime{});
  request.Threads = threads;
  request.Depth = depth;
  return request;
}

// Walks the fixture tree with the POSIX search, the tree's root as drive.
WalkResult WalkTree(const FixtureTree& tree, ScanListener* listener = nullptr,
                    unsigned threads = 0) {
  auto search = MakePosixDirectorySearch();
  RecordingListener ignored;
  return WalkDrive(RequestFor(tree.root() + "/", threads), *search,
                   listener != nullptr ? *listener : ignored);
}

// Walks the memory tree; one thread unless told, so that the order of the
// search's listings is the walk's.
WalkResult WalkMemory(MemoryDirectorySearch& search, unsigned threads = 1,
                      int depth = kDeepestLevel, std::string_view drive = "/") {
  RecordingListener listener;
  return WalkDrive(RequestFor(drive, threads, depth), search, listener);
}

// The unread directories, one "path errno" line each.

std::string Unread(std::string path, int error) { return path + " " + std::to_string(error) + "\n"; }

// Each directory's files in name order before its subdirectories, each
// subdirectory's whole subtree before the next one; the same on a real tree
// and in memory, with one thread and with several.
TEST(WalkDrive, RecordsFilesDepthFirstEachDirectoryBeforeItsSubdirectories) {
  const std::vector<std::string> paths = {"z_root.txt", "a_root.txt", "B/b1.txt",
                                          "B/B2/b2.txt", "B/a_b.txt", "A/a1.txt",
                                          "A/AB/ab.txt", "A/AA/aa.txt", "A/z.txt"};
  std::vector<FixtureRow> rows;
  MemoryDirectorySearch memory;
  for (const std::string& path : paths) {
    rows.push_back({path, 0, kWhen});
    memory.AddFile(path, 0, kWhen);
  }
  rows.push_back({"empty/"});
  memory.AddDirectory("empty");
  FixtureTree tree(rows);

  const std::vector<std::string> order = {"/a_root.txt", "/z_root.txt", "/A/a1.txt",
                                          "/A/z.txt",    "/A/AA/aa.txt", "/A/AB/ab.txt",
                                          "/B/a_b.txt",  "/B/b1.txt",   "/B/B2/b2.txt"};
  const std::vector<std::string> names = {"a_root.txt", "z_root.txt", "a1.txt",
                                          "z.txt",      "aa.txt",     "ab.txt",
                                          "a_b.txt",    "b1.txt",     "b2.txt"};
  auto expected_lines = [&order](const std::string& prefix) {
    std::vector<std::string> lines;
    for (const std::string& path : order) lines.push_back(prefix + path + kSuffix);
    return Joined(lines);
  };

  RecordingListener listener;
  WalkResult real = WalkTree(tree, &listener, 1);
  EXPECT_EQ(EntryLines(real.files, tree.root()), expected_lines(tree.root()));
  EXPECT_EQ(FileNames(real.files), names);
  EXPECT_TRUE(real.unread.empty());
  EXPECT_EQ(real.root_error, 0);
  EXPECT_FALSE(real.stopped);
  // One report after each listing: the root, A, AA, AB, B, B2, empty and the
  // missing "Program Files"; then the end, once.
  const std::vector<std::pair<std::int64_t, std::int64_t>> progress = {
      {2, 1}, {4, 2}, {5, 3}, {6, 4}, {8, 5}, {9, 6}, {9, 7}, {9, 8}};
  EXPECT_EQ(listener.progress, progress);
  EXPECT_EQ(listener.finished, std::vector<std::int64_t>{9});

  for (unsigned threads : {1u, 3u}) {
    WalkResult walked = WalkMemory(memory, threads);
    EXPECT_EQ(EntryLines(walked.files, ""), expected_lines("")) << threads << " threads";
    EXPECT_EQ(FileNames(walked.files), names) << threads << " threads";
  }
}

// The listener hears the walk's progress on the thread that walks, with
// counts that only grow, and its end once, with the number of files; the
// other threads list directories too but stay silent.
TEST(WalkDrive, TellsProgressOnTheCallingThreadAndTheEndOnce) {
  test::PacedSearch search;
  for (int a = 0; a < 40; ++a) {
    for (int b = 0; b < 40; ++b) {
      search.AddFile("d" + std::to_string(a) + "/e" + std::to_string(b) + "/f", 1, kWhen);
    }
  }
  RecordingListener listener;
  WalkResult result = WalkDrive(RequestFor("/", 4), search, listener);
  ASSERT_EQ(result.files.size(), 1600u);
  EXPECT_GT(search.helper_listings.load(), 0) << "the other threads listed nothing";
  ASSERT_FALSE(listener.progress.empty());
  for (std::size_t i = 1; i < listener.progress.size(); ++i) {
    EXPECT_LE(listener.progress[i - 1].first, listener.progress[i].first) << i;
    EXPECT_LT(listener.progress[i - 1].second, listener.progress[i].second) << i;
  }
  EXPECT_LE(listener.progress.back().first, 1600);
  EXPECT_LE(listener.progress.back().second, 1 + 40 + 1600 + 1);
  EXPECT_EQ(listener.finished, std::vector<std::int64_t>{1600});
  for (std::thread::id id : listener.threads) EXPECT_EQ(id, std::this_thread::get_id());
}

// Files nine names below the root count; those ten below do not, and no
// directory ten below is opened.
TEST(WalkDrive, RecordsDepthNineButNotDepthTen) {
  const std::string nine = "1/2/3/4/5/6/7/8/9";
  FixtureTree tree({{"1/f1", 0, kWhen},
                    {nine + "/f9", 0, kWhen},
                    {nine + "/10/f10", 0, kWhen},
                    {nine + "/10/11/f11", 0, kWhen}});
  WalkResult real = WalkTree(tree);
  EXPECT_EQ(EntryLines(real.files, tree.root()),
            Joined({tree.root() + "/1/f1" + kSuffix, tree.root() + "/" + nine + "/f9" + kSuffix}));

  MemoryDirectorySearch search;
  search.AddFile(nine + "/f9");
  search.AddFile(nine + "/10/f10");
  WalkMemory(search);
  ASSERT_GE(search.listed().size(), 10u);
  EXPECT_EQ(search.listed()[9], "/" + nine);
  for (const std::string& path : search.attempted()) {
    EXPECT_EQ(path.find("/10"), std::string::npos) << path << " was opened";
  }
}

// A request for another depth records files down to that many names below
// the root; 0 records the root's files alone and lists nothing else.
TEST(WalkDrive, FollowsTheRequestedDepth) {
  struct Row {
    int depth;
    std::vector<std::string> files;
    std::vector<std::string> attempted;
  };
  const std::vector<Row> rows = {
      {-1, {"/f0"}, {"/"}},
      {0, {"/f0"}, {"/"}},
      {1, {"/f0", "/Program Files/p1", "/a/f1"}, {"/", "/Program Files", "/a"}},
      {2,
       {"/f0", "/Program Files/p1", "/a/f1", "/a/b/f2"},
       {"/", "/Program Files", "/a", "/a/b"}},
      {9,
       {"/f0", "/Program Files/p1", "/a/f1", "/a/b/f2", "/a/b/c/f3"},
       {"/", "/Program Files", "/a", "/a/b", "/a/b/c"}},
  };
  for (const Row& row : rows) {
    MemoryDirectorySearch fresh;
    for (const char* path : {"f0", "a/f1", "a/b/f2", "a/b/c/f3", "Program Files/p1"}) {
      fresh.AddFile(path, 0, kWhen);
    }
    WalkResult result = WalkMemory(fresh, 1, row.depth);
    std::vector<std::string> lines;
    for (const std::string& file : row.files) lines.push_back(file + kSuffix);
    EXPECT_EQ(EntryLines(result.files, ""), Joined(lines)) << "depth " << row.depth;
    EXPECT_EQ(fresh.attempted(), row.attempted) << "depth " << row.depth;
  }
}

// A request may leave out files below a size and names that match a
// pattern; an excluded directory is not entered, "Program Files" included.
TEST(WalkDrive, LeavesOutWhatTheRequestExcludes) {
  struct Row {
    const char* what;
    std::int64_t min_size;
    std::vector<std::string> exclude;
    std::vector<std::string> files;
    std::vector<std::string> attempted;
  };
  // Walk order: the root's files, then "Program Files", cache and src (in
  // byte order of their names), src's files before src/.git.
  const std::vector<std::string> everything = {"/.bashrc",     "/big.iso",    "/small.txt",
                                               "/Program Files/p.exe", "/cache/c.txt",
                                               "/src/main.c", "/src/.git/HEAD"};
  const std::vector<std::string> every_dir = {"/", "/Program Files", "/cache", "/src",
                                              "/src/.git"};
  const std::vector<Row> rows = {
      {"nothing", 0, {}, everything, every_dir},
      {"below 100 bytes", 100, {}, {"/big.iso", "/Program Files/p.exe", "/src/main.c"}, every_dir},
      {"a directory and a glob",
       0,
       {"cache", "*.txt"},
       {"/.bashrc", "/big.iso", "/Program Files/p.exe", "/src/main.c", "/src/.git/HEAD"},
       {"/", "/Program Files", "/src", "/src/.git"}},
      {"leading dots match *",
       0,
       {".*"},
       {"/big.iso", "/small.txt", "/Program Files/p.exe", "/cache/c.txt", "/src/main.c"},
       {"/", "/Program Files", "/cache", "/src"}},
      {"Program Files",
       0,
       {"Program*"},
       {"/.bashrc", "/big.iso", "/small.txt", "/cache/c.txt", "/src/main.c", "/src/.git/HEAD"},
       {"/", "/cache", "/src", "/src/.git"}},
  };
  for (const Row& row : rows) {
    MemoryDirectorySearch search;
    search.AddFile(".bashrc", 10, kWhen);
    search.AddFile("big.iso", std::int64_t{5} << 32, kWhen);
    search.AddFile("small.txt", 99, kWhen);
    search.AddFile("Program Files/p.exe", 100, kWhen);
    search.AddFile("cache/c.txt", 0, kWhen);
    search.AddFile("src/.git/HEAD", 41, kWhen);
    search.AddFile("src/main.c", 1000, kWhen);
    ScanRequest request = RequestFor("/", 1);
    request.MinSize = row.min_size;
    request.Exclude = row.exclude;
    RecordingListener listener;
    WalkResult result = WalkDrive(request, search, listener);
    std::vector<std::string> paths;
    for (std::size_t f = 0; f < result.files.size(); ++f) {
      std::string path;
      result.files.AppendDirectoryPath(result.files.DirectoryOf(f), path);
      paths.push_back(path + "/" + std::string(result.files.Name(f)));
    }
    EXPECT_EQ(paths, row.files) << row.what;
    EXPECT_EQ(search.attempted(), row.attempted) << row.what;
  }
}

// "Program Files" is always visited at the root, after the subdirectories
// the root holds, and never twice; its absence is no failure, a failure to
// list it is.
TEST(WalkDrive, VisitsProgramFilesOnceWhateverTheRootListingFound) {
  struct Row {
    const char* what;
    bool present;
    std::int32_t attr;
    int open_error;
    std::vector<std::string> lines;
    int listings;
    std::string unread;
  };
  const std::vector<Row> rows = {
      {"absent", false, 0, 0, {"/root.txt" + kSuffix, "/zeta/z.txt" + kSuffix}, 0, ""},
      {"a plain directory",
       true,
       kAttrDirectory,
       0,
       {"/root.txt" + kSuffix, "/Program Files/inside.txt" + kSuffix, "/zeta/z.txt" + kSuffix},
       1,
       ""},
      {"a read-only directory",
       true,
       17,
       0,
       {"/Program Files" + kSuffix, "/root.txt" + kSuffix, "/zeta/z.txt" + kSuffix,
        "/Program Files/inside.txt" + kSuffix},
       1,
       ""},
      {"a file or a link",
       true,
       kAttrArchive,
       0,
       {"/Program Files" + kSuffix, "/root.txt" + kSuffix, "/zeta/z.txt" + kSuffix},
       0,
       ""},
      {"a directory that cannot be listed",
       true,
       kAttrDirectory,
       EACCES,
       {"/root.txt" + kSuffix, "/zeta/z.txt" + kSuffix},
       0,
       Unread("/Program Files", EACCES)},
  };
  for (const Row& row : rows) {
    MemoryDirectorySearch search;
    search.AddFile("root.txt", 0, kWhen);
    search.AddFile("zeta/z.txt", 0, kWhen);
    if (row.present) {
      if (row.attr & kAttrDirectory) {
        search.AddDirectory("Program Files", row.attr, 0, kWhen);
        search.AddFile("Program Files/inside.txt", 0, kWhen);
      } else {
        search.AddFile("Program Files", 0, kWhen, row.attr);
      }
      if (row.open_error != 0) search.FailOpen("Program Files", row.open_error);
    }
    WalkResult result = WalkMemory(search);
    EXPECT_EQ(EntryLines(result.files, ""), Joined(row.lines)) << row.what;
    const std::vector<std::string> listed = search.listed();
    const std::vector<std::string> attempted = search.attempted();
    EXPECT_EQ(std::count(listed.begin(), listed.end(), "/Program Files"), row.listings) << row.what;
    EXPECT_EQ(std::count(attempted.begin(), attempted.end(), "/Program Files"), 1) << row.what;
    EXPECT_EQ(UnreadText(result.unread), row.unread) << row.what;
  }
}

// Only a word of exactly kAttrDirectory is a subdirectory; a directory with
// any further attribute (read-only, hidden, system, archive, a mount point)
// is a file with the size the search tells, and is never entered.
TEST(WalkDrive, EntersOnlyAPlainDirectory) {
  MemoryDirectorySearch search("/media/usb");
  search.AddDirectory("plain", kAttrDirectory);
  search.AddDirectory("readonly", 17, 0, kWhen);
  search.AddDirectory("hidden", 18, 4096, kWhen);
  search.AddDirectory("system", 20, 0, kWhen);
  search.AddDirectory("archived", 48, 0, kWhen);
  search.AddDirectory("mounted", 0x410, 4096, kWhen);
  for (const char* dir : {"readonly", "hidden", "system", "archived", "mounted"}) {
    search.AddFile(std::string(dir) + "/inside.txt", 0, kWhen);
  }
  search.AddFile("file.txt", 2500, kWhen);
  WalkResult result = WalkMemory(search, 1, kDeepestLevel, "/media/usb/");
  EXPECT_EQ(EntryLines(result.files, "/media/usb"),
            "/media/usb/archived . . . . . 1 KB 2017/10/29 19:04:38\n"
            "/media/usb/file.txt . . . . . 3 KB 2017/10/29 19:04:38\n"
            "/media/usb/hidden . . . . . 5 KB 2017/10/29 19:04:38\n"
            "/media/usb/mounted . . . . . 5 KB 2017/10/29 19:04:38\n"
            "/media/usb/readonly . . . . . 1 KB 2017/10/29 19:04:38\n"
            "/media/usb/system . . . . . 1 KB 2017/10/29 19:04:38\n");
  std::vector<std::int64_t> kbs;
  for (std::size_t i = 0; i < result.files.size(); ++i) kbs.push_back(SizeInKB(result.files[i].size));
  EXPECT_EQ(kbs, (std::vector<std::int64_t>{1, 3, 5, 5, 1, 1}));
  EXPECT_EQ(search.listed(), (std::vector<std::string>{"/", "/plain"}));
  EXPECT_TRUE(result.unread.empty());
}

// Hidden directories and symbolic links are recorded as files and never
// entered, so a link to a directory or a loop of links is harmless, and a
// "Program Files" that is a link is not followed and not missed.
TEST(WalkDrive, RecordsHiddenDirectoriesAndLinksAsFilesWithoutEnteringThem) {
  FixtureTree tree({{".dir/inside.txt", 0, kWhen},
                    {".dir/", 0, kWhen},
                    {"real/r.txt", 0, kWhen},
                    {"real/loop", 0, kWhen, ".."},
                    {"link_dir", 0, kWhen, "real"},
                    {"self", 0, kWhen, "self"},
                    {"Program Files", 0, kWhen, "real"}});
  WalkResult result = WalkTree(tree);
  const std::string& r = tree.root();
  EXPECT_EQ(EntryLines(result.files, r),
            Joined({r + "/.dir" + SuffixOf(LstatSize(tree.Path(".dir"))),
                    r + "/Program Files" + SuffixOf(LstatSize(tree.Path("Program Files"))),
                    r + "/link_dir" + SuffixOf(LstatSize(tree.Path("link_dir"))),
                    r + "/self" + SuffixOf(LstatSize(tree.Path("self"))),
                    r + "/real/loop" + SuffixOf(LstatSize(tree.Path("real/loop"))),
                    r + "/real/r.txt" + kSuffix}));
  EXPECT_TRUE(result.unread.empty()) << UnreadText(result.unread);
}

// A real tmpfs mounted inside the tree, in a child process with a mount
// namespace of its own, so nothing outside the test ever sees it.
TEST(WalkDrive, DoesNotEnterARealMountPoint) {
  FixtureTree tree({{"a.txt", 0, kWhen}, {"mnt/"}, {"z.txt", 0, kWhen}});
  const std::string mnt = tree.Path("mnt");
  std::optional<std::string> got = RunWithOwnMounts([&]() -> std::string {
    if (mount("vorlex-test", mnt.c_str(), "tmpfs", 0, "size=1m") != 0) {
      return std::string("SKIP mount tmpfs: ") + std::strerror(errno);
    }
    int fd = open((mnt + "/inside.txt").c_str(), O_CREAT | O_WRONLY | O_CLOEXEC, 0644);
    if (fd >= 0) close(fd);
    timespec times[2] = {{kWhen, 0}, {kWhen, 0}};
    utimensat(AT_FDCWD, mnt.c_str(), times, 0);
    WalkResult result = WalkTree(tree);
    return "SIZE " + std::to_string(LstatSize(mnt)) + "\n" + EntryLines(result.files, tree.root()) +
           UnreadText(result.unread);
  });
  if (!got) GTEST_SKIP() << "mount namespaces not permitted";
  if (got->rfind("SKIP", 0) == 0) GTEST_SKIP() << *got;
  ASSERT_EQ(got->rfind("SIZE ", 0), 0u) << *got;
  std::size_t newline = got->find('\n');
  std::int64_t mnt_size = std::stoll(got->substr(5, newline - 5));
  const std::string& r = tree.root();
  EXPECT_EQ(got->substr(newline + 1), Joined({r + "/a.txt" + kSuffix,
                                              r + "/mnt" + SuffixOf(mnt_size),
                                              r + "/z.txt" + kSuffix}));
}

// A bind mount of the drive's own device below the root (mount --bind t
// t/sub) is a mount point too: entered, it would make every file of the
// drive its own namesake.
TEST(WalkDrive, DoesNotEnterABindMountOfTheSameDevice) {
  FixtureTree tree({{"a.txt", 0, kWhen}, {"sub/"}, {"z.txt", 0, kWhen}});
  const std::string sub = tree.Path("sub");
  std::optional<std::string> got = RunWithOwnMounts([&]() -> std::string {
    if (mount(tree.root().c_str(), sub.c_str(), nullptr, MS_BIND, nullptr) != 0) {
      return std::string("SKIP bind mount: ") + std::strerror(errno);
    }
    WalkResult result = WalkTree(tree);
    return "SIZE " + std::to_string(LstatSize(sub)) + "\n" + EntryLines(result.files, tree.root()) +
           UnreadText(result.unread);
  });
  if (!got) GTEST_SKIP() << "mount namespaces not permitted";
  if (got->rfind("SKIP", 0) == 0) GTEST_SKIP() << *got;
  ASSERT_EQ(got->rfind("SIZE ", 0), 0u) << *got;
  const std::size_t newline = got->find('\n');
  const std::int64_t sub_size = std::stoll(got->substr(5, newline - 5));
  // The bind mount shows the root's own time, which the walk gives as it is.
  const std::string& r = tree.root();
  const std::string lines = got->substr(newline + 1);
  EXPECT_EQ(lines.find(r + "/sub/"), std::string::npos) << lines;
  EXPECT_NE(lines.find(r + "/sub" + SuffixOf(sub_size).substr(0, 10)), std::string::npos) << lines;
  EXPECT_EQ(std::count(lines.begin(), lines.end(), '\n'), 3) << lines;
}

// Running out of descriptors loses no directory: a thread that cannot open
// one waits for another listing to end and tries again. With room for one
// listing at a time, a deep tree walked on four threads gives what it gives
// without any limit.
TEST(WalkDrive, LosesNothingWhenDescriptorsRunShort) {
  std::vector<FixtureRow> rows;
  std::string deep;
  for (int level = 0; level < 50; ++level) {
    deep += "d" + std::to_string(level) + "/";
    rows.push_back({deep + "a.txt", level, kWhen});
  }
  for (int i = 0; i < 30; ++i) rows.push_back({"wide" + std::to_string(i) + "/b.txt", i, kWhen});
  FixtureTree tree(rows);
  auto walk = [&tree](unsigned threads) {
    WalkResult result = WalkTree(tree, nullptr, threads);
    return EntryLines(result.files, tree.root()) + UnreadText(result.unread);
  };
  const std::string unlimited = walk(4);
  // d0 to d8 hold a file each (d9 and deeper lie past the deepest level).
  ASSERT_EQ(std::count(unlimited.begin(), unlimited.end(), '\n'), 9 + 30);
  for (unsigned threads : {1u, 4u}) {
    SCOPED_TRACE(threads);
    const std::optional<std::string> limited = test::RunInChild(nullptr, [&] {
      // A new descriptor takes the lowest free number below the limit: set
      // the limit just past the second free number, one for the root and
      // one for a directory at a time.
      rlim_t free_numbers = 0;
      rlim_t fd = 0;
      for (; free_numbers < 2; ++fd) free_numbers += fcntl(static_cast<int>(fd), F_GETFD) == -1;
      const rlimit limit{fd, fd};
      if (setrlimit(RLIMIT_NOFILE, &limit) != 0) return std::string("setrlimit failed");
      return walk(threads);
    });
    EXPECT_EQ(limited, unlimited);
  }
}

// A directory that cannot be listed is passed by, with its whole subtree,
// and named with its error.
TEST(WalkDrive, GoesOnPastADirectoryThatCannotBeListed) {
  MemoryDirectorySearch search;
  search.AddFile("A/a.txt", 0, kWhen);
  search.AddFile("A/sub/deep.txt", 0, kWhen);
  search.AddFile("B/b.txt", 0, kWhen);
  search.AddFile("B/sub/x.txt", 0, kWhen);
  search.FailOpen("A", EACCES);
  search.FailOpen("B/sub", EIO);
  WalkResult result = WalkMemory(search);
  EXPECT_EQ(EntryLines(result.files, ""), "/B/b.txt" + kSuffix + "\n");
  EXPECT_EQ(search.attempted(),
            (std::vector<std::string>{"/", "/A", "/B", "/B/sub", "/Program Files"}));
  EXPECT_EQ(UnreadText(result.unread), Unread("/A", EACCES) + Unread("/B/sub", EIO));
  EXPECT_EQ(result.root_error, 0);
}

// The same on a real file system, walked by a user who may not read A (as
// root, in a child that gave root up).
TEST(WalkDrive, GoesOnPastARealUnreadableDirectory) {
  FixtureTree tree({{"A/a.txt", 0, kWhen}, {"B/b.txt", 0, kWhen}});
  MakeReadableByAll(tree.root());
  tree.MakeUnreadable("A");
  std::optional<std::string> got = RunUnprivileged([&tree] {
    WalkResult result = WalkTree(tree);
    return "root error " + std::to_string(result.root_error) + "\n" +
           EntryLines(result.files, tree.root()) + UnreadText(result.unread);
  });
  if (!got) GTEST_SKIP() << "could not give up root";
  EXPECT_EQ(*got, "root error 0\n" + tree.root() + "/B/b.txt" + kSuffix + "\n" +
                      Unread("/A", EACCES));
}

// A listing that fails part way keeps what it read before, subdirectories
// too, and is named with its error; the root as well as below it.
TEST(WalkDrive, KeepsWhatAListingReadBeforeItFailed) {
  for (std::string dir : {"", "D"}) {
    const std::string at = dir.empty() ? "" : dir + "/";
    MemoryDirectorySearch search;
    search.AddFile(at + "a.txt", 0, kWhen);
    search.AddFile(at + "b/inside.txt", 0, kWhen);
    search.AddFile(at + "c.txt", 0, kWhen);
    search.StopAfter(dir, 2);  // a.txt, b
    WalkResult result = WalkMemory(search);
    const std::string shown = dir.empty() ? "" : "/" + dir;
    EXPECT_EQ(EntryLines(result.files, ""),
              Joined({shown + "/a.txt" + kSuffix, shown + "/b/inside.txt" + kSuffix}))
        << "failing in " << shown;
    EXPECT_EQ(UnreadText(result.unread), Unread(dir.empty() ? "/" : shown, EIO));
    EXPECT_EQ(result.root_error, 0);
  }
}

// A root that cannot be opened, or that fails before it gives anything, is
// the walk's error: nothing is recorded and the walk does not end as a walk.
TEST(WalkDrive, ReportsARootThatCannotBeOpened) {
  FixtureTree tree({{"file"}, {"dir/a.txt"}});
  struct Row {
    std::string drive;
    int error;
  };
  const std::vector<Row> rows = {{tree.Path("missing"), ENOENT},
                                 {tree.Path("file"), ENOTDIR},
                                 {tree.Path("file") + "/", ENOTDIR},
                                 {std::string("/tmp\0x", 6), EINVAL}};
  for (const Row& row : rows) {
    auto search = MakePosixDirectorySearch();
    RecordingListener listener;
    WalkResult result = WalkDrive(RequestFor(row.drive), *search, listener);
    EXPECT_EQ(result.root_error, row.error) << row.drive;
    EXPECT_TRUE(result.files.empty()) << row.drive;
    EXPECT_TRUE(listener.finished.empty()) << row.drive;
  }

  MemoryDirectorySearch refused("/media/usb");
  refused.AddFile("a.txt");
  refused.FailOpen("", EACCES);
  MemoryDirectorySearch elsewhere("/media/usb");
  elsewhere.AddFile("a.txt");
  MemoryDirectorySearch failing("/media/usb");
  failing.AddFile("a.txt");
  failing.StopAfter("", 0);
  for (auto [search, error] : {std::pair{&refused, EACCES}, std::pair{&elsewhere, ENOENT},
                               std::pair{&failing, EIO}}) {
    RecordingListener listener;
    const std::string drive = search == &elsewhere ? "/media/other" : "/media/usb";
    WalkResult result = WalkDrive(RequestFor(drive, 2), *search, listener);
    EXPECT_EQ(result.root_error, error);
    EXPECT_TRUE(result.files.empty());
    EXPECT_TRUE(result.unread.empty());
    EXPECT_TRUE(listener.finished.empty());
    EXPECT_LE(search->attempted().size(), 1u) << "nothing below the root is looked at";
  }
}

// No fixed number of subdirectories per directory.
TEST(WalkDrive, VisitsEverySubdirectoryOfAWideDirectory) {
  std::vector<FixtureRow> rows;
  std::vector<std::string> dirs;
  for (int i = 0; i < 120; ++i) {
    std::string dir = std::string(i < 10 ? "d00" : i < 100 ? "d0" : "d") + std::to_string(i);
    rows.push_back({dir + "/f", 0, kWhen});
    dirs.push_back(dir);
  }
  FixtureTree tree(rows);
  WalkResult result = WalkTree(tree);
  std::vector<std::string> expected;
  for (const std::string& dir : dirs) expected.push_back(tree.root() + "/" + dir + "/f" + kSuffix);
  EXPECT_EQ(EntryLines(result.files, tree.root()), Joined(expected));
}

// With one thread, the listings follow the walk: a directory lists only its
// own subdirectories, each subtree whole before the next.
TEST(WalkDrive, VisitsOnlyTheSubdirectoriesOfTheDirectoryItself) {
  MemoryDirectorySearch search;
  for (const char* path : {"a/x/fx", "a/y/fy", "a/z/fz", "b/w/fw"}) search.AddFile(path, 0, kWhen);
  WalkResult result = WalkMemory(search);
  EXPECT_EQ(search.attempted(), (std::vector<std::string>{"/", "/a", "/a/x", "/a/y", "/a/z", "/b",
                                                          "/b/w", "/Program Files"}));
  EXPECT_EQ(EntryLines(result.files, ""), Joined({"/a/x/fx" + kSuffix, "/a/y/fy" + kSuffix,
                                                  "/a/z/fz" + kSuffix, "/b/w/fw" + kSuffix}));
}

// Names are kept byte for byte (blanks, line breaks, bytes that are not
// UTF-8, the longest name allowed); lines show control bytes as "?". Sizes
// beyond 4 GiB count in full.
TEST(WalkDrive, KeepsOddNamesAndHugeSizes) {
  const std::string long_name(255, 'L');
  const std::string newline_dir = "new\nline dir";
  const std::int64_t five_gib = std::int64_t{5} << 30;
  FixtureTree tree({{"with  two blanks.txt", 0, kWhen},
                    {"line\nbreak", 0, kWhen},
                    {"bad \xff\xfe utf8", 0, kWhen},
                    {long_name, 0, kWhen},
                    {"several.dots.in.name", 0, kWhen},
                    {"huge.bin", five_gib, kWhen},
                    {newline_dir + "/inside", 0, kWhen}});
  WalkResult result = WalkTree(tree);
  const std::string& r = tree.root();
  EXPECT_EQ(EntryLines(result.files, r),
            Joined({r + "/" + long_name + kSuffix,
                    r + "/bad \xff\xfe utf8" + kSuffix,
                    r + "/huge.bin . . 5242881 KB 2017/10/29 19:04:38",
                    r + "/line?break" + kSuffix,
                    r + "/several.dots.in.name" + kSuffix,
                    r + "/with  two blanks.txt" + kSuffix,
                    r + "/new?line dir/inside" + kSuffix}));
  EXPECT_EQ(FileNames(result.files),
            (std::vector<std::string>{long_name, "bad \xff\xfe utf8", "huge.bin", "line\nbreak",
                                      "several.dots.in.name", "with  two blanks.txt", "inside"}));
  ASSERT_EQ(result.files.size(), 7u);
  EXPECT_EQ(result.files[2].size, five_gib);
  EXPECT_EQ(SizeInKB(result.files[2].size), 5242881);
  std::string path;
  result.files.AppendDirectoryPath(result.files.DirectoryOf(6), path);
  EXPECT_EQ(path, "/" + newline_dir);
}

// Each walk starts afresh: nothing of an earlier, larger walk remains, also
// when the same search walks again or walks another root.
TEST(WalkDrive, StartsEveryWalkAfresh) {
  MemoryDirectorySearch big;
  for (const char* path : {"a", "b", "c/d", "c/e"}) big.AddFile(path, 5000, kWhen);
  MemoryDirectorySearch small;
  small.AddFile("only", 0, kWhen);
  RecordingListener listener;
  ASSERT_EQ(WalkDrive(RequestFor("/"), big, listener).files.size(), 4u);
  WalkResult second = WalkDrive(RequestFor("/"), small, listener);
  EXPECT_EQ(EntryLines(second.files, ""), "/only" + kSuffix + "\n");
  EXPECT_EQ(FileNames(second.files), std::vector<std::string>{"only"});
  EXPECT_EQ(listener.finished, (std::vector<std::int64_t>{4, 1}));

  FixtureTree large({{"x/1"}, {"x/2"}, {"y"}});
  FixtureTree other({{"z", 0, kWhen}});
  auto search = MakePosixDirectorySearch();
  ASSERT_EQ(WalkDrive(RequestFor(large.root()), *search, listener).files.size(), 3u);
  WalkResult again = WalkDrive(RequestFor(other.root()), *search, listener);
  EXPECT_EQ(EntryLines(again.files, other.root()), other.root() + "/z" + kSuffix + "\n");
}

}  // namespace
}  // namespace vorlex
