// Second phase of the analysis: the groups of files whose names match, by
// default exactly equal names.
#include <algorithm>
#include <atomic>
#include <bit>
#include <cstdint>
#include <cstdlib>
#include <functional>
#include <future>
#include <span>
#include <string_view>
#include <system_error>
#include <utility>
#include <vector>

#include "analysis/analysis_phases.h"
#include "analysis/match_key.h"
#include "analysis/prefetch.h"
#include "model/chunked_vector.h"
#include "model/mapped_ahead.h"

namespace vorlex {
namespace {

// What FindRepeats compares, by file: Make(file) is called once for
// each file, in slot order, a few slots ahead of `Of(file)` for that file.
//
// Exact names: the names themselves, with nothing to make.
struct ExactNames {
  // Equal names begin with the same letter, so each first-letter bucket is
  // grouped on its own, with a table only as large as the bucket.
  static constexpr bool kByBucket = true;
  const FileTable& files;
  std::string_view Make(std::uint32_t file) const { return files.Name(file); }
  std::string_view Of(std::uint32_t file) const { return files.Name(file); }
};

// A looser mode: the files' match keys, each made when the grouping comes
// near it, so making them goes along with the grouping's progress.
struct MatchKeys {
  // A key may begin otherwise than its name (a decomposed "é" begins with
  // "e"): the keys of all buckets share one table.
  static constexpr bool kByBucket = false;
  MatchKeyTable table;
  std::string_view Make(std::uint32_t file) { return table.Make(file); }
  std::string_view Of(std::uint32_t file) const { return table[file]; }
};

// Which slots hold a name met before, found in one pass through the slots
// with an open-addressing table keyed by the exact name bytes (or by the
// match key). An empty name is never grouped.
struct Repeats {
  // A bitmap by slot: set for the first slot of a name that occurs again.
  // Set through atomic_ref: the runs of two threads may share a word.
  std::vector<std::uint64_t> repeated;
  // The later slots of such names, each with its name's first slot: by the
  // part of the slots each thread grouped, in slot order, the parts in
  // turn. Far fewer than the slots, most often.
  struct Later {
    std::uint32_t slot;
    std::uint32_t first;
  };
  std::vector<ChunkedVector<Later>> later;

  bool Repeated(std::uint32_t slot) const { return (repeated[slot / 64] >> (slot % 64)) & 1; }
  void SetRepeated(std::uint32_t slot) {
    std::atomic_ref(repeated[slot / 64])
        .fetch_or(std::uint64_t{1} << (slot % 64), std::memory_order_relaxed);
  }
};

// How many slots that could begin a group were examined, by the threads
// that group: each counts its own and adds them to `count` every
// kProgressStep, and calls `tell` then.
template <typename Tell>
struct Examined {
  std::atomic<std::int64_t>& count;
  const Tell& tell;
  std::int64_t own = 0;  // counted here since last added

