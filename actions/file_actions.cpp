/*
 * Plans and carries out bulk acts on the duplicate members of a report. PlanKeeping sorts each
 * group's members into copy classes, picks one kept member per class, and yields a step for every
 * other member not under a reference folder. TakeActions runs the steps in order through one
 * ActionTaker. The taker finds each member again with MemberFinder before trashing it through
 * Trash or replacing it with a hard link. One taker's read buffer and temporary-name counter serve
 * every step of a call.
 */
#include "actions/file_actions.h"

#include <fcntl.h>
#include <stdio.h>  // renameat2 and RENAME_EXCHANGE
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <map>
#include <string>
#include <vector>

#include "walk/file_content.h"

namespace vorlex {
namespace {

// Whether `candidate` should displace `best` as the kept member. The comparisons are strict, so a
// tie keeps the earlier member, and First never displaces. For example, with times 5, 9, 9 under
// Newest, the first 9 is kept.
bool Prefer(KeepRule rule, const Member& candidate, const Member& best) {
  switch (rule) {
    case KeepRule::First:
      return false;
    case KeepRule::Newest:
      return candidate.facts.time > best.facts.time;
    case KeepRule::Oldest:
      return candidate.facts.time < best.facts.time;
  }
  return false;
}

// Two names are one file exactly when both device and inode match.
bool SameFile(const struct stat& a, const struct stat& b) {
  return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// Acts on one step at a time for TakeActions, and holds the finder and trash that every step
// reuses.
class ActionTaker {
 public:
  ActionTaker(const Report& report, const ActionOptions& options, DirectorySearch* search)
      : report_(report), options_(options), finder_(report, search), trash_(options.trash),
        buffer_(256 * 1024) {}

  // The result starts as done and carries the first reason for a skip. Nothing is touched unless
  // the member is found again as scanned.
  ActionResult Take(const ActionStep& step) {
    ActionResult result{step.member, step.kept, ActionSkip::None, 0, {}};
    MemberPlace place;
    result.skip = finder_.Find(*step.member, place, result.error);
    if (result.skip != ActionSkip::None) return result;
    const std::string path = finder_.PathOf(*step.member);
    // A step with no kept member, such as one trashed by hand, cannot become a link, so it fails
    // with EINVAL before any file is touched.
    if (options_.kind == ActionKind::Link && step.kept == nullptr) {
      result.skip = ActionSkip::Failed;
      result.error = EINVAL;
      return result;
    }
    if (options_.kind == ActionKind::Trash) {
      // A copy goes only while the one kept in its stead is still there, as
      // the scan saw it: else it may be the last of its bytes.
      if (step.kept != nullptr) {
        MemberPlace kept_place;
        int kept_error = 0;
        if (finder_.Find(*step.kept, kept_place, kept_error) != ActionSkip::None) {
          result.skip = ActionSkip::ContentsDiffer;
          return result;
        }
      }
      // A dry run only locates the trash, without making its directories, and reports that trash's
      // path in `trashed_as`.
      result.skip = options_.dry_run ? trash_.Locate(place, path, result.trashed_as, result.error)
                                     : trash_.Move(place, path, result.trashed_as, result.error);
      return result;
    }
    result.skip = Link(*step.member, place, *step.kept, result.error);
    return result;
  }

 private:
  // Whether the file at `place` holds the bytes compared for `member`.
  ActionSkip CheckBytes(const Member& member, const MemberPlace& place, int& error) {
    const CopyOfMember& verdict = report_.CopyOf(member);
    // A member whose digest was never computed cannot be confirmed, so it counts as differing.
    if (!verdict.hashed) return ActionSkip::ContentsDiffer;
    ContentRequest request;
    request.facts = member.facts;
    request.origin = verdict.origin;
    request.span = DigestSpan::Whole;
    ContentReader reader{buffer_, nullptr, options_.stop};
    // The whole file is read through the found directory's handle, and the read honours the stop
    // token.
    ReadFileContent(place.directory.get(), place.name.c_str(), request, reader);
    if (request.error == kChangedSinceScan) return ActionSkip::ChangedSinceScan;
    if (request.error != 0) {
      error = request.error;
      return ActionSkip::Failed;
    }
    return request.digest == verdict.digest ? ActionSkip::None : ActionSkip::ContentsDiffer;
  }

  // Replaces the member at `place` by a hard link to `kept`: the link is
  // made under a name of its own beside the member, then swapped with it in
  // one step; what was swapped out is removed only if it is the member.
  ActionSkip Link(const Member& member, const MemberPlace& place, const Member& kept, int& error) {
    MemberPlace kept_place;
    const ActionSkip kept_skip = finder_.Find(kept, kept_place, error);
    // A change to the kept file is reported as ContentsDiffer, because ChangedSinceScan would
    // describe the member itself.
    if (kept_skip != ActionSkip::None) return kept_skip == ActionSkip::ChangedSinceScan ? ActionSkip::ContentsDiffer : kept_skip;
    // The inode check comes before the device check. Two names of one file need nothing done, even
    // though they share a device.
    if (SameFile(place.now, kept_place.now)) return ActionSkip::AlreadyLinked;
    if (place.now.st_dev != kept_place.now.st_dev) return ActionSkip::OtherFileSystem;
    // Each file is read in full against its own digest. Only the member's own change stays
    // ChangedSinceScan.
    if (const ActionSkip skip = CheckBytes(member, place, error); skip != ActionSkip::None) return skip;
    if (const ActionSkip skip = CheckBytes(kept, kept_place, error); skip != ActionSkip::None) {
      return skip == ActionSkip::ChangedSinceScan ? ActionSkip::ContentsDiffer : skip;
    }
    // Besides each file matching its own digest, the two digests must match each other.
    if (report_.CopyOf(member).digest != report_.CopyOf(kept).digest) return ActionSkip::ContentsDiffer;
    // No link can be made on a read-only file system (a dry run says so too).
    struct statvfs file_system {};
    // If fstatvfs itself fails, this check is skipped and the link is attempted.
    if (fstatvfs(place.directory.get(), &file_system) == 0 &&
        (file_system.f_flag & ST_RDONLY) != 0) {
      error = EROFS;
      return ActionSkip::Failed;
    }
    // A dry run ends here, after every check the real act makes.
    if (options_.dry_run) return ActionSkip::None;

    const int dir = place.directory.get();
    std::string temporary;
    for (int attempt = 0;; ++attempt) {
      // The name combines the process id with a counter that runs across all steps. For example,
      // pid 42 gives ".vorlex-link-42-1" for the first link. On EEXIST the next counter value is
      // tried, for at most 101 tries in all.
      temporary = ".vorlex-link-" + std::to_string(getpid()) + "-" + std::to_string(++made_);
      if (linkat(kept_place.directory.get(), kept_place.name.c_str(), dir, temporary.c_str(), 0) == 0) {
        break;
      }
      error = errno;
      if (error == EEXIST && attempt < 100) continue;
      // EXDEV means the two directories lie on different mounts even though they share a device.
      return error == EXDEV ? ActionSkip::OtherFileSystem : ActionSkip::Failed;
    }
    // What the temporary name got is the kept file, not anything else.
    struct stat linked {};
    // If the kept name was replaced between the find and the link, the temporary name would hold
    // the wrong file, so it is removed.
    if (fstatat(dir, temporary.c_str(), &linked, AT_SYMLINK_NOFOLLOW) != 0 ||
        !SameFile(linked, kept_place.now)) {
      unlinkat(dir, temporary.c_str(), 0);
      return ActionSkip::ContentsDiffer;
    }
    // The exchange is one step: the member's name now leads to the link, and the temporary name to
    // whatever the member's name held.
    if (renameat2(dir, temporary.c_str(), dir, place.name.c_str(), RENAME_EXCHANGE) == 0) {
      struct stat swapped {};
      // Only the scanned member is unlinked. The kept bytes then remain reachable under both
      // names.
      if (fstatat(dir, temporary.c_str(), &swapped, AT_SYMLINK_NOFOLLOW) == 0 &&
          SameFile(swapped, place.now)) {
        unlinkat(dir, temporary.c_str(), 0);
        return ActionSkip::None;
      }
      // The member's name led elsewhere by then: that file goes back.
      renameat2(dir, temporary.c_str(), dir, place.name.c_str(), RENAME_EXCHANGE);
      unlinkat(dir, temporary.c_str(), 0);
      return ActionSkip::ChangedSinceScan;
    }
    // A file system that cannot swap two names: look once more, then move
    // the link over the member.
    struct stat again {};
    // EINVAL from the exchange is taken to mean the file system lacks it. Any other error ends the
    // act.
    if (errno != EINVAL ||
        fstatat(dir, place.name.c_str(), &again, AT_SYMLINK_NOFOLLOW) != 0 ||
        !SameFile(again, place.now)) {
      error = errno == EINVAL ? 0 : errno;
      unlinkat(dir, temporary.c_str(), 0);
      return error == 0 ? ActionSkip::ChangedSinceScan : ActionSkip::Failed;
    }
    // A plain rename puts the link in place of the member's name, and the member's file goes in
    // the same step.
    if (renameat(dir, temporary.c_str(), dir, place.name.c_str()) != 0) {
      error = errno;
      unlinkat(dir, temporary.c_str(), 0);
      return ActionSkip::Failed;
    }
    return ActionSkip::None;
  }

  const Report& report_;
  const ActionOptions& options_;
  MemberFinder finder_;
  Trash trash_;
  // A buffer of 256 KiB, reused for every content read of every step.
  std::vector<char> buffer_;
  // Counts temporary names, so each try in this process gets a new one.
  std::uint64_t made_ = 0;
};

}  // namespace

// Trailing slashes are trimmed, except for a lone "/". A match must end at a path component. For
// example, "/a/b" lies under "/a" and "/a/", but "/ab" does not. The folder "/" holds every
// absolute path.
bool IsUnderFolder(std::string_view path, std::string_view folder) {
  while (folder.size() > 1 && folder.back() == '/') folder.remove_suffix(1);
  if (folder == "/") return path.starts_with('/');
  return path.starts_with(folder) && (path.size() == folder.size() || path[folder.size()] == '/');
}

std::vector<ActionStep> PlanKeeping(const Report& report, const KeepChoice& keep) {
  std::vector<ActionStep> steps;
  // Without compared contents there are no copy classes, so the plan is empty.
  if (!report.compared_contents()) return steps;
  std::string path;
  auto under_reference = [&](const Member& member) {
    path.clear();
    report.AppendFilePath(member, path);
    for (const std::string& folder : keep.reference) {
      if (IsUnderFolder(path, folder)) return true;
    }
    return false;
  };
  // The map is reused for each group and orders classes by copy number, which fixes the plan's
  // order.
  std::map<std::uint32_t, std::vector<const Member*>> classes;
  for (std::size_t g = 0; g < report.group_count(); ++g) {
    classes.clear();
    for (const Member& member : report.Members(g)) {
      const std::uint32_t copy = report.CopyOf(member).copy;
      // Copy 0 marks a member of no class, which is never planned.
      if (copy != 0) classes[copy].push_back(&member);
    }
    for (const auto& [copy, members] : classes) {
      std::vector<bool> reference(members.size());
      bool any_reference = false;
      for (std::size_t k = 0; k < members.size(); ++k) {
        reference[k] = under_reference(*members[k]);
        any_reference = any_reference || reference[k];
      }
      const Member* kept = nullptr;
      // When any member is under a reference folder, only such members compete to be kept. For
      // example, in a class of three where only the second is under a reference, the second is
      // kept and the other two are planned. With no reference and Oldest times 7, 3, 3, the second
      // is kept.
      for (std::size_t k = 0; k < members.size(); ++k) {
        if (any_reference && !reference[k]) continue;
        if (kept == nullptr || Prefer(keep.rule, *members[k], *kept)) kept = members[k];
      }
      for (std::size_t k = 0; k < members.size(); ++k) {
        // Reference members are never planned, even when they are not the one kept.
        if (members[k] != kept && !reference[k]) steps.push_back({members[k], kept});
      }
    }
  }
  return steps;
}

std::vector<ActionResult> TakeActions(const Report& report, std::span<const ActionStep> steps,
                                      const ActionOptions& options, DirectorySearch* search) {
  std::vector<ActionResult> results;
  results.reserve(steps.size());
  ActionTaker taker(report, options, search);
  for (const ActionStep& step : steps) {
    // Stop is checked only before a step, so a step already begun runs to its end.
    if (options.stop.stop_requested()) break;
    results.push_back(taker.Take(step));
    if (options.progress) options.progress(results.size());
  }
  return results;
}

}  // namespace vorlex
