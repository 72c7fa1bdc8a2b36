#include "walk/drive_facts.h"

#include <algorithm>
#include <atomic>
#include <memory>
#include <cerrno>
#include <cstdint>
#include <mutex>
#include <string>
#include <system_error>
#include <utility>
#include <vector>

#include "model/file_table.h"
#include "walk/descriptor_budget.h"
#include "walk/task_pool.h"

namespace vorlex {
namespace {

// A task reads the files of a run of directories that are neighbours in
// walk order; it ends its run after this many files.
constexpr std::size_t kFilesPerTask = 512;

// A task reads the contents of a run of files that ends after this many
// bytes (or kFilesPerTask files), so both threads stay busy when a few
// files are large.
constexpr std::int64_t kBytesPerTask = 8 << 20;

// Each thread reads into one buffer of its own, made once: large enough
// that a file is read in few calls, small enough to stay in the cache.
constexpr std::size_t kReadBufferSize = 256 * 1024;

std::span<char> ThreadReadBuffer() {
  thread_local const std::unique_ptr<char[]> buffer(new char[kReadBufferSize]);
  return {buffer.get(), kReadBufferSize};
}

// How many bytes reading `request` takes.
std::int64_t BytesToRead(const ContentRequest& request) {
  const std::int64_t size = request.facts.size;
  if (request.span == DigestSpan::Whole || size <= kWholeSampleBytes) return size;
  return 2 * kSampleBytes;
}

}  // namespace

// Where the directories of one read are found: through the kept handles,
// each checked once per read to be still where the walk found it. While the
// cache's watch saw nothing move, only the roots' paths are looked at: each
// kept handle is where the walk found it if its root is.
class DriveFacts::Places {
 public:
  Places(const FileTable& table, const std::vector<std::uint64_t>& inodes, HandleCache& cache,
         TaskPool& pool)
      : table_(table),
        inodes_(inodes),
        tree_(DirectoryTree::Of(table)),
        cache_(cache),
        checked_(table.directory_count()),
        wait_([&pool] { return pool.WaitForAnotherTask(); }),
        unmoved_(cache.NothingMoved()) {}

  std::uint32_t ParentOf(std::uint32_t dir) const { return table_.directory(dir).parent; }
  const DescriptorWait& wait() const { return wait_; }
  // Whether this read took the kept handles as in place, unchecked.
  bool unmoved() const { return unmoved_; }

  // Calls moved(i, error) for each of `count` items, in walk order, whose
  // directory directory_of(i) is not where the walk found it.
  template <typename DirectoryOf, typename Moved>
  void ForEachMoved(std::size_t count, DirectoryOf directory_of, Moved moved,
                    const std::stop_token& stop) {
    std::uint32_t dir = UINT32_MAX;
    int error = 0;
    for (std::size_t i = 0; i < count && !stop.stop_requested(); ++i) {
      if (directory_of(i) != dir) {
        dir = directory_of(i);
        error = Open(dir).error();
      }
      if (error != 0) moved(i, error);
    }
  }

  // A handle of `dir` where the walk found it, or why there is none.
  HeldDirectory Open(std::uint32_t dir) {
    return Checked([&] { return cache_.Reach(dir, tree_, wait_); });
  }

  // With nothing moved, a directory whose handle was let go is not opened
  // again: its files are found through the nearest kept handle above it,
  // by their paths from there, which lead where the walk found them. Gives
  // that handle, checked as Open checks, and in `below` the path from it
  // to `dir` ("" or ending in "/"); otherwise Open's, and "".
  HeldDirectory OpenNear(std::uint32_t dir, std::string& below) {
    below.clear();
    if (!unmoved_) return Open(dir);
    HeldDirectory held = Checked([&] { return cache_.ReachBase(dir, tree_, wait_); });
    if (!held || held.Directory() == dir) return held;
    table_.AppendPathBelow(held.Directory(), dir, below);
    // What a name can add must still fit one path.
    constexpr std::size_t kLongestPath = 4095 - 255;
    if (below.size() > kLongestPath) {
      held = HeldDirectory();
      below.clear();
      return Open(dir);
    }
    below.erase(0, 1);
    below.push_back('/');
    return held;
  }

 private:
  static constexpr int kInPlace = -1;
  static constexpr int kUnknown = -2;

