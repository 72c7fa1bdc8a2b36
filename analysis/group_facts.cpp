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
void SortMembersByLine(const FileTable& files, LocalZone& zone, std::stop_token stop,
                       AnalysisWork& work) {
  std::string paths;
  std::vector<std::size_t> starts;  // of each member's path in `paths`
  std::vector<std::uint32_t> sorted;
  std::vector<Member> placed;
  std::string line_a;
  std::string line_b;
  for (std::int64_t g = 0; g < work.GroupCount; ++g) {
    if (g % kProgressStep == 0 && stop.stop_requested()) return;
    const auto begin = work.GroupMembers.begin() + work.GroupStart[g];
    const auto end = work.GroupMembers.begin() + work.GroupStart[g + 1];
    paths.clear();
    starts.clear();
    for (auto m = begin; m != end; ++m) {
      starts.push_back(paths.size());
      AppendEntryPath(paths, {}, files, m->directory, m->file);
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

void ReadGroupFacts(const FileTable& files, NameGroups groups, FactsSource& source,
                    std::string_view path_prefix, LocalZone& zone, const AnalysisOptions& options,
                    AnalysisListener& listener, AnalysisWork& work) {
  const auto members = static_cast<std::uint32_t>(groups.Files.size());
  listener.PhaseStarted(AnalysisPhase::ReadingFacts, members);

  // The members read in walk order, where the files of one directory are
  // neighbours, each knowing its place in its group (in `directory` until
  // it goes back there).
  std::vector<Member> read(members);
  for (std::uint32_t m = 0; m < members; ++m) read[m] = {groups.Files[m], m, {}};
  groups.Files = std::vector<std::uint32_t>();
  std::sort(read.begin(), read.end(),
            [](const Member& a, const Member& b) { return a.file < b.file; });
  std::int64_t told = -1;
  if (options.Content) work.Origins.assign(members, FileOrigin{});
  const std::vector<UnreadFacts> unread =
      source.Read(files, read, work.Origins,
                  [&](std::size_t done) {
                    const auto position = static_cast<std::int64_t>(done);
                    if (position == told) return;
                    listener.PhaseProgress(AnalysisPhase::ReadingFacts, told = position);
                  },
                  options.Stop);
  if (options.Stop.stop_requested()) return;
  if (options.Content) {
    work.OriginFiles.resize(members);
    for (std::uint32_t k = 0; k < members; ++k) work.OriginFiles[k] = read[k].file;
  }

  // Each member's directory (found walking both in walk order), and whether
  // its facts were read, by its place in its group.
  std::vector<std::uint32_t> directories(members);
  std::vector<bool> failed(members, false);
  {
    std::uint32_t dir = 0;
    std::uint32_t dir_end = 0;
    for (std::uint32_t k = 0; k < members; ++k) {
      const std::uint32_t file = read[k].file;
      if (k == 0 || file >= dir_end) {
        dir = files.DirectoryOf(file);
        dir_end = files.directory(dir).first_file + files.directory(dir).file_count;
      }
      directories[read[k].directory] = dir;
    }
  }
  for (const UnreadFacts& gone : unread) {
    std::string path(path_prefix);
    files.AppendFilePath(read[gone.index].file, path);
    work.UnreadFiles.push_back({std::move(path), gone.error});
    failed[read[gone.index].directory] = true;
  }
  // Back to group order, cycle by cycle: every exchange puts one member
  // where it belongs.
  for (std::uint32_t m = 0; m < members; ++m) {
    while (read[m].directory != m) std::swap(read[m], read[read[m].directory]);
  }
  for (std::uint32_t m = 0; m < members; ++m) read[m].directory = directories[m];
  directories = std::vector<std::uint32_t>();

  // Under Isolate with several roots, the root each directory lies under.
  std::vector<std::uint32_t> root_of;
  if (options.Isolate && options.RootCount > 1) root_of = RootOfEachDirectory(files);
  auto kept_under_isolate = [&](const std::vector<std::uint32_t>& group, std::size_t begin,
                                std::size_t end) {
    if (!options.Isolate) return true;
    if (root_of.empty()) return false;  // one root holds every group
    const std::uint32_t first = root_of[read[group[begin]].directory];
    for (std::size_t k = begin + 1; k < end; ++k) {
      if (root_of[read[group[k]].directory] != first) return true;
    }
    return false;
  };

  // The groups as the facts leave them: without the files that could not be
  // read, split by size under SameSize, and only those of two files or more
  // (under Isolate, lying under two roots or more). `chosen` lists the
  // members that stay, part by part.
  std::vector<std::uint32_t> chosen;
  std::vector<Part> parts;
  std::vector<std::uint32_t> group;  // member positions of one group
  for (std::size_t g = 0; g < groups.group_count(); ++g) {
    group.clear();
    for (std::uint32_t m = groups.Starts[g]; m < groups.Starts[g + 1]; ++m) {
      if (!failed[m]) group.push_back(m);
    }
    // Stable: members of one size keep their slot order.
    if (options.Match.SameSize) {
      std::stable_sort(group.begin(), group.end(), [&](std::uint32_t a, std::uint32_t b) {
        return read[a].facts.size < read[b].facts.size;
      });
    }
    for (std::size_t begin = 0; begin < group.size();) {
      std::size_t end = begin + 1;
      while (end < group.size() &&
             (!options.Match.SameSize || read[group[end]].facts.size == read[group[begin]].facts.size)) {
        ++end;
      }
      if (end - begin >= 2 && kept_under_isolate(group, begin, end)) {
        std::uint32_t first_slot = groups.Slots[group[begin]];
        for (std::size_t k = begin; k < end; ++k) {
          first_slot = std::min(first_slot, groups.Slots[group[k]]);
        }
        const auto at = static_cast<std::uint32_t>(chosen.size());
        chosen.insert(chosen.end(), group.begin() + static_cast<std::ptrdiff_t>(begin),
                      group.begin() + static_cast<std::ptrdiff_t>(end));
        parts.push_back({first_slot, at, static_cast<std::uint32_t>(chosen.size())});
      }
      begin = end;
    }
  }
  failed = std::vector<bool>();
  groups.Slots = std::vector<std::uint32_t>();

  // Groups in finding order: the slot order of their first files. Each
  // chosen member's place in the new order, the others' after them.
  std::stable_sort(parts.begin(), parts.end(),
                   [](const Part& a, const Part& b) { return a.first_slot < b.first_slot; });
  std::vector<std::uint32_t> place(members, 0);
  std::vector<bool> placed(members, false);
  // The new starts reuse the room of the old.
  work.GroupStart = std::move(groups.Starts);
  work.GroupStart.assign(1, 0);
  work.GroupedSizeKB = 0;
  std::uint32_t next = 0;
  for (const Part& part : parts) {
    for (std::uint32_t k = part.begin; k < part.end; ++k) {
      place[chosen[k]] = next++;
      placed[chosen[k]] = true;
      work.GroupedSizeKB += static_cast<KilobyteSum>(SizeInKB(read[chosen[k]].facts.size));
    }
    work.GroupStart.push_back(next);
  }
  const std::uint32_t kept = next;
  for (std::uint32_t m = 0; m < members; ++m) {
    if (!placed[m]) place[m] = next++;
  }
  chosen = std::vector<std::uint32_t>();
  placed = std::vector<bool>();
  // Into the new order in place, then the members left out cut off.
  for (std::uint32_t m = 0; m < members; ++m) {
    while (place[m] != m) {
      const std::uint32_t to = place[m];
      std::swap(read[m], read[to]);
      std::swap(place[m], place[to]);
    }
  }
  place = std::vector<std::uint32_t>();
  read.resize(kept);
  // Give back the room of many left out (a mode that splits by size, say).
  if (read.capacity() - kept > kept / 8) read.shrink_to_fit();
  work.GroupMembers = std::move(read);
  work.GroupCount = static_cast<std::int64_t>(parts.size());
  if (members > 0 && told != members) listener.PhaseProgress(AnalysisPhase::ReadingFacts, members);

  SortMembersByLine(files, zone, options.Stop, work);
}

}  // namespace vorlex
