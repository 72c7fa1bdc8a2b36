#include "walk/tree_walk.h"

#include <fnmatch.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cerrno>
#include <condition_variable>
#include <cstdint>
#include <exception>
#include <mutex>
#include <string>
#include <string_view>
#include <system_error>
#include <thread>
#include <utility>

namespace vorlex {
namespace {

constexpr std::string_view kProgramFiles = "Program Files";

// More threads than this add little: the kernel's path lookups, not the
// walk, are what limits it.
constexpr unsigned kMostWalkThreads = 8;

// How often a thread that ran out of descriptors waits for another listing
// to end and tries again before the directory counts as unread.
constexpr int kDescriptorRetries = 100;

// How often the calling thread, while it has nothing to list, tells the
// listener what the other threads found.
constexpr std::chrono::milliseconds kProgressInterval{50};

// A directory the walk found. Nodes are numbered in the order they are
// found; a directory's subdirectories get consecutive numbers, in listing
// order, so the walk order can be restored from the nodes alone.
struct Node {
  NameRef name = 0;
  std::uint32_t parent = 0;
  std::uint32_t depth = 0;
  std::uint32_t first_child = 0;
  std::uint32_t child_count = 0;
  // The node's files in the record store, which fills in the order the
  // listings end.
  std::uint32_t first_file = 0;
  std::uint32_t file_count = 0;
  int error = 0;
  // "Program Files" added at the root without the root listing it: its
  // absence is no failure.
  bool added = false;
};

// Whether the request leaves `name` out: a name that matches one of its
// exclude patterns (for a directory: not entered either).
// `scratch` holds the name with its terminating NUL for fnmatch.
bool Excluded(const ScanRequest& request, std::string_view name, std::string& scratch) {
  if (request.Exclude.empty()) return false;
  scratch.assign(name);
  for (const std::string& pattern : request.Exclude) {
    if (fnmatch(pattern.c_str(), scratch.c_str(), 0) == 0) return true;
  }
  return false;
}

bool ExcludedName(const ScanRequest& request, std::string_view name) {
  std::string scratch;
  return Excluded(request, name, scratch);
}

// Drops from `listing` what the request does not record: excluded names and
// files smaller than its least size. Runs outside the walk's lock.
void DropUnselected(const ScanRequest& request, DirectoryListing& listing) {
  if (request.Exclude.empty() && request.MinSize <= 0) return;
  std::string scratch;
  std::erase_if(listing.entries, [&](const ListedEntry& entry) {
    if (entry.attr != kAttrDirectory && entry.size < request.MinSize) return true;
    return Excluded(request, listing.NameOf(entry), scratch);
  });
}

bool IsAbsence(int error) { return error == ENOENT || error == ENOTDIR || error == ELOOP; }

bool OutOfDescriptors(int error) { return error == EMFILE || error == ENFILE; }

// One loop of slices handed to the walk's threads (ParallelFor).
struct SliceJob {
  std::size_t count = 0;
  std::size_t slice = 1;
  const SliceBody* body = nullptr;
  std::stop_token stop;
  std::atomic<std::size_t> next{0};
  unsigned helpers = 0;  // threads inside RunSlices besides the owner; under the walk's lock

  bool HasSlices() const { return next.load(std::memory_order_relaxed) < count; }
  void RunSlices() {
    for (;;) {
      // A stopped walk throws its listings away; no need to finish them.
      if (stop.stop_requested()) return;
      const std::size_t begin = next.fetch_add(slice, std::memory_order_relaxed);
      if (begin >= count) return;
      (*body)(begin, std::min(count, begin + slice));
    }
  }
};

class Walk {
 public:
  Walk(const ScanRequest& request, DirectorySearch& search, ScanListener& listener,
       std::stop_token stop)
      : request_(request), search_(search), listener_(listener), stop_(std::move(stop)) {}

