// Fifth phase of the analysis, when contents are compared: which members of
// each group are byte-identical copies of each other.
//
// Only a member that shares its size with another regular member of its
// group can have a copy there; no other is read. The candidates are read in
// two rounds, as the fastest dedupers read: first a sample of each (its head
// and tail, or the whole file when it is small), then the whole file only
// for those whose samples still agree with another's. Equal size and equal
// XXH3-128 digests of the whole files make two members copies.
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

// Where a member stands while its copies are looked for.
enum class Standing : std::uint8_t {
  Apart,     // no other regular member of its size: never read
  Sampling,  // read, or to be read, once
  Whole,     // its whole digest is asked for
  Failed,    // could not be read, or changed since the scan
};

struct MemberState {
  Standing standing = Standing::Apart;
  bool whole = false;  // `digest` covers the whole file
  Digest128 digest;
};

// The requests of one round, in walk order, and the member each stands for.
struct Round {
  std::vector<ContentRequest> requests;
  std::vector<std::uint32_t> members;
};

class CopyClassifier {
 public:
  CopyClassifier(const FileTable& files, GroupedMembers groups, MemberOrigins origins,
                 ContentSource& source, std::string_view path_prefix,
                 const AnalysisOptions& options, AnalysisListener& listener)
      : files_(files), origins_(std::move(origins)), source_(source), path_prefix_(path_prefix),
        options_(options), listener_(listener), states_(groups.Members.size()) {
    result_.Groups = std::move(groups);
  }

  // Returns the phase's value, partial when the scan was stopped.
  CopyClasses Run() {
    RunSteps();
    return std::move(result_);
  }

 private:
  void RunSteps() {
    MarkCandidates();
    std::int64_t total = 0;
    for (std::size_t m = 0; m < states_.size(); ++m) {
      if (states_[m].standing == Standing::Sampling) total += Facts(m).size;
    }
    total_ = total;
    listener_.PhaseStarted(AnalysisPhase::ReadingContents, total_);
    if (!ReadRound(Standing::Sampling, DigestSpan::Sample)) return;
    MarkWholeReads();
    if (!ReadRound(Standing::Whole, DigestSpan::Whole)) return;
    GiveClasses();
    if (told_ != total_) listener_.PhaseProgress(AnalysisPhase::ReadingContents, total_);
    // The origins were for this phase alone.
    origins_ = MemberOrigins();
  }

  GroupedMembers& Groups() { return result_.Groups; }
  const GroupedMembers& Groups() const { return result_.Groups; }
  const FileFacts& Facts(std::size_t member) const { return Groups().Members[member].facts; }
  const FileOrigin* OriginOf(std::uint32_t file) const { return origins_.Of(file); }

  // Calls body(begin, end) for each run of members [begin, end) of group
  // `g` in `order` (member numbers) that `same` holds equal.
  template <typename Same, typename Body>
  static void ForEachRun(const std::vector<std::uint32_t>& order, Same&& same, Body&& body) {
    for (std::size_t begin = 0; begin < order.size();) {
      std::size_t end = begin + 1;
      while (end < order.size() && same(order[begin], order[end])) ++end;
      body(begin, end);
      begin = end;
    }
  }

  // The members of group g that stand `standing`, ordered by size and then
  // digest; equal ones keep their line order.
  void Gather(std::size_t g, Standing standing, std::vector<std::uint32_t>& order) const {
    order.clear();
    for (std::uint32_t m = Groups().Starts[g]; m < Groups().Starts[g + 1]; ++m) {
      if (states_[m].standing == standing) order.push_back(m);
    }
    std::stable_sort(order.begin(), order.end(), [&](std::uint32_t a, std::uint32_t b) {
      if (Facts(a).size != Facts(b).size) return Facts(a).size < Facts(b).size;
      return states_[a].digest < states_[b].digest;
    });
  }

  bool SameSize(std::uint32_t a, std::uint32_t b) const { return Facts(a).size == Facts(b).size; }
  bool SameBytes(std::uint32_t a, std::uint32_t b) const {
    return SameSize(a, b) && states_[a].whole == states_[b].whole &&
           states_[a].digest == states_[b].digest;
  }

