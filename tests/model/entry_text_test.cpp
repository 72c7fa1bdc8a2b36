#include "model/entry_text.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include "model/shown_text.h"
#include "tests/support/file_rows.h"
#include "tests/walk/walk_test_util.h"

namespace vorlex {
namespace {

using test::FileRow;
using test::DriveOf;
using test::Joined;
using test::ScopedTimeZone;
using test::UtcSeconds;

// The suffix of one file: the KB count (always bytes / 1024 + 1, on 64 bits),
// its dot run, and the date with the real year and real seconds.
TEST(FormatEntrySuffix, CountsKilobytesAndShowsTheRealDate) {
  const std::int64_t kGiB = std::int64_t{1} << 30;
  const std::int64_t when = UtcSeconds(2017, 10, 29, 19, 4, 38);
  struct Row {
    std::int64_t size;
    std::int64_t time;
    std::int64_t kb;
    const char* suffix;
  };
  const Row rows[] = {
      {0, when, 1, " . . . . . 1 KB 2017/10/29 19:04:38"},
      {1023, when, 1, " . . . . . 1 KB 2017/10/29 19:04:38"},
      {1024, when, 2, " . . . . . 2 KB 2017/10/29 19:04:38"},
      {2048, when, 3, " . . . . . 3 KB 2017/10/29 19:04:38"},
      {9 * 1024, when, 10, " . . . . 10 KB 2017/10/29 19:04:38"},
      {99 * 1024, when, 100, " . . . 100 KB 2017/10/29 19:04:38"},
      {9998 * 1024, when, 9999, " . . 9999 KB 2017/10/29 19:04:38"},
      {9999 * 1024, when, 10000, " . . 10000 KB 2017/10/29 19:04:38"},
      {3 * kGiB, when, 3145729, " . . 3145729 KB 2017/10/29 19:04:38"},
      {5 * kGiB, when, 5242881, " . . 5242881 KB 2017/10/29 19:04:38"},
      // Midnight shows the date alone; a one-digit hour has no leading zero;
      // an odd second stays odd.
      {0, UtcSeconds(2003, 7, 4), 1, " . . . . . 1 KB 2003/07/04"},
      {0, UtcSeconds(2003, 7, 4, 0, 0, 1), 1, " . . . . . 1 KB 2003/07/04 0:00:01"},
      {0, UtcSeconds(2012, 5, 6, 7, 8, 10), 1, " . . . . . 1 KB 2012/05/06 7:08:10"},
      {0, UtcSeconds(2009, 1, 2, 23, 59, 59), 1, " . . . . . 1 KB 2009/01/02 23:59:59"},
      // The real year, whatever the century.
      {0, UtcSeconds(1985, 6, 1, 12), 1, " . . . . . 1 KB 1985/06/01 12:00:00"},
      {0, UtcSeconds(1990, 2, 3, 4, 5, 6), 1, " . . . . . 1 KB 1990/02/03 4:05:06"},
      {0, UtcSeconds(1969, 7, 20, 20, 17, 40), 1, " . . . . . 1 KB 1969/07/20 20:17:40"},
      {0, UtcSeconds(1901, 12, 14, 20, 45, 52), 1, " . . . . . 1 KB 1901/12/14 20:45:52"},
      {0, UtcSeconds(2107, 12, 31, 23, 59, 59), 1, " . . . . . 1 KB 2107/12/31 23:59:59"},
      {0, UtcSeconds(2150, 1, 1, 1), 1, " . . . . . 1 KB 2150/01/01 1:00:00"},
      // A time no calendar of the C library reaches.
      {0, std::numeric_limits<std::int64_t>::max(), 1, " . . . . . 1 KB \?\?\?\?/\?\?/\?\?"},
  };
  LocalZone zone;
  for (const Row& row : rows) {
    EXPECT_EQ(FormatEntrySuffix(row.size, row.time, zone), row.suffix)
        << row.size << " bytes at " << row.time;
    EXPECT_EQ(SizeInKB(row.size), row.kb) << row.size << " bytes";
  }

  // Appending keeps what the line already holds.
  std::string line = "/media/usb/a.txt";
  AppendEntrySuffix(line, 1024, when, zone);
  EXPECT_EQ(line, "/media/usb/a.txt . . . . . 2 KB 2017/10/29 19:04:38");
}

// The date is the local one of the zone in force when the zone was made.
TEST(FormatEntrySuffix, ShowsTheLocalDateOfTheZone) {
  ScopedTimeZone tz("Asia/Kolkata");
  LocalZone zone;
  EXPECT_EQ(FormatEntrySuffix(0, UtcSeconds(2017, 10, 29, 19, 4, 38), zone),
            " . . . . . 1 KB 2017/10/30 0:34:38");
}

// The worked entry lines of a drive mounted at /media/usb, in walk order:
// the root's files, then each subdirectory in name order, each subtree whole.
TEST(AppendEntryLine, WorkedExamples) {
  struct Row {
    const char* path;
    std::int64_t size;
    std::int64_t time;
    std::int64_t kb;
    const char* line;
  };
  const Row rows[] = {
      {"/readme.txt", 0, UtcSeconds(2017, 10, 29, 19, 4, 38), 1,
       "/media/usb/readme.txt . . . . . 1 KB 2017/10/29 19:04:38"},
      {"/Data/big.bin", 1048575, UtcSeconds(2012, 5, 6, 7, 8, 10), 1024,
       "/media/usb/Data/big.bin . . 1024 KB 2012/05/06 7:08:10"},
      {"/Data/notes.txt", 524288, UtcSeconds(2009, 1, 2, 23, 59, 58), 513,
       "/media/usb/Data/notes.txt . . . 513 KB 2009/01/02 23:59:58"},
      {"/Data/video.avi", 1073741824, UtcSeconds(2006, 3, 14, 15, 9, 26), 1048577,
       "/media/usb/Data/video.avi . . 1048577 KB 2006/03/14 15:09:26"},
      {"/Data/Photos/photo.jpg", 16384, UtcSeconds(2003, 7, 4), 17,
       "/media/usb/Data/Photos/photo.jpg . . . . 17 KB 2003/07/04"},
      {"/Old/autoexec.bat", 1023, UtcSeconds(1985, 6, 1, 12), 1,
       "/media/usb/Old/autoexec.bat . . . . . 1 KB 1985/06/01 12:00:00"},
      {"/Windows/setup.log", 1024, UtcSeconds(1998, 12, 31, 9, 5, 2), 2,
       "/media/usb/Windows/setup.log . . . . . 2 KB 1998/12/31 9:05:02"},
  };
  std::vector<FileRow> files;
  std::vector<std::string> lines;
  for (const Row& row : rows) {
    files.push_back({row.path, row.size, row.time});
    lines.push_back(row.line);
  }
  const test::RowDrive drive = DriveOf(files);
  const FileTable& table = drive.files;
  ASSERT_EQ(table.size(), std::size(rows));
  LocalZone zone;
  std::string got;
  for (std::size_t i = 0; i < table.size(); ++i) {
    AppendEntryLine(got, "/media/usb", table, i, drive.facts[i], zone);
    got.push_back('\n');
    EXPECT_EQ(SizeInKB(drive.facts[i].size), rows[i].kb) << rows[i].path;
  }
  EXPECT_EQ(got, Joined(lines));

  // The drive "/" has an empty prefix: the line begins with the path.
  std::string root_line;
  AppendEntryLine(root_line, "", table, 0, drive.facts[0], zone);
  EXPECT_EQ(root_line, "/readme.txt . . . . . 1 KB 2017/10/29 19:04:38");
}

// Control bytes anywhere in the line show as "?", so a name cannot split a
// report line; the table keeps the exact names.
TEST(AppendEntryLine, ShowsControlBytesAsQuestionMarksButKeepsExactNames) {
  const std::string name = "a\nb\x7f\tc\r";
  const test::RowDrive drive = DriveOf({{"/d\x01r/" + name, 0, UtcSeconds(2017, 10, 29, 19, 4, 38)}});
  const FileTable& table = drive.files;
  LocalZone zone;
  std::string line;
  AppendEntryLine(line, "/media/u\x1bsb", table, 0, drive.facts[0], zone);
  EXPECT_EQ(line, "/media/u?sb/d?r/a?b??c? . . . . . 1 KB 2017/10/29 19:04:38");
  EXPECT_EQ(table.Name(0), name);
  std::string path;
  table.AppendDirectoryPath(table.DirectoryOf(0), path);
  EXPECT_EQ(path, "/d\x01r");
}

// What a name shows: every control byte, C1 control and bidirectional
// formatting character as one "?"; their neighbours in the code chart, other
// characters and bytes that are not UTF-8 as they are.
TEST(AppendShown, ShowsEachHiddenCharacterAsOneQuestionMark) {
  struct Row {
    std::string text;
    std::string shown;
  };
  std::vector<Row> rows = {
      {"", ""},
      {"plain name.txt", "plain name.txt"},
      {"txt.\xe2\x80\xae" "exe", "txt.?exe"},                      // U+202E
      {"\xd8\x9c", "?"},                                          // U+061C
      {"\xd8\x9b \xd8\x9d", "\xd8\x9b \xd8\x9d"},                  // U+061B, U+061D
      {"\xe2\x80\x8e\xe2\x80\x8f", "??"},                         // U+200E, U+200F
      {"\xe2\x80\x8d", "\xe2\x80\x8d"},                           // U+200D
      {"\xe2\x80\x90", "\xe2\x80\x90"},                           // U+2010
      {"\xe2\x80\xa9", "\xe2\x80\xa9"},                           // U+2029
      {"\xe2\x80\xaf", "\xe2\x80\xaf"},                           // U+202F
      {"\xe2\x81\xa5", "\xe2\x81\xa5"},                           // U+2065
      {"\xe2\x81\xaa", "\xe2\x81\xaa"},                           // U+206A
      {"\xc2\xa0", "\xc2\xa0"},                                   // U+00A0
      {"\xc2\x7f", "\xc2?"},                                      // a lead byte, then DEL
      {"\xc3\xa9t\xc3\xa9 \xf0\x9f\x98\x80", "\xc3\xa9t\xc3\xa9 \xf0\x9f\x98\x80"},
      // Bytes that are not UTF-8, also cut sequences at the end, stay.
      {"\xff\xfe not utf8", "\xff\xfe not utf8"},
      {"end\xc2", "end\xc2"},
      {"end\xd8", "end\xd8"},
      {"end\xe2", "end\xe2"},
      {"end\xe2\x80", "end\xe2\x80"},
      {"end\xe2\x81", "end\xe2\x81"},
      {"\xe2\x80\n", "\xe2\x80?"},
      {std::string("nul\0in", 6), "nul?in"},
  };
  for (int byte = 0; byte < 0x20; ++byte) rows.push_back({"a" + std::string(1, char(byte)) + "b", "a?b"});
  rows.push_back({"a\x7f" "b", "a?b"});
  for (int last = 0x80; last <= 0x9F; ++last) {  // U+0080-U+009F
    rows.push_back({"a\xc2" + std::string(1, char(last)) + "b", "a?b"});
  }
  for (int last = 0xAA; last <= 0xAE; ++last) {  // U+202A-U+202E
    rows.push_back({"a\xe2\x80" + std::string(1, char(last)) + "b", "a?b"});
  }
  for (int last = 0xA6; last <= 0xA9; ++last) {  // U+2066-U+2069
    rows.push_back({"a\xe2\x81" + std::string(1, char(last)) + "b", "a?b"});
  }
  auto hex = [](const std::string& text) {
    std::string out;
    for (unsigned char c : text) {
      constexpr char kDigits[] = "0123456789ABCDEF";
      out += kDigits[c >> 4];
      out += kDigits[c & 15];
      out += ' ';
    }
    return out;
  };
  for (const Row& row : rows) {
    EXPECT_EQ(hex(Shown(row.text)), hex(row.shown)) << "text " << hex(row.text);
    std::string appended = "kept ";
    AppendShown(appended, row.text);
    EXPECT_EQ(appended, "kept " + row.shown) << "text " << hex(row.text);
    // Plain ASCII around it is scanned eight bytes at a time: the hidden
    // bytes fall at every place of a word, and across two.
    for (std::size_t pad = 1; pad <= 9; ++pad) {
      const std::string before(pad, 'x');
      const std::string after(pad, 'y');
      EXPECT_EQ(hex(Shown(before + row.text + after)), hex(before + row.shown + after))
          << "text " << hex(row.text) << " between " << pad << " bytes";
    }
  }
}

}  // namespace
}  // namespace vorlex
