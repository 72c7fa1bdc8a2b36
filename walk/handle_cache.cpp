#include "walk/handle_cache.h"

#include <algorithm>
#include <cerrno>
#include <new>
#include <span>
#include <utility>

#include "model/mapped_ahead.h"

namespace vorlex {

PinnedDirectory& PinnedDirectory::operator=(PinnedDirectory&& other) noexcept {
  if (this != &other) {
    Unpin();
    cache_ = other.cache_;
    dir_ = other.dir_;
    handle_ = std::exchange(other.handle_, -1);
  }
  return *this;
}

void PinnedDirectory::Unpin() {
  if (handle_ < 0) return;
  handle_ = -1;
  cache_->Unpin(dir_);
}

HandleCache::HandleCache(DirectorySearch& search, DescriptorBudget& budget)
    : search_(search), budget_(budget) {
  budget_.AddKeeper(*this);
}

HandleCache::~HandleCache() {
  budget_.RemoveKeeper(*this);
  if (watch_) {
    watch_.reset();
    budget_.Give();
  }
  // Many to a call where there is memory to list them; one each otherwise.
  std::vector<DirectoryHandle> handles;
  try {
    handles.reserve(kept_);
  } catch (const std::bad_alloc&) {
  }
  for (Entry& entry : entries_) {
    if (entry.handle < 0) continue;
    if (handles.size() < handles.capacity()) {
      handles.push_back(entry.handle);
    } else {
      search_.Close(entry.handle);
      budget_.Give();
    }
  }
  CloseTaken(handles);
}

void HandleCache::CloseTaken(std::span<const DirectoryHandle> handles) {
  search_.CloseEach(handles);
  for (std::size_t k = 0; k < handles.size(); ++k) budget_.Give();
}

void HandleCache::AddRoot(std::uint32_t dir, std::string path, FileIdentity identity) {
  std::lock_guard lock(mutex_);
  MakeRoomFor(dir);
  const auto at = std::upper_bound(root_dirs_.begin(), root_dirs_.end(), dir);
  roots_.insert(roots_.begin() + (at - root_dirs_.begin()), {std::move(path), identity});
  root_dirs_.insert(at, dir);
}

bool HandleCache::IsRoot(std::uint32_t dir) const {
  return std::binary_search(root_dirs_.begin(), root_dirs_.end(), dir);
}

void HandleCache::StartWatch() {
  // Where descriptors are this few, the walk needs every one.
  constexpr std::size_t kLeastToWatch = 64;
  if (watch_ || budget_.capacity() < kLeastToWatch || !budget_.TryTake()) return;
  watch_ = search_.WatchMoves();
  if (!watch_) budget_.Give();
}

void HandleCache::WatchRoot(DirectoryHandle root) {
  // A root that cannot be watched leaves the rest unwatched as well.
  if (watch_ && !watch_->Add(root)) {
    watch_.reset();
    budget_.Give();
  }
}

bool HandleCache::NothingMoved() { return watch_ && watch_->NothingMoved(); }

std::uint32_t HandleCache::RootIndex(std::uint32_t dir) const {
  const auto at = std::lower_bound(root_dirs_.begin(), root_dirs_.end(), dir);
  if (at == root_dirs_.end() || *at != dir) return kNone;
  return static_cast<std::uint32_t>(at - root_dirs_.begin());
}

void HandleCache::Link(std::uint32_t dir) {
  Entry& entry = entries_[dir];
  entry.older = newest_;
  entry.newer = kNone;
  if (newest_ != kNone) entries_[newest_].newer = dir;
  newest_ = dir;
  if (oldest_ == kNone) oldest_ = dir;
}

void HandleCache::Unlink(std::uint32_t dir) {
  Entry& entry = entries_[dir];
  (entry.older != kNone ? entries_[entry.older].newer : oldest_) = entry.newer;
  (entry.newer != kNone ? entries_[entry.newer].older : newest_) = entry.older;
  entry.older = entry.newer = kNone;
}

void HandleCache::CloseLocked(std::uint32_t dir) {
  Entry& entry = entries_[dir];
  Unlink(dir);
  search_.Close(std::exchange(entry.handle, -1));
  budget_.Give();
  --kept_;
}

bool HandleCache::Keep(std::uint32_t dir, OpenDirectory& handle) {
  std::lock_guard lock(mutex_);
  return KeepLocked(dir, handle);
}

void HandleCache::MakeRoomFor(std::uint32_t dir) {
  if (dir < entries_.size()) return;
  // A run of entries at a time, their pages mapped together, not one fault
  // after another under the lock every thread of a walk takes. Entries
  // past the last directory hold no handle, as a directory not kept.
  constexpr std::size_t kRun = kMapAhead / sizeof(Entry);
  ResizeMapped(entries_, std::max<std::size_t>(dir + 1, entries_.size() + kRun));
}

bool HandleCache::KeepLocked(std::uint32_t dir, OpenDirectory& handle) {
  if (!handle) return false;
  MakeRoomFor(dir);
  Entry& entry = entries_[dir];
  if (entry.handle >= 0) return false;
  entry.handle = handle.release();
  ++kept_;
  Link(dir);
  // Past the budget (taken when nothing could be let go): back within it,
  // the least recently used first, this one last.
  while (budget_.in_use() > budget_.capacity() && oldest_ != kNone) CloseLocked(oldest_);
  return true;
}

PinnedDirectory HandleCache::Pin(std::uint32_t dir) {
  std::lock_guard lock(mutex_);
  if (dir >= entries_.size() || entries_[dir].handle < 0) return {};
  Entry& entry = entries_[dir];
  if (entry.pins++ == 0) Unlink(dir);
  return PinnedDirectory(*this, dir, entry.handle);
}

void HandleCache::Unpin(std::uint32_t dir) {
  std::lock_guard lock(mutex_);
  Entry& entry = entries_[dir];
  if (--entry.pins == 0 && entry.handle >= 0) Link(dir);
}

OpenDirectory HandleCache::Take(std::uint32_t dir) {
  std::lock_guard lock(mutex_);
  if (dir >= entries_.size() || entries_[dir].handle < 0 || entries_[dir].pins > 0) return {};
  Unlink(dir);
  --kept_;
  return OpenDirectory(search_, budget_, std::exchange(entries_[dir].handle, -1));
}

OpenDirectory HandleCache::OpenRootAgain(std::uint32_t dir, const DescriptorWait& wait) {
  OpenDirectory opened;
  RetryWhileShort(wait, [&](bool overdraw) {
    opened = OpenRootOnce(dir, overdraw);
    return opened.error();
  });
  return opened;
}

OpenDirectory HandleCache::OpenRootOnce(std::uint32_t dir, bool overdraw) {
  Root root;
  {
    std::lock_guard lock(mutex_);
    const std::uint32_t index = RootIndex(dir);
    if (index == kNone) return OpenDirectory::Failed(EBADF);
    root = roots_[index];
  }
  // The path may lead elsewhere now (the drive unmounted, the directory
  // renamed and another put in its place), and then nothing of the root
  // is read through it.
  FileIdentity identity;
  OpenDirectory handle =
      OpenOnce(search_, budget_, overdraw, [&] { return search_.OpenRoot(root.path, identity); });
  if (handle && root.identity.Known() && !(identity == root.identity)) {
    return OpenDirectory::Failed(ESTALE);
  }
  return handle;
}

HeldDirectory HandleCache::HoldRoot(std::uint32_t dir, bool overdraw) {
  HeldDirectory held;
  held.base_ = dir;
  held.pin_ = Pin(dir);
  if (held.pin_) {
    held.base_kept_ = true;
    return held;
  }
  held.own_ = OpenRootOnce(dir, overdraw);
  if (!held.own_) return held;
  // Kept for later users too, and pinned at once: another thread may be
  // looking for a handle to let go.
  std::lock_guard lock(mutex_);
  Entry& entry = entries_[dir];
  if (entry.handle >= 0) return held;
  entry.handle = held.own_.release();
  entry.pins = 1;
  ++kept_;
  held.pin_ = PinnedDirectory(*this, dir, entry.handle);
  return held;
}

namespace {

// What once(overdraw) holds, tried again while descriptors are short
// (RetryWhileShort). Nothing is held between attempts: a thread that waits
// for descriptors keeps none pinned that others could use.
template <typename Once>
HeldDirectory HoldWhileShort(const DescriptorWait& wait, Once once) {
  HeldDirectory held;
  RetryWhileShort(wait, [&](bool overdraw) {
    held = HeldDirectory();
    held = once(overdraw);
    return held.error();
  });
  return held;
}

}  // namespace

HeldDirectory HandleCache::Reach(std::uint32_t dir, const DirectoryTree& tree,
                                 const DescriptorWait& wait) {
  return HoldWhileShort(wait, [&](bool overdraw) { return ReachOnce(dir, tree, overdraw); });
}

HeldDirectory HandleCache::ReachBase(std::uint32_t dir, const DirectoryTree& tree,
                                     const DescriptorWait& wait) {
  return HoldWhileShort(wait, [&](bool overdraw) { return BaseOnce(dir, tree, overdraw); });
}

HeldDirectory HandleCache::BaseOnce(std::uint32_t dir, const DirectoryTree& tree, bool overdraw) {
  // Up from `dir` to the nearest directory whose handle is kept, or to its
  // root, opened again from its path.
  HeldDirectory base;
  for (std::uint32_t d = dir;; d = tree.parent_of(d)) {
    base.pin_ = Pin(d);
    if (base.pin_) {
      base.base_kept_ = true;
    } else if (IsRoot(d)) {
      base = HoldRoot(d, overdraw);
    } else if (d == 0) {
      return HeldDirectory::Failed(EBADF);  // below no root: not this cache's tree
    } else {
      continue;
    }
    base.base_ = base.dir_ = d;
    return base;
  }
}

HeldDirectory HandleCache::ReachOnce(std::uint32_t dir, const DirectoryTree& tree, bool overdraw) {
  HeldDirectory base = BaseOnce(dir, tree, overdraw);
  if (!base || base.base_ == dir) {
    base.dir_ = dir;
    return base;
  }
  std::string path;
  tree.path_below(base.base_, dir, path);
  HeldDirectory held;
  held.dir_ = dir;
  held.base_ = base.base_;
  held.base_kept_ = base.base_kept_;
  held.own_ = OpenBelow(search_, budget_, overdraw, base.get(), path.substr(1));
  return held;
}

std::size_t HandleCache::LetGo(std::size_t count) {
  DirectoryHandle handles[kMostLetGo];
  std::size_t taken = 0;
  {
    std::lock_guard lock(mutex_);
    for (; taken < std::min(count, kMostLetGo) && oldest_ != kNone; ++taken) {
      const std::uint32_t dir = oldest_;
      Unlink(dir);
      handles[taken] = std::exchange(entries_[dir].handle, -1);
      --kept_;
    }
  }
  // Closed without the lock, which every user of a kept handle takes.
  CloseTaken(std::span(handles, taken));
  return taken;
}

void HandleCache::ReleaseBelowRoots() {
  // Taken out under the lock, closed without it, many to a call.
  std::vector<DirectoryHandle> handles;
  {
    std::lock_guard lock(mutex_);
    try {
      handles.reserve(kept_);
    } catch (const std::bad_alloc&) {
      // One each, then, under the lock.
    }
    for (std::uint32_t dir = oldest_; dir != kNone;) {
      const std::uint32_t next = entries_[dir].newer;
      if (IsRoot(dir)) {
        dir = next;
        continue;
      }
      if (handles.size() == handles.capacity()) {
        CloseLocked(dir);
      } else {
        Unlink(dir);
        handles.push_back(std::exchange(entries_[dir].handle, -1));
        --kept_;
      }
      dir = next;
    }
  }
  CloseTaken(handles);
}

std::size_t HandleCache::kept() {
  std::lock_guard lock(mutex_);
  return kept_;
}

void HandleCache::CloseAll(ParallelFor& parallel) {
  // Taken out under the lock, closed without it: the threads that close
  // them take locks of their own.
  std::vector<DirectoryHandle> handles;
  {
    std::lock_guard lock(mutex_);
    handles.reserve(kept_);
    for (Entry& entry : entries_) {
      if (entry.handle < 0) continue;
      handles.push_back(std::exchange(entry.handle, -1));
      entry.older = entry.newer = kNone;
    }
    oldest_ = newest_ = kNone;
    kept_ = 0;
  }
  parallel.Run(handles.size(), 4096, [&](std::size_t begin, std::size_t end) {
    CloseTaken(std::span(handles).subspan(begin, end - begin));
  });
}

void HandleCache::Renumber(const std::vector<std::uint32_t>& number, std::size_t directories) {
  std::lock_guard lock(mutex_);
  std::vector<Entry> renumbered = MappedVector<Entry>(directories);
  auto moved = [&](std::size_t d) { return d < number.size() && number[d] < directories; };
  for (std::size_t d = 0; d < entries_.size(); ++d) {
    Entry& entry = entries_[d];
    if (moved(d)) {
      renumbered[number[d]] = entry;
      renumbered[number[d]].older = renumbered[number[d]].newer = kNone;
    } else if (entry.handle >= 0) {
      search_.Close(entry.handle);
      budget_.Give();
      --kept_;
    }
  }
  // The list of unpinned handles in the same order, by the new numbers.
  std::vector<std::uint32_t> order;
  for (std::uint32_t d = oldest_; d != kNone; d = entries_[d].newer) {
    if (moved(d)) order.push_back(number[d]);
  }
  entries_ = std::move(renumbered);
  // The roots by their new numbers, ascending again.
  std::vector<std::pair<std::uint32_t, Root>> roots;
  for (std::size_t r = 0; r < root_dirs_.size(); ++r) {
    if (moved(root_dirs_[r])) roots.emplace_back(number[root_dirs_[r]], std::move(roots_[r]));
  }
  std::sort(roots.begin(), roots.end(),
            [](const auto& a, const auto& b) { return a.first < b.first; });
  root_dirs_.clear();
  roots_.clear();
  for (auto& [dir, root] : roots) {
    root_dirs_.push_back(dir);
    roots_.push_back(std::move(root));
  }
  oldest_ = newest_ = kNone;
  for (const std::uint32_t d : order) Link(d);
}

OpenDirectory OpenBelow(DirectorySearch& search, DescriptorBudget& budget, bool overdraw,
                        DirectoryHandle base, const std::string& path) {
  // PATH_MAX counts the terminating NUL.
  constexpr std::size_t kLongestPiece = 4095;
  if (path.size() <= kLongestPiece) {
    return OpenOnce(search, budget, overdraw, [&] { return search.Open(base, path.c_str()); });
  }
  OpenDirectory handle;
  std::string piece;
  for (std::size_t begin = 0; begin < path.size();) {
    // The longest run of whole names that fits; a name is at most 255
    // bytes, far less than a piece.
    std::size_t end = path.size();
    if (end - begin > kLongestPiece) {
      end = path.rfind('/', begin + kLongestPiece);
      if (end == std::string::npos || end <= begin) end = std::min(path.find('/', begin), path.size());
    }
    piece.assign(path, begin, end - begin);
    const DirectoryHandle from = handle ? handle.get() : base;
    OpenDirectory next =
        OpenOnce(search, budget, overdraw, [&] { return search.Open(from, piece.c_str()); });
    if (!next) return next;
    handle = std::move(next);
    begin = end + 1;
  }
  return handle;
}

}  // namespace vorlex
