// ContentSource: digests of the bytes of the files a walk recorded, read
// where the walk found them.
//
// Which namesakes are copies is decided by their bytes: first a digest of a
// small sample (the head and the tail) of each file that shares its size
// with a namesake, then, only where the samples agree, a digest of the
// whole file. A source reads a file only after checking that its name still
// leads to the file the scan saw.
#pragma once

#include <compare>
#include <cstdint>
#include <functional>
#include <span>
#include <stop_token>

#include "model/file_facts.h"
#include "model/file_identity.h"

namespace vorlex {

class FileTable;

// A 128-bit digest (XXH3-128): `high` and `low` as XXH128_hash_t has them.
struct Digest128 {
  std::uint64_t high = 0;
  std::uint64_t low = 0;

  auto operator<=>(const Digest128&) const = default;
};

// How much of a file a digest covers.
enum class DigestSpan : std::uint8_t {
  // The first and the last kSampleBytes, one digest of both; a file of at
  // most kWholeSampleBytes is read whole instead.
  Sample,
  // Every byte.
  Whole,
};
inline constexpr std::int64_t kSampleBytes = 4096;
inline constexpr std::int64_t kWholeSampleBytes = 64 * 1024;

// A file's bytes were not what the scan saw: its name leads to another
// file, or to one of another kind, size or last-write time.
inline constexpr int kChangedSinceScan = -1;

// One file whose bytes are asked for, and the answer.
struct ContentRequest {
  std::uint32_t file = 0;
  std::uint32_t directory = 0;  // the directory of the table that holds it
  FileFacts facts;              // as the scan read them
  FileOrigin origin;            // as the scan read it
  DigestSpan span = DigestSpan::Sample;

  // 0, an errno value, or kChangedSinceScan: then nothing below holds.
  int error = 0;
  // The digest covers every byte (always under Whole; under Sample for a
  // file of at most kWholeSampleBytes).
  bool whole = false;
  Digest128 digest;
};

// Tells how many bytes have been read so far.
using ContentProgress = std::function<void(std::int64_t bytes)>;

class ContentSource {
 public:
  virtual ~ContentSource() = default;

  // Digests each file of `requests` (files of `table`, ascending) as its
  // span asks, after checking, through the directory the walk read it in,
  // that its name still leads to the scanned regular file: never through a
  // link, never waiting on a fifo or device. Several files may be read at
  // once. `progress` is called now and then on the calling thread. Once
  // `stop` is requested the rest are left, each with the error ECANCELED.
  virtual void Digest(const FileTable& table, std::span<ContentRequest> requests,
                      const ContentProgress& progress, std::stop_token stop) = 0;
};

}  // namespace vorlex
