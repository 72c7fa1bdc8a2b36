// The walk lists directories on several threads; what it records must not
// depend on how many, and a stop must end it wherever it is.
#include <dirent.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <optional>
#include <set>
#include <stop_token>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/fixture_tree.h"
#include "tests/support/memory_directory_search.h"
#include "tests/support/unprivileged.h"
#include "tests/walk/walk_test_util.h"
#include "walk/call_batch.h"
#include "walk/posix_directory_search.h"
#include "walk/task_pool.h"
#include "walk/tree_walk.h"

namespace vorlex {
namespace {

using test::FactsText;
using test::FixtureRow;
using test::LstatSize;
using test::OpenDescriptorCount;
using test::UnreadText;
using test::FixtureTree;
using test::MakeReadableByAll;
using test::MemoryDirectorySearch;
using test::RecordingListener;
using test::RunUnprivileged;
using test::UtcSeconds;

const std::int64_t kWhen = UtcSeconds(2017, 10, 29, 19, 4, 38);

ScanRequest RequestFor(std::string_view drive, unsigned threads) {
  ScanRequest request = MakeScanRequest(drive, CivilTime{});
  request.Threads = threads;
  return request;
}

std::size_t LineCount(const std::string& text) {
  return static_cast<std::size_t>(std::count(text.begin(), text.end(), '\n'));
}

// Every slice of a loop runs exactly once and covers only its own indices,
// whatever the count and the slice length.
TEST(SerialFor, RunsEveryIndexExactlyOnce) {
  struct Row {
    std::size_t count;
    std::size_t slice;
  };
  const std::vector<Row> rows = {{0, 16}, {1, 16},   {15, 16}, {16, 16}, {17, 16},
                                 {1000, 16}, {1000, 1}, {5, 0},   {333, 7}};
  SerialFor serial;
  for (const Row& row : rows) {
    std::vector<int> hits(row.count, 0);
    bool bad_slice = false;
    serial.Run(row.count, row.slice, [&](std::size_t begin, std::size_t end) {
      if (begin >= end || end > row.count || end - begin > std::max<std::size_t>(row.slice, 1)) {
        bad_slice = true;
        return;
      }
      for (std::size_t i = begin; i < end; ++i) ++hits[i];
    });
    EXPECT_FALSE(bad_slice) << row.count << "/" << row.slice;
    EXPECT_EQ(hits, std::vector<int>(row.count, 1)) << row.count << "/" << row.slice;
  }
}

// A tree whose directories hold a few hundred entries each, one of them more
// than a directory examines on one thread: files of many sizes and times,
// names with blanks, control bytes, bytes that are not UTF-8 and the longest
// length allowed, hidden directories, links to a directory, to nowhere and
// to themselves, subdirectories that are large themselves, and a chain
// deeper than the walk goes.
std::vector<FixtureRow> WideTreeRows() {
  std::vector<FixtureRow> rows;
  auto time_of = [](int i) { return kWhen + std::int64_t{i} * 86399 - 40 * 86400 * 365LL; };
  for (int i = 0; i < 260; ++i) {
    char name[32];
    std::snprintf(name, sizeof name, "f%03d.txt", (i * 7919) % 1000);
    rows.push_back({name, std::int64_t{i} * 1023, time_of(i)});
  }
  const std::vector<std::string> odd = {
      " lead blank", "trail blank ", "two  blanks", "line\nbreak", "tab\there", "del\x7f",
      "\xff\xfe not utf8", "\xc3\xa9t\xc3\xa9", std::string(255, 'L'), "-dash", "~tilde",
      "several.dots.in.name", "NoExtension", "UPPER.TXT", "upper.txt"};
  for (std::size_t i = 0; i < odd.size(); ++i) {
    rows.push_back({odd[i], static_cast<std::int64_t>(i) * 5000, time_of(static_cast<int>(i))});
  }
  rows.push_back({"huge.bin", std::int64_t{5} << 30, kWhen});
  rows.push_back({"link_dir", 0, kWhen, "big"});
  rows.push_back({"link_nowhere", 0, kWhen, "no/such/target"});
  rows.push_back({"link_self", 0, kWhen, "link_self"});
  for (int d = 0; d < 12; ++d) {
    const std::string sub = "big/sub" + std::to_string(d);
    const int files = d == 11 ? 700 : 90 + 20 * d;
    for (int i = 0; i < files; ++i) {
      rows.push_back({sub + "/g" + std::to_string(i % 50) + "_" + std::to_string(i), i * 11,
                      time_of(d * 300 + i)});
    }
  }
  for (int i = 0; i < 150; ++i) {
    rows.push_back({"big/file" + std::to_string(i), i, time_of(i)});
    if (i % 10 == 0) rows.push_back({"big/.hidden" + std::to_string(i) + "/inside.txt", 1, kWhen});
  }
  rows.push_back({"big/\x01" "ctl dir/f000.txt", 3, kWhen});
  rows.push_back({"big/loop", 0, kWhen, ".."});
  for (int i = 0; i < 120; ++i) {
    rows.push_back({"Program Files/p" + std::to_string(i) + ".dll", i * 4096, time_of(i)});
  }
  rows.push_back({".hidden_root/", 0, kWhen});
  rows.push_back({"empty/", 0, kWhen});
  // Directories the walker may not read, with their files.
  for (const char* locked : {"locked/a", "locked/b", "d1/d2/d3/locked/c"}) rows.push_back({locked, 1, kWhen});
  // Deeper than a walk goes: the directories below depth 9 are not entered.
  std::string deep;
  for (int depth = 1; depth <= 11; ++depth) {
    deep += "d" + std::to_string(depth) + "/";
    rows.push_back({deep + "f", depth, kWhen});
    if (depth % 3 == 0) rows.push_back({deep + "side/f", depth, kWhen});
  }
  return rows;
}

// A pool widened by one of its tasks runs what is added after on the new
// threads too, all at once, and keeps them for its next run.
TEST(TaskPool, WidensWhileItRuns) {
  TaskPool pool(1);
  std::atomic<int> met{0};
  test::Meeting meeting(4);
  pool.Run({[&] {
             pool.Widen(4);
             std::vector<TaskPool::Task> four(4, [&] { met += meeting.Join(); });
             pool.AddEach(four);
           }},
           {});
  EXPECT_EQ(met, 4);
  EXPECT_EQ(pool.threads(), 4u);

  met = 0;
  test::Meeting again(4);
  pool.Run(std::vector<TaskPool::Task>(4, [&] { met += again.Join(); }), {});
  EXPECT_EQ(met, 4);
  pool.Widen(2);  // never narrower
  EXPECT_EQ(pool.threads(), 4u);
}

// A walk whose listings wait for the disk goes on with more threads than
// the cores when the request leaves the number to it: more listings run at
// once than its threads at the start, and it records what one thread
// records.
TEST(ParallelWalk, TakesMoreThreadsWhenItWaitsForTheDisk) {
  // Every listing but the root's waits until more than the walk's first
  // threads list at once.
  class MeetingSearch final : public MemoryDirectorySearch {
   public:
    test::Meeting meeting{static_cast<int>(DefaultThreadCount()) + 1};
    std::atomic<int> listings{0};
    std::atomic<bool> met{true};
    int List(DirectoryHandle dir, DirectoryListing& out, ParallelFor& parallel) override {
      if (listings++ > 0 && !meeting.Join()) met = false;
      return MemoryDirectorySearch::List(dir, out, parallel);
    }
  };
  auto fill = [](MemoryDirectorySearch& search) {
    for (int d = 0; d < 100; ++d) {
      const std::string dir = "d" + std::to_string(d) + "/";
      search.AddFile(dir + "same", d, kWhen);
      search.AddFile(dir + "sub/f" + std::to_string(d % 7), 1, kWhen - d);
    }
  };
  MemoryDirectorySearch warm;
  fill(warm);
  RecordingListener listener;
  const std::string serial = FactsText(WalkDrive(RequestFor("/", 1), warm, listener));
  ASSERT_EQ(LineCount(serial), 200u);

  MeetingSearch cold;
  fill(cold);
  cold.WaitForDisk();
  WalkResult result = WalkDrive(RequestFor("/", 0), cold, listener);
  EXPECT_TRUE(cold.met) << "no more threads than at the start";
  EXPECT_EQ(FactsText(result), serial);
}

// The whole table (every file's directory, name, size and time, in order)
// and the unread directories are byte for byte the same for one thread and
// for several, and no walk leaves a descriptor open. As root, the walks run
// in a child that gave root up, so that the locked directories are unread.
TEST(ParallelWalk, RecordsTheSameTableWhateverTheNumberOfThreads) {
  FixtureTree tree(WideTreeRows());
  for (const char* fifo : {"fifo", "big/fifo"}) {
    ASSERT_EQ(mkfifo(tree.Path(fifo).c_str(), 0644), 0);
  }
  MakeReadableByAll(tree.root());
  tree.MakeUnreadable("locked");
  tree.MakeUnreadable("d1/d2/d3/locked");

  const std::vector<unsigned> thread_counts = {1, 2, 3, 8};
  // The child's answer: the descriptors before, each walk's number of files
  // and facts and its unread directories, the descriptors after; NUL never
  // occurs in a name.
  std::optional<std::string> got = RunUnprivileged([&] {
    // This thread's ring of batched calls, if it has one, lives on with it:
    // set up before the count.
    CallBatch::Available();
    const std::string before = std::to_string(OpenDescriptorCount());
    std::string out = before + '\0';
    for (unsigned threads : thread_counts) {
      auto search = MakePosixDirectorySearch();
      RecordingListener listener;
      WalkResult result = WalkDrive(RequestFor(tree.root(), threads), *search, listener);
      out += std::to_string(result.files.size()) + " files\n" + FactsText(result) + '\0' +
             UnreadText(result.unread) + '\0';
    }
    return out + std::to_string(OpenDescriptorCount());
  });
  if (!got) GTEST_SKIP() << "could not give up root";
  std::vector<std::string> parts;
  for (std::size_t begin = 0;;) {
    const std::size_t end = got->find('\0', begin);
    parts.push_back(got->substr(begin, end - begin));
    if (end == std::string::npos) break;
    begin = end + 1;
  }
  ASSERT_EQ(parts.size(), 2 + 2 * thread_counts.size()) << *got;
  const std::string& serial = parts[1];
  const std::string& serial_unread = parts[2];
  // Guard against comparing two empty walks: every file of the tree is there
  // (root 281 with its links, fifo and hidden directory; big 167, its
  // control-byte directory 1, its subdirectories 2790; Program Files 120;
  // the deep chain 9 + 2; the locked directories none).
  EXPECT_EQ(serial.substr(0, serial.find('\n')), "3370 files");
  EXPECT_EQ(serial_unread, tree.root() + "/d1/d2/d3/locked " + std::to_string(EACCES) + "\n" +
                               tree.root() + "/locked " + std::to_string(EACCES) + "\n");
  for (std::size_t i = 1; i < thread_counts.size(); ++i) {
    EXPECT_EQ(parts[1 + 2 * i], serial) << thread_counts[i] << " threads";
    EXPECT_EQ(parts[2 + 2 * i], serial_unread) << thread_counts[i] << " threads";
  }
  EXPECT_EQ(parts.back(), parts.front()) << "descriptors open before and after";
}

// A tree in memory with what a real one cannot easily show: directories that
// cannot be opened or fail part way at every depth, mount points, files
// whose facts cannot be read, many directories of a few entries; the same
// for every number of threads.
TEST(ParallelWalk, RecordsTheSameTableAndFailuresInMemory) {
  test::GatedSearch search;  // so that every thread lists some
  for (int a = 0; a < 30; ++a) {
    const std::string da = "a" + std::to_string(a);
    search.AddFile(da + "/file", a, kWhen + a);
    for (int b = 0; b < 12; ++b) {
      const std::string db = da + "/b" + std::to_string(b);
      for (int c = 0; c < 4; ++c) search.AddFile(db + "/c" + std::to_string(c), c, kWhen - b);
      search.AddDirectory(db + "/.hidden", EntryKind::Directory, 4096, kWhen);
      search.AddDirectory(db + "/mount", EntryKind::MountPoint, 512, kWhen);
      if (b % 5 == 1) search.FailFacts(db + "/c1", ENOENT);
      search.AddFile(db + "/sub/deeper/x", 1, kWhen);
      if ((a + b) % 7 == 0) search.FailOpen(db, EACCES);
      if ((a * b) % 11 == 5) search.StopAfter(db, 2);
    }
  }
  search.FailOpen("a3/b5/sub/deeper", EIO);
  std::string serial;
  std::string serial_unread;
  for (unsigned threads : {1u, 2u, 3u, 8u}) {
    RecordingListener listener;
    if (threads > 1) search.HelperFirst();
    WalkResult result = WalkDrive(RequestFor("/", threads), search, listener);
    const std::string facts = FactsText(result);
    const std::string unread = UnreadText(result.unread);
    if (threads == 1) {
      serial = facts;
      serial_unread = unread;
      ASSERT_GT(LineCount(serial), 1000u);
      ASSERT_GT(LineCount(serial_unread), 40u);
      continue;
    }
    EXPECT_EQ(facts, serial) << threads << " threads";
    EXPECT_EQ(unread, serial_unread) << threads << " threads";
    EXPECT_GT(search.helper_listings.exchange(0), 0) << threads << " threads";
  }
}

// Listings whose names fill more than one chunk of the name arena (1 MiB),
// more files than one block of records holds: every name is kept whole and
// in its place, on one thread or several.
TEST(ParallelWalk, KeepsEveryNameOfListingsLargerThanAChunk) {
  MemoryDirectorySearch search;
  std::vector<std::string> expected;  // in walk order
  for (const std::string dir : {"d0", "d1", "d2"}) {
    for (const std::string& sub : {std::string(), "/" + std::string(240, 's')}) {
      for (int f = 0; f < 3000; ++f) {
        // Distinct from the first byte, and in byte-wise order as listed.
        std::string name = std::to_string(10000 + f) + dir + (sub.empty() ? "" : "s");
        name.resize(200, static_cast<char>('a' + f % 26));
        search.AddFile(dir + sub + "/" + name, f, kWhen);
        expected.push_back(name);
      }
    }
  }
  for (unsigned threads : {1u, 3u}) {
    RecordingListener listener;
    WalkResult result = WalkDrive(RequestFor("/", threads), search, listener);
    EXPECT_EQ(test::FileNames(result.files), expected) << threads << " threads";
    ASSERT_EQ(result.files.directory_count(), 7u);
    EXPECT_EQ(result.files.DirectoryName(2), std::string(240, 's'));
  }
}

// A stop ends the walk where it is, whoever asks for it and whenever: the
// walk is stopped, its table empty, and it does not end as a finished walk.
// No listing begins after the stop but those the threads had already taken,
// one each at most.
TEST(ParallelWalk, EndsAtAStop) {
  // Asks for the stop when a given directory is listed, on whichever thread
  // lists it, or when the listener has heard so much progress; notes how
  // many listings had begun then. Counted after the stop: counted before,
  // the other threads could begin listings between the count and the stop.
  class StoppingSearch final : public test::GatedSearch {
   public:
    std::stop_source source;
    std::size_t stop_at = 0;  // the listing that asks for the stop; 0 for none
    std::size_t begun_at_stop = 0;
    void Stop() {
      // Only the first to ask counts.
      if (source.request_stop()) begun_at_stop = listed().size();
      OpenGate();
    }
    int List(DirectoryHandle dir, DirectoryListing& out, ParallelFor& parallel) override {
      // Not "==": two threads may find the same count, and neither the one
      // before the stop.
      if (stop_at != 0 && listed().size() + 1 >= stop_at) Stop();
      return GatedSearch::List(dir, out, parallel);
    }
  };
  struct StoppingListener final : RecordingListener {
    StoppingSearch* search = nullptr;
    std::size_t after = 0;
    void WalkProgress(std::int64_t files, std::int64_t directories) override {
      RecordingListener::WalkProgress(files, directories);
      if (progress.size() == after) search->Stop();
    }
  };
  constexpr std::size_t kDirectories = 1 + 100 + 100 * 50;
  enum class Who { Before, Listener, Search };
  for (Who who : {Who::Before, Who::Listener, Who::Search}) {
    for (unsigned threads : {1u, 4u}) {
      StoppingSearch search;
      for (int a = 0; a < 100; ++a) {
        for (int b = 0; b < 50; ++b) {
          search.AddFile("d" + std::to_string(a) + "/e" + std::to_string(b) + "/f", 1, kWhen);
        }
      }
      // The walking thread lists enough for the listener to stop it.
      search.WalkerFirst(30);
      StoppingListener listener;
      listener.search = &search;
      if (who == Who::Before) search.Stop();
      if (who == Who::Listener) listener.after = 20;
      if (who == Who::Search) search.stop_at = 60;
      WalkResult result =
          WalkDrive(RequestFor("/", threads), search, listener, search.source.get_token());
      const std::string what = std::to_string(static_cast<int>(who)) + ", " +
                               std::to_string(threads) + " threads";
      ASSERT_TRUE(search.source.stop_requested()) << what << ": the walk ended before the stop";
      EXPECT_TRUE(result.stopped) << what;
      EXPECT_TRUE(result.files.empty()) << what;
      EXPECT_TRUE(result.unread.empty()) << what;
      EXPECT_EQ(result.root_error, 0) << what;
      EXPECT_TRUE(listener.finished.empty()) << what;
      EXPECT_LT(search.begun_at_stop, kDirectories) << what;
      EXPECT_LE(search.listed().size(), search.begun_at_stop + threads) << what;
      EXPECT_EQ(search.open_handles(), 0) << what;
    }
  }
}

// On a file system that gives no entry types, entries that vanish between
// reading the names and examining them are left out, and only they: while
// another thread keeps removing and putting back the "gone" files, every
// listing holds each "keep" file as a file, no hole and no stale entry, in
// byte-wise order, also when the directory is examined on several threads.
TEST(ParallelWalk, LeavesOutEntriesThatVanishWhileListed) {
  constexpr int kKeep = 600;  // more than a directory examines on one thread
  constexpr int kGone = 200;
  std::vector<FixtureRow> rows = {{"churn/"}, {"stage/"}};
  for (int i = 0; i < kKeep; ++i) {
    char name[32];
    std::snprintf(name, sizeof name, "keep_%03d", i);
    rows.push_back({std::string("churn/") + name, i, kWhen});
  }
  FixtureTree tree(rows);
  const std::string churn = tree.Path("churn");
  const std::string stage = tree.Path("stage");
  auto gone_name = [](int i) {
    char name[32];
    std::snprintf(name, sizeof name, "gone_%03d", i);
    return std::string(name);
  };

  // A "gone" file is made full size in the stage directory and renamed in,
  // so it is never seen in the listed directory with another size.
  std::atomic<bool> stop{false};
  std::atomic<int> rounds{0};
  std::thread churner([&] {
    while (!stop) {
      for (int i = 0; i < kGone && !stop; ++i) {
        std::string staged = stage + "/" + gone_name(i);
        int fd = open(staged.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
        if (fd < 0) continue;
        bool sized = ftruncate(fd, 1000 + i) == 0;
        close(fd);
        if (sized) rename(staged.c_str(), (churn + "/" + gone_name(i)).c_str());
      }
      for (int i = 0; i < kGone && !stop; ++i) unlink((churn + "/" + gone_name(i)).c_str());
      ++rounds;
    }
  });

  auto search = MakePosixDirectorySearch({.ignore_entry_types = true});
  FileIdentity identity;
  const DirectoryHandle root = search->OpenRoot(tree.root(), identity);
  const DirectoryHandle opened = root >= 0 ? search->Open(root, "churn") : root;
  test::ThreadedFor parallel(3);
  std::string failures;
  int partial = 0;
  for (int listing = 0; opened >= 0 && listing < 300 && failures.empty(); ++listing) {
    DirectoryListing out;
    if (int rc = search->List(opened, out, parallel); rc != 0) {
      failures = "listing failed: " + std::to_string(rc);
      break;
    }
    std::set<int> kept;
    int gone = 0;
    std::string_view previous;
    for (std::size_t k = 0; k < out.entries.size(); ++k) {
      const ListedEntry& entry = out.entries[k];
      std::string_view name = out.NameOf(entry);
      std::string at = "listing " + std::to_string(listing) + ", " + std::string(name) + ": ";
      if (k > 0 && !(previous < name)) failures += at + "out of order\n";
      previous = name;
      int number = name.size() == 8 ? std::atoi(std::string(name.substr(5)).c_str()) : -1;
      bool keep = name.starts_with("keep_");
      bool gone_file = name.starts_with("gone_");
      if ((!keep && !gone_file) || number < 0 || number >= (keep ? kKeep : kGone)) {
        failures += at + "unexpected entry\n";
      } else if (entry.kind != EntryKind::File) {
        failures += at + "kind " + std::to_string(static_cast<int>(entry.kind)) + "\n";
      } else if (keep) {
        kept.insert(number);
      } else {
        ++gone;
      }
    }
    if (static_cast<int>(kept.size()) != kKeep) {
      failures += "listing " + std::to_string(listing) + ": " + std::to_string(kept.size()) +
                  " keep files\n";
    }
    if (gone > 0 && gone < kGone) ++partial;
  }
  stop = true;
  churner.join();
  if (opened >= 0) search->Close(opened);
  if (root >= 0) search->Close(root);
  ASSERT_GE(opened, 0) << tree.root();
  EXPECT_EQ(failures, "");
  EXPECT_GT(parallel.loops, 0) << "the directory was examined on several threads";
  // How often the race was really met depends on the scheduler.
  RecordProperty("partial_listings", partial);
  RecordProperty("churn_rounds", rounds.load());
}

}  // namespace
}  // namespace vorlex
