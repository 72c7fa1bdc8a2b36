#include "model/file_table.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "model/name_arena.h"

namespace vorlex {
namespace {

// Enough names to fill several chunks, of lengths that do not divide the
// chunk size, with NUL and high bytes, and names of the longest length in
// between so that a name meets a chunk's end. Every name reads back exactly,
// also through views taken long before the chunks that followed.
TEST(NameArena, KeepsEveryNameExactlyAndInPlaceAcrossChunks) {
  NameArena arena;
  std::vector<std::string> expected;
  std::vector<NameRef> refs;
  std::vector<std::string_view> early_views;
  for (int i = 0; i < 60000; ++i) {
    std::string name(static_cast<std::size_t>(i % 97), static_cast<char>('a' + i % 26));
    name += std::string("\0\xff", 2) + std::to_string(i);
    if (i % 5000 == 2500) name.assign(NameArena::kLongestName, static_cast<char>('A' + i % 26));
    expected.push_back(name);
    refs.push_back(arena.Add(name));
    if (i < 100) early_views.push_back(arena[refs.back()]);
  }
  ASSERT_GT(arena.reserved_bytes(), std::size_t{3} << 20) << "the names fill several chunks";
  for (std::size_t i = 0; i < expected.size(); ++i) ASSERT_EQ(arena[refs[i]], expected[i]) << i;
  for (std::size_t i = 0; i < early_views.size(); ++i) {
    EXPECT_EQ(early_views[i].data(), arena.AddressOf(refs[i])) << "name " << i << " moved";
    EXPECT_EQ(early_views[i], expected[i]);
  }

  // Moving the arena moves no name either.
  NameArena moved = std::move(arena);
  EXPECT_EQ(moved[refs[0]].data(), early_views[0].data());
  EXPECT_EQ(moved[refs.back()], expected.back());
}

TEST(NameArena, CutsANameAtTheLongestLengthAndKeepsTheEmptyNameEmpty) {
  NameArena arena;
  const std::string longest(NameArena::kLongestName, 'x');
  std::string longer = longest + "yz";
  longer[0] = 'a';
  const NameRef whole = arena.Add(longest);
  const NameRef cut = arena.Add(longer);
  const NameRef huge = arena.Add(std::string(600000, 'h'));
  const NameRef empty = arena.Add("");
  EXPECT_EQ(arena[whole], longest);
  EXPECT_EQ(arena[cut], longer.substr(0, NameArena::kLongestName));
  EXPECT_EQ(arena[huge], std::string(NameArena::kLongestName, 'h'));
  EXPECT_EQ(empty, NameRef{0});
  EXPECT_TRUE(arena[empty].empty());
  // The neighbours of the cut names are whole.
  EXPECT_EQ(arena[arena.Add("after")], "after");
}

// The parts a walk hands over must describe files in walk order: the root
// first and its own parent, each directory after its parent, the runs of
// files following each other and covering every record.
TEST(FileTable, RefusesPartsThatAreNotInWalkOrder) {
  auto records = [](std::size_t count) {
    FileRecords out;
    for (std::size_t i = 0; i < count; ++i) out.push_back({0});
    return out;
  };
  auto dir = [](std::uint32_t parent, std::uint32_t first_file, std::uint32_t file_count) {
    Directory d;
    d.parent = parent;
    d.first_file = first_file;
    d.file_count = file_count;
    return d;
  };
  struct Row {
    const char* what;
    std::size_t files;
    std::vector<Directory> directories;
    bool valid;
  };
  const std::vector<Row> rows = {
      {"the root alone, no file", 0, {}, true},
      {"the root given, no file", 0, {dir(0, 0, 0)}, true},
      {"files, no directory", 2, {}, false},
      {"root and two children", 5, {dir(0, 0, 2), dir(0, 2, 0), dir(1, 2, 3)}, true},
      {"a run that skips files", 5, {dir(0, 0, 2), dir(0, 3, 2)}, false},
      {"a run that overlaps", 5, {dir(0, 0, 3), dir(0, 2, 3)}, false},
      {"fewer files than the runs", 4, {dir(0, 0, 2), dir(0, 2, 3)}, false},
      {"more files than the runs", 6, {dir(0, 0, 2), dir(0, 2, 3)}, false},
      {"the root with a parent", 0, {dir(1, 0, 0), dir(0, 0, 0)}, false},
      {"its own parent", 0, {dir(0, 0, 0), dir(1, 0, 0)}, false},
      {"a parent that comes later", 0, {dir(0, 0, 0), dir(2, 0, 0), dir(0, 0, 0)}, false},
  };
  for (const Row& row : rows) {
    auto make = [&row, &records] {
      return FileTable(NameArena(), records(row.files), row.directories);
    };
    if (!row.valid) {
      EXPECT_THROW(make(), std::invalid_argument) << row.what;
      continue;
    }
    FileTable table = make();
    EXPECT_EQ(table.size(), row.files) << row.what;
    EXPECT_EQ(table.directory_count(), std::max<std::size_t>(row.directories.size(), 1)) << row.what;
  }

  const FileTable empty;
  EXPECT_TRUE(empty.empty());
  EXPECT_EQ(empty.directory_count(), 1u);
  std::string path = "x";
  empty.AppendDirectoryPath(0, path);
  EXPECT_EQ(path, "x") << "the root's path is empty";
}

// The directory of each file, with empty directories before, between and
// after those that hold files, at the root and deeper, and an empty root;
// found alike when searched on from any directory at or before it.
TEST(FileTable, FindsTheDirectoryOfEveryFilePastEmptyDirectories) {
  struct Row {
    const char* what;
    // Walk order: a directory is "+parent name", a file is its name.
    std::vector<std::string> steps;
  };
  const std::vector<Row> rows = {
      {"files at the root only", {"r1", "r2"}},
      {"an empty root, then empty directories, then files",
       {"+0 A", "+1 B", "+2 C", "c1", "c2", "+0 D", "+0 E", "e1"}},
      {"empty directories between and after",
       {"r1", "+0 A", "+1 AA", "+0 B", "b1", "+3 BB", "+4 BBB", "+0 C", "c1", "c2", "+0 D",
        "+7 DD", "+0 Z"}},
      {"more empty directories in a row than are stepped over",
       {"r1", "+0 A", "+0 B", "+0 C", "+0 D", "+0 E", "+0 F", "+0 G", "+0 H", "+0 I", "+0 J",
        "j1", "+10 JJ", "jj1"}},
  };
  for (const Row& row : rows) {
    FileTableBuilder builder;
    std::vector<std::uint32_t> holder;  // each file's directory
    std::uint32_t current = 0;
    std::uint32_t made = 0;
    for (const std::string& step : row.steps) {
      if (step[0] != '+') {
        builder.AddFile(step, 0, 0);
        holder.push_back(current);
        continue;
      }
      const std::size_t blank = step.find(' ');
      const auto parent = static_cast<std::uint32_t>(std::stoul(step.substr(1, blank - 1)));
      current = builder.AddDirectory(parent, step.substr(blank + 1));
      EXPECT_EQ(current, ++made) << row.what;
    }
    const FileTable table = builder.Finish();
    ASSERT_EQ(table.size(), holder.size()) << row.what;
    ASSERT_EQ(table.directory_count(), made + 1u) << row.what;
    for (std::size_t f = 0; f < table.size(); ++f) {
      EXPECT_EQ(table.DirectoryOf(f), holder[f]) << row.what << ", file " << table.Name(f);
      for (std::uint32_t from = 0; from <= holder[f]; ++from) {
        EXPECT_EQ(table.DirectoryOf(f, from), holder[f])
            << row.what << ", file " << table.Name(f) << " from directory " << from;
      }
    }
  }
}

// Paths are the names' exact bytes joined by "/", appended to what `out`
// holds; each directory knows its parent; the builder keeps each file's
// facts beside the table.
TEST(FileTable, AppendsEachDirectorysPathAndKeepsEachFilesFacts) {
  const std::string long_name(255, 'L');
  FileTableBuilder builder;
  builder.AddFile("root.txt", 0, -14182940);  // before 1970
  const std::uint32_t a = builder.AddDirectory(0, "new\nline dir");
  const std::uint32_t b = builder.AddDirectory(a, "\xff\xfe not utf8");
  builder.AddFile("huge.bin", std::int64_t{5} << 30, 1509303878);
  const std::uint32_t c = builder.AddDirectory(b, long_name);
  const std::uint32_t d = builder.AddDirectory(0, " blank ");
  builder.AddFile("d.txt", 7, 1);
  EXPECT_THROW(builder.AddDirectory(9, "no such parent"), std::invalid_argument);
  const FileTable table = builder.Finish();

  const std::vector<std::pair<std::uint32_t, std::string>> paths = {
      {0, ""},
      {a, "/new\nline dir"},
      {b, "/new\nline dir/\xff\xfe not utf8"},
      {c, "/new\nline dir/\xff\xfe not utf8/" + long_name},
      {d, "/ blank "}};
  const std::vector<std::uint32_t> parents = {0, 0, a, b, 0};
  for (std::size_t i = 0; i < paths.size(); ++i) {
    std::string out = "/media/usb";
    table.AppendDirectoryPath(paths[i].first, out);
    EXPECT_EQ(out, "/media/usb" + paths[i].second);
    EXPECT_EQ(table.directory(paths[i].first).parent, parents[i]) << paths[i].second;
  }

  ASSERT_EQ(table.size(), 3u);
  const StoredFacts facts = builder.TakeFacts();
  ASSERT_EQ(facts.size(), 3u);
  EXPECT_EQ(table.Name(0), "root.txt");
  EXPECT_EQ(facts[0].time, -14182940);
  EXPECT_EQ(table.Name(1), "huge.bin");
  EXPECT_EQ(facts[1].size, std::int64_t{5} << 30);
  EXPECT_EQ(facts[1].time, 1509303878);
  EXPECT_EQ(table.DirectoryOf(1), b);
  EXPECT_EQ(table.DirectoryOf(2), d);
  std::string path = "/media/usb";
  table.AppendFilePath(1, path);
  EXPECT_EQ(path, "/media/usb/new\nline dir/\xff\xfe not utf8/huge.bin");
}

// Finish hands the table over and starts afresh: nothing of the first table
// is in the second.
TEST(FileTableBuilder, StartsAfreshAfterFinish) {
  FileTableBuilder builder;
  builder.AddFile("a", 1, 1);
  builder.AddDirectory(0, "dir");
  builder.AddFile("b", 2, 2);
  const FileTable first = builder.Finish();
  EXPECT_EQ(first.size(), 2u);

  const FileTable nothing = builder.Finish();
  EXPECT_TRUE(nothing.empty());
  EXPECT_EQ(nothing.directory_count(), 1u);

  EXPECT_EQ(builder.AddDirectory(0, "other"), 1u);
  builder.AddFile("c", 3, 3);
  const FileTable second = builder.Finish();
  ASSERT_EQ(second.size(), 1u);
  EXPECT_EQ(second.Name(0), "c");
  EXPECT_EQ(second.DirectoryName(1), "other");
  EXPECT_EQ(second.DirectoryOf(0), 1u);
  EXPECT_EQ(first.Name(1), "b") << "the first table keeps its own names";
}

}  // namespace
}  // namespace vorlex
