#include "walk/posix_directory_search.h"

#include <dirent.h>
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
#include "tests/support/own_mounts.h"
#include "tests/support/unprivileged.h"
#include "tests/walk/walk_test_util.h"

namespace vorlex {
namespace {

using test::FixtureRow;
using test::LstatSize;
using test::OpenDescriptorCount;
using test::UnreadText;
using test::FixtureTree;
using test::Joined;
using test::MakeReadableByAll;
using test::RunUnprivileged;
using test::RunWithOwnMounts;
using test::UtcSeconds;

std::string Entry(std::string_view name, int attr, std::int64_t size, std::int64_t time) {
  char text[16];
  std::snprintf(text, sizeof text, "%#x", static_cast<unsigned>(attr));
  return std::string(name) + "|" + text + "|" + std::to_string(size) + "|" + std::to_string(time);
}

// Every entry of the directory at `path`, one "name|attr|size|time" text
// each; the search's result in `result`. Serial unless told.
std::vector<std::string> ListAll(DirectorySearch& search, std::string_view path,
                                 int* result = nullptr, ParallelFor* parallel = nullptr) {
  DirectoryListing listing;
  listing.Add("stale", kAttrArchive, 1, 1);  // what a listing held before goes
  SerialFor serial;
  const int rc = search.List(path, listing, parallel != nullptr ? *parallel : serial);
  if (result != nullptr) *result = rc;
  std::vector<std::string> out;
  for (const ListedEntry& entry : listing.entries) {
    out.push_back(Entry(listing.NameOf(entry), entry.attr, entry.size, entry.time));
  }
  return out;
}

std::vector<std::string> NamesOf(const std::vector<std::string>& entries) {
  std::vector<std::string> out;
  for (const std::string& e : entries) out.push_back(e.substr(0, e.find('|')));
  return out;
}

// Byte-wise order whatever the file system keeps; type, size and time of
// the entry itself (a link's own); directories 16, hidden ones 18; links,
// fifos and files, hidden or not, 0x20; no "." and "..".
TEST(PosixDirectorySearch, DeliversEveryEntryInByteOrderWithItsAttributes) {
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
  auto search = MakePosixDirectorySearch();
  ASSERT_EQ(search->OpenRoot(tree.root()), 0);
  int rc = -1;
  const std::vector<std::string> entries = ListAll(*search, "", &rc);
  EXPECT_EQ(rc, 0);
  struct stat fifo;
  ASSERT_EQ(lstat(tree.Path("fifo").c_str(), &fifo), 0);
  const std::vector<std::string> expected = {
      Entry(" space", 0x20, 1, t1),
      Entry(".hfile", 0x20, 3, t1),
      Entry(".hid", 0x12, LstatSize(tree.Path(".hid")), t2),
      Entry("A", 0x10, LstatSize(tree.Path("A")), t1),
      Entry("Z", 0x20, 5000000000, t2),
      Entry("b.txt", 0x20, 100, t1),
      Entry("fifo", 0x20, 0, fifo.st_mtim.tv_sec),
      Entry("link", 0x20, 1, t1),
      Entry("\xc3\xa9t\xc3\xa9", 0x20, 2, t1),
  };
  EXPECT_EQ(Joined(entries), Joined(expected));
  EXPECT_EQ(Joined(ListAll(*search, "A", &rc)), Joined({Entry("inner", 0x20, 7, t2)}));
  EXPECT_EQ(rc, 0);
}

// Each directory is opened by its path below the root, in any order, the
// same directory as often as asked; opening another root starts over there.
TEST(PosixDirectorySearch, ListsEachDirectoryByItsPathBelowTheRoot) {
  FixtureTree tree({{"A/B/in_ab"}, {"C/in_c"}, {"C/B/in_cb"}});
  FixtureTree other({{"only"}});
  auto search = MakePosixDirectorySearch();
  ASSERT_EQ(search->OpenRoot(tree.root() + "/"), 0);
  EXPECT_EQ(NamesOf(ListAll(*search, "A/B")), std::vector<std::string>{"in_ab"});
  EXPECT_EQ(NamesOf(ListAll(*search, "")), (std::vector<std::string>{"A", "C"}));
  EXPECT_EQ(NamesOf(ListAll(*search, "C/B")), std::vector<std::string>{"in_cb"});
  EXPECT_EQ(NamesOf(ListAll(*search, "A")), std::vector<std::string>{"B"});
  EXPECT_EQ(NamesOf(ListAll(*search, "A/B")), std::vector<std::string>{"in_ab"});
  EXPECT_EQ(NamesOf(ListAll(*search, "C")), (std::vector<std::string>{"B", "in_c"}));

  ASSERT_EQ(search->OpenRoot(other.root()), 0);
  EXPECT_EQ(NamesOf(ListAll(*search, "")), std::vector<std::string>{"only"});
  int rc = 0;
  EXPECT_TRUE(ListAll(*search, "A", &rc).empty());
  EXPECT_EQ(rc, ENOENT) << "A lies below the earlier root";
}

// Only directories below the root are opened: never a link, at any name of
// the path, even one to a directory below the root; never anything else
// (a fifo opened for reading would block); never above the root. A failed
// open leaves the listing empty and no descriptor open.
TEST(PosixDirectorySearch, RefusesWhatIsNotADirectoryBelowTheRoot) {
  FixtureTree tree({{"dir/sub/"}, {"file"}, {"link", 0, 0, "dir"}, {"loop", 0, 0, "loop"}});
  ASSERT_EQ(mkfifo(tree.Path("fifo").c_str(), 0644), 0);
  struct Row {
    std::string path;
    int error;
  };
  const std::vector<Row> rows = {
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
      {std::string("dir\0x", 5), EINVAL},
      {std::string(256, 'n'), ENAMETOOLONG},
  };
  auto search = MakePosixDirectorySearch();
  int rc = 0;
  EXPECT_TRUE(ListAll(*search, "", &rc).empty());
  EXPECT_EQ(rc, EBADF) << "no root yet";
  ASSERT_EQ(search->OpenRoot(tree.root()), 0);
  const int descriptors = OpenDescriptorCount();
  for (const Row& row : rows) {
    EXPECT_TRUE(ListAll(*search, row.path, &rc).empty()) << row.path;
    EXPECT_EQ(rc, row.error) << row.path << ": " << std::strerror(rc);
  }
  EXPECT_EQ(NamesOf(ListAll(*search, "dir", &rc)), std::vector<std::string>{"sub"});
  EXPECT_EQ(OpenDescriptorCount(), descriptors);

  // The root itself is what the user chose: a link to it is followed.
  const std::vector<Row> roots = {{tree.Path("missing"), ENOENT},
                                  {tree.Path("file"), ENOTDIR},
                                  {tree.Path("fifo"), ENOTDIR},
                                  {std::string("/tmp\0x", 6), EINVAL},
                                  {tree.Path("link"), 0}};
  for (const Row& row : roots) EXPECT_EQ(search->OpenRoot(row.path), row.error) << row.path;
  EXPECT_EQ(NamesOf(ListAll(*search, "", &rc)), std::vector<std::string>{"sub"});
  EXPECT_EQ(rc, 0);
}

// More entries than one getdents64 buffer holds, with the longest names a
// file system allows, and more than a directory examines on one thread: the
// same listing whether its entries are examined on one thread or several.
TEST(PosixDirectorySearch, ReadsADirectoryLargerThanOneBuffer) {
  std::vector<FixtureRow> rows;
  std::vector<std::string> expected;
  for (int i = 0; i < 1500; ++i) {
    std::string name = std::to_string(i * 7919 % 1500);
    name += std::string(255 - name.size(), 'x');
    rows.push_back({name, i});
    expected.push_back(Entry(name, 0x20, i, 0));
  }
  std::sort(expected.begin(), expected.end());
  FixtureTree tree(rows);
  auto search = MakePosixDirectorySearch();
  ASSERT_EQ(search->OpenRoot(tree.root()), 0);
  int rc = -1;
  EXPECT_EQ(ListAll(*search, "", &rc), expected);
  EXPECT_EQ(rc, 0);
  test::ThreadedFor threaded(3);
  EXPECT_EQ(ListAll(*search, "", &rc, &threaded), expected);
  EXPECT_EQ(rc, 0);
  EXPECT_EQ(threaded.loops, 1) << "a large directory shares its work";
}

// A directory the user may not read, and one below a directory the user may
// not pass through (as root, in a child that gave root up).
TEST(PosixDirectorySearch, ReportsAnUnreadableDirectory) {
  FixtureTree tree({{"closed/inside/"}, {"open/"}});
  MakeReadableByAll(tree.root());
  tree.MakeUnreadable("closed");
  std::optional<std::string> got = RunUnprivileged([&tree] {
    auto search = MakePosixDirectorySearch();
    std::string out = "root " + std::to_string(search->OpenRoot(tree.root())) + "\n";
    for (const char* path : {"closed", "closed/inside", "open"}) {
      int rc = -1;
      const std::size_t entries = ListAll(*search, path, &rc).size();
      out += std::string(path) + " " + std::to_string(rc) + " " + std::to_string(entries) + "\n";
    }
    return out;
  });
  if (!got) GTEST_SKIP() << "could not give up root";
  EXPECT_EQ(*got, "root 0\nclosed " + std::to_string(EACCES) + " 0\nclosed/inside " +
                      std::to_string(EACCES) + " 0\nopen 0 0\n");
}

// A mount point, and a bind mount of the root's own device, are directories
// with the reparse bit (in a child with mounts of its own).
TEST(PosixDirectorySearch, MarksMountPointsAndBindMounts) {
  FixtureTree tree({{"A/a"}, {"bind/"}, {"mnt/"}, {"plain/"}});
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
    auto search = MakePosixDirectorySearch();
    if (int rc = search->OpenRoot(tree.root()); rc != 0) return "root " + std::to_string(rc);
    std::string out;
    for (const std::string& entry : ListAll(*search, "")) {
      out += entry.substr(0, entry.find('|', entry.find('|') + 1)) + "\n";
    }
    return out;
  });
  if (!got) GTEST_SKIP() << "mount namespaces not permitted";
  if (got->rfind("SKIP", 0) == 0) GTEST_SKIP() << *got;
  EXPECT_EQ(*got, "A|0x10\nbind|0x410\nmnt|0x410\nplain|0x10\n");
}

}  // namespace
}  // namespace vorlex
