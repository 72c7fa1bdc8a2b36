#include "walk/tree_walk.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "model/entry_text.h"
#include "model/scan_request.h"
#include "tests/support/child_process.h"
#include "tests/support/fixture_tree.h"
#include "tests/support/forwarding_search.h"
#include "tests/support/memory_directory_search.h"
#include "tests/support/own_mounts.h"
#include "tests/support/unprivileged.h"
#include "tests/walk/walk_test_util.h"
#include "walk/posix_directory_search.h"

namespace vorlex {
namespace {

using test::AllFacts;
using test::EntryLines;
using test::FileNames;
using test::FixtureRow;
using test::FixtureTree;
using test::Joined;
using test::LstatSize;
using test::MakeReadableByAll;
using test::MemoryDirectorySearch;
using test::RecordingListener;
using test::RunUnprivileged;
using test::RunWithOwnMounts;
using test::UnreadText;
using test::UtcSeconds;

const std::int64_t kWhen = UtcSeconds(2017, 10, 29, 19, 4, 38);
// The suffix of an empty file written at kWhen.
const std::string kSuffix = " . . . . . 1 KB 2017/10/29 19:04:38";

// The suffix of a file of `size` bytes written at kWhen.
std::string SuffixOf(std::int64_t size) {
  LocalZone zone;
  return FormatEntrySuffix(size, kWhen, zone);
}

// A request to walk `drive` with `threads` threads (0: one per core, at most 8) down to
// `depth` names below the root.
ScanRequest RequestFor(std::string_view drive, unsigned threads = 0, int depth = kDeepestLevel) {
  ScanRequest request = MakeScanRequest(drive, CivilTime{});
  request.Threads = threads;
  request.Depth = depth;
  return request;
}

// Walks the fixture tree with the POSIX search, the tree's root as drive.
// The search lives as long as the result reads facts with it.
struct RealWalk {
  std::unique_ptr<DirectorySearch> search = MakePosixDirectorySearch();
  WalkResult result;
};
RealWalk WalkTree(const FixtureTree& tree, WalkListener* listener = nullptr, unsigned threads = 0,
                  PosixSearchOptions options = {}) {
  RealWalk walk;
  walk.search = MakePosixDirectorySearch(options);
  RecordingListener ignored;
  walk.result = WalkDrive(RequestFor(tree.root() + "/", threads), *walk.search,
                          listener != nullptr ? *listener : ignored);
  return walk;
}

// Walks the memory tree; one thread unless told, so that the order of the
// search's listings is the walk's.
WalkResult WalkMemory(MemoryDirectorySearch& search, unsigned threads = 1,
                      int depth = kDeepestLevel, std::string_view drive = "/") {
  RecordingListener listener;
  return WalkDrive(RequestFor(drive, threads, depth), search, listener);
}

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
  RealWalk real = WalkTree(tree, &listener, 1);
  EXPECT_EQ(EntryLines(real.result, tree.root()), expected_lines(tree.root()));
  EXPECT_EQ(FileNames(real.result.files), names);
  EXPECT_TRUE(real.result.unread.empty());
  EXPECT_EQ(real.result.root_error, 0);
  EXPECT_FALSE(real.result.stopped);
  // One report after each listing: the root, A, AA, AB, B, B2 and empty;
  // then the end, once.
  const std::vector<std::pair<std::int64_t, std::int64_t>> progress = {
      {2, 1}, {4, 2}, {5, 3}, {6, 4}, {8, 5}, {9, 6}, {9, 7}};
  EXPECT_EQ(listener.progress, progress);
  EXPECT_EQ(listener.finished, std::vector<std::int64_t>{9});

