// The plan of a bulk action: in each copy class one member is kept (by the
// rule, and under a reference folder in preference to any other), every
// other member of the class is a step with that kept member as its copy,
// and a member without a copy is never a step.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "scan/scan.h"
#include "tests/actions/action_fixture.h"

namespace vorlex {
namespace {

using test::ContentRow;
using test::ContentTree;

// The rows rely on these three being the same size but different bytes, so only a comparison of
// contents can separate their classes.
const std::string kA = test::Bytes(10, 4000);
const std::string kB = test::Bytes(11, 4000);
const std::string kC = test::Bytes(12, 4000);

// Modification times are counted in seconds from test::kWritten, so in a row with At(1), At(3) and
// At(2), the member at At(3) is the newest.
std::int64_t At(int seconds) { return test::kWritten + seconds; }

// One case of the plan: the files written under a fresh tree, the rule and reference folders
// passed to PlanKeeping, and the steps expected from it.
struct PlanRow {
  const char* what;
  std::vector<ContentRow> files;
  KeepRule rule;
  std::vector<std::string> reference;  // below the tree, as given
  // The expected steps are written in sorted order, because the test sorts what it gets before
  // comparing.
  std::vector<std::string> steps;      // "member <- kept", below the tree
};

const std::vector<PlanRow>& PlanRows() {
  // The rows show that a member under any reference folder is never a step, even when it is not
  // the one kept. With references b and c under Newest, c/x (At(2)) is kept over a/x (At(5)), and
  // b/x is left alone. Where the reference is "" (the whole tree), no steps are made at all.
  static const std::vector<PlanRow> rows = {
      {"first in the report's order",
       {{"a/x", kA}, {"b/x", kA}, {"c/x", kA}},
       KeepRule::First,
       {},
       {"b/x <- a/x", "c/x <- a/x"}},
      {"newest",
       {{"a/x", kA, At(1)}, {"b/x", kA, At(3)}, {"c/x", kA, At(2)}},
       KeepRule::Newest,
       {},
       {"a/x <- b/x", "c/x <- b/x"}},
      {"oldest",
       {{"a/x", kA, At(2)}, {"b/x", kA, At(3)}, {"c/x", kA, At(1)}},
       KeepRule::Oldest,
       {},
       {"a/x <- c/x", "b/x <- c/x"}},
      {"newest, the first of two that tie",
       {{"a/x", kA, At(1)}, {"b/x", kA, At(3)}, {"c/x", kA, At(3)}},
       KeepRule::Newest,
       {},
       {"a/x <- b/x", "c/x <- b/x"}},
      {"oldest, the first of two that tie",
       {{"a/x", kA, At(2)}, {"b/x", kA, At(1)}, {"c/x", kA, At(1)}},
       KeepRule::Oldest,
       {},
       {"a/x <- b/x", "c/x <- b/x"}},
      {"two classes and a member without a copy",
       {{"a/x", kA}, {"b/x", kB}, {"c/x", kA}, {"d/x", kB}, {"e/x", kC}},
       KeepRule::First,
       {},
       {"c/x <- a/x", "d/x <- b/x"}},
      {"the same bytes under two names: each group keeps its own",
       {{"a/x", kA}, {"b/x", kA}, {"a/y", kA}, {"b/y", kA}},
       KeepRule::First,
       {},
       {"b/x <- a/x", "b/y <- a/y"}},
      {"no two members alike", {{"a/x", kA}, {"b/x", kB}}, KeepRule::First, {}, {}},
      {"a reference folder's member is kept before the first",
       {{"a/x", kA}, {"b/x", kA}, {"c/x", kA}},
       KeepRule::First,
       {"c"},
       {"a/x <- c/x", "b/x <- c/x"}},
      {"a reference folder given with a trailing slash",
       {{"a/x", kA}, {"b/x", kA}, {"c/x", kA}},
       KeepRule::First,
       {"c/"},
       {"a/x <- c/x", "b/x <- c/x"}},
      {"a reference folder deeper up",
       {{"a/deep/x", kA}, {"b/x", kA}, {"c/x", kA}},
       KeepRule::First,
       {"a"},
       {"b/x <- a/deep/x", "c/x <- a/deep/x"}},
      {"the newest of the reference folders' members, never one outside",
       {{"a/x", kA, At(5)}, {"b/x", kA, At(1)}, {"c/x", kA, At(2)}},
       KeepRule::Newest,
       {"b", "c"},
       {"a/x <- c/x"}},
      {"a reference folder does not take in a folder whose name it begins",
       {{"a/x", kA, At(1)}, {"ab/x", kA, At(5)}, {"c/x", kA, At(2)}},
       KeepRule::Newest,
       {"a"},
       {"ab/x <- a/x", "c/x <- a/x"}},
      {"every member under a reference folder",
       {{"a/x", kA}, {"b/x", kA}},
       KeepRule::First,
       {""},
       {}},
  };
  return rows;
}

TEST(PlanKeeping, KeepsOneMemberOfEachCopyClassByTheRule) {
  for (const PlanRow& row : PlanRows()) {
    SCOPED_TRACE(row.what);
    ContentTree tree(row.files);
    auto report = test::ScanContents({tree.root()});
    ASSERT_TRUE(report);
    KeepChoice keep{row.rule, {}};
    for (const std::string& folder : row.reference) {
      // An empty folder stands for the tree's root itself, since tree.Path would otherwise join it
      // with a slash.
      keep.reference.push_back(folder.empty() ? tree.root() : tree.Path(folder));
    }

    const std::vector<ActionStep> steps = PlanKeeping(*report, keep);
    std::vector<std::string> got;
    // Drops the root and its slash from each path: a root of "/t/r" (size 4) gives 5, and
    // substr(5) of "/t/r/b/x" is "b/x".
    const std::size_t below = tree.root().size() + 1;
    for (const ActionStep& step : steps) {
      // Each step must name a member and its kept copy. Both must be in one nonzero copy class and
      // share a file name, so a step never pairs members from different name groups.
      ASSERT_NE(step.member, nullptr);
      ASSERT_NE(step.kept, nullptr);
      const CopyOfMember& member = report->CopyOf(*step.member);
      EXPECT_NE(member.copy, 0u);
      EXPECT_EQ(member.copy, report->CopyOf(*step.kept).copy);
      EXPECT_EQ(report->files().Name(step.member->file), report->files().Name(step.kept->file));
      got.push_back(test::PathOf(*report, *step.member).substr(below) + " <- " +
                    test::PathOf(*report, *step.kept).substr(below));
    }
    std::sort(got.begin(), got.end());
    EXPECT_EQ(got, row.steps);
  }
}

// A scan made from the default request still finds the one group, yet PlanKeeping returns no
// steps, even with a default KeepChoice.
TEST(PlanKeeping, IsEmptyWithoutComparedContents) {
  ContentTree tree({{"a/x", kA}, {"b/x", kA}});
  ScanRequest request = MakeScanRequest(tree.root(), {});
  ScanListener listener;
  const ScanOutcome outcome = RunScan(request, listener);
  ASSERT_TRUE(outcome.report);
  ASSERT_EQ(outcome.report->group_count(), 1u);
  EXPECT_TRUE(PlanKeeping(*outcome.report, KeepChoice{}).empty());
}

}  // namespace
}  // namespace vorlex
