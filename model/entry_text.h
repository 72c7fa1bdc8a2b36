// The texts of a file's entry line.
//
// An entry line is the drive prefix, the directory's path below the root, a
// "/", the file's name and the suffix, for example
//   /media/usb/Data/a.txt . . . . . 3 KB 2017/10/29 19:04:38
// Names and paths show as AppendShown shows them.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "model/file_facts.h"
#include "model/file_table.h"
#include "platform/clock.h"

namespace vorlex {

// Size in KB as the entry line counts it: bytes / 1024 + 1 (so 1024 bytes
// count 2 KB), on 64 bits.
std::int64_t SizeInKB(std::int64_t bytes);

// What an entry line shows in place of the date when the last-write time
// cannot be converted to a local date.
inline constexpr std::string_view kUnknownDateText = "\?\?\?\?/\?\?/\?\?";

// Appends the suffix of a file of `size` bytes last written at `time`, e.g.
// " . . . . . 1 KB 2017/10/29 19:04:38": the run of dots, the size in KB,
// " KB " and the date with the whole year, then the time with its real
// seconds unless it is midnight.
void AppendEntrySuffix(std::string& out, std::int64_t size, std::int64_t time,
                       const LocalZone& zone);

inline std::string FormatEntrySuffix(std::int64_t size, std::int64_t time, const LocalZone& zone) {
  std::string out;
  AppendEntrySuffix(out, size, time, zone);
  return out;
}

// Appends the entry line of `file` of `files`, whose facts are `facts`, on
// the drive `drive_prefix`: its path as shown (AppendEntryPath), then its
// suffix.
void AppendEntryLine(std::string& out, std::string_view drive_prefix, const FileTable& files,
                     std::size_t file, const FileFacts& facts, const LocalZone& zone);

// Appends the part of the entry line before the suffix: the drive prefix,
// the directory's path and the name, as shown. `dir` is the directory that
// holds `file`.
void AppendEntryPath(std::string& out, std::string_view drive_prefix, const FileTable& files,
                     std::uint32_t dir, std::size_t file);

}  // namespace vorlex
