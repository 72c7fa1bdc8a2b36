// FileFacts: what is shown of a file besides its name and its path, and the
// sources the analysis reads them from.
//
// A walk reads names only: the facts of a file cost a system call each, and
// only the files that share a name are ever shown. So the analysis asks for
// the facts of the namesakes it found, once it has found them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <span>
#include <stop_token>
#include <vector>

#include "model/chunked_vector.h"
#include "model/file_identity.h"

namespace vorlex {

class FileTable;

struct FileFacts {
  std::int64_t size = 0;  // bytes (64-bit: a file over 4 GiB keeps its size)
  std::int64_t time = 0;  // last write, seconds since 1970 UTC; negative before
};

// A file whose facts are asked for (`file`), and where the answer goes.
// `directory` is the caller's: a source neither reads nor writes it.
struct FactsOfFile {
  std::uint32_t file = 0;
  std::uint32_t directory = 0;
  FileFacts facts;
};
static_assert(sizeof(FactsOfFile) == 24);

// A file whose facts could not be read: its place among the asked ones, and
// the errno value (it vanished since the walk, say).
struct UnreadFacts {
  std::size_t index = 0;
  int error = 0;
};

// Tells how many of the asked files have been read so far.
using FactsProgress = std::function<void(std::size_t read)>;

class FactsSource {
 public:
  virtual ~FactsSource() = default;

  // Reads the facts of `files` (files of `table`, ascending) into each one's
  // `facts`, and returns those it could not read, in ascending order.
  // `origins` is empty or as long as `files`: then each file's origin goes
  // to its place there (unknown where the source cannot tell). `progress`
  // is called now and then on the calling thread. Once `stop` is requested
  // the rest may be left unread.
  virtual std::vector<UnreadFacts> Read(const FileTable& table, std::span<FactsOfFile> files,
                                        std::span<FileOrigin> origins,
                                        const FactsProgress& progress, std::stop_token stop) = 0;
};

// Facts already known for every file of a table, by file number: for tables
// built by hand and for walks that had to read every file's facts anyway.
class StoredFacts final : public FactsSource {
 public:
  std::size_t size() const { return facts_.size(); }
  const FileFacts& operator[](std::size_t file) const { return facts_[file]; }
  FileFacts& operator[](std::size_t file) { return facts_[file]; }
  void push_back(const FileFacts& facts) { facts_.push_back(facts); }
  std::size_t reserved_bytes() const { return facts_.reserved_bytes(); }

  // Knows no origins: those asked for stay unknown.
  std::vector<UnreadFacts> Read(const FileTable& table, std::span<FactsOfFile> files,
                                std::span<FileOrigin> origins, const FactsProgress& progress,
                                std::stop_token stop) override;

 private:
  ChunkedVector<FileFacts> facts_;
};

}  // namespace vorlex
