// The fast analysis against the literal model, on many random small drives
// full of repeated names and names that differ only in case or by a byte that
// is shown as "?"; and under every match mode, on names that match in many
// ways.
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
// order of their names. Some differ only by a byte shown as "?"; some begin
// others, and are followed there by a byte below "/" or above it, so that a
// path's "/" meets that byte ("/Data-x/a" before "/Data/a").
const std::vector<std::string>& DirPool() {
  static const std::vector<std::string> pool = {
      "", "/D\x01", "/D?", "/Data", "/Data/a b", "/Data/a b/c", "/Data-x", "/Data.d", "/Data0",
      "/D\xC2\x85", "/D\xE2\x80\x8E", "/data", "/x.d", "/x0", "/z", "/é"};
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

// Names drawn from a few pieces that match in many ways under the modes:
// case variants (ß folds to ss, the Kelvin sign to k, final sigma to
// sigma), NFC and NFD forms, dots and extensions, bytes that are not UTF-8
// (alone, or as a lead byte cut off) and a byte shown as "?".
const std::vector<std::string>& PiecePool() {
  static const std::vector<std::string> pool = {
      "a", "A", "k", "K", "\u212A", "ss", "SS", "\u00DF", "\u00E9", "e\u0301", "\u00C9",
      "E\u0301", "\u03C3", "\u03C2", "\u03A3", "\uFB01", "fi", "\u0345", ".", ".txt", ".TXT",
      ".gz", "\xFF", "\xC3", "\x01", " "};
  return pool;
}

// A drive of random files whose names are one to three pieces from a small
// slice of PiecePool(), and whose sizes repeat.
std::vector<FileRow> RandomMatchDrive(std::mt19937& random, int min_files, int max_files) {
  auto pick = [&random](std::size_t size) {
    return static_cast<std::size_t>(std::uniform_int_distribution<std::size_t>(0, size - 1)(random));
  };
  const auto& pieces = PiecePool();
  const std::size_t first = pick(pieces.size());
  const std::size_t variety = 2 + pick(5);
  const std::vector<std::int64_t> sizes = {0, 1, 1024, 5000, std::int64_t{1} << 40};
  const int files = std::uniform_int_distribution<int>(min_files, max_files)(random);
  std::vector<std::pair<std::size_t, FileRow>> drawn;  // directory, row
  for (int i = 0; i < files; ++i) {
    std::string name;
    for (std::size_t n = 1 + pick(3); n > 0; --n) name += pieces[(first + pick(variety)) % pieces.size()];
    const std::size_t dir = pick(DirPool().size());
    drawn.push_back({dir, {DirPool()[dir] + "/" + name, sizes[pick(sizes.size())],
                           TimePool()[pick(TimePool().size())]}});
  }
  std::stable_sort(drawn.begin(), drawn.end(),
                   [](const auto& a, const auto& b) { return a.first < b.first; });
  std::vector<FileRow> rows;
  for (auto& d : drawn) rows.push_back(std::move(d.second));
  return rows;
}

void ExpectSameAsLiteral(const std::vector<FileRow>& rows, const std::string& what,
                         NameHash hash = HashName, MatchMode match = {}) {
  RecordingListener listener;
  const auto report = Analyze(rows, match, listener, hash);
  ASSERT_NE(report, nullptr) << what;
  const LiteralResult expected = LiteralAnalysis(UsbRequest().LinePrefix(), rows, match);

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

TEST(AnalysisAgainstLiteralModel, TwoThreadsGroupAsOne) {
  // Large enough that the buckets are grouped on two threads: names of
  // every first letter, in buckets of very different sizes, many repeated.
  std::mt19937 random(65536);
  const std::string firsts = "0ABCMmRrz\x01_~\xc3";
  std::vector<FileRow> rows;
  for (const std::string& dir : DirPool()) {
    for (int i = 0; i < 6000; ++i) {
      const std::size_t pick =
          std::uniform_int_distribution<std::size_t>(0, firsts.size() * 3)(random);
      const char first = firsts[std::min(pick, firsts.size() - 1)];  // mostly the last
      const int number = std::uniform_int_distribution<int>(0, 30000)(random);
      rows.push_back({dir + "/" + first + std::to_string(number), number, kOctober2017});
    }
  }
  std::vector<std::string> lines[2];
  std::int64_t examined[2] = {};
  for (unsigned threads : {1u, 2u}) {
    RecordingListener listener;
    ScanRequest request = UsbRequest();
    request.Threads = threads;
    RowDrive drive = DriveOf(rows);
    const auto report = AnalyzeDuplicates(std::move(request), std::move(drive.files), {},
                                          drive.facts, listener, {}, HashName);
    ASSERT_NE(report, nullptr);
    lines[threads - 1] = LinesOf(*report);
    examined[threads - 1] = listener.positions[static_cast<int>(AnalysisPhase::Grouping)].back();
  }
  ASSERT_GT(lines[0].size(), 10000u);
  EXPECT_EQ(lines[1], lines[0]);
  EXPECT_EQ(examined[1], examined[0]);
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

TEST(AnalysisAgainstLiteralModel, EveryMatchModeGivesTheSameReport) {
  std::mt19937 random(20240611);
  const std::vector<MatchMode> modes = AllModes();
  for (int round = 0; round < 3200; ++round) {
    const MatchMode match = modes[static_cast<std::size_t>(round) % modes.size()];
    const auto rows = RandomMatchDrive(random, 0, 40);
    ExpectSameAsLiteral(rows, ModeName(match) + " round " + std::to_string(round), HashName, match);
    if (HasFatalFailure()) return;
  }
}

TEST(AnalysisAgainstLiteralModel, LargerDriveUnderALooseMatch) {
  // Past the progress step, with groups that join names of different first
  // letters (NFD "e\u0301" and NFC "\u00E9", "K" and the Kelvin sign).
  std::mt19937 random(11);
  const MatchMode match{.IgnoreCase = true, .Normalize = true, .IgnoreExtension = true};
  const auto rows = RandomMatchDrive(random, 6000, 7000);
  ExpectSameAsLiteral(rows, "large " + ModeName(match), HashName, match);
}

TEST(AnalysisAgainstLiteralModel, MatchKeyGroupsDoNotDependOnTheHash) {
  const NameHash one_hash = [](std::string_view) -> std::uint64_t { return 42; };
  std::mt19937 random(78);
  const std::vector<MatchMode> modes = AllModes();
  for (int round = 0; round < 320; ++round) {
    const MatchMode match = modes[static_cast<std::size_t>(round) % modes.size()];
    const auto rows = RandomMatchDrive(random, 0, 40);
    ExpectSameAsLiteral(rows, "one hash, " + ModeName(match) + " round " + std::to_string(round),
                        one_hash, match);
    if (HasFatalFailure()) return;
  }
}

}  // namespace
}  // namespace vorlex::test
