// ShownPaths: the directories of the grouped files as their lines show
// them, each made once.
//
// A report's lines are made when they are read, and made again when read
// again: for sorting each group, for the page, for the log and stdout.
// Files that share a name often share directories too, and a directory's
// path costs a walk up its parents and a pass to show its bytes; so each
// directory that holds a grouped file has its line prefix and path, as
// shown, made once and kept.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "model/file_facts.h"
#include "model/file_table.h"

namespace vorlex {

class ShownPaths {
 public:
  ShownPaths() = default;
  // The shown paths of the directories of `members`, each beginning with
  // `prefix`.
  ShownPaths(const FileTable& files, std::string_view prefix, std::span<const FactsOfFile> members);

  // The shown path of `dir`, which holds a member.
  std::string_view Of(std::uint32_t dir) const {
    const std::uint64_t ref = refs_[dir];
    return std::string_view(text_).substr(ref >> 24, ref & 0xFFFFFF);
  }
  // The part of a member's entry line before its suffix: its directory's
  // shown path, "/" and its shown name.
  void AppendEntryPath(std::string& out, const FileTable& files, const FactsOfFile& member) const;

  bool empty() const { return refs_.empty(); }
  std::size_t reserved_bytes() const { return text_.capacity() + refs_.capacity() * sizeof(std::uint64_t); }

 private:
  std::string text_;
  std::vector<std::uint64_t> refs_;  // by directory: offset << 24 | length
};

}  // namespace vorlex