  for (unsigned threads : {1u, 3u}) {
    WalkResult walked = WalkMemory(memory, threads);
    EXPECT_EQ(EntryLines(walked, ""), expected_lines("")) << threads << " threads";
    EXPECT_EQ(FileNames(walked.files), names) << threads << " threads";
  }
}

// The listener hears the walk's progress on the thread that walks, with
// counts that only grow, and its end once, with the number of files; the
// other threads list directories too but stay silent.
TEST(WalkDrive, TellsProgressOnTheCallingThreadAndTheEndOnce) {
  test::GatedSearch search;
  // The walking thread and the others both list some.
  search.Both(2);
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
  // The last count told is the whole walk's, whichever thread listed last.
  EXPECT_EQ(listener.progress.back(), std::make_pair(std::int64_t{1600}, std::int64_t{1 + 40 + 1600}));
  EXPECT_EQ(listener.finished, std::vector<std::int64_t>{1600});
  for (std::thread::id id : listener.threads) EXPECT_EQ(id, std::this_thread::get_id());
}

// A walk whose every listing another thread made still tells its counts
// before its end: a drive of one directory, whose listing any of the
// threads may take.
TEST(WalkDrive, TellsTheCountsBeforeTheEndWhoeverListed) {
  test::MemoryDirectorySearch search;
  for (int i = 0; i < 5; ++i) search.AddFile("f" + std::to_string(i), 1, kWhen);
  for (int walk = 0; walk < 20; ++walk) {
    RecordingListener listener;
    WalkDrive(RequestFor("/", 4), search, listener);
    ASSERT_EQ(listener.progress, (std::vector<std::pair<std::int64_t, std::int64_t>>{{5, 1}}))
        << "walk " << walk;
    ASSERT_EQ(listener.finished, std::vector<std::int64_t>{5});
  }
}

// Files nine names below the root count; those ten below do not, and no
// directory ten below is opened; the directories the depth left unentered
// are counted.
TEST(WalkDrive, RecordsDepthNineButNotDepthTen) {
  const std::string nine = "1/2/3/4/5/6/7/8/9";
  FixtureTree tree({{"1/f1", 0, kWhen},
                    {nine + "/f9", 0, kWhen},
                    {nine + "/10/f10", 0, kWhen},
                    {nine + "/10/11/f11", 0, kWhen}});
  RealWalk real = WalkTree(tree);
  EXPECT_EQ(EntryLines(real.result, tree.root()),
            Joined({tree.root() + "/1/f1" + kSuffix, tree.root() + "/" + nine + "/f9" + kSuffix}));
  EXPECT_EQ(real.result.left_by_depth, 1);

  MemoryDirectorySearch search;
  search.AddFile(nine + "/f9");
  search.AddFile(nine + "/10/f10");
  WalkMemory(search);
  ASSERT_EQ(search.listed().size(), 10u);
  EXPECT_EQ(search.listed()[9], "/" + nine);
  for (const std::string& path : search.attempted()) {
    EXPECT_EQ(path.find("/10"), std::string::npos) << path << " was opened";
  }
}

// A request for another depth records files down to that many names below
// the root; 0 records the root's files alone and opens nothing else (but
// the root's path once more when the facts are read, which checks that it
// still leads to the root).
TEST(WalkDrive, FollowsTheRequestedDepth) {
  struct Row {
    int depth;
    std::vector<std::string> files;
    std::vector<std::string> listed;
    std::int64_t left;
  };
  const std::vector<Row> rows = {
      {-1, {"/f0"}, {"/"}, 2},
      {0, {"/f0"}, {"/"}, 2},
      {1, {"/f0", "/Program Files/p1", "/a/f1"}, {"/", "/Program Files", "/a"}, 1},
      {2,
       {"/f0", "/Program Files/p1", "/a/f1", "/a/b/f2"},
       {"/", "/Program Files", "/a", "/a/b"},
       1},
      {9,
       {"/f0", "/Program Files/p1", "/a/f1", "/a/b/f2", "/a/b/c/f3"},
       {"/", "/Program Files", "/a", "/a/b", "/a/b/c"},
       0},
  };
  for (const Row& row : rows) {
    MemoryDirectorySearch fresh;
    for (const char* path : {"f0", "a/f1", "a/b/f2", "a/b/c/f3", "Program Files/p1"}) {
      fresh.AddFile(path, 0, kWhen);
    }
    WalkResult result = WalkMemory(fresh, 1, row.depth);
    std::vector<std::string> lines;
    for (const std::string& file : row.files) lines.push_back(file + kSuffix);
    EXPECT_EQ(EntryLines(result, ""), Joined(lines)) << "depth " << row.depth;
    EXPECT_EQ(fresh.listed(), row.listed) << "depth " << row.depth;
    std::vector<std::string> opened = row.listed;
    opened.push_back("/");
    EXPECT_EQ(fresh.attempted(), opened) << "depth " << row.depth << ": only those opened";
    EXPECT_EQ(result.left_by_depth, row.left) << "depth " << row.depth;
  }
}

// A request may leave out files below a size and names that match a
// pattern; an excluded directory is not entered, "Program Files" included.
// Hidden directories are recorded as files unless the request enters them.
TEST(WalkDrive, LeavesOutWhatTheRequestExcludes) {
  struct Row {
    const char* what;
    std::int64_t min_size;
    std::vector<std::string> exclude;
    bool hidden;
    std::vector<std::string> files;
    std::vector<std::string> listed;
  };
  // Walk order: the root's files, then "Program Files", cache and src (in
  // byte order of their names), src's files before its subdirectories.
  const std::vector<std::string> every_dir = {"/", "/Program Files", "/cache", "/src"};
  const std::vector<Row> rows = {
      {"nothing",
       0,
       {},
       false,
       {"/.bashrc", "/big.iso", "/small.txt", "/Program Files/p.exe", "/cache/c.txt",
        "/src/.git", "/src/main.c"},
       every_dir},
      {"below 100 bytes",
       100,
       {},
       false,
       {"/big.iso", "/Program Files/p.exe", "/src/.git", "/src/main.c"},
       every_dir},
      {"a directory and a glob",
       0,
       {"cache", "*.txt"},
       false,
       {"/.bashrc", "/big.iso", "/Program Files/p.exe", "/src/.git", "/src/main.c"},
       {"/", "/Program Files", "/src"}},
      {"leading dots match *",
       0,
       {".*"},
       false,
       {"/big.iso", "/small.txt", "/Program Files/p.exe", "/cache/c.txt", "/src/main.c"},
       every_dir},
      {"Program Files",
       0,
       {"Program*"},
       false,
       {"/.bashrc", "/big.iso", "/small.txt", "/cache/c.txt", "/src/.git", "/src/main.c"},
       {"/", "/cache", "/src"}},
      {"hidden directories entered",
       0,
       {},
       true,
       {"/.bashrc", "/big.iso", "/small.txt", "/Program Files/p.exe", "/cache/c.txt",
        "/src/main.c", "/src/.git/HEAD"},
       {"/", "/Program Files", "/cache", "/src", "/src/.git"}},
  };
  for (const Row& row : rows) {
    MemoryDirectorySearch search;
    search.AddFile(".bashrc", 10, kWhen);
    search.AddFile("big.iso", std::int64_t{5} << 32, kWhen);
    search.AddFile("small.txt", 99, kWhen);
    search.AddFile("Program Files/p.exe", 100, kWhen);
    search.AddFile("cache/c.txt", 0, kWhen);
    search.AddDirectory("src/.git", EntryKind::Directory, 4096, kWhen);
    search.AddFile("src/.git/HEAD", 41, kWhen);
    search.AddFile("src/main.c", 1000, kWhen);
    ScanRequest request = RequestFor("/", 1);
    request.MinSize = row.min_size;
    request.Exclude = row.exclude;
    request.Hidden = row.hidden;
    RecordingListener listener;
    WalkResult result = WalkDrive(request, search, listener);
    std::vector<std::string> paths;
    for (std::size_t f = 0; f < result.files.size(); ++f) {
      std::string path;
      result.files.AppendFilePath(f, path);
      paths.push_back(path);
    }
    EXPECT_EQ(paths, row.files) << row.what;
    EXPECT_EQ(search.listed(), row.listed) << row.what;
    // A least size needs every file's facts, read once, with the walk.
    EXPECT_EQ(search.facts_read().size(), row.min_size > 0 ? 7u : 0u) << row.what;
  }
}

// "Program Files" at the root is a directory like any other: entered when
// it is a plain directory, once; recorded as a file and never entered when
// it is a file, a link or a mount point; named when it cannot be opened.
// A root whose listing failed before it gave the name still has it walked.
TEST(WalkDrive, TreatsProgramFilesLikeAnyDirectoryAndNeverTwice) {
  struct Row {
    const char* what;
    std::optional<EntryKind> kind;
    int open_error;
    bool root_stops_early;
    std::vector<std::string> lines;
    std::string unread;
    bool entered = false;
  };
  const std::string inside = "/Program Files/inside.txt" + kSuffix;
  const std::vector<Row> rows = {
      {"absent", std::nullopt, 0, false, {"/root.txt" + kSuffix, "/zeta/z.txt" + kSuffix}, ""},
      {"a plain directory",
       EntryKind::Directory,
       0,
       false,
       {"/root.txt" + kSuffix, inside, "/zeta/z.txt" + kSuffix},
       "",
       true},
      {"a file",
       EntryKind::File,
       0,
       false,
       {"/Program Files" + kSuffix, "/root.txt" + kSuffix, "/zeta/z.txt" + kSuffix},
       ""},
      {"a link",
       EntryKind::Link,
       0,
       false,
       {"/Program Files" + kSuffix, "/root.txt" + kSuffix, "/zeta/z.txt" + kSuffix},
       ""},
      {"a mount point",
       EntryKind::MountPoint,
       0,
       false,
       {"/Program Files" + kSuffix, "/root.txt" + kSuffix, "/zeta/z.txt" + kSuffix},
       ""},
      {"a directory that cannot be opened",
       EntryKind::Directory,
       EACCES,
       false,
       {"/root.txt" + kSuffix, "/zeta/z.txt" + kSuffix},
       Unread("/Program Files", EACCES)},
      {"not listed, the root's listing failing first",
       EntryKind::Directory,
       0,
       true,
       {"/A.txt" + kSuffix, "/Program Files/inside.txt" + kSuffix},
       Unread("/", EIO),
       true},
  };
  for (const Row& row : rows) {
    MemoryDirectorySearch search;
    search.AddFile("root.txt", 0, kWhen);
    search.AddFile("zeta/z.txt", 0, kWhen);
    if (row.kind == EntryKind::Directory || row.kind == EntryKind::MountPoint) {
      search.AddDirectory("Program Files", *row.kind, 0, kWhen);
      search.AddFile("Program Files/inside.txt", 0, kWhen);
    } else if (row.kind) {
      search.AddFile("Program Files", 0, kWhen, *row.kind);
    }
    if (row.open_error != 0) search.FailOpen("Program Files", row.open_error);
    // The root's listing gives A.txt, then fails before "Program Files".
    if (row.root_stops_early) {
      search.AddFile("A.txt", 0, kWhen);
      search.StopAfter("", 1);
    }
    WalkResult result = WalkMemory(search);
    EXPECT_EQ(EntryLines(result, ""), Joined(row.lines)) << row.what;
    const std::vector<std::string> listed = search.listed();
    EXPECT_EQ(std::count(listed.begin(), listed.end(), "/Program Files"), row.entered ? 1 : 0)
        << row.what;
    EXPECT_EQ(UnreadText(result.unread), row.unread) << row.what;
  }
}

// Only a plain directory is entered; a hidden directory, a mount point and
// a link are files with the size they have, and are never entered. The
// request may enter hidden directories.
TEST(WalkDrive, RecordsWhatItDoesNotEnterAsFiles) {
  for (bool hidden : {false, true}) {
    MemoryDirectorySearch search("/media/usb");
    search.AddDirectory("plain");
    search.AddDirectory(".hidden", EntryKind::Directory, 4096, kWhen);
    search.AddDirectory("mounted", EntryKind::MountPoint, 4096, kWhen);
    for (const char* dir : {"plain", ".hidden", "mounted"}) {
      search.AddFile(std::string(dir) + "/inside.txt", 0, kWhen);
    }
    search.AddFile("link", 9, kWhen, EntryKind::Link);
    search.AddFile("file.txt", 2500, kWhen);
    ScanRequest request = RequestFor("/media/usb/", 1);
    request.Hidden = hidden;
    RecordingListener listener;
    WalkResult result = WalkDrive(request, search, listener);
    std::vector<std::string> lines = {"/media/usb/file.txt . . . . . 3 KB 2017/10/29 19:04:38",
                                      "/media/usb/link . . . . . 1 KB 2017/10/29 19:04:38",
                                      "/media/usb/mounted . . . . . 5 KB 2017/10/29 19:04:38",
                                      "/media/usb/plain/inside.txt" + kSuffix};
    if (hidden) {
      lines.insert(lines.begin() + 3, "/media/usb/.hidden/inside.txt" + kSuffix);
    } else {
      lines.insert(lines.begin(), "/media/usb/.hidden . . . . . 5 KB 2017/10/29 19:04:38");
    }
    EXPECT_EQ(EntryLines(result, "/media/usb"), Joined(lines)) << "hidden " << hidden;
    const std::vector<std::string> listed = hidden
                                                ? std::vector<std::string>{"/", "/.hidden", "/plain"}
                                                : std::vector<std::string>{"/", "/plain"};
    EXPECT_EQ(search.listed(), listed);
    EXPECT_TRUE(result.unread.empty());
  }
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
  RealWalk walk = WalkTree(tree);
  const std::string& r = tree.root();
  EXPECT_EQ(EntryLines(walk.result, r),
            Joined({r + "/.dir" + SuffixOf(LstatSize(tree.Path(".dir"))),
                    r + "/Program Files" + SuffixOf(LstatSize(tree.Path("Program Files"))),
                    r + "/link_dir" + SuffixOf(LstatSize(tree.Path("link_dir"))),
                    r + "/self" + SuffixOf(LstatSize(tree.Path("self"))),
                    r + "/real/loop" + SuffixOf(LstatSize(tree.Path("real/loop"))),
                    r + "/real/r.txt" + kSuffix}));
  EXPECT_TRUE(walk.result.unread.empty()) << UnreadText(walk.result.unread);
}

// A file system that gives no entry types (d_type DT_UNKNOWN) is walked as
// one that does: each entry's kind comes from statx instead, with the same
// table and facts, links, fifos and hidden directories included.
TEST(WalkDrive, WalksAFileSystemWithoutEntryTypesTheSame) {
  FixtureTree tree({{"a.txt", 10, kWhen},
                    {".hid/in.txt", 1, kWhen},
                    {"Dir/sub/deep.txt", 7, kWhen},
                    {"Dir/b.txt", 3, kWhen},
                    {"link", 0, kWhen, "Dir"},
                    {"Program Files/p.dll", 5, kWhen}});
  ASSERT_EQ(mkfifo(tree.Path("Dir/fifo").c_str(), 0644), 0);
  std::string with_types;
  for (bool ignore_types : {false, true}) {
    auto search = MakePosixDirectorySearch({.ignore_entry_types = ignore_types});
    RecordingListener listener;
    WalkResult result = WalkDrive(RequestFor(tree.root(), 2), *search, listener);
    const std::string facts = test::FactsText(result);
    if (!ignore_types) {
      with_types = facts;
      ASSERT_EQ(result.files.size(), 7u) << facts;
    } else {
      EXPECT_EQ(facts, with_types);
    }
  }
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
    RealWalk walk = WalkTree(tree);
    return "SIZE " + std::to_string(LstatSize(mnt)) + "\n" + EntryLines(walk.result, tree.root()) +
           UnreadText(walk.result.unread);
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

// In a private mount namespace: mounts a tmpfs of `options` at `fs` and
// makes sure the POSIX search can watch it for moves. "" when it can, or
// "SKIP " and why not.
std::string MountWatchableTmpfs(const std::string& fs, const char* options) {
  if (mount("vorlex-test", fs.c_str(), "tmpfs", 0, options) != 0) {
    return std::string("SKIP mount tmpfs: ") + std::strerror(errno);
  }
  const std::unique_ptr<MoveWatch> watch = MakePosixDirectorySearch()->WatchMoves();
  const int root = open(fs.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  const bool watching = watch != nullptr && watch->Add(root);
  close(root);
  return watching ? "" : "SKIP no watch of moves here (fanotify needs root)";
}

// The POSIX search, with or without the watch of moves, counting the
// directories opened and the looks at names that check kept handles.
struct CountingSearch final : test::ForwardingSearch {
  explicit CountingSearch(bool watch)
      : ForwardingSearch(MakePosixDirectorySearch({.watch_moves = watch})) {}
  DirectoryHandle Open(DirectoryHandle parent, const char* path) override {
    ++opens;
    return ForwardingSearch::Open(parent, path);
  }
  int Identify(DirectoryHandle dir, const char* name, FileIdentity& identity) override {
    ++looks;
    return ForwardingSearch::Identify(dir, name, identity);
  }
  std::atomic<int> opens{0};
  std::atomic<int> looks{0};
};

// The POSIX search watching a file system of the test's own (a tmpfs in a
// private mount namespace), where the process may: while nothing moves, or
// files alone come and go, no kept handle is looked at; a directory moved
// out of the root after the walk, or a mount made over one, is seen, and
// its files are unread exactly as where every kept handle is looked at.
TEST(WalkDrive, WatchesItsFileSystemForMovedDirectories) {
  FixtureTree tree({{"fs/"}});
  const std::string fs = tree.Path("fs");
  std::optional<std::string> got = RunWithOwnMounts([&]() -> std::string {
    if (const std::string skip = MountWatchableTmpfs(fs, "size=1m"); !skip.empty()) return skip;
    for (const char* dir : {"/root", "/root/a", "/root/b", "/root/b/deep", "/outside"}) {
      mkdir((fs + dir).c_str(), 0755);
    }
    for (const char* file : {"/root/a/same", "/root/b/same", "/root/b/deep/same"}) {
      const int fd = open((fs + file).c_str(), O_CREAT | O_WRONLY | O_CLOEXEC, 0644);
      if (fd >= 0) close(fd);
    }
    const std::string root = fs + "/root";
    std::string out;
    for (const std::string change : {"nothing", "files", "moved", "mounted"}) {
      for (const bool watch : {false, true}) {
        CountingSearch search(watch);
        RecordingListener listener;
        WalkResult result = WalkDrive(RequestFor(root, 2), search, listener);
        const int looks = search.looks.load();
        if (change == "moved") rename((root + "/b").c_str(), (fs + "/outside/b").c_str());
        if (change == "mounted") mount("vorlex-over", (root + "/b").c_str(), "tmpfs", 0, "size=1m");
        // Files come and go elsewhere on the drive: no directory moves.
        // Several, so that one read of the watch meets several events.
        for (int i = 0; change == "files" && i < 5; ++i) {
          const std::string x = fs + "/outside/x" + std::to_string(i);
          const int fd = open(x.c_str(), O_CREAT | O_WRONLY | O_CLOEXEC, 0644);
          if (fd >= 0) close(fd);
          rename(x.c_str(), (x + "-renamed").c_str());
          unlink((x + "-renamed").c_str());
        }
        const std::string facts = test::FactsText(result);
        out += change + (watch ? " watched" : "") + (search.looks > looks ? ", looked\n" : "\n");
        for (std::size_t at = 0; at < facts.size();) {
          const std::size_t end = facts.find('\n', at);
          const std::string line = facts.substr(at, end - at);
          out += line.substr(0, line.rfind('|')) + "\n";  // no time
          at = end + 1;
        }
        if (change == "moved") rename((fs + "/outside/b").c_str(), (root + "/b").c_str());
        if (change == "mounted") umount((root + "/b").c_str());
      }
    }
    return out;
  });
  if (!got) GTEST_SKIP() << "mount namespaces not permitted";
  if (got->rfind("SKIP", 0) == 0) GTEST_SKIP() << *got;
  const std::string in_place = "/a|same|0\n/b|same|0\n/b/deep|same|0\n";
  const std::string moved = "/a|same|0\n/b|same|-1\n/b/deep|same|-1\n";
  EXPECT_EQ(*got, "nothing, looked\n" + in_place + "nothing watched\n" + in_place +
                      "files, looked\n" + in_place + "files watched\n" + in_place +
                      "moved, looked\n" + moved + "moved watched, looked\n" + moved +
                      "mounted, looked\n" + moved + "mounted watched, looked\n" + moved);
}

// The same on a drive of more directories than the budget keeps: with the
// watch, the files of those let go are read by their paths below a kept
// handle, with nothing opened again; the facts are those read without it.
TEST(WalkDrive, ReadsFactsBelowAKeptHandleWhileWatched) {
  FixtureTree tree({{"fs/"}});
  const std::string fs = tree.Path("fs");
  std::optional<std::string> got = RunWithOwnMounts([&]() -> std::string {
    if (const std::string skip = MountWatchableTmpfs(fs, "size=4m"); !skip.empty()) return skip;
    const std::string root = fs + "/root";
    mkdir(root.c_str(), 0755);
    for (int d = 0; d < 90; ++d) {
      const std::string dir = root + "/p" + std::to_string(d);
      for (const std::string sub : {"", "/q", "/q/r"}) mkdir((dir + sub).c_str(), 0755);
      for (const std::string file : {"/same", "/q/r/same"}) {
        const int fd = open((dir + file).c_str(), O_CREAT | O_WRONLY | O_CLOEXEC, 0644);
        if (fd >= 0) {
          if (ftruncate(fd, d) != 0) return "SKIP ftruncate";
          close(fd);
        }
      }
    }
    std::string out;
    for (const bool watch : {false, true}) {
      CountingSearch search(watch);
      DescriptorBudget budget(64);
      RecordingListener listener;
      WalkResult result = WalkDrive(RequestFor(root, 2), search, listener, {}, &budget);
      const int opens = search.opens.load();
      out += test::FactsText(result);
      out += std::string(watch ? "watched" : "unwatched") +
             (search.opens > opens ? ", opened again\n" : "\n");
    }
    return out;
  });
  if (!got) GTEST_SKIP() << "mount namespaces not permitted";
  if (got->rfind("SKIP", 0) == 0) GTEST_SKIP() << *got;
  const std::size_t half = got->find("unwatched, opened again\n");
  ASSERT_NE(half, std::string::npos) << *got;
  const std::string facts = got->substr(0, half);
  EXPECT_EQ(*got, facts + "unwatched, opened again\n" + facts + "watched\n");
  EXPECT_NE(facts.find("/p89/q/r|same|89|"), std::string::npos);
}

// Mounts named "Program Files" at the root, a bind mount of the drive's own
// device below the root (mount --bind t t/sub) and a mount at the deepest
// level are mount points: recorded as files, never entered. Entered, the
// bind mount would make every file of the drive its own namesake.
TEST(WalkDrive, RecordsEveryKindOfMountPointWithoutEnteringIt) {
  FixtureTree tree({{"a.txt", 0, kWhen},
                    {"Program Files/"},
                    {"sub/"},
                    {"1/2/3/4/5/6/7/8/9/deepest/"},
                    {"z.txt", 0, kWhen}});
  const std::string& r = tree.root();
  std::optional<std::string> got = RunWithOwnMounts([&]() -> std::string {
    if (mount("vorlex-test", tree.Path("Program Files").c_str(), "tmpfs", 0, "size=1m") != 0) {
      return std::string("SKIP mount tmpfs: ") + std::strerror(errno);
    }
    if (mount(r.c_str(), tree.Path("sub").c_str(), nullptr, MS_BIND, nullptr) != 0 ||
        mount(r.c_str(), tree.Path("1/2/3/4/5/6/7/8/9/deepest").c_str(), nullptr, MS_BIND,
              nullptr) != 0) {
      return std::string("SKIP bind mount: ") + std::strerror(errno);
    }
    for (const char* inside : {"Program Files/p.exe"}) {
      const int fd = open(tree.Path(inside).c_str(), O_CREAT | O_WRONLY | O_CLOEXEC, 0644);
      if (fd >= 0) close(fd);
    }
    RealWalk walk = WalkTree(tree);
    std::string paths;
    for (std::size_t f = 0; f < walk.result.files.size(); ++f) {
      walk.result.files.AppendFilePath(f, paths);
      paths += '\n';
    }
    return paths + UnreadText(walk.result.unread);
  });
  if (!got) GTEST_SKIP() << "mount namespaces not permitted";
  if (got->rfind("SKIP", 0) == 0) GTEST_SKIP() << *got;
  EXPECT_EQ(*got, "/Program Files\n/a.txt\n/sub\n/z.txt\n/1/2/3/4/5/6/7/8/9/deepest\n");
}

// Running out of descriptors loses no directory: a thread that cannot open
// one gives back kept descriptors or waits for another task and tries
// again. With room for the root and one directory at a time, a deep tree
// walked on four threads gives what it gives without any limit, its facts
// included; so it does with a directory's subdirectories opened together
// (more than one batch of them) or one by one.
TEST(WalkDrive, LosesNothingWhenDescriptorsRunShort) {
  std::vector<FixtureRow> rows;
  std::string deep;
  for (int level = 0; level < 50; ++level) {
    deep += "d" + std::to_string(level) + "/";
    rows.push_back({deep + "a.txt", level, kWhen});
  }
  for (int i = 0; i < 100; ++i) rows.push_back({"wide" + std::to_string(i) + "/b.txt", i, kWhen});
  FixtureTree tree(rows);
  auto walk = [&tree](unsigned threads, bool batch) {
    RealWalk walked = WalkTree(tree, nullptr, threads, {.batch_calls = batch});
    return EntryLines(walked.result, tree.root()) + UnreadText(walked.result.unread);
  };
  const std::string unlimited = walk(4, false);
  // d0 to d8 hold a file each (d9 and deeper lie past the deepest level).
  ASSERT_EQ(std::count(unlimited.begin(), unlimited.end(), '\n'), 9 + 100);
  EXPECT_EQ(walk(4, true), unlimited);
  // Budgets smaller than a listing's subdirectories under a roomy limit:
  // they are opened together as far as the budget goes.
  for (std::size_t budget : {2u, 40u}) {
    auto search = MakePosixDirectorySearch();
    DescriptorBudget descriptors(budget);
    RecordingListener listener;
    const WalkResult result =
        WalkDrive(RequestFor(tree.root() + "/", 4), *search, listener, {}, &descriptors);
    EXPECT_EQ(EntryLines(result, tree.root()) + UnreadText(result.unread), unlimited) << budget;
  }
  for (const auto& [threads, batch] : {std::pair{1u, true}, {4u, true}, {4u, false}}) {
    SCOPED_TRACE(testing::Message() << threads << " threads, batched " << batch);
    const std::optional<std::string> limited = test::RunInChild(nullptr, [&] {
      // A new descriptor takes the lowest free number below the limit: set
      // the limit just past the second free number, one for the root and
      // one for a directory at a time.
      rlim_t free_numbers = 0;
      rlim_t fd = 0;
      for (; free_numbers < 2; ++fd) free_numbers += fcntl(static_cast<int>(fd), F_GETFD) == -1;
      const rlimit limit{fd, fd};
      if (setrlimit(RLIMIT_NOFILE, &limit) != 0) return std::string("setrlimit failed");
      return walk(threads, batch);
    });
    EXPECT_EQ(limited, unlimited);
  }
}

// However few handles the search lets a walk hold, it holds no more, and it
// walks and reads the same: directories it could not keep are opened again
// from their nearest kept ancestor, on the first read of the facts and on
// any later one. Nothing stays open once the facts are read.
TEST(WalkDrive, HoldsNoMoreHandlesThanItsBudget) {
  auto fill = [](MemoryDirectorySearch& search) {
    for (int a = 0; a < 6; ++a) {
      for (int b = 0; b < 6; ++b) {
        for (int c = 0; c < 3; ++c) {
          search.AddFile("a" + std::to_string(a) + "/b" + std::to_string(b) + "/c" +
                             std::to_string(c) + "/f" + std::to_string(c),
                         a * 100 + b * 10 + c, kWhen + a);
        }
        search.AddFile("a" + std::to_string(a) + "/b" + std::to_string(b) + "/same", b, kWhen);
      }
    }
  };
  MemoryDirectorySearch roomy;
  fill(roomy);
  const std::string expected = test::FactsText(WalkMemory(roomy, 2));
  ASSERT_EQ(std::count(expected.begin(), expected.end(), '\n'), 6 * 6 * 4);
  for (std::size_t budget : {0u, 1u, 3u, 8u}) {
    for (unsigned threads : {1u, 3u}) {
      MemoryDirectorySearch tight;
      fill(tight);
      DescriptorBudget descriptors(budget);
      {
        RecordingListener listener;
        WalkResult result =
            WalkDrive(RequestFor("/", threads, kDeepestLevel), tight, listener, {}, &descriptors);
        EXPECT_EQ(test::FactsText(result), expected) << budget << " handles, " << threads;
        EXPECT_TRUE(result.unread.empty()) << UnreadText(result.unread);
        // A read lets the handles below the roots go; another read finds
        // its way from the roots.
        EXPECT_EQ(test::FactsText(result), expected) << budget << " handles, read again";
      }
      // The root, and each thread's directory and the one it opens below.
      EXPECT_LE(tight.most_open_handles(), static_cast<int>(budget + 1 + 2 * threads))
          << budget << " handles, " << threads << " threads";
      EXPECT_EQ(tight.open_handles(), 0) << budget << " handles, " << threads << " threads";
    }
  }
}

// A directory whose path below the root is longer than the kernel takes in
// one call is walked like any other: each directory is opened relative to
// its parent, so a request for depth 4096 records a file at every level.
TEST(WalkDrive, ReachesEveryLevelOfAChainLongerThanAPath) {
  FixtureTree tree(std::vector<FixtureRow>{});
  constexpr int kLevels = 5000;
  constexpr int kDepth = 4096;
  // Made and removed relative to each level's descriptor: the whole path is
  // far longer than PATH_MAX.
  int fd = open(tree.root().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  for (int level = 0; level < kLevels && fd >= 0; ++level) {
    const int file = openat(fd, "f", O_CREAT | O_WRONLY | O_CLOEXEC, 0644);
    if (file >= 0) close(file);
    mkdirat(fd, "d", 0755);
    const int next = openat(fd, "d", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    close(fd);
    fd = next;
  }
  // Up again through "..", removing each level below.
  auto remove_chain = [&tree, &fd] {
    struct stat top {};
    stat(tree.root().c_str(), &top);
    for (;;) {
      unlinkat(fd, "f", 0);
      struct stat here {};
      if (fstat(fd, &here) != 0 || (here.st_dev == top.st_dev && here.st_ino == top.st_ino)) break;
      const int parent = openat(fd, "..", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
      close(fd);
      fd = parent;
      if (fd < 0 || unlinkat(fd, "d", AT_REMOVEDIR) != 0) break;
    }
    if (fd >= 0) close(fd);
  };
  ASSERT_GE(fd, 0) << "the chain could not be made";
  auto search = MakePosixDirectorySearch();
  RecordingListener listener;
  WalkResult result = WalkDrive(RequestFor(tree.root(), 2, kDepth), *search, listener);
  EXPECT_EQ(result.files.size(), static_cast<std::size_t>(kDepth + 1));
  EXPECT_TRUE(result.unread.empty()) << UnreadText(result.unread).substr(0, 300);
  EXPECT_EQ(result.left_by_depth, 1);
  // The deepest file's facts are read too, from its kept or reopened
  // directory.
  const std::vector<FileFacts> facts = AllFacts(result);
  EXPECT_TRUE(!facts.empty() && facts.back().size == 0 && facts.back().time > 0);
  result = WalkResult();
  remove_chain();
}

// A directory that cannot be opened is passed by, with its whole subtree,
// and named with its error.
TEST(WalkDrive, GoesOnPastADirectoryThatCannotBeOpened) {
  MemoryDirectorySearch search;
  search.AddFile("A/a.txt", 0, kWhen);
  search.AddFile("A/sub/deep.txt", 0, kWhen);
  search.AddFile("B/b.txt", 0, kWhen);
  search.AddFile("B/sub/x.txt", 0, kWhen);
  search.FailOpen("A", EACCES);
  search.FailOpen("B/sub", EIO);
  WalkResult result = WalkMemory(search);
  EXPECT_EQ(EntryLines(result, ""), "/B/b.txt" + kSuffix + "\n");
  EXPECT_EQ(search.listed(), (std::vector<std::string>{"/", "/B"}));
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
    RealWalk walk = WalkTree(tree);
    return "root error " + std::to_string(walk.result.root_error) + "\n" +
           EntryLines(walk.result, tree.root()) + UnreadText(walk.result.unread);
  });
  if (!got) GTEST_SKIP() << "could not give up root";
  EXPECT_EQ(*got, "root error 0\n" + tree.root() + "/B/b.txt" + kSuffix + "\n" +
                      Unread(tree.root() + "/A", EACCES));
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
    EXPECT_EQ(EntryLines(result, ""),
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
    EXPECT_EQ(search->open_handles(), 0);
  }
}

// Several roots are one table: each root a directory of the table's root
// named after its path, so every path is the file's full path, drive after
// drive in the order given; each root keeps its own depth and "Program
// Files", and a root that cannot be opened is named by its place.
TEST(WalkDrive, WalksSeveralRootsAsOneTable) {
  FixtureTree one({{"a.txt", 1, kWhen}, {"d/b.txt", 2, kWhen}, {"1/2/deep.txt", 3, kWhen}});
  FixtureTree two({{"d/b.txt", 4, kWhen}, {"Program Files/p", 5, kWhen}});
  ScanRequest request = RequestFor(one.root(), 2, 1);
  request.Roots.push_back({two.root() + "/", {}});
  auto search = MakePosixDirectorySearch();
  RecordingListener listener;
  WalkResult result = WalkDrive(request, *search, listener);
  ASSERT_EQ(result.root_error, 0);
  ASSERT_EQ(result.roots.size(), 2u);
  EXPECT_NE(result.roots[0], result.roots[1]);
  EXPECT_EQ(EntryLines(result, ""),
            Joined({one.root() + "/a.txt" + SuffixOf(1), one.root() + "/d/b.txt" + SuffixOf(2),
                    two.root() + "/Program Files/p" + SuffixOf(5),
                    two.root() + "/d/b.txt" + SuffixOf(4)}));
  EXPECT_EQ(result.left_by_depth, 1);

  request.Roots.push_back({one.Path("missing"), {}});
  result = WalkDrive(request, *search, listener);
  EXPECT_EQ(result.root_error, ENOENT);
  EXPECT_EQ(result.failed_root, 2u);
  EXPECT_TRUE(result.files.empty());
}

// A root's handle is given back like any other's (here none is kept at
// all), and the root is opened again from its path only while the path
// leads to the directory the walk opened: once another directory takes its
// place, what is left of it is unread, and so are its files' facts, with
// ESTALE; the other root is walked and read as ever.
TEST(WalkDrive, OpensARootAgainOnlyWhileItsPathLeadsToIt) {
  FixtureTree tree({{"one/a.txt", 1, kWhen},
                    {"one/d/b.txt", 2, kWhen},
                    {"one/e/c.txt", 3, kWhen},
                    {"two/a.txt", 4, kWhen}});
  // As one/d is listed, one is moved away and another one, with an e of its
  // own, takes its place.
  class Replacing final : public test::ForwardingSearch {
   public:
    explicit Replacing(std::string one)
        : ForwardingSearch(MakePosixDirectorySearch()), one_(std::move(one)) {}
    int List(DirectoryHandle dir, DirectoryListing& out, ParallelFor& parallel) override {
      if (PathOf(dir) == "d" && !replaced_) {
        replaced_ = true;
        EXPECT_EQ(rename(one_.c_str(), (one_ + ".old").c_str()), 0);
        EXPECT_EQ(mkdir(one_.c_str(), 0755), 0);
        EXPECT_EQ(mkdir((one_ + "/e").c_str(), 0755), 0);
        const int fd = open((one_ + "/e/new.txt").c_str(), O_CREAT | O_WRONLY | O_CLOEXEC, 0644);
        if (fd >= 0) close(fd);
      }
      return ForwardingSearch::List(dir, out, parallel);
    }

   private:
    std::string one_;
    bool replaced_ = false;
  };
  Replacing search(tree.Path("one"));
  ScanRequest request = RequestFor(tree.Path("one"), 1);
  request.Roots.push_back({tree.Path("two"), {}});
  RecordingListener listener;
  DescriptorBudget none(0);
  WalkResult result = WalkDrive(request, search, listener, {}, &none);
  ASSERT_EQ(result.root_error, 0);
  EXPECT_EQ(UnreadText(result.unread), Unread(tree.Path("one/e"), ESTALE));

  std::vector<FactsOfFile> files(result.files.size());
  for (std::uint32_t f = 0; f < files.size(); ++f) files[f].file = f;
  std::string read;
  for (const UnreadFacts& unread : result.facts->Read(result.files, files, {}, {}, {})) {
    result.files.AppendFilePath(files[unread.index].file, read);
    read += " " + std::to_string(unread.error) + "\n";
  }
  for (const FactsOfFile& file : files) {
    if (file.facts.size == 0) continue;
    result.files.AppendFilePath(file.file, read);
    read += " read\n";
  }
  EXPECT_EQ(read, Joined({tree.Path("one/a.txt") + " " + std::to_string(ESTALE),
                          tree.Path("one/d/b.txt") + " " + std::to_string(ESTALE),
                          tree.Path("two/a.txt") + " read"}));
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
  RealWalk walk = WalkTree(tree);
  std::vector<std::string> expected;
  for (const std::string& dir : dirs) expected.push_back(tree.root() + "/" + dir + "/f" + kSuffix);
  EXPECT_EQ(EntryLines(walk.result, tree.root()), Joined(expected));
}

// With one thread, the listings follow the walk: a directory lists only its
// own subdirectories, each subtree whole before the next.
TEST(WalkDrive, VisitsOnlyTheSubdirectoriesOfTheDirectoryItself) {
  MemoryDirectorySearch search;
  for (const char* path : {"a/x/fx", "a/y/fy", "a/z/fz", "b/w/fw"}) search.AddFile(path, 0, kWhen);
  WalkResult result = WalkMemory(search);
  EXPECT_EQ(search.listed(),
            (std::vector<std::string>{"/", "/a", "/a/x", "/a/y", "/a/z", "/b", "/b/w"}));
  EXPECT_EQ(EntryLines(result, ""), Joined({"/a/x/fx" + kSuffix, "/a/y/fy" + kSuffix,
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
  RealWalk walk = WalkTree(tree);
  const std::string& r = tree.root();
  EXPECT_EQ(EntryLines(walk.result, r),
            Joined({r + "/" + long_name + kSuffix,
                    r + "/bad \xff\xfe utf8" + kSuffix,
                    r + "/huge.bin . . 5242881 KB 2017/10/29 19:04:38",
                    r + "/line?break" + kSuffix,
                    r + "/several.dots.in.name" + kSuffix,
                    r + "/with  two blanks.txt" + kSuffix,
                    r + "/new?line dir/inside" + kSuffix}));
  EXPECT_EQ(FileNames(walk.result.files),
            (std::vector<std::string>{long_name, "bad \xff\xfe utf8", "huge.bin", "line\nbreak",
                                      "several.dots.in.name", "with  two blanks.txt", "inside"}));
  ASSERT_EQ(walk.result.files.size(), 7u);
  EXPECT_EQ(AllFacts(walk.result)[2].size, five_gib);
  std::string path;
  walk.result.files.AppendDirectoryPath(walk.result.files.DirectoryOf(6), path);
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
  EXPECT_EQ(EntryLines(second, ""), "/only" + kSuffix + "\n");
  EXPECT_EQ(FileNames(second.files), std::vector<std::string>{"only"});
  EXPECT_EQ(listener.finished, (std::vector<std::int64_t>{4, 1}));

  FixtureTree large({{"x/1"}, {"x/2"}, {"y"}});
  FixtureTree other({{"z", 0, kWhen}});
  auto search = MakePosixDirectorySearch();
  ASSERT_EQ(WalkDrive(RequestFor(large.root()), *search, listener).files.size(), 3u);
  WalkResult again = WalkDrive(RequestFor(other.root()), *search, listener);
  EXPECT_EQ(EntryLines(again, other.root()), other.root() + "/z" + kSuffix + "\n");
}

}  // namespace
}  // namespace vorlex
