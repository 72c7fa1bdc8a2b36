// Third phase of the analysis: the facts of the grouped files, and the
// groups as their facts leave them.
#include <algorithm>
#include <cstdint>
#include <numeric>
#include <string>
#include <utility>
#include <vector>

#include "analysis/analysis_phases.h"
#include "model/entry_text.h"

namespace vorlex {
namespace {

// A group as the facts leave it: its members in
// GroupMembers-to-be[begin, end), found at `first_slot`.
struct Part {
  std::uint32_t first_slot;
  std::uint32_t begin;
  std::uint32_t end;
};

// Orders each group's members by their entry lines as shown, without the
// drive prefix that all share. Under exact names that is also the order of
// the whole lines, which begin with the one name; a looser mode shows each
// member's own name there but keeps the order of the entry lines.
//
// Paths alone decide nearly every comparison: two lines whose paths differ
// before the shorter one ends are ordered by their paths. Only where one
// path begins the other (or both are alike) do the suffixes, with their
// dates, take part.
void SortMembersByLine(const FileTable& files, LocalZone& zone, AnalysisWork& work) {
  std::string paths;
  std::vector<std::size_t> starts;  // of each member's path in `paths`
  std::vector<std::uint32_t> sorted;
  std::vector<Member> placed;
  std::string line_a;
  std::string line_b;
  for (std::int64_t g = 0; g < work.GroupCount; ++g) {
    if (g % kProgressStep == 0 && work.Stop.stop_requested()) return;
    const auto begin = work.GroupMembers.begin() + work.GroupStart[g];
    const auto end = work.GroupMembers.begin() + work.GroupStart[g + 1];
    paths.clear();
    starts.clear();
    for (auto m = begin; m != end; ++m) {
      starts.push_back(paths.size());
      AppendEntryPath(paths, {}, files, m->file);
    }
    starts.push_back(paths.size());
    auto path_of = [&](std::size_t k) {
      return std::string_view(paths).substr(starts[k], starts[k + 1] - starts[k]);
    };
    auto line_of = [&](std::size_t k, std::string& line) {
      line.assign(path_of(k));
      const FileFacts& facts = begin[static_cast<std::ptrdiff_t>(k)].facts;
      AppendEntrySuffix(line, facts.size, facts.time, zone);
      return std::string_view(line);
    };
    sorted.resize(starts.size() - 1);
    std::iota(sorted.begin(), sorted.end(), 0u);
    std::stable_sort(sorted.begin(), sorted.end(), [&](std::uint32_t a, std::uint32_t b) {
      const std::string_view pa = path_of(a);
      const std::string_view pb = path_of(b);
      const std::size_t common = std::min(pa.size(), pb.size());
      const int order = pa.substr(0, common).compare(pb.substr(0, common));
      if (order != 0) return order < 0;
      return line_of(a, line_a) < line_of(b, line_b);
    });
    placed.assign(begin, end);
    for (std::size_t k = 0; k < sorted.size(); ++k) begin[k] = placed[sorted[k]];
  }
}

}  // namespace

void ReadGroupFacts(const FileTable& files, FactsSource& source, std::string_view path_prefix,
                    LocalZone& zone, AnalysisListener& listener, AnalysisWork& work) {
  const auto members = static_cast<std::uint32_t>(work.GroupFiles.size());
  listener.PhaseStarted(AnalysisPhase::ReadingFacts, members);

  // Read in walk order, where the files of one directory are neighbours.
  std::vector<std::uint32_t> by_file(members);  // member positions
  std::iota(by_file.begin(), by_file.end(), 0u);
  std::sort(by_file.begin(), by_file.end(), [&](std::uint32_t a, std::uint32_t b) {
    return work.GroupFiles[a] < work.GroupFiles[b];
  });
  std::vector<Member> read(members);
  std::vector<int> errors(members, 0);
  std::int64_t told = -1;
  {
    std::vector<std::uint32_t> sorted_files(members);
    for (std::uint32_t k = 0; k < members; ++k) sorted_files[k] = work.GroupFiles[by_file[k]];
    std::vector<FileFacts> facts(members);
    source.Read(files, sorted_files, facts, errors,
                [&](std::size_t done) {
                  const auto position = static_cast<std::int64_t>(done);
                  if (position == told) return;
                  listener.PhaseProgress(AnalysisPhase::ReadingFacts, told = position);
                },
                work.Stop);
    if (work.Stop.stop_requested()) return;
    for (std::uint32_t k = 0; k < members; ++k) {
      if (errors[k] != 0) {
        std::string path(path_prefix);
        files.AppendFilePath(sorted_files[k], path);
        work.UnreadFiles.push_back({std::move(path), errors[k]});
      }
      read[by_file[k]] = {sorted_files[k], facts[k]};
    }
    // `errors` by member position from here on.
    std::vector<int> by_member(members);
    for (std::uint32_t k = 0; k < members; ++k) by_member[by_file[k]] = errors[k];
    errors = std::move(by_member);
  }
  by_file = std::vector<std::uint32_t>();
  work.GroupFiles = std::vector<std::uint32_t>();

  // Under Isolate with several roots, the root each directory lies under:
  // its ancestor that is a directory of the table's root. Parents come
  // before their subdirectories.
  std::vector<std::uint32_t> root_of;
  if (work.Isolate && work.RootCount > 1) {
    root_of.resize(files.directory_count());
    for (std::uint32_t d = 1; d < root_of.size(); ++d) {
      const std::uint32_t parent = files.directory(d).parent;
      root_of[d] = parent == 0 ? d : root_of[parent];
    }
  }
  auto kept_under_isolate = [&](const std::vector<std::uint32_t>& group, std::size_t begin,
                                std::size_t end) {
    if (!work.Isolate) return true;
    if (root_of.empty()) return false;  // one root holds every group
    const std::uint32_t first = root_of[files.DirectoryOf(read[group[begin]].file)];
    for (std::size_t k = begin + 1; k < end; ++k) {
      if (root_of[files.DirectoryOf(read[group[k]].file)] != first) return true;
    }
    return false;
  };

  // The groups as the facts leave them: without the files that could not be
  // read, split by size under SameSize, and only those of two files or more
  // (under Isolate, lying under two roots or more).
  std::vector<Member> kept;
  std::vector<Part> parts;
  std::vector<std::uint32_t> part_slots;  // of the members of the part being made
  std::vector<std::uint32_t> group;       // member positions of one group
  for (std::int64_t g = 0; g < work.GroupCount; ++g) {
    group.clear();
    for (std::uint32_t m = work.GroupStart[g]; m < work.GroupStart[g + 1]; ++m) {
      if (errors[m] == 0) group.push_back(m);
    }
    // Stable: members of one size keep their slot order.
    if (work.Match.SameSize) {
      std::stable_sort(group.begin(), group.end(), [&](std::uint32_t a, std::uint32_t b) {
        return read[a].facts.size < read[b].facts.size;
      });
    }
    for (std::size_t begin = 0; begin < group.size();) {
      std::size_t end = begin + 1;
      while (end < group.size() &&
             (!work.Match.SameSize || read[group[end]].facts.size == read[group[begin]].facts.size)) {
        ++end;
      }
      if (end - begin >= 2 && kept_under_isolate(group, begin, end)) {
        std::uint32_t first_slot = work.MemberSlots[group[begin]];
        for (std::size_t k = begin; k < end; ++k) {
          first_slot = std::min(first_slot, work.MemberSlots[group[k]]);
        }
        const auto at = static_cast<std::uint32_t>(kept.size());
        for (std::size_t k = begin; k < end; ++k) kept.push_back(read[group[k]]);
        parts.push_back({first_slot, at, static_cast<std::uint32_t>(kept.size())});
      }
      begin = end;
    }
  }
  read = std::vector<Member>();
  work.MemberSlots = std::vector<std::uint32_t>();

  // Groups in finding order: the slot order of their first files.
  std::stable_sort(parts.begin(), parts.end(),
                   [](const Part& a, const Part& b) { return a.first_slot < b.first_slot; });
  work.GroupMembers.clear();
  work.GroupMembers.reserve(kept.size());
  work.GroupStart.assign(1, 0);
  work.GroupedSizeKB = 0;
  for (const Part& part : parts) {
    for (std::uint32_t k = part.begin; k < part.end; ++k) {
      work.GroupMembers.push_back(kept[k]);
      work.GroupedSizeKB += static_cast<KilobyteSum>(SizeInKB(kept[k].facts.size));
    }
    work.GroupStart.push_back(static_cast<std::uint32_t>(work.GroupMembers.size()));
  }
  work.GroupCount = static_cast<std::int64_t>(parts.size());
  if (members > 0 && told != members) listener.PhaseProgress(AnalysisPhase::ReadingFacts, members);

  SortMembersByLine(files, zone, work);
}

}  // namespace vorlex
