// Acting on members of a report: moving them to the trash, or replacing
// them by hard links to a kept copy; or showing what would be done.
//
// Each member is acted upon only after it was found again where the scan
// found it (MemberFinder), and only relative to the directory handle it was
// found through. A bulk plan acts only on members that are byte-identical
// to a member kept in their group, so no rule can remove the last copy of
// any content.
#pragma once

#include <cstdint>
#include <functional>
#include <span>
#include <stop_token>
#include <string>
#include <vector>

#include "actions/member_place.h"
#include "actions/trash.h"
#include "analysis/report.h"

namespace vorlex {

enum class ActionKind : std::uint8_t {
  Trash,  // into the trash of the member's file system
  Link,   // replaced by a hard link to the kept member of its copy class
};

// Which member of each copy class is kept.
enum class KeepRule : std::uint8_t {
  First,   // the first in the report's order
  Newest,  // the latest last-write time (the first of those that tie)
  Oldest,  // the earliest last-write time (the first of those that tie)
};

struct KeepChoice {
  KeepRule rule = KeepRule::First;
  // Reference folders, as absolute paths: a member under one of them is
  // never acted upon, and is kept in preference to any other.
  std::vector<std::string> reference;
};

// One member to act upon, and the member kept in its stead (a copy of it):
// a link is made to it, and a trash moves the member only while it is still
// there as scanned. A member trashed by hand, one at a time, has none.
struct ActionStep {
  const Member* member = nullptr;
  const Member* kept = nullptr;
};

// The steps of a bulk action over the whole report: in each copy class of
// each group, every member but the kept one, leaving out those under a
// reference folder. Members of no class are never in the plan. Needs a
// report whose contents were compared; empty otherwise.
std::vector<ActionStep> PlanKeeping(const Report& report, const KeepChoice& keep);

// Whether `path` lies under the folder `folder` (or is it).
bool IsUnderFolder(std::string_view path, std::string_view folder);

struct ActionResult {
  const Member* member = nullptr;
  const Member* kept = nullptr;
  // ActionSkip::None: done (or, in a dry run, would be done).
  ActionSkip skip = ActionSkip::None;
  int error = 0;  // the errno value behind `skip`, where there was one
  // Where a trashed member went (in a dry run: the trash it would go to).
  std::string trashed_as;
};

struct ActionOptions {
  ActionKind kind = ActionKind::Trash;
  // Only look: each member is found and checked as for the act, and the
  // result says what would be done.
  bool dry_run = false;
  TrashSetting trash;
  // Told after each step: how many are done.
  std::function<void(std::size_t done)> progress;
  // Once requested, the steps not begun are left out of the results.
  std::stop_token stop;
};

// Takes each step in order. `search` reaches the members (the POSIX search
// when null).
std::vector<ActionResult> TakeActions(const Report& report, std::span<const ActionStep> steps,
                                      const ActionOptions& options,
                                      DirectorySearch* search = nullptr);

}  // namespace vorlex
