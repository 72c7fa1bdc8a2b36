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
#include <new>
#include <type_traits>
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
    if ((size_ >> kBlockBits) == blocks_.size()) blocks_.push_back(NewBlock());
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
      if ((size_ >> kBlockBits) == blocks_.size()) blocks_.push_back(NewBlock());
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
  static_assert(std::is_trivially_destructible_v<T> && std::is_nothrow_default_constructible_v<T>,
                "a block is made and freed whole, without a step for each value");
  static_assert(alignof(T) <= __STDCPP_DEFAULT_NEW_ALIGNMENT__);

  struct FreeBlock {
    void operator()(T* values) const { ::operator delete(values); }
  };
  using Block = std::unique_ptr<T[], FreeBlock>;

  // Elements mapped for writing at a time: a power of two that divides the
  // block, about kMapAhead bytes.
  static constexpr std::size_t kMapRun =
      std::min(kBlockSize, std::bit_floor(std::max<std::size_t>(kMapAhead / sizeof(T), 1)));

  // A block of values as default-initialisation leaves them. Values with
  // default members are written whole here, so the block's pages are mapped
  // together first; others stay unwritten, mapped a run at a time as the
  // values are appended.
  static Block NewBlock() {
    void* room = ::operator new(kBlockSize * sizeof(T));
    if constexpr (!std::is_trivially_default_constructible_v<T>) {
      MapForWriting(room, kBlockSize * sizeof(T));
    }
    T* values = static_cast<T*>(room);
    std::uninitialized_default_construct_n(values, kBlockSize);
    return Block(values);
  }

  std::vector<Block> blocks_;
  std::size_t size_ = 0;
};

}  // namespace vorlex
