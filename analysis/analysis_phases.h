// The phases of AnalyzeDuplicates, each with the value it hands to the next.
//
// The phases work on index arrays, never on the names themselves: the
// walk's names stay where the walk put them, and the analysis keeps a few
// 32-bit integers per file (the slot order, a group number, the grouped
// members). File numbers are 32-bit (FileTable::kMostFiles).
//
// Each phase takes the previous one's value and gives its own; a phase
// that is stopped ends early with a partial value, which AnalyzeDuplicates
// throws away.
#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <stop_token>
#include <string_view>
#include <vector>

#include "analysis/analysis_events.h"
#include "analysis/copy_verdicts.h"
#include "analysis/name_hash.h"
#include "analysis/report_members.h"
#include "model/file_contents.h"
#include "model/file_facts.h"
#include "model/file_table.h"
#include "model/scan_request.h"
#include "platform/clock.h"

namespace vorlex {

inline constexpr int kBucketCount = 28;

// What every phase of one run may look at; the same from start to end.
struct AnalysisOptions {
  // The grouping's hash; tests put in a poor one to show that the groups do
  // not depend on it.
  NameHash Hash = HashName;
  // What makes files namesakes. Under a looser mode than Exact() the hash
  // and the comparisons take the files' match keys (analysis/match_key.h)
  // in place of their names.
  MatchMode Match;
  // Keep only the groups whose files lie under two or more of the
  // RootCount roots (ScanRequest::Isolate). With several roots each is a
  // directory of the table's root (directory 0); with one, the table's root
  // is that root and every group lies under it.
  bool Isolate = false;
  std::size_t RootCount = 1;
  // Compare the contents of namesakes of one size (ScanRequest::Content),
  // and keep only the members that have a copy (ScanRequest::CopiesOnly).
  bool Content = false;
  bool CopiesOnly = false;
  // Threads a phase may use (ScanRequest::ThreadCount).
  unsigned Threads = 1;
  // Looked at between steps.
  std::stop_token Stop;
};

// Phase 1's value: bucket b covers the slots BucketStart[b] to
// BucketStart[b] + BucketCount[b] - 1, and SlotFiles[slot] is the number
// of the file that stands in that slot.
struct LetterOrder {
  std::uint32_t FileCount = 0;
  std::array<std::uint32_t, kBucketCount> BucketStart{};
  std::array<std::uint32_t, kBucketCount> BucketCount{};
  std::vector<std::uint32_t> SlotFiles;
};

// Phase 2's value: group g's files are Files[Starts[g] .. Starts[g+1]-1],
// in slot order (Slots holds their slots), the groups in finding order.
struct NameGroups {
  std::vector<std::uint32_t> Files;
  std::vector<std::uint32_t> Slots;
  std::vector<std::uint32_t> Starts{0};

  std::size_t group_count() const { return Starts.size() - 1; }
};

// Groups of members: group g's are Members[Starts[g] .. Starts[g+1]-1],
// and SizeKB sums the sizes of all, in KB.
struct GroupedMembers {
  std::vector<Member> Members;
  std::vector<std::uint32_t> Starts{0};
  KilobyteSum SizeKB = 0;

  std::size_t group_count() const { return Starts.size() - 1; }
};

// What each grouped file's name led to when its facts were read: Of(file)
// for a file of Files (ascending).
struct MemberOrigins {
  std::vector<std::uint32_t> Files;
  std::vector<FileOrigin> Origins;

  const FileOrigin* Of(std::uint32_t file) const {
    const auto it = std::lower_bound(Files.begin(), Files.end(), file);
    if (it == Files.end() || *it != file) return nullptr;
    return &Origins[static_cast<std::size_t>(it - Files.begin())];
  }
};

// Phase 3's value: the groups that keep two or more files, in finding
// order, each group's members in the order of their lines.
struct GroupFacts {
  GroupedMembers Groups;
  // Grouped files whose facts could not be read, in walk order; they are
  // left out of their groups.
  std::vector<UnreadPath> UnreadFiles;
  // Under Content, for phase 5.
  MemberOrigins Origins;
};

// Phase 5's value.
struct CopyClasses {
  // The groups of phase 4, under CopiesOnly only the members that have a
  // copy and the groups that keep two of them.
  GroupedMembers Groups;
  // Each member's verdict, by member of Groups.
  CopyVerdicts Copies;
  // The members whose bytes could not be read or had changed since the
  // scan (error kChangedSinceScan), in report order; they stay in their
  // groups without a verdict.
  std::vector<UnreadPath> UnreadContents;
};

// Bucket of a name by its first byte: 0 for an empty name and bytes below
// "A", 1..26 for a letter of either case, 27 for everything else.
int FirstLetterBucket(std::string_view name);

// Orders files into buckets by following cycles through the slots, as an
// in-place exchange of files would (so the order inside a bucket is not the
// input order). `buckets[f]` is the bucket of file f (each below
// kBucketCount); returns, for each slot, the file number that ends up there.
// `bucket_start` receives the first slot of each bucket.
std::vector<std::uint32_t> PermuteByBuckets(
    const std::vector<std::uint8_t>& buckets,
    std::array<std::uint32_t, kBucketCount>& bucket_start,
    std::array<std::uint32_t, kBucketCount>& bucket_count);

// Order of group names: the first byte counts a lower-case ASCII letter as
// its upper-case one, every other byte counts as it is; unsigned byte-wise,
// a name that begins another is the smaller.
bool FoldedNameLess(std::string_view a, std::string_view b);

// Phase 1: tells the file total and orders the slots by the first letter of
// the names.
LetterOrder SortFilesByFirstLetter(const FileTable& files, AnalysisListener& listener);

// Phase 2: finds every name (or match key) that occurs at least twice, in
// the slot order of its first occurrence.
NameGroups GroupSameNames(const FileTable& files, LetterOrder order, const AnalysisOptions& options,
                          AnalysisListener& listener);

// Phase 3: reads the facts of the grouped files from `source`; leaves out
// those that could not be read (naming them in UnreadFiles, with
// `path_prefix` before their paths), splits the groups by size under
// SameSize, drops the groups left with one file (and under Isolate those
// that lie under one root), sums the sizes in KB and orders each group's
// members by their entry lines as shown (with times in `zone`).
GroupFacts ReadGroupFacts(const FileTable& files, NameGroups groups, FactsSource& source,
                          std::string_view path_prefix, const LocalZone& zone,
                          const AnalysisOptions& options, AnalysisListener& listener);

// Phase 4: puts the groups in the report's order: by folded name, names
// with equal keys in finding order.
GroupedMembers AssembleReport(const FileTable& files, GroupedMembers groups,
                              const AnalysisOptions& options, AnalysisListener& listener);

// Phase 5, under Content: reads the members of each group that share their
// size with another regular member, a sample of each first and the whole
// file only where the samples agree, and gives each member its copy class.
// Names those that could not be read or changed since the scan in
// UnreadContents (with `path_prefix` before their paths). Under CopiesOnly
// then keeps only the members that have a copy, and the groups that keep
// two (under Isolate, lying under two roots or more).
CopyClasses ClassifyCopies(const FileTable& files, GroupedMembers groups, MemberOrigins origins,
                           ContentSource& source, std::string_view path_prefix,
                           const AnalysisOptions& options, AnalysisListener& listener);

}  // namespace vorlex
