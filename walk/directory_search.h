// DirectorySearch: the file system as the walk sees it.
//
// The walk opens directories one name at a time, each relative to its
// parent's open handle (so no path length limits how deep it goes, and no
// link or other mount is ever crossed), lists each directory's names and
// kinds, and reads the size and time of a file only when asked. The POSIX
// search reads a real file system; tests use one held in memory, which can
// show kinds, failures and races a real file system cannot be made to.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

#include "model/file_contents.h"
#include "model/file_facts.h"
#include "model/scan_request.h"
#include "walk/task_pool.h"

namespace vorlex {

// What an entry is to the walk. Only a Directory is entered; every other
// kind is recorded as a file.
enum class EntryKind : std::uint8_t {
  File,        // not a directory: a regular file, a fifo, a socket, a device
  Directory,   // a directory the walk may enter
  Link,        // a symbolic link, never followed
  Hidden,      // a directory whose name begins with ".": not entered
  MountPoint,  // a directory where another mount begins: not entered
};

// What the walk recorded a file as: a file (regular, a link, or what else
// is not a directory), or a directory it did not enter (hidden, a mount
// point). Its facts are read only while it is still that.
enum class RecordedAs : std::uint8_t { File, Directory };

// One entry of a listing; its name lives in the listing's name buffer,
// followed by a NUL.
struct ListedEntry {
  std::uint32_t name_offset = 0;
  std::uint32_t name_length = 0;
  EntryKind kind = EntryKind::File;
  // The inode the listing gave (0 when it gave none): a hint, which some
  // file systems give otherwise than for the file itself.
  std::uint64_t inode = 0;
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
  // The name with its NUL, for system calls.
  const char* CNameOf(const ListedEntry& entry) const { return names.data() + entry.name_offset; }
  void clear() {
    names.clear();
    entries.clear();
  }
  // Appends an entry.
  void Add(std::string_view name, EntryKind kind, std::uint64_t inode = 0);
  // Puts the entries in byte-wise order of their names.
  void SortByName();
};

// What reading a file's bytes takes besides the file: a buffer reused from
// file to file (a fresh one per file costs page faults that dwarf the
// reads), a count of the bytes read, shared by every reader of one Digest,
// and the stop, looked at between buffers.
struct ContentReader {
  std::span<char> buffer;
  std::atomic<std::int64_t>* bytes_read = nullptr;
  std::stop_token stop;
};

// A directory opened by a search: a descriptor for the POSIX search. Not
// negative; a failed open returns minus an errno value instead. Only the
// search and the types that own handles (OpenDirectory, HandleCache in
// descriptor_budget.h and handle_cache.h) see one bare: everything else
// holds one of those.
using DirectoryHandle = int;

// Whether any directory of the watched file systems was moved or removed,
// or any mount made or taken away, since the watch began. While none was,
// every directory a walk begun after it found is still where it was found,
// and a kept handle needs no look at its name to prove it.
class MoveWatch {
 public:
  virtual ~MoveWatch() = default;
  // Watches the file system of the open directory `dir` as well; false
  // when it cannot, after which the watch tells nothing.
  virtual bool Add(DirectoryHandle dir) = 0;
  // True only when nothing of the kind happened since the watch began (and
  // the watch saw all that did); once false, false for good.
  virtual bool NothingMoved() = 0;
};

class DirectorySearch {
 public:
  virtual ~DirectorySearch() = default;

  // Opens the directory at `path` as the root of a drive (following a link
  // at the path itself: the user chose that path). Returns its handle, or
  // minus the errno value; `identity` gets which directory it is.
  virtual DirectoryHandle OpenRoot(std::string_view path, FileIdentity& identity) = 0;

  // Opens the directory at `path` (one name or several joined by "/",
  // NUL-terminated, shorter than PATH_MAX) below the open directory
  // `parent`. Never follows a symbolic link (-ELOOP) and never crosses into
  // another mount, be it another file system or a bind mount (-EXDEV).
  // Returns its handle, or minus the errno value (-ENOTDIR for what is not a
  // directory, -ENOENT for what is gone).
  virtual DirectoryHandle Open(DirectoryHandle parent, const char* path) = 0;

  virtual void Close(DirectoryHandle handle) = 0;
  // Open for each of `paths` in turn, `out[i]` the answer for `paths[i]`;
  // a search may make the calls together. Where it throws, it has closed
  // what it opened.
  virtual void OpenEach(DirectoryHandle parent, std::span<const char* const> paths,
                        std::span<DirectoryHandle> out);
  // Close for each of `handles`; a search may make the calls together.
  virtual void CloseEach(std::span<const DirectoryHandle> handles);

  // Whether opening the directory `name` of `parent` would cross into
  // another mount (Open would give -EXDEV), found without opening it for
  // reading and also when no descriptor is left: for directories the walk
  // records but does not enter, or cannot open yet.
  virtual bool CrossesMount(DirectoryHandle parent, const char* name) = 0;

  // Whether its listings have been waiting for the disk (the drive is not
  // in the kernel's caches), as far as the search can tell; once true, true
  // for good.
  virtual bool WaitsForDisk() const { return false; }

  // Replaces `out` with the entries of the open directory `dir`, each with
  // its kind: File, Directory or Link (the walk decides Hidden and
  // MountPoint). An entry whose kind cannot be learnt (it vanished) is left
  // out. Returns 0, or the errno value when reading failed part way (`out`
  // holds what was read before). Several threads may list at once;
  // `parallel` lets a large directory share work with them.
  virtual int List(DirectoryHandle dir, DirectoryListing& out, ParallelFor& parallel) = 0;

  // The size and last-write time of the entry `name` (NUL-terminated) of the
  // open directory `dir`, and which file of what kind it is, without
  // following a link. `name` may also be a path below `dir` ("a/b/name")
  // through directories the walk entered, followed as it leads now: for a
  // caller that knows none of them moved since. Returns 0 or the errno
  // value. What was `recorded` as a file has facts to show only while it is
  // a regular file or a link: EISDIR when it is a directory now, ENXIO when
  // a fifo, socket or device; what was recorded as a directory, only while
  // it is one (ENOTDIR).
  virtual int ReadFacts(DirectoryHandle dir, const char* name, RecordedAs recorded,
                        FileFacts& out, FileOrigin& origin) = 0;

  // Which file the entry `name` of the open directory `dir` is, without
  // following a link; with `name` "", which directory `dir` itself is (it
  // may have moved since it was opened). Returns 0 or the errno value.
  virtual int Identify(DirectoryHandle dir, const char* name, FileIdentity& identity) = 0;

  // A watch of the moves of directories, holding one descriptor while it
  // lives; null where the search cannot watch (then every kept handle is
  // checked before it serves).
  virtual std::unique_ptr<MoveWatch> WatchMoves();

  // Digests the entry `name` of the open directory `dir` as `request` asks
  // (ContentSource::Digest), the answer in `request`, using the reader's
  // buffer and adding the bytes it reads to its count. A search that holds
  // no contents answers EOPNOTSUPP.
  virtual void ReadContent(DirectoryHandle dir, const char* name, ContentRequest& request,
                           ContentReader& reader);
};

}  // namespace vorlex
