// Who owns the descriptors of a walk and of the reading of its facts: no
// step that throws leaves one open, and a directory moved away after the
// walk gives no facts, whatever the budget kept of it.
#include <gtest/gtest.h>

#include <cerrno>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <vector>

#include "tests/support/fixture_tree.h"
#include "tests/support/forwarding_search.h"
#include "tests/walk/walk_test_util.h"
#include "walk/descriptor_budget.h"
#include "walk/posix_directory_search.h"
#include "walk/tree_walk.h"

namespace vorlex {
namespace {

using test::FixtureRow;
using test::FixtureTree;
using test::RecordingListener;

ScanRequest RequestFor(const std::string& root, unsigned threads) {
  ScanRequest request;
  request.Roots.push_back({root, {}});
  request.Depth = 9;
  request.Threads = threads;
  return request;
}

// The POSIX search, throwing from the `at`-th call (from 1) of one method.
class ThrowingSearch final : public test::ForwardingSearch {
 public:
  ThrowingSearch(std::string method, int at)
      : ForwardingSearch(MakePosixDirectorySearch()), method_(std::move(method)), at_(at) {}

  DirectoryHandle Open(DirectoryHandle parent, const char* path) override {
    Count("Open");
    return ForwardingSearch::Open(parent, path);
  }
  int List(DirectoryHandle dir, DirectoryListing& out, ParallelFor& parallel) override {
    Count("List");
    return ForwardingSearch::List(dir, out, parallel);
  }
  int ReadFacts(DirectoryHandle dir, const char* name, RecordedAs recorded, FileFacts& out,
                FileOrigin& origin) override {
    Count("ReadFacts");
    return ForwardingSearch::ReadFacts(dir, name, recorded, out, origin);
  }
  int Identify(DirectoryHandle dir, const char* name, FileIdentity& identity) override {
    Count("Identify");
    return ForwardingSearch::Identify(dir, name, identity);
  }
  // No watch: every kept handle is checked, so the checks' calls come.
  std::unique_ptr<MoveWatch> WatchMoves() override { return nullptr; }
  bool threw() const { return threw_; }

 private:
  void Count(const char* method) {
    std::lock_guard lock(mutex_);
    if (method_ == method && ++calls_ == at_) {
      threw_ = true;
      throw std::runtime_error(method_ + " " + std::to_string(at_));
    }
  }

