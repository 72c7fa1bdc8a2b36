/*
 * Report's out-of-line methods build the captions from fixed texts and decimals, and map a line
 * index back to its group and member. Group g's first line is 2*g + group_starts_[g], because each
 * earlier group used a number line and an empty line besides its members. GroupOfLine
 * binary-searches those first lines, and AppendLine uses the result. FetchGroup asks for memory in
 * two steps: records first, then the names those records point to.
 */
#include "analysis/report.h"

#include <algorithm>
#include <utility>

#include "analysis/prefetch.h"
#include "model/entry_text.h"
#include "model/shown_text.h"

namespace vorlex {

std::string FileTotalCaption(std::uint64_t files) {
  std::string caption(texts::kFileTotal);
  AppendDecimal(caption, files);
  return caption;
}

// line_prefix_ is read from request_, which is declared before it and so already holds the
// moved-in request; a null zone is replaced so that *zone_ is always valid.
Report::Report(ScanRequest request, FileTable files, Unread unread, std::vector<Member> members,
               std::vector<std::uint32_t> group_starts, KilobyteSum grouped_size_kb,
               std::unique_ptr<LocalZone> zone, CopyVerdicts copies)
    : request_(std::move(request)),
      line_prefix_(request_.LinePrefix()),
      files_(std::move(files)),
      unread_(std::move(unread)),
      members_(std::move(members)),
      group_starts_(std::move(group_starts)),
      grouped_size_kb_(grouped_size_kb),
      zone_(zone ? std::move(zone) : std::make_unique<LocalZone>()),
      copies_(std::move(copies)) {
  // Gives group_starts_ its closing entry, so group_count() (size - 1) is 0 instead of wrapping.
  if (group_starts_.empty()) group_starts_.push_back(0);
}

std::string Report::SummaryCaption() const {
  std::string summary(texts::kSummaryGroups);
  AppendDecimal(summary, group_count());
  summary += texts::kSummaryFiles;
  AppendDecimal(summary, grouped_file_count());
  summary += texts::kSummarySize;
  AppendDecimal(summary, grouped_size_kb_);
  summary += texts::kSummaryUnit;
  return summary;
}

std::string Report::CopySummaryCaption() const {
  std::string summary(texts::kCopySummaryFiles);
  AppendDecimal(summary, files_with_copy());
  summary += texts::kCopySummaryFreed;
  AppendDecimal(summary, copy_freed_kb());
  summary += texts::kSummaryUnit;
  return summary;
}

std::size_t Report::line_count() const {
  // Uses the closing start entry: starts {0,3,5} (groups of 3 and 2) give 2*2 + 5 = 9 lines.
  return group_count() == 0 ? 1 : FirstLineOf(group_count());
}

std::size_t Report::GroupOfLine(std::size_t line) const {
  // The last group whose first line is at or before `line`.
  std::size_t low = 0;
  std::size_t high = group_count();
  while (high - low > 1) {
    const std::size_t middle = low + (high - low) / 2;
    if (FirstLineOf(middle) <= line) {
      low = middle;
    } else {
      high = middle;
    }
  }
  return low;
}

void Report::AppendLine(std::size_t line, std::string& out) const {
  if (group_count() == 0) {
    if (line == 0) out.append(texts::kNoSameName);
    return;
  }
  if (line >= line_count()) return;
  const std::size_t group = GroupOfLine(line);
  // within 0 is the number line, 1 to members.size() are members, and the next one is the empty
  // line, which appends nothing.
  const std::size_t within = line - FirstLineOf(group);
  const std::span<const Member> members = Members(group);
  if (within == 0) {
    AppendDecimal(out, group + 1);
  } else if (within <= members.size()) {
    AppendMemberLine(members[within - 1], out);
  }
  // The line after the members is the group's empty line.
}

void Report::AppendEntryLine(const Member& member, std::string& out) const {
  AppendEntryPath(out, line_prefix_, files_, member.directory, member.file);
  AppendEntrySuffix(out, member.facts.size, member.facts.time, *zone_);
}

void Report::AppendMemberLine(const Member& member, std::string& out) const {
  AppendShown(out, files_.Name(member.file));
  out.append(texts::kGroupLineGap);
  AppendEntryLine(member, out);
  if (!compared_contents()) return;
  // Copy class 0 means the member has no byte-identical namesake, so no mark is added.
  if (const std::uint32_t copy = CopyOf(member).copy; copy != 0) {
    out.append(texts::kCopyMarkOpen);
    AppendDecimal(out, copy);
    out.push_back(texts::kCopyMarkClose);
  }
}

void Report::FetchGroup(std::size_t group, FetchStep step) const {
  // Ignores groups past the end, so callers can fetch ahead without checking.
  if (group >= group_count()) return;
  for (const Member& member : Members(group)) {
    if (step == FetchStep::Records) {
      FetchRecord(files_, member.file);
      __builtin_prefetch(&files_.directory(member.directory));
    } else {
      FetchName(files_, member.file);
      __builtin_prefetch(files_.DirectoryName(member.directory).data());
    }
  }
}

std::size_t Report::CopiesIn(std::size_t group) const {
  // Without a comparison copies_ holds no verdicts, so CopyOf must not be reached.
  if (!compared_contents()) return 0;
  const std::span<const Member> members = Members(group);
  return static_cast<std::size_t>(std::count_if(
      members.begin(), members.end(), [&](const Member& m) { return CopyOf(m).copy != 0; }));
}

}  // namespace vorlex
