// CallBatch: directory opens and closes submitted many at a time.
//
// On this kind of machine a system call costs about a microsecond before it
// does anything; a walk makes one open and one close per directory. Through
// io_uring, the opens of one directory's subdirectories (and a run of
// closes) enter the kernel once. Each thread has a ring of its own, set up
// on its first batch. Where the kernel has no io_uring, or it is disabled or
// forbidden (a container's seccomp filter), or it lacks the operations,
// every call is made one by one, with the same results.
#pragma once

#include <linux/openat2.h>

#include <climits>
#include <span>

namespace vorlex {

class CallBatch {
 public:
  // Whether batches go through io_uring: the kernel offers it, and it was
  // not turned off.
  static bool Available();
  // Turns batching off (or on again, where available) for the whole
  // process: one call each from then on.
  static void SetEnabled(bool enabled);

  // What OpenEach leaves for a name it did not open.
  static constexpr int kNotMade = INT_MIN;

  // Opens through the ring each of `paths` below the directory `parent`
  // that the kernel's caches let it open at once, as openat2 with `how`:
  // `out[i]` gets the descriptor of `paths[i]`, minus the errno value, or
  // kNotMade where the caller is to open it one by one (not cached, a
  // rename raced the lookup, the ring gave out). False, with nothing
  // opened, where batches cannot go through io_uring.
  static bool OpenEach(int parent, std::span<const char* const> paths, const open_how& how,
                       std::span<int> out);
  // Closes each descriptor of `fds`: batched where possible, one by one
  // otherwise.
  static void CloseEach(std::span<const int> fds);
};

}  // namespace vorlex
