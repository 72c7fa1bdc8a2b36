// Hard links: a member replaced by a link to its kept copy, only where both
// still hold the bytes compared, on one file system, and not one file
// already.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "tests/actions/action_fixture.h"
#include "tests/support/own_mounts.h"

namespace vorlex {
namespace {

using test::ContentTree;
using test::FixtureTree;
using test::RunWithOwnMounts;
using test::TestHome;

const std::string kDup = test::Bytes(4, 70000);
// A name that is not UTF-8: names are bytes in every action.
const std::string kOddName = "dup\xff\xfe.txt";

struct stat StatOf(const std::string& path) {
  struct stat st {};
  EXPECT_EQ(lstat(path.c_str(), &st), 0) << path;
  return st;
}

// Each copy becomes a link to the kept one, whatever bytes its name holds
// (here not UTF-8), and no temporary name stays beside it.
TEST(HardLink, ReplacesEachMemberByALinkToTheKeptCopy) {
  TestHome home;
  ContentTree tree({{"a/" + kOddName, kDup}, {"b/" + kOddName, kDup}, {"c/" + kOddName, kDup}});
  auto report = test::ScanContents({tree.root()});
  ASSERT_TRUE(report);
  const std::vector<ActionStep> steps =
      PlanKeeping(*report, KeepChoice{KeepRule::First, {tree.Path("a")}});
  ASSERT_EQ(steps.size(), 2u);

  const std::vector<ActionResult> results =
      TakeActions(*report, steps, test::OptionsFor(ActionKind::Link, home.data()));
  ASSERT_EQ(results.size(), 2u);
  const struct stat kept = StatOf(tree.Path("a/" + kOddName));
  EXPECT_EQ(kept.st_nlink, 3u);
  for (const char* dir : {"b", "c"}) {
    SCOPED_TRACE(dir);
    EXPECT_EQ(results[dir[0] - 'b'].skip, ActionSkip::None);
    EXPECT_EQ(StatOf(tree.Path(std::string(dir) + "/" + kOddName)).st_ino, kept.st_ino);
    EXPECT_EQ(test::ReadFile(tree.Path(std::string(dir) + "/" + kOddName)), kDup);
    // No temporary name is left beside it.
    EXPECT_EQ(test::NamesIn(tree.Path(dir)), std::vector<std::string>{kOddName});
  }
  EXPECT_FALSE(test::Exists(home.data()));
}

// Between the verdict and the link a file's bytes change, its size and time
// kept (as a program writing in place and restoring the time would): the
// link is not made, and the member keeps its own bytes.
TEST(HardLink, IsNotMadeWhenTheBytesChangedSinceTheVerdict) {
  struct Row {
    const char* what;
    const char* changed;  // below the tree
    bool replace;         // a new file in its place rather than bytes rewritten
  };
  const std::vector<Row> rows = {
      {"member rewritten in place", "b/dup.txt", false},
      {"kept copy rewritten in place", "a/dup.txt", false},
      {"kept copy replaced by another file of the same bytes", "a/dup.txt", true},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    TestHome home;
    ContentTree tree({{"a/dup.txt", kDup}, {"b/dup.txt", kDup}});
    auto report = test::ScanContents({tree.root()});
    ASSERT_TRUE(report);
    const std::string changed = tree.Path(row.changed);
    if (row.replace) {
      // Written beside it first, so that it is a new inode.
      ASSERT_EQ(test::WriteRows(tree.root(), {{"new", kDup}}), "");
      ASSERT_EQ(rename(tree.Path("new").c_str(), changed.c_str()), 0);
    } else {
      const int fd = open(changed.c_str(), O_WRONLY | O_CLOEXEC);
      ASSERT_GE(fd, 0);
      const char other = static_cast<char>(kDup[kDup.size() / 2] ^ 0x5A);
      ASSERT_EQ(pwrite(fd, &other, 1, static_cast<off_t>(kDup.size() / 2)), 1);
      close(fd);
      ASSERT_TRUE(test::SetTime(changed, test::kWritten));
    }
    const std::string before = test::TreeState(tree.root());

    const ActionResult result = test::ActOn(*report, tree.Path("b/dup.txt"), tree.Path("a/dup.txt"),
                                            test::OptionsFor(ActionKind::Link, home.data()));
    EXPECT_EQ(result.skip, ActionSkip::ContentsDiffer);
    EXPECT_EQ(test::TreeState(tree.root()), before);
  }
}

TEST(HardLink, SaysWhenTheMemberIsItsKeptCopyAlready) {
  TestHome home;
  ContentTree tree({{"a/dup.txt", kDup}});
  ASSERT_EQ(mkdir(tree.Path("b").c_str(), 0755), 0);
  ASSERT_EQ(link(tree.Path("a/dup.txt").c_str(), tree.Path("b/dup.txt").c_str()), 0);
  auto report = test::ScanContents({tree.root()});
  ASSERT_TRUE(report);
  const std::string before = test::TreeState(tree.root());

  const ActionResult result = test::ActOn(*report, tree.Path("b/dup.txt"), tree.Path("a/dup.txt"),
                                          test::OptionsFor(ActionKind::Link, home.data()));
  EXPECT_EQ(result.skip, ActionSkip::AlreadyLinked);
  EXPECT_EQ(test::TreeState(tree.root()), before);
}

// Two roots on two mounts: another file system (a tmpfs), or the same one
// bound at a second place (one device, yet no link can cross it).
TEST(HardLink, NeverCrossesAMount) {
  struct Row {
    const char* what;
    std::function<std::string(const FixtureTree& base)> mount_two;
  };
  const std::vector<Row> rows = {
      {"a tmpfs", [](const FixtureTree& base) { return test::MountTmpfs(base.Path("two")); }},
      {"a bind mount of the same file system",
       [](const FixtureTree& base) {
         return mount(base.Path("source").c_str(), base.Path("two").c_str(), nullptr, MS_BIND,
                      nullptr) == 0
                    ? std::string()
                    : std::string("bind mount: ") + std::strerror(errno);
       }},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    FixtureTree base({{"one/"}, {"two/"}, {"source/"}, {"data/"}});
    const std::optional<std::string> got = RunWithOwnMounts([&]() -> std::string {
      if (std::string failed = row.mount_two(base); !failed.empty()) return "SKIP " + failed;
      const std::string one = base.Path("one");
      const std::string two = base.Path("two");
      std::string failed =
          test::WriteRows(one, {{"dup.txt", kDup}}) + test::WriteRows(two, {{"dup.txt", kDup}});
      if (!failed.empty()) return failed;
      std::string error;
      auto report = test::ScanContents({one, two}, &error);
      if (!report) return error;
      const std::string before = test::TreeState(one) + test::TreeState(two);
      const ActionResult result =
          test::ActOn(*report, two + "/dup.txt", one + "/dup.txt",
                      test::OptionsFor(ActionKind::Link, base.Path("data")));
      std::string out(SkipName(result.skip));
      if (test::TreeState(one) + test::TreeState(two) != before) out += " [changed]";
      return out;
    });
    if (!got) GTEST_SKIP() << "mount namespaces not permitted";
    if (got->starts_with("SKIP")) GTEST_SKIP() << *got;
    EXPECT_EQ(*got, "OtherFileSystem");
  }
}

}  // namespace
}  // namespace vorlex
