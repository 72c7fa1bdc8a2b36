// The analysis under the looser match modes: which files each mode makes
// namesakes, and how their groups show.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "analysis/match_key.h"
#include "analysis/same_name_analysis.h"
#include "model/shown_text.h"
#include "analysis/report_texts.h"
#include "tests/analysis/analysis_fixture.h"

namespace vorlex::test {
namespace {

// Fields not named keep their defaults, so each constant sets only the flags it lists.
constexpr MatchMode kExact{};
constexpr MatchMode kCase{.IgnoreCase = true};
constexpr MatchMode kNormalize{.Normalize = true};
constexpr MatchMode kCaseNormalize{.IgnoreCase = true, .Normalize = true};
constexpr MatchMode kExtension{.IgnoreExtension = true};
constexpr MatchMode kCaseExtension{.IgnoreCase = true, .IgnoreExtension = true};
constexpr MatchMode kSize{.SameSize = true};
constexpr MatchMode kCaseSize{.IgnoreCase = true, .SameSize = true};
constexpr MatchMode kExtensionSize{.IgnoreExtension = true, .SameSize = true};
constexpr MatchMode kAll{
    .IgnoreCase = true, .Normalize = true, .IgnoreExtension = true, .SameSize = true};

// "café" composed (NFC) and decomposed (NFD), "Ä" both ways.
const std::string kCafeNfc = "caf\u00E9";
// Each decomposed form spells the base letter followed by a combining mark, so each pair differs
// in bytes though it stands for the same text.
const std::string kCafeNfd = "cafe\u0301";
const std::string kUmlautNfc = "\u00C4";
const std::string kUmlautNfd = "A\u0308";

TEST(MatchMode, GroupsTheFilesEachModeMakesNamesakes) {
  struct File {
    std::string name;
    std::int64_t size = 5;
  };
  struct Case {
    const char* what;
    MatchMode match;
    std::vector<File> files;  // file i lies in /dII, so its group lists it in this order
    std::vector<std::vector<std::string>> groups;  // member names, in report order
  };
  // Groups come in the byte order of their first member's name, with only an ASCII first letter
  // folded. In "size and case", the 6-byte pair a.TXT and A.TXT precedes the 5-byte pair, because
  // "A.TXT" has 'T' below the 't' of "A.txt". A name that is not UTF-8 matches only by its bytes,
  // yet under IgnoreExtension the last extension goes first, so "a.\xFF" still meets "A.txt".
  const std::vector<Case> cases = {
      {"exact names keep case apart", kExact, {{"a.txt"}, {"A.txt"}}, {}},
      {"exact names keep NFC and NFD apart", kExact, {{kCafeNfc}, {kCafeNfd}}, {}},

      {"full case folding: ß is ss", kCase,
       {{"Straße"}, {"STRASSE"}, {"strasse"}, {"Strasse.txt"}},
       {{"Straße", "STRASSE", "strasse"}}},
      {"non-ASCII letters fold, and keep their accents", kCase,
       {{kUmlautNfc + ".txt"}, {"ä.txt"}, {"A.txt"}},
       {{kUmlautNfc + ".txt", "ä.txt"}}},
      {"the Kelvin sign folds to k; final sigma to sigma", kCase,
       {{"\u212A"}, {"\u03A3\u0391\u03A3"}, {"k"}, {"\u03C3\u03B1\u03C2"}},
       {{"\u03A3\u0391\u03A3", "\u03C3\u03B1\u03C2"}, {"\u212A", "k"}}},
      {"folding alone keeps NFC and NFD apart", kCase, {{kCafeNfc}, {kCafeNfd}}, {}},
      {"a name that is not UTF-8 compares by its bytes", kCase,
       {{"\xFF" "A.txt"}, {"\xFF" "a.txt"}, {"\xFF" "a.txt"}, {"a\xC3"}, {"A\xC3"}},
       {{"\xFF" "a.txt", "\xFF" "a.txt"}}},
      {"bad bytes never become one replacement character", kCase,
       {{"x\xFF"}, {"x\xFE"}, {"x\xEF\xBF\xBD"}, {"x\xED\xA0\x80"}, {"x\xC0\x80"}}, {}},

      {"NFC and NFD forms match", kNormalize, {{kCafeNfc}, {"Caf\u00E9"}, {kCafeNfd}},
       {{kCafeNfc, kCafeNfd}}},
      {"normalization alone keeps case apart", kNormalize,
       {{kUmlautNfc + ".txt"}, {"ä.txt"}}, {}},
      {"singletons normalize: the Kelvin sign is K, the angstrom sign Å", kNormalize,
       {{"\u212A"}, {"\u212B"}, {"K"}, {"\u00C5"}, {"k"}},
       {{"\u212A", "K"}, {"\u212B", "\u00C5"}}},

      {"caseless and canonical together", kCaseNormalize,
       {{"Caf\u00E9"}, {"CAFE\u0301"}, {kCafeNfd}, {kCafeNfc}, {"cafe"}},
       {{"Caf\u00E9", "CAFE\u0301", kCafeNfd, kCafeNfc}}},
      {"marks reorder before folding: U+0345 folds to a letter", kCaseNormalize,
       {{"\u03B1\u0345\u0301"}, {"\u0391\u0301\u0345"}},
       {{"\u03B1\u0345\u0301", "\u0391\u0301\u0345"}}},
      {"an umlaut in any case and form", kCaseNormalize,
       {{kUmlautNfd + ".txt"}, {"ä.txt"}, {"a\u0308.TXT"}, {kUmlautNfc + ".txt"}},
       {{kUmlautNfd + ".txt", "ä.txt", "a\u0308.TXT", kUmlautNfc + ".txt"}}},

      {"a leading dot alone is no extension", kExtension,
       {{".bashrc"}, {"bashrc"}, {".bashrc.txt"}},
       {{".bashrc", ".bashrc.txt"}}},
      {"only the last extension goes", kExtension,
       {{"archive.tar.gz"}, {"archive.tar"}, {"archive.tar.bz2"}, {"archive"}},
       {{"archive.tar", "archive"}, {"archive.tar.gz", "archive.tar.bz2"}}},
      {"a final dot is an empty extension", kExtension, {{"a."}, {"a"}}, {{"a.", "a"}}},
      {"without folding the rest stays exact", kExtension, {{"a.txt"}, {"A.doc"}}, {}},

      {"extension and case", kCaseExtension,
       {{"Photo.JPG"}, {"photo.png"}, {"PHOTO"}, {"photos.png"}},
       {{"Photo.JPG", "photo.png", "PHOTO"}}},
      {"the extension goes before the name is read as UTF-8", kCaseExtension,
       {{"a.\xFF"}, {"A.txt"}, {"\xFF" "A.txt"}, {"\xFF" "a.doc"}, {"\xFF.txt"}, {"\xFF.doc"}},
       {{"a.\xFF", "A.txt"}, {"\xFF.txt", "\xFF.doc"}}},

      {"the size splits a group", kSize,
       {{"a.txt", 5}, {"a.txt", 6}, {"a.txt", 5}, {"b", 0}, {"b", 0}},
       {{"a.txt", "a.txt"}, {"b", "b"}}},
      {"sizes that differ beyond the low bytes, and names that end in digits", kSize,
       {{"a", 1}, {"a", (std::int64_t{1} << 32) | 1}, {"a1", 5}, {"a", 15}}, {}},
      {"size and case", kCaseSize,
       {{"A.txt", 5}, {"a.TXT", 6}, {"a.txt", 5}, {"A.TXT", 6}},
       {{"a.TXT", "A.TXT"}, {"A.txt", "a.txt"}}},
      {"empty names never group", kExtensionSize, {{"", 5}, {"", 5}}, {}},

      {"every mode at once", kAll,
       {{kUmlautNfc + ".tar.GZ", 7},
        {"a\u0308.tar.zip", 7},
        {"ä.TAR", 7},
        {kUmlautNfd + ".tar.gz", 8}},
       {{kUmlautNfc + ".tar.GZ", "a\u0308.tar.zip"}}},
  };
  for (const Case& c : cases) {
    std::vector<FileRow> rows;
    for (std::size_t i = 0; i < c.files.size(); ++i) {
      // Two-digit directories "/d00", "/d01" and so on keep byte order equal to file order, so the
      // entry lines list members by file index.
      const std::string dir = (i < 10 ? "/d0" : "/d") + std::to_string(i);
      rows.push_back({dir + "/" + c.files[i].name, c.files[i].size, kOctober2017});
    }
    RecordingListener listener;
    // This overload groups the files under the given match mode.
    const auto report = Analyze(rows, c.match, listener);
    ASSERT_NE(report, nullptr) << c.what;
    std::vector<std::vector<std::string>> groups;
    for (std::size_t g = 0; g < report->group_count(); ++g) {
      groups.emplace_back();
      for (const Member& member : report->Members(g)) {
        groups.back().emplace_back(report->files().Name(member.file));
      }
    }
    // ModeName is added to the message so a failing case shows its mode.
    EXPECT_EQ(groups, c.groups) << c.what << " (" << ModeName(c.match) << ")";
  }
}

TEST(MatchMode, MemberLinesShowEachFilesOwnName) {
  // /b is walked before /a, so each group is found through a file of /b.
  // Members come in the order of their entry lines, where the names alone
  // would put "STRASSE" before "strasse". Groups come in the order of their
  // first line's name: "sTRASSE" (as "STRASSE") before "Strand"; the first
  // name found, "Straße", would have come after it.
  const std::vector<FileRow> rows = {
      {"/b/Straße", 0, kOctober2017}, {"/b/STRASSE", 2048, kOctober2017},
      {"/b/strand", 100, kOctober2017}, {"/a/Strand", 100, kOctober2017},
      {"/a/sTRASSE", 0, kOctober2017}, {"/a/strasse", 0, kOctober2017},
  };
  RecordingListener listener;
  const auto report = Analyze(rows, kCase, listener);
  ASSERT_NE(report, nullptr);
  // Only the name column goes through Shown; the path part holds the name as written.
  auto line = [](const std::string& dir, const std::string& name, const char* suffix) {
    return Shown(name) + "       /media/usb" + dir + "/" + name + suffix;
  };
  // Files of 0 and 100 bytes count 0 / 1024 + 1 = 1 KB each, and 2048 bytes count 3 KB.
  constexpr const char* k1 = " . . . . . 1 KB 2017/10/29 19:04:38";
  constexpr const char* k3 = " . . . . . 3 KB 2017/10/29 19:04:38";
  // Inside the first block, "/a/sTRASSE" comes before "/a/strasse" because 'T' is below 't', and
  // both come before the /b lines. "/b/STRASSE" precedes "/b/Straße" for the same reason.
  const std::vector<std::string> lines = {
      "1",
      line("/a", "sTRASSE", k1),
      line("/a", "strasse", k1),
      line("/b", "STRASSE", k3),
      line("/b", "Straße", k1),
      "",
      "2",
      line("/a", "Strand", k1),
      line("/b", "strand", k1),
      "",
  };
  EXPECT_EQ(LinesOf(*report), lines);
  EXPECT_EQ(LinesByIndex(*report), lines);
  // Six files of 1 + 1 + 3 + 1 KB and 1 + 1 KB make the 8 KB.
  EXPECT_EQ(report->SummaryCaption(), std::string(texts::kSummaryGroups) + "2" +
                                          std::string(texts::kSummaryFiles) + "6" +
                                          std::string(texts::kSummarySize) + "8" +
                                          std::string(texts::kSummaryUnit));
}

}  // namespace
}  // namespace vorlex::test
