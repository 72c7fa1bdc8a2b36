// HandleCache: directory handles a walk keeps open for later, by directory
// number.
//
// A walk keeps the handles of directories it found, as far as the budget of
// descriptors allows, so that their subdirectories and later the facts of
// their files can be opened relative to them. A thread that uses a kept
// handle pins it (PinnedDirectory), and a pinned handle is never closed
// under it; when the budget needs room, the least recently used handle
// nobody has pinned is closed, the roots' too. What the cache always knows
// of a drive's root is its path and which directory it led to: a root
// whose handle was let go is opened again from its path, and only while
// the path still leads to that directory.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "model/file_identity.h"
#include "model/file_table.h"
#include "walk/brief_mutex.h"
#include "walk/descriptor_budget.h"
#include "walk/directory_search.h"

namespace vorlex {

class HandleCache;

// A kept handle, pinned while this lives.
class PinnedDirectory {
 public:
  PinnedDirectory() = default;
  PinnedDirectory(PinnedDirectory&& other) noexcept { *this = std::move(other); }
  PinnedDirectory& operator=(PinnedDirectory&& other) noexcept;
  PinnedDirectory(const PinnedDirectory&) = delete;
  PinnedDirectory& operator=(const PinnedDirectory&) = delete;
  ~PinnedDirectory() { Unpin(); }

  bool valid() const { return handle_ >= 0; }
  explicit operator bool() const { return valid(); }
  DirectoryHandle get() const { return handle_; }
  void Unpin();

 private:
  friend class HandleCache;
  PinnedDirectory(HandleCache& cache, std::uint32_t dir, DirectoryHandle handle)
      : cache_(&cache), dir_(dir), handle_(handle) {}

  HandleCache* cache_ = nullptr;
  std::uint32_t dir_ = 0;
  DirectoryHandle handle_ = -1;
};

// A directory's handle for a while: a kept one pinned, or one opened for
// this use and closed when this goes; or the errno value of why there is
// none. Says which kept handle it was reached from.
class HeldDirectory {
 public:
  HeldDirectory() = default;
  static HeldDirectory Failed(int error) {
    HeldDirectory failed;
    failed.own_ = OpenDirectory::Failed(error);
    return failed;
  }

  bool valid() const { return pin_.valid() || own_.valid(); }
  explicit operator bool() const { return valid(); }
  DirectoryHandle get() const { return pin_.valid() ? pin_.get() : own_.get(); }
  int error() const { return valid() ? 0 : own_.error(); }
  // The directory it is a handle of.
  std::uint32_t Directory() const { return dir_; }
  // The directory whose handle it was reached from: itself or an ancestor.
  std::uint32_t base() const { return base_; }
  // Whether that was a handle kept since the walk (which may have moved
  // with its directory since), not one opened again from a root's path.
  bool base_kept() const { return base_kept_; }
  // The handle as one of its own, when it was opened for this use.
  OpenDirectory TakeOwn() { return std::move(own_); }

 private:
  friend class HandleCache;
  PinnedDirectory pin_;
  OpenDirectory own_;
  std::uint32_t dir_ = 0;
  std::uint32_t base_ = 0;
  bool base_kept_ = false;
};

// The tree of directories a cache's numbers stand for, as Reach climbs it:
// each directory's parent, and the names from a directory `base` down to
// `dir`, each after a "/".
struct DirectoryTree {
  std::function<std::uint32_t(std::uint32_t dir)> parent_of;
  std::function<void(std::uint32_t base, std::uint32_t dir, std::string& out)> path_below;

  // The directories of a walk's table.
  static DirectoryTree Of(const FileTable& table) {
    return {[&table](std::uint32_t dir) { return table.directory(dir).parent; },
            [&table](std::uint32_t base, std::uint32_t dir, std::string& out) {
              table.AppendPathBelow(base, dir, out);
            }};
  }
};

class HandleCache {
 public:
  // Kept handles take their descriptors from `budget`, which may close any
  // of them that nobody has pinned.
  HandleCache(DirectorySearch& search, DescriptorBudget& budget);
  ~HandleCache();
  HandleCache(const HandleCache&) = delete;
  HandleCache& operator=(const HandleCache&) = delete;

  DirectorySearch& search() { return search_; }
  DescriptorBudget& budget() { return budget_; }

  // Directory `dir` is a drive's root, which the search opened at `path` as
  // `identity` (unknown: the path is taken as it leads). Before the walk's
  // threads start.
  void AddRoot(std::uint32_t dir, std::string path, FileIdentity identity);
  bool IsRoot(std::uint32_t dir) const;

  // From now on, watches for directories moved (MoveWatch) on the file
  // system of each root given to WatchRoot, where the search can watch and
  // the budget has a descriptor to spare for it. Before the roots open.
  void StartWatch();
  void WatchRoot(DirectoryHandle root);
  // Whether no directory moved since StartWatch, so that every kept handle
  // is still where the walk found its directory; false without a watch.
  bool NothingMoved();

