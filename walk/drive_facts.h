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
// Runs of neighbouring directories are read on several threads. Once the
// facts are read, the handles below the roots close on a thread of their
// own while the caller goes on, unless contents are to be read too; the
// rest close when it goes.
class DriveFacts final : public FactsSource, public ContentSource {
 public:
  // `kept` holds handles by directory of the walk's table, and knows the
  // roots. The search must outlive this. With `contents`, the handles stay
  // open after the facts for Digest.
  DriveFacts(DirectorySearch& search, std::unique_ptr<HandleCache> kept, unsigned threads,
             bool contents = false);
  ~DriveFacts() override;

  std::vector<UnreadFacts> Read(const FileTable& table, std::span<FactsOfFile> files,
                                std::span<FileOrigin> origins, const FactsProgress& progress,
                                std::stop_token stop) override;

  void Digest(const FileTable& table, std::span<ContentRequest> requests,
              const ContentProgress& progress, std::stop_token stop) override;

 private:
  // A handle of directory `dir` of `table`, and the kept ancestor it was
  // opened from (pinned until Done, when `pinned`).
  struct Opened {
    DirectoryHandle handle = -1;
    std::uint32_t base = 0;
    bool pinned = false;
    bool own = false;  // opened for this use, closed by Done
  };
  Opened Open(const FileTable& table, std::uint32_t dir, TaskPool& pool);
  void Done(const Opened& opened);

  DirectorySearch& search_;
  std::unique_ptr<HandleCache> kept_;
  unsigned threads_;
  bool contents_;
  std::thread releasing_;  // closes the handles a read has done with
};

}  // namespace vorlex
