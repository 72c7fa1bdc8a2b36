// FileTable: every file a walk recorded, in walk order, and the directories
// that hold them.
//
// It holds what a walk learns of a file from its directory's listing: the
// directory that holds it and its exact name. A file is 8 bytes plus its
// name; a directory knows its parent, its name and the run of files it
// holds, so a file's path is found from its index alone. Sizes and times are
// read later, for the files that are shown (model/file_facts.h).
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
#include <vector>

#include "model/chunked_vector.h"
#include "model/file_facts.h"
#include "model/name_arena.h"

namespace vorlex {

// No default member initializer: the record store allocates blocks for
// overwriting, and initializers would make every block's memory be written
// (and so held) at once, however few files a walk finds.
struct FileRecord {
  NameRef name;
};
static_assert(sizeof(FileRecord) == 8);

// Packed to 20 bytes (the name is read unaligned, which costs nothing on
// the machines this runs on): a table has one per directory, and a large
// drive has hundreds of thousands.
struct [[gnu::packed, gnu::aligned(4)]] Directory {
  NameRef name = 0;          // "" for the root
  std::uint32_t parent = 0;  // the root is its own parent
  std::uint32_t first_file = 0;
  std::uint32_t file_count = 0;
};
static_assert(sizeof(Directory) == 20);

using FileRecords = ChunkedVector<FileRecord>;

// A directory the walk found but could not list, or a file whose facts
// could not be read, and why.
struct UnreadPath {
  std::string path;  // the full path, as the system names it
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
  // The same for a file at or after the files of directory `from`: found
  // stepping on from there, as files met in ascending order mostly lie in
  // the same directory or one of the next few.
  std::uint32_t DirectoryOf(std::size_t file, std::uint32_t from) const;
  // Appends the path of `dir` below the root: "" for the root, "/a/b" for b
  // in a; the names' exact bytes.
  void AppendDirectoryPath(std::uint32_t dir, std::string& out) const { AppendPathBelow(0, dir, out); }
  // The same below `ancestor`, one of `dir`'s ancestors or `dir` itself.
  void AppendPathBelow(std::uint32_t ancestor, std::uint32_t dir, std::string& out) const;
  // Appends the path of `file` below the root: its directory's path, "/"
  // and its name.
  void AppendFilePath(std::size_t file, std::string& out) const {
    AppendFilePath(DirectoryOf(file), file, out);
  }
  // The same for a file whose directory is known.
  void AppendFilePath(std::uint32_t dir, std::size_t file, std::string& out) const {
    AppendDirectoryPath(dir, out);
    out.push_back('/');
    out.append(Name(file));
  }

  // Bytes held, for memory accounting in benchmarks.
  std::size_t reserved_bytes() const;

 private:
  NameArena names_;
  FileRecords records_;
  std::vector<Directory> directories_;
};

// The root each directory lies under, for a table of several roots (each a
// directory of the table's root, directory 0): its ancestor among them, by
// directory number; 0 for the table's root itself.
std::vector<std::uint32_t> RootOfEachDirectory(const FileTable& files);

// Builds a FileTable in walk order, one directory after the other: for
// tests and for anything that lists its files in the order they are walked.
class FileTableBuilder {
 public:
  FileTableBuilder();
  // Starts the next directory in walk order, a subdirectory of `parent`; the
  // root (0) exists from the start. Returns its number.
  std::uint32_t AddDirectory(std::uint32_t parent, std::string_view name);
  // Appends a file to the directory started last, with its facts.
  void AddFile(std::string_view name, std::int64_t size, std::int64_t time);
  // The finished table; the builder is left empty. The facts of its files
  // are taken by TakeFacts, before or after.
  FileTable Finish();
  StoredFacts TakeFacts();

 private:
  NameArena names_;
  FileRecords records_;
  std::vector<Directory> directories_;
  StoredFacts facts_;
};

}  // namespace vorlex