  // Keeps `handle` as directory `dir`'s, unless `dir` has one already; then
  // `handle` stays with the caller. Returns whether it was taken. Where the
  // budget is overdrawn, kept handles are let go until it is not, this one
  // last.
  bool Keep(std::uint32_t dir, OpenDirectory& handle);
  // Keep for the directories `first_dir` to `first_dir` + `count` - 1, under
  // one lock: handle_of(k) is the handle of the k-th.
  template <typename HandleOf>
  void KeepRun(std::uint32_t first_dir, std::size_t count, HandleOf handle_of) {
    if (count == 0) return;
    std::lock_guard lock(mutex_);
    for (std::size_t k = 0; k < count; ++k) {
      KeepLocked(first_dir + static_cast<std::uint32_t>(k), handle_of(k));
    }
  }
  // The kept handle of `dir`, pinned; not valid when it has none.
  PinnedDirectory Pin(std::uint32_t dir);
  // Takes `dir`'s kept handle out of the cache, to the caller.
  OpenDirectory Take(std::uint32_t dir);
  // The root `dir` opened again from its path: EBADF for no root, ESTALE
  // when the path leads to another directory now. Not kept.
  OpenDirectory OpenRootAgain(std::uint32_t dir, const DescriptorWait& wait);

  // A handle of `dir`: its kept one pinned, or opened from its nearest
  // ancestor whose handle is kept (or from its root's path). This is where
  // a directory whose handle was let go is found again, for the walk and
  // for every read after it.
  HeldDirectory Reach(std::uint32_t dir, const DirectoryTree& tree, const DescriptorWait& wait);
  // What Reach would open `dir` from, with nothing opened below it: the
  // nearest kept handle at or above `dir`, pinned, or its root's opened
  // again from its path. Its Directory() is that directory.
  HeldDirectory ReachBase(std::uint32_t dir, const DirectoryTree& tree, const DescriptorWait& wait);

  // Closes every kept handle nobody has pinned but the roots'.
  void ReleaseBelowRoots();
  // Directory d becomes directory number[d]; those not numbered (past the
  // end of `number`) are let go and forgotten.
  void Renumber(const std::vector<std::uint32_t>& number, std::size_t directories);
  // Closes every handle, the work shared out by `parallel`: a large drive
  // leaves tens of thousands open. None may be pinned.
  void CloseAll(ParallelFor& parallel);
  // How many handles are kept now.
  std::size_t kept();

  // Closes up to `count` (at most kMostLetGo) of the least recently used
  // handles nobody has pinned, giving their descriptors back to the budget;
  // returns how many. For the budget.
  static constexpr std::size_t kMostLetGo = 64;
  std::size_t LetGo(std::size_t count);

 private:
  friend class PinnedDirectory;
  static constexpr std::uint32_t kNone = UINT32_MAX;
  struct Entry {
    DirectoryHandle handle = -1;
    std::uint32_t pins = 0;
    // Neighbours in the list of handles nobody has pinned, least recently
    // used first.
    std::uint32_t older = kNone;
    std::uint32_t newer = kNone;
  };
  struct Root {
    std::string path;
    FileIdentity identity;
  };

  void Unpin(std::uint32_t dir);
  // One attempt of OpenRootAgain, Reach and ReachBase (see OpenOnce).
  OpenDirectory OpenRootOnce(std::uint32_t dir, bool overdraw);
  HeldDirectory ReachOnce(std::uint32_t dir, const DirectoryTree& tree, bool overdraw);
  HeldDirectory BaseOnce(std::uint32_t dir, const DirectoryTree& tree, bool overdraw);
  // The root `dir`: its kept handle pinned, or opened again from its path
  // (and kept, pinned, when nobody kept one meanwhile).
  HeldDirectory HoldRoot(std::uint32_t dir, bool overdraw);
  // Under the lock: the list of unpinned handles.
  void Link(std::uint32_t dir);
  void Unlink(std::uint32_t dir);
  void CloseLocked(std::uint32_t dir);
  // Under the lock: an entry for `dir` in the table.
  void MakeRoomFor(std::uint32_t dir);
  // Keep, under the lock.
  bool KeepLocked(std::uint32_t dir, OpenDirectory& handle);
  // Closes `handles`, taken out of the cache, many to a call, and gives
  // their descriptors back to the budget.
  void CloseTaken(std::span<const DirectoryHandle> handles);
  // The root `dir`'s place in roots_, or kNone.
  std::uint32_t RootIndex(std::uint32_t dir) const;

  DirectorySearch& search_;
  DescriptorBudget& budget_;
  BriefMutex mutex_;
  std::vector<Entry> entries_;  // by directory
  // The roots' directories, ascending, and what is known of each root, in
  // the same order: set before the walk (and renumbered after it, alone),
  // read without the lock.
  std::vector<std::uint32_t> root_dirs_;
  std::vector<Root> roots_;
  std::uint32_t oldest_ = kNone;
  std::uint32_t newest_ = kNone;
  std::size_t kept_ = 0;
  std::unique_ptr<MoveWatch> watch_;  // with a descriptor of the budget
};

// Opens the directory at `path` (names joined by "/") below `base` within
// `budget`, as OpenOnce does. A path too long for one system call is opened
// a piece at a time, each piece relative to the one before, so no depth is
// out of reach.
OpenDirectory OpenBelow(DirectorySearch& search, DescriptorBudget& budget, bool overdraw,
                        DirectoryHandle base, const std::string& path);

}  // namespace vorlex
