// AnalysisListener: what the analysis tells while it runs.
#pragma once

#include <cstdint>

namespace vorlex {

enum class AnalysisPhase {
  FirstLetterSort,  // size: the files; no progress of its own
  Grouping,         // size: the files; progress: the slots examined
  ReadingFacts,     // size: the files that share a name; progress: those read
  Assembly,         // size: the groups; progress: the groups placed
  ReadingContents,  // size: the bytes of the namesakes that may be copies;
                    // progress: how far reading them has come, in bytes
};

// Progress is told at most once per this many steps, and always with the
// last position of a phase.
inline constexpr std::int64_t kProgressStep = 4096;

class AnalysisListener {
 public:
  virtual ~AnalysisListener() = default;

  // A phase starts with `size` steps. The file total is the size of the
  // first phase.
  virtual void PhaseStarted(AnalysisPhase /*phase*/, std::int64_t /*size*/) {}
  virtual void PhaseProgress(AnalysisPhase /*phase*/, std::int64_t /*position*/) {}
};

}  // namespace vorlex
