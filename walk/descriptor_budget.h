// DescriptorBudget: how many descriptors the scan's directory handles and
// file reads may hold at once, and the handles that own them.
//
// One budget serves the walk, the reading of facts and contents, and the
// finding of members again by the actions. A descriptor is taken from the
// budget before it is opened and given back when it is closed. When the
// budget is spent, the least recently used handle a keeper (a HandleCache)
// holds unpinned is closed to make room; a pinned one is never closed under
// its user. When the system itself runs out first (the limit is lower than
// the budget was told, or other parts of the program hold descriptors), the
// budget shrinks to what is open and one kept handle is let go.
#pragma once

#include <atomic>
#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <utility>
#include <vector>

#include "walk/brief_mutex.h"
#include "walk/directory_search.h"

namespace vorlex {

// Keeps handles open for later, and closes its least recently used one
// nobody has pinned when the budget needs the room (handle_cache.h).
class HandleCache;

class DescriptorBudget {
 public:
  explicit DescriptorBudget(std::size_t capacity) : capacity_(capacity) {}
  DescriptorBudget(const DescriptorBudget&) = delete;
  DescriptorBudget& operator=(const DescriptorBudget&) = delete;

  // What the process's limit of open descriptors (RLIMIT_NOFILE) leaves to
  // the scan, a share of it kept for the rest of the program.
  static std::size_t CapacityFromLimit();

  std::size_t capacity() const { return capacity_.load(std::memory_order_relaxed); }
  void SetCapacity(std::size_t capacity) { capacity_.store(capacity, std::memory_order_relaxed); }
  std::size_t in_use() const { return in_use_.load(std::memory_order_relaxed); }

  void AddKeeper(HandleCache& keeper);
  void RemoveKeeper(HandleCache& keeper);

  // Takes one descriptor, letting a kept handle go when none is left;
  // false when none is left and none can be let go.
  bool TryTake();
  // Takes one past the budget: for a user that has waited and cannot do
  // without (the system still decides whether the open succeeds).
  void Overdraw() { in_use_.fetch_add(1, std::memory_order_relaxed); }
  void Give() { in_use_.fetch_sub(1, std::memory_order_relaxed); }
  // Asks the keepers to close unpinned handles, their least recently used
  // (a few where the budget is large); false when none could.
  bool LetGo();
  // The system refused a descriptor: the budget is what is open now.
  void Lower();

 private:
  std::atomic<std::size_t> capacity_;
  std::atomic<std::size_t> in_use_{0};
  BriefMutex keepers_mutex_;
  std::vector<HandleCache*> keepers_;
};

// The budget every scan of this process shares; RunScan sizes it.
DescriptorBudget& SharedDescriptorBudget();

// A directory handle of a search, open and taken from a budget: closed, and
// its descriptor given back, when it goes. Or, when an open failed, the
// errno value.
class OpenDirectory {
 public:
  OpenDirectory() = default;
  // A failed open: `error` is an errno value.
  static OpenDirectory Failed(int error) {
    OpenDirectory failed;
    failed.error_ = error;
    return failed;
  }
  // Owns `handle`, whose descriptor was taken from `budget`.
  OpenDirectory(DirectorySearch& search, DescriptorBudget& budget, DirectoryHandle handle)
      : search_(&search), budget_(&budget), handle_(handle) {}
  OpenDirectory(OpenDirectory&& other) noexcept { *this = std::move(other); }
  OpenDirectory& operator=(OpenDirectory&& other) noexcept {
    if (this != &other) {
      Close();
      search_ = other.search_;
      budget_ = other.budget_;
      handle_ = std::exchange(other.handle_, -1);
      error_ = std::exchange(other.error_, EBADF);
    }
    return *this;
  }
  OpenDirectory(const OpenDirectory&) = delete;
  OpenDirectory& operator=(const OpenDirectory&) = delete;
  ~OpenDirectory() { Close(); }

  bool valid() const { return handle_ >= 0; }
  explicit operator bool() const { return valid(); }
  DirectoryHandle get() const { return handle_; }
  // Why there is no handle (EBADF when none was asked for); 0 with one.
  int error() const { return valid() ? 0 : error_; }
  // Hands the handle and its descriptor over to the caller (a keeper).
  DirectoryHandle release() { return std::exchange(handle_, -1); }
  void Close() {
    if (handle_ < 0) return;
    search_->Close(std::exchange(handle_, -1));
    budget_->Give();
  }

 private:
  DirectorySearch* search_ = nullptr;
  DescriptorBudget* budget_ = nullptr;
  DirectoryHandle handle_ = -1;
  int error_ = EBADF;
};

// What an opener does when the budget is spent and nothing can be let go:
// waits for another user to give a descriptor back, and says whether it
// did. Null: the opener gives up at once with EMFILE.
using DescriptorWait = std::function<bool()>;

// Opens a handle with `open` (which gives a handle or minus an errno value)
// once, a descriptor of `budget` taken first: when none is left (and none
// can be let go), EMFILE without trying, or with `overdraw` one past the
// budget. When the system has none left, the budget is lowered to what is
// open.
OpenDirectory OpenOnce(DirectorySearch& search, DescriptorBudget& budget, bool overdraw,
                       const std::function<DirectoryHandle()>& open);

// The one place that tries again when descriptors run short: makes
// `attempt` (0 or an errno value; holding nothing when it fails) again
// while it fails with EMFILE or ENFILE and `wait` saw another user finish;
// then a bounded number of times more, with `overdraw` set. Without
// `wait`, one attempt.
int RetryWhileShort(const DescriptorWait& wait,
                    const std::function<int(bool overdraw)>& attempt);

// OpenOnce, tried again as RetryWhileShort does.
OpenDirectory OpenWithin(DirectorySearch& search, DescriptorBudget& budget,
                         const DescriptorWait& wait,
                         const std::function<DirectoryHandle()>& open);

// Runs `use`, which opens one descriptor and closes it again before it
// returns (reading a file, say), with a descriptor of `budget` taken for
// the while, tried again as RetryWhileShort does. `use` returns 0 or an errno value; so does this.
int UseWithin(DescriptorBudget& budget, const DescriptorWait& wait,
              const std::function<int()>& use);

// Whether an errno value says that no descriptor was left.
inline bool OutOfDescriptors(int error) { return error == EMFILE || error == ENFILE; }

// How often an opener that ran out of descriptors tries again.
inline constexpr int kDescriptorRetries = 100;

}  // namespace vorlex
