#include "output/report_formats.h"

#include <gtest/gtest.h>
#include <stdio.h>
#include <stdlib.h>
#include <time.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <limits>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "analysis/same_name_analysis.h"
#include "analysis/report_texts.h"
#include "tests/support/file_rows.h"
#include "tests/support/time_zone.h"

namespace vorlex::test {
namespace {

using Json = nlohmann::ordered_json;

using test::ScopedTimeZone;

constexpr char kPrefix[] = "/media/usb";
// 2017-10-29 19:04:38 in Tokyo.
constexpr std::int64_t kTime = 1509271478;

std::shared_ptr<const Report> ReportOf(const std::vector<FileRow>& rows, unsigned threads = 0) {
  ScanRequest request = MakeScanRequest(std::string(kPrefix) + "/", {});
  request.Threads = threads;
  AnalysisListener quiet;
  RowDrive drive = DriveOf(rows);
  auto report = AnalyzeDuplicates(request, std::move(drive.files), {}, drive.facts, quiet);
  EXPECT_NE(report, nullptr);
  return report;
}

// What WriteReport writes, and whether it says it succeeded.
std::string Written(const Report& report, ReportFormat format) {
  char* data = nullptr;
  std::size_t size = 0;
  std::FILE* out = open_memstream(&data, &size);
  EXPECT_NE(out, nullptr);
  EXPECT_TRUE(WriteReport(report, format, out));
  std::fclose(out);
  std::string bytes(data, size);
  std::free(data);
  return bytes;
}

// The file's name: the part of its path after the last "/".
std::string NameOf(const std::string& path) { return path.substr(path.rfind('/') + 1); }

// Four groups, in walk order: Japanese names and folders; a name holding a
// comma, quotes, CR and LF; names and a folder that are not UTF-8; control
// characters and a backslash. solo.txt is in no group.
const std::vector<FileRow> kRows = {
    {"/日本語.txt", 2048, kTime},
    {"/a,\"b\"\r\nc.txt", 0, kTime},
    {"/bad\xFF\xE3\x81.txt", 1, kTime},
    {"/solo.txt", 7, kTime},
    {"/tab\t\\\x01\x7F.txt", 1025, kTime},
    {"/写真/日本語.txt", 2048, kTime},
    {"/写真/a,\"b\"\r\nc.txt", 5000, kTime + 1},
    {"/写真/tab\t\\\x01\x7F.txt", 3, kTime},
    {"/\xE3\x81\xFF dir/bad\xFF\xE3\x81.txt", 1, kTime},
};

// A file's row as the report must name it: its index is its place in
// kRows, which are in walk order.
struct ExpectedFile {
  std::string name;
  std::string path;
  std::int64_t size;
  std::int64_t time;
};
ExpectedFile Expected(std::uint32_t file) {
  const FileRow& row = kRows.at(file);
  return {NameOf(row.path), kPrefix + row.path, row.size, row.time};
}

// --- A strict RFC 4180 reader ---------------------------------------------

// Records of CRLF-ended rows of comma-separated fields; a quoted field may
// hold anything, its quotes doubled. Anything else (a bare CR or LF, a
// quote inside an unquoted field, text after a closing quote, a last row
// without CRLF) gives nullopt, and `why` says where.
using Records = std::vector<std::vector<std::string>>;
std::optional<Records> ReadCsv(std::string_view text, std::string& why) {
  Records records;
  std::size_t i = 0;
  auto fail = [&](const char* what) {
    why = std::string(what) + " at byte " + std::to_string(i);
    return std::nullopt;
  };
  while (i < text.size()) {
    std::vector<std::string> record;
    for (;;) {
      std::string field;
      if (i < text.size() && text[i] == '"') {
        for (++i;; ++i) {
          if (i == text.size()) return fail("quoted field not closed");
          if (text[i] != '"') {
            field.push_back(text[i]);
          } else if (i + 1 < text.size() && text[i + 1] == '"') {
            field.push_back('"');
            ++i;
          } else {
            ++i;
            break;
          }
        }
      } else {
        for (; i < text.size() && text[i] != ',' && text[i] != '\r'; ++i) {
          if (text[i] == '"' || text[i] == '\n') return fail("quote or LF in an unquoted field");
          field.push_back(text[i]);
        }
      }
      record.push_back(std::move(field));
      if (i < text.size() && text[i] == ',') {
        ++i;
        continue;
      }
      if (text.substr(i, 2) != "\r\n") return fail("row not ended by CRLF");
      i += 2;
      break;
    }
    records.push_back(std::move(record));
  }
  return records;
}

TEST(ReadCsv, TakesRfc4180AndNothingElse) {
  std::string why;
  EXPECT_EQ(ReadCsv("a,\"b\"\"\r\n,\"\r\n,\r\n", why), (Records{{"a", "b\"\r\n,"}, {"", ""}}));
  for (const char* bad : {"a\n", "a\"b\r\n", "\"a\"b\r\n", "a", "a\rb\r\n", "\"a\r\n"}) {
    EXPECT_FALSE(ReadCsv(bad, why).has_value()) << testing::PrintToString(bad);
  }
}

// Standard base64 with padding back to bytes; nullopt for anything else.
std::optional<std::string> DecodeBase64(std::string_view text) {
  static constexpr std::string_view kDigits =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  if (text.size() % 4 != 0) return std::nullopt;
  std::string bytes;
  for (std::size_t i = 0; i < text.size(); i += 4) {
    std::uint32_t value = 0;
    int padding = 0;
    for (std::size_t k = 0; k < 4; ++k) {
      const char c = text[i + k];
      const bool pad_allowed = i + 4 == text.size() && k >= 2;
      if (c == '=' && pad_allowed && (k == 3 || text[i + 3] == '=')) {
        ++padding;
        value <<= 6;
        continue;
      }
      const std::size_t digit = kDigits.find(c);
      if (digit == std::string_view::npos || padding > 0) return std::nullopt;
      value = value << 6 | static_cast<std::uint32_t>(digit);
    }
    const char three[3] = {static_cast<char>(value >> 16), static_cast<char>(value >> 8),
                           static_cast<char>(value)};
    bytes.append(three, 3 - padding);
  }
  return bytes;
}

// An object's keys in their order.
using Keys = std::vector<std::string>;
Keys KeysOf(const Json& object) {
  Keys keys;
  for (const auto& [key, value] : object.items()) keys.push_back(key);
  return keys;
}

// --- Formats ----------------------------------------------------------------

TEST(WriteReport, TextIsTheReportLines) {
  auto report = ReportOf(kRows);
  std::string lines;
  report->ForEachLine([&](std::string_view line) {
    lines.append(line).push_back('\n');
    return true;
  });
  EXPECT_EQ(Written(*report, ReportFormat::Text), lines);
  EXPECT_EQ(lines.substr(0, 2), "1\n");
}

// Large reports are sorted and made a slice of groups at a time on two
// threads; the bytes must be those of one, wherever the slices are cut.
TEST(WriteReport, EveryFormatIsTheSameOnOneThreadOrTwo) {
  ScopedTimeZone tokyo("Asia/Tokyo");
  // Groups of two to seven members in folders d6..d0, walked in that order,
  // so every group's members are put in the order of their lines: several
  // slices, cut inside runs of groups of every size.
  std::vector<FileRow> rows;
  for (int d = 6; d >= 0; --d) {
    for (int n = 0; n < 4000; ++n) {
      if (n % 7 >= d) {
        rows.push_back({"/d" + std::to_string(d) + "/f" + std::to_string(n) + ".txt", n * 100 + d,
                        kTime + n});
      }
    }
  }
  const auto one = ReportOf(rows, 1);
  const auto two = ReportOf(rows, 2);
  ASSERT_GT(one->group_count(), 3000u);
  const std::string first_two = std::string(kPrefix) + "/d0/f1.txt" + '\0' + kPrefix + "/d1/";
  ASSERT_EQ(Written(*one, ReportFormat::Print0).substr(0, first_two.size()), first_two);
  for (const ReportFormat format : {ReportFormat::Text, ReportFormat::Log, ReportFormat::Csv,
                                    ReportFormat::Json, ReportFormat::Print0}) {
    EXPECT_EQ(Written(*two, format), Written(*one, format)) << static_cast<int>(format);
  }
  std::string lines;
  two->ForEachLine([&](std::string_view line) {
    lines.append(line).push_back('\n');
    return true;
  });
  EXPECT_EQ(Written(*two, ReportFormat::Text), lines);
}

TEST(WriteReport, Print0IsEveryGroupedPathNulEnded) {
  auto report = ReportOf(kRows);
  std::string expected;
  for (std::size_t g = 0; g < report->group_count(); ++g) {
    for (const Member& member : report->Members(g)) {
      expected.append(Expected(member.file).path).push_back('\0');
    }
  }
  EXPECT_EQ(report->group_count(), 4u);
  EXPECT_EQ(Written(*report, ReportFormat::Print0), expected);
}

TEST(WriteReport, CsvHoldsEveryFileWithItsExactBytes) {
  ScopedTimeZone tokyo("Asia/Tokyo");
  auto report = ReportOf(kRows);
  const std::string csv = Written(*report, ReportFormat::Csv);
  std::string why;
  const auto records = ReadCsv(csv, why);
  ASSERT_TRUE(records.has_value()) << why;
  Records expected = {{"group", "name", "path", "size", "kb", "mtime"}};
  for (std::size_t g = 0; g < report->group_count(); ++g) {
    for (const Member& member : report->Members(g)) {
      const ExpectedFile f = Expected(member.file);
      expected.push_back(
          {std::to_string(g + 1), f.name, f.path, std::to_string(f.size),
           std::to_string(f.size / 1024 + 1),
           f.time == kTime ? "2017-10-29T19:04:38+09:00" : "2017-10-29T19:04:39+09:00"});
    }
  }
  EXPECT_EQ(*records, expected);
  EXPECT_EQ(records->size(), 9u);
}

TEST(WriteReport, JsonIsOneObjectPerGroup) {
  ScopedTimeZone tokyo("Asia/Tokyo");
  auto report = ReportOf(kRows);
  const std::string text = Written(*report, ReportFormat::Json);
  ASSERT_FALSE(text.empty());
  ASSERT_EQ(text.back(), '\n');

  std::size_t g = 0;
  for (std::size_t start = 0; start < text.size(); ++g) {
    const std::size_t end = text.find('\n', start);
    const std::string line = text.substr(start, end - start);
    start = end + 1;
    SCOPED_TRACE(line);
    ASSERT_LT(g, report->group_count());
    const Json group = Json::parse(line);  // throws on text that is not UTF-8

    const std::span<const Member> members = report->Members(g);
    const ExpectedFile first = Expected(members.front().file);
    bool same_size = true;
    bool same_mtime = true;
    for (const Member& member : members) {
      same_size = same_size && Expected(member.file).size == first.size;
      same_mtime = same_mtime && Expected(member.file).time == first.time;
    }
    const bool name_valid = first.name.find('\xFF') == std::string::npos;
    EXPECT_EQ(KeysOf(group),
              (name_valid ? Keys{"group", "name", "same_size", "same_mtime", "files"}
                          : Keys{"group", "name", "name_b64", "same_size", "same_mtime", "files"}));
    EXPECT_EQ(group.at("group"), g + 1);
    EXPECT_EQ(group.at("same_size"), same_size);
    EXPECT_EQ(group.at("same_mtime"), same_mtime);
    if (name_valid) {
      EXPECT_EQ(group.at("name"), first.name);
    } else {
      EXPECT_EQ(group.at("name"), "bad\uFFFD\uFFFD\uFFFD.txt");
      EXPECT_EQ(DecodeBase64(group.at("name_b64").get<std::string>()), first.name);
    }

    ASSERT_EQ(group.at("files").size(), members.size());
    for (std::size_t m = 0; m < members.size(); ++m) {
      const ExpectedFile f = Expected(members[m].file);
      const Json& file = group.at("files").at(m);
      const bool path_valid = f.path.find('\xFF') == std::string::npos;
      EXPECT_EQ(KeysOf(file), (path_valid ? Keys{"path", "size", "kb", "mtime"}
                                          : Keys{"path", "path_b64", "size", "kb", "mtime"}));
      if (path_valid) {
        EXPECT_EQ(file.at("path"), f.path);
      } else {
        EXPECT_EQ(DecodeBase64(file.at("path_b64").get<std::string>()), f.path);
      }
      EXPECT_EQ(file.at("size"), f.size);
      EXPECT_EQ(file.at("kb"), f.size / 1024 + 1);
      EXPECT_EQ(file.at("mtime"),
                f.time == kTime ? "2017-10-29T19:04:38+09:00" : "2017-10-29T19:04:39+09:00");
    }
  }
  EXPECT_EQ(g, report->group_count());
  // The folder "\xE3\x81\xFF dir": three bytes, three replacements.
  EXPECT_NE(text.find("\"/media/usb/\uFFFD\uFFFD\uFFFD dir/bad\uFFFD\uFFFD\uFFFD.txt\""),
            std::string::npos);
}

// Each byte outside a well-formed UTF-8 sequence is one U+FFFD; the exact
// bytes come back from name_b64, which is there only when needed.
TEST(WriteReport, JsonReplacesEachBadByte) {
  struct Case {
    std::string name;
    std::string shown;
  };
  const Case cases[] = {
      {"\xF0\x9F\x98\x80é.txt", "\xF0\x9F\x98\x80é.txt"},  // valid: left alone
      {"\xFF", "\uFFFD"},                                  // never a UTF-8 byte
      {"\xE3\x81!", "\uFFFD\uFFFD!"},                      // cut short
      {"\xC0\xAF", "\uFFFD\uFFFD"},                        // overlong
      {"\xE0\x9F\xBF", "\uFFFD\uFFFD\uFFFD"},              // overlong
      {"\xED\xA0\x80", "\uFFFD\uFFFD\uFFFD"},              // a surrogate
      {"\xF4\x90\x80\x80", "\uFFFD\uFFFD\uFFFD\uFFFD"},    // above U+10FFFF
      {"\x80\xE3\x81\x82", "\uFFFD\xE3\x81\x82"},          // stray continuation
      {"x\xE3\x81", "x\uFFFD\uFFFD"},                      // cut at the end
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.name));
    auto report = ReportOf({{"/x/" + c.name, 1, kTime}, {"/y/" + c.name, 1, kTime}});
    const Json group = Json::parse(Written(*report, ReportFormat::Json));
    EXPECT_EQ(group.at("name"), c.shown);
    EXPECT_EQ(group.at("files").at(0).at("path"), "/media/usb/x/" + c.shown);
    if (c.name == c.shown) {
      EXPECT_FALSE(group.contains("name_b64"));
      EXPECT_FALSE(group.at("files").at(0).contains("path_b64"));
    } else {
      EXPECT_EQ(DecodeBase64(group.at("name_b64").get<std::string>()), c.name);
      EXPECT_EQ(DecodeBase64(group.at("files").at(0).at("path_b64").get<std::string>()),
                "/media/usb/x/" + c.name);
    }
  }
}

