/*
 * Runs body in a child whose setup unshares the mount namespace and marks every mount recursively
 * private, so its mounts stay inside it.
 */
#include "tests/support/own_mounts.h"

#include <sched.h>
#include <sys/mount.h>

#include "tests/support/child_process.h"

namespace vorlex::test {

std::optional<std::string> RunWithOwnMounts(const std::function<std::string()>& body) {
  return RunInChild(
      [] {
        return unshare(CLONE_NEWNS) == 0 &&
               mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0;
      },
      body);
}

}  // namespace vorlex::test
