#include "walk/posix_directory_search.h"

#include <dirent.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "tests/support/fixture_tree.h"
#include "walk/call_batch.h"
#include "tests/support/own_mounts.h"
#include "tests/support/unprivileged.h"
#include "tests/walk/walk_test_util.h"

namespace vorlex {
namespace {

using test::FixtureRow;
using test::FixtureTree;
using test::Joined;
using test::LstatSize;
using test::MakeReadableByAll;
using test::OpenDescriptorCount;
using test::RunUnprivileged;
using test::RunWithOwnMounts;
using test::UtcSeconds;

const char* KindName(EntryKind kind) {
  switch (kind) {
    case EntryKind::File:
      return "file";
    case EntryKind::Directory:
      return "dir";
    case EntryKind::Link:
      return "link";
    case EntryKind::Hidden:
      return "hidden";
    case EntryKind::MountPoint:
      return "mount";
  }
  return "?";
}

// Every entry of the open directory `dir`, one "name|kind" text each; the
// search's result in `result`. Serial unless told.
std::vector<std::string> ListAll(DirectorySearch& search, DirectoryHandle dir,
                                 int* result = nullptr, ParallelFor* parallel = nullptr) {
  DirectoryListing listing;
  listing.Add("stale", EntryKind::File);  // what a listing held before goes
  SerialFor serial;
  const int rc = search.List(dir, listing, parallel != nullptr ? *parallel : serial);
  if (result != nullptr) *result = rc;
  std::vector<std::string> out;
  for (const ListedEntry& entry : listing.entries) {
    out.push_back(std::string(listing.NameOf(entry)) + "|" + KindName(entry.kind));
  }
  return out;
}

// The search with its root open at `path`; the handle closes with it.
struct OpenSearch {
  explicit OpenSearch(const std::string& path, PosixSearchOptions options = {})
      : search(MakePosixDirectorySearch(options)) {
    FileIdentity identity;
    root = search->OpenRoot(path, identity);
  }
  ~OpenSearch() {
    if (root >= 0) search->Close(root);
  }
  std::unique_ptr<DirectorySearch> search;
  DirectoryHandle root = -1;
};

// Byte-wise order whatever the file system keeps; each entry's kind as the
// listing gives it (a hidden directory is a directory to the search), and,
// when asked, as statx gives it; no "." and "..". Facts are those of the
// entry itself: a link's own.
TEST(PosixDirectorySearch, DeliversEveryEntryInByteOrderWithItsKindAndFacts) {
  const std::int64_t t1 = UtcSeconds(2017, 10, 29, 19, 4, 38);
  const std::int64_t t2 = UtcSeconds(1969, 7, 20, 20, 17, 40);
  FixtureTree tree({{"b.txt", 100, t1},
                    {"Z", 5000000000, t2},
                    {" space", 1, t1},
                    {"\xc3\xa9t\xc3\xa9", 2, t1},
                    {"A/inner", 7, t2},
                    {"A/", 0, t1},
                    {".hid/", 0, t2},
                    {".hfile", 3, t1},
                    {"link", 0, t1, "A"}});
  ASSERT_EQ(mkfifo(tree.Path("fifo").c_str(), 0644), 0);
  const std::vector<std::string> expected = {
      " space|file", ".hfile|file", ".hid|dir", "A|dir", "Z|file", "b.txt|file", "fifo|file",
      "link|link", "\xc3\xa9t\xc3\xa9|file"};
  for (bool ignore_types : {false, true}) {
    OpenSearch open(tree.root(), {.ignore_entry_types = ignore_types});
    ASSERT_GE(open.root, 0);
    int rc = -1;
    EXPECT_EQ(Joined(ListAll(*open.search, open.root, &rc)), Joined(expected));
    EXPECT_EQ(rc, 0);
  }

  OpenSearch open(tree.root());
  struct Row {
    const char* name;
    std::int64_t size;
    std::int64_t time;
    int error;
    bool regular;
    RecordedAs recorded = RecordedAs::File;
  };
  // What was a file has facts while it is a regular file or a link, what
  // was a directory while it is one.
  const Row rows[] = {{"Z", 5000000000, t2, 0, true},
                      {"b.txt", 100, t1, 0, true},
                      {"link", 1, t1, 0, false},
                      {".hid", LstatSize(tree.Path(".hid")), t2, 0, false, RecordedAs::Directory},
                      {".hid", 0, 0, EISDIR, false},
                      {"fifo", 0, 0, ENXIO, false},
                      {"b.txt", 0, 0, ENOTDIR, false, RecordedAs::Directory},
                      {"missing", 0, 0, ENOENT, false}};
  for (const Row& row : rows) {
    FileFacts facts{-1, -1};
    FileOrigin origin;
    EXPECT_EQ(open.search->ReadFacts(open.root, row.name, row.recorded, facts, origin), row.error)
        << row.name;
    if (row.error != 0) continue;
    EXPECT_EQ(facts.size, row.size) << row.name;
    EXPECT_EQ(facts.time, row.time) << row.name;
    // Which file, as lstat names it: what its bytes are checked against later.
    struct stat st {};
    ASSERT_EQ(lstat(tree.Path(row.name).c_str(), &st), 0);
    EXPECT_EQ(origin.identity, (FileIdentity{st.st_dev, st.st_ino})) << row.name;
    EXPECT_EQ(origin.regular, row.regular) << row.name;
  }

  // Which file any entry is, a link's own and not its target's, and with no
  // name which directory the handle is.
  for (const char* name : {"", "A", ".hid", "link", "fifo", "b.txt", "missing"}) {
    FileIdentity identity;
    struct stat st {};
    const int error = lstat(tree.Path(name).c_str(), &st) == 0 ? 0 : errno;
    EXPECT_EQ(open.search->Identify(open.root, name, identity), error) << name;
    if (error == 0) {
      EXPECT_EQ(identity, (FileIdentity{st.st_dev, st.st_ino})) << name;
    }
  }
}

// A directory opens relative to its parent, by one name or several; what is
// not a directory below the parent is refused: a link at any name, even one
// to a directory below, a fifo (opened for reading it would block), and
// anything above or beside the parent. A failed open leaves no descriptor.
TEST(PosixDirectorySearch, OpensOnlyDirectoriesBelowTheParent) {
  FixtureTree tree({{"dir/sub/in"}, {"file"}, {"link", 0, 0, "dir"}, {"loop", 0, 0, "loop"}});
  ASSERT_EQ(mkfifo(tree.Path("fifo").c_str(), 0644), 0);
  struct Row {
    std::string path;
    int error;
  };
  const std::vector<Row> rows = {
      {"dir", 0},
      {"dir/sub", 0},
      {"missing", ENOENT},
      {"dir/missing", ENOENT},
      {"file", ENOTDIR},
      {"file/x", ENOTDIR},
      {"fifo", ENOTDIR},
      {"link", ENOTDIR},  // the last name a link: not a directory of its own
      {"link/sub", ELOOP},
      {"loop", ENOTDIR},
      {"loop/x", ELOOP},
      {"..", EXDEV},
      {"dir/../..", EXDEV},
      {"../" + tree.root().substr(tree.root().rfind('/') + 1), EXDEV},
      {tree.Path("dir"), EXDEV},
      {std::string(256, 'n'), ENAMETOOLONG},
  };
  OpenSearch open(tree.root());
  ASSERT_GE(open.root, 0);
  const int descriptors = OpenDescriptorCount();
  for (const Row& row : rows) {
    const DirectoryHandle handle = open.search->Open(open.root, row.path.c_str());
    if (row.error == 0) {
      EXPECT_GE(handle, 0) << row.path << ": " << std::strerror(-handle);
      if (handle >= 0) open.search->Close(handle);
    } else {
      EXPECT_EQ(handle, -row.error) << row.path << ": " << std::strerror(-handle);
    }
  }
  EXPECT_EQ(OpenDescriptorCount(), descriptors);
  const DirectoryHandle sub = open.search->Open(open.root, "dir/sub");
  EXPECT_EQ(ListAll(*open.search, sub), std::vector<std::string>{"in|file"});
  open.search->Close(sub);

  // The root itself is what the user chose: a link to it is followed.
  const std::vector<Row> roots = {{tree.Path("missing"), ENOENT},
                                  {tree.Path("file"), ENOTDIR},
                                  {tree.Path("fifo"), ENOTDIR},
                                  {std::string("/tmp\0x", 6), EINVAL},
                                  {tree.Path("link"), 0}};
  auto search = MakePosixDirectorySearch();
  for (const Row& row : roots) {
    FileIdentity identity;
    const DirectoryHandle handle = search->OpenRoot(row.path, identity);
    EXPECT_EQ(handle < 0 ? -handle : 0, row.error) << row.path;
    if (handle < 0) continue;
    struct stat st {};
    ASSERT_EQ(stat(tree.Path("dir").c_str(), &st), 0);
    EXPECT_EQ(identity, (FileIdentity{st.st_dev, st.st_ino})) << "the directory the link leads to";
    EXPECT_EQ(ListAll(*search, handle), std::vector<std::string>{"sub|dir"});
    search->Close(handle);
  }
}

// Directories opened many at once (through io_uring where the kernel gives
// it, more than one submission's worth) are opened as one by one: each
// answer the one Open gives, in order; closed together, none stays open.
// The same where the search or the whole process makes one call each.
TEST(PosixDirectorySearch, OpensAndClosesManyAtOnceAsOneByOne) {
  FixtureTree tree({{"dir/sub/in"}, {"file"}, {"link", 0, 0, "dir"}});
  std::vector<std::string> paths;
  for (int round = 0; round < 30; ++round) {
    for (const char* path : {"dir", "missing", "dir/sub", "file", "link", "link/sub", ".."}) {
      paths.emplace_back(path);
    }
  }
  std::vector<const char*> c_paths;
  for (const std::string& path : paths) c_paths.push_back(path.c_str());
  struct Mode {
    const char* what;
    bool search_batches;
    bool process_batches;
  };
  for (const Mode& mode : {Mode{"batched", true, true}, Mode{"search one by one", false, true},
                           Mode{"process one by one", true, false}}) {
    SCOPED_TRACE(mode.what);
    CallBatch::SetEnabled(mode.process_batches);
    OpenSearch open(tree.root(), {.batch_calls = mode.search_batches});
    ASSERT_GE(open.root, 0);
    // This thread's ring, if it has one, set up before the count.
    CallBatch::Available();
    const int descriptors = OpenDescriptorCount();
    std::vector<DirectoryHandle> together(paths.size(), -1);
    open.search->OpenEach(open.root, c_paths, together);
    std::vector<DirectoryHandle> opened;
    for (std::size_t i = 0; i < paths.size(); ++i) {
      const DirectoryHandle alone = open.search->Open(open.root, c_paths[i]);
      EXPECT_EQ(together[i] < 0 ? together[i] : 0, alone < 0 ? alone : 0) << paths[i];
      if (alone >= 0) open.search->Close(alone);
      if (together[i] < 0) continue;
      opened.push_back(together[i]);
      struct stat st {};
      struct stat expected {};
      ASSERT_EQ(fstat(together[i], &st), 0);
      ASSERT_EQ(stat(tree.Path(paths[i]).c_str(), &expected), 0);
      EXPECT_EQ(st.st_ino, expected.st_ino) << paths[i];
    }
    EXPECT_EQ(opened.size(), 60u);
    EXPECT_EQ(OpenDescriptorCount(), descriptors + 60);
    open.search->CloseEach(opened);
    EXPECT_EQ(OpenDescriptorCount(), descriptors);
    for (const DirectoryHandle handle : opened) {
      EXPECT_EQ(fcntl(handle, F_GETFD), -1) << "closed";
    }
  }
  CallBatch::SetEnabled(true);
}

// More entries than one getdents64 buffer holds, with the longest names a
// file system allows, and more than a directory examines on one thread: the
// same listing whether entry kinds are given or examined, on one thread or
// several.
TEST(PosixDirectorySearch, ReadsADirectoryLargerThanOneBuffer) {
  std::vector<FixtureRow> rows;
  std::vector<std::string> expected;
  for (int i = 0; i < 1500; ++i) {
    std::string name = std::to_string(i * 7919 % 1500);
    name += std::string(255 - name.size(), 'x');
    rows.push_back({name, i});
    expected.push_back(name + "|file");
  }
  std::sort(expected.begin(), expected.end());
  FixtureTree tree(rows);
  for (bool ignore_types : {false, true}) {
    OpenSearch open(tree.root(), {.ignore_entry_types = ignore_types});
    int rc = -1;
    EXPECT_EQ(ListAll(*open.search, open.root, &rc), expected);
    EXPECT_EQ(rc, 0);
    test::ThreadedFor threaded(3);
    EXPECT_EQ(ListAll(*open.search, open.root, &rc, &threaded), expected);
    EXPECT_EQ(rc, 0);
    EXPECT_EQ(threaded.loops, ignore_types ? 1 : 0) << "examining a large directory is shared";
  }
}

// A directory the user may not read, and one below a directory the user may
// not pass through (as root, in a child that gave root up).
TEST(PosixDirectorySearch, ReportsAnUnreadableDirectory) {
  FixtureTree tree({{"closed/inside/"}, {"open/"}});
  MakeReadableByAll(tree.root());
  tree.MakeUnreadable("closed");
  std::optional<std::string> got = RunUnprivileged([&tree] {
    OpenSearch open(tree.root());
    std::string out = "root " + std::to_string(open.root >= 0) + "\n";
    for (const char* path : {"closed", "closed/inside", "open"}) {
      const DirectoryHandle handle = open.search->Open(open.root, path);
      out += std::string(path) + " " + std::to_string(handle < 0 ? -handle : 0) + "\n";
      if (handle >= 0) open.search->Close(handle);
    }
    return out;
  });
  if (!got) GTEST_SKIP() << "could not give up root";
  EXPECT_EQ(*got, "root 1\nclosed " + std::to_string(EACCES) + "\nclosed/inside " +
                      std::to_string(EACCES) + "\nopen 0\n");
}

// A mount point, and a bind mount of the root's own device, refuse to be
// opened (EXDEV), also on the way to a directory below them, and are known
// as such without opening them (in a child with mounts of its own).
TEST(PosixDirectorySearch, RefusesToCrossIntoAnotherMount) {
  FixtureTree tree({{"A/a/"}, {"bind/"}, {"mnt/"}, {"plain/"}});
  const std::string bind = tree.Path("bind");
  const std::string mnt = tree.Path("mnt");
  const std::string a = tree.Path("A");
  std::optional<std::string> got = RunWithOwnMounts([&]() -> std::string {
    if (mount("vorlex-test", mnt.c_str(), "tmpfs", 0, "size=1m") != 0) {
      return std::string("SKIP mount tmpfs: ") + std::strerror(errno);
    }
    if (mount(a.c_str(), bind.c_str(), nullptr, MS_BIND, nullptr) != 0) {
      return std::string("SKIP bind mount: ") + std::strerror(errno);
    }
    OpenSearch open(tree.root());
    if (open.root < 0) return "root " + std::to_string(-open.root);
    std::string out;
    for (const char* path : {"A", "bind", "bind/a", "mnt", "plain"}) {
      const DirectoryHandle handle = open.search->Open(open.root, path);
      out += std::string(path) + " " + std::to_string(handle < 0 ? -handle : 0) + " " +
             std::to_string(open.search->CrossesMount(open.root, path)) + "\n";
      if (handle >= 0) open.search->Close(handle);
    }
    return out;
  });
  if (!got) GTEST_SKIP() << "mount namespaces not permitted";
  if (got->rfind("SKIP", 0) == 0) GTEST_SKIP() << *got;
  const std::string exdev = std::to_string(EXDEV);
  EXPECT_EQ(*got, "A 0 0\nbind " + exdev + " 1\nbind/a " + exdev + " 1\nmnt " + exdev +
                      " 1\nplain 0 0\n");
}

}  // namespace
}  // namespace vorlex
