// DriveFacts: the facts of the files a walk recorded, read from the drive
// when they are asked for.
#pragma once

#include <memory>
#include <thread>

#include "model/file_contents.h"
#include "model/file_facts.h"
#include "walk/directory_search.h"
#include "walk/handle_cache.h"

namespace vorlex {

// Reads sizes and times with the search, relative to the directories the
// walk kept open; a directory it did not keep is opened from its nearest
// kept ancestor, or from its root's path while that still leads to the
// directory the walk opened (its files are unread with ESTALE otherwise).
// A kept handle serves only while its directory is still where the walk
// found it: its name under its parent still leads to it, and so on up to
// the root (or to a directory checked before in the same read); the files
// of a directory moved away are unread, with the error its name gives
// (ENOENT when it is gone, ESTALE when it leads to another directory), as
// when the directory had to be opened again by its path. So facts come
// from the scanned tree only, whatever the budget kept. While the cache's
// watch saw no directory move since the walk began, only the roots' paths
// are looked at, and the files of a directory not kept are read by their
// paths below its nearest kept ancestor, with nothing opened again; where
// one moved during a read, what was read through a directory no longer in
// place is unread after all.
// Runs of neighbouring directories are read on several threads. Once the
// facts are read, the handles below the roots close on a thread of their
// own while the caller goes on, unless contents are to be read too; the
// rest close when it goes.
class DriveFacts final : public FactsSource, public ContentSource {
 public:
  // `kept` holds handles by directory of the walk's table, and knows the
  // roots; `directory_files` are the files of the table that the walk saw
  // as directories (not entered), ascending. The search must outlive this.
  // With `contents`, the handles stay open after the facts for Digest.
  // `inodes` are the directories' inodes as their parents' listings gave
  // them (0 unknown), which spare most checks a look at the handle itself.
  DriveFacts(std::unique_ptr<HandleCache> kept, std::vector<std::uint32_t> directory_files,
             std::vector<std::uint64_t> inodes, unsigned threads, bool contents = false);
  ~DriveFacts() override;

  std::vector<UnreadFacts> Read(const FileTable& table, std::span<FactsOfFile> files,
                                std::span<FileOrigin> origins, const FactsProgress& progress,
                                std::stop_token stop) override;

  void Digest(const FileTable& table, std::span<ContentRequest> requests,
              const ContentProgress& progress, std::stop_token stop) override;

 private:
  class Places;

  std::unique_ptr<HandleCache> kept_;
  std::vector<std::uint32_t> directory_files_;
  std::vector<std::uint64_t> inodes_;
  unsigned threads_;
  bool contents_;
  std::thread releasing_;  // closes the handles a read has done with
};

}  // namespace vorlex
