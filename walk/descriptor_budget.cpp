#include "walk/descriptor_budget.h"

#include <sys/resource.h>

#include <algorithm>
#include <cerrno>
#include <mutex>

#include "walk/handle_cache.h"

namespace vorlex {

std::size_t DescriptorBudget::CapacityFromLimit() {
  // What the program opens besides the scan's handles: its streams, the
  // log, a window's few; a quarter of a small limit.
  constexpr rlim_t kLeftToTheProgram = 128;
  rlimit limit{};
  if (getrlimit(RLIMIT_NOFILE, &limit) != 0) return 0;
  const rlim_t soft = limit.rlim_cur == RLIM_INFINITY ? (rlim_t{1} << 20) : limit.rlim_cur;
  return static_cast<std::size_t>(soft - std::min(kLeftToTheProgram, soft / 4));
}

void DescriptorBudget::AddKeeper(HandleCache& keeper) {
  std::lock_guard lock(keepers_mutex_);
  keepers_.push_back(&keeper);
}

void DescriptorBudget::RemoveKeeper(HandleCache& keeper) {
  std::lock_guard lock(keepers_mutex_);
  std::erase(keepers_, &keeper);
}

bool DescriptorBudget::LetGo() {
  // A few at a time where the budget is large, so that the next opens find
  // room without asking again; one at a time where it is small.
  const std::size_t count = std::clamp<std::size_t>(capacity() / 64, 1, HandleCache::kMostLetGo);
  // A keeper gives its descriptors back here; it never takes one while it
  // holds its own lock, so asking it under this one cannot turn round.
  std::lock_guard lock(keepers_mutex_);
  for (HandleCache* keeper : keepers_) {
    if (keeper->LetGo(count) > 0) return true;
  }
  return false;
}

bool DescriptorBudget::TryTake() {
  for (;;) {
    std::size_t used = in_use_.load(std::memory_order_relaxed);
    while (used < capacity()) {
      if (in_use_.compare_exchange_weak(used, used + 1, std::memory_order_relaxed)) return true;
    }
    if (!LetGo()) return false;
  }
}

void DescriptorBudget::Lower() { SetCapacity(in_use()); }

DescriptorBudget& SharedDescriptorBudget() {
  static DescriptorBudget budget(DescriptorBudget::CapacityFromLimit());
  return budget;
}

OpenDirectory OpenOnce(DirectorySearch& search, DescriptorBudget& budget, bool overdraw,
                       const std::function<DirectoryHandle()>& open) {
  if (!budget.TryTake()) {
    if (!overdraw) return OpenDirectory::Failed(EMFILE);
    budget.Overdraw();
  }
  DirectoryHandle handle = -EBADF;
  try {
    handle = open();
  } catch (...) {
    budget.Give();
    throw;
  }
  if (handle >= 0) return OpenDirectory(search, budget, handle);
  budget.Give();
  // The system has fewer than the budget thought: no more than what is
  // open now.
  if (OutOfDescriptors(-handle)) budget.Lower();
  return OpenDirectory::Failed(-handle);
}

int RetryWhileShort(const DescriptorWait& wait,
                    const std::function<int(bool overdraw)>& attempt) {
  bool overdraw = false;
  for (int alone = 0;;) {
    const int error = attempt(overdraw);
    if (!OutOfDescriptors(error) || !wait) return error;
    // The attempt let go what it could. Each wait that saw another user
    // finish makes progress (that user gave its descriptors back), so it is
    // tried again without a count. Otherwise nobody else will give one
    // back: past the budget, and the system decides, a few times, as what
    // ran short may have been held for a moment only.
    if (wait()) continue;
    if (++alone > kDescriptorRetries) return error;
    overdraw = true;
  }
}

OpenDirectory OpenWithin(DirectorySearch& search, DescriptorBudget& budget,
                         const DescriptorWait& wait,
                         const std::function<DirectoryHandle()>& open) {
  OpenDirectory opened;
  RetryWhileShort(wait, [&](bool overdraw) {
    opened = OpenOnce(search, budget, overdraw, open);
    return opened.error();
  });
  return opened;
}

int UseWithin(DescriptorBudget& budget, const DescriptorWait& wait,
              const std::function<int()>& use) {
  return RetryWhileShort(wait, [&](bool overdraw) {
    if (!budget.TryTake()) {
      if (!overdraw) return EMFILE;
      budget.Overdraw();
    }
    int error = 0;
    try {
      error = use();
    } catch (...) {
      budget.Give();
      throw;
    }
    budget.Give();
    if (OutOfDescriptors(error)) budget.Lower();
    return error;
  });
}

}  // namespace vorlex
