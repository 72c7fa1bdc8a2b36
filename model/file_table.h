// FileTable: every file a walk recorded, in walk order, and the directories
// that hold them.
//
// It is the one place that holds the facts of a file: its directory, its
// exact name, its size in bytes and its last-write time. Everything shown of a
// file (its entry line, its size in KB, its date) is made from these when it
// is shown. A file is 24 bytes plus its name; a directory knows its parent,
// its name and the run of files it holds, so a file's path is found from its
// index alone.
//
// Walk order: each directory's files in byte-wise order of their names, then
// its subdirectories one after the other, each with its whole subtree.
// Directories are numbered in the order they were walked, the root 0, so the
// files of directory d are [first_file, first_file + file_count) and those
// runs follow each other.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "model/chunked_vector.h"
#include "model/name_arena.h"

namespace vorlex {

struct FileRecord {
  std::int64_t size = 0;  // bytes (64-bit: a file over 4 GiB keeps its size)
  std::int64_t time = 0;  // last write, seconds since 1970 UTC; negative before
  NameRef name = 0;
};
static_assert(sizeof(FileRecord) == 24);

struct Directory {
  NameRef name = 0;            // "" for the root
  std::uint32_t parent = 0;    // the root is its own parent
  std::uint32_t depth = 0;     // names between the root and the directory
  std::uint32_t first_file = 0;
  std::uint32_t file_count = 0;
};

using FileRecords = ChunkedVector<FileRecord>;

// A directory the walk found but could not list, and why.
struct UnreadDirectory {
  std::string path;  // below the root: "/a/b"
  int error = 0;     // errno value
};

class FileTable {
 public:
  // File and directory numbers are 32-bit.
  static constexpr std::size_t kMostFiles = 0xFFFFFFFE;

  // An empty table: the root alone, with no file.
  FileTable();
  FileTable(FileTable&&) noexcept = default;
  FileTable& operator=(FileTable&&) noexcept = default;

  // Takes over the parts a walk built. `directories` must be in walk order
  // (the root first) with runs of files that cover `records` in order; a
  // violation throws std::invalid_argument.
  FileTable(NameArena names, FileRecords records, std::vector<Directory> directories);

  std::size_t size() const { return records_.size(); }
  bool empty() const { return records_.empty(); }
  const FileRecord& operator[](std::size_t file) const { return records_[file]; }
  std::string_view Name(std::size_t file) const { return names_[records_[file].name]; }
  const char* NameAddress(std::size_t file) const { return names_.AddressOf(records_[file].name); }

  std::size_t directory_count() const { return directories_.size(); }
  const Directory& directory(std::uint32_t dir) const { return directories_[dir]; }
  std::string_view DirectoryName(std::uint32_t dir) const { return names_[directories_[dir].name]; }
  // The directory that holds `file`.
  std::uint32_t DirectoryOf(std::size_t file) const;
  // Appends the path of `dir` below the root: "" for the root, "/a/b" for b
  // in a; the names' exact bytes.
  void AppendDirectoryPath(std::uint32_t dir, std::string& out) const;

  // Bytes held, for memory accounting in benchmarks.
  std::size_t reserved_bytes() const;

 private:
  NameArena names_;
  FileRecords records_;
  std::vector<Directory> directories_;
};

// One table of the files of several drives, each under its own root
// directory: `drives[i].second` becomes a directory of the joined table's
// root named `drives[i].first` (its drive prefix without the leading "/",
// so that paths below the joined root are the drives' own full paths), its
// whole tree following, drive after drive.
FileTable JoinDrives(std::vector<std::pair<std::string, FileTable>> drives);

// Builds a FileTable in walk order, one directory after the other: for
// tests and for anything that lists its files in the order they are walked.
class FileTableBuilder {
 public:
  FileTableBuilder();
  // Starts the next directory in walk order, a subdirectory of `parent`; the
  // root (0) exists from the start. Returns its number.
  std::uint32_t AddDirectory(std::uint32_t parent, std::string_view name);
  // Appends a file to the directory started last.
  void AddFile(std::string_view name, std::int64_t size, std::int64_t time);
  // The finished table; the builder is left empty.
  FileTable Finish();

 private:
  NameArena names_;
  FileRecords records_;
  std::vector<Directory> directories_;
};

}  // namespace vorlex
