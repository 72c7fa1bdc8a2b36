// NameArena: append-only storage for the names of a scan.
//
// A drive holds millions of names of a dozen or two bytes. One heap block per
// name would cost an allocation and its bookkeeping for each, and a single
// growing buffer would need up to three times its size while it reallocates.
// Here the bytes live in 1 MiB chunks that never move, and a name is found
// again by a NameRef: one 64-bit word holding its offset and length.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string_view>
#include <vector>

#include "model/mapped_ahead.h"

namespace vorlex {

// Where a name lies in its arena: the offset in the high 48 bits, the length
// in the low 16. The empty name is 0.
using NameRef = std::uint64_t;

class NameArena {
 public:
  // Names longer than this are cut to it. No file system of Linux gives a
  // name longer than 255 bytes.
  static constexpr std::size_t kLongestName = 0xFFFF;

  NameArena() = default;
  NameArena(NameArena&&) noexcept = default;
  NameArena& operator=(NameArena&&) noexcept = default;

  // Copies `name` (cut to kLongestName) and returns where it lies.
  NameRef Add(std::string_view name);

  // Room for names of `bytes` in all (at most kLargestRoom), side by side,
  // to be copied in later, perhaps by another thread while the arena grows
  // meanwhile (only the owner of the room writes to it, and nobody reads a
  // name there before it is copied). A name `at` bytes into the room,
  // `length` long (1 to kLongestName), is At(at, length).
  class Room {
   public:
    Room() = default;
    char* bytes() const { return bytes_; }
    NameRef At(std::size_t at, std::size_t length) const {
      return ((offset_ + at) << kLengthBits) | length;
    }

   private:
    friend class NameArena;
    Room(char* bytes, std::uint64_t offset) : bytes_(bytes), offset_(offset) {}
    char* bytes_ = nullptr;
    std::uint64_t offset_ = 0;
  };
  Room Reserve(std::size_t bytes);
  static constexpr std::size_t kLargestRoom = std::size_t{1} << 20;

  std::string_view operator[](NameRef ref) const {
    const std::size_t length = ref & kLengthMask;
    if (length == 0) return {};
    const std::uint64_t offset = ref >> kLengthBits;
    return {chunks_[offset >> kChunkBits].get() + (offset & (kChunkSize - 1)), length};
  }

  // The first byte of a name, for asking for its memory ahead of a read.
  const char* AddressOf(NameRef ref) const { return operator[](ref).data(); }

  // Bytes held, for memory accounting in benchmarks.
  std::size_t reserved_bytes() const { return chunks_.size() * kChunkSize; }

 private:
  static constexpr unsigned kLengthBits = 16;
  static constexpr std::uint64_t kLengthMask = (std::uint64_t{1} << kLengthBits) - 1;
  static constexpr unsigned kChunkBits = 20;
  static constexpr std::size_t kChunkSize = std::size_t{1} << kChunkBits;
  static_assert(kLargestRoom == kChunkSize);

  std::vector<std::unique_ptr<char[]>> chunks_;
  std::size_t chunk_used_ = kChunkSize;  // bytes used in chunks_.back()
  std::size_t chunk_mapped_ = 0;         // bytes of it mapped for writing ahead
  static_assert(kChunkSize % kMapAhead == 0);
};

}  // namespace vorlex