TEST(WriteReport, TimesAreLocalWithTheirOffset) {
  struct Case {
    const char* zone;
    std::int64_t time;
    const char* text;  // "" when the time cannot be converted
  };
  const Case cases[] = {
      {"Asia/Tokyo", kTime, "2017-10-29T19:04:38+09:00"},
      {"UTC", kTime, "2017-10-29T10:04:38+00:00"},
      {"America/New_York", kTime, "2017-10-29T06:04:38-04:00"},
      {"America/New_York", kTime + 90 * 86400, "2018-01-27T05:04:38-05:00"},
      // Local mean time, before the zones took standard time.
      {"Asia/Tokyo", -3155673600, "1870-01-01T09:18:59+09:18:59"},
      {"America/New_York", -3155673600, "1869-12-31T19:03:58-04:56:02"},
      // Years past four digits, and before year 0, in the expanded form.
      {"UTC", 253402300800, "+10000-01-01T00:00:00+00:00"},
      {"America/New_York", 253402300800, "9999-12-31T19:00:00-05:00"},
      {"UTC", -62167219201, "-0001-12-31T23:59:59+00:00"},
      {"UTC", std::numeric_limits<std::int64_t>::max(), ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.zone) + " " + std::to_string(c.time));
    ScopedTimeZone zone(c.zone);
    auto report = ReportOf({{"/x/a.txt", 1, c.time}, {"/y/a.txt", 1, c.time}});
    std::string why;
    const auto csv = ReadCsv(Written(*report, ReportFormat::Csv), why);
    ASSERT_TRUE(csv.has_value()) << why;
    ASSERT_EQ(csv->size(), 3u);
    EXPECT_EQ(csv->at(1).at(5), c.text);
    const Json group = Json::parse(Written(*report, ReportFormat::Json));
    if (*c.text == '\0') {
      EXPECT_TRUE(group.at("files").at(0).at("mtime").is_null());
    } else {
      EXPECT_EQ(group.at("files").at(0).at("mtime"), c.text);
    }
  }
}

