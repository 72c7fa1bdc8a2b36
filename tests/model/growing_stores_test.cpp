// The stores that map their memory before writing it hold exactly what a
// plain std::vector would, across moves to larger room.
#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <random>
#include <vector>

#include "model/mapped_ahead.h"

namespace vorlex {
namespace {

// A value with default members.
struct Counted {
  std::uint32_t id = 0xFFFFFFFF;
  std::uint64_t weight = 7;
  bool seen = false;
};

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
