#include "walk/call_batch.h"

#include <liburing.h>
#include <pthread.h>
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdint>
#include <mutex>

namespace vorlex {
namespace {

// The most calls one submission carries: a thread's ring has this many
// entries (and twice as many for completions, so they never overflow).
constexpr unsigned kRingEntries = 64;

// Under this limit of open descriptors, no thread sets up a ring.
constexpr rlim_t kLeastDescriptorLimit = 1024;

// Whether the kernel gives this process rings with the operations needed:
// not known until a thread first tries.
enum KernelAnswer : int { kNotAsked, kGives, kRefuses };
std::atomic<int> kernel_answer{kNotAsked};
std::atomic<bool> enabled{true};

// Counts the forks that led to this process. A child shares the rings its
// parent set up before the fork (their memory, and the kernel's side), so
// a child that used one would spoil it for the parent: it sets up its own.
std::atomic<unsigned> forks{0};
std::once_flag counting_forks;

// A ring's memory may be mapped where another thread's ring lay before it
// was dropped: what that thread wrote there comes before what this one
// writes. liburing maps and unmaps with system calls of its own, so this
// counter is what says so to ThreadSanitizer (and to the memory model).
std::atomic<unsigned> rings_dropped{0};

// Whether openat2 takes RESOLVE_CACHED (Linux 5.12 on): older kernels
// refuse the flag with EINVAL, which would say nothing of the name.
bool KnowsCachedLookups() {
  open_how how{};
  how.flags = O_RDONLY | O_DIRECTORY | O_CLOEXEC;
  how.resolve = RESOLVE_CACHED;
  const auto fd = static_cast<int>(syscall(SYS_openat2, AT_FDCWD, "/", &how, sizeof how));
  if (fd >= 0) close(fd);
  return fd >= 0 || errno != EINVAL;
}

// One thread's ring; unusable where the kernel refused it, or after a
// submission failed in a way that leaves its state unknown.
class Ring {
 public:
  Ring() = default;

  // Sets the ring up (again, when it was set up before this process's
  // latest fork), unless that was tried since.
  void SetUpFor(unsigned generation) {
    if (tried_ && generation_ == generation) return;
    Drop();
    tried_ = true;
    generation_ = generation;
    short_of_descriptors_ = false;
    std::call_once(counting_forks, [] {
      pthread_atfork(nullptr, nullptr, [] { forks.fetch_add(1, std::memory_order_relaxed); });
    });
    // A ring takes a descriptor of its own for as long as its thread lives:
    // none where they are few.
    rlimit limit{};
    if (getrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_cur < kLeastDescriptorLimit) {
      short_of_descriptors_ = true;
      return;
    }
    if (const int error = io_uring_queue_init(kRingEntries, &ring_, 0); error < 0) {
      short_of_descriptors_ = error == -EMFILE || error == -ENFILE;
      return;
    }
    rings_dropped.load(std::memory_order_acquire);
    io_uring_probe* probe = io_uring_get_probe_ring(&ring_);
    const bool complete = probe != nullptr &&
                          io_uring_opcode_supported(probe, IORING_OP_OPENAT2) != 0 &&
                          io_uring_opcode_supported(probe, IORING_OP_CLOSE) != 0;
    if (probe != nullptr) io_uring_free_probe(probe);
    if (!complete || !KnowsCachedLookups()) {
      io_uring_queue_exit(&ring_);
      return;
    }
    ready_ = true;
  }
  ~Ring() { Drop(); }
  Ring(const Ring&) = delete;
  Ring& operator=(const Ring&) = delete;

  bool ready() const { return ready_; }
  // Gives the ring's descriptor back; the thread makes its calls one by one
  // from then on.
  void Drop() {
    if (!ready_) return;
    ready_ = false;
    rings_dropped.fetch_add(1, std::memory_order_release);
    io_uring_queue_exit(&ring_);
  }
  // Whether it could not be set up for want of a descriptor: that says
  // nothing of the kernel.
  bool short_of_descriptors() const { return short_of_descriptors_; }

  io_uring_sqe* Next() { return io_uring_get_sqe(&ring_); }

