// The paths of roots: made real and absolute as realpath(3) makes them, and
// opened, also where they are longer than PATH_MAX.
#include "walk/root_paths.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "tests/support/child_process.h"
#include "tests/support/deep_chain.h"
#include "tests/support/fixture_tree.h"
#include "tests/support/own_mounts.h"

namespace vorlex {
namespace {

using test::DeepChain;
using test::FixtureTree;
using test::RunWithOwnMounts;

// What a resolution gave: the path, or "errno N".
std::string Outcome(const std::string& path, int error) {
  return path.empty() ? "errno " + std::to_string(error) : path;
}

std::string Realpath(const std::string& path) {
  char* real = realpath(path.c_str(), nullptr);
  if (real == nullptr) return Outcome("", errno);
  std::string out(real);
  std::free(real);
  return out;
}

std::string Resolved(const std::string& path) {
  int error = 0;
  const std::string real = RealPath(path, error);
  return Outcome(real, error);
}

// Every case realpath(3) can answer, answered the same: links absolute,
// relative, chained and circular, "." and ".." (also after a link), repeated
// and trailing "/", and what is missing or no directory on the way; from
// "/" and from the working directory.
TEST(RealPath, ResolvesAsRealpathDoes) {
  FixtureTree tree({{"d/e/f.txt"},
                    {"d/e/g/"},
                    {"up", 0, 0, "d/e/.."},
                    {"rel", 0, 0, "d/e/g"},
                    {"chain", 0, 0, "rel"},
                    {"loop1", 0, 0, "loop2"},
                    {"loop2", 0, 0, "loop1"},
                    {"dangling", 0, 0, "nowhere"},
                    {"tofile", 0, 0, "d/e/f.txt"}});
  const int made = symlink(tree.Path("d/e").c_str(), tree.Path("abs").c_str());
  ASSERT_EQ(made, 0);
  const std::vector<std::string> cases = {".",
                                          "d",
                                          "d/",
                                          "d//e/./g/..",
                                          "up/g",
                                          "up/../up",
                                          "abs/g/..",
                                          "abs/f.txt",
                                          "chain",
                                          "chain/../..",
                                          "chain/./../g",
                                          "loop1",
                                          "loop1/x",
                                          "dangling",
                                          "d/e/f.txt",
                                          "d/e/f.txt/",
                                          "d/e/f.txt/x",
                                          "tofile",
                                          "tofile/",
                                          "missing/x",
                                          "missing/../d",
                                          "..",
                                          "d/e/g/../../../d"};
  for (const std::string& relative : cases) {
    const std::string path = tree.root() + "/" + relative;
    EXPECT_EQ(Resolved(path), Realpath(path)) << path;
  }
  for (const std::string path : {"/", "//", "/..", "/../.", ""}) {
    EXPECT_EQ(Resolved(path), Realpath(path)) << path;
  }
  // The same paths relative to the working directory (the tree's root), in a
  // child that moves there.
  const std::optional<std::string> mismatches = test::RunInChild(nullptr, [&] {
    if (chdir(tree.root().c_str()) != 0) return std::string("chdir failed");
    std::string out;
    for (const std::string& path : cases) {
      if (Resolved(path) != Realpath(path)) out += path + ": " + Resolved(path) + "\n";
    }
    return out;
  });
  EXPECT_EQ(mismatches, "");
}

// A directory deeper than PATH_MAX bytes of path is resolved, opened and
// named like any other: from "/" and from a working directory inside it,
// with links, "." and ".." in the way and "/"s repeated where the path is
// cut into pieces; what is no directory or missing there gives its error.
TEST(RealPath, ResolvesAndOpensPathsLongerThanPathMax) {
  FixtureTree tree(std::vector<test::FixtureRow>{});
  int error = 0;
  const std::string top = RealPath(tree.root(), error);
  ASSERT_FALSE(top.empty()) << error;
  const std::string name(200, 'n');
  DeepChain chain(top, name, 25);
  const std::string& deep = chain.path();
  ASSERT_GT(deep.size(), static_cast<std::size_t>(PATH_MAX));
  chain.AddFile("f.txt");
  ASSERT_EQ(symlinkat("..", chain.deepest(), "back"), 0);
  const std::string parent = deep.substr(0, deep.rfind('/'));

  struct Case {
    std::string path;
    std::string real;
  };
  // A run of "/"s across the place where a path that long is cut into
  // pieces: no piece may begin with one, which would start from "/" again.
  std::string slashes = deep;
  slashes.insert(slashes.find('/', PATH_MAX - 600), 1000, '/');
  const std::vector<Case> cases = {
      {deep, deep},
      {slashes, deep},
      {deep + "/", deep},
      {deep + "/./back/" + name + "/f.txt", deep + "/f.txt"},
      {deep + "/back", parent},
      {deep + "/../" + name + "/..", parent},
      {deep + "/f.txt/", "errno " + std::to_string(ENOTDIR)},
      {deep + "/missing", "errno " + std::to_string(ENOENT)},
  };
  for (const Case& c : cases) EXPECT_EQ(Resolved(c.path), c.real) << c.path.substr(deep.size());

  // Opened whole, the run of "/"s too, it is the chain's deepest directory.
  struct stat deepest {};
  ASSERT_EQ(fstat(chain.deepest(), &deepest), 0);
  for (const std::string& path : {deep, slashes, deep + "/back/" + name}) {
    const int fd = OpenDirectoryPath(path, O_RDONLY);
    struct stat opened {};
    EXPECT_TRUE(fd >= 0 && fstat(fd, &opened) == 0 && opened.st_dev == deepest.st_dev &&
                opened.st_ino == deepest.st_ino)
        << "open: " << -fd;
    if (fd >= 0) close(fd);
  }
  EXPECT_EQ(OpenDirectoryPath(deep + "/f.txt", O_RDONLY), -ENOTDIR);
  EXPECT_EQ(RealDirectoryPath(deep + "/back/" + name, error), deep);
  EXPECT_EQ(RealDirectoryPath(deep + "/f.txt", error), "");
  EXPECT_EQ(error, ENOTDIR);
  EXPECT_EQ(Outcome(PathOfDirectory(chain.deepest(), error), error), deep);

  // From a working directory that deep.
  const std::optional<std::string> relative = test::RunInChild(nullptr, [&] {
    if (fchdir(chain.deepest()) != 0) return std::string("fchdir failed");
    return Resolved(".") + "\n" + Resolved("f.txt") + "\n" + Resolved("back/" + name + "/..") +
           "\n";
  });
  EXPECT_EQ(relative, deep + "\n" + deep + "/f.txt\n" + parent + "\n");
}

// Roots overlap where one holds the files of the other, through whatever
// mounts: a bind mount of a directory inside a root or of the root itself,
// wherever it is mounted, and a directory of a file system mounted twice.
// Siblings, and a file system of its own, overlap nothing (in a child with
// mounts of its own).
TEST(OverlappingRoots, AreFoundThroughAnyMount) {
  FixtureTree tree({{"R/sub/x/a.txt"}, {"R2/b.txt"}, {"B/"}, {"C/"}, {"D/"}, {"T/"}, {"E/"}});
  int error = 0;
  const std::string top = RealPath(tree.root(), error);
  ASSERT_FALSE(top.empty()) << error;
  const std::string r = top + "/R";
  const std::string r2 = top + "/R2";
  const std::string b = top + "/B";  // R/sub
  const std::string c = top + "/C";  // R
  const std::string d = top + "/D";  // R2
  const std::string t = top + "/T";  // a tmpfs
  const std::string e = top + "/E";  // T/y
  struct Case {
    std::vector<std::string> roots;
    std::string overlap;
  };
  const std::vector<Case> cases = {
      {{r, b}, "0 1"},
      {{b, r}, "0 1"},
      {{r, c}, "0 1"},
      {{c, b}, "0 1"},
      {{b, r + "/sub/x"}, "0 1"},
      {{r2, r + "/sub", t, b}, "1 3"},
      {{t, e}, "0 1"},
      {{r, d}, "none"},
      {{r, t}, "none"},
      {{r + "/sub/x", t + "/y", d}, "none"},
      {{r + "/sub/x", t + "/y", d, r2}, "2 3"},
      {{b, r2, r}, "0 2"},
  };
  std::string expected;
  for (const Case& row : cases) expected += row.overlap + "\n";
  const std::optional<std::string> got = RunWithOwnMounts([&]() -> std::string {
    const auto bind = [](const std::string& from, const std::string& to) {
      return mount(from.c_str(), to.c_str(), nullptr, MS_BIND, nullptr) == 0;
    };
    if (!bind(r + "/sub", b) || !bind(r, c) || !bind(r2, d) ||
        mount("tmpfs", t.c_str(), "tmpfs", 0, nullptr) != 0 ||
        mkdir((t + "/y").c_str(), 0755) != 0 || !bind(t + "/y", e)) {
      return std::string("SKIP mount: ") + std::strerror(errno);
    }
    std::string out;
    for (const Case& row : cases) {
      const auto pair = OverlappingRoots(row.roots);
      out +=
          pair ? std::to_string(pair->first) + " " + std::to_string(pair->second) + "\n" : "none\n";
    }
    return out;
  });
  if (!got) GTEST_SKIP() << "mount namespaces not permitted";
  if (got->rfind("SKIP", 0) == 0) GTEST_SKIP() << *got;
  EXPECT_EQ(*got, expected);
}

}  // namespace
}  // namespace vorlex
