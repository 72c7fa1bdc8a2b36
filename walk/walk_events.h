// WalkListener: what a walk tells while it runs.
#pragma once

#include <cstdint>

namespace vorlex {

class WalkListener {
 public:
  virtual ~WalkListener() = default;

  // After directories are listed: the files recorded and the directories
  // listed so far. On the thread that runs the walk, now and then.
  virtual void WalkProgress(std::int64_t /*files*/, std::int64_t /*directories*/) {}
  // The walk is over, with `files` recorded.
  virtual void WalkFinished(std::int64_t /*files*/) {}
};

}  // namespace vorlex