  const std::string method_;
  const int at_;
  std::mutex mutex_;
  int calls_ = 0;
  bool threw_ = false;
};

// A throw from any call of the search, in the walk (while subdirectories
// wait open for their turn, or a directory is opened again from a kept
// ancestor) or in the reading of the facts (while a kept handle is checked),
// closes every descriptor it leaves behind and gives it back to the budget.
TEST(HandleOwnership, NoThrowLeavesADescriptorOpen) {
  std::vector<FixtureRow> rows;
  for (int a = 0; a < 4; ++a) {
    for (int b = 0; b < 4; ++b) {
      const std::string dir = "a" + std::to_string(a) + "/b" + std::to_string(b);
      rows.push_back({dir + "/same", a + b});
      rows.push_back({dir + "/c/d/same", a * b});
    }
  }
  FixtureTree tree(rows);
  const int before = test::OpenDescriptorCount();
  struct Case {
    const char* method;
    int at;
  };
  for (const Case& c : {Case{"Open", 1}, Case{"Open", 7}, Case{"Open", 30}, Case{"List", 1},
                        Case{"List", 12}, Case{"List", 40}, Case{"ReadFacts", 1},
                        Case{"ReadFacts", 20}, Case{"Identify", 1}, Case{"Identify", 9}}) {
    // Room for a few handles only, so that directories are let go and
    // opened again from their kept ancestors too.
    for (std::size_t room : {std::size_t{1000}, std::size_t{3}}) {
      for (unsigned threads : {1u, 3u}) {
        const std::string what = std::string(c.method) + " " + std::to_string(c.at) + ", room " +
                                 std::to_string(room) + ", " + std::to_string(threads) + " threads";
        ThrowingSearch search(c.method, c.at);
        DescriptorBudget budget(room);
        try {
          RecordingListener listener;
          WalkResult result =
              WalkDrive(RequestFor(tree.root(), threads), search, listener, {}, &budget);
          test::AllFacts(result);
        } catch (const std::runtime_error&) {
        }
        EXPECT_TRUE(search.threw()) << what;
        EXPECT_EQ(test::OpenDescriptorCount(), before) << what;
        EXPECT_EQ(budget.in_use(), 0u) << what;
      }
    }
  }
}

// b is moved out of the root between the walk and the reading of the facts,
// or while they are read: its files are unread, the same whether its
// handles were kept or let go, on one thread or several, and whether a
// watch said nothing had moved when the reading began; the files elsewhere
// are read as ever.
TEST(HandleOwnership, ReadsNoFactsThroughADirectoryMovedAway) {
  auto fill = [](test::MemoryDirectorySearch& search, bool watched) {
    for (const char* dir : {"a", "b", "b/deep", "b/deep/er", "c/deep"}) {
      search.AddFile(std::string(dir) + "/same", 1, 0);
    }
    if (watched) search.LetWatch();
  };
  const std::string expected =
      "/a|same|1|0\n/b|same|-1|-1\n/b/deep|same|-1|-1\n/b/deep/er|same|-1|-1\n"
      "/c/deep|same|1|0\n";
  for (bool watched : {false, true}) {
    for (std::size_t room : {std::size_t{0}, std::size_t{2}, std::size_t{5}, std::size_t{1000}}) {
      for (unsigned threads : {1u, 3u}) {
        SCOPED_TRACE(testing::Message() << room << " handles, " << threads << " threads, watched "
                                        << watched);
        test::MemoryDirectorySearch search;
        fill(search, watched);
        DescriptorBudget budget(room);
        RecordingListener listener;
        WalkResult result = WalkDrive(RequestFor("/", threads), search, listener, {}, &budget);
        search.MoveOut("b");
        EXPECT_EQ(test::FactsText(result), expected);
      }
      // Moved once a's file is read, before b's are: the search is not to
      // be changed while several threads look.
      SCOPED_TRACE(testing::Message() << room << " handles, moved while read, watched "
                                      << watched);
      test::MemoryDirectorySearch search;
      fill(search, watched);
      DescriptorBudget budget(room);
      RecordingListener listener;
      WalkResult result = WalkDrive(RequestFor("/", 1), search, listener, {}, &budget);
      search.MoveOutWhenRead("a/same", "b");
      EXPECT_EQ(test::FactsText(result), expected);
    }
  }
}

// More directories than the budget keeps: while the watch sees nothing
// move, the files of a directory let go are read by their paths below the
// nearest kept handle, with nothing opened again; the facts are the same as
// with every handle kept and checked, also when one of those directories
// moved away after the walk or while its facts were read.
TEST(HandleOwnership, ReadsBelowAKeptHandleWhatTheBudgetLetGo) {
  enum class Move { kNone, kAfterWalk, kWhileRead };
  auto facts_text = [](bool watched, std::size_t room, unsigned threads, Move move,
                       int* read_below) {
    test::MemoryDirectorySearch search;
    for (int d = 0; d < 90; ++d) {
      const std::string dir = "p" + std::to_string(d);
      search.AddFile(dir + "/same", d, d);
      search.AddFile(dir + "/q/r/same", d + 1000, d);
    }
    if (watched) search.LetWatch();
    DescriptorBudget budget(room);
    RecordingListener listener;
    WalkResult result = WalkDrive(RequestFor("/", threads), search, listener, {}, &budget);
    if (move == Move::kAfterWalk) search.MoveOut("p70/q");
    if (move == Move::kWhileRead) search.MoveOutWhenRead("p1/same", "p70/q");
    const std::string text = test::FactsText(result);
    *read_below = search.read_below();
    return text;
  };
  for (Move move : {Move::kNone, Move::kAfterWalk, Move::kWhileRead}) {
    int read_below = 0;
    const std::string expected = facts_text(false, 1000, 1, move, &read_below);
    EXPECT_EQ(read_below, 0);
    if (move != Move::kNone) {
      EXPECT_NE(expected.find("/p70/q/r|same|-1|-1\n"), std::string::npos);
    }
    for (bool watched : {false, true}) {
      for (unsigned threads : {1u, 3u}) {
        if (move == Move::kWhileRead && threads > 1) continue;
        SCOPED_TRACE(testing::Message() << "move " << static_cast<int>(move) << ", watched "
                                        << watched << ", " << threads << " threads");
        EXPECT_EQ(facts_text(watched, 64, threads, move, &read_below), expected);
        if (move == Move::kNone) {
          EXPECT_EQ(read_below > 0, watched);
        }
      }
    }
  }
}

// While the watch sees nothing move, the kept handles serve the facts
// without a look at their names; the facts are those read with the looks.
TEST(HandleOwnership, LooksAtNoKeptHandleWhileNothingMoved) {
  std::string expected;
  for (bool watched : {false, true}) {
    test::MemoryDirectorySearch search;
    for (const char* dir : {"a", "b", "b/deep", "c/deep"}) {
      search.AddFile(std::string(dir) + "/same", 1, 0);
    }
    if (watched) search.LetWatch();
    DescriptorBudget budget(1000);
    {
      RecordingListener listener;
      WalkResult result = WalkDrive(RequestFor("/", 2), search, listener, {}, &budget);
      const int looks = search.identified();
      const std::string facts = test::FactsText(result);
      if (expected.empty()) expected = facts;
      EXPECT_EQ(facts, expected);
      if (watched) {
        EXPECT_EQ(search.identified(), looks);
      } else {
        EXPECT_GT(search.identified(), looks);
      }
    }
    // The watch's descriptor too is given back.
    EXPECT_EQ(budget.in_use(), 0u);
  }
}

}  // namespace
}  // namespace vorlex
