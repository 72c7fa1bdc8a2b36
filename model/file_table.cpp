/*
 * Builds, checks and queries a table of files grouped in directories. Directories are numbered in
 * walk order with 0 as the root, and each owns a run of file numbers that starts where the
 * previous run ended. FileTableBuilder appends directories and files in that order and hands its
 * parts to FileTable, whose constructor rejects any other layout. The lookups by file number rely
 * on those runs being sorted.
 */
#include "model/file_table.h"

#include "model/tree_path.h"

#include <algorithm>
#include <stdexcept>
#include <utility>

namespace vorlex {

FileTable::FileTable() : directories_(1) {}

FileTable::FileTable(NameArena names, FileRecords records, std::vector<Directory> directories)
    : names_(std::move(names)), records_(std::move(records)), directories_(std::move(directories)) {
  if (directories_.empty()) directories_.resize(1);
  // File and directory numbers are cast to 32 bits throughout, so a table holding more than
  // kMostFiles of either is refused.
  if (records_.size() > kMostFiles || directories_.size() > kMostFiles) {
    throw std::invalid_argument("more files or directories than a table numbers");
  }
  std::size_t next_file = 0;
  for (std::size_t d = 0; d < directories_.size(); ++d) {
    const Directory& dir = directories_[d];
    // Each run must start where the last one ended, and every parent must come before its child,
    // so that walking up the parents and RootOfEachDirectory each finish in a single pass.
    if (dir.first_file != next_file || (d > 0 && dir.parent >= d) || (d == 0 && dir.parent != 0)) {
      throw std::invalid_argument("directories not in walk order");
    }
    next_file += dir.file_count;
  }
  if (next_file != records_.size()) throw std::invalid_argument("files outside every directory");
}

std::uint32_t FileTable::DirectoryOf(std::size_t file) const {
  // The last directory whose run starts at or before `file`: an empty
  // directory that starts at the same place comes before the one holding it.
  auto after = std::upper_bound(
      directories_.begin(), directories_.end(), file,
      [](std::size_t f, const Directory& dir) { return f < dir.first_file; });
  return static_cast<std::uint32_t>(after - directories_.begin() - 1);
}

std::uint32_t FileTable::DirectoryOf(std::size_t file, std::uint32_t from) const {
  // Tries up to eight directories in turn from `from`, which is cheap when files are asked for in
  // ascending order. For example, from 5 it checks 5 to 12, passing over empty ones, and only then
  // falls back to the binary search.
  constexpr std::uint32_t kSteps = 8;
  const auto end = static_cast<std::uint32_t>(
      std::min<std::size_t>(directories_.size(), std::size_t{from} + kSteps));
  for (std::uint32_t d = from; d < end; ++d) {
    const Directory& dir = directories_[d];
    // Runs are sorted, so a file before this run cannot be in any later one.
    if (file < dir.first_file) break;
    if (file < std::size_t{dir.first_file} + dir.file_count) return d;
  }
  return DirectoryOf(file);
}

void FileTable::AppendPathBelow(std::uint32_t ancestor, std::uint32_t dir, std::string& out) const {
  vorlex::AppendPathBelow(
      ancestor, dir, [this](std::uint32_t d) { return directories_[d].parent; },
      [this](std::uint32_t d) { return DirectoryName(d); }, out);
}

std::size_t FileTable::reserved_bytes() const {
  return names_.reserved_bytes() + records_.reserved_bytes() +
         directories_.capacity() * sizeof(Directory);
}

FileTableBuilder::FileTableBuilder() : directories_(1) {}

std::uint32_t FileTableBuilder::AddDirectory(std::uint32_t parent, std::string_view name) {
  if (parent >= directories_.size()) throw std::invalid_argument("no such parent directory");
  Directory dir;
  dir.name = names_.Add(name);
  dir.parent = parent;
  dir.first_file = static_cast<std::uint32_t>(records_.size());
  directories_.push_back(dir);
  return static_cast<std::uint32_t>(directories_.size() - 1);
}

void FileTableBuilder::AddFile(std::string_view name, std::int64_t size, std::int64_t time) {
  // The file joins the directory added last, so all of a directory's files must be added before
  // the next AddDirectory.
  records_.push_back({names_.Add(name)});
  facts_.push_back({size, time});
  ++directories_.back().file_count;
}

FileTable FileTableBuilder::Finish() {
  FileTable table(std::move(names_), std::move(records_), std::move(directories_));
  // Leaves the builder as a new one, holding only the root, ready for another table.
  names_ = NameArena();
  records_ = FileRecords();
  directories_.assign(1, Directory{});
  return table;
}

StoredFacts FileTableBuilder::TakeFacts() { return std::exchange(facts_, StoredFacts()); }

std::vector<std::uint32_t> RootOfEachDirectory(const FileTable& files) {
  // Parents come before their subdirectories.
  std::vector<std::uint32_t> root_of(files.directory_count(), 0);
  for (std::uint32_t d = 1; d < root_of.size(); ++d) {
    const std::uint32_t parent = files.directory(d).parent;
    // A child of the root is its own root, and a deeper directory takes its parent's, which is
    // already set. With 1 under 0 and 3 under 1, both map to 1, while the root keeps 0.
    root_of[d] = parent == 0 ? d : root_of[parent];
  }
  return root_of;
}

}  // namespace vorlex