  WalkResult Run() {
    WalkResult result;
    if (int error = search_.OpenRoot(request_.RootPath()); error != 0) {
      result.root_error = error;
      return result;
    }
    nodes_.push_back(Node{});  // the root
    pending_.push_back(0);

    const unsigned threads = request_.Threads != 0 ? request_.Threads : DefaultWalkThreads();
    parallel_ = threads > 1;
    // A thread waiting for work must hear of a stop.
    std::stop_callback wake_on_stop(stop_, [this] {
      std::lock_guard lock(mutex_);
      wake_.notify_all();
    });
    {
      std::vector<std::jthread> helpers;
      for (unsigned i = 1; i < threads; ++i) {
        try {
          helpers.emplace_back([this] { Work(false); });
        } catch (const std::system_error&) {
          break;  // fewer threads, same walk
        }
      }
      Work(true);
    }  // joins the helpers
    if (failure_) std::rethrow_exception(failure_);

    if (stop_.stop_requested()) {
      result.stopped = true;
      return result;
    }
    if (root_unlisted_) {
      result.root_error = nodes_[0].error;
      return result;
    }
    Finish(result);
    listener_.WalkFinished(static_cast<std::int64_t>(result.files.size()));
    return result;
  }

 private:
  // ParallelFor over the walk's idle threads, for one listing thread.
  class Slices final : public ParallelFor {
   public:
    explicit Slices(Walk& walk) : walk_(walk) {}
    void Run(std::size_t count, std::size_t slice, const SliceBody& body) override {
      SliceJob job;
      job.count = count;
      job.slice = std::max<std::size_t>(slice, 1);
      job.body = &body;
      job.stop = walk_.stop_;
      std::unique_lock lock(walk_.mutex_);
      const bool offered = walk_.parallel_ && walk_.job_ == nullptr;
      if (offered) {
        walk_.job_ = &job;
        if (walk_.idle_ > 0) walk_.wake_.notify_all();
      }
      lock.unlock();
      std::exception_ptr failure;
      try {
        job.RunSlices();
      } catch (...) {
        failure = std::current_exception();
      }
      if (offered) {
        // No helper may be left inside the job when it goes out of scope.
        lock.lock();
        walk_.job_ = nullptr;
        walk_.wake_.wait(lock, [&job] { return job.helpers == 0; });
      }
      if (failure) std::rethrow_exception(failure);
    }

   private:
    Walk& walk_;
  };

  // A thread's life: take a pending directory and list it, or help with a
  // large listing, or wait; until nothing is pending and nobody lists.
  void Work(bool caller) {
    DirectoryListing listing;
    std::string path;
    Slices slices(*this);
    std::unique_lock lock(mutex_);
    for (;;) {
      if (stop_.stop_requested() || failure_) break;
      if (!pending_.empty()) {
        const std::uint32_t id = pending_.back();
        pending_.pop_back();
        ++busy_;
        try {
          ListOne(id, path, listing, slices, lock);
          if (caller) TellProgress(lock);
        } catch (...) {
          // Out of memory, or a search or listener that throws: the walk
          // ends on every thread, and Run hands the error on.
          if (!lock.owns_lock()) lock.lock();
          if (!failure_) failure_ = std::current_exception();
          break;
        }
        continue;
      }
      if (job_ != nullptr && job_->HasSlices()) {
        SliceJob* job = job_;
        ++job->helpers;
        lock.unlock();
        job->RunSlices();
        lock.lock();
        if (--job->helpers == 0) wake_.notify_all();
        continue;
      }
      if (busy_ == 0) break;  // nothing pending and nobody to find more
      ++idle_;
      if (caller) {
        // The other threads' listings count too: while it waits, the
        // calling thread tells them now and then.
        wake_.wait_for(lock, kProgressInterval);
        --idle_;
        try {
          TellProgress(lock);
        } catch (...) {
          if (!failure_) failure_ = std::current_exception();
          break;
        }
        continue;
      }
      wake_.wait(lock);
      --idle_;
    }
    wake_.notify_all();  // a stop or a failure wakes the others too
  }

