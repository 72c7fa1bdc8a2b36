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

  // Opens each of `paths` below the directory `parent` as openat2 with
  // `how` does, the same, retried where the kernel asks to be: `out[i]`
  // gets the descriptor of `paths[i]` or minus the errno value. Only what
  // the kernel's caches hold is opened through the ring; the rest one by
  // one. False, with nothing opened, where batches cannot go through
  // io_uring; the caller then opens them one by one.
  static bool OpenEach(int parent, std::span<const char* const> paths, const open_how& how,
                       std::span<int> out);
  // Closes each descriptor of `fds`: batched where possible, one by one
  // otherwise.
  static void CloseEach(std::span<const int> fds);
};

}  // namespace vorlex
