// Mapping fresh memory for writing before it is written.
//
// Each page of a new heap block is mapped at its first write, a page fault
// each. Where threads append under one lock (the walk's records and names),
// those faults stretch the lock's holds and the others wait; a fault costs
// microseconds, more in a virtual machine. One request maps a run of pages
// at once, and is made a run ahead of the writes.
#pragma once

#include <cstddef>

namespace vorlex {

// How far ahead the growing stores map their memory: what they may hold
// mapped and not yet written is at most this much each.
inline constexpr std::size_t kMapAhead = std::size_t{64} << 10;

// Maps the whole pages within [begin, begin + length) for writing, without
// changing what they hold. Does nothing where the kernel does not know the
// request (before Linux 5.14): the pages are mapped at their first write.
void MapForWriting(void* begin, std::size_t length);

}  // namespace vorlex