  // What reach() gives, where the walk found it: the handle it was reached
  // from is checked once per read.
  template <typename Reach>
  HeldDirectory Checked(Reach reach) {
    for (;;) {
      HeldDirectory held = reach();
      if (!held || !held.base_kept()) return held;
      const std::uint32_t base = held.base();
      const int known = checked_[base].load(std::memory_order_relaxed);
      if (known == kInPlace) return held;
      if (known != 0) return HeldDirectory::Failed(known);
      if (unmoved_) {
        if (const int error = AsItsRoot(base); error != kUnknown) {
          if (error == 0) return held;
          return HeldDirectory::Failed(error);
        }
      }
      // Most often the parent is kept and checked already: one look at the
      // name there, with nothing more opened.
      if (const int error = CheckBelowKeptParent(base, held); error != kUnknown) {
        Remember(base, error);
        if (error == 0) return held;
        return HeldDirectory::Failed(error);
      }
      // Otherwise checked with nothing held, so that two descriptors are
      // enough; then found again, through that base or one above it,
      // checked as well.
      held = HeldDirectory();
      if (const int error = Check(base); error != 0) return HeldDirectory::Failed(error);
    }
  }

  // What checking `dir` found: 0 in place, or the errno value.
  void Remember(std::uint32_t dir, int error) {
    checked_[dir].store(static_cast<std::int16_t>(error == 0 ? kInPlace : error),
                        std::memory_order_relaxed);
  }

  // CheckOne for a directory other than a root whose parent is kept and
  // checked, `held` being its handle or one opened below it; kUnknown where
  // that is not so.
  int CheckBelowKeptParent(std::uint32_t dir, const HeldDirectory& held) {
    if (cache_.IsRoot(dir)) return kUnknown;
    const std::uint32_t parent_dir = ParentOf(dir);
    if (checked_[parent_dir].load(std::memory_order_relaxed) != kInPlace) return kUnknown;
    const PinnedDirectory parent = cache_.Pin(parent_dir);
    if (!parent) return kUnknown;
    PinnedDirectory kept;
    if (held.base() != held.Directory()) {
      kept = cache_.Pin(dir);
      if (!kept) return kUnknown;
    }
    return SameAsItsName(kept ? kept.get() : held.get(), parent.get(), dir);
  }

  // 0 when the name of `dir` under the handle `parent` leads to the
  // directory `handle` is; ESTALE when it leads to another; the errno value
  // when it leads nowhere.
  int SameAsItsName(DirectoryHandle handle, DirectoryHandle parent, std::uint32_t dir) {
    DirectorySearch& search = cache_.search();
    FileIdentity there;
    const std::string name(table_.DirectoryName(dir));
    if (const int error = search.Identify(parent, name.c_str(), there); error != 0) return error;
    // The name leads to the inode the listing gave: the same directory,
    // since the kept handle holds that inode and no other can take its
    // number meanwhile. Otherwise the handle itself decides (a listing's
    // inode may differ from the file's on some file systems).
    if (dir < inodes_.size() && inodes_[dir] != 0 && there.inode == inodes_[dir]) return 0;
    FileIdentity here;
    if (const int error = search.Identify(handle, "", here); error != 0) return error;
    return there == here ? 0 : ESTALE;
  }

  // Nothing moved: `dir` is where the walk found it as far as the nearest
  // directory above it that was checked is, its root at the farthest.
  // Remembered on the way; kUnknown while its root is not checked yet.
  int AsItsRoot(std::uint32_t dir) {
    thread_local std::vector<std::uint32_t> below;  // unchecked, `dir` and up
    below.clear();
    int known = 0;
    for (std::uint32_t d = dir;; d = ParentOf(d)) {
      known = checked_[d].load(std::memory_order_relaxed);
      if (known != 0) break;
      if (d == 0 || cache_.IsRoot(d)) return kUnknown;
      below.push_back(d);
    }
    const int error = known == kInPlace ? 0 : known;
    for (const std::uint32_t d : below) Remember(d, error);
    return error;
  }

  // 0 when `dir` and every directory above it are where the walk found
  // them; otherwise the errno value of the first that is not, which holds
  // for everything below it as well. Remembered for the rest of the read.
  int Check(std::uint32_t dir) {
    std::vector<std::uint32_t> unchecked;  // `dir` and up
    int error = 0;
    for (std::uint32_t d = dir;; d = ParentOf(d)) {
      const int known = checked_[d].load(std::memory_order_relaxed);
      if (known != 0) {
        error = known == kInPlace ? 0 : known;
        break;
      }
      unchecked.push_back(d);
      if (d == 0 || cache_.IsRoot(d)) break;
    }
    // From the top down: each directory's parent is found through what is
    // checked above it.
    for (auto d = unchecked.rbegin(); d != unchecked.rend(); ++d) {
      if (error == 0) error = CheckOne(*d);
      Remember(*d, error);
    }
    return error;
  }

