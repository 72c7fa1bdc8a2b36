// HandleCache: directory handles a walk keeps open for later, by directory
// number.
//
// A walk keeps the handles of directories it listed, as far as its budget of
// descriptors allows, so that their subdirectories and later the facts of
// their files can be opened relative to them. A thread that uses a kept
// handle pins it, and a pinned handle is never closed under it; when
// descriptors run out, unpinned handles can be given back, the roots' too.
// What the cache always knows of a drive's root is its path and which
// directory it led to: a root whose handle was given back is opened again
// from its path, and only while the path still leads to that directory.
#pragma once

#include <cstddef>
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include "model/file_identity.h"
#include "walk/directory_search.h"

namespace vorlex {

class HandleCache {
 public:
  // Keeps at most `capacity` handles.
  HandleCache(DirectorySearch& search, std::size_t capacity);
  ~HandleCache();
  HandleCache(const HandleCache&) = delete;
  HandleCache& operator=(const HandleCache&) = delete;

  // Directory `dir` is a drive's root, which the search opened at `path` as
  // `identity`. Before the walk's threads start.
  void AddRoot(std::uint32_t dir, std::string path, FileIdentity identity);
  bool IsRoot(std::uint32_t dir);

  // Keeps `handle` as directory `dir`'s, if there is room. Returns whether
  // it was kept; the caller closes one that was not.
  bool Keep(std::uint32_t dir, DirectoryHandle handle);
  // The kept handle of `dir`, pinned, or -1 when it has none.
  DirectoryHandle Pin(std::uint32_t dir);
  void Unpin(std::uint32_t dir);

  // A handle of a root for a while.
  struct Held {
    // Minus the errno value when the root could not be opened again;
    // -ESTALE when its path leads to another directory now.
    DirectoryHandle handle = -1;
    std::uint32_t dir = 0;
    // Kept and pinned until LetGo; otherwise opened for this use only, and
    // closed by LetGo.
    bool pinned = false;
  };
  // The kept handle of the root `dir`, pinned; without one, the root opened
  // again from its path, kept when there is room.
  Held HoldRoot(std::uint32_t dir);
  void LetGo(const Held& held);

  // Closes up to `count` kept handles nobody has pinned, those below the
  // roots before the roots'; returns how many it closed.
  std::size_t Release(std::size_t count);
  // Closes every kept handle nobody has pinned but the roots'.
  void ReleaseBelowRoots();
  // Directory d becomes directory number[d]; those not numbered (past the
  // end of `number`) are given back and forgotten.
  void Renumber(const std::vector<std::uint32_t>& number, std::size_t directories);
  // Closes every handle, the work shared out by `parallel`: a large drive
  // leaves tens of thousands open. None may be pinned.
  void CloseAll(ParallelFor& parallel);

 private:
  struct Entry {
    DirectoryHandle handle = -1;
    std::uint32_t pins = 0;
    std::uint32_t root = kNoRoot;  // index in roots_
  };
  struct Root {
    std::string path;
    FileIdentity identity;
  };
  static constexpr std::uint32_t kNoRoot = UINT32_MAX;

  // Closes up to `count` unpinned handles, the roots' only `with_roots`.
  // Under the lock.
  std::size_t ReleaseLocked(std::size_t count, bool with_roots);

  DirectorySearch& search_;
  const std::size_t capacity_;
  std::mutex mutex_;
  std::vector<Entry> entries_;  // by directory
  std::vector<Root> roots_;     // set before the walk, read without the lock
  std::size_t kept_ = 0;
  std::size_t next_release_ = 0;
};

// Opens the directory at `path` (names joined by "/") below `base`. A path
// too long for one system call is opened a piece at a time, each piece
// relative to the one before, so no depth is out of reach. Returns the
// handle or minus the errno value.
DirectoryHandle OpenBelow(DirectorySearch& search, DirectoryHandle base, const std::string& path);

}  // namespace vorlex
