// Paths in a tree of directories known by number, each knowing its parent
// and its name: the file table's, and the walk's while it grows.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace vorlex {

// Appends the names of the directories below `ancestor` down to `dir`, each
// after a "/" (so "" when they are the same, "/a/b" for b in a below it).
// `parent_of(d)` and `name_of(d)` answer for the tree; `ancestor` must be
// one of `dir`'s ancestors or `dir` itself. The names are met from `dir` up,
// so the path is written back to front into room measured first.
template <typename ParentOf, typename NameOf>
void AppendPathBelow(std::uint32_t ancestor, std::uint32_t dir, ParentOf parent_of, NameOf name_of,
                     std::string& out) {
  std::size_t length = 0;
  for (std::uint32_t d = dir; d != ancestor; d = parent_of(d)) length += 1 + name_of(d).size();
  std::size_t end = out.size() + length;
  out.resize(end);
  for (std::uint32_t d = dir; d != ancestor; d = parent_of(d)) {
    const std::string_view name = name_of(d);
    end -= name.size();
    out.replace(end, name.size(), name);
    out[--end] = '/';
  }
}

}  // namespace vorlex
