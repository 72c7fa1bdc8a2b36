#include "walk/task_pool.h"

#include <algorithm>
#include <atomic>
#include <system_error>
#include <thread>
#include <utility>

namespace vorlex {
namespace {

// Runs work that may throw (out of memory, or a task's own error) and hands
// back what it threw, so the pool can end the run on every thread.
template <typename Work>
std::exception_ptr FailureOf(Work&& work) {
  try {
    std::forward<Work>(work)();
  } catch (...) {
    return std::current_exception();
  }
  return nullptr;
}

}  // namespace

void SerialFor::Run(std::size_t count, std::size_t slice, const SliceBody& body) {
  slice = std::max<std::size_t>(slice, 1);
  for (std::size_t begin = 0; begin < count; begin += slice) {
    body(begin, std::min(count, begin + slice));
  }
}

// One loop of slices offered to the pool's idle threads.
struct TaskPool::SliceJob {
  std::size_t count = 0;
  std::size_t slice = 1;
  const SliceBody* body = nullptr;
  std::stop_token stop;
  std::atomic<std::size_t> next{0};
  unsigned helpers = 0;  // threads inside RunSlices besides the owner; under the pool's lock

  bool HasSlices() const { return next.load(std::memory_order_relaxed) < count; }
  void RunSlices() {
    for (;;) {
      // A stopped run throws its work away; no need to finish it.
      if (stop.stop_requested()) return;
      const std::size_t begin = next.fetch_add(slice, std::memory_order_relaxed);
      if (begin >= count) return;
      (*body)(begin, std::min(count, begin + slice));
    }
  }
};

TaskPool::TaskPool(unsigned threads) : threads_(std::max(threads, 1u)) {}

unsigned TaskPool::threads() const {
  std::lock_guard lock(mutex_);
  return threads_;
}

void TaskPool::StartHelpers() {
  while (helpers_.size() + 1 < threads_) {
    try {
      helpers_.emplace_back([this] { Work(false, {}, {}); });
    } catch (const std::system_error&) {
      return;  // fewer threads, the same work
    }
  }
}

void TaskPool::Widen(unsigned threads) {
  std::lock_guard lock(mutex_);
  if (threads <= threads_) return;
  threads_ = threads;
  if (running_ && !ending_) StartHelpers();
}

void TaskPool::Run(std::vector<Task> first, std::stop_token stop, const Tick& tick,
                   std::chrono::milliseconds interval) {
  {
    std::lock_guard lock(mutex_);
    running_ = true;
    stop_ = stop;
    failure_ = nullptr;
    // The first task on top.
    for (auto task = first.rbegin(); task != first.rend(); ++task) stack_.push_back(std::move(*task));
  }
  // A thread waiting for work must hear of a stop.
  std::stop_callback wake_on_stop(stop, [this] {
    std::lock_guard lock(mutex_);
    wake_.notify_all();
  });
  {
    std::lock_guard lock(mutex_);
    ending_ = false;
    StartHelpers();
  }
  Work(true, tick, interval);
  std::vector<std::jthread> helpers;
  {
    std::lock_guard lock(mutex_);
    ending_ = true;
    helpers.swap(helpers_);
  }
  helpers.clear();  // joins them
  std::exception_ptr failure;
  {
    std::lock_guard lock(mutex_);
    running_ = false;
    stack_.clear();
    failure = std::exchange(failure_, nullptr);
  }
  if (failure) std::rethrow_exception(failure);
}

void TaskPool::AddEach(std::span<Task> tasks) {
  if (tasks.empty()) return;
  std::lock_guard lock(mutex_);
  for (Task& task : tasks) stack_.push_back(std::move(task));
  if (idle_ == 0) return;
  if (tasks.size() == 1) {
    wake_.notify_one();
  } else {
    wake_.notify_all();
  }
}

void TaskPool::Fail(std::exception_ptr failure) {
  if (!failure_) failure_ = std::move(failure);
}

bool TaskPool::CallTick(const Tick& tick, std::unique_lock<std::mutex>& lock) {
  if (!tick) return true;
  lock.unlock();
  std::exception_ptr failure = FailureOf(tick);
  lock.lock();
  if (failure) Fail(std::move(failure));
  return !failure;
}

void TaskPool::Work(bool caller, const Tick& tick, std::chrono::milliseconds interval) {
  std::unique_lock lock(mutex_);
  for (;;) {
    if (stop_.stop_requested() || failure_) break;
    if (!stack_.empty()) {
      Task task = std::move(stack_.back());
      stack_.pop_back();
      ++busy_;
      lock.unlock();
      // A task that throws ends the run on every thread; Run hands the
      // error on.
      std::exception_ptr failure = FailureOf(task);
      task = nullptr;  // what it holds goes before the next task starts
      lock.lock();
      --busy_;
      ++tasks_ended_;
      if (failure) {
        Fail(std::move(failure));
        break;
      }
      if ((stack_.empty() && busy_ == 0) || idle_ > 0 || waiters_ > 0) wake_.notify_all();
      if (caller && !CallTick(tick, lock)) break;
      continue;
    }
    if (job_ != nullptr && job_->HasSlices()) {
      SliceJob* job = job_;
      ++job->helpers;
      lock.unlock();
      std::exception_ptr failure = FailureOf([job] { job->RunSlices(); });
      lock.lock();
      if (--job->helpers == 0) wake_.notify_all();
      if (failure) {
        Fail(std::move(failure));
        break;
      }
      continue;
    }
    if (busy_ == 0) break;  // nothing left and nobody to add more
    ++idle_;
    if (caller) {
      // The other threads' progress counts too: while it waits, the calling
      // thread tells it now and then.
      wake_.wait_for(lock, interval);
      --idle_;
      if (!CallTick(tick, lock)) break;
      continue;
    }
    wake_.wait(lock);
    --idle_;
  }
  wake_.notify_all();  // a stop or a failure wakes the others too
}

void TaskPool::Run(std::size_t count, std::size_t slice, const SliceBody& body) {
  SliceJob job;
  job.count = count;
  job.slice = std::max<std::size_t>(slice, 1);
  job.body = &body;
  std::unique_lock lock(mutex_);
  job.stop = stop_;
  const bool offered = running_ && threads_ > 1 && job_ == nullptr;
  if (offered) {
    job_ = &job;
    if (idle_ > 0) wake_.notify_all();
  }
  lock.unlock();
  std::exception_ptr failure;
  try {
    job.RunSlices();
  } catch (...) {
    failure = std::current_exception();
  }
  if (offered) {
    // No helper may be left inside the job when it goes out of scope.
    lock.lock();
    job_ = nullptr;
    wake_.wait(lock, [&job] { return job.helpers == 0; });
    lock.unlock();
  }
  if (failure) std::rethrow_exception(failure);
}

bool TaskPool::WaitForAnotherTask() {
  std::unique_lock lock(mutex_);
  if (!running_ || busy_ - waiters_ <= 1 || stop_.stop_requested() || failure_) return false;
  const std::uint64_t seen = tasks_ended_;
  ++waiters_;
  wake_.wait(lock, [&] { return tasks_ended_ != seen || stop_.stop_requested() || failure_; });
  --waiters_;
  return tasks_ended_ != seen;
}

}  // namespace vorlex