  // Regular members that share their size with another of their group.
  void MarkCandidates() {
    std::vector<std::uint32_t> order;
    for (std::size_t g = 0; g < Groups().group_count(); ++g) {
      order.clear();
      for (std::uint32_t m = Groups().Starts[g]; m < Groups().Starts[g + 1]; ++m) {
        const FileOrigin* origin = OriginOf(Groups().Members[m].file);
        if (origin != nullptr && origin->regular) order.push_back(m);
      }
      std::stable_sort(order.begin(), order.end(), [&](std::uint32_t a, std::uint32_t b) {
        return Facts(a).size < Facts(b).size;
      });
      ForEachRun(
          order, [&](std::uint32_t a, std::uint32_t b) { return SameSize(a, b); },
          [&](std::size_t begin, std::size_t end) {
            if (end - begin < 2) return;
            for (std::size_t k = begin; k < end; ++k) states_[order[k]].standing = Standing::Sampling;
          });
    }
  }

  // Samples that agree with another member's, of a file larger than its
  // sample: those files are read whole.
  void MarkWholeReads() {
    std::vector<std::uint32_t> order;
    for (std::size_t g = 0; g < Groups().group_count(); ++g) {
      Gather(g, Standing::Sampling, order);
      ForEachRun(
          order, [&](std::uint32_t a, std::uint32_t b) { return SameBytes(a, b); },
          [&](std::size_t begin, std::size_t end) {
            if (end - begin < 2 || states_[order[begin]].whole) return;
            for (std::size_t k = begin; k < end; ++k) states_[order[k]].standing = Standing::Whole;
          });
    }
  }

  // Reads the members that stand `standing`, in walk order. Returns false
  // when the scan was stopped.
  bool ReadRound(Standing standing, DigestSpan span) {
    Round round;
    for (std::uint32_t m = 0; m < states_.size(); ++m) {
      if (states_[m].standing == standing) round.members.push_back(m);
    }
    if (round.members.empty()) return !options_.Stop.stop_requested();
    const std::vector<Member>& members = Groups().Members;
    std::sort(round.members.begin(), round.members.end(),
              [&](std::uint32_t a, std::uint32_t b) { return members[a].file < members[b].file; });
    round.requests.reserve(round.members.size());
    for (const std::uint32_t m : round.members) {
      ContentRequest request;
      request.file = members[m].file;
      request.directory = members[m].directory;
      request.facts = members[m].facts;
      request.origin = *OriginOf(members[m].file);
      request.span = span;
      round.requests.push_back(request);
    }
    // Before the whole files, the bar stands where the samples left it plus
    // the bytes of the candidates they settled; it never goes back.
    std::int64_t base = 0;
    if (span == DigestSpan::Whole) {
      std::int64_t whole_bytes = 0;
      for (const ContentRequest& request : round.requests) whole_bytes += request.facts.size;
      base = std::max<std::int64_t>(0, total_ - whole_bytes);
    }
    source_.Digest(
        files_, round.requests,
        [&](std::int64_t bytes) { Tell(std::min(total_, std::max(told_, base + bytes))); },
        options_.Stop);
    if (options_.Stop.stop_requested()) return false;
    for (std::size_t k = 0; k < round.requests.size(); ++k) {
      const ContentRequest& request = round.requests[k];
      MemberState& state = states_[round.members[k]];
      if (request.error != 0) {
        state.standing = Standing::Failed;
        failed_.push_back({round.members[k], request.error});
        continue;
      }
      state.whole = request.whole;
      state.digest = request.digest;
    }
    return true;
  }

  void Tell(std::int64_t position) {
    if (position == told_) return;
    listener_.PhaseProgress(AnalysisPhase::ReadingContents, told_ = position);
  }

