/*
 * Each name is copied into the newest 1 MiB chunk, and a new chunk starts whenever a run will not
 * fit; Add is a Reserve followed by a copy.
 */
#include "model/name_arena.h"

#include <algorithm>
#include <cstring>

#include "model/mapped_ahead.h"

namespace vorlex {

NameRef NameArena::Add(std::string_view name) {
  const std::size_t length = std::min(name.size(), kLongestName);
  if (length == 0) return 0;
  const Room room = Reserve(length);
  std::memcpy(room.bytes(), name.data(), length);
  return room.At(0, length);
}

NameArena::Room NameArena::Reserve(std::size_t bytes) {
  if (bytes == 0) return {};
  // A room never straddles two chunks, nor does a name: kLongestName is far
  // below a chunk.
  if (kChunkSize - chunk_used_ < bytes) {
    chunks_.push_back(std::make_unique_for_overwrite<char[]>(kChunkSize));
    chunk_used_ = 0;
    chunk_mapped_ = 0;
  }
  // Maps in whole kMapAhead steps until the run is covered: with 64 KiB mapped and 60 KiB used,
  // asking 8 KiB maps on to 128 KiB.
  while (chunk_mapped_ < chunk_used_ + bytes) {
    MapForWriting(chunks_.back().get() + chunk_mapped_, kMapAhead);
    chunk_mapped_ += kMapAhead;
  }
  const Room room(chunks_.back().get() + chunk_used_,
                  ((chunks_.size() - 1) << kChunkBits) | chunk_used_);
  chunk_used_ += bytes;
  return room;
}

}  // namespace vorlex
