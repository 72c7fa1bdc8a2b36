// A gate a test opens, and a directory search whose listings pass it: the
// test holds a walk (or a write) where it wants it, looks at what the
// program shows meanwhile, and lets it go on, without waiting any fixed
// time.
#pragma once

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <utility>

#include "tests/support/forwarding_search.h"

namespace vorlex::test {

// Holds every caller of Pass until the test opens it (an open gate only
// counts them). Should the program wait for a held caller on a thread the
// test needs, which only a fault does, the gate gives way after `give_way`,
// so the test fails where it would hang.
class Gate {
 public:
  explicit Gate(bool open = false, std::chrono::milliseconds give_way = std::chrono::minutes(2))
      : open_(open), give_way_(give_way) {}
  void Pass() {
    std::unique_lock lock(mutex_);
    ++arrived_;
    opened_.wait_for(lock, give_way_, [&] { return open_; });
    ++passed_;
  }
  void Open() {
    std::lock_guard lock(mutex_);
    open_ = true;
    opened_.notify_all();
  }
  int arrived() const {
    std::lock_guard lock(mutex_);
    return arrived_;
  }
  // How many have gone on: through the open gate, or past a closed one
  // that gave way.
  int passed() const {
    std::lock_guard lock(mutex_);
    return passed_;
  }

 private:
  mutable std::mutex mutex_;
  std::condition_variable opened_;
  bool open_;
  std::chrono::milliseconds give_way_;
  int arrived_ = 0;
  int passed_ = 0;
};

// Another search, shared with the test, whose listings pass `gate` first
// when there is one.
class GatedSearch : public ForwardingSearch {
 public:
  explicit GatedSearch(std::shared_ptr<DirectorySearch> inner, std::shared_ptr<Gate> gate = nullptr)
      : ForwardingSearch(std::move(inner)), gate_(std::move(gate)) {}
  int List(DirectoryHandle dir, DirectoryListing& out, ParallelFor& parallel) override {
    if (gate_) gate_->Pass();
    return ForwardingSearch::List(dir, out, parallel);
  }

 private:
  std::shared_ptr<Gate> gate_;
};

}  // namespace vorlex::test
