// Second phase of the analysis: the groups of files whose names match, by
// default exactly equal names.
#include <algorithm>
#include <bit>
#include <cstdint>
#include <functional>
#include <string_view>
#include <utility>
#include <vector>

#include "analysis/analysis_phases.h"
#include "analysis/match_key.h"
#include "analysis/prefetch.h"
#include "model/entry_text.h"

namespace vorlex {
namespace {

constexpr std::uint32_t kNoGroup = 0xFFFFFFFF;

// What FindFirstEntries compares, by file: Make(file) is called once for
// each file, in slot order, a few slots ahead of `Of(file)` for that file.
//
// Exact names: the names themselves, with nothing to make.
struct ExactNames {
  const FileTable& files;
  std::string_view Make(std::uint32_t file) const { return files.Name(file); }
  std::string_view Of(std::uint32_t file) const { return files.Name(file); }
};

// A looser mode: the files' match keys, each made when the grouping comes
// near it, so making them goes along with the grouping's progress.
struct MatchKeys {
  MatchKeyTable table;
  std::string_view Make(std::uint32_t file) { return table.Make(file); }
  std::string_view Of(std::uint32_t file) const { return table[file]; }
};

// Each name's first entry in slot order, found in one pass through the slots
// with an open-addressing table keyed by the exact name bytes (or by the
// match key).
struct FirstEntries {
  // By slot: the entry of the first slot that holds the same name (the
  // slot's own entry for the first of a name, and for every empty name:
  // an empty name is never grouped).
  std::vector<std::uint32_t> first;
  // By entry: set for a first entry whose name occurs again.
  std::vector<bool> repeated;
};

template <typename Names>
FirstEntries FindFirstEntries(const FileTable& files, const AnalysisWork& work, Names& names,
                              ScanListener& listener) {
  const std::uint32_t count = work.FileCount;
  const std::vector<std::uint32_t>& slots = work.SlotEntries;
  FirstEntries result;
  result.first.resize(count);
  result.repeated.assign(count, false);

  // A cell holds entry + 1 (0 is free) and, in its upper half, the upper half
  // of the name's hash, so most cells of other names are passed without
  // reading their names. At least 1.5 cells per file keep probe runs short.
  const std::size_t capacity = std::bit_ceil(std::size_t{count} + count / 2 + 1);
  const std::size_t mask = capacity - 1;
  std::vector<std::uint64_t> table(capacity, 0);
  const NameHash hasher = work.Hash;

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
    if (s + kFetchAhead < count) FetchRecord(files, slots[s + kFetchAhead]);
    if (s + kFetchAhead / 2 < count) FetchName(files, slots[s + kFetchAhead / 2]);
    if (s + kHashAhead < count) {
      const std::uint64_t ahead = hasher(names.Make(slots[s + kHashAhead]));
      hashes[(s + kHashAhead) % 8] = ahead;
      __builtin_prefetch(&table[ahead & mask]);
    }

    const std::uint32_t entry = slots[s];
    const std::string_view name = names.Of(entry);
    result.first[s] = entry;
    if (!name.empty()) {
      const std::uint64_t hash = hashes[s % 8];
      const std::uint64_t tag = hash >> 32;
      std::size_t cell = hash & mask;
      while (true) {
        const std::uint64_t held = table[cell];
        if (held == 0) {
          table[cell] = (tag << 32) | (std::uint64_t{entry} + 1);
          break;
        }
        const auto held_entry = static_cast<std::uint32_t>(held) - 1;
        if ((held >> 32) == tag && names.Of(held_entry) == name) {
          result.first[s] = held_entry;
          result.repeated[held_entry] = true;
          break;
        }
        cell = (cell + 1) & mask;
      }
    }

    while (s >= bucket_end) {
      ++bucket;
      bucket_end = work.BucketStart[bucket] + work.BucketCount[bucket];
    }
    if (s + 1 < bucket_end) {
      ++examined;
      if (examined % kProgressStep == 0) {
        if (work.Stop.stop_requested()) return result;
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

void GroupSameNames(const FileTable& files, LocalZone& zone, ScanListener& listener,
                    AnalysisWork& work) {
  listener.PhaseStarted(AnalysisPhase::Grouping, work.FileCount);
  const std::uint32_t count = work.FileCount;
  const std::vector<std::uint32_t>& slots = work.SlotEntries;
  FirstEntries found;
  if (work.Match.Exact()) {
    ExactNames names{files};
    found = FindFirstEntries(files, work, names, listener);
  } else {
    MatchKeys keys{MatchKeyTable(files, count, work.Match)};
    found = FindFirstEntries(files, work, keys, listener);
  }
  if (work.Stop.stop_requested()) return;

  // Number the groups in slot order of their first entries, which is the
  // order in which a walk through the slots meets them, and turn first[]
  // into the group of each slot (kNoGroup outside any group).
  std::vector<std::uint32_t> group_of_first(count, kNoGroup);  // by entry
  std::vector<std::uint32_t> group_sizes;
  KilobyteSum size_kb = 0;
  for (std::uint32_t s = 0; s < count; ++s) {
    const std::uint32_t entry = slots[s];
    const std::uint32_t first = found.first[s];
    if (!found.repeated[first]) {
      found.first[s] = kNoGroup;
      continue;
    }
    if (first == entry) {
      group_of_first[entry] = static_cast<std::uint32_t>(group_sizes.size());
      group_sizes.push_back(0);
    }
    const std::uint32_t group = group_of_first[first];
    found.first[s] = group;
    ++group_sizes[group];
    size_kb += static_cast<KilobyteSum>(SizeInKB(files[entry].size));
  }
  group_of_first = std::vector<std::uint32_t>();
  found.repeated = std::vector<bool>();

  // Place the members group by group (a counting sort by group number).
  const auto groups = static_cast<std::uint32_t>(group_sizes.size());
  work.GroupStart.assign(groups + 1, 0);
  for (std::uint32_t g = 0; g < groups; ++g) {
    work.GroupStart[g + 1] = work.GroupStart[g] + group_sizes[g];
  }
  group_sizes = std::vector<std::uint32_t>();
  const std::uint32_t members = work.GroupStart[groups];
  work.GroupMembers.assign(members, 0);
  {
    std::vector<std::uint32_t> fill(work.GroupStart.begin(), work.GroupStart.end() - 1);
    for (std::uint32_t s = 0; s < count; ++s) {
      const std::uint32_t group = found.first[s];
      if (group != kNoGroup) work.GroupMembers[fill[group]++] = slots[s];
    }
  }
  found.first = std::vector<std::uint32_t>();
  work.SlotEntries = std::vector<std::uint32_t>();

  // Members sort by their entry lines as shown, without the drive prefix
  // that all share. Under exact names that is also the order of the whole
  // lines, which begin with the one name; a looser mode shows each member's
  // own name there but keeps the order of the entry lines.
  std::string lines;
  std::vector<std::pair<std::size_t, std::uint32_t>> starts;  // line start, file
  std::vector<std::uint32_t> sorted;
  for (std::uint32_t g = 0; g < groups; ++g) {
    if (g % kProgressStep == 0 && work.Stop.stop_requested()) return;
    const auto begin = work.GroupMembers.begin() + work.GroupStart[g];
    const auto end = work.GroupMembers.begin() + work.GroupStart[g + 1];
    lines.clear();
    starts.clear();
    for (auto m = begin; m != end; ++m) {
      starts.emplace_back(lines.size(), *m);
      AppendEntryLine(lines, {}, files, *m, zone);
    }
    const std::size_t total = lines.size();
    auto line_of = [&](std::size_t k) {
      const std::size_t next = k + 1 < starts.size() ? starts[k + 1].first : total;
      return std::string_view(lines).substr(starts[k].first, next - starts[k].first);
    };
    sorted.resize(starts.size());
    for (std::uint32_t k = 0; k < sorted.size(); ++k) sorted[k] = k;
    std::stable_sort(sorted.begin(), sorted.end(),
              [&](std::uint32_t a, std::uint32_t b) { return line_of(a) < line_of(b); });
    for (std::size_t k = 0; k < sorted.size(); ++k) begin[k] = starts[sorted[k]].second;
  }

  work.GroupCount = groups;
  work.GroupedFileCount = members;
  work.GroupedSizeKB = size_kb;
}

}  // namespace vorlex
