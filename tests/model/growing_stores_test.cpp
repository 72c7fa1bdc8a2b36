// The stores that map their memory before writing it hold exactly what a
// plain std::vector would, across blocks and moves to larger room.
#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <random>
#include <vector>

#include "model/chunked_vector.h"
#include "model/mapped_ahead.h"

namespace vorlex {
namespace {

// A value whose default members are written when its block is made.
struct Counted {
  std::uint32_t id = 0xFFFFFFFF;
  std::uint64_t weight = 7;
  bool seen = false;
};

TEST(ChunkedVector, KeepsValuesAndPiecesAcrossBlocksForValuesWithDefaultMembers) {
  // Blocks of 16: appends and runs that start, end and straddle blocks.
  ChunkedVector<Counted, 4> values;
  std::vector<std::uint32_t> expected;
  std::uint32_t next = 0;
  for (const std::size_t run : {1, 15, 16, 17, 3, 40, 0, 5}) {
    values.push_back({next, next * 3u, true});
    expected.push_back(next++);
    std::size_t pieced = 0;
    values.Extend(run, [&](Counted* first, std::size_t count) {
      EXPECT_LE(count, std::size_t{16});
      // A piece that begins a block is in a block just made: what it holds
      // before it is set are the default members.
      const bool fresh = (expected.size() % 16) == 0;
      for (std::size_t k = 0; k < count; ++k) {
        if (fresh) {
          EXPECT_EQ(first[k].id, 0xFFFFFFFFu);
          EXPECT_EQ(first[k].weight, 7u);
        }
        first[k] = {next, next * 3u, true};
        expected.push_back(next++);
      }
      pieced += count;
    });
    EXPECT_EQ(pieced, run);
  }
  ASSERT_EQ(values.size(), expected.size());
  for (std::size_t i = 0; i < expected.size(); ++i) {
    EXPECT_EQ(values[i].id, expected[i]) << i;
    EXPECT_EQ(values[i].weight, expected[i] * 3u) << i;
  }
}

// Random resizes and assignments, each made to a plain vector too: the same
// values after each, growing past many pages and shrinking again.
TEST(ResizeMapped, MatchesStdVectorThroughRandomResizesAndAssignments) {
  std::mt19937 random(25);
  std::vector<Counted> mapped;
  std::vector<Counted> plain;
  for (int step = 0; step < 200; ++step) {
    const std::size_t count = random() % 50000;
    const Counted value{static_cast<std::uint32_t>(step), random() % 1000, step % 2 == 0};
    switch (random() % 3) {
      case 0:
        ResizeMapped(mapped, count);
        plain.resize(count);
        break;
      case 1:
        ResizeMapped(mapped, count, value);
        plain.resize(count, value);
        break;
      default:
        AssignMapped(mapped, count, value);
        plain.assign(count, value);
        break;
    }
    // Small steps up, as a table that grows one entry at a time does.
    for (int k = 0; k < 20; ++k) {
      ResizeMapped(mapped, mapped.size() + 1, value);
      plain.resize(plain.size() + 1, value);
    }
    ASSERT_EQ(mapped.size(), plain.size()) << step;
    for (std::size_t i = 0; i < plain.size(); ++i) {
      ASSERT_EQ(mapped[i].id, plain[i].id) << step << " " << i;
      ASSERT_EQ(mapped[i].weight, plain[i].weight) << step << " " << i;
      ASSERT_EQ(mapped[i].seen, plain[i].seen) << step << " " << i;
    }
  }
  const std::vector<std::uint32_t> made = MappedVector<std::uint32_t>(100000);
  EXPECT_EQ(made, std::vector<std::uint32_t>(100000));
}

// Growing one value at a time moves to larger room rarely: twice as large
// each time, as std::vector grows, never one value larger.
TEST(ResizeMapped, GrowsByDoublingWhenItGrowsByOne) {
  std::vector<std::uint64_t> values;
  std::size_t moves = 0;
  for (std::size_t n = 1; n <= 100000; ++n) {
    const std::size_t before = values.capacity();
    ResizeMapped(values, n);
    if (values.capacity() != before) ++moves;
  }
  EXPECT_LE(moves, 20u);
}

}  // namespace
}  // namespace vorlex