  // Copy classes among the members read whole, numbered in line order; the
  // warnings in report order; the totals; under CopiesOnly the members and
  // groups that stay.
  void GiveClasses() {
    CopyVerdicts& copies = result_.Copies;
    copies.members.assign(states_.size(), CopyOfMember{});
    std::vector<std::uint32_t> order;
    std::vector<std::uint32_t> run_of(states_.size(), 0);  // 0: in no class
    std::vector<std::uint32_t> class_of_run;
    for (std::size_t g = 0; g < Groups().group_count(); ++g) {
      order.clear();
      for (std::uint32_t m = Groups().Starts[g]; m < Groups().Starts[g + 1]; ++m) {
        if (const FileOrigin* origin = OriginOf(Groups().Members[m].file)) {
          copies.members[m].origin = *origin;
        }
        const MemberState& state = states_[m];
        if (state.standing == Standing::Failed || !state.whole) continue;
        copies.members[m].hashed = true;
        copies.members[m].digest = state.digest;
        order.push_back(m);
      }
      std::stable_sort(order.begin(), order.end(), [&](std::uint32_t a, std::uint32_t b) {
        if (Facts(a).size != Facts(b).size) return Facts(a).size < Facts(b).size;
        return states_[a].digest < states_[b].digest;
      });
      std::uint32_t runs = 0;
      ForEachRun(
          order, [&](std::uint32_t a, std::uint32_t b) { return SameBytes(a, b); },
          [&](std::size_t begin, std::size_t end) {
            if (end - begin < 2) return;
            ++runs;
            for (std::size_t k = begin; k < end; ++k) run_of[order[k]] = runs;
          });
      class_of_run.assign(runs + 1, 0);
      std::uint32_t classes = 0;
      for (std::uint32_t m = Groups().Starts[g]; m < Groups().Starts[g + 1]; ++m) {
        const std::uint32_t run = run_of[m];
        if (run == 0) continue;
        if (class_of_run[run] == 0) class_of_run[run] = ++classes;
        copies.members[m].copy = class_of_run[run];
      }
    }

    std::sort(failed_.begin(), failed_.end());
    for (const auto& [member, error] : failed_) {
      std::string path(path_prefix_);
      const Member& unread = Groups().Members[member];
      files_.AppendFilePath(unread.directory, unread.file, path);
      result_.UnreadContents.push_back({std::move(path), error});
    }
    if (options_.CopiesOnly) KeepCopiesOnly();
    CountCopies();
  }

  // The totals of the groups that stay: members of a class are all of one
  // size, and all but one of each could go.
  void CountCopies() {
    CopyVerdicts& copies = result_.Copies;
    std::vector<std::uint32_t> class_size;
    for (std::size_t g = 0; g < Groups().group_count(); ++g) {
      class_size.clear();
      for (std::uint32_t m = Groups().Starts[g]; m < Groups().Starts[g + 1]; ++m) {
        const std::uint32_t copy = copies.members[m].copy;
        if (copy == 0) continue;
        if (class_size.size() <= copy) class_size.resize(copy + 1, 0);
        if (class_size[copy]++ > 0) {
          copies.freed_kb += static_cast<UInt128>(SizeInKB(Facts(m).size));
        }
        ++copies.files_with_copy;
      }
    }
  }

  void KeepCopiesOnly() {
    std::vector<std::uint32_t> root_of;
    if (options_.Isolate && options_.RootCount > 1) root_of = RootOfEachDirectory(files_);
    CopyVerdicts& copies = result_.Copies;
    GroupedMembers& groups = Groups();
    std::vector<Member>& members = groups.Members;
    std::vector<std::uint32_t> starts{0};
    std::uint32_t next = 0;
    groups.SizeKB = 0;
    for (std::size_t g = 0; g < groups.group_count(); ++g) {
      const std::uint32_t first = next;
      bool two_roots = false;
      for (std::uint32_t m = groups.Starts[g]; m < groups.Starts[g + 1]; ++m) {
        if (copies.members[m].copy == 0) continue;
        if (!root_of.empty() && next > first &&
            root_of[members[first].directory] != root_of[members[m].directory]) {
          two_roots = true;
        }
        members[next] = members[m];
        copies.members[next] = copies.members[m];
        ++next;
      }
      if (next - first < 2 || (options_.Isolate && !two_roots)) {
        next = first;
        continue;
      }
      for (std::uint32_t m = first; m < next; ++m) {
        groups.SizeKB += static_cast<KilobyteSum>(SizeInKB(members[m].facts.size));
      }
      starts.push_back(next);
    }
    members.resize(next);
    copies.members.resize(next);
    groups.Starts = std::move(starts);
  }

  const FileTable& files_;
  MemberOrigins origins_;
  ContentSource& source_;
  std::string_view path_prefix_;
  const AnalysisOptions& options_;
  AnalysisListener& listener_;
  CopyClasses result_;
  std::vector<MemberState> states_;
  std::vector<std::pair<std::uint32_t, int>> failed_;  // member, error
  std::int64_t total_ = 0;
  std::int64_t told_ = -1;
};

}  // namespace

CopyClasses ClassifyCopies(const FileTable& files, GroupedMembers groups, MemberOrigins origins,
                           ContentSource& source, std::string_view path_prefix,
                           const AnalysisOptions& options, AnalysisListener& listener) {
  return CopyClassifier(files, std::move(groups), std::move(origins), source, path_prefix, options,
                        listener)
      .Run();
}

}  // namespace vorlex
