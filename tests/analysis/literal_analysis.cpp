#include "tests/analysis/literal_analysis.h"

#include <utility>

#include "analysis/match_key.h"
#include "model/entry_text.h"
#include "model/shown_text.h"
#include "analysis/report_texts.h"
#include "platform/clock.h"

namespace vorlex::test {
namespace {

struct Entry {
  std::string name;
  std::string key;  // what the grouping compares: the name itself under exact names
  std::string path;  // below the root: "/Data/a.txt"
  std::int64_t size = 0;
  std::int64_t time = 0;
  int bucket = 0;
};

int BucketOf(const std::string& name) {
  if (name.empty()) return 0;
  const auto first = static_cast<unsigned char>(name[0]);
  if (first < 0x41) return 0;
  if (first <= 0x5A) return first - 64;
  if (first >= 0x61 && first <= 0x7A) return first - 96;
  return 27;
}

std::string FoldedKey(std::string name) {
  if (!name.empty() && name[0] >= 'a' && name[0] <= 'z') name[0] = static_cast<char>(name[0] - 0x20);
  return name;
}

}  // namespace

LiteralResult LiteralAnalysis(const std::string& drive_prefix, const std::vector<FileRow>& rows,
                              MatchMode match) {
  LiteralResult result;
  LocalZone zone;
  const int n = static_cast<int>(rows.size());
  std::vector<Entry> slots;
  for (const FileRow& row : rows) {
    std::string name = row.path.substr(row.path.rfind('/') + 1);
    const int bucket = BucketOf(name);
    std::string key = match.Exact() ? name : MatchKey(name, match);
    // Under SameSize, namesakes of one size: the size as a suffix of fixed
    // length, which cannot shift into the name's part.
    if (match.SameSize) {
      const auto bits = static_cast<std::uint64_t>(row.size);
      for (int shift = 56; shift >= 0; shift -= 8) key.push_back(static_cast<char>(bits >> shift));
    }
    slots.push_back({std::move(name), std::move(key), row.path, row.size, row.time, bucket});
  }
  result.file_total = std::string(texts::kFileTotal) + std::to_string(n);

  // Buckets: counts, starts, targets, then the cycles, moving whole entries.
  int count[28] = {};
  int start[28];
  int next[28];
  for (const Entry& e : slots) ++count[e.bucket];
  int sum = 0;
  for (int b = 0; b < 28; ++b) {
    start[b] = next[b] = sum;
    sum += count[b];
  }
  std::vector<int> target;
  for (int b = 0; b < 28; ++b) target.insert(target.end(), count[b], b);
  for (int i = 0; i < n; ++i) {
    if (slots[i].bucket == target[i]) continue;
    Entry carried = std::move(slots[i]);
    while (carried.bucket != target[i]) {
      int p = next[carried.bucket]++;
      std::swap(slots[p], carried);
    }
    slots[i] = std::move(carried);
  }

  // A group member's entry line: the drive and the path as shown, and the
  // suffix. Its line in the group is its name, the gap and the entry line.
  auto entry_line = [&](const Entry& e) {
    return Shown(drive_prefix + e.path) + FormatEntrySuffix(e.size, e.time, zone);
  };

  // Grouping: pairwise tests of the keys of each bucket's slots; a taken
  // entry's name and key become "". Exact names are only ever equal inside
  // their bucket; a looser match looks through every later slot. The sizes
  // of these small drives add up within 64 bits.
  std::vector<std::string> lines;
  std::vector<int> line_group;  // the group each line was written for
  std::vector<std::string> group_names;
  std::int64_t files = 0;
  std::int64_t size_kb = 0;
  for (int b = 0; b < 28; ++b) {
    const int s = start[b];
    const int e = start[b] + count[b];
    const int candidates_end = match.Exact() ? e : n;
    for (int r = s; r < e; ++r) {
      // Progress counts every slot but the last of its bucket.
      if (r < e - 1) ++result.examined;
      if (slots[r].name.empty()) continue;
      std::vector<std::pair<std::string, int>> members = {{entry_line(slots[r]), r}};
      for (int j = r + 1; j < candidates_end; ++j) {
        if (slots[j].key == slots[r].key) members.emplace_back(entry_line(slots[j]), j);
      }
      if (members.size() == 1) continue;
      // Members in the order of their entry lines; lines that show alike
      // stay in slot order.
      const int found = static_cast<int>(members.size());
      for (int pass = 0; pass < found; ++pass) {
        for (int k = 0; k + 1 < found; ++k) {
          if (members[k].first > members[k + 1].first) std::swap(members[k], members[k + 1]);
        }
      }
      const int group = static_cast<int>(group_names.size());
      for (const auto& [line, m] : members) {
        lines.push_back(Shown(slots[m].name) + std::string(texts::kGroupLineGap) + line);
        line_group.push_back(group);
        size_kb += slots[m].size / 1024 + 1;
        ++files;
      }
      // The group is ordered by its first line's name.
      group_names.push_back(slots[members[0].second].name);
      for (const auto& member : members) {
        slots[member.second].name.clear();
        slots[member.second].key.clear();
      }
    }
  }

  // Staging with an end mark, the name order, then one block per group.
  std::vector<std::string> staged = lines;
  std::vector<int> staged_group = line_group;
  staged.push_back("");
  staged_group.push_back(-1);
  const int groups = static_cast<int>(group_names.size());
  std::vector<int> order;
  for (int g = 0; g < groups; ++g) order.push_back(g);
  for (int pass = 0; pass < groups; ++pass) {
    for (int j = 0; j + 1 < groups; ++j) {
      if (FoldedKey(group_names[order[j]]) > FoldedKey(group_names[order[j + 1]])) {
        std::swap(order[j], order[j + 1]);
      }
    }
  }
  for (int g = 0; g < groups; ++g) {
    result.report.push_back(std::to_string(g + 1));
    int s = 0;
    while (staged_group[s] != order[g]) ++s;
    while (staged_group[s] == order[g]) result.report.push_back(staged[s++]);
    result.report.push_back("");
  }
  result.last_line = groups > 0 ? static_cast<std::int64_t>(result.report.size()) - 1 : 0;
  if (groups == 0) result.report = {std::string(texts::kNoSameName)};

  result.summary = std::string(texts::kSummaryGroups) + std::to_string(groups) +
                   std::string(texts::kSummaryFiles) + std::to_string(files) +
                   std::string(texts::kSummarySize) + std::to_string(size_kb) +
                   std::string(texts::kSummaryUnit);
  return result;
}

}  // namespace vorlex::test
