// One report read by several threads at once, as the window's page and the
// log writer read it: every line converts its time through the report's
// one zone, which learns the local time a year at a time as it is asked.
#include <gtest/gtest.h>

#include <cstdint>
#include <latch>
#include <memory>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "analysis/same_name_analysis.h"
#include "tests/support/file_rows.h"
#include "tests/support/time_zone.h"

namespace vorlex {
namespace {

// Pairs of namesakes in /a and /b whose times step 200 days apart, from
// 1900 to beyond 2100: a zone with summer time learns a block for nearly
// every pair.
std::vector<test::FileRow> PairsAcrossTwoCenturies() {
  constexpr int kPairs = 400;
  constexpr std::int64_t kStep = 200 * 86400;
  constexpr std::int64_t kFirst = -2208988800 + 12345;  // 1900-01-01, a few hours in
  std::vector<test::FileRow> rows;
  for (const char* dir : {"/a/", "/b/"}) {
    for (int i = 0; i < kPairs; ++i) {
      const std::int64_t time = kFirst + i * kStep + (dir[1] == 'b' ? 3600 * 13 : 0);
      rows.push_back({dir + std::to_string(10000 + i) + ".txt", i * 1000, time});
    }
  }
  return rows;
}

std::shared_ptr<const Report> AnalyzeRows(const std::vector<test::FileRow>& rows) {
  test::RowDrive drive = test::DriveOf(rows);
  AnalysisListener quiet;
  return AnalyzeDuplicates(MakeScanRequest("/media/usb", {}), std::move(drive.files), {},
                           drive.facts, quiet);
}

TEST(ReportReadByTwoThreads, GivesEveryLineAsOneThreadAlone) {
  const test::ScopedTimeZone berlin("Europe/Berlin");
  const std::vector<test::FileRow> rows = PairsAcrossTwoCenturies();
  const auto shared = AnalyzeRows(rows);
  ASSERT_NE(shared, nullptr);
  ASSERT_EQ(shared->group_count(), 400u);

  // One thread reads the lines in order as a sink takes them, the other
  // by index from the last: both start before any time was converted.
  std::latch start(2);
  std::vector<std::string> in_order;
  std::vector<std::string> backwards(shared->line_count());
  std::thread first([&] {
    start.arrive_and_wait();
    shared->ForEachLine([&](std::string_view line) {
      in_order.emplace_back(line);
      return true;
    });
  });
  std::thread second([&] {
    start.arrive_and_wait();
    for (std::size_t line = backwards.size(); line-- > 0;) backwards[line] = shared->Line(line);
  });
  first.join();
  second.join();

  // The same drive's report read by this thread alone, with a zone of its
  // own.
  const auto alone = AnalyzeRows(rows);
  ASSERT_NE(alone, nullptr);
  std::vector<std::string> expected;
  alone->ForEachLine([&](std::string_view line) {
    expected.emplace_back(line);
    return true;
  });
  ASSERT_EQ(expected.size(), 400u * 4);
  EXPECT_EQ(expected[1], "10000.txt       /media/usb/a/10000.txt . . . . . 1 KB 1900/01/01 4:25:45");
  EXPECT_EQ(in_order, expected);
  EXPECT_EQ(backwards, expected);
}

}  // namespace
}  // namespace vorlex
