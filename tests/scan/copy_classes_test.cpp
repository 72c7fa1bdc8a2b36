// Which namesakes are copies: whole scans with contents compared, on trees
// of real bytes, checked against what the tree was built to hold, and
// through searches that change a file between the scan and its reading.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>
#include <xxhash.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "scan/scan.h"
#include "tests/support/fixture_tree.h"
#include "tests/support/forwarding_search.h"
#include "walk/posix_directory_search.h"

namespace vorlex {
namespace {

using test::Bytes;
using test::FixtureTree;

std::string Flipped(std::string bytes, std::size_t at) {
  bytes[at] = static_cast<char>(bytes[at] ^ 0x5A);
  return bytes;
}

void WriteBytes(const std::string& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  ASSERT_TRUE(out.good()) << path;
}

// A file of the tree, its bytes, and the copy class it was built to be in
// within its group: files of one letter are byte-identical, "" has no copy.
struct ContentRow {
  std::string path;
  std::string bytes;
  std::string label;
};

// The tree's directories come from FixtureTree; the files are written with
// their real bytes afterwards.
class ContentTree {
 public:
  explicit ContentTree(const std::vector<ContentRow>& rows) : tree_(Directories(rows)) {
    for (const ContentRow& row : rows) WriteBytes(tree_.Path(row.path), row.bytes);
  }
  const std::string& root() const { return tree_.root(); }
  std::string Path(std::string_view relative) const { return tree_.Path(relative); }

 private:
  static std::vector<test::FixtureRow> Directories(const std::vector<ContentRow>& rows) {
    std::set<std::string> dirs;
    for (const ContentRow& row : rows) {
      const std::size_t slash = row.path.rfind('/');
      if (slash != std::string::npos) dirs.insert(row.path.substr(0, slash + 1));
    }
    return {dirs.begin(), dirs.end()};
  }
  FixtureTree tree_;
};

const std::string kMiB2 = Bytes(7, 2 << 20);

// Every kind of group the verdicts must tell apart.
const std::vector<ContentRow>& Truth() {
  static const std::vector<ContentRow> rows = {
      // all copies
      {"d1/all.bin", Bytes(1, 100000), "A"},
      {"d2/all.bin", Bytes(1, 100000), "A"},
      {"d3/all.bin", Bytes(1, 100000), "A"},
      // half copies, all of one size
      {"d1/half.bin", Bytes(2, 70000), "A"},
      {"d2/half.bin", Bytes(3, 70000), ""},
      {"d3/half.bin", Bytes(2, 70000), "A"},
      {"d4/half.bin", Bytes(4, 70000), ""},
      // two classes interleaved
      {"d1/two.bin", Bytes(5, 9000), "A"},
      {"d2/two.bin", Bytes(6, 9000), "B"},
      {"d3/two.bin", Bytes(5, 9000), "A"},
      {"d4/two.bin", Bytes(6, 9000), "B"},
      // 2 MiB: one differs in the last byte (the samples see it), one in a
      // middle byte (only the whole files do)
      {"d1/big.bin", kMiB2, "A"},
      {"d2/big.bin", Flipped(kMiB2, kMiB2.size() - 1), ""},
      {"d3/big.bin", Flipped(kMiB2, kMiB2.size() / 2), ""},
      {"d4/big.bin", kMiB2, "A"},
      // differ in the first byte
      {"d1/first.bin", Bytes(8, 200000), ""},
      {"d2/first.bin", Flipped(Bytes(8, 200000), 0), ""},
      // small enough that the sample is the whole file
      {"d1/small.txt", "hello\n", "A"},
      {"d2/small.txt", "hello\n", "A"},
      {"d3/small.txt", "jello\n", ""},
      // all empty
      {"d1/empty", "", "A"},
      {"d2/empty", "", "A"},
      {"d3/empty", "", "A"},
      // no two of one size: never read
      {"d1/sizes.bin", Bytes(9, 10), ""},
      {"d2/sizes.bin", Bytes(9, 11), ""},
      {"d3/sizes.bin", Bytes(9, 12), ""},
      // a name no other file has
      {"d1/alone.bin", Bytes(10, 5000), ""},
  };
  return rows;
}

ScanRequest ContentRequestFor(const std::string& root, unsigned threads = 2) {
  ScanRequest request = MakeScanRequest(root, {});
  request.Content = true;
  request.Threads = threads;
  return request;
}

// The progress of reading the contents as it was told.
struct Listener : ScanListener {
  void ScanStarted(const ScanRequest&) override {}
  void WalkProgress(std::int64_t, std::int64_t) override {}
  void WalkFinished(std::int64_t) override {}
  void PhaseStarted(AnalysisPhase phase, std::int64_t size) override {
    if (phase == AnalysisPhase::ReadingContents) to_read = size;
  }
  void PhaseProgress(AnalysisPhase phase, std::int64_t done) override {
    if (phase == AnalysisPhase::ReadingContents) told.push_back(done);
  }
  void ReportReady(const std::shared_ptr<const Report>&) override {}
  std::int64_t to_read = -1;
  std::vector<std::int64_t> told;
};

// Remembers each file whose contents are asked for, with the span.
class CountingSearch : public test::ForwardingSearch {
 public:
  CountingSearch() : ForwardingSearch(MakePosixDirectorySearch()) {}
  void ReadContent(DirectoryHandle dir, const char* name, ContentRequest& request,
                   ContentReader& reader) override {
    {
      std::lock_guard lock(mutex_);
      const std::string above = PathOf(dir);
      reads.push_back((above.empty() ? "" : above + "/") + name +
                      (request.span == DigestSpan::Whole ? " whole" : " sample"));
    }
    ForwardingSearch::ReadContent(dir, name, request, reader);
  }
  std::vector<std::string> reads;

