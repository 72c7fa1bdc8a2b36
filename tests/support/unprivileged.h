// Tests of what an ordinary user meets (a directory it may not read) cannot
// run as root, which reads everything. As root they run in a forked child
// that has given up root for the user and group nobody.
#pragma once

#include <functional>
#include <optional>
#include <string>

namespace vorlex::test {

// The user and group the child becomes.
inline constexpr unsigned kNobody = 65534;

// Runs `body` without root's privileges and returns what it returned: as
// root in a forked child that drops to kNobody first (whose output comes
// back through a pipe; it ends without running destructors, so what the
// parent owns stays the parent's), otherwise here. Returns nullopt only when
// the child could not drop its privileges.
std::optional<std::string> RunUnprivileged(const std::function<std::string()>& body);

// Lets every user read and pass through `root` and everything below it
// (directories gain 0755, other entries 0444; links are left alone), so the
// child above can walk a tree the test made.
void MakeReadableByAll(const std::string& root);

}  // namespace vorlex::test
