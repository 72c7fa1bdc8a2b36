// MemoryDirectorySearch: a directory search over a tree held in memory.
//
// Tests use it for what a real file system cannot easily show: any attribute
// word on any entry (17, 18, 20, 48, 0x410, ...), directories that fail to
// open or stop part-way, and a record of which directories were listed.
// Entries come in byte-wise order of their names, as from the POSIX search.
#pragma once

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
  // `root_path` is what OpenRoot must be given.
  explicit MemoryDirectorySearch(std::string root_path = "/");
  ~MemoryDirectorySearch() override;

  // Paths are relative to the root, "/"-separated ("Data/Photos"); missing
  // parents are made as plain directories. An entry added twice is replaced.
  // Any entry whose attribute word has the directory bit can be listed.
  void AddDirectory(std::string_view path, std::int32_t attr = kAttrDirectory,
                    std::int64_t size = 0, std::int64_t time = 0);
  void AddFile(std::string_view path, std::int64_t size = 0, std::int64_t time = 0,
               std::int32_t attr = kAttrArchive);
  // Opening the directory at `path` ("" for the root) fails with `error`.
  void FailOpen(std::string_view path, int error);
  // The listing of `path` fails with EIO after `count` entries.
  void StopAfter(std::string_view path, std::size_t count);

  // Paths of the directories listed, in the order their listings started,
  // as the walk names them: "/" for the root, "/a/b" below it. With several
  // threads the order is theirs.
  std::vector<std::string> listed() const;
  // Every listing asked for, also those that failed, named the same way.
  std::vector<std::string> attempted() const;

  int OpenRoot(std::string_view root_path) override;
  int List(std::string_view path, DirectoryListing& out, ParallelFor& parallel) override;

 private:
  struct Node;
  Node* Find(std::string_view path, bool create_parents);
  Node* Put(std::string_view path, std::int32_t attr, std::int64_t size, std::int64_t time);

  std::string root_path_;
  std::unique_ptr<Node> root_;
  bool root_open_ = false;
  mutable std::mutex mutex_;
  std::vector<std::string> listed_;
  std::vector<std::string> attempted_;
};

}  // namespace vorlex::test
