// MemoryDirectorySearch: a directory search over a tree held in memory.
//
// Tests use it for what a real file system cannot easily show: mount points
// without mounting, files that vanish between the walk and the reading of
// their facts, directories that fail to open or stop part-way, directories
// moved away with their handles open, and a record of what was opened,
// listed and read, and of the handles left open.
// Entries come in byte-wise order of their names, as from the POSIX search.
#pragma once

#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "walk/directory_search.h"

namespace vorlex::test {

class MemoryDirectorySearch : public DirectorySearch {
 public:
  // `root_path` is what OpenRoot must be given (a trailing "/" or not).
  explicit MemoryDirectorySearch(std::string root_path = "/");
  ~MemoryDirectorySearch() override;

  // Paths are relative to the root, "/"-separated ("Data/Photos"); missing
  // parents are made as plain directories. An entry added twice is replaced.
  // A directory may be a MountPoint (opening it gives EXDEV; its facts and
  // its own entries are those given here).
  void AddDirectory(std::string_view path, EntryKind kind = EntryKind::Directory,
                    std::int64_t size = 0, std::int64_t time = 0);
  // A file may be a Link too.
  void AddFile(std::string_view path, std::int64_t size = 0, std::int64_t time = 0,
               EntryKind kind = EntryKind::File);
  // Opening the directory at `path` fails with `error` ("" for the root).
  void FailOpen(std::string_view path, int error);
  // The listing of `path` fails with EIO after `count` entries.
  void StopAfter(std::string_view path, std::size_t count);
  // Reading the facts of the entry at `path` fails with `error`, as for a
  // file removed after the walk.
  void FailFacts(std::string_view path, int error);
  // Moves the entry at `path` out of the tree, as to a place outside the
  // root: its open handles still work, its path leads nowhere. Between a
  // walk and the reading of its facts, not while threads look.
  void MoveOut(std::string_view path);
  // Moves the entry at `path` out of the tree (MoveOut) once the facts of
  // the entry at `trigger` are read: while a read goes on, on one thread.
  void MoveOutWhenRead(std::string_view trigger, std::string_view path);
  // From now on, WatchMoves gives a watch that sees every MoveOut.
  void LetWatch() { watchable_ = true; }
  // From now on, the search says it waits for the disk, as on a drive
  // that is not in the kernel's caches.
  void WaitForDisk() { waits_for_disk_ = true; }

  // Paths of the directories listed, in the order their listings started,
  // as the walk names them: "/" for the root, "/a/b" below it. With several
  // threads the order is theirs.
  std::vector<std::string> listed() const;
  // Every directory an open was asked for, also those that failed, named
  // the same way, in the order asked.
  std::vector<std::string> attempted() const;
  // The entries whose facts were read.
  std::vector<std::string> facts_read() const;
  // How many facts were read through a path below the handle given.
  int read_below() const {
    std::lock_guard lock(mutex_);
    return read_below_;
  }
  // How many times Identify was asked.
  int identified() const { return identified_.load(); }
  // Handles open now, and the most open at once.
  int open_handles() const { return open_handles_.load(); }
  int most_open_handles() const { return most_open_handles_.load(); }

  DirectoryHandle OpenRoot(std::string_view path, FileIdentity& identity) override;
  DirectoryHandle Open(DirectoryHandle parent, const char* name) override;
  void Close(DirectoryHandle handle) override;
  bool CrossesMount(DirectoryHandle parent, const char* name) override;
  int List(DirectoryHandle dir, DirectoryListing& out, ParallelFor& parallel) override;
  int ReadFacts(DirectoryHandle dir, const char* name, RecordedAs recorded, FileFacts& out,
                FileOrigin& origin) override;
  int Identify(DirectoryHandle dir, const char* name, FileIdentity& identity) override;
  std::unique_ptr<MoveWatch> WatchMoves() override;
  bool WaitsForDisk() const override { return waits_for_disk_.load(); }

 private:
  struct Node;
  Node* Find(std::string_view path, bool create_parents);
  Node* Put(std::string_view path, EntryKind kind, std::int64_t size, std::int64_t time);
  const Node* NodeOf(DirectoryHandle handle) const;
  DirectoryHandle NewHandle(const Node* node);

  std::string root_path_;
  std::unique_ptr<Node> root_;
  std::vector<std::unique_ptr<Node>> moved_out_;
  mutable std::mutex mutex_;
  std::vector<const Node*> handles_;  // by handle; null when closed
  std::vector<std::string> listed_;
  std::vector<std::string> attempted_;
  std::vector<std::string> facts_read_;
  std::string move_trigger_;  // MoveOutWhenRead's
  std::string move_path_;
  int read_below_ = 0;
  bool watchable_ = false;
  std::atomic<bool> waits_for_disk_{false};
  std::atomic<int> moves_{0};
  std::atomic<int> identified_{0};
  std::atomic<int> open_handles_{0};
  std::atomic<int> most_open_handles_{0};
};

}  // namespace vorlex::test
