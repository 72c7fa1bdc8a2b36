// Asking for the memory of scattered files ahead of their use.
//
// The analysis visits the walk's files in bucket or group order, which
// scatters its reads over the whole file table; nearly every read would
// otherwise wait for main memory. Loops over such orders ask for a file's
// record a few steps ahead and for its name half as far ahead, once the
// record has arrived.
#pragma once

#include <cstdint>

#include "model/file_table.h"

namespace vorlex {

// Steps ahead at which a loop asks for a file's record; its name is asked
// for kFetchAhead / 2 steps ahead.
inline constexpr std::uint32_t kFetchAhead = 16;

inline void FetchRecord(const FileTable& files, std::uint32_t file) { __builtin_prefetch(&files[file]); }

inline void FetchName(const FileTable& files, std::uint32_t file) {
  const char* name = files.NameAddress(file);
  if (name != nullptr) __builtin_prefetch(name);
}

}  // namespace vorlex
