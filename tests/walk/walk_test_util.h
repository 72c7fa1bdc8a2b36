// Helpers shared by the walk tests (and the clock's and entry texts').
#pragma once

#include <dirent.h>
#include <sys/stat.h>
#include <time.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstdlib>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include "model/entry_text.h"
#include "model/file_facts.h"
#include "model/file_table.h"
#include "platform/clock.h"
#include "tests/support/memory_directory_search.h"
#include "tests/support/time_zone.h"
#include "walk/tree_walk.h"
#include "walk/walk_events.h"

namespace vorlex::test {

// Seconds since 1970 of a UTC date and time (the tests run in UTC).
inline std::int64_t UtcSeconds(int year, int month, int day, int hour = 0, int minute = 0,
                               int second = 0) {
  tm fields{};
  fields.tm_year = year - 1900;
  fields.tm_mon = month - 1;
  fields.tm_mday = day;
  fields.tm_hour = hour;
  fields.tm_min = minute;
  fields.tm_sec = second;
  return timegm(&fields);
}

// The unread paths, one "path errno" line each.
inline std::string UnreadText(const std::vector<UnreadPath>& unread) {
  std::string out;
  for (const UnreadPath& path : unread) out += path.path + " " + std::to_string(path.error) + "\n";
  return out;
}

// The descriptors this process has open (counting the one that reads them).
inline int OpenDescriptorCount() {
  int count = 0;
  if (DIR* dir = opendir("/proc/self/fd")) {
    while (readdir(dir) != nullptr) ++count;
    closedir(dir);
  }
  return count;
}

inline std::int64_t LstatSize(const std::string& path) {
  struct stat st{};
  lstat(path.c_str(), &st);
  return st.st_size;
}

inline std::string Joined(const std::vector<std::string>& lines) {
  std::string out;
  for (const std::string& line : lines) out += line + "\n";
  return out;
}

// The facts of every file a walk recorded, read as the analysis reads them;
// a file whose facts could not be read gets size and time -1.
inline std::vector<FileFacts> AllFacts(const WalkResult& walk) {
  if (walk.facts == nullptr) return std::vector<FileFacts>(walk.files.size(), {-1, -1});
  std::vector<FactsOfFile> files(walk.files.size());
  for (std::uint32_t f = 0; f < files.size(); ++f) files[f].file = f;
  const std::vector<UnreadFacts> unread = walk.facts->Read(walk.files, files, {}, {}, {});
  std::vector<FileFacts> facts(files.size());
  for (std::size_t f = 0; f < files.size(); ++f) facts[f] = files[f].facts;
  for (const UnreadFacts& gone : unread) facts[gone.index] = {-1, -1};
  return facts;
}

// The entry line of every file of `files` with its `facts` on the drive
// `drive_prefix`, one per line, so a mismatch shows as a line diff.
inline std::string EntryLines(const FileTable& files, const std::vector<FileFacts>& facts,
                              std::string_view drive_prefix) {
  LocalZone zone;
  std::string out;
  for (std::size_t i = 0; i < files.size(); ++i) {
    AppendEntryLine(out, drive_prefix, files, i, facts[i], zone);
    out.push_back('\n');
  }
  return out;
}

// The entry lines of what a walk recorded.
inline std::string EntryLines(const WalkResult& walk, std::string_view drive_prefix) {
  return EntryLines(walk.files, AllFacts(walk), drive_prefix);
}

// The exact names of the files, in table order.
inline std::vector<std::string> FileNames(const FileTable& files) {
  std::vector<std::string> out;
  for (std::size_t i = 0; i < files.size(); ++i) out.emplace_back(files.Name(i));
  return out;
}

// Every fact a walk gives of each file, one line per file: its directory's
// path, its name, its size and its time, exact bytes.
inline std::string FactsText(const WalkResult& walk) {
  const std::vector<FileFacts> facts = AllFacts(walk);
  std::string out;
  for (std::size_t i = 0; i < walk.files.size(); ++i) {
    walk.files.AppendDirectoryPath(walk.files.DirectoryOf(i), out);
    out += '|';
    out += walk.files.Name(i);
    out += '|' + std::to_string(facts[i].size) + '|' + std::to_string(facts[i].time) + '\n';
  }
  return out;
}

// Records what the walk tells while it runs, and on which thread.
struct RecordingListener : WalkListener {
  void WalkProgress(std::int64_t files, std::int64_t directories) override {
    progress.emplace_back(files, directories);
    threads.push_back(std::this_thread::get_id());
  }
  void WalkFinished(std::int64_t files) override {
    finished.push_back(files);
    threads.push_back(std::this_thread::get_id());
  }
  std::vector<std::pair<std::int64_t, std::int64_t>> progress;
  std::vector<std::int64_t> finished;
  std::vector<std::thread::id> threads;
};

// A memory search that makes sure the thread that made it (the one that
// walks) or the others, or both, list some directories: which thread takes
// a directory is otherwise the scheduler's choice, and with listings this
// cheap one thread may take them all. Gates, set before each walk:
//  - HelperFirst(): the walking thread's listings, from its second on, wait
//    until another thread has begun one (for a walk on several threads;
//    the root must hold a few directories);
//  - WalkerFirst(n): the other threads' listings but the walk's first (its
//    root's) wait until the walking thread has listed n directories (the
//    root must hold plenty);
//  - Both(n): WalkerFirst(n), and then the walking thread's listings wait
//    until another thread has begun one.
// OpenGate lets every listing through, as after a stop.
class GatedSearch : public MemoryDirectorySearch {
 public:
  void HelperFirst() { Arm(0, 1); }
  void WalkerFirst(int listings) { Arm(listings, 0); }
  void Both(int listings) { Arm(listings, listings); }
  void OpenGate() {
    {
      std::lock_guard lock(gate_mutex_);
      open_ = true;
    }
    gate_.notify_all();
  }
  int List(DirectoryHandle dir, DirectoryListing& out, ParallelFor& parallel) override {
    {
      std::unique_lock lock(gate_mutex_);
      if (std::this_thread::get_id() == walker_) {
        if (helper_after_ > 0 && walker_listings_++ >= helper_after_) {
          gate_.wait(lock, [this] { return open_ || helper_listings > 0; });
        }
      } else if (walker_listings_ + helper_listings++ > 0) {
        gate_.wait(lock, [this] { return open_ || walker_listings_ >= walker_first_; });
      }
    }
    gate_.notify_all();
    return MemoryDirectorySearch::List(dir, out, parallel);
  }
  std::atomic<int> helper_listings{0};

