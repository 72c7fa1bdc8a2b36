#include "model/name_arena.h"

#include <algorithm>
#include <cstring>

#include "model/mapped_ahead.h"

namespace vorlex {

NameRef NameArena::Add(std::string_view name) {
  const std::size_t length = std::min(name.size(), kLongestName);
  if (length == 0) return 0;
  // A name never straddles two chunks: kLongestName is far below a chunk.
  if (kChunkSize - chunk_used_ < length) {
    chunks_.push_back(std::make_unique_for_overwrite<char[]>(kChunkSize));
    chunk_used_ = 0;
    chunk_mapped_ = 0;
  }
  while (chunk_mapped_ < chunk_used_ + length) {
    MapForWriting(chunks_.back().get() + chunk_mapped_, kMapAhead);
    chunk_mapped_ += kMapAhead;
  }
  const std::uint64_t offset = ((chunks_.size() - 1) << kChunkBits) | chunk_used_;
  std::memcpy(chunks_.back().get() + chunk_used_, name.data(), length);
  chunk_used_ += length;
  return (offset << kLengthBits) | length;
}

}  // namespace vorlex
