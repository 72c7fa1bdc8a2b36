#include "model/entry_text.h"

#include <cstddef>
#include <cstdint>
#include <vector>

#include "model/number_text.h"
#include "model/shown_text.h"

namespace vorlex {
namespace {

// The date with the whole year (at least four digits: 1985 shows as 1985,
// not as a two-digit year with a guessed century), then the time with its
// real seconds unless it is midnight: "2017/10/29 19:04:38", "2003/07/04".
void AppendDateTime(std::string& out, const CivilTime& t) {
  AppendDecimal(out, t.year, 4);
  out.push_back('/');
  AppendDecimal(out, t.month, 2);
  out.push_back('/');
  AppendDecimal(out, t.day, 2);
  if (t.hour == 0 && t.minute == 0 && t.second == 0) return;
  out.push_back(' ');
  AppendDecimal(out, t.hour, 1);
  out.push_back(':');
  AppendDecimal(out, t.minute, 2);
  out.push_back(':');
  AppendDecimal(out, t.second, 2);
}

// The run of dots before a size, by the number of characters of its text:
// each character fewer adds one more " ." pair.
std::string_view DotRun(std::size_t number_length) {
  switch (number_length) {
    case 1:
      return " . . . . . ";
    case 2:
      return " . . . . ";
    case 3:
      return " . . . ";
    default:
      return " . . ";
  }
}

}  // namespace

std::int64_t SizeInKB(std::int64_t bytes) { return bytes / 1024 + 1; }

void AppendEntrySuffix(std::string& out, std::int64_t size, std::int64_t time,
                       const LocalZone& zone) {
  const std::string kb = DecimalText(SizeInKB(size));
  out.append(DotRun(kb.size()));
  out.append(kb);
  out.append(" KB ");
  CivilTime t;
  if (zone.Convert(time, t)) {
    AppendDateTime(out, t);
  } else {
    out.append(kUnknownDateText);
  }
}

void AppendEntryPath(std::string& out, std::string_view drive_prefix, const FileTable& files,
                     std::uint32_t dir, std::size_t file) {
  AppendShown(out, drive_prefix);
  // Shown a name at a time, which shows the same as the whole path: a "/"
  // ends any hidden sequence. The directories are met from `dir` up and
  // written from the top down.
  thread_local std::vector<std::uint32_t> chain;
  chain.clear();
  for (std::uint32_t d = dir; d != 0; d = files.directory(d).parent) chain.push_back(d);
  for (auto d = chain.rbegin(); d != chain.rend(); ++d) {
    out.push_back('/');
    AppendShown(out, files.DirectoryName(*d));
  }
  out.push_back('/');
  AppendShown(out, files.Name(file));
}

void AppendEntryLine(std::string& out, std::string_view drive_prefix, const FileTable& files,
                     std::size_t file, const FileFacts& facts, const LocalZone& zone) {
  AppendEntryPath(out, drive_prefix, files, files.DirectoryOf(file), file);
  AppendEntrySuffix(out, facts.size, facts.time, zone);
}

}  // namespace vorlex
