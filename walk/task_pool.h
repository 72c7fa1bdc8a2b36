// TaskPool: a few threads that share one stack of tasks.
//
// The walk lists each directory as a task that adds a task for each of its
// subdirectories; reading the facts of namesakes runs as tasks over runs of
// directories. Tasks come off the top of the stack, last in first out, so
// each thread goes depth first and a directory is listed soon after its
// parent, while its parent's handle is still open. The pool knows nothing of
// what its tasks do.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <exception>
#include <functional>
#include <mutex>
#include <stop_token>
#include <span>
#include <thread>
#include <vector>

namespace vorlex {

// Runs body(begin, end) over consecutive slices of [0, count), at most
// `slice` long, and returns when every slice has run. The slices must not
// depend on each other.
using SliceBody = std::function<void(std::size_t begin, std::size_t end)>;
class ParallelFor {
 public:
  virtual ~ParallelFor() = default;
  virtual void Run(std::size_t count, std::size_t slice, const SliceBody& body) = 0;
};

// Runs every slice on the calling thread.
class SerialFor final : public ParallelFor {
 public:
  void Run(std::size_t count, std::size_t slice, const SliceBody& body) override;
};

class TaskPool final : public ParallelFor {
 public:
  using Task = std::function<void()>;
  using Tick = std::function<void()>;

  // A pool of `threads` threads, the calling thread of Run among them (0
  // counts as 1).
  explicit TaskPool(unsigned threads);
  TaskPool(const TaskPool&) = delete;
  TaskPool& operator=(const TaskPool&) = delete;

  // The threads it runs on: those it was made with, or more once widened.
  unsigned threads() const;

  // Runs `first` and every task added meanwhile, on the calling thread and
  // threads() - 1 more, and returns when none is left and none runs. Once
  // `stop` is requested no further task starts, and those not started are
  // dropped. The calling thread calls `tick` after each task it ran and every
  // `interval` while it waits. The first exception that a task or `tick`
  // throws ends the run on every thread and is thrown again here.
  void Run(std::vector<Task> first, std::stop_token stop, const Tick& tick = {},
           std::chrono::milliseconds interval = std::chrono::milliseconds(50));

  // Adds `tasks`, from a task of the running Run: in their order, so the
  // last comes off first. Leaves `tasks` with moved-from tasks.
  void AddEach(std::span<Task> tasks);

  // ParallelFor: the slices run on the calling thread and on the pool's
  // threads that have nothing else to do. Outside Run, on the calling thread
  // alone.
  void Run(std::size_t count, std::size_t slice, const SliceBody& body) override;

  // From a task that ran out of a shared resource (descriptors): waits until
  // some other task ends, and says whether one did. False at once when no
  // other task runs, since waiting would not help then, and after a stop
  // or a failure.
  bool WaitForAnotherTask();

  // From a task of the running Run: brings the pool up to `threads` threads
  // for the rest of the run and every run after it. A thread that waits for
  // the disk leaves its core idle; more threads keep more reads in flight.
  // Outside a run, or once it is ending, only the runs after it have them.
  void Widen(unsigned threads);

 private:
  struct SliceJob;

  void Work(bool caller, const Tick& tick, std::chrono::milliseconds interval);
  // Calls `tick` without the lock; returns false when it threw.
  bool CallTick(const Tick& tick, std::unique_lock<std::mutex>& lock);
  void Fail(std::exception_ptr failure);

  // Starts threads that work for the running Run until it has threads_,
  // or fewer where the system has no more to give. Under mutex_.
  void StartHelpers();

  mutable std::mutex mutex_;
  std::condition_variable wake_;
  // Everything below is under mutex_.
  unsigned threads_;
  bool running_ = false;
  bool ending_ = false;  // Run is joining its helpers: no more start
  std::vector<std::jthread> helpers_;
  std::stop_token stop_;
  std::vector<Task> stack_;
  SliceJob* job_ = nullptr;
  unsigned busy_ = 0;     // tasks running
  unsigned idle_ = 0;     // threads waiting for work
  unsigned waiters_ = 0;  // tasks in WaitForAnotherTask
  std::uint64_t tasks_ended_ = 0;
  std::exception_ptr failure_;
};

}  // namespace vorlex
