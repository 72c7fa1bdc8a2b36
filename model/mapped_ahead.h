// Mapping fresh memory for writing before it is written.
//
// Each page of a new heap block is mapped at its first write, a page fault
// each. Where threads append under one lock (the walk's records and names),
// those faults stretch the lock's holds and the others wait; a fault costs
// microseconds, more in a virtual machine (some 13 us a page in the one the
// bench runs on; a third of that where one request mapped the page first).
// One request maps a run of pages at once, and is made a run ahead of the
// writes. A table written whole as soon as it is made is mapped whole.
#pragma once

#include <algorithm>
#include <cstddef>
#include <iterator>
#include <vector>

namespace vorlex {

// How far ahead the growing stores map their memory: what they may hold
// mapped and not yet written is at most this much each.
inline constexpr std::size_t kMapAhead = std::size_t{64} << 10;

// Maps the whole pages within [begin, begin + length) for writing, without
// changing what they hold. Does nothing where the kernel does not know the
// request (before Linux 5.14): the pages are mapped at their first write.
void MapForWriting(void* begin, std::size_t length);

// values.resize(count, value), the room of the values added mapped first;
// where they move to larger room (twice as large at least), the room of
// those moved too.
template <typename T>
void ResizeMapped(std::vector<T>& values, std::size_t count, const T& value = T()) {
  if (count > values.capacity()) {
    std::vector<T> larger;
    larger.reserve(std::max(count, 2 * values.capacity()));
    MapForWriting(larger.data(), count * sizeof(T));
    larger.insert(larger.end(), std::make_move_iterator(values.begin()),
                  std::make_move_iterator(values.end()));
    values.swap(larger);
  } else if (count > values.size()) {
    MapForWriting(values.data() + values.size(), (count - values.size()) * sizeof(T));
  }
  values.resize(count, value);
}

// values.assign(count, value), the room mapped first.
template <typename T>
void AssignMapped(std::vector<T>& values, std::size_t count, const T& value) {
  values.clear();
  ResizeMapped(values, count, value);
}

// std::vector<T>(count), its room mapped first.
template <typename T>
std::vector<T> MappedVector(std::size_t count) {
  std::vector<T> values;
  ResizeMapped(values, count);
  return values;
}

}  // namespace vorlex
