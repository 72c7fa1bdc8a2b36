// DirectorySearch: lists one directory of the drive, whole.
//
// The walk hands out directories to several threads; each asks the search
// for one directory's entries by its path below the drive root and gets them
// all at once, sorted, with the facts the walk records. The POSIX search
// reads a real file system; tests use one held in memory, which can show
// attribute words and failures a real file system cannot.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace vorlex {

// Attribute words. A plain directory is exactly kAttrDirectory and is the
// only kind of entry the walk enters; a hidden directory (kAttrHidden added),
// a mount point (kAttrReparsePoint added) and everything that is not a
// directory (kAttrArchive: files, symbolic links, fifos, ...) are recorded as
// files.
inline constexpr std::int32_t kAttrHidden = 0x02;
inline constexpr std::int32_t kAttrDirectory = 0x10;
inline constexpr std::int32_t kAttrArchive = 0x20;
inline constexpr std::int32_t kAttrReparsePoint = 0x400;

// One entry of a listing; its name lives in the listing's name buffer.
struct ListedEntry {
  std::int64_t size = 0;  // bytes
  std::int64_t time = 0;  // last write, seconds since 1970 UTC
  std::size_t name_offset = 0;
  std::uint32_t name_length = 0;
  std::int32_t attr = 0;
};

// Every entry of one directory but "." and "..", in byte-wise order of the
// names. The names share one buffer, so a listing of many entries costs a
// few allocations, and a listing reused for the next directory none.
struct DirectoryListing {
  std::string names;
  std::vector<ListedEntry> entries;

  std::string_view NameOf(const ListedEntry& entry) const {
    return std::string_view(names).substr(entry.name_offset, entry.name_length);
  }
  void clear() {
    names.clear();
    entries.clear();
  }
  // Appends an entry (for searches that build listings by hand).
  void Add(std::string_view name, std::int32_t attr, std::int64_t size, std::int64_t time);
  // Puts the entries in byte-wise order of their names.
  void SortByName();
};

// Runs body(begin, end) over consecutive slices of [0, count), at most
// `slice` long, on the calling thread and on those of the walk that have
// nothing else to do; returns when every slice has run. The slices must not
// depend on each other, and must not throw.
using SliceBody = std::function<void(std::size_t begin, std::size_t end)>;
class ParallelFor {
 public:
  virtual ~ParallelFor() = default;
  virtual void Run(std::size_t count, std::size_t slice, const SliceBody& body) = 0;
};

// Runs every slice on the calling thread.
class SerialFor final : public ParallelFor {
 public:
  void Run(std::size_t count, std::size_t slice, const SliceBody& body) override;
};

class DirectorySearch {
 public:
  virtual ~DirectorySearch() = default;

  // Takes `root_path` as the drive root. Returns 0, or the errno value when
  // it cannot be opened as a directory.
  virtual int OpenRoot(std::string_view root_path) = 0;

  // Replaces `out` with the entries of the directory at `path` below the
  // root ("" for the root, "a/b" for b in a), never following a symbolic
  // link at any of its names. An entry whose type cannot be read (it
  // vanished) is left out. Returns 0, or the errno value when the directory
  // cannot be opened (`out` then holds nothing) or its reading failed part
  // way (`out` holds what was read before). Several threads may list at
  // once; `parallel` lets a large directory share its work with them.
  virtual int List(std::string_view path, DirectoryListing& out, ParallelFor& parallel) = 0;
};

}  // namespace vorlex
