/*
 * Keeps a directory listing and gives DirectorySearch its defaults. Each entry's name goes into
 * one shared buffer, and the entries are sorted by their name bytes. OpenEach and CloseEach call
 * Open and Close one by one, and there is no move watch and no content reading.
 */
#include "walk/directory_search.h"

#include <algorithm>
#include <cerrno>

namespace vorlex {

void DirectoryListing::Add(std::string_view name, EntryKind kind, std::uint64_t inode) {
  ListedEntry entry;
  // The offset points into the shared buffer, and each name is followed by a NUL so that CNameOf
  // gives a C string.
  entry.name_offset = static_cast<std::uint32_t>(names.size());
  entry.name_length = static_cast<std::uint32_t>(name.size());
  entry.kind = kind;
  entry.inode = inode;
  names.append(name);
  names.push_back('\0');
  entries.push_back(entry);
}

void DirectoryListing::SortByName() {
  // string_view compares as unsigned bytes, a name that begins another
  // first, whatever order the file system keeps.
  const char* base = names.data();
  // Only the entries move and the names buffer stays put, so base stays valid while sorting.
  std::sort(entries.begin(), entries.end(), [base](const ListedEntry& a, const ListedEntry& b) {
    return std::string_view(base + a.name_offset, a.name_length) <
           std::string_view(base + b.name_offset, b.name_length);
  });
}

}  // namespace vorlex

namespace vorlex {

void DirectorySearch::OpenEach(DirectoryHandle parent, std::span<const char* const> paths,
                               std::span<DirectoryHandle> out) {
  for (std::size_t i = 0; i < paths.size(); ++i) {
    try {
      out[i] = Open(parent, paths[i]);
    } catch (...) {
      // Closes what was opened before the throw and skips failed opens (negative), so a thrown
      // OpenEach holds nothing.
      for (std::size_t k = 0; k < i; ++k) {
        if (out[k] >= 0) Close(out[k]);
      }
      throw;
    }
  }
}

void DirectorySearch::CloseEach(std::span<const DirectoryHandle> handles) {
  for (const DirectoryHandle handle : handles) Close(handle);
}

// With null, every kept handle is checked before it serves.
std::unique_ptr<MoveWatch> DirectorySearch::WatchMoves() { return nullptr; }

void DirectorySearch::ReadContent(DirectoryHandle /*dir*/, const char* /*name*/,
                                  ContentRequest& request, ContentReader& /*reader*/) {
  request.error = EOPNOTSUPP;
}

}  // namespace vorlex
