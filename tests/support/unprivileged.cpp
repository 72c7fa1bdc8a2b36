/*
 * Runs body without root. When not root, it runs here; as root, it runs in a child whose setup
 * drops the groups, the group and the user in turn.
 */
#include "tests/support/unprivileged.h"

#include <grp.h>
#include <unistd.h>

#include <filesystem>

#include "tests/support/child_process.h"

namespace vorlex::test {

std::optional<std::string> RunUnprivileged(const std::function<std::string()>& body) {
  if (geteuid() != 0) return body();
  return RunInChild(
      [] {
        // Groups first: once the user is nobody, they cannot be changed.
        return setgroups(0, nullptr) == 0 && setgid(kNobody) == 0 && setuid(kNobody) == 0 &&
               geteuid() == kNobody && getegid() == kNobody && setuid(0) != 0;
      },
      body);
}

void MakeReadableByAll(const std::string& root) {
  namespace fs = std::filesystem;
  const auto open_up = [](const fs::path& path) {
    const fs::file_status status = fs::symlink_status(path);
    if (fs::is_symlink(status)) return;
    // perm_options::add keeps the existing bits. Links are skipped, since permissions on a link
    // would reach its target.
    const fs::perms more = fs::is_directory(status) ? fs::perms{0755} : fs::perms{0444};
    fs::permissions(path, more, fs::perm_options::add);
  };
  open_up(root);
  for (const fs::directory_entry& entry : fs::recursive_directory_iterator(root)) {
    open_up(entry.path());
  }
}

}  // namespace vorlex::test
