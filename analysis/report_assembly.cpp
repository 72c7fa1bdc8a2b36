// Fourth phase of the analysis: the groups in the report's order.
#include <algorithm>
#include <cstdint>
#include <utility>
#include <vector>

#include "analysis/analysis_phases.h"
#include "analysis/prefetch.h"
#include "model/mapped_ahead.h"

namespace vorlex {
namespace {

unsigned char FoldFirst(unsigned char byte) {
  return (byte >= 'a' && byte <= 'z') ? static_cast<unsigned char>(byte - 0x20) : byte;
}

// Bytes `from` to `from` + 7 of the folded name as a big-endian number, zero
// filled. Two such numbers order names as FoldedNameLess does wherever they
// differ.
std::uint64_t FoldedPrefix(std::string_view name, std::size_t from) {
  std::uint64_t prefix = 0;
  for (std::size_t i = from; i < from + 8; ++i) {
    unsigned char byte = i < name.size() ? static_cast<unsigned char>(name[i]) : 0;
    if (i == 0) byte = FoldFirst(byte);
    prefix = (prefix << 8) | byte;
  }
  return prefix;
}

// The groups in name order: by folded name, and in finding order where
// names differ only in the case of their first letter.
std::vector<std::uint32_t> OrderGroupsByName(const FileTable& files, const GroupedMembers& groups) {
  const auto count = static_cast<std::uint32_t>(groups.group_count());
  auto file_of = [&groups](std::uint32_t g) { return groups.Members[groups.Starts[g]].file; };

  // The first sixteen bytes decide most comparisons without reading names.
  struct Keyed {
    std::uint64_t head;
    std::uint64_t next;
    std::uint32_t group;
  };
  std::vector<Keyed> keyed = MappedVector<Keyed>(count);
  for (std::uint32_t g = 0; g < count; ++g) {
    if (g + kFetchAhead < count) FetchRecord(files, file_of(g + kFetchAhead));
    if (g + kFetchAhead / 2 < count) FetchName(files, file_of(g + kFetchAhead / 2));
    const std::string_view name = files.Name(file_of(g));
    keyed[g] = {FoldedPrefix(name, 0), FoldedPrefix(name, 8), g};
  }
  // The group number breaks ties, which makes the sort keep finding order.
  std::sort(keyed.begin(), keyed.end(), [&](const Keyed& a, const Keyed& b) {
    if (a.head != b.head) return a.head < b.head;
    if (a.next != b.next) return a.next < b.next;
    const std::string_view x = files.Name(file_of(a.group));
    const std::string_view y = files.Name(file_of(b.group));
    if (FoldedNameLess(x, y)) return true;
    if (FoldedNameLess(y, x)) return false;
    return a.group < b.group;
  });
  std::vector<std::uint32_t> order = MappedVector<std::uint32_t>(count);
  for (std::uint32_t i = 0; i < count; ++i) order[i] = keyed[i].group;
  return order;
}

}  // namespace

bool FoldedNameLess(std::string_view a, std::string_view b) {
  if (a.empty() || b.empty()) return a.empty() && !b.empty();
  const unsigned char x = FoldFirst(static_cast<unsigned char>(a.front()));
  const unsigned char y = FoldFirst(static_cast<unsigned char>(b.front()));
  if (x != y) return x < y;
  // std::string_view compares char_traits<char>, which is unsigned byte-wise.
  return a.substr(1) < b.substr(1);
}

GroupedMembers AssembleReport(const FileTable& files, GroupedMembers groups,
                              const AnalysisOptions& options, AnalysisListener& listener) {
  const auto count = static_cast<std::uint32_t>(groups.group_count());
  listener.PhaseStarted(AnalysisPhase::Assembly, count);
  const std::vector<std::uint32_t> order = OrderGroupsByName(files, groups);
  if (count > 0) listener.PhaseProgress(AnalysisPhase::Assembly, count - 1);

  // The members, group after group in the report's order, so a report line
  // is found by its group alone. They move in place, each to where `to`
  // says, so the members are never held twice.
  const auto member_count = static_cast<std::uint32_t>(groups.Members.size());
  std::vector<std::uint32_t> to = MappedVector<std::uint32_t>(member_count);
  std::vector<std::uint32_t> starts = MappedVector<std::uint32_t>(count + 1);
  std::uint32_t next = 0;
  for (std::uint32_t position = 0; position < count; ++position) {
    const std::uint32_t g = order[position];
    starts[position] = next;
    for (std::uint32_t m = groups.Starts[g]; m < groups.Starts[g + 1]; ++m) to[m] = next++;
    if (position % kProgressStep == 0 || position + 1 == count) {
      if (options.Stop.stop_requested()) return {};
      listener.PhaseProgress(AnalysisPhase::Assembly, position);
    }
  }
  starts[count] = next;
  // Each cycle of the permutation is followed until every member on it
  // stands in its place.
  for (std::uint32_t m = 0; m < member_count; ++m) {
    while (to[m] != m) {
      const std::uint32_t there = to[m];
      std::swap(groups.Members[m], groups.Members[there]);
      std::swap(to[m], to[there]);
    }
  }
  groups.Starts = std::move(starts);
  return groups;
}

}  // namespace vorlex
