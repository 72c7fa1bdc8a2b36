// A whole scan, from request to report (and log), as the window and the
// command line run it: on real trees and through searches that make files
// vanish or stop the scan.
#include "scan/scan.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "tests/support/child_process.h"
#include "tests/support/deep_chain.h"
#include "tests/support/fixture_tree.h"
#include "tests/support/forwarding_search.h"
#include "tests/walk/walk_test_util.h"
#include "walk/posix_directory_search.h"

namespace vorlex {
namespace {

using test::FixtureTree;
using test::UtcSeconds;

const std::int64_t kWhen = UtcSeconds(2017, 10, 29, 19, 4, 38);

// Every event in order, one word each ("started", "walk", "walked",
// "phase:N", "progress", "ready"), and the report it was told.
struct Events : ScanListener {
  void ScanStarted(const ScanRequest&) override { told.push_back("started"); }
  void WalkProgress(std::int64_t, std::int64_t) override { Once("walk"); }
  void WalkFinished(std::int64_t files) override { told.push_back("walked:" + std::to_string(files)); }
  void PhaseStarted(AnalysisPhase phase, std::int64_t size) override {
    told.push_back("phase" + std::to_string(static_cast<int>(phase)) + ":" + std::to_string(size));
  }
  void PhaseProgress(AnalysisPhase, std::int64_t) override { Once("progress"); }
  void ReportReady(const std::shared_ptr<const Report>& ready) override {
    told.push_back("ready");
    report = ready;
  }
  // Progress is told as often as the scan likes: one word for a run of it.
  void Once(const char* word) {
    if (told.empty() || told.back() != word) told.push_back(word);
  }
  std::vector<std::string> told;
  std::shared_ptr<const Report> report;
};

std::vector<std::string> Lines(const Report& report) {
  std::vector<std::string> lines;
  report.ForEachLine([&lines](std::string_view line) {
    lines.emplace_back(line);
    return true;
  });
  return lines;
}

// A scan tells its events in order, ends with the report, and its request
// names the directory the walk opened; asked to, it saves the log into it
// before it tells the report.
TEST(RunScan, GoesFromRequestToReportAndLog) {
  FixtureTree tree({{"a.txt", 0, kWhen}, {"d/a.txt", 2048, kWhen}, {"d/b.txt", 5, kWhen}});
  ScanRequest request = MakeScanRequest(tree.root(), {2017, 10, 29, 9, 5, 7});
  request.Threads = 2;
  Events events;
  const ScanOutcome outcome = RunScan(request, events, {.save = true});
  ASSERT_NE(outcome.report, nullptr);
  EXPECT_EQ(events.report, outcome.report);
  // The walk's progress may come or not, as fast as it goes: its end tells
  // the count.
  std::erase(events.told, "walk");
  EXPECT_EQ(events.told, (std::vector<std::string>{"started", "walked:3", "phase0:3", "phase1:3",
                                                   "progress", "phase2:2", "progress", "phase3:1",
                                                   "progress", "ready"}));
  struct stat root {};
  ASSERT_EQ(stat(tree.root().c_str(), &root), 0);
  EXPECT_EQ(outcome.report->request().Roots.front().Opened,
            (FileIdentity{root.st_dev, root.st_ino}));
  EXPECT_EQ(Lines(*outcome.report),
            (std::vector<std::string>{"1",
                                      "a.txt       " + tree.root() + "/a.txt . . . . . 1 KB 2017/10/29 19:04:38",
                                      "a.txt       " + tree.root() + "/d/a.txt . . . . . 3 KB 2017/10/29 19:04:38",
                                      ""}));
  ASSERT_TRUE(outcome.saved.has_value());
  EXPECT_TRUE(outcome.saved->saved()) << outcome.saved->error;
  EXPECT_EQ(outcome.saved->path, tree.root() + "/Vorlex/VX17102990507.log");
  EXPECT_FALSE(test::ReadFile(outcome.saved->path).empty());
}

// A file that shares a name and is removed between the walk and the reading
// of its facts leaves its group, and the scan names it; its namesake, alone
// now, is no group.
TEST(RunScan, LeavesOutANamesakeThatVanishedBeforeItsFactsWereRead) {
  FixtureTree tree({{"a.txt", 0, kWhen}, {"d/a.txt", 0, kWhen}, {"d/x.txt", 0, kWhen},
                    {"e/x.txt", 0, kWhen}, {"e/x2.txt", 0, kWhen}});
  // Removes d/a.txt just before the first facts are read.
  class Vanishing final : public test::ForwardingSearch {
   public:
    explicit Vanishing(std::string doomed)
        : ForwardingSearch(MakePosixDirectorySearch()), doomed_(std::move(doomed)) {}
    int ReadFacts(DirectoryHandle dir, const char* name, RecordedAs recorded, FileFacts& out,
                  FileOrigin& origin) override {
      if (!doomed_.empty()) {
        std::remove(doomed_.c_str());
        doomed_.clear();
      }
      return ForwardingSearch::ReadFacts(dir, name, recorded, out, origin);
    }

   private:
    std::string doomed_;
  };
  Vanishing search(tree.Path("d/a.txt"));
  Events events;
  const ScanOutcome outcome =
      RunScan(MakeScanRequest(tree.root(), {}), events, {.search = &search});
  ASSERT_NE(outcome.report, nullptr);
  const Report& report = *outcome.report;
  EXPECT_EQ(report.group_count(), 1u);
  EXPECT_EQ(report.SummaryCaption(), "同名ファイル＝1組　　そのファイル数＝2    その合計サイズ＝2 KB");
  ASSERT_EQ(report.unread().files.size(), 1u);
  EXPECT_EQ(report.unread().files[0].path, tree.Path("d/a.txt"));
  EXPECT_EQ(report.unread().files[0].error, ENOENT);
  EXPECT_EQ(Lines(report)[1].substr(0, 5), "x.txt");
}

// A stop, before the scan or during the reading of facts, ends it without a
// report; a root that cannot be opened ends it with the root's error; a
// report of several roots shows every path whole and is not saved.
TEST(RunScan, EndsWithoutAReportWhenStoppedOrWithoutARoot) {
  FixtureTree tree({{"a.txt", 0, kWhen}, {"d/a.txt", 0, kWhen}});
  std::stop_source early;
  early.request_stop();
  Events events;
  ScanOutcome outcome =
      RunScan(MakeScanRequest(tree.root(), {}), events, {.save = true, .stop = early.get_token()});
  EXPECT_TRUE(outcome.stopped);
  EXPECT_EQ(outcome.report, nullptr);
  EXPECT_FALSE(outcome.saved.has_value());
  EXPECT_EQ(events.report, nullptr);

  // Stops as soon as the first facts are asked for.
  class Stopping final : public test::ForwardingSearch {
   public:
    Stopping() : ForwardingSearch(MakePosixDirectorySearch()) {}
    int ReadFacts(DirectoryHandle dir, const char* name, RecordedAs recorded, FileFacts& out,
                  FileOrigin& origin) override {
      source.request_stop();
      return ForwardingSearch::ReadFacts(dir, name, recorded, out, origin);
    }
    std::stop_source source;
  };
  Stopping stopping;
  outcome = RunScan(MakeScanRequest(tree.root(), {}), events,
                    {.search = &stopping, .stop = stopping.source.get_token()});
  EXPECT_TRUE(outcome.stopped);
  EXPECT_EQ(outcome.report, nullptr);

  outcome = RunScan(MakeScanRequest(tree.Path("missing"), {}), events);
  EXPECT_EQ(outcome.root_error, ENOENT);
  EXPECT_EQ(outcome.report, nullptr);

  FixtureTree other({{"a.txt", 0, kWhen}});
  ScanRequest both = MakeScanRequest(tree.root(), {});
  both.Roots.push_back({other.root(), {}});
  outcome = RunScan(both, events, {.save = true});
  ASSERT_NE(outcome.report, nullptr);
  EXPECT_EQ(outcome.report->group_count(), 1u);
  const std::vector<std::string> lines = Lines(*outcome.report);
  EXPECT_EQ(lines.size(), 5u);
  EXPECT_NE(std::find(lines.begin(), lines.end(),
                      "a.txt       " + other.root() + "/a.txt . . . . . 1 KB 2017/10/29 19:04:38"),
            lines.end());
  ASSERT_TRUE(outcome.saved.has_value());
  EXPECT_FALSE(outcome.saved->saved());
  EXPECT_EQ(outcome.saved->kind, SaveKind::kSeveralDrives);
}

// A root whose path is longer than PATH_MAX is opened, walked and read like
// any other, also when it has to be opened again from that path for want of
// descriptors.
TEST(RunScan, ScansARootLongerThanPathMax) {
  FixtureTree tree({});
  test::DeepChain chain(tree.root(), std::string(250, 'L'), 20);
  const std::string& root = chain.path();
  ASSERT_GT(root.size(), static_cast<std::size_t>(PATH_MAX));
  ASSERT_EQ(mkdirat(chain.deepest(), "sub", 0755), 0);
  for (const char* name : {"a.txt", "sub/a.txt"}) {
    const int fd = openat(chain.deepest(), name, O_CREAT | O_WRONLY | O_CLOEXEC, 0644);
    ASSERT_GE(fd, 0);
    const timespec times[2] = {{kWhen, 0}, {kWhen, 0}};
    EXPECT_TRUE(write(fd, "abc", 3) == 3 && futimens(fd, times) == 0);
    close(fd);
  }
  auto scan = [&root] {
    ScanRequest request = MakeScanRequest(root, {});
    request.Content = true;
    Events events;
    const ScanOutcome outcome = RunScan(request, events);
    if (outcome.report == nullptr) return "no report: " + std::to_string(outcome.root_error);
    // The root's path shown as "ROOT", so a failure stays readable.
    std::string text;
    for (std::string line : Lines(*outcome.report)) {
      if (const std::size_t at = line.find(root); at != std::string::npos) {
        line.replace(at, root.size(), "ROOT");
      }
      text += line + "\n";
    }
    return text;
  };
  const std::string unlimited = scan();
  EXPECT_EQ(unlimited, "1\n"
                       "a.txt       ROOT/a.txt . . . . . 1 KB 2017/10/29 19:04:38 [=1]\n"
                       "a.txt       ROOT/sub/a.txt . . . . . 1 KB 2017/10/29 19:04:38 [=1]\n"
                       "\n");
  const std::optional<std::string> limited = test::RunInChild(nullptr, [&] {
    const rlimit limit{16, 16};
    if (setrlimit(RLIMIT_NOFILE, &limit) != 0) return std::string("setrlimit failed");
    return scan();
  });
  EXPECT_EQ(limited, unlimited);
}

// Between the walk and the reading of the facts, b is moved out of the root
// (and its same.txt grown there) and one kind.txt turned into a directory.
// Facts come from the scanned tree only: b/deep/same.txt and the kind.txt
// that is a directory now leave their groups with a warning, and the report
// is the same whatever the limit of descriptors (a kept handle of b/deep
// would still reach the moved file) and the number of threads.
TEST(RunScan, ReadsFactsOnlyWhereTheWalkFoundTheFiles) {
  FixtureTree tree({{"root/a/same.txt", 1000, kWhen},
                    {"root/c/same.txt", 2000, kWhen},
                    {"root/b/deep/same.txt", 5000, kWhen},
                    {"root/a/kind.txt", 100, kWhen},
                    {"root/c/kind.txt", 100, kWhen},
                    {"root/d/kind.txt", 5000, kWhen},
                    {"outside/"}});
  // Puts the tree back as it was, then scans and changes it after the walk.
  struct Moving final : Events {
    explicit Moving(const FixtureTree& fixture) : tree(fixture) {}
    void WalkFinished(std::int64_t files) override {
      Events::WalkFinished(files);
      ASSERT_EQ(rename(tree.Path("root/b").c_str(), tree.Path("outside/b").c_str()), 0);
      ASSERT_EQ(truncate(tree.Path("outside/b/deep/same.txt").c_str(), 50000), 0);
      ASSERT_EQ(unlink(tree.Path("root/c/kind.txt").c_str()), 0);
      ASSERT_EQ(mkdir(tree.Path("root/c/kind.txt").c_str(), 0755), 0);
    }
    const FixtureTree& tree;
  };
  const std::string root = tree.Path("root");
  const timespec when[2] = {{kWhen, 0}, {kWhen, 0}};
  auto put_back = [&](const std::string& path, off_t size) {
    const int fd = open(path.c_str(), O_CREAT | O_WRONLY | O_CLOEXEC, 0644);
    EXPECT_TRUE(fd >= 0 && ftruncate(fd, size) == 0 && futimens(fd, when) == 0) << path;
    if (fd >= 0) close(fd);
  };
  auto scan = [&](unsigned threads) {
    if (rmdir(tree.Path("root/c/kind.txt").c_str()) == 0) put_back(tree.Path("root/c/kind.txt"), 100);
    if (rename(tree.Path("outside/b").c_str(), tree.Path("root/b").c_str()) == 0) {
      put_back(tree.Path("root/b/deep/same.txt"), 5000);
    }
    ScanRequest request = MakeScanRequest(root, {});
    request.Threads = threads;
    Moving moving(tree);
    const ScanOutcome outcome = RunScan(request, moving);
    if (outcome.report == nullptr) return std::string("no report");
    std::string text;
    for (std::string line : Lines(*outcome.report)) {
      if (const std::size_t at = line.find(root); at != std::string::npos) {
        line.replace(at, root.size(), "ROOT");
      }
      text += line + "\n";
    }
    for (const UnreadPath& path : outcome.report->unread().files) {
      text += "unread " + path.path.substr(root.size()) + " " + std::strerror(path.error) + "\n";
    }
    return text;
  };
  const std::string expected =
      "1\n"
      "kind.txt       ROOT/a/kind.txt . . . . . 1 KB 2017/10/29 19:04:38\n"
      "kind.txt       ROOT/d/kind.txt . . . . . 5 KB 2017/10/29 19:04:38\n"
      "\n"
      "2\n"
      "same.txt       ROOT/a/same.txt . . . . . 1 KB 2017/10/29 19:04:38\n"
      "same.txt       ROOT/c/same.txt . . . . . 2 KB 2017/10/29 19:04:38\n"
      "\n"
      "unread /b/deep/same.txt No such file or directory\n"
      "unread /c/kind.txt Is a directory\n";
  for (unsigned threads : {1u, 3u}) {
    SCOPED_TRACE(std::to_string(threads) + " threads");
    EXPECT_EQ(scan(threads), expected);
    for (rlim_t limit : {rlim_t{8}, rlim_t{16}}) {
      SCOPED_TRACE(std::to_string(limit) + " descriptors");
      const std::optional<std::string> limited = test::RunInChild(nullptr, [&] {
        const rlimit tight{limit, limit};
        if (setrlimit(RLIMIT_NOFILE, &tight) != 0) return std::string("setrlimit failed");
        return scan(threads);
      });
      EXPECT_EQ(limited, expected);
    }
  }
}

// Any number of roots is scanned at any limit of open descriptors: only
// which directory each root is lasts the scan, and a root whose handle was
// given back is opened again from its path. The report, copy classes
// included, is the one made without a limit, and nothing is left unread.
TEST(RunScan, ScansAnyNumberOfRootsAtAnyDescriptorLimit) {
  constexpr int kMostRoots = 2000;
  std::vector<test::FixtureRow> rows;
  std::vector<std::string> names;
  for (int i = 0; i < kMostRoots; ++i) {
    const std::string root = "r" + std::to_string(10000 + i);
    names.push_back(root);
    // same.txt of three sizes, so the copies need their contents read, and
    // namesakes below the roots too.
    rows.push_back({root + "/same.txt", i % 3, kWhen});
    rows.push_back({root + "/d/same.txt", 1, kWhen});
  }
  FixtureTree tree(rows);
  auto scan = [&](int roots) {
    ScanRequest request = MakeScanRequest(tree.Path(names[0]), {});
    for (int i = 1; i < roots; ++i) request.Roots.push_back({tree.Path(names[i]), {}});
    request.Content = true;
    Events events;
    const ScanOutcome outcome = RunScan(request, events);
    if (outcome.report == nullptr) {
      return "no report: root " + std::to_string(outcome.failed_root) + " " +
             std::strerror(outcome.root_error);
    }
    std::string text;
    for (const std::string& line : Lines(*outcome.report)) text += line + "\n";
    const Unread& unread = outcome.report->unread();
    for (const auto* paths : {&unread.directories, &unread.files, &unread.contents}) {
      for (const UnreadPath& path : *paths) text += "unread " + path.path + "\n";
    }
    return text;
  };
  struct Case {
    int roots;
    rlim_t limit;
  };
  for (const Case& c :
       {Case{100, 64}, Case{100, 16}, Case{kMostRoots, 1024}, Case{kMostRoots, 16}}) {
    SCOPED_TRACE(std::to_string(c.roots) + " roots at " + std::to_string(c.limit));
    const std::string unlimited = scan(c.roots);
    ASSERT_EQ(std::count(unlimited.begin(), unlimited.end(), '\n'), 1 + 2 * c.roots + 1);
    const std::optional<std::string> limited = test::RunInChild(nullptr, [&] {
      const rlimit limit{c.limit, c.limit};
      if (setrlimit(RLIMIT_NOFILE, &limit) != 0) return std::string("setrlimit failed");
      return scan(c.roots);
    });
    ASSERT_TRUE(limited.has_value());
    // The first line that differs, not the thousands of lines around it.
    std::size_t at = 0;
    while (at < limited->size() && at < unlimited.size() && (*limited)[at] == unlimited[at]) ++at;
    const std::size_t line = at == 0 ? 0 : unlimited.rfind('\n', at - 1) + 1;  // npos + 1 is 0
    EXPECT_EQ(limited->substr(line, limited->find('\n', at) - line),
              unlimited.substr(line, unlimited.find('\n', at) - line));
  }
}

}  // namespace
}  // namespace vorlex
