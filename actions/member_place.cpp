#include "actions/member_place.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>

#include "walk/posix_directory_search.h"

namespace vorlex {

bool IsScannedMember(const struct stat& now, const Report& report, const Member& member) {
  if (S_ISDIR(now.st_mode)) return false;
  if (now.st_size != member.facts.size || now.st_mtim.tv_sec != member.facts.time) return false;
  if (!report.compared_contents()) return true;
  const FileOrigin& origin = report.CopyOf(member).origin;
  if (!origin.identity.Known()) return true;
  const FileIdentity identity{static_cast<std::uint64_t>(now.st_dev),
                              static_cast<std::uint64_t>(now.st_ino)};
  return identity == origin.identity && S_ISREG(now.st_mode) == origin.regular;
}

MemberFinder::MemberFinder(const Report& report, DirectorySearch* search)
    : report_(report), search_(search) {
  if (search_ == nullptr) {
    own_search_ = MakePosixDirectorySearch();
    search_ = own_search_.get();
  }
  const FileTable& files = report.files();
  const std::vector<DriveRoot>& roots = report.request().Roots;
  if (roots.size() <= 1) {
    root_of_.assign(files.directory_count(), 0);
    request_root_[0] = 0;
    return;
  }
  // Several roots: each is a child of the table's root, named after its
  // path without the leading "/".
  root_of_ = RootOfEachDirectory(files);
  for (std::uint32_t d = 1; d < files.directory_count(); ++d) {
    if (files.directory(d).parent != 0) continue;
    for (std::size_t i = 0; i < roots.size(); ++i) {
      std::string_view name = DrivePrefixOf(roots[i].Path);
      if (name.starts_with('/')) name.remove_prefix(1);
      if (name == files.DirectoryName(d)) request_root_[d] = i;
    }
  }
}

MemberFinder::~MemberFinder() = default;

MemberFinder::Root& MemberFinder::OpenRoot(std::uint32_t root_directory) {
  const auto found = roots_.find(root_directory);
  if (found != roots_.end()) return found->second;
  Root& root = roots_[root_directory];
  const auto which = request_root_.find(root_directory);
  if (which == request_root_.end()) {
    root.error = ENOENT;
    return root;
  }
  const DriveRoot& drive = report_.request().Roots[which->second];
  FileIdentity identity;
  const DirectoryHandle handle = search_->OpenRoot(drive.Path, identity);
  if (handle < 0) {
    root.error = -handle;
    return root;
  }
  root.handle.reset(handle);
  if (drive.Opened.Known() && !(identity == drive.Opened)) {
    root.handle.reset();
    root.error = kChangedSinceScan;
  }
  return root;
}

ActionSkip MemberFinder::Find(const Member& member, MemberPlace& place, int& error) {
  error = 0;
  place = MemberPlace{};
  const FileTable& files = report_.files();
  const std::uint32_t root_directory = root_of_[member.directory];
  Root& root = OpenRoot(root_directory);
  if (root.error == kChangedSinceScan) return ActionSkip::ChangedSinceScan;
  if (!root.handle) {
    error = root.error;
    return ActionSkip::Unreachable;
  }
  std::string below;
  files.AppendPathBelow(root_directory, member.directory, below);
  if (below.empty()) {
    // The root itself: a handle of its own, so that the caller owns it.
    const int fd = fcntl(root.handle.get(), F_DUPFD_CLOEXEC, 0);
    if (fd < 0) {
      error = errno;
      return ActionSkip::Unreachable;
    }
    place.directory.reset(fd);
  } else {
    const DirectoryHandle handle = search_->Open(root.handle.get(), below.c_str() + 1);
    if (handle < 0) {
      error = -handle;
      return ActionSkip::Unreachable;
    }
    place.directory.reset(handle);
  }
  place.name = files.Name(member.file);
  if (fstatat(place.directory.get(), place.name.c_str(), &place.now, AT_SYMLINK_NOFOLLOW) != 0) {
    error = errno;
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
