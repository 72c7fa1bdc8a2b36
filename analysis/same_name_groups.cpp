// Second phase of the analysis: the groups of files whose names match, by
// default exactly equal names.
#include <algorithm>
#include <cstdint>
#include <functional>
#include <string_view>
#include <utility>
#include <vector>

#include "analysis/analysis_phases.h"
#include "analysis/match_key.h"
#include "analysis/prefetch.h"

namespace vorlex {
namespace {

constexpr std::uint32_t kNoGroup = 0xFFFFFFFF;

// What FindFirstSlots compares, by file: Make(file) is called once for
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

// Each name's first slot, found in one pass through the slots with an
// open-addressing table keyed by the exact name bytes (or by the match
// key).
struct FirstSlots {
  // By slot: the first slot that holds the same name (the slot itself for
  // the first of a name, and for every empty name: an empty name is never
  // grouped). Never after the slot.
  std::vector<std::uint32_t> first;
  // By slot: set for a first slot whose name occurs again.
  std::vector<bool> repeated;
};

template <typename Names>
FirstSlots FindFirstSlots(const FileTable& files, const LetterOrder& order, Names& names,
                          const AnalysisOptions& options, AnalysisListener& listener) {
  const std::uint32_t count = order.FileCount;
  const std::vector<std::uint32_t>& slots = order.SlotFiles;
  FirstSlots result;
  result.first.resize(count);
  result.repeated.assign(count, false);

  // A cell holds slot + 1 (0 is free) and, in its upper half, the upper half
  // of the name's hash, so most cells of other names are passed without
  // reading their names. 1.25 cells per file keep probe runs short enough:
  // the tags make a step past another name's cell cheap. The table serves
  // one run of slots at a time (a bucket, or all of them) and is cleared
  // and sized to the next run's files where a run ends.
  const auto cells_for = [](std::uint32_t run) { return std::size_t{run} + run / 4 + 1; };
  std::uint32_t largest_run = count;
  if constexpr (Names::kByBucket) {
    largest_run = *std::max_element(order.BucketCount.begin(), order.BucketCount.end());
  }
  std::vector<std::uint64_t> table;
  table.reserve(cells_for(largest_run));
  std::size_t capacity = 0;
  std::uint32_t run_end = 0;
  // The home cell of a hash: its lower half scaled to the table, so the
  // table need not be a power of two in size (and 1.25 cells per file, not
  // up to 3, is all it takes).
  const auto home = [&capacity](std::uint64_t hash) {
    return static_cast<std::size_t>(((hash & 0xFFFFFFFF) * capacity) >> 32);
  };
  const NameHash hasher = options.Hash;

  // Hashes are computed a few slots ahead so the table cell can be fetched
  // before it is probed.
  constexpr std::uint32_t kHashAhead = 4;
  std::uint64_t hashes[8];
  for (std::uint32_t s = 0; s < std::min(count, kHashAhead); ++s) {
    hashes[s % 8] = hasher(names.Make(slots[s]));
  }

  // The progress bar counts the slots that could begin a group: every slot
  // but the last of its bucket.
  std::int64_t examined = 0;
  std::int64_t shown = -1;
  int bucket = -1;
  std::uint32_t bucket_end = 0;
  for (std::uint32_t s = 0; s < count; ++s) {
    if (s == run_end) {
      std::uint32_t run = count - s;
      if constexpr (Names::kByBucket) {
        int b = 0;
        while (order.BucketStart[b] + order.BucketCount[b] <= s) ++b;
        run = order.BucketStart[b] + order.BucketCount[b] - s;
      }
      run_end = s + run;
      capacity = cells_for(run);
      table.assign(capacity, 0);
    }
    if (s + kFetchAhead < count) FetchRecord(files, slots[s + kFetchAhead]);
    if (s + kFetchAhead / 2 < count) FetchName(files, slots[s + kFetchAhead / 2]);
    if (s + kHashAhead < count) {
      const std::uint64_t ahead = hasher(names.Make(slots[s + kHashAhead]));
      hashes[(s + kHashAhead) % 8] = ahead;
      __builtin_prefetch(&table[home(ahead)]);
    }

    const std::uint32_t file = slots[s];
    const std::string_view name = names.Of(file);
    result.first[s] = s;
    if (!name.empty()) {
      const std::uint64_t hash = hashes[s % 8];
      const std::uint64_t tag = hash >> 32;
      std::size_t cell = home(hash);
      while (true) {
        const std::uint64_t held = table[cell];
        if (held == 0) {
          table[cell] = (tag << 32) | (std::uint64_t{s} + 1);
          break;
        }
        const auto held_slot = static_cast<std::uint32_t>(held) - 1;
        if ((held >> 32) == tag && names.Of(slots[held_slot]) == name) {
          result.first[s] = held_slot;
          result.repeated[held_slot] = true;
          break;
        }
        if (++cell == capacity) cell = 0;
      }
    }

    while (s >= bucket_end) {
      ++bucket;
      bucket_end = order.BucketStart[bucket] + order.BucketCount[bucket];
    }
    if (s + 1 < bucket_end) {
      ++examined;
      if (examined % kProgressStep == 0) {
        if (options.Stop.stop_requested()) return result;
        listener.PhaseProgress(AnalysisPhase::Grouping, examined);
        shown = examined;
      }
    }
  }
  if (examined > 0 && shown != examined) listener.PhaseProgress(AnalysisPhase::Grouping, examined);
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
  FirstSlots found;
  if (by_name.Exact()) {
    ExactNames names{files};
    found = FindFirstSlots(files, order, names, options, listener);
  } else {
    MatchKeys keys{MatchKeyTable(files, count, by_name)};
    found = FindFirstSlots(files, order, keys, options, listener);
  }
  NameGroups groups;
  if (options.Stop.stop_requested()) return groups;

  // Number the groups in slot order of their first slots, which is the
  // order in which a walk through the slots meets them, and turn first[]
  // into the group of each slot (kNoGroup outside any group), in place: a
  // slot's first slot is never after it, so its group is known by then.
  std::vector<std::uint32_t> group_sizes;
  for (std::uint32_t s = 0; s < count; ++s) {
    const std::uint32_t first = found.first[s];
    if (!found.repeated[first]) {
      found.first[s] = kNoGroup;
      continue;
    }
    if (first == s) {
      found.first[s] = static_cast<std::uint32_t>(group_sizes.size());
      group_sizes.push_back(0);
    } else {
      found.first[s] = found.first[first];
    }
    ++group_sizes[found.first[s]];
  }
  found.repeated = std::vector<bool>();

  // Place the members group by group (a counting sort by group number),
  // each group's in slot order.
  const auto group_count = static_cast<std::uint32_t>(group_sizes.size());
  groups.Starts.assign(group_count + 1, 0);
  for (std::uint32_t g = 0; g < group_count; ++g) {
    groups.Starts[g + 1] = groups.Starts[g] + group_sizes[g];
  }
  group_sizes = std::vector<std::uint32_t>();
  const std::uint32_t members = groups.Starts[group_count];
  groups.Files.assign(members, 0);
  groups.Slots.assign(members, 0);
  {
    std::vector<std::uint32_t> fill(groups.Starts.begin(), groups.Starts.end() - 1);
    for (std::uint32_t s = 0; s < count; ++s) {
      const std::uint32_t group = found.first[s];
      if (group == kNoGroup) continue;
      groups.Files[fill[group]] = slots[s];
      groups.Slots[fill[group]++] = s;
    }
  }
  order.SlotFiles = std::vector<std::uint32_t>();
  return groups;
}

}  // namespace vorlex
