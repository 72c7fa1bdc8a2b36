/*
 * Finds report members again on disk through directory handles. The constructor maps each table
 * directory to its root and registers the roots in a HandleCache. With one root, every directory
 * belongs to directory 0. With several, each top-level directory named after a root's path becomes
 * that root. Find reaches the root first, then the member's directory, looks at the name without
 * following a link, and compares what it sees with IsScannedMember.
 */
#include "actions/member_place.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>

#include "walk/posix_directory_search.h"

namespace vorlex {

bool IsScannedMember(const struct stat& now, const Report& report, const Member& member) {
  if (S_ISDIR(now.st_mode)) return false;
  // Size and last-write seconds must match. A file that grew by one byte, for example, is no
  // longer the member. Without compared contents, or with an unknown identity, these two checks
  // suffice.
  if (now.st_size != member.facts.size || now.st_mtim.tv_sec != member.facts.time) return false;
  if (!report.compared_contents()) return true;
  const FileOrigin& origin = report.CopyOf(member).origin;
  if (!origin.identity.Known()) return true;
  const FileIdentity identity{static_cast<std::uint64_t>(now.st_dev),
                              static_cast<std::uint64_t>(now.st_ino)};
  // The scan's device, inode and regular-file kind must all match.
  return identity == origin.identity && S_ISREG(now.st_mode) == origin.regular;
}

namespace {

// Nobody else to wait for: an open that finds the budget spent goes past it.
bool NoWait() { return false; }

}  // namespace

MemberFinder::MemberFinder(const Report& report, DirectorySearch* search, DescriptorBudget* budget)
    : report_(report) {
  if (search == nullptr) {
    own_search_ = MakePosixDirectorySearch();
    search = own_search_.get();
  }
  const FileTable& files = report.files();
  tree_ = DirectoryTree::Of(files);
  roots_ = std::make_unique<HandleCache>(
      *search, budget != nullptr ? *budget : SharedDescriptorBudget());
  const std::vector<DriveRoot>& roots = report.request().Roots;
  // With no roots, no root is added and every directory maps to 0.
  if (roots.size() <= 1) {
    root_of_.assign(files.directory_count(), 0);
    if (!roots.empty()) roots_->AddRoot(0, roots[0].Path, roots[0].Opened);
    return;
  }
  // Several roots: each is a child of the table's root, named after its
  // path without the leading "/".
  root_of_ = RootOfEachDirectory(files);
  // Directory 0 is the table's root itself, so the search starts at 1 and looks only at its
  // children.
  for (std::uint32_t d = 1; d < files.directory_count(); ++d) {
    if (files.directory(d).parent != 0) continue;
    for (const DriveRoot& root : roots) {
      std::string_view name = DrivePrefixOf(root.Path);
      // With the leading slash dropped, a root at "/home" matches the top directory named "home".
      if (name.starts_with('/')) name.remove_prefix(1);
      if (name == files.DirectoryName(d)) roots_->AddRoot(d, root.Path, root.Opened);
    }
  }
}

MemberFinder::~MemberFinder() = default;

ActionSkip MemberFinder::Find(const Member& member, MemberPlace& place, int& error) {
  error = 0;
  // The place is reset so that a failure leaves no handle from an earlier find.
  place = MemberPlace{};
  const FileTable& files = report_.files();
  const std::uint32_t root_directory = root_of_[member.directory];
  if (!roots_->IsRoot(root_directory)) {
    error = ENOENT;
    return ActionSkip::Unreachable;
  }
  {
    // The root first: its path may lead to another directory now.
    const HeldDirectory root = roots_->Reach(root_directory, tree_, NoWait);
    // ESTALE from the root's reach counts as a change since the scan, not as an unreachable
    // directory.
    if (root.error() == ESTALE) return ActionSkip::ChangedSinceScan;
    if (!root) {
      error = root.error();
      return ActionSkip::Unreachable;
    }
  }
  place.directory = roots_->Reach(member.directory, tree_, NoWait);
  if (!place.directory) {
    error = place.directory.error();
    return ActionSkip::Unreachable;
  }
  place.name = files.Name(member.file);
  if (fstatat(place.directory.get(), place.name.c_str(), &place.now, AT_SYMLINK_NOFOLLOW) != 0) {
    error = errno;
    // A name that has vanished counts as a change. Any other stat error leaves the member
    // unreachable.
    return error == ENOENT ? ActionSkip::ChangedSinceScan : ActionSkip::Unreachable;
  }
  if (!IsScannedMember(place.now, report_, member)) return ActionSkip::ChangedSinceScan;
  return ActionSkip::None;
}

std::string MemberFinder::PathOf(const Member& member) const {
  std::string path;
  report_.AppendFilePath(member, path);
  return path;
}

}  // namespace vorlex