TEST(WriteReport, WithoutGroups) {
  auto report = ReportOf({{"/a.txt", 1, kTime}, {"/d/b.txt", 1, kTime}});
  EXPECT_EQ(Written(*report, ReportFormat::Text), std::string(texts::kNoSameName) + "\n");
  EXPECT_EQ(Written(*report, ReportFormat::Csv), "group,name,path,size,kb,mtime\r\n");
  EXPECT_EQ(Written(*report, ReportFormat::Json), "");
  EXPECT_EQ(Written(*report, ReportFormat::Print0), "");
}

// A stream whose writes all fail with ENOSPC, counting the bytes it was
// offered.
struct Failing {
  int writes = 0;
  std::size_t offered = 0;
};
std::FILE* FailingStream(Failing& failing) {
  cookie_io_functions_t functions{};
  functions.write = [](void* cookie, const char*, std::size_t size) -> ssize_t {
    auto& state = *static_cast<Failing*>(cookie);
    ++state.writes;
    state.offered += size;
    errno = ENOSPC;
    return -1;
  };
  return fopencookie(&failing, "w", functions);
}

TEST(WriteReport, FailedWritesAreReported) {
  // Enough groups for many pieces of output.
  std::vector<FileRow> many;
  for (const char* folder : {"/a/", "/b/"}) {
    for (int i = 0; i < 20000; ++i) many.push_back({folder + std::to_string(i) + ".txt", 1, kTime});
  }
  auto small = ReportOf(kRows);
  auto large = ReportOf(many);
  for (ReportFormat format :
       {ReportFormat::Text, ReportFormat::Csv, ReportFormat::Json, ReportFormat::Print0}) {
    SCOPED_TRACE(static_cast<int>(format));
    // A small report fails only when it is flushed.
    std::FILE* full = std::fopen("/dev/full", "w");
    ASSERT_NE(full, nullptr);
    errno = 0;
    EXPECT_FALSE(WriteReport(*small, format, full));
    EXPECT_EQ(errno, ENOSPC);
    std::fclose(full);

    // A large one stops at the first failed write: the stream is offered
    // one piece, not the whole report.
    const std::size_t whole = Written(*large, format).size();
    Failing failing;
    std::FILE* stream = FailingStream(failing);
    ASSERT_NE(stream, nullptr);
    errno = 0;
    EXPECT_FALSE(WriteReport(*large, format, stream));
    EXPECT_EQ(errno, ENOSPC);
    EXPECT_GT(whole, std::size_t{1} << 19);
    EXPECT_LT(failing.offered, whole / 8);
    EXPECT_GE(failing.writes, 1);
    std::fclose(stream);
  }
}

}  // namespace
}  // namespace vorlex::test
