#include "walk/handle_cache.h"

#include <algorithm>
#include <utility>

namespace vorlex {

HandleCache::HandleCache(DirectorySearch& search, std::size_t capacity)
    : search_(search), capacity_(capacity) {}

HandleCache::~HandleCache() {
  for (const Entry& entry : entries_) {
    if (entry.handle >= 0) search_.Close(entry.handle);
  }
}

bool HandleCache::Keep(std::uint32_t dir, DirectoryHandle handle, bool lasting) {
  std::lock_guard lock(mutex_);
  if (!lasting && kept_ >= capacity_) return false;
  if (dir >= entries_.size()) entries_.resize(dir + 1);
  Entry& entry = entries_[dir];
  if (entry.handle >= 0) return false;
  entry.handle = handle;
  entry.lasting = lasting;
  if (!lasting) ++kept_;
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

std::size_t HandleCache::Release(std::size_t count) {
  std::lock_guard lock(mutex_);
  std::size_t closed = 0;
  // Round the table, so that what is given back is spread over it.
  for (std::size_t seen = 0; seen < entries_.size() && closed < count; ++seen) {
    if (next_release_ >= entries_.size()) next_release_ = 0;
    Entry& entry = entries_[next_release_++];
    if (entry.handle < 0 || entry.pins > 0 || entry.lasting) continue;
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
    if (entry.handle < 0) continue;
    if (d < number.size() && number[d] < directories) {
      renumbered[number[d]] = entry;
    } else {
      search_.Close(entry.handle);
      if (!entry.lasting) --kept_;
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
