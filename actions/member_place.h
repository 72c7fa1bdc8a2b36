// MemberFinder: a member of a report found again where the scan found it,
// through directory handles only.
//
// A path given to the system is resolved anew, every component of it: a
// directory swapped for a link since the scan would lead elsewhere. So a
// member is reached the way the walk reached it: from its root (checked to
// be the directory the walk opened), down to its directory without
// following a link and without leaving the root's mount; its name is then
// looked at relative to that directory's handle, and everything done to it
// afterwards is done relative to the same handle.
#pragma once

#include <sys/stat.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "analysis/report.h"
#include "platform/unique_fd.h"
#include "walk/descriptor_budget.h"
#include "walk/directory_search.h"
#include "walk/handle_cache.h"

namespace vorlex {

// Why a member was left as it was.
enum class ActionSkip : std::uint8_t {
  None,
  // Its name leads to another file now, or to one of another kind, size or
  // last-write time, or its root is not the directory scanned.
  ChangedSinceScan,
  // Its directory cannot be opened beneath its root (`error`): gone,
  // unreadable, or reached only through a link or another mount.
  Unreachable,
  // The system refused the act itself (`error`).
  Failed,
  // A hard link to its kept copy would cross file systems.
  OtherFileSystem,
  // Its bytes, or those of its kept copy, are not the ones compared.
  ContentsDiffer,
  // It is its kept copy already: one file under two names.
  AlreadyLinked,
  // No trash can take it on its file system (`error`).
  NoTrash,
  // The rule keeps it: it lies under a reference folder, or it is the
  // member kept.
  Kept,
};

// A member found again: its directory's handle, its name there, and what
// the name leads to now (which is what the scan saw). The handle may be one
// the finder keeps, pinned: the place must not outlive its finder.
struct MemberPlace {
  HeldDirectory directory;
  std::string name;
  struct stat now {};
};

class MemberFinder {
 public:
  // Reaches members of `report` through `search` (the POSIX search when
  // null), its handles within `budget` (the one scans share when null).
  explicit MemberFinder(const Report& report, DirectorySearch* search = nullptr,
                        DescriptorBudget* budget = nullptr);
  ~MemberFinder();
  MemberFinder(const MemberFinder&) = delete;
  MemberFinder& operator=(const MemberFinder&) = delete;

  // Opens `member`'s directory beneath its root and looks at its name:
  // ActionSkip::None when it leads to the file the scan saw (the same kind,
  // size and last-write time, and the same device and inode where the scan
  // knew them); otherwise the reason, with an errno value in `error` where
  // the system gave one.
  ActionSkip Find(const Member& member, MemberPlace& place, int& error);

  // The member's path as the report shows it.
  std::string PathOf(const Member& member) const;

 private:
  const Report& report_;
  std::unique_ptr<DirectorySearch> own_search_;
  // The root directory of each directory of the report's table.
  std::vector<std::uint32_t> root_of_;
  // The report's table as the roots' cache climbs it.
  DirectoryTree tree_;
  // The roots' handles, kept while the budget allows and opened again from
  // their paths (while those lead to the directories scanned) otherwise.
  std::unique_ptr<HandleCache> roots_;
};

// Whether `now` is what the scan saw of `member`: a regular file (or a link
// where the scan saw one) of the member's size and last-write time, and the
// same device and inode where the scan knew them.
bool IsScannedMember(const struct stat& now, const Report& report, const Member& member);

}  // namespace vorlex