  // Submits the `count` calls prepared since the last run and hands each
  // completion to `done` (its user data and result). Returns how many the
  // kernel took: the first ones, in order. Those it did not take are never
  // made, and the ring is dropped; so it is where a completion cannot be
  // waited for (not seen on a working ring), that call's result lost.
  template <typename Done>
  unsigned Run(unsigned count, Done&& done) {
    unsigned taken = 0;
    while (taken < count) {
      const int entered = io_uring_submit_and_wait(&ring_, count - taken);
      if (entered == -EINTR) continue;
      if (entered <= 0) break;
      taken += static_cast<unsigned>(entered);
    }
    for (unsigned reaped = 0; reaped < taken;) {
      io_uring_cqe* cqe = nullptr;
      const int error = io_uring_wait_cqe(&ring_, &cqe);
      if (error == -EINTR) continue;
      if (error < 0) {
        Drop();
        return taken;
      }
      done(io_uring_cqe_get_data64(cqe), cqe->res);
      io_uring_cqe_seen(&ring_, cqe);
      ++reaped;
    }
    if (taken < count) Drop();
    return taken;
  }

 private:
  io_uring ring_{};
  bool ready_ = false;
  bool tried_ = false;
  unsigned generation_ = 0;  // of forks, when it was set up
  bool short_of_descriptors_ = false;
};

// This thread's ring, set up on first use; null where batches cannot go
// through io_uring.
Ring* ThreadRing() {
  if (!enabled.load(std::memory_order_relaxed) ||
      kernel_answer.load(std::memory_order_relaxed) == kRefuses) {
    return nullptr;
  }
  thread_local Ring ring;
  ring.SetUpFor(forks.load(std::memory_order_relaxed));
  if (!ring.ready()) {
    // A ring this thread dropped after a failure, or could not set up for
    // want of a descriptor, says nothing of the kernel (this thread makes
    // its calls one by one); one the kernel refused does.
    int expected = kNotAsked;
    if (!ring.short_of_descriptors()) {
      kernel_answer.compare_exchange_strong(expected, kRefuses, std::memory_order_relaxed);
    }
    return nullptr;
  }
  int expected = kNotAsked;
  kernel_answer.compare_exchange_strong(expected, kGives, std::memory_order_relaxed);
  return &ring;
}

}  // namespace

bool CallBatch::Available() { return ThreadRing() != nullptr; }

void CallBatch::SetEnabled(bool enable) { enabled.store(enable, std::memory_order_relaxed); }

bool CallBatch::OpenEach(int parent, std::span<const char* const> paths, const open_how& how,
                         std::span<int> out) {
  Ring* ring = ThreadRing();
  if (ring == nullptr) return false;
  // Through the ring, only what the kernel finds in its caches: a lookup
  // that would wait for the disk goes to one of the ring's worker threads,
  // and waking one for each costs more than the batch saves (a cold walk
  // took a fifth longer). Those are left to the caller, as is a lookup a
  // rename raced (EAGAIN as well).
  open_how cached = how;
  cached.resolve |= RESOLVE_CACHED;
  std::fill(out.begin(), out.end(), kNotMade);
  for (std::size_t made = 0; ring != nullptr && made < paths.size();) {
    const auto count =
        static_cast<unsigned>(std::min<std::size_t>(kRingEntries, paths.size() - made));
    for (unsigned k = 0; k < count; ++k) {
      io_uring_sqe* sqe = ring->Next();
      io_uring_prep_openat2(sqe, parent, paths[made + k], &cached);
      io_uring_sqe_set_data64(sqe, made + k);
    }
    bool short_of_descriptors = false;
    const unsigned taken = ring->Run(count, [&](std::uint64_t i, int result) {
      out[i] = result == -EAGAIN || result == -EINTR ? kNotMade : result;
      short_of_descriptors = short_of_descriptors || result == -EMFILE || result == -ENFILE;
    });
    // Where descriptors ran out, the ring gives its own back.
    if (short_of_descriptors) ring->Drop();
    made += taken;
    if (taken == 0 || !ring->ready()) ring = nullptr;
  }
  return true;
}

void CallBatch::CloseEach(std::span<const int> fds) {
  Ring* ring = ThreadRing();
  std::size_t made = 0;
  while (ring != nullptr && made < fds.size()) {
    const auto count =
        static_cast<unsigned>(std::min<std::size_t>(kRingEntries, fds.size() - made));
    for (unsigned k = 0; k < count; ++k) {
      io_uring_sqe* sqe = ring->Next();
      io_uring_prep_close(sqe, fds[made + k]);
      io_uring_sqe_set_data64(sqe, 0);
    }
    made += ring->Run(count, [](std::uint64_t, int) {});
    if (!ring->ready()) ring = nullptr;
  }
  for (; made < fds.size(); ++made) close(fds[made]);
}

}  // namespace vorlex
