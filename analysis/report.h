// Report: the groups of files that share a name, and the numbered lines
// that show them.
//
// A report holds what the scan found (the request, the file table, what it
// could not read) and the groups in the report's order, each member with
// the facts its line shows. Its
// lines are made when they are read, never stored: with groups, each group
// gives its number ("1", "2", ...), one line per member (its name as shown,
// seven spaces, its entry line) and an empty line; without any group the
// report is the one line "同名のファイルはありません。". The page, the log and
// the command line all read the same lines.
//
// A report does not change once made, and any number of threads may read
// one at once: making lines converts times to local time through the
// report's LocalZone, whose conversions are safe to share.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "analysis/copy_verdicts.h"
#include "analysis/report_members.h"
#include "model/file_table.h"
#include "model/number_text.h"
#include "model/scan_request.h"
#include "analysis/report_texts.h"
#include "platform/clock.h"

namespace vorlex {

// "総ファイル数＝" and the number of files.
std::string FileTotalCaption(std::uint64_t files);

// What a scan could not read: directories the walk could not list, and
// grouped files whose facts could not be read (they left their groups).
struct Unread {
  std::vector<UnreadPath> directories;
  std::vector<UnreadPath> files;
  // Grouped files whose bytes could not be read for comparing them, or had
  // changed since the scan (error kChangedSinceScan); they keep their place
  // in their groups, without a copy class.
  std::vector<UnreadPath> contents;

  bool empty() const { return directories.empty() && files.empty() && contents.empty(); }
};

class Report {
 public:
  // `members` holds the grouped files group after group, in line order;
  // group g's are members[group_starts[g] .. group_starts[g+1]-1].
  // `copies` holds a verdict for each member when the request compared
  // contents, none otherwise.
  Report(ScanRequest request, FileTable files, Unread unread, std::vector<Member> members,
         std::vector<std::uint32_t> group_starts, KilobyteSum grouped_size_kb,
         std::unique_ptr<LocalZone> zone, CopyVerdicts copies = {});

  const ScanRequest& request() const { return request_; }
  const FileTable& files() const { return files_; }
  const Unread& unread() const { return unread_; }

  std::size_t group_count() const { return group_starts_.size() - 1; }
  std::span<const Member> Members(std::size_t group) const {
    return std::span<const Member>(members_).subspan(
        group_starts_[group], group_starts_[group + 1] - group_starts_[group]);
  }
  std::size_t grouped_file_count() const { return members_.size(); }
  KilobyteSum grouped_size_kb() const { return grouped_size_kb_; }

  // "同名ファイル＝G組　　そのファイル数＝F    その合計サイズ＝K KB".
  std::string SummaryCaption() const;

  // Whether the members' contents were compared (ScanRequest::Content):
  // then each member has a verdict, and a member line of a copy class ends
  // with its mark, " [=1]" for class 1.
  bool compared_contents() const { return request_.Content; }
  // The verdict of `member`, an element of Members(); only when the
  // contents were compared.
  const CopyOfMember& CopyOf(const Member& member) const {
    return copies_.members[static_cast<std::size_t>(&member - members_.data())];
  }
  // The members of `group` that have a byte-identical namesake there.
  std::size_t CopiesIn(std::size_t group) const;
  // "コピーのあるファイル＝F    一つずつ残して空くサイズ＝K KB".
  std::string CopySummaryCaption() const;
  // Members that have a copy, and the KB that removing all but one of each
  // copy class would free.
  std::uint64_t files_with_copy() const { return copies_.files_with_copy; }
  KilobyteSum copy_freed_kb() const { return copies_.freed_kb; }

  std::size_t line_count() const;
  // The index of the last line (0 when no group was found): the page shows
  // the lines before it and scrolls from 0 to it.
  std::size_t last_line() const { return line_count() - 1; }
  // Appends line `line` (below line_count()).
  void AppendLine(std::size_t line, std::string& out) const;
  std::string Line(std::size_t line) const {
    std::string out;
    AppendLine(line, out);
    return out;
  }
  // Calls sink(text) for each line in order, until it returns false; returns
  // whether every line was taken.
  template <typename Sink>
  bool ForEachLine(Sink&& sink) const;

  // The entry line of a member, and its line in a group (name, gap, entry
  // line).
  void AppendEntryLine(const Member& member, std::string& out) const;
  void AppendMemberLine(const Member& member, std::string& out) const;

  // Asks for the memory the lines of `group` read, a few groups before they
  // are made (the members lie all over the file table): its members'
  // records at `FetchStep::Records`, then, once those have come, their
  // names and their directories' at `FetchStep::Names`.
  enum class FetchStep { Records, Names };
  void FetchGroup(std::size_t group, FetchStep step) const;

  // The member line `line` shows, if it shows one: not a group's number, its
  // empty line, the no-group line or a line past the end.
  const Member* MemberOfLine(std::size_t line) const {
    if (group_count() == 0 || line >= line_count()) return nullptr;
    const std::size_t group = GroupOfLine(line);
    const std::size_t within = line - FirstLineOf(group);
    const std::span<const Member> members = Members(group);
    if (within == 0 || within > members.size()) return nullptr;
    return &members[within - 1];
  }
  // The folder that holds `file` and the file's own path, as the system
  // names them: the line prefix, the directory's path below the root ("/"
  // alone for the root of "/"), then "/" and the name; the exact bytes.
  void AppendFolderPath(std::uint32_t file, std::string& out) const {
    const std::size_t start = out.size();
    out += line_prefix_;
    files_.AppendDirectoryPath(files_.DirectoryOf(file), out);
    if (out.size() == start) out.push_back('/');
  }
  void AppendFilePath(std::uint32_t file, std::string& out) const {
    out += line_prefix_;
    files_.AppendFilePath(file, out);
  }
  void AppendFilePath(const Member& member, std::string& out) const {
    out += line_prefix_;
    files_.AppendFilePath(member.directory, member.file, out);
  }
  // What every line's path begins with (ScanRequest::LinePrefix).
  const std::string& line_prefix() const { return line_prefix_; }

  // The zone the lines show times in.
  const LocalZone& zone() const { return *zone_; }

 private:
  // The group whose lines include `line`, and its first line.
  std::size_t GroupOfLine(std::size_t line) const;
  std::size_t FirstLineOf(std::size_t group) const { return 2 * group + group_starts_[group]; }

  ScanRequest request_;
  std::string line_prefix_;
  FileTable files_;
  Unread unread_;
  std::vector<Member> members_;
  std::vector<std::uint32_t> group_starts_;
  KilobyteSum grouped_size_kb_ = 0;
  std::unique_ptr<LocalZone> zone_;
  CopyVerdicts copies_;
};

template <typename Sink>
bool Report::ForEachLine(Sink&& sink) const {
  if (group_count() == 0) return sink(std::string_view(texts::kNoSameName));
  std::string line;
  for (std::size_t g = 0; g < group_count(); ++g) {
    line.clear();
    AppendDecimal(line, g + 1);
    if (!sink(std::string_view(line))) return false;
    for (const Member& member : Members(g)) {
      line.clear();
      AppendMemberLine(member, line);
      if (!sink(std::string_view(line))) return false;
    }
    if (!sink(std::string_view())) return false;
  }
  return true;
}

}  // namespace vorlex