 private:
  std::mutex mutex_;
};

// Path below the root -> the member's verdict, for every member.
std::map<std::string, CopyOfMember> Verdicts(const Report& report, const std::string& root) {
  std::map<std::string, CopyOfMember> out;
  for (std::size_t g = 0; g < report.group_count(); ++g) {
    for (const Member& member : report.Members(g)) {
      std::string path;
      report.AppendFilePath(member, path);
      out[path.substr(root.size() + 1)] = report.CopyOf(member);
    }
  }
  return out;
}

// The classes follow the labels; within a group they are numbered 1, 2, ...
// in line order; hashed digests are the XXH3-128 of the bytes.
void ExpectClassesAsBuilt(const Report& report, const std::string& root,
                          const std::vector<ContentRow>& rows) {
  std::map<std::string, const ContentRow*> row_of;
  for (const ContentRow& row : rows) row_of[row.path] = &row;
  for (std::size_t g = 0; g < report.group_count(); ++g) {
    std::map<std::string, std::uint32_t> class_of_label;
    std::uint32_t highest = 0;
    std::size_t with_copy = 0;
    for (const Member& member : report.Members(g)) {
      std::string path;
      report.AppendFilePath(member, path);
      const std::string relative = path.substr(root.size() + 1);
      const ContentRow& row = *row_of.at(relative);
      const CopyOfMember& verdict = report.CopyOf(member);
      SCOPED_TRACE(relative);
      if (row.label.empty()) {
        EXPECT_EQ(verdict.copy, 0u);
        continue;
      }
      ++with_copy;
      auto [it, first] = class_of_label.emplace(row.label, verdict.copy);
      if (first) {
        EXPECT_EQ(verdict.copy, highest + 1) << "classes are numbered in line order";
        highest = verdict.copy;
      } else {
        EXPECT_EQ(verdict.copy, it->second);
      }
      ASSERT_TRUE(verdict.hashed);
      const XXH128_hash_t want = XXH3_128bits(row.bytes.data(), row.bytes.size());
      EXPECT_EQ(verdict.digest, (Digest128{want.high64, want.low64}));
    }
    EXPECT_EQ(report.CopiesIn(g), with_copy);
  }
}

// The classes are what the tree was built to hold, at any thread count; a
// file is read at most once per round, only where its size is shared, and
// whole only where its sample matched another's; progress climbs to the
// bytes to read.
TEST(CopyClasses, AreWhatTheTreeHoldsAtAnyThreadCount) {
  ContentTree tree(Truth());
  std::int64_t shared_size_bytes = 0;
  for (const ContentRow& row : Truth()) {
    if (row.path.find("sizes") == std::string::npos && row.path.find("alone") == std::string::npos) {
      shared_size_bytes += static_cast<std::int64_t>(row.bytes.size());
    }
  }
  for (const unsigned threads : {1u, 2u, 3u}) {
    SCOPED_TRACE(threads);
    CountingSearch search;
    Listener listener;
    const ScanOutcome outcome =
        RunScan(ContentRequestFor(tree.root(), threads), listener, {.search = &search});
    ASSERT_NE(outcome.report, nullptr);
    const Report& report = *outcome.report;
    EXPECT_EQ(report.group_count(), 8u);
    EXPECT_TRUE(report.unread().contents.empty());
    ExpectClassesAsBuilt(report, tree.root(), Truth());
    // all 3, half 2, two 4, big 2, small 2, empty 3
    EXPECT_EQ(report.files_with_copy(), 16u);
    // all 2x98, half 69, two 2x9, big 2049, small 1, empty 2x1 (as counted)
    EXPECT_EQ(report.copy_freed_kb(), 2 * 98u + 69u + 2 * 9u + 2049u + 1u + 2u);

    std::vector<std::string> reads = search.reads;
    std::sort(reads.begin(), reads.end());
    EXPECT_EQ(std::adjacent_find(reads.begin(), reads.end()), reads.end());
    for (const std::string& read : reads) {
      EXPECT_EQ(read.find("sizes"), std::string::npos) << read;
      EXPECT_EQ(read.find("alone"), std::string::npos) << read;
    }
    const std::vector<std::string> whole = {
        "d1/all.bin whole", "d1/big.bin whole",  "d1/half.bin whole", "d2/all.bin whole",
        "d3/all.bin whole", "d3/big.bin whole",  "d3/half.bin whole", "d4/big.bin whole"};
    std::vector<std::string> read_whole;
    std::copy_if(reads.begin(), reads.end(), std::back_inserter(read_whole),
                 [](const std::string& r) { return r.ends_with(" whole"); });
    EXPECT_EQ(read_whole, whole);

    EXPECT_EQ(listener.to_read, shared_size_bytes);
    ASSERT_FALSE(listener.told.empty());
    EXPECT_TRUE(std::is_sorted(listener.told.begin(), listener.told.end()));
    EXPECT_EQ(listener.told.back(), shared_size_bytes);
  }
}

// Only the regular files are read: a link that shares a name and a size
// with a copy stays out of every class and is never opened.
TEST(CopyClasses, LeaveOutLinks) {
  ContentTree tree({{"d1/x.txt", "same\n", "A"}, {"d2/x.txt", "same\n", "A"}});
  ASSERT_EQ(mkdir(tree.Path("d3").c_str(), 0755), 0);
  ASSERT_EQ(symlink("../d1/x.txt", tree.Path("d3/x.txt").c_str()), 0);
  CountingSearch search;
  Listener listener;
  const ScanOutcome outcome = RunScan(ContentRequestFor(tree.root()), listener, {.search = &search});
  ASSERT_NE(outcome.report, nullptr);
  const auto verdicts = Verdicts(*outcome.report, tree.root());
  ASSERT_EQ(verdicts.size(), 3u);
  EXPECT_EQ(verdicts.at("d1/x.txt").copy, 1u);
  EXPECT_EQ(verdicts.at("d2/x.txt").copy, 1u);
  EXPECT_EQ(verdicts.at("d3/x.txt").copy, 0u);
  for (const std::string& read : search.reads) EXPECT_EQ(read.find("d3"), std::string::npos);
}

// How a file is changed between the scan and the reading of its bytes.
struct Change {
  const char* what;
  void (*apply)(const std::string& path);
};

const Change kChanges[] = {
    {"replaced by a copy of itself",
     [](const std::string& path) {
       const std::string bytes = test::ReadFile(path);
       WriteBytes(path + ".new", bytes);
       ASSERT_EQ(std::rename((path + ".new").c_str(), path.c_str()), 0);
     }},
    {"truncated", [](const std::string& path) { ASSERT_EQ(truncate(path.c_str(), 50000), 0); }},
    {"grown",
     [](const std::string& path) {
       std::ofstream(path, std::ios::binary | std::ios::app) << 'x';
     }},
    {"rewritten at its size",
     [](const std::string& path) {
       WriteBytes(path, Bytes(99, 100000));
       const timespec times[2] = {{0, UTIME_OMIT}, {1234567890, 0}};
       ASSERT_EQ(utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
     }},
    {"swapped for a fifo",
     [](const std::string& path) {
       ASSERT_EQ(unlink(path.c_str()), 0);
       ASSERT_EQ(mkfifo(path.c_str(), 0644), 0);
     }},
    {"swapped for a link to a copy",
     [](const std::string& path) {
       ASSERT_EQ(unlink(path.c_str()), 0);
       ASSERT_EQ(symlink("../d1/x.bin", path.c_str()), 0);
     }},
    {"swapped for a directory",
     [](const std::string& path) {
       ASSERT_EQ(unlink(path.c_str()), 0);
       ASSERT_EQ(mkdir(path.c_str(), 0755), 0);
     }},
};

// Changes one file as the first content of a round is asked for.
class ChangingSearch : public test::ForwardingSearch {
 public:
  ChangingSearch(std::string path, const Change& change, DigestSpan when)
      : ForwardingSearch(MakePosixDirectorySearch()), path_(std::move(path)), change_(change),
        when_(when) {}
  void ReadContent(DirectoryHandle dir, const char* name, ContentRequest& request,
                   ContentReader& reader) override {
    if (request.span == when_) std::call_once(once_, [this] { change_.apply(path_); });
    ForwardingSearch::ReadContent(dir, name, request, reader);
  }

 private:
  std::string path_;
  const Change& change_;
  DigestSpan when_;
  std::once_flag once_;
};

// A file changed in any way between the scan and the reading of its bytes,
// before its sample or before its whole reading, gets no class and a
// warning; it was never read through a link or stuck on a fifo, and its
// copies keep their class.
TEST(CopyClasses, GiveNoClassToAFileChangedSinceTheScan) {
  const std::string bytes = Bytes(11, 100000);
  for (const Change& change : kChanges) {
    for (const DigestSpan when : {DigestSpan::Sample, DigestSpan::Whole}) {
      SCOPED_TRACE(std::string(change.what) + (when == DigestSpan::Whole ? ", whole" : ", sample"));
      ContentTree tree({{"d1/x.bin", bytes, "A"}, {"d2/x.bin", bytes, ""}, {"d3/x.bin", bytes, "A"}});
      ChangingSearch search(tree.Path("d2/x.bin"), change, when);
      Listener listener;
      const ScanOutcome outcome =
          RunScan(ContentRequestFor(tree.root()), listener, {.search = &search});
      ASSERT_NE(outcome.report, nullptr);
      const Report& report = *outcome.report;
      const auto verdicts = Verdicts(report, tree.root());
      EXPECT_EQ(verdicts.at("d1/x.bin").copy, 1u);
      EXPECT_EQ(verdicts.at("d2/x.bin").copy, 0u);
      EXPECT_FALSE(verdicts.at("d2/x.bin").hashed);
      EXPECT_EQ(verdicts.at("d3/x.bin").copy, 1u);
      EXPECT_EQ(report.files_with_copy(), 2u);
      ASSERT_EQ(report.unread().contents.size(), 1u);
      EXPECT_EQ(report.unread().contents[0].path, tree.Path("d2/x.bin"));
      EXPECT_EQ(report.unread().contents[0].error, kChangedSinceScan);
    }
  }
}

// A namesake's directory renamed as the contents begin to be read, before
// its sample or before its whole reading: its file gets no class and a
// warning that it is gone, even where its directory's handle was kept and
// nothing had moved when the reading began; its copies keep their class.
TEST(CopyClasses, GiveNoClassThroughADirectoryMovedWhileRead) {
  const std::string bytes = Bytes(12, 100000);
  const Change renamed{"renamed", [](const std::string& path) {
                         ASSERT_EQ(std::rename(path.c_str(), (path + ".moved").c_str()), 0);
                       }};
  for (const DigestSpan when : {DigestSpan::Sample, DigestSpan::Whole}) {
    SCOPED_TRACE(when == DigestSpan::Whole ? "whole" : "sample");
    ContentTree tree({{"d1/x.bin", bytes, "A"}, {"d2/x.bin", bytes, ""}, {"d3/x.bin", bytes, "A"}});
    ChangingSearch search(tree.Path("d2"), renamed, when);
    Listener listener;
    const ScanOutcome outcome = RunScan(ContentRequestFor(tree.root()), listener, {.search = &search});
    ASSERT_NE(outcome.report, nullptr);
    const auto verdicts = Verdicts(*outcome.report, tree.root());
    EXPECT_EQ(verdicts.at("d1/x.bin").copy, 1u);
    EXPECT_EQ(verdicts.at("d2/x.bin").copy, 0u);
    EXPECT_EQ(verdicts.at("d3/x.bin").copy, 1u);
    ASSERT_EQ(outcome.report->unread().contents.size(), 1u);
    EXPECT_EQ(outcome.report->unread().contents[0].path, tree.Path("d2/x.bin"));
    EXPECT_EQ(outcome.report->unread().contents[0].error, ENOENT);
  }
}

// Stopped while the contents are read, the scan ends without a report.
TEST(CopyClasses, StopWhileReadingEndsWithoutAReport) {
  ContentTree tree({{"d1/x.bin", Bytes(12, 300000), "A"}, {"d2/x.bin", Bytes(12, 300000), "A"}});
  class Stopping final : public test::ForwardingSearch {
   public:
    Stopping() : ForwardingSearch(MakePosixDirectorySearch()) {}
    void ReadContent(DirectoryHandle dir, const char* name, ContentRequest& request,
                     ContentReader& reader) override {
      source.request_stop();
      ForwardingSearch::ReadContent(dir, name, request, reader);
    }
    std::stop_source source;
  };
  Stopping search;
  Listener listener;
  const ScanOutcome outcome =
      RunScan(ContentRequestFor(tree.root()), listener,
              {.search = &search, .save = true, .stop = search.source.get_token()});
  EXPECT_TRUE(outcome.stopped);
  EXPECT_EQ(outcome.report, nullptr);
  EXPECT_FALSE(outcome.saved.has_value());
}

// Only the copies stay, and only groups that still have two of them (in two
// roots, when each group must span roots); the totals count what stayed.
TEST(CopyClasses, CopiesOnlyKeepsTheMembersThatHaveACopy) {
  ContentTree tree(Truth());
  ScanRequest request = ContentRequestFor(tree.root());
  request.CopiesOnly = true;
  Listener listener;
  ScanOutcome outcome = RunScan(request, listener);
  ASSERT_NE(outcome.report, nullptr);
  std::vector<std::string> kept;
  for (const ContentRow& row : Truth()) {
    if (!row.label.empty()) kept.push_back(row.path);
  }
  std::vector<std::string> shown;
  for (const auto& [path, verdict] : Verdicts(*outcome.report, tree.root())) {
    shown.push_back(path);
    EXPECT_NE(verdict.copy, 0u) << path;
  }
  std::sort(kept.begin(), kept.end());
  EXPECT_EQ(shown, kept);
  EXPECT_EQ(outcome.report->group_count(), 6u);
  EXPECT_EQ(outcome.report->grouped_file_count(), 16u);
  EXPECT_EQ(outcome.report->files_with_copy(), 16u);
  ExpectClassesAsBuilt(*outcome.report, tree.root(), Truth());

  // The copies of x.bin are both in the first root; the group spans two
  // roots only through a file that is no copy.
  ContentTree first({{"a/x.bin", Bytes(13, 1000), "A"}, {"b/x.bin", Bytes(13, 1000), "A"}});
  ContentTree second({{"x.bin", Bytes(14, 1000), ""}});
  request = ContentRequestFor(first.root());
  request.Roots.push_back({second.root(), {}});
  request.Isolate = true;
  outcome = RunScan(request, listener);
  ASSERT_NE(outcome.report, nullptr);
  EXPECT_EQ(outcome.report->group_count(), 1u);
  request.CopiesOnly = true;
  outcome = RunScan(request, listener);
  ASSERT_NE(outcome.report, nullptr);
  EXPECT_EQ(outcome.report->group_count(), 0u);
}

}  // namespace
}  // namespace vorlex
