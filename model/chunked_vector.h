// ChunkedVector: a sequence that grows in fixed blocks and never moves what
// it holds.
//
// A scan appends a record per file, millions of them. A std::vector would
// copy them all at each doubling and briefly hold three times their size;
// blocks of a fixed size cost one allocation per block and nothing more.
#pragma once

#include <algorithm>
#include <bit>
#include <cstddef>
#include <memory>
#include <utility>
#include <vector>

#include "model/mapped_ahead.h"

namespace vorlex {

template <typename T, unsigned kBlockBits = 14>
class ChunkedVector {
 public:
  static constexpr std::size_t kBlockSize = std::size_t{1} << kBlockBits;

  std::size_t size() const { return size_; }
  bool empty() const { return size_ == 0; }

  T& operator[](std::size_t i) { return blocks_[i >> kBlockBits][i & (kBlockSize - 1)]; }
  const T& operator[](std::size_t i) const {
    return blocks_[i >> kBlockBits][i & (kBlockSize - 1)];
  }

  void push_back(const T& value) {
    if ((size_ >> kBlockBits) == blocks_.size()) {
      blocks_.push_back(std::make_unique_for_overwrite<T[]>(kBlockSize));
    }
    // A run's pages mapped at once, as the run begins.
    if (size_ % kMapRun == 0) MapForWriting(&(*this)[size_], kMapRun * sizeof(T));
    (*this)[size_++] = value;
  }

  // Grows by `count` elements, not set yet, and calls piece(first, n) for
  // each run of them within one block, in order: they are set there later,
  // perhaps by another thread while this one grows further (only the block
  // table moves then, never a block).
  template <typename Piece>
  void Extend(std::size_t count, Piece piece) {
    while (count > 0) {
      if ((size_ >> kBlockBits) == blocks_.size()) {
        blocks_.push_back(std::make_unique_for_overwrite<T[]>(kBlockSize));
      }
      const std::size_t n = std::min(count, kBlockSize - (size_ & (kBlockSize - 1)));
      for (std::size_t run = (size_ + kMapRun - 1) / kMapRun * kMapRun; run < size_ + n;
           run += kMapRun) {
        MapForWriting(&(*this)[run], kMapRun * sizeof(T));
      }
      piece(&(*this)[size_], n);
      size_ += n;
      count -= n;
    }
  }

  void clear() {
    blocks_.clear();
    blocks_.shrink_to_fit();
    size_ = 0;
  }

  std::size_t reserved_bytes() const { return blocks_.size() * kBlockSize * sizeof(T); }

 private:
  // Elements mapped for writing at a time: a power of two that divides the
  // block, about kMapAhead bytes.
  static constexpr std::size_t kMapRun =
      std::min(kBlockSize, std::bit_floor(std::max<std::size_t>(kMapAhead / sizeof(T), 1)));

  std::vector<std::unique_ptr<T[]>> blocks_;
  std::size_t size_ = 0;
};

}  // namespace vorlex