  // Whether the kept handle of `dir`, if it has one, is still where the
  // walk found it: a root's path still leads to it; any other directory's
  // name, under its parent as found from above, still does. A directory
  // without a kept handle is found by its path from above anyway.
  int CheckOne(std::uint32_t dir) {
    if (unmoved_ && !cache_.IsRoot(dir)) return 0;
    if (!cache_.Pin(dir)) return 0;
    if (cache_.IsRoot(dir)) return cache_.OpenRootAgain(dir, wait_).error();
    // Not pinned while its parent is found, which may take a descriptor the
    // budget can only find by letting it go; then found by its path anyway.
    const HeldDirectory parent = cache_.Reach(ParentOf(dir), tree_, wait_);
    if (!parent) return parent.error();
    const PinnedDirectory kept = cache_.Pin(dir);
    if (!kept) return 0;
    return SameAsItsName(kept.get(), parent.get(), dir);
  }

  const FileTable& table_;
  const std::vector<std::uint64_t>& inodes_;  // by directory, from the listings
  const DirectoryTree tree_;
  HandleCache& cache_;
  // By directory: 0 not checked yet, kInPlace, or the errno value.
  // Two bytes each: an errno value is far below 2^15.
  std::vector<std::atomic<std::int16_t>> checked_;
  const DescriptorWait wait_;
  const bool unmoved_;
};

DriveFacts::DriveFacts(std::unique_ptr<HandleCache> kept,
                       std::vector<std::uint32_t> directory_files,
                       std::vector<std::uint64_t> inodes, unsigned threads, bool contents)
    : kept_(std::move(kept)),
      directory_files_(std::move(directory_files)),
      inodes_(std::move(inodes)),
      threads_(threads),
      contents_(contents) {}

DriveFacts::~DriveFacts() {
  if (releasing_.joinable()) releasing_.join();
  // Many handles to close, unless a read has let them go: on every thread.
  TaskPool pool(threads_);
  pool.Run({[this, &pool] { kept_->CloseAll(pool); }}, {});
}

std::vector<UnreadFacts> DriveFacts::Read(const FileTable& table, std::span<FactsOfFile> files,
                                          std::span<FileOrigin> origins,
                                          const FactsProgress& progress, std::stop_token stop) {
  if (releasing_.joinable()) releasing_.join();
  TaskPool pool(threads_);
  Places places(table, inodes_, *kept_, pool);
  DirectorySearch& search = kept_->search();
  std::atomic<std::size_t> done{0};
  std::mutex unread_mutex;
  std::vector<UnreadFacts> unread;
  // One task per run of neighbouring files, cut where a directory ends.
  std::vector<TaskPool::Task> tasks;
  for (std::size_t begin = 0; begin < files.size();) {
    std::size_t end = std::min(files.size(), begin + kFilesPerTask);
    if (end < files.size()) {
      const Directory& dir = table.directory(table.DirectoryOf(files[end - 1].file));
      const std::uint32_t after = dir.first_file + dir.file_count;
      while (end < files.size() && files[end].file < after) ++end;
    }
    tasks.push_back([&, begin, end] {
      std::string below;  // from the handle held to the directory
      std::string name;
      std::uint32_t dir = 0;      // the open directory
      std::uint32_t dir_end = 0;  // the file after its last
      HeldDirectory opened;
      std::vector<UnreadFacts> failed;
      FileOrigin unwanted;
      for (std::size_t i = begin; i < end && !stop.stop_requested(); ++i) {
        const std::uint32_t file = files[i].file;
        if (i == begin || file >= dir_end) {
          opened = HeldDirectory();
          dir = table.DirectoryOf(file, dir);
          dir_end = table.directory(dir).first_file + table.directory(dir).file_count;
          opened = places.OpenNear(dir, below);
        }
        int error = opened.error();
        if (opened) {
          name.assign(below);
          name.append(table.Name(file));
          const RecordedAs recorded =
              std::binary_search(directory_files_.begin(), directory_files_.end(), file)
                  ? RecordedAs::Directory
                  : RecordedAs::File;
          error = search.ReadFacts(opened.get(), name.c_str(), recorded, files[i].facts,
                                   origins.empty() ? unwanted : origins[i]);
        }
        if (error != 0) failed.push_back({i, error});
      }
      opened = HeldDirectory();
      if (!failed.empty()) {
        std::lock_guard lock(unread_mutex);
        unread.insert(unread.end(), failed.begin(), failed.end());
      }
      done.fetch_add(end - begin, std::memory_order_relaxed);
    });
    begin = end;
  }
  std::size_t told = SIZE_MAX;
  pool.Run(std::move(tasks), stop, [&] {
    const std::size_t now = done.load(std::memory_order_relaxed);
    if (progress && now != told) progress(told = now);
  });
  // Something moved while the handles were taken as unmoved: what was read
  // through a directory moved away is unread, as when it moved before.
  if (places.unmoved() && !kept_->NothingMoved()) {
    std::vector<bool> failed(files.size(), false);
    for (const UnreadFacts& file : unread) failed[file.index] = true;
    Places(table, inodes_, *kept_, pool)
        .ForEachMoved(
            files.size(), [&](std::size_t i) { return table.DirectoryOf(files[i].file); },
            [&](std::size_t i, int error) {
              if (!failed[i]) unread.push_back({i, error});
            },
            stop);
  }
  std::sort(unread.begin(), unread.end(),
            [](const UnreadFacts& a, const UnreadFacts& b) { return a.index < b.index; });
  // Tens of thousands of handles may be left, one system call each to close:
  // that is done beside the analysis that goes on single-threaded from here,
  // not after it. The roots' kept stay, so a later read finds its way
  // without their paths. Contents to be read keep them all: the namesakes'
  // directories are what they are read through.
  if (contents_) return unread;
  try {
    releasing_ = std::thread([this] { kept_->ReleaseBelowRoots(); });
  } catch (const std::system_error&) {
    // No thread to spare: they close when this goes.
  }
  return unread;
}

void DriveFacts::Digest(const FileTable& table, std::span<ContentRequest> requests,
                        const ContentProgress& progress, std::stop_token stop) {
  if (releasing_.joinable()) releasing_.join();
  // What a stop leaves unread keeps this answer.
  for (ContentRequest& request : requests) request.error = ECANCELED;
  TaskPool pool(threads_);
  Places places(table, inodes_, *kept_, pool);
  DirectorySearch& search = kept_->search();
  std::atomic<std::int64_t> bytes_read{0};
  // One task per run of neighbouring files, cut where it holds enough bytes,
  // or where a directory ends once it holds enough files.
  std::vector<TaskPool::Task> tasks;
  for (std::size_t begin = 0; begin < requests.size();) {
    std::size_t end = begin;
    std::int64_t bytes = 0;
    while (end < requests.size() && end - begin < kFilesPerTask && bytes < kBytesPerTask) {
      bytes += BytesToRead(requests[end++]);
    }
    if (end < requests.size() && bytes < kBytesPerTask) {
      const Directory& dir = table.directory(requests[end - 1].directory);
      const std::uint32_t after = dir.first_file + dir.file_count;
      while (end < requests.size() && requests[end].file < after) ++end;
    }
    tasks.push_back([&, begin, end] {
      ContentReader reader{ThreadReadBuffer(), &bytes_read, stop};
      std::string name;
      std::uint32_t dir = 0;
      HeldDirectory opened;
      for (std::size_t i = begin; i < end; ++i) {
        ContentRequest& request = requests[i];
        if (stop.stop_requested()) continue;
        if (i == begin || request.directory != dir) {
          opened = HeldDirectory();
          dir = request.directory;
          opened = places.Open(dir);
        }
        if (!opened) {
          request.error = opened.error();
          continue;
        }
        name.assign(table.Name(request.file));
        // The file is opened, read and closed by the search, with one
        // descriptor of the budget.
        UseWithin(kept_->budget(), places.wait(), [&] {
          search.ReadContent(opened.get(), name.c_str(), request, reader);
          return request.error > 0 ? request.error : 0;
        });
      }
      opened = HeldDirectory();
    });
    begin = end;
  }
  std::int64_t told = -1;
  pool.Run(std::move(tasks), stop, [&] {
    const std::int64_t now = bytes_read.load(std::memory_order_relaxed);
    if (progress && now != told) progress(told = now);
  });
  if (places.unmoved() && !kept_->NothingMoved()) {
    Places(table, inodes_, *kept_, pool)
        .ForEachMoved(
            requests.size(), [&](std::size_t i) { return requests[i].directory; },
            [&](std::size_t i, int error) {
              if (requests[i].error == 0) requests[i].error = error;
            },
            stop);
  }
}

}  // namespace vorlex
