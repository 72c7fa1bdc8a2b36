// A member is acted upon only where the scan found it, and only if its name
// still leads to the file the scan saw: a directory on its way swapped for a
// link or for another directory, or the name itself now leading to another
// file, a directory, a fifo or a link, leaves everything as it is, the
// files outside the scanned tree included.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "tests/actions/action_fixture.h"

namespace vorlex {
namespace {

using test::ContentTree;
using test::FixtureTree;
using test::TestHome;

const std::string kDup = test::Bytes(1, 5000);

struct Swap {
  const char* what;
  // Changes the tree after the scan; `outside` holds a namesake of the same
  // bytes and time, `away` is where moved-out directories go.
  std::function<void(const std::string& root, const std::string& outside, const std::string& away)>
      apply;
};

void Move(const std::string& from, const std::string& to) {
  ASSERT_EQ(std::rename(from.c_str(), to.c_str()), 0) << from << " -> " << to;
}

void Link(const std::string& target, const std::string& at) {
  ASSERT_EQ(symlink(target.c_str(), at.c_str()), 0) << at;
}

const std::vector<Swap>& Swaps() {
  static const std::vector<Swap> swaps = {
      {"the member's directory swapped for a link out of the tree",
       [](const std::string& root, const std::string& outside, const std::string& away) {
         Move(root + "/b", away + "/b");
         Link(outside, root + "/b");
       }},
      {"the member's directory swapped for another directory",
       [](const std::string& root, const std::string& outside, const std::string& away) {
         Move(root + "/b", away + "/b");
         Move(outside, root + "/b");
         Link(root + "/b", outside);  // the outside namesake stays reachable
       }},
      {"the root swapped for a link to another tree",
       [](const std::string& root, const std::string& outside, const std::string& away) {
         Move(root, away + "/root");
         Link(outside + "/tree", root);
       }},
  };
  return swaps;
}

// The outside tree mirrors the scanned one, so whatever way a path were
// followed it would find a namesake of the member's size and time.
std::vector<test::ContentRow> OutsideRows() {
  return {{"dup.txt", kDup}, {"tree/a/dup.txt", kDup}, {"tree/b/dup.txt", kDup}};
}

TEST(FoundAgain, ADirectorySwappedOnTheWayLeavesEverythingAsItWas) {
  for (const ActionKind kind : {ActionKind::Trash, ActionKind::Link}) {
    for (const Swap& swap : Swaps()) {
      SCOPED_TRACE(std::string(swap.what) + (kind == ActionKind::Trash ? ", trash" : ", link"));
      TestHome home;
      FixtureTree away({});
      ContentTree outside(OutsideRows());
      // The scanned tree lives in a directory of its own so that its root
      // can be moved away and replaced.
      FixtureTree holder({});
      const std::string root = holder.Path("root");
      ASSERT_EQ(test::WriteRows(root, {{"a/dup.txt", kDup}, {"b/dup.txt", kDup}}), "");
      std::string error;
      auto report = test::ScanContents({root}, &error);
      ASSERT_TRUE(report) << error;

      swap.apply(root, outside.root(), away.root());
      const std::string outside_before = test::TreeState(outside.root());
      const std::string away_before = test::TreeState(away.root());

      const ActionResult result = test::ActOn(*report, root + "/b/dup.txt", root + "/a/dup.txt",
                                              test::OptionsFor(kind, home.data()));
      EXPECT_TRUE(result.skip == ActionSkip::Unreachable ||
                  result.skip == ActionSkip::ChangedSinceScan)
          << SkipName(result.skip);
      EXPECT_EQ(test::TreeState(outside.root()), outside_before);
      EXPECT_EQ(test::TreeState(away.root()), away_before);
      EXPECT_FALSE(test::Exists(home.trash()));
      EXPECT_EQ(test::NamesIn(home.cwd()), std::vector<std::string>{});
    }
  }
}

struct Replacement {
  const char* what;
  // Puts something else at `path` (a member the scan saw; `kept` is its
  // copy), with the member's time where it can have one.
  std::function<void(const std::string& path, const std::string& kept)> apply;
};

const std::vector<Replacement>& Replacements() {
  static const std::vector<Replacement> replacements = {
      {"another file of the same bytes and time",
       [](const std::string& path, const std::string&) {
         ASSERT_EQ(test::WriteRows(path + ".dir", {{"new", kDup}}), "");
         Move(path + ".dir/new", path);
         rmdir((path + ".dir").c_str());
       }},
      {"a directory",
       [](const std::string& path, const std::string&) {
         ASSERT_EQ(unlink(path.c_str()), 0);
         ASSERT_EQ(mkdir(path.c_str(), 0755), 0);
         ASSERT_TRUE(test::SetTime(path, test::kWritten));
       }},
      {"a fifo",
       [](const std::string& path, const std::string&) {
         ASSERT_EQ(unlink(path.c_str()), 0);
         ASSERT_EQ(mkfifo(path.c_str(), 0644), 0);
         ASSERT_TRUE(test::SetTime(path, test::kWritten));
       }},
      {"a link to its copy",
       [](const std::string& path, const std::string& kept) {
         ASSERT_EQ(unlink(path.c_str()), 0);
         Link(kept, path);
         ASSERT_TRUE(test::SetTime(path, test::kWritten));
       }},
      {"the same file, one byte longer",
       [](const std::string& path, const std::string&) {
         FILE* file = std::fopen(path.c_str(), "ab");
         ASSERT_NE(file, nullptr);
         std::fputc('x', file);
         std::fclose(file);
         ASSERT_TRUE(test::SetTime(path, test::kWritten));
       }},
      {"nothing: the member is gone",
       [](const std::string& path, const std::string&) { ASSERT_EQ(unlink(path.c_str()), 0); }},
  };
  return replacements;
}

TEST(FoundAgain, AMemberReplacedSinceTheScanIsLeftAlone) {
  for (const ActionKind kind : {ActionKind::Trash, ActionKind::Link}) {
    for (const Replacement& replacement : Replacements()) {
      SCOPED_TRACE(std::string(replacement.what) +
                   (kind == ActionKind::Trash ? ", trash" : ", link"));
      TestHome home;
      ContentTree tree({{"a/dup.txt", kDup}, {"b/dup.txt", kDup}});
      std::string error;
      auto report = test::ScanContents({tree.root()}, &error);
      ASSERT_TRUE(report) << error;
      const std::string member = tree.Path("b/dup.txt");
      const std::string kept = tree.Path("a/dup.txt");
      replacement.apply(member, kept);
      const std::string before = test::TreeState(tree.root());

      const ActionResult result =
          test::ActOn(*report, member, kept, test::OptionsFor(kind, home.data()));
      EXPECT_EQ(result.skip, ActionSkip::ChangedSinceScan);
      EXPECT_EQ(test::TreeState(tree.root()), before);
      EXPECT_FALSE(test::Exists(home.trash()));
    }
  }
}

}  // namespace
}  // namespace vorlex
