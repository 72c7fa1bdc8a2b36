// Match keys: what the grouping compares in place of names when a scan asks
// for a looser match than exact names.
//
// Two files are namesakes under a mode when their keys are equal. A key is
// made in steps: the name, without its last ".ext" (IgnoreExtension); that,
// case folded and/or normalized (IgnoreCase, Normalize) when it is valid
// UTF-8, and its own bytes when it is not. A folded or normalized key is
// valid UTF-8 and an unchanged invalid name is not, so the two kinds never
// meet. SameSize is no part of a key: the grouping knows no sizes, and the
// groups are split by size once their facts are read.
//
// The key of the empty name is empty, and the key of any other name is not.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "model/file_table.h"
#include "model/name_arena.h"
#include "model/scan_request.h"

struct UNormalizer2;

namespace vorlex {

// The name without its last ".ext": "archive.tar.gz" gives "archive.tar",
// "a." gives "a"; a name without a dot, or whose only dot is its first byte
// (".bashrc"), stays whole.
std::string_view WithoutExtension(std::string_view name);

// Makes the keys of one mode. It keeps its working buffers from key to key,
// so one maker serves one thread.
class MatchKeyMaker {
 public:
  explicit MatchKeyMaker(MatchMode mode);

  // Appends the key of a file named `name` to `out`.
  void Append(std::string_view name, std::string& out);

 private:
  // Appends `text` folded and/or normalized, or its own bytes when it is not
  // valid UTF-8.
  void AppendUnicode(std::string_view text, std::string& out);

  MatchMode mode_;
  const UNormalizer2* nfc_ = nullptr;
  const UNormalizer2* nfd_ = nullptr;
  std::u16string text_;  // UTF-16 working copies
  std::u16string other_;
};

// The key of one file, made by a maker of its own: for tests and for
// anything that needs a key now and then.
std::string MatchKey(std::string_view name, MatchMode mode);

// The keys of the files of a table, made one by one (in any order, each file
// at most once) and found again by file number. They lie in a NameArena, as
// the names do, and each file has one NameRef saying where its key is:
// about the bytes of the names, plus 8 per file.
class MatchKeyTable {
 public:
  // A table for the files 0 to `count` - 1 of `files`, none made yet.
  MatchKeyTable(const FileTable& files, std::uint32_t count, MatchMode mode);

  // Makes the key of `file` and returns it.
  std::string_view Make(std::uint32_t file);
  // The key of `file`, made before; "" for one not made.
  std::string_view operator[](std::uint32_t file) const { return keys_[refs_[file]]; }

 private:
  const FileTable& files_;
  MatchKeyMaker maker_;
  std::string key_;              // the key being made
  std::vector<NameRef> refs_;    // by file
  NameArena keys_;
};

}  // namespace vorlex
