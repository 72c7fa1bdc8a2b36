#include "walk/handle_cache.h"

#include <algorithm>
#include <cerrno>
#include <utility>

namespace vorlex {

HandleCache::HandleCache(DirectorySearch& search, std::size_t capacity)
    : search_(search), capacity_(capacity) {}

HandleCache::~HandleCache() {
  for (const Entry& entry : entries_) {
    if (entry.handle >= 0) search_.Close(entry.handle);
  }
}

void HandleCache::AddRoot(std::uint32_t dir, std::string path, FileIdentity identity) {
  std::lock_guard lock(mutex_);
  if (dir >= entries_.size()) entries_.resize(dir + 1);
  entries_[dir].root = static_cast<std::uint32_t>(roots_.size());
  roots_.push_back({std::move(path), identity});
}

bool HandleCache::IsRoot(std::uint32_t dir) {
  std::lock_guard lock(mutex_);
  return dir < entries_.size() && entries_[dir].root != kNoRoot;
}

bool HandleCache::Keep(std::uint32_t dir, DirectoryHandle handle) {
  std::lock_guard lock(mutex_);
  if (kept_ >= capacity_) return false;
  if (dir >= entries_.size()) entries_.resize(dir + 1);
  Entry& entry = entries_[dir];
  if (entry.handle >= 0) return false;
  entry.handle = handle;
  ++kept_;
  return true;
}

DirectoryHandle HandleCache::Pin(std::uint32_t dir) {
  std::lock_guard lock(mutex_);
  if (dir >= entries_.size() || entries_[dir].handle < 0) return -1;
  ++entries_[dir].pins;
  return entries_[dir].handle;
}

void HandleCache::Unpin(std::uint32_t dir) {
  std::lock_guard lock(mutex_);
  if (dir < entries_.size() && entries_[dir].pins > 0) --entries_[dir].pins;
}

HandleCache::Held HandleCache::HoldRoot(std::uint32_t dir) {
  Held held;
  held.dir = dir;
  const Root* root = nullptr;
  {
    std::lock_guard lock(mutex_);
    if (dir >= entries_.size() || entries_[dir].root == kNoRoot) {
      held.handle = -EBADF;
      return held;
    }
    Entry& entry = entries_[dir];
    if (entry.handle >= 0) {
      ++entry.pins;
      held.handle = entry.handle;
      held.pinned = true;
      return held;
    }
    root = &roots_[entry.root];
  }
  // Its handle was given back: the path may lead elsewhere now (the drive
  // unmounted, the directory renamed and another put in its place), and
  // then nothing of the root is read through it.
  FileIdentity identity;
  held.handle = search_.OpenRoot(root->path, identity);
  if (held.handle < 0) return held;
  if (!(identity == root->identity)) {
    search_.Close(held.handle);
    held.handle = -ESTALE;
    return held;
  }
  std::lock_guard lock(mutex_);
  Entry& entry = entries_[dir];
  if (entry.handle < 0 && kept_ < capacity_) {
    entry.handle = held.handle;
    entry.pins = 1;
    ++kept_;
    held.pinned = true;
  }
  return held;
}

void HandleCache::LetGo(const Held& held) {
  if (held.handle < 0) return;
  if (held.pinned) {
    Unpin(held.dir);
  } else {
    search_.Close(held.handle);
  }
}

std::size_t HandleCache::Release(std::size_t count) {
  std::lock_guard lock(mutex_);
  // The roots' last: every other directory is opened again from one of them.
  const std::size_t closed = ReleaseLocked(count, false);
  return closed > 0 ? closed : ReleaseLocked(count, true);
}

void HandleCache::ReleaseBelowRoots() {
  std::lock_guard lock(mutex_);
  ReleaseLocked(SIZE_MAX, false);
}

std::size_t HandleCache::ReleaseLocked(std::size_t count, bool with_roots) {
  std::size_t closed = 0;
  // Round the table, so that what is given back is spread over it.
  for (std::size_t seen = 0; seen < entries_.size() && closed < count; ++seen) {
    if (next_release_ >= entries_.size()) next_release_ = 0;
    Entry& entry = entries_[next_release_++];
    if (entry.handle < 0 || entry.pins > 0 || (entry.root != kNoRoot && !with_roots)) continue;
    search_.Close(std::exchange(entry.handle, -1));
    --kept_;
    ++closed;
  }
  return closed;
}

void HandleCache::CloseAll(ParallelFor& parallel) {
  std::lock_guard lock(mutex_);
  parallel.Run(entries_.size(), 4096, [this](std::size_t begin, std::size_t end) {
    for (std::size_t d = begin; d < end; ++d) {
      if (entries_[d].handle >= 0) search_.Close(std::exchange(entries_[d].handle, -1));
    }
  });
  kept_ = 0;
}

void HandleCache::Renumber(const std::vector<std::uint32_t>& number, std::size_t directories) {
  std::lock_guard lock(mutex_);
  std::vector<Entry> renumbered(directories);
  for (std::size_t d = 0; d < entries_.size(); ++d) {
    Entry& entry = entries_[d];
    if (d < number.size() && number[d] < directories) {
      renumbered[number[d]] = entry;
    } else if (entry.handle >= 0) {
      search_.Close(entry.handle);
      --kept_;
    }
  }
  entries_ = std::move(renumbered);
  next_release_ = 0;
}

DirectoryHandle OpenBelow(DirectorySearch& search, DirectoryHandle base, const std::string& path) {
  // PATH_MAX counts the terminating NUL.
  constexpr std::size_t kLongestPiece = 4095;
  if (path.size() <= kLongestPiece) return search.Open(base, path.c_str());
  DirectoryHandle handle = base;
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
    const DirectoryHandle next = search.Open(handle, piece.c_str());
    if (handle != base) search.Close(handle);
    if (next < 0) return next;
    handle = next;
    begin = end + 1;
  }
  return handle;
}

}  // namespace vorlex