 private:
  void Arm(int walker_first, int helper_after) {
    std::lock_guard lock(gate_mutex_);
    walker_first_ = walker_first;
    helper_after_ = helper_after;
    walker_listings_ = 0;
    helper_listings = 0;
    open_ = false;
  }

  std::thread::id walker_ = std::this_thread::get_id();
  std::mutex gate_mutex_;
  std::condition_variable gate_;
  int walker_first_ = 0;
  int helper_after_ = 0;  // the walking thread's listings past this many wait; 0: none do
  int walker_listings_ = 0;
  bool open_ = false;
};

// A place where `count` threads must be at once: Join waits until they
// are, and says whether they were. From then on every Join passes at once.
// A guard against a hang: after a minute of waiting it gives up for good
// (false, at once from then on), and the test that asked fails.
class Meeting {
 public:
  explicit Meeting(int count) : count_(count) {}
  bool Join() {
    std::unique_lock lock(mutex_);
    if (++inside_ >= count_) met_ = true;
    met_change_.notify_all();
    if (!met_change_.wait_for(lock, std::chrono::minutes(1),
                              [this] { return met_ || given_up_; })) {
      given_up_ = true;
      met_change_.notify_all();
    }
    --inside_;
    return met_;
  }

 private:
  const int count_;
  std::mutex mutex_;
  std::condition_variable met_change_;
  int inside_ = 0;
  bool met_ = false;
  bool given_up_ = false;
};

// Runs the slices of a loop on threads of its own besides the caller, and
// counts the loops it was given.
class ThreadedFor final : public ParallelFor {
 public:
  explicit ThreadedFor(unsigned helpers) : helpers_(helpers) {}
  void Run(std::size_t count, std::size_t slice, const SliceBody& body) override {
    ++loops;
    slice = std::max<std::size_t>(slice, 1);
    std::atomic<std::size_t> next{0};
    auto work = [&] {
      for (;;) {
        const std::size_t begin = next.fetch_add(slice);
        if (begin >= count) return;
        body(begin, std::min(count, begin + slice));
      }
    };
    std::vector<std::jthread> threads;
    for (unsigned i = 0; i < helpers_; ++i) threads.emplace_back(work);
    work();
  }
  int loops = 0;

 private:
  unsigned helpers_;
};


}  // namespace vorlex::test
