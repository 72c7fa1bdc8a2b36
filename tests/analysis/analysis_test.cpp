// The same-name analysis on small drives whose every result is known.
#include <gtest/gtest.h>

#include <array>
#include <cerrno>
#include <cstdint>
#include <limits>
#include <map>
#include <span>
#include <string>
#include <vector>

#include "analysis/analysis_phases.h"
#include "analysis/same_name_analysis.h"
#include "model/shown_text.h"
#include "analysis/report_texts.h"
#include "tests/analysis/analysis_fixture.h"

namespace vorlex::test {
namespace {

constexpr std::string_view kGap = "       ";

// A file of `kb` KB as the entry line counts it (bytes / 1024 + 1), last
// written in October 2017.
FileRow Row(const std::string& dir, const std::string& name, std::int64_t kb = 1) {
  // The byte count is chosen so that bytes / 1024 + 1 gives back `kb`: kb = 1 gives 5 bytes and 1
  // KB, and kb = 3 gives 2053 bytes and 2 + 1 = 3 KB.
  return {dir + "/" + name, (kb - 1) * 1024 + 5, kOctober2017};
}

// The entry line of such a file on /media/usb; `shown_dir` is its directory
// as shown.
std::string EntryLine(const std::string& shown_dir, const std::string& name, std::int64_t kb = 1) {
  const std::string number = std::to_string(kb);
  // The filler loses one dot per extra digit, so the number ends at the same column: "1" takes
  // five dots, "20" four and "100" three; any longer number also gets three.
  const std::string dots = number.size() == 1 ? " . . . . . " : number.size() == 2 ? " . . . . " : " . . . ";
  // Only the name goes through Shown, so the directory must already be given as shown, as callers
  // pass "/d?" for a directory holding byte 0x01.
  return "/media/usb" + shown_dir + "/" + Shown(name) + dots + number + " KB 2017/10/29 19:04:38";
}

// A member's line in its group block is its own shown name, then the gap, then its entry line.
std::string GroupLine(const std::string& name, const std::string& entry_line) {
  return Shown(name) + std::string(kGap) + entry_line;
}

// The expected caption, built from the report texts. The size is a string so that totals beyond 64
// bits, worked out by DecimalTimes, can be passed.
std::string Summary(std::int64_t groups, std::int64_t files, const std::string& kb) {
  return std::string(texts::kSummaryGroups) + std::to_string(groups) +
         std::string(texts::kSummaryFiles) + std::to_string(files) +
         std::string(texts::kSummarySize) + kb + std::string(texts::kSummaryUnit);
}

std::string Summary(std::int64_t groups, std::int64_t files, std::int64_t kb) {
  return Summary(groups, files, std::to_string(kb));
}

// The report's lines, read both ways, which must agree.
std::vector<std::string> ReportLines(const Report& report) {
  // LinesOf and LinesByIndex read the report in two ways. A mismatch is only a non-fatal failure,
  // so the caller still compares the lines it gets back.
  std::vector<std::string> lines = LinesOf(report);
  EXPECT_EQ(LinesByIndex(report), lines);
  return lines;
}

// Bucket 0 holds the empty name and every first byte below 'A', digits, blanks and '@' included.
// Letters of either case map to 1 through 26, so "R.txt" and "r.txt" both land in 18. Every other
// byte, 0x80 and up included, lands in 27.
TEST(FirstLetterBucket, TakesTheFirstByteCaseFolded) {
  struct Case {
    std::string name;
    int bucket;
  };
  const std::vector<Case> cases = {
      {"", 0},        {"0abc", 0},  {" x", 0},    {"!x", 0},  {"@", 0},
      {"A", 1},       {"a", 1},     {"R.txt", 18}, {"r.txt", 18}, {"Z", 26},
      {"z", 26},      {"[", 27},    {"_x", 27},   {"`", 27},  {"{", 27},
      {"~a", 27},     {"\x7f", 27}, {"\x80", 27}, {"日本.txt", 27},
  };
  for (const Case& c : cases) EXPECT_EQ(FirstLetterBucket(c.name), c.bucket) << c.name;
}

// The slots follow the cycle walk, so a bucket's entries need not keep walk order. In the first
// case slot 0 holds entry 0 of bucket 2, which is carried to slot 2. Entry 2, met there, is
// carried back into slot 0, so A2 ends ahead of A1, and entry 1 never moves.
TEST(PermuteByBuckets, FollowsTheCyclesThroughTheSlots) {
  struct Case {
    const char* what;
    std::vector<std::uint8_t> buckets;  // by entry, in walk order
    std::vector<std::uint32_t> slots;   // entry in each slot afterwards
  };
  const std::vector<Case> cases = {
      {"B1 A1 A2 becomes A2 A1 B1", {2, 1, 1}, {2, 1, 0}},
      {"A1 B1 A2 B2 A3 becomes A1 A3 A2 B1 B2", {1, 2, 1, 2, 1}, {0, 4, 2, 1, 3}},
      {"one cycle through three buckets", {27, 0, 1}, {1, 2, 0}},
      {"one bucket: nothing moves", {5, 5, 5}, {0, 1, 2}},
      {"already in bucket order: nothing moves", {0, 1, 1, 27}, {0, 1, 2, 3}},
      {"no entries", {}, {}},
  };
  for (const Case& c : cases) {
    // These are out-parameters that the call fills; they are zeroed here so that stale values
    // cannot pass.
    std::array<std::uint32_t, kBucketCount> start{};
    std::array<std::uint32_t, kBucketCount> count{};
    EXPECT_EQ(PermuteByBuckets(c.buckets, start, count), c.slots) << c.what;
    // Each bucket's start must be the running sum of the counts before it, and its count must be
    // the number of walked entries in that bucket, empty buckets included.
    std::uint32_t expected_start = 0;
    for (int b = 0; b < kBucketCount; ++b) {
      std::uint32_t expected_count = 0;
      for (std::uint8_t x : c.buckets) expected_count += x == b;
      EXPECT_EQ(start[b], expected_start) << c.what << " bucket " << b;
      EXPECT_EQ(count[b], expected_count) << c.what << " bucket " << b;
      expected_start += expected_count;
    }
  }
}

// Only a lower-case first ASCII letter is folded, to upper case, as "z" < "_b" shows: 'Z' is below
// '_' but 'z' is not. Later bytes compare as they are ("aB" before "ab"), as unsigned values ("~a"
// before a name starting at 0x80 or above) and raw rather than shown ("a\nb" before "a?b").
// Folded-equal names such as "readme.txt" and "Readme.txt" are neither less than the other.
TEST(FoldedNameLess, FoldsTheFirstLetterOnly) {
  struct Case {
    std::string a, b;
    bool a_less, b_less;
  };
  const std::vector<Case> cases = {
      {"apple.txt", "readme.txt", true, false}, {"readme.txt", "Readme.txt", false, false},
      {"aB", "ab", true, false},                 {"x", "x.txt", true, false},
      {"xa", "Xb", true, false},                 {"9z", "b", true, false},
      {"z", "_b", true, false},                  {"_b", "~a", true, false},
      {"~a", "日本", true, false},               {"a\nb", "a?b", true, false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(FoldedNameLess(c.a, c.b), c.a_less) << c.a << " < " << c.b;
    EXPECT_EQ(FoldedNameLess(c.b, c.a), c.b_less) << c.b << " < " << c.a;
  }
}

TEST(AnalyzeDuplicates, WholeScanOfTwoNamesakes) {
  // a.txt of 0 bytes at the root and Data/a.txt of 2048 bytes.
  RecordingListener listener;
  // The empty file counts 0 / 1024 + 1 = 1 KB and the 2048-byte file 2 + 1 = 3 KB, as the entry
  // lines and the 4 KB total below show.
  const auto report = Analyze({{"/a.txt", 0, kOctober2017}, {"/Data/a.txt", 2048, kOctober2017}}, listener);
  ASSERT_NE(report, nullptr);

  const std::vector<std::string> lines = {
      "1",
      "a.txt       /media/usb/Data/a.txt . . . . . 3 KB 2017/10/29 19:04:38",
      "a.txt       /media/usb/a.txt . . . . . 1 KB 2017/10/29 19:04:38",
      "",
  };
  // The block holds the group number, one line per member and a closing empty line.
  EXPECT_EQ(ReportLines(*report), lines);
  // line_count counts the lines, while last_line is the index of the last one, here the closing
  // empty line at index 3.
  EXPECT_EQ(report->line_count(), 4u);
  EXPECT_EQ(report->last_line(), 3u);
  EXPECT_EQ(report->Line(4), "");  // past the end: nothing
  EXPECT_EQ(report->group_count(), 1u);
  std::vector<std::uint32_t> members;
  for (const Member& member : report->Members(0)) members.push_back(member.file);
  // Members come in entry-line order: "/media/usb/Data/..." precedes "/media/usb/a.txt" because
  // 'D' (0x44) is below 'a' (0x61), so file 1 precedes file 0.
  EXPECT_EQ(members, (std::vector<std::uint32_t>{1, 0}));
  // A member carries the facts read for its file, here the full byte size rather than the KB
  // shown.
  EXPECT_EQ(report->Members(0)[0].facts.size, 2048);
  EXPECT_EQ(report->grouped_file_count(), 2u);
  EXPECT_TRUE(report->grouped_size_kb() == 4);
  // The caption is spelled out in full, which pins its texts and spacing and not only their
  // assembly by Summary.
  EXPECT_EQ(report->SummaryCaption(), "同名ファイル＝1組　　そのファイル数＝2    その合計サイズ＝4 KB");
  EXPECT_EQ(report->line_prefix(), "/media/usb");
  EXPECT_EQ(report->files().size(), 2u);
  // The file total counts every walked file, grouped or not.
  EXPECT_EQ(listener.file_total, "総ファイル数＝2");
  EXPECT_EQ(listener.report, report);
  // Each phase starts with its item count: files for the first three phases and groups for
  // Assembly. FirstLetterSort reports no progress, and ready comes last.
  const std::vector<std::string> calls = {
      "start:FirstLetterSort:2",
      "start:Grouping:2",
      "progress:Grouping:1",  // one slot of bucket 1 examined
      "start:ReadingFacts:2",
      "progress:ReadingFacts:2",
      "start:Assembly:1",
      "progress:Assembly:0",  // name order done
      "progress:Assembly:0",  // group 0 placed
      "ready",
  };
  EXPECT_EQ(listener.calls, calls);
}

// Without any group the report is the single kNoSameName line, last_line is 0 and the summary
// shows zeros. Under the default exact mode, names that differ only in case stay apart.
TEST(AnalyzeDuplicates, NoGroupGivesTheOneLineReport) {
  struct Case {
    const char* what;
    std::vector<FileRow> rows;
  };
  const std::vector<Case> cases = {
      {"no file", {}},
      {"one file", {Row("", "a.txt")}},
      {"distinct names", {Row("", "a.txt"), Row("", "b.txt")}},
      {"names differing in case only", {Row("", "readme.txt"), Row("/d", "README.TXT")}},
      {"empty names never group", {Row("/x", ""), Row("/y", "")}},
  };
  for (const Case& c : cases) {
    RecordingListener listener;
    const auto report = Analyze(c.rows, listener);
    ASSERT_NE(report, nullptr) << c.what;

    const std::vector<std::string> lines = {std::string(texts::kNoSameName)};
    EXPECT_EQ(report->last_line(), 0u) << c.what;
    EXPECT_EQ(report->line_count(), 1u) << c.what;
    EXPECT_EQ(ReportLines(*report), lines) << c.what;
    EXPECT_EQ(report->group_count(), 0u) << c.what;
    // The total still counts every row, which is 0 when there is no file.
    EXPECT_EQ(listener.file_total, "総ファイル数＝" + std::to_string(c.rows.size())) << c.what;
    EXPECT_EQ(report->SummaryCaption(), Summary(0, 0, 0)) << c.what;
    ASSERT_GE(listener.calls.size(), 2u) << c.what;
    // Only the tail is the same for all these inputs: Assembly starts with zero groups and ready
    // follows.
    const std::vector<std::string> tail(listener.calls.end() - 2, listener.calls.end());
    const std::vector<std::string> expected_tail = {"start:Assembly:0", "ready"};
    EXPECT_EQ(tail, expected_tail) << c.what;
  }
}

TEST(AnalyzeDuplicates, OrdersGroupsByFoldedNameWithOwnBlocks) {
  // Each name occurs twice, walked as listed; a file's directory names its
  // group, and the second file walked sorts first in its block.
  struct Case {
    const char* what;
    std::vector<std::string> walked;
    std::vector<std::string> sorted;
  };
  // Groups are ordered by their names with only the first letter folded, and names with equal
  // folded keys keep the order in which they were found. "9z" leads because '9' is below 'B', and
  // "日本.txt", whose first byte is 0x80 or above, comes last.
  const std::vector<Case> cases = {
      {"apple first, equal folded keys keep finding order",
       {"apple.txt", "readme.txt", "Readme.txt"}, {"apple.txt", "readme.txt", "Readme.txt"}},
      {"equal folded keys found the other way round",
       {"apple.txt", "Readme.txt", "readme.txt"}, {"apple.txt", "Readme.txt", "readme.txt"}},
      {"later letters keep their case", {"ab", "aB"}, {"aB", "ab"}},
      {"a name that begins another", {"x.txt", "x"}, {"x", "x.txt"}},
      {"one bucket, three names", {"xa", "Xb", "x"}, {"x", "xa", "Xb"}},
      {"digits first; _, ~ and Japanese after letters",
       {"日本.txt", "~a", "_b", "b", "9z"}, {"9z", "b", "_b", "~a", "日本.txt"}},
      {"seven spaces inside a name, found first", {"a       b", "a"}, {"a", "a       b"}},
      {"seven spaces inside a name, found second", {"a", "a       b"}, {"a", "a       b"}},
      {"a newline in a name groups by its exact bytes", {"a?b", "a\nb"}, {"a\nb", "a?b"}},
  };
  for (const Case& c : cases) {
    // A name's directory is "/g<i>d<copy>", with i its first index in `walked`, so each name's
    // expected block can be rebuilt from the name alone.
    auto dir_of = [&](const std::string& name, int copy) {
      for (std::size_t i = 0; i < c.walked.size(); ++i) {
        if (c.walked[i] == name) return "/g" + std::to_string(i) + "d" + std::to_string(copy);
      }
      // This is reached only for a name missing from `walked`, which no case has.
      return std::string("/not walked");
    };
    std::vector<FileRow> rows;
    for (const std::string& name : c.walked) {
      // Copy 2 is walked before copy 1, yet "d1" sorts before "d2", so each block lists the
      // later-walked file first.
      rows.push_back(Row(dir_of(name, 2), name));
      rows.push_back(Row(dir_of(name, 1), name));
    }
    // Each expected block is the number counting from 1, the copy-1 line, the copy-2 line and an
    // empty line. A name holding the seven-blank gap changes none of this, and "a\nb" and "a?b"
    // stay two groups ordered by their raw bytes.
    std::vector<std::string> lines;
    for (std::size_t g = 0; g < c.sorted.size(); ++g) {
      const std::string& name = c.sorted[g];
      lines.push_back(std::to_string(g + 1));
      lines.push_back(GroupLine(name, EntryLine(dir_of(name, 1), name)));
      lines.push_back(GroupLine(name, EntryLine(dir_of(name, 2), name)));
      lines.push_back("");
    }

    RecordingListener listener;
    const auto report = Analyze(rows, listener);
    ASSERT_NE(report, nullptr) << c.what;
    EXPECT_EQ(ReportLines(*report), lines) << c.what;
    // last_line is the index of the last block's empty line.
    EXPECT_EQ(report->last_line(), lines.size() - 1) << c.what;
    const auto groups = static_cast<std::int64_t>(c.sorted.size());
    // Each Row file has 5 bytes and so counts 1 KB, which makes two files and 2 KB per group.
    EXPECT_EQ(report->SummaryCaption(), Summary(groups, 2 * groups, 2 * groups)) << c.what;
  }
}

TEST(AnalyzeDuplicates, BucketOrderDecidesWhichOfEqualKeysIsFoundFirst) {
  // Walk order bx, ab, Ab, ab, Ab: the last Ab is carried into slot 0, so Ab
  // is met before ab and, with an equal folded key, keeps the first place.
  RecordingListener listener;
  // The buckets are {2, 1, 1, 1, 1}, so bucket 1 takes slots 0 to 3 and bucket 2 takes slot 4.
  // "bx" is carried from slot 0 to slot 4, and the Ab of "/4" found there takes slot 0.
  const auto report = Analyze(
      {Row("", "bx"), Row("/1", "ab"), Row("/2", "Ab"), Row("/3", "ab"), Row("/4", "Ab")}, listener);
  ASSERT_NE(report, nullptr);
  // Inside each block the entry lines decide the order, so "/2" precedes "/4" even though "/4" was
  // met first.
  const std::vector<std::string> lines = {
      "1", GroupLine("Ab", EntryLine("/2", "Ab")), GroupLine("Ab", EntryLine("/4", "Ab")), "",
      "2", GroupLine("ab", EntryLine("/1", "ab")), GroupLine("ab", EntryLine("/3", "ab")), ""};
  EXPECT_EQ(ReportLines(*report), lines);
}

TEST(AnalyzeDuplicates, NumbersTenAndMoreGroupsPlainly) {
  std::vector<FileRow> rows;
  for (const char* dir : {"/one", "/two"}) {
    // The three-digit suffixes 100 to 110 make byte order match numeric order.
    for (int g = 0; g < 11; ++g) rows.push_back(Row(dir, "n" + std::to_string(100 + g) + ".txt"));
  }
  RecordingListener listener;
  const auto report = Analyze(rows, listener);
  ASSERT_NE(report, nullptr);
  ASSERT_EQ(report->last_line(), 43u);
  for (int g = 0; g < 11; ++g) EXPECT_EQ(report->Line(4 * g), std::to_string(g + 1));
  // Group numbers of two digits are written as they are, with no padding.
  EXPECT_EQ(report->Line(36), "10");
  EXPECT_EQ(report->Line(40), "11");
  // Each of the 22 files counts 1 KB.
  EXPECT_EQ(report->SummaryCaption(), Summary(11, 22, 22));
}

TEST(AnalyzeDuplicates, SortsMemberLinesAsShownAndCountsEveryMember) {
  const std::string f = "f.txt";
  const std::string g = "g.txt";
  RecordingListener listener;
  // "solo" has no namesake, so its 100 KB are not counted. f's members add up to 1 + 2 + 3 + 4 =
  // 10 KB and g's to 10 + 20 = 30 KB, which makes 40 KB over 6 files.
  const auto report = Analyze({Row("", "solo", 100),
                               Row("/z", f, 1),
                               Row("/b", g, 20),
                               Row("/é", f, 2),
                               Row("/d\x01", f, 3),
                               Row("/a", g, 10),
                               Row("/d0", f, 4)},
                              listener);
  ASSERT_NE(report, nullptr);
  // f's block comes first. Its lines are ordered by their shown bytes: '0' (0x30) before '?'
  // (0x3F), then 'z' (0x7A), then the first byte of "é", which is 0x80 or above.
  const std::vector<std::string> lines = {
      "1",
      GroupLine(f, EntryLine("/d0", f, 4)),
      GroupLine(f, EntryLine("/d?", f, 3)),  // the 0x01 is shown as "?"
      GroupLine(f, EntryLine("/z", f, 1)),
      GroupLine(f, EntryLine("/é", f, 2)),
      "",
      "2",
      GroupLine(g, EntryLine("/a", g, 10)),
      GroupLine(g, EntryLine("/b", g, 20)),
      "",
  };
  EXPECT_EQ(ReportLines(*report), lines);
  EXPECT_EQ(report->SummaryCaption(), Summary(2, 6, 40));
}

TEST(AnalyzeDuplicates, ComparesMemberLinesByTheirShownBytesUnsigned) {
  // Two files of one name, walked in `first` then `second`; the lines come in
  // the byte-wise order of what they show, never of the bytes behind it.
  struct Case {
    const char* what;
    std::string first, second;              // directories as walked
    std::string shown_upper, shown_lower;   // as shown, in report order
  };
  // Each case turns on byte values: '?' (0x3F) is above '0' and below '@' (0x40) and 'Z' (0x5A), a
  // blank (0x20) is below '/' (0x2F), 'D' is below 'd', and the bytes of "é" compare above 'z' as
  // unsigned values.
  const std::vector<Case> cases = {
      {"a control byte sorts as ?", "/d\x01", "/d0", "/d0", "/d?"},
      {"a bidi mark sorts as ?", "/aZb", "/a\xE2\x80\x8E" "b", "/a?b", "/aZb"},
      {"a C1 control sorts as ?", "/d\xC2\x85", "/d@", "/d?", "/d@"},
      {"a shown ? and a hidden byte give the same line", "/d?", "/d\x01", "/d?", "/d?"},
      {"bytes from 0x80 up are large", "/é", "/z", "/z", "/é"},
      {"a blank after a name sorts before its /", "/d", "/d ", "/d ", "/d"},
      {"upper case before lower case", "/d", "/D", "/D", "/d"},
  };
  for (const Case& c : cases) {
    RecordingListener listener;
    // Both files share the name "f" and the default 1 KB, so only their directories order the two
    // member lines.
    const auto report = Analyze({Row(c.first, "f"), Row(c.second, "f")}, listener);
    ASSERT_NE(report, nullptr) << c.what;
    // When both lines show alike, as in the fourth case, the two expected lines are the same
    // string, whichever file comes first.
    const std::vector<std::string> lines = {"1", GroupLine("f", EntryLine(c.shown_upper, "f")),
                                            GroupLine("f", EntryLine(c.shown_lower, "f")), ""};
    EXPECT_EQ(ReportLines(*report), lines) << c.what;
  }
}

TEST(AnalyzeDuplicates, ThrottlesProgressAndEndsEachPhaseOnItsLastValue) {
  // 20000 files in bucket 14, 5000 names four times each, one per directory.
  std::vector<FileRow> rows;
  for (int i = 0; i < 20000; ++i) {
    // Built by appending: GCC 12 misreads "literal" + std::string as overlapping.
    std::string path = "/";
    // The path is "/<i>/n<i % 5000>". Every name starts with 'n', so all 20000 files fall into one
    // bucket, and each name recurs every 5000 rows, four times in all.
    path += std::to_string(i);
    path += "/n";
    path += std::to_string(i % 5000);
    // A size of 0 counts 1 KB, which gives the 20000 KB total.
    rows.push_back({path, 0, kOctober2017});
  }
  RecordingListener listener;
  const auto report = Analyze(rows, listener);
  ASSERT_NE(report, nullptr);
  using Positions = std::vector<std::int64_t>;
  // The sort phase reports no progress. Grouping reports at each multiple of 4096 and ends on
  // 19999, every slot but the bucket's last. Reading facts reports once, at the file count.
  EXPECT_EQ(listener.positions[static_cast<int>(AnalysisPhase::FirstLetterSort)], Positions{});
  EXPECT_EQ(listener.positions[static_cast<int>(AnalysisPhase::Grouping)],
            (Positions{4096, 8192, 12288, 16384, 19999}));
  EXPECT_EQ(listener.positions[static_cast<int>(AnalysisPhase::ReadingFacts)], Positions{20000});
  // Assembly first reports 4999, the last group index, once the name order is done. Placement then
  // reports group 0, each multiple of 4096 and the last group.
  EXPECT_EQ(listener.positions[static_cast<int>(AnalysisPhase::Assembly)], (Positions{4999, 0, 4096, 4999}));
  std::vector<std::string> starts;
  for (const std::string& call : listener.calls) {
    if (call.starts_with("start:")) starts.push_back(call);
  }
  // Each phase starts with its item count: files for the first three phases and the 5000 groups
  // for Assembly.
  EXPECT_EQ(starts, (std::vector<std::string>{"start:FirstLetterSort:20000", "start:Grouping:20000",
                                              "start:ReadingFacts:20000", "start:Assembly:5000"}));
  EXPECT_EQ(listener.calls.back(), "ready");
  EXPECT_EQ(report->last_line(), 5000u * 6 - 1);  // number, four members, empty line
  EXPECT_EQ(report->SummaryCaption(), Summary(5000, 20000, 20000));
}

// `decimal` times `factor`, in decimal digits: the expected totals are worked
// out here apart from the 128-bit arithmetic of the analysis.
std::string DecimalTimes(const std::string& decimal, unsigned factor) {
  // This is schoolbook multiplication from the last digit: each digit's product plus the carry
  // gives one digit and the next carry. For "12" times 5, 2 * 5 = 10 gives digit 0 and carry 1,
  // then 1 * 5 + 1 = 6, so the result is "60".
  std::string product;
  unsigned carry = 0;
  for (auto digit = decimal.rbegin(); digit != decimal.rend(); ++digit) {
    const unsigned value = static_cast<unsigned>(*digit - '0') * factor + carry;
    product.insert(product.begin(), static_cast<char>('0' + value % 10));
    carry = value / 10;
  }
  // Whatever carry is left after the leading digit becomes further leading digits, one per decimal
  // place.
  for (; carry > 0; carry /= 10) product.insert(product.begin(), static_cast<char>('0' + carry % 10));
  return product;
}

TEST(AnalyzeDuplicates, SumsTheGroupedSizeWithoutOverflow) {
  // Files of 2^63-1 bytes count 2^53 KB each: 1024 of them fill a signed
  // 64-bit sum, 2048 an unsigned one.
  constexpr std::int64_t kLargest = std::numeric_limits<std::int64_t>::max();
  // (2^63 - 1) / 1024 truncates to 2^53 - 1, and the + 1 of the KB count makes it exactly 2^53.
  const std::string kb_each = std::to_string(kLargest / 1024 + 1);
  ASSERT_EQ(kb_each, "9007199254740992");
  struct Case {
    unsigned files;
    std::string total;
  };
  // 1030 * 2^53 passes 2^63 and 4100 * 2^53 passes 2^64, so the first total cannot fit a signed
  // 64-bit sum and the second cannot fit an unsigned one.
  const Case cases[] = {
      {1030, "9277415232383221760"},   // past 2^63
      {4100, "36929516944438067200"},  // past 2^64
  };
  for (const Case& c : cases) {
    // The decimal totals are first checked against the separate digit-by-digit multiplication.
    ASSERT_EQ(DecimalTimes(kb_each, c.files), c.total);
    std::vector<FileRow> rows;
    for (unsigned i = 0; i < c.files; ++i) {
      std::string path = "/d";
      path += std::to_string(i);
      path += "/huge.bin";
      rows.push_back({path, kLargest, kOctober2017});
    }
    RecordingListener listener;
    const auto report = Analyze(rows, listener);
    ASSERT_NE(report, nullptr);
    EXPECT_EQ(report->SummaryCaption(), Summary(1, c.files, c.total)) << c.files;
    // Shifting left by 53 multiplies the file count by 2^53, giving the exact total in KB.
    EXPECT_TRUE(report->grouped_size_kb() == (static_cast<KilobyteSum>(c.files) << 53)) << c.files;
    EXPECT_EQ(report->Line(1),
              "huge.bin       /media/usb/d0/huge.bin . . 9007199254740992 KB 2017/10/29 19:04:38");
  }
}

// Gives the facts of a drive's rows, but fails for some files as a drive
// whose files vanished after the walk does; notes what it is asked for.
class ScriptedFacts final : public FactsSource {
 public:
  // The scripted failures map a file's index in the table to the errno reported for it.
  ScriptedFacts(const std::vector<FileRow>& rows, std::map<std::uint32_t, int> failing)
      : drive_(DriveOf(rows)), failing_(std::move(failing)) {}
  std::vector<UnreadFacts> Read(const FileTable& table, std::span<FactsOfFile> files,
                                std::span<FileOrigin> origins, const FactsProgress& progress,
                                std::stop_token stop) override {
    // Every file asked for is noted before reading, call after call, so the test sees the whole
    // request order.
    for (const FactsOfFile& f : files) asked.push_back(f.file);
    // The real facts are read first, and the scripted failures are then appended to whatever that
    // read reported.
    std::vector<UnreadFacts> unread = drive_.facts.Read(table, files, origins, progress, stop);
    for (std::size_t i = 0; i < files.size(); ++i) {
      // The first field is the position within this `files` span, not the file index.
      if (auto it = failing_.find(files[i].file); it != failing_.end()) unread.push_back({i, it->second});
    }
    return unread;
  }
  // This member is public so the test can check which files were asked for and in what order.
  std::vector<std::uint32_t> asked;

 private:
  RowDrive drive_;
  std::map<std::uint32_t, int> failing_;
};

// Only the files that share a name have their facts read, in walk order. A
// namesake whose facts cannot be read leaves its group and is named with its
// reason; a group left with one file is no group; the summary counts what is
// left.
TEST(AnalyzeDuplicates, ReadsFactsOfNamesakesOnlyAndLeavesOutThoseThatVanished) {
  const std::vector<FileRow> rows = {
      {"/a.txt", 10, kOctober2017},    // 0
      {"/u.txt", 20, kOctober2017},    // 1, of a name of its own
      {"/x.txt", 30, kOctober2017},    // 2
      {"/b/a.txt", 40, kOctober2017},  // 3
      {"/c/a.txt", 50, kOctober2017},  // 4, unreadable
      {"/d/x.txt", 60, kOctober2017},  // 5, gone
  };
  // File 4 fails with EACCES and file 5 with ENOENT.
  ScriptedFacts facts(rows, {{4, EACCES}, {5, ENOENT}});
  RecordingListener listener;
  const auto report = Analyze(rows, MatchMode{}, listener, HashName, &facts);
  ASSERT_NE(report, nullptr);
  // File 1 has a name of its own, so its facts are never asked for.
  EXPECT_EQ(facts.asked, (std::vector<std::uint32_t>{0, 2, 3, 4, 5}));
  // Once file 5 is gone, x.txt keeps only file 2 and is no group. a.txt keeps files 0 and 3, of 10
  // and 40 bytes, which count 1 KB each.
  EXPECT_EQ(LinesOf(*report),
            (std::vector<std::string>{"1",
                                      "a.txt       /media/usb/a.txt . . . . . 1 KB 2017/10/29 19:04:38",
                                      "a.txt       /media/usb/b/a.txt . . . . . 1 KB 2017/10/29 19:04:38",
                                      ""}));
  EXPECT_EQ(report->SummaryCaption(), Summary(1, 2, 2));
  // Both failures are listed in file order, each with the drive prefix on its path and with its
  // errno.
  ASSERT_EQ(report->unread().files.size(), 2u);
  EXPECT_EQ(report->unread().files[0].path, "/media/usb/c/a.txt");
  EXPECT_EQ(report->unread().files[0].error, EACCES);
  EXPECT_EQ(report->unread().files[1].path, "/media/usb/d/x.txt");
  EXPECT_EQ(report->unread().files[1].error, ENOENT);
  EXPECT_TRUE(report->unread().directories.empty());
}

// Comparing drives: under Isolate only the groups whose files lie under two
// or more of the roots are kept, after the size has split them; each root is
// a directory of the table's root, and a file deep below a root still lies
// under it. With one root no group lies under two.
TEST(AnalyzeDuplicates, IsolateKeepsOnlyGroupsAcrossRoots) {
  // Every file has 5 bytes except "/usb2/c" and "/usb2/e/c", which have 6. Under SameSize, "c"
  // therefore splits into a lone 5-byte file under usb1 and a pair lying only under usb2.
  const std::vector<FileRow> rows = {
      {"/usb1/a.jpg", 5, kOctober2017},      {"/usb1/b.txt", 5, kOctober2017},
      {"/usb1/e.txt", 5, kOctober2017},      {"/usb1/d/b.txt", 5, kOctober2017},
      {"/usb1/d/c", 5, kOctober2017},        {"/usb1/d/d.txt", 5, kOctober2017},
      {"/usb1/d/g/d.txt", 5, kOctober2017},  {"/usb2/a.jpg", 5, kOctober2017},
      {"/usb2/c", 6, kOctober2017},          {"/usb2/e/c", 6, kOctober2017},
      {"/usb2/e/f/e.txt", 5, kOctober2017},
  };
  struct Case {
    const char* what;
    std::vector<std::string> roots;
    bool isolate;
    bool same_size;
    std::vector<std::string> groups;  // the group names, in report order
  };
  // Without Isolate all five names group. Under Isolate, b.txt and d.txt, whose files all lie
  // under usb1, go. "/usb2/e/f/e.txt" lies deep below usb2 and so keeps e.txt.
  const std::vector<Case> cases = {
      {"every group without Isolate", {"/usb1", "/usb2"}, false, false,
       {"a.jpg", "b.txt", "c", "d.txt", "e.txt"}},
      {"groups within one root go", {"/usb1", "/usb2"}, true, false, {"a.jpg", "c", "e.txt"}},
      {"a group the size splits into one-root parts goes", {"/usb1", "/usb2"}, true, true,
       {"a.jpg", "e.txt"}},
      {"one root: no group lies under two", {"/media/usb"}, true, false, {}},
  };
  for (const Case& c : cases) {
    ScanRequest request = UsbRequest();
    request.Roots.clear();
    // These roots replace the request's own roots, each with its second part left default.
    for (const std::string& root : c.roots) request.Roots.push_back({root, {}});
    request.Isolate = c.isolate;
    request.Match.SameSize = c.same_size;
    RowDrive drive = DriveOf(rows);
    RecordingListener listener;
    // The table and the facts come from the same row drive, and the table is moved into the
    // analysis.
    const auto report =
        AnalyzeDuplicates(std::move(request), std::move(drive.files), {}, drive.facts, listener);
    ASSERT_NE(report, nullptr) << c.what;
    std::vector<std::string> groups;
    std::size_t members = 0;
    for (std::size_t g = 0; g < report->group_count(); ++g) {
      // A group is named by its first member's file name.
      groups.emplace_back(report->files().Name(report->Members(g)[0].file));
      members += report->Members(g).size();
    }
    EXPECT_EQ(groups, c.groups) << c.what;
    // The summary counts what is kept.
    EXPECT_EQ(report->grouped_file_count(), members) << c.what;
  }
}

}  // namespace
}  // namespace vorlex::test
