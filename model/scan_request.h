// ScanRequest: what one scan asks for. It is made once, when the scan
// starts, and read by everything the scan does afterwards.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "model/file_identity.h"
#include "platform/clock.h"

namespace vorlex {

// The deepest level whose files a drive scan records by default: nine names
// below the root.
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
  bool operator==(const MatchMode&) const = default;
};

// A directory scanned as the root of a drive.
struct DriveRoot {
  // Its absolute path as chosen: a mount point, or any directory ("/" for
  // the whole file system).
  std::string Path;
  // The directory the walk opened at that path; unknown before the walk.
  // A log is saved only into this same directory.
  FileIdentity Opened;
};

struct ScanRequest {
  // The drives: one for the window; the command line may give several,
  // compared as one drive, each walked as its own.
  std::vector<DriveRoot> Roots;
  // The moment the scan started, from one reading of the clock; the log is
  // named after it.
  CivilTime Start;
  // Files are recorded down to this many names below each root.
  int Depth = kDeepestLevel;
  // Threads that walk the drive; 0 takes one per core, at most 8, and more
  // once the walk waits for the disk.
  unsigned Threads = 0;
  // Files smaller than this many bytes are not recorded.
  std::int64_t MinSize = 0;
  // Entries whose name matches one of these fnmatch patterns are not
  // recorded and, for directories, not entered.
  std::vector<std::string> Exclude;
  // Hidden directories (their names begin with ".") are entered too; by
  // default they are recorded as files.
  bool Hidden = false;
  // Only the groups whose files lie under two or more of the roots are kept:
  // drives compared, what one drive holds twice left out. With one root no
  // group is kept.
  bool Isolate = false;
  // What makes files namesakes.
  MatchMode Match;
  // The bytes of namesakes of one size are compared, and each group's
  // byte-identical members form its copy classes.
  bool Content = false;
  // With Content: only the members that have a byte-identical namesake are
  // kept, and only the groups that still have two.
  bool CopiesOnly = false;

  // What every entry line and path begins with: the root's path without a
  // trailing "/" ("" for "/"), or "" for several roots, whose paths are then
  // part of each line.
  std::string LinePrefix() const;

  // The threads the scan and the making of its report use: Threads, or
  // DefaultThreadCount() for 0.
  unsigned ThreadCount() const;
};

// The threads a scan uses when nobody says: one per core, at most 8 (more
// add little where the kernel's lookups are what limits a walk).
unsigned DefaultThreadCount();

// A root's path without trailing "/": "/media/usb" for "/media/usb/", "" for
// "/". Every entry line, path and log of a one-root scan begins with it.
std::string_view DrivePrefixOf(std::string_view root_path);

// A request to scan the drive at `root`, started at `start`.
ScanRequest MakeScanRequest(std::string_view root, const CivilTime& start);

}  // namespace vorlex