  // False when stopped.
  bool Step(const AnalysisOptions& options) {
    if (++own < kProgressStep) return true;
    Add();
    return !options.Stop.stop_requested();
  }
  void Add() {
    count.fetch_add(own, std::memory_order_relaxed);
    own = 0;
    tell();
  }
};

// Groups the slots [begin, end), one run (a bucket, or all of them), with
// `table` as its own open-addressing table, into `result`. A cell holds the
// slot's place in the run + 1 (0 is free) in its low bits and, in the bits
// above, as much of the upper half of the name's hash as fits: most cells
// of other names are passed without reading their names. 32-bit cells
// serve runs of fewer than 2^24 slots, with a tag of 8 bits or more; 1.25
// cells per slot keep probe runs short enough. False when stopped.
template <typename Cell, typename Names, typename Tell>
bool GroupRun(const FileTable& files, const LetterOrder& order, std::uint32_t begin,
              std::uint32_t end, Names& names, const AnalysisOptions& options,
              std::vector<Cell>& table, Repeats& result, ChunkedVector<Repeats::Later>& later,
              Examined<Tell>& examined) {
  const std::vector<std::uint32_t>& slots = order.SlotFiles;
  const std::uint32_t run = end - begin;
  const std::size_t capacity = std::size_t{run} + run / 4 + 1;
  AssignMapped(table, capacity, Cell{0});
  const unsigned place_bits = std::bit_width(run);
  const Cell tag_mask = static_cast<Cell>(~Cell{0} << place_bits);
  const auto tag_of = [tag_mask](std::uint64_t hash) {
    return static_cast<Cell>(static_cast<Cell>(hash >> (64 - 8 * sizeof(Cell))) & tag_mask);
  };
  // The home cell of a hash: its lower half scaled to the table, so the
  // table need not be a power of two in size (and 1.25 cells per file, not
  // up to 3, is all it takes).
  const auto home = [capacity](std::uint64_t hash) {
    return static_cast<std::size_t>(((hash & 0xFFFFFFFF) * capacity) >> 32);
  };
  const NameHash hasher = options.Hash;

  // Hashes are computed a few slots ahead so the table cell can be fetched
  // before it is probed.
  constexpr std::uint32_t kHashAhead = 4;
  std::uint64_t hashes[8];
  for (std::uint32_t s = begin; s < std::min(end, begin + kHashAhead); ++s) {
    hashes[s % 8] = hasher(names.Make(slots[s]));
  }
  int bucket = -1;
  std::uint32_t bucket_end = 0;
  for (std::uint32_t s = begin; s < end; ++s) {
    if (s + kFetchAhead < end) FetchRecord(files, slots[s + kFetchAhead]);
    if (s + kFetchAhead / 2 < end) FetchName(files, slots[s + kFetchAhead / 2]);
    if (s + kHashAhead < end) {
      const std::uint64_t ahead = hasher(names.Make(slots[s + kHashAhead]));
      hashes[(s + kHashAhead) % 8] = ahead;
      __builtin_prefetch(&table[home(ahead)]);
    }

    const std::string_view name = names.Of(slots[s]);
    if (!name.empty()) {
      const std::uint64_t hash = hashes[s % 8];
      const Cell tag = tag_of(hash);
      std::size_t cell = home(hash);
      while (true) {
        const Cell held = table[cell];
        if (held == 0) {
          table[cell] = static_cast<Cell>(tag | (s - begin + 1));
          break;
        }
        const std::uint32_t held_slot = begin + static_cast<std::uint32_t>(held & ~tag_mask) - 1;
        if ((held & tag_mask) == tag && names.Of(slots[held_slot]) == name) {
          later.push_back({s, held_slot});
          result.SetRepeated(held_slot);
          break;
        }
        if (++cell == capacity) cell = 0;
      }
    }
    // The slots that could begin a group: all but the last of its bucket.
    while (s >= bucket_end) {
      ++bucket;
      bucket_end = order.BucketStart[bucket] + order.BucketCount[bucket];
    }
    if (s + 1 < bucket_end && !examined.Step(options)) return false;
  }
  return true;
}

// Groups the runs `runs` (first and end slot of each) in turn, each with a
// table of cells wide enough for it, made once for the largest; adds what
// it examined to `examined` as it goes, and calls `tell` each time.
template <typename Names, typename Tell>
bool GroupRuns(const FileTable& files, const LetterOrder& order,
               std::span<const std::pair<std::uint32_t, std::uint32_t>> runs, Names& names,
               const AnalysisOptions& options, Repeats& result,
               ChunkedVector<Repeats::Later>& later, std::atomic<std::int64_t>& examined,
               const Tell& tell) {
  Examined<Tell> counter{examined, tell};
  constexpr std::uint32_t kNarrowRun = std::uint32_t{1} << 24;
  std::uint32_t largest = 0;
  for (const auto& [begin, end] : runs) largest = std::max(largest, end - begin);
  std::vector<std::uint32_t> narrow;
  std::vector<std::uint64_t> wide;
  if (largest < kNarrowRun) {
    narrow.reserve(largest + largest / 4 + 1);
  } else {
    wide.reserve(std::size_t{largest} + largest / 4 + 1);
  }
  for (const auto& [begin, end] : runs) {
    const bool grouped =
        end - begin < kNarrowRun
            ? GroupRun(files, order, begin, end, names, options, narrow, result, later, counter)
            : GroupRun(files, order, begin, end, names, options, wide, result, later, counter);
    if (!grouped) return false;
  }
  if (counter.own > 0) counter.Add();
  return true;
}

// Drives of at least this many files are grouped on two threads.
constexpr std::uint32_t kFilesForTwoThreads = std::uint32_t{1} << 16;

template <typename Names>
Repeats FindRepeats(const FileTable& files, const LetterOrder& order, Names& names,
                    const AnalysisOptions& options, AnalysisListener& listener) {
  const std::uint32_t count = order.FileCount;
  Repeats result;
  result.repeated.assign((std::size_t{count} + 63) / 64, 0);

  // The runs of slots grouped on their own: each bucket where names that
  // match begin alike, else all of them.
  std::vector<std::pair<std::uint32_t, std::uint32_t>> runs;
  if constexpr (Names::kByBucket) {
    for (int b = 0; b < kBucketCount; ++b) {
      if (order.BucketCount[b] > 0) {
        runs.emplace_back(order.BucketStart[b], order.BucketStart[b] + order.BucketCount[b]);
      }
    }
  } else if (count > 0) {
    runs.emplace_back(0, count);
  }
  // Buckets touch nothing of one another: with threads to spare, a helper
  // groups the later half of them (by slots) while this thread groups the
  // rest and tells the progress of both.
  std::size_t mine = runs.size();
  if (Names::kByBucket && options.Threads > 1 && count >= kFilesForTwoThreads && runs.size() > 1) {
    // The first runs up to where the slots come nearest to halves.
    const auto off_half = [&](std::size_t n) {
      const std::int64_t end = runs[n - 1].second;
      return std::abs(2 * end - std::int64_t{count});
    };
    mine = 1;
    while (mine + 1 < runs.size() && off_half(mine + 1) < off_half(mine)) ++mine;
  }
  const std::span<const std::pair<std::uint32_t, std::uint32_t>> all(runs);
  std::atomic<std::int64_t> examined{0};
  result.later.resize(2);
  std::future<bool> helper;
  if (mine < runs.size()) {
    try {
      helper = std::async(std::launch::async, [&] {
        return GroupRuns(files, order, all.subspan(mine), names, options, result, result.later[1],
                         examined, [] {});
      });
    } catch (const std::system_error&) {
      mine = runs.size();  // no thread to spare: all here
    }
  }
  std::int64_t shown = 0;
  const auto tell = [&] {
    const std::int64_t now = examined.load(std::memory_order_relaxed);
    if (now != shown && !options.Stop.stop_requested()) {
      listener.PhaseProgress(AnalysisPhase::Grouping, shown = now);
    }
  };
  GroupRuns(files, order, all.first(mine), names, options, result, result.later[0], examined, tell);
  if (helper.valid()) helper.get();  // waits, and passes on what it threw
  tell();
  return result;
}

}  // namespace

std::uint64_t HashName(std::string_view name) { return std::hash<std::string_view>()(name); }

NameGroups GroupSameNames(const FileTable& files, LetterOrder order, const AnalysisOptions& options,
                          AnalysisListener& listener) {
  listener.PhaseStarted(AnalysisPhase::Grouping, order.FileCount);
  const std::uint32_t count = order.FileCount;
  const std::vector<std::uint32_t>& slots = order.SlotFiles;
  // Sizes are not known yet: files of the same name but not the same size
  // are told apart once their facts are read.
  MatchMode by_name = options.Match;
  by_name.SameSize = false;
  Repeats found;
  if (by_name.Exact()) {
    ExactNames names{files};
    found = FindRepeats(files, order, names, options, listener);
  } else {
    MatchKeys keys{MatchKeyTable(files, count, by_name)};
    found = FindRepeats(files, order, keys, options, listener);
  }
  NameGroups groups;
  if (options.Stop.stop_requested()) return groups;

  // Number the groups in slot order of their first slots, which is the
  // order in which a walk through the slots meets them: a group's number
  // is the count of first slots before its own, counted with the running
  // count at each word of the bitmap.
  const std::vector<std::uint64_t>& repeated = found.repeated;
  std::vector<std::uint32_t> before(repeated.size());
  std::uint32_t group_count = 0;
  for (std::size_t w = 0; w < repeated.size(); ++w) {
    before[w] = group_count;
    group_count += static_cast<std::uint32_t>(std::popcount(repeated[w]));
  }
  const auto group_of = [&](std::uint32_t first) {
    const std::uint64_t lower = (std::uint64_t{1} << (first % 64)) - 1;
    return before[first / 64] +
           static_cast<std::uint32_t>(std::popcount(repeated[first / 64] & lower));
  };

  // Place the members group by group (a counting sort by group number),
  // each group's in slot order. Each group's size is counted two places
  // on, so that the sums make Starts[g + 1] where group g begins; placing a
  // member there and moving it on leaves it where the next group begins.
  std::vector<std::uint32_t>& starts = groups.Starts;
  AssignMapped(starts, std::size_t{group_count} + 2, 1u);  // each group's first slot
  starts[0] = starts[1] = 0;
  for (const ChunkedVector<Repeats::Later>& part : found.later) {
    for (std::size_t k = 0; k < part.size(); ++k) ++starts[group_of(part[k].first) + 2];
  }
  for (std::size_t g = 2; g < starts.size(); ++g) starts[g] += starts[g - 1];
  const std::uint32_t members = starts.back();
  AssignMapped(groups.Files, members, 0u);
  AssignMapped(groups.Slots, members, 0u);
  const auto place = [&](std::uint32_t slot, std::uint32_t group) {
    groups.Files[starts[group + 1]] = slots[slot];
    groups.Slots[starts[group + 1]++] = slot;
  };
  // The first slots and the later ones, merged in slot order.
  std::size_t part = 0;
  std::size_t k = 0;
  const auto place_later_before = [&](std::uint64_t slot) {
    for (; part < found.later.size(); ++part, k = 0) {
      const ChunkedVector<Repeats::Later>& later = found.later[part];
      for (; k < later.size() && later[k].slot < slot; ++k) {
        place(later[k].slot, group_of(later[k].first));
      }
      if (k < later.size()) return;
    }
  };
  std::uint32_t group = 0;
  for (std::size_t w = 0; w < repeated.size(); ++w) {
    for (std::uint64_t bits = repeated[w]; bits != 0; bits &= bits - 1) {
      const auto slot = static_cast<std::uint32_t>(w * 64 + std::countr_zero(bits));
      place_later_before(slot);
      place(slot, group++);
    }
  }
  place_later_before(UINT64_MAX);
  starts.pop_back();
  order.SlotFiles = std::vector<std::uint32_t>();
  return groups;
}

}  // namespace vorlex
