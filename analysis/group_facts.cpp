// Third phase of the analysis: the facts of the grouped files, and the
// groups as their facts leave them.
//
// The steps, in order: the facts are read in walk order, where the files of
// one directory are neighbours; the members go back to group order; the
// groups are split by size and those too small (or under Isolate, under one
// root) dropped; the groups that stay are put in finding order; and each
// group's members are ordered by their lines.
#include <algorithm>
#include <bit>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "analysis/analysis_phases.h"
#include "model/entry_text.h"
#include "model/mapped_ahead.h"
#include "model/shown_text.h"

namespace vorlex {
namespace {

// Tells the progress of reading the facts, each position once.
class FactsProgressTeller {
 public:
  explicit FactsProgressTeller(AnalysisListener& listener) : listener_(listener) {}
  void Tell(std::int64_t position) {
    if (position == told_) return;
    listener_.PhaseProgress(AnalysisPhase::ReadingFacts, told_ = position);
  }

 private:
  AnalysisListener& listener_;
  std::int64_t told_ = -1;
};

// The grouped files as their facts were read, in walk order: each member
// with its directory and facts, and by member its place among the grouped
// files.
struct WalkOrderFacts {
  std::vector<Member> members;
  std::vector<std::uint32_t> places;
  // Members whose facts could not be read, by their index in `members`,
  // ascending.
  std::vector<UnreadFacts> unread;
};

// Reads the facts of `grouped_files` (the files group after group) in walk
// order; under Content also their origins, into `origins`.
WalkOrderFacts ReadInWalkOrder(const FileTable& files, std::vector<std::uint32_t> grouped_files,
                               FactsSource& source, const AnalysisOptions& options,
                               FactsProgressTeller& progress, MemberOrigins& origins) {
  const auto count = static_cast<std::uint32_t>(grouped_files.size());
  WalkOrderFacts read;
  // A bitmap of the grouped files (a file is in one group at most): its set
  // bits are the files in walk order, and a member's place there is the
  // number of grouped files before its file, counted with the running count
  // at each word. Four bytes a member while the facts are read, not eight
  // for a key of file and place; the files' own list goes before the
  // members come.
  std::vector<std::uint64_t> grouped((files.size() + 63) / 64, 0);
  for (const std::uint32_t file : grouped_files) {
    grouped[file / 64] |= std::uint64_t{1} << (file % 64);
  }
  std::vector<std::uint32_t> before(grouped.size());  // grouped files in earlier words
  std::uint32_t running = 0;
  for (std::size_t w = 0; w < grouped.size(); ++w) {
    before[w] = running;
    running += static_cast<std::uint32_t>(std::popcount(grouped[w]));
  }
  ResizeMapped(read.places, count);
  for (std::uint32_t m = 0; m < count; ++m) {
    const std::uint32_t file = grouped_files[m];
    const std::uint64_t lower = (std::uint64_t{1} << (file % 64)) - 1;
    read.places[before[file / 64] + std::popcount(grouped[file / 64] & lower)] = m;
  }
  grouped_files = std::vector<std::uint32_t>();
  before = std::vector<std::uint32_t>();
  ResizeMapped(read.members, count);
  std::uint32_t next = 0;
  for (std::size_t w = 0; w < grouped.size(); ++w) {
    for (std::uint64_t bits = grouped[w]; bits != 0; bits &= bits - 1) {
      read.members[next++].file = static_cast<std::uint32_t>(w * 64 + std::countr_zero(bits));
    }
  }
  grouped = std::vector<std::uint64_t>();
  // Each file's directory, found walking the directories along.
  std::uint32_t dir = 0;
  std::uint32_t dir_end = 0;
  for (std::uint32_t k = 0; k < count; ++k) {
    const std::uint32_t file = read.members[k].file;
    if (k == 0 || file >= dir_end) {
      dir = files.DirectoryOf(file, dir);
      dir_end = files.directory(dir).first_file + files.directory(dir).file_count;
    }
    read.members[k].directory = dir;
  }
  if (options.Content) origins.Origins.assign(count, FileOrigin{});
  read.unread = source.Read(
      files, read.members, origins.Origins,
      [&progress](std::size_t done) { progress.Tell(static_cast<std::int64_t>(done)); },
      options.Stop);
  if (options.Content && !options.Stop.stop_requested()) {
    origins.Files.resize(count);
    for (std::uint32_t k = 0; k < count; ++k) origins.Files[k] = read.members[k].file;
  }
  return read;
}

// The members of `read` in the order of their places; `failed` tells, by
// place, whose facts could not be read. Names those in `unread_files`, in
// walk order, with `path_prefix` before their paths.
std::vector<Member> BackToGroupOrder(const FileTable& files, WalkOrderFacts read,
                                     std::string_view path_prefix, std::vector<bool>& failed,
                                     std::vector<UnreadPath>& unread_files) {
  std::vector<Member>& members = read.members;
  std::vector<std::uint32_t>& places = read.places;
  failed.assign(members.size(), false);
  for (const UnreadFacts& gone : read.unread) {
    std::string path(path_prefix);
    files.AppendFilePath(members[gone.index].file, path);
    unread_files.push_back({std::move(path), gone.error});
    failed[places[gone.index]] = true;
  }
  // Cycle by cycle: every exchange puts one member where it belongs.
  for (std::uint32_t m = 0; m < members.size(); ++m) {
    while (places[m] != m) {
      const std::uint32_t to = places[m];
      std::swap(members[m], members[to]);
      std::swap(places[m], places[to]);
    }
  }
  return std::move(members);
}

// A group as the facts leave it: its members' places in
// KeptGroups::chosen[begin, end), found at `first_slot`.
struct KeptGroup {
  std::uint32_t first_slot;
  std::uint32_t begin;
  std::uint32_t end;
};

struct KeptGroups {
  std::vector<std::uint32_t> chosen;
  std::vector<KeptGroup> groups;
};

// The groups as the facts leave them: without the files that could not be
// read, split by size under SameSize, and only those of two files or more
// (under Isolate, lying under two roots or more), in finding order: the
// slot order of their first files.
KeptGroups KeepGroups(const FileTable& files, const std::vector<Member>& members,
                      const std::vector<bool>& failed, const NameGroups& groups,
                      const AnalysisOptions& options) {
  // Under Isolate with several roots, the root each directory lies under.
  std::vector<std::uint32_t> root_of;
  if (options.Isolate && options.RootCount > 1) root_of = RootOfEachDirectory(files);
  auto under_two_roots = [&](std::span<const std::uint32_t> group) {
    if (root_of.empty()) return false;  // one root holds every group
    const std::uint32_t first = root_of[members[group.front()].directory];
    return std::any_of(group.begin() + 1, group.end(), [&](std::uint32_t m) {
      return root_of[members[m].directory] != first;
    });
  };
  const bool by_size = options.Match.SameSize;
  auto same_size = [&](std::uint32_t a, std::uint32_t b) {
    return members[a].facts.size == members[b].facts.size;
  };

  // Room for all at once: grown step by step, each step would hold the old
  // room and the new together.
  KeptGroups kept;
  kept.chosen.reserve(members.size());
  kept.groups.reserve(groups.group_count());
  std::vector<std::uint32_t> group;  // member places of one group
  for (std::size_t g = 0; g < groups.group_count(); ++g) {
    group.clear();
    for (std::uint32_t m = groups.Starts[g]; m < groups.Starts[g + 1]; ++m) {
      if (!failed[m]) group.push_back(m);
    }
    // Stable: members of one size keep their slot order.
    if (by_size) {
      std::stable_sort(group.begin(), group.end(), [&](std::uint32_t a, std::uint32_t b) {
        return members[a].facts.size < members[b].facts.size;
      });
    }
    for (std::size_t begin = 0; begin < group.size();) {
      std::size_t end = begin + 1;
      while (end < group.size() && (!by_size || same_size(group[begin], group[end]))) ++end;
      const auto split = std::span<const std::uint32_t>(group).subspan(begin, end - begin);
      begin = end;
      if (split.size() < 2 || (options.Isolate && !under_two_roots(split))) continue;
      std::uint32_t first_slot = groups.Slots[split.front()];
      for (const std::uint32_t m : split) first_slot = std::min(first_slot, groups.Slots[m]);
      const auto at = static_cast<std::uint32_t>(kept.chosen.size());
      kept.chosen.insert(kept.chosen.end(), split.begin(), split.end());
      kept.groups.push_back({first_slot, at, static_cast<std::uint32_t>(kept.chosen.size())});
    }
  }
  std::stable_sort(
      kept.groups.begin(), kept.groups.end(),
      [](const KeptGroup& a, const KeptGroup& b) { return a.first_slot < b.first_slot; });
  return kept;
}

// The groups as they were named, every member's facts read: `members`
// group after group, as `starts` says, and the sum of their sizes.
GroupedMembers WholeGroups(std::vector<Member> members, std::vector<std::uint32_t> starts) {
  GroupedMembers result;
  for (const Member& member : members) {
    result.SizeKB += static_cast<KilobyteSum>(SizeInKB(member.facts.size));
  }
  result.Members = std::move(members);
  result.Starts = std::move(starts);
  return result;
}

// The kept groups' members group after group, in place of `members`, and
// the sum of their sizes; `starts` is room for the groups' starts.
GroupedMembers PlaceKeptGroups(std::vector<Member> members, const KeptGroups& kept,
                               std::vector<std::uint32_t> starts) {
  const auto count = static_cast<std::uint32_t>(members.size());
  // Each chosen member's place in the new order, the others' after them.
  std::vector<std::uint32_t> place(count, 0);
  std::vector<bool> placed(count, false);
  GroupedMembers result;
  result.Starts = std::move(starts);
  result.Starts.assign(1, 0);
  std::uint32_t next = 0;
  for (const KeptGroup& group : kept.groups) {
    for (std::uint32_t k = group.begin; k < group.end; ++k) {
      const std::uint32_t m = kept.chosen[k];
      place[m] = next++;
      placed[m] = true;
      result.SizeKB += static_cast<KilobyteSum>(SizeInKB(members[m].facts.size));
    }
    result.Starts.push_back(next);
  }
  const std::uint32_t stay = next;
  for (std::uint32_t m = 0; m < count; ++m) {
    if (!placed[m]) place[m] = next++;
  }
  placed = std::vector<bool>();
  // Into the new order in place, then the members left out cut off.
  for (std::uint32_t m = 0; m < count; ++m) {
    while (place[m] != m) {
      const std::uint32_t to = place[m];
      std::swap(members[m], members[to]);
      std::swap(place[m], place[to]);
    }
  }
  place = std::vector<std::uint32_t>();
  members.resize(stay);
  // Give back the room of many left out (a mode that splits by size, say).
  if (members.capacity() - stay > stay / 8) members.shrink_to_fit();
  result.Members = std::move(members);
  return result;
}

// How two members' paths compare, found where they part in the tree of
// directories without building them: the names met just below the last
// directory both lie in. Undecided where those names decide nothing alone
// (one path ends where the other goes on, or the two names are shown
// alike); `shown_a` and `shown_b` are room for the names as shown.
enum class PartingOrder { Before, After, Undecided };

PartingOrder OrderWherePathsPart(const FileTable& files, const Member& a, const Member& b,
                                 std::string& shown_a, std::string& shown_b) {
  // A parent's number is below its subdirectories', so the larger of the
  // two is never the other's ancestor and can climb.
  std::uint32_t up_a = a.directory;
  std::uint32_t up_b = b.directory;
  std::uint32_t below_a = up_a;  // the directory met just below the parting
  std::uint32_t below_b = up_b;
  while (up_a != up_b) {
    if (up_a > up_b) {
      below_a = up_a;
      up_a = files.directory(up_a).parent;
    } else {
      below_b = up_b;
      up_b = files.directory(up_b).parent;
    }
  }
  // Where a side did not climb, its path ends with the file's name there;
  // otherwise a directory's name follows, and a "/" after it.
  const bool ends_a = below_a == up_a;
  const bool ends_b = below_b == up_b;
  shown_a.clear();
  shown_b.clear();
  AppendShown(shown_a, ends_a ? files.Name(a.file) : files.DirectoryName(below_a));
  AppendShown(shown_b, ends_b ? files.Name(b.file) : files.DirectoryName(below_b));
  const std::size_t common = std::min(shown_a.size(), shown_b.size());
  const int order = std::string_view(shown_a).substr(0, common).compare(
      std::string_view(shown_b).substr(0, common));
  if (order != 0) return order < 0 ? PartingOrder::Before : PartingOrder::After;
  if (shown_a.size() == shown_b.size()) return PartingOrder::Undecided;
  // One name begins the other: the shorter one's "/" meets the longer
  // one's next byte, which is never a "/". A path that ends there begins
  // the other, and is left to the lines.
  if (shown_a.size() < shown_b.size()) {
    if (ends_a) return PartingOrder::Undecided;
    return '/' < static_cast<unsigned char>(shown_b[common]) ? PartingOrder::Before
                                                             : PartingOrder::After;
  }
  if (ends_b) return PartingOrder::Undecided;
  return static_cast<unsigned char>(shown_a[common]) < '/' ? PartingOrder::Before
                                                           : PartingOrder::After;
}

// Orders each group's members by their entry lines as shown, without the
// drive prefix that all share. Under exact names that is also the order of
// the whole lines, which begin with the one name; a looser mode shows each
// member's own name there but keeps the order of the entry lines.
//
// Paths alone decide nearly every comparison: two lines whose paths differ
// before the shorter one ends are ordered by their paths, and most often
// the names where they part in the tree decide that. Only where one path
// begins the other (or both are alike) do the suffixes, with their dates,
// take part.
void SortMembersByLine(const FileTable& files, const LocalZone& zone, std::stop_token stop,
                       GroupedMembers& groups) {
  std::string shown_a;
  std::string shown_b;
  std::string line_a;
  std::string line_b;
  // A member's line into `line`; the length of its path, which begins it.
  auto line_of = [&](const Member& member, std::string& line) {
    line.clear();
    AppendEntryPath(line, {}, files, member.directory, member.file);
    const std::size_t path = line.size();
    AppendEntrySuffix(line, member.facts.size, member.facts.time, zone);
    return path;
  };
  auto before = [&](const Member& a, const Member& b) {
    switch (OrderWherePathsPart(files, a, b, shown_a, shown_b)) {
      case PartingOrder::Before:
        return true;
      case PartingOrder::After:
        return false;
      case PartingOrder::Undecided:
        break;
    }
    // The paths as a whole: ordered over their common length, then by the
    // lines.
    const std::size_t common = std::min(line_of(a, line_a), line_of(b, line_b));
    const int order = std::string_view(line_a).substr(0, common).compare(
        std::string_view(line_b).substr(0, common));
    if (order != 0) return order < 0;
    return line_a < line_b;
  };
  for (std::size_t g = 0; g < groups.group_count(); ++g) {
    if (g % kProgressStep == 0 && stop.stop_requested()) return;
    const auto begin = groups.Members.begin() + groups.Starts[g];
    const auto end = groups.Members.begin() + groups.Starts[g + 1];
    std::stable_sort(begin, end, before);
  }
}

}  // namespace

GroupFacts ReadGroupFacts(const FileTable& files, NameGroups groups, FactsSource& source,
                          std::string_view path_prefix, const LocalZone& zone,
                          const AnalysisOptions& options, AnalysisListener& listener) {
  const auto count = static_cast<std::uint32_t>(groups.Files.size());
  listener.PhaseStarted(AnalysisPhase::ReadingFacts, count);
  FactsProgressTeller progress(listener);
  GroupFacts result;
  WalkOrderFacts read = ReadInWalkOrder(files, std::move(groups.Files), source, options, progress,
                                        result.Origins);
  if (options.Stop.stop_requested()) return result;

  std::vector<bool> failed;
  std::vector<Member> members =
      BackToGroupOrder(files, std::move(read), path_prefix, failed, result.UnreadFiles);
  if (result.UnreadFiles.empty() && !options.Match.SameSize && !options.Isolate) {
    // Most often every group stays whole and where it was: nothing to
    // choose or move.
    failed = std::vector<bool>();
    groups.Slots = std::vector<std::uint32_t>();
    result.Groups = WholeGroups(std::move(members), std::move(groups.Starts));
  } else {
    KeptGroups kept = KeepGroups(files, members, failed, groups, options);
    failed = std::vector<bool>();
    groups.Slots = std::vector<std::uint32_t>();
    // The new starts take the room of the old.
    result.Groups = PlaceKeptGroups(std::move(members), kept, std::move(groups.Starts));
  }
  if (count > 0) progress.Tell(count);

  SortMembersByLine(files, zone, options.Stop, result.Groups);
  return result;
}

}  // namespace vorlex