  // Lists node `id` and records what it gave. Called and returns (or
  // throws) with the lock held and the thread no longer busy; lists without
  // the lock.
  void ListOne(std::uint32_t id, std::string& path, DirectoryListing& listing, Slices& slices,
               std::unique_lock<std::mutex>& lock) {
    PathOf(id, path);
    lock.unlock();
    int error = 0;
    try {
      error = search_.List(path, listing, slices);
      for (int retry = 0; OutOfDescriptors(error) && retry < kDescriptorRetries; ++retry) {
        if (!WaitForAListingToEnd()) break;
        error = search_.List(path, listing, slices);
      }
      DropUnselected(request_, listing);
    } catch (...) {
      lock.lock();
      --busy_;
      throw;
    }
    lock.lock();
    try {
      Record(id, error, listing);
    } catch (...) {
      --busy_;
      throw;
    }
    --busy_;
    ++listings_ended_;
    if ((pending_.empty() && busy_ == 0) || idle_ > 0 || descriptor_waiters_ > 0) {
      wake_.notify_all();
    }
  }

  // Tells the listener how far the walk has come, when that changed. Called
  // with the lock held, on the calling thread; the listener is called
  // without the lock.
  void TellProgress(std::unique_lock<std::mutex>& lock) {
    const auto files = static_cast<std::int64_t>(records_.size());
    const std::int64_t directories = listed_;
    if (files == told_files_ && directories == told_directories_) return;
    told_files_ = files;
    told_directories_ = directories;
    lock.unlock();
    try {
      listener_.WalkProgress(files, directories);
    } catch (...) {
      lock.lock();
      throw;
    }
    lock.lock();
  }

  // After running out of descriptors: waits until another thread's listing
  // ends (and closes its directory). False when no other thread is listing
  // (the others wait for descriptors too, or there are none), so waiting
  // would not help.
  bool WaitForAListingToEnd() {
    std::unique_lock lock(mutex_);
    if (busy_ - descriptor_waiters_ <= 1) return false;
    const std::uint64_t seen = listings_ended_;
    ++descriptor_waiters_;
    wake_.wait(lock, [&] { return listings_ended_ != seen || stop_.stop_requested() || failure_; });
    --descriptor_waiters_;
    return true;
  }

  // The path of node `id` below the root: "" for the root, "a/b" below it.
  void PathOf(std::uint32_t id, std::string& out) const {
    out.clear();
    std::size_t length = 0;
    for (std::uint32_t n = id; n != 0; n = nodes_[n].parent) length += names_[nodes_[n].name].size() + 1;
    if (length == 0) return;
    out.resize(length - 1);
    std::size_t end = out.size();
    for (std::uint32_t n = id; n != 0; n = nodes_[n].parent) {
      const std::string_view name = names_[nodes_[n].name];
      end -= name.size();
      out.replace(end, name.size(), name);
      if (end > 0) out[--end] = '/';
    }
  }

  // Stores what listing node `id` gave: its files, and its plain
  // subdirectories as new pending nodes unless it lies at the deepest level.
  // A listing that failed part way gave what it read. Under the lock.
  void Record(std::uint32_t id, int error, const DirectoryListing& listing) {
    nodes_[id].error = error;
    ++listed_;
    // A root that gave nothing before it failed is no drive to walk: not
    // even "Program Files" is looked for. One that failed part way keeps
    // what it gave, like any other directory.
    if (id == 0 && error != 0 && listing.entries.empty()) {
      root_unlisted_ = true;
      return;
    }
    const std::uint32_t depth = nodes_[id].depth;
    const bool descend = depth < static_cast<std::uint32_t>(std::max(request_.Depth, 0));
    const auto first_file = static_cast<std::uint32_t>(records_.size());
    const auto first_child = static_cast<std::uint32_t>(nodes_.size());
    bool program_files_listed = false;
    for (const ListedEntry& entry : listing.entries) {
      const std::string_view name = listing.NameOf(entry);
      if (name == "." || name == "..") continue;
      // Only a plain directory is a subdirectory; one with any further
      // attribute (hidden, a mount point, ...) is recorded as a file.
      if (entry.attr == kAttrDirectory) {
        if (!descend) continue;
        Node child;
        child.name = names_.Add(name);
        child.parent = id;
        child.depth = depth + 1;
        nodes_.push_back(child);
        program_files_listed = program_files_listed || name == kProgramFiles;
        continue;
      }
      records_.push_back({entry.size, entry.time, names_.Add(name)});
    }
    // "Program Files" is always visited at the root, after the
    // subdirectories the root holds, but only once.
    if (id == 0 && descend && !program_files_listed && !ExcludedName(request_, kProgramFiles)) {
      Node added;
      added.name = names_.Add(kProgramFiles);
      added.depth = 1;
      added.added = true;
      nodes_.push_back(added);
    }
    Node& node = nodes_[id];
    node.first_file = first_file;
    node.file_count = static_cast<std::uint32_t>(records_.size()) - first_file;
    node.first_child = first_child;
    node.child_count = static_cast<std::uint32_t>(nodes_.size()) - first_child;
    // The first subdirectory on top: each thread goes depth first.
    for (std::uint32_t c = node.child_count; c > 0; --c) pending_.push_back(first_child + c - 1);
  }

