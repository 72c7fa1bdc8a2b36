// ScanRequest: what one Start asks for. It is made once, when the scan
// starts, and read by everything the scan does afterwards.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/clock.h"

namespace vorlex {

// The deepest level whose files a drive scan records: nine names below the
// root.
inline constexpr int kDeepestLevel = 9;

// What makes two files namesakes. The default is the drive scan's: names
// exactly equal, byte for byte. Each option loosens or narrows that; a file
// keeps its own name in every output whatever the mode.
struct MatchMode {
  // Names equal after full Unicode case folding ("Straße" = "STRASSE").
  bool IgnoreCase = false;
  // Names equal after Unicode normalization (NFC "café" = NFD "café").
  bool Normalize = false;
  // The last ".ext" of a name is left out; a name whose only dot is its
  // first byte (".bashrc") keeps it.
  bool IgnoreExtension = false;
  // Namesakes also share their size in bytes.
  bool SameSize = false;

  // The drive scan's mode: exact names and nothing else.
  bool Exact() const { return !IgnoreCase && !Normalize && !IgnoreExtension && !SameSize; }
};

struct ScanRequest {
  // The drive: the mount point chosen in the drive chooser, or the directory
  // given to the command line.
  std::string DriveLetter;
  // DriveLetter without a trailing "/" ("" for "/", "/media/usb" for
  // /media/usb/). Every entry line and the log's path begin with it.
  std::string DrivePrefix;
  // yy/mm/dd and H:mm:ss of the moment the scan started, from one reading of
  // the clock; the log is named after them.
  std::string StartDate;
  std::string StartTime;
  // Files are recorded down to this many names below the root.
  int Depth = kDeepestLevel;
  // Threads that walk the drive; 0 takes one per core.
  unsigned Threads = 0;
  // Files smaller than this many bytes are not recorded.
  std::int64_t MinSize = 0;
  // Entries whose name matches one of these fnmatch patterns are not
  // recorded and, for directories, not entered.
  std::vector<std::string> Exclude;
  // What makes files namesakes.
  MatchMode Match;

  // The path the walk opens as the root: DrivePrefix, or "/" for "".
  std::string RootPath() const { return DrivePrefix.empty() ? "/" : DrivePrefix; }
};

// The drive prefix for a chosen mount point: the path without trailing "/".
std::string DrivePrefixOf(std::string_view mount_point);

// A request to scan `drive`, started at `now`.
ScanRequest MakeScanRequest(std::string_view drive, const CivilTime& now);

}  // namespace vorlex
