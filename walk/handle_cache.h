// HandleCache: directory handles a walk keeps open for later, by directory
// number.
//
// A walk keeps the handles of directories it listed, as far as its budget of
// descriptors allows, so that their subdirectories and later the facts of
// their files can be opened relative to them. A thread that uses a kept
// handle pins it, and a pinned handle is never closed under it; when
// descriptors run out, unpinned handles can be given back.
#pragma once

#include <cstddef>
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include "walk/directory_search.h"

namespace vorlex {

class HandleCache {
 public:
  // Keeps at most `capacity` handles besides the lasting ones.
  HandleCache(DirectorySearch& search, std::size_t capacity);
  ~HandleCache();
  HandleCache(const HandleCache&) = delete;
  HandleCache& operator=(const HandleCache&) = delete;

  // Keeps `handle` as directory `dir`'s, if there is room; `lasting` ones
  // (the roots') are always kept and never given back. Returns whether it
  // was kept; the caller closes one that was not.
  bool Keep(std::uint32_t dir, DirectoryHandle handle, bool lasting = false);
  // The kept handle of `dir`, pinned, or -1 when it has none.
  DirectoryHandle Pin(std::uint32_t dir);
  void Unpin(std::uint32_t dir);
  // Closes up to `count` kept handles that are neither pinned nor lasting;
  // returns how many it closed.
  std::size_t Release(std::size_t count);
  // Directory d becomes directory number[d]; those not numbered (past the
  // end of `number`) are given back.
  void Renumber(const std::vector<std::uint32_t>& number, std::size_t directories);
  // Closes every handle, the work shared out by `parallel`: a large drive
  // leaves tens of thousands open. None may be pinned.
  void CloseAll(ParallelFor& parallel);

 private:
  struct Entry {
    DirectoryHandle handle = -1;
    std::uint32_t pins = 0;
    bool lasting = false;
  };

  DirectorySearch& search_;
  const std::size_t capacity_;
  std::mutex mutex_;
  std::vector<Entry> entries_;  // by directory
  std::size_t kept_ = 0;        // not lasting
  std::size_t next_release_ = 0;
};

// Opens the directory at `path` (names joined by "/") below `base`. A path
// too long for one system call is opened a piece at a time, each piece
// relative to the one before, so no depth is out of reach. Returns the
// handle or minus the errno value.
DirectoryHandle OpenBelow(DirectorySearch& search, DirectoryHandle base, const std::string& path);

}  // namespace vorlex