  // Puts the directories and their files in walk order and hands them over.
  void Finish(WalkResult& result) {
    // Depth first through the nodes, subdirectories in listing order.
    std::vector<std::uint32_t> order;
    order.reserve(nodes_.size());
    std::vector<std::uint32_t> stack{0};
    while (!stack.empty()) {
      const std::uint32_t id = stack.back();
      stack.pop_back();
      const Node& node = nodes_[id];
      // A "Program Files" that the root did not hold is no directory of the
      // drive.
      if (node.added && IsAbsence(node.error)) continue;
      order.push_back(id);
      for (std::uint32_t c = node.child_count; c > 0; --c) stack.push_back(node.first_child + c - 1);
    }

    std::vector<std::uint32_t> number(nodes_.size());  // walk-order number of each node
    for (std::uint32_t i = 0; i < order.size(); ++i) number[order[i]] = i;
    std::vector<Directory> directories(order.size());
    std::vector<std::uint32_t> destination(records_.size());  // walk-order place of each record
    std::uint32_t next_file = 0;
    std::string path;
    for (std::uint32_t i = 0; i < order.size(); ++i) {
      const Node& node = nodes_[order[i]];
      Directory& dir = directories[i];
      dir.name = node.name;
      dir.parent = number[node.parent];
      dir.depth = node.depth;
      dir.first_file = next_file;
      dir.file_count = node.file_count;
      for (std::uint32_t k = 0; k < node.file_count; ++k) destination[node.first_file + k] = next_file++;
      if (node.error != 0) {
        PathOf(order[i], path);
        result.unread.push_back({"/" + path, node.error});
      }
    }
    nodes_ = std::vector<Node>();
    number = std::vector<std::uint32_t>();

    // Move each record to its place, cycle by cycle: every exchange puts one
    // record where it belongs.
    for (std::size_t i = 0; i < destination.size(); ++i) {
      while (destination[i] != i) {
        const std::uint32_t j = destination[i];
        std::swap(records_[i], records_[j]);
        std::swap(destination[i], destination[j]);
      }
    }
    destination = std::vector<std::uint32_t>();
    result.files = FileTable(std::move(names_), std::move(records_), std::move(directories));
  }

  const ScanRequest& request_;
  DirectorySearch& search_;
  ScanListener& listener_;
  std::stop_token stop_;
  bool parallel_ = false;

  // Everything below is shared by the walk's threads, under mutex_.
  std::mutex mutex_;
  std::condition_variable wake_;
  std::vector<Node> nodes_;
  std::vector<std::uint32_t> pending_;  // a stack of nodes to list
  NameArena names_;
  FileRecords records_;
  SliceJob* job_ = nullptr;
  unsigned busy_ = 0;  // threads listing a directory
  unsigned idle_ = 0;  // threads waiting for work
  unsigned descriptor_waiters_ = 0;
  std::uint64_t listings_ended_ = 0;
  std::int64_t listed_ = 0;
  bool root_unlisted_ = false;
  std::int64_t told_files_ = -1;  // what WalkProgress last said
  std::int64_t told_directories_ = -1;
  std::exception_ptr failure_;
};

}  // namespace

unsigned DefaultWalkThreads() {
  return std::clamp(std::thread::hardware_concurrency(), 1u, kMostWalkThreads);
}

WalkResult WalkDrive(const ScanRequest& request, DirectorySearch& search, ScanListener& listener,
                     std::stop_token stop) {
  return Walk(request, search, listener, std::move(stop)).Run();
}

}  // namespace vorlex
