// The fast analysis against the literal model, on many random small drives
// full of repeated names and names that differ only in case or by a byte that
// is shown as "?".
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "analysis/analysis_phases.h"
#include "analysis/same_name_analysis.h"
#include "tests/analysis/analysis_fixture.h"
#include "tests/analysis/literal_analysis.h"

namespace vorlex::test {
namespace {

const std::vector<std::string>& NamePool() {
  static const std::vector<std::string> pool = {
      "a", "A", "ab", "aB", "Ab", "AB", "abc", "b", "B", "x", "x.txt", "X.txt",
      "a       b", "a       ", "a       b       c", "1", "10", "9z", "!", " a",
      "_x", "_", "~", "[", "`", "{", "\x7f" "a", "日本", "日本.txt", "é", "z", "Z",
      "a\nb", "a?b", "a\tb", "a\xE2\x80\x8E" "b", "a\xC2\x85" "b", "\x01", "",
      "readme.txt", "Readme.txt", "README.TXT"};
  return pool;
}

// Directories in walk order: each after its parent, children in byte-wise
// order of their names. Some differ only by a byte shown as "?".
const std::vector<std::string>& DirPool() {
  static const std::vector<std::string> pool = {
      "", "/D\x01", "/D?", "/Data", "/Data/a b", "/D\xC2\x85", "/D\xE2\x80\x8E", "/data", "/z", "/é"};
  return pool;
}

// Last-write times: ordinary, midnight (shown without a time), before 1970,
// and one no local date can be found for.
const std::vector<std::int64_t>& TimePool() {
  static const std::vector<std::int64_t> pool = {
      kOctober2017, kOctober2017 + 1, 1057276800, -86400 * 400 + 17, 0,
      std::numeric_limits<std::int64_t>::max()};
  return pool;
}

// A drive of random files. The analysis takes any table, so the files of a
// directory keep the random order they were drawn in (a walk would give
// them in name order) and a name may repeat inside one directory.
std::vector<FileRow> RandomDrive(std::mt19937& random, int min_files, int max_files,
                                 int name_variety) {
  auto pick = [&random](std::size_t size) {
    return static_cast<std::size_t>(std::uniform_int_distribution<std::size_t>(0, size - 1)(random));
  };
  const int files = std::uniform_int_distribution<int>(min_files, max_files)(random);
  // A small slice of the pool per drive, so names repeat heavily.
  const auto& names = NamePool();
  const std::size_t first = pick(names.size());
  struct Drawn {
    std::size_t dir;
    FileRow row;
  };
  std::vector<Drawn> drawn;
  for (int i = 0; i < files; ++i) {
    const std::string& name = names[(first + pick(static_cast<std::size_t>(name_variety))) % names.size()];
    const std::size_t dir = pick(DirPool().size());
    // Mostly below 5 MB, now and then a few GB.
    std::int64_t size = std::uniform_int_distribution<std::int64_t>(0, 5'000'000)(random);
    if (pick(20) == 0) size *= 1000;
    drawn.push_back({dir, {DirPool()[dir] + "/" + name, size, TimePool()[pick(TimePool().size())]}});
  }
  std::stable_sort(drawn.begin(), drawn.end(), [](const Drawn& a, const Drawn& b) { return a.dir < b.dir; });
  std::vector<FileRow> rows;
  for (Drawn& d : drawn) rows.push_back(std::move(d.row));
  return rows;
}

void ExpectSameAsLiteral(const std::vector<FileRow>& rows, const std::string& what,
                         NameHash hash = HashName) {
  RecordingListener listener;
  const auto report = Analyze(rows, listener, hash);
  ASSERT_NE(report, nullptr) << what;
  const LiteralResult expected = LiteralAnalysis(UsbRequest().DrivePrefix, rows);

  ASSERT_EQ(static_cast<std::int64_t>(report->last_line()), expected.last_line) << what;
  ASSERT_EQ(LinesOf(*report), expected.report) << what;
  ASSERT_EQ(LinesByIndex(*report), expected.report) << what;
  ASSERT_EQ(listener.file_total, expected.file_total) << what;
  ASSERT_EQ(report->SummaryCaption(), expected.summary) << what;
  ASSERT_EQ(listener.report, report) << what;
  const auto& grouping = listener.positions[static_cast<int>(AnalysisPhase::Grouping)];
  if (expected.examined == 0) {
    ASSERT_TRUE(grouping.empty()) << what;
  } else {
    ASSERT_FALSE(grouping.empty()) << what;
    ASSERT_EQ(grouping.back(), expected.examined) << what;
  }
}

TEST(AnalysisAgainstLiteralModel, ManySmallDrivesGiveTheSameReport) {
  std::mt19937 random(20171029);
  for (int round = 0; round < 4000; ++round) {
    const int variety = std::uniform_int_distribution<int>(1, 12)(random);
    const auto rows = RandomDrive(random, 0, 40, variety);
    ExpectSameAsLiteral(rows, "round " + std::to_string(round));
    if (HasFatalFailure()) return;
  }
}

TEST(AnalysisAgainstLiteralModel, LargerDrivesGiveTheSameReport) {
  // Past the progress step, with groups of hundreds of members.
  std::mt19937 random(4096);
  for (int round = 0; round < 3; ++round) {
    const auto rows = RandomDrive(random, 6000, 9000, static_cast<int>(NamePool().size()));
    ExpectSameAsLiteral(rows, "large round " + std::to_string(round));
    if (HasFatalFailure()) return;
  }
}

TEST(AnalysisAgainstLiteralModel, GroupsDoNotDependOnTheHash) {
  // Every name in one probe run, and names that share a hash except in
  // its lower bits: equal hashes must never make different names one group.
  const std::vector<std::pair<const char*, NameHash>> hashes = {
      {"one hash for all", [](std::string_view) -> std::uint64_t { return 42; }},
      {"upper half only", [](std::string_view name) -> std::uint64_t {
         return std::uint64_t{7} << 32 | (name.size() % 3);
       }},
  };
  std::mt19937 random(77);
  for (const auto& [what, hash] : hashes) {
    for (int round = 0; round < 300; ++round) {
      const auto rows = RandomDrive(random, 0, 40, 12);
      ExpectSameAsLiteral(rows, std::string(what) + " round " + std::to_string(round), hash);
      if (HasFatalFailure()) return;
    }
  }
}

}  // namespace
}  // namespace vorlex::test
