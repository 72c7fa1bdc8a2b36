// Tests that must change the process itself (its mounts, its user, its
// limits) do it in a forked child, so nothing outside the test ever sees it.
#pragma once

#include <functional>
#include <optional>
#include <string>

namespace vorlex::test {

// Runs `prepare` and then `body` in a forked child, and returns what `body`
// returned (through a pipe). Returns nullopt when `prepare` returns false
// (what the test needs is not permitted here). The child ends without
// running destructors, so whatever the parent owns (temporary trees) stays
// the parent's.
std::optional<std::string> RunInChild(const std::function<bool()>& prepare,
                                      const std::function<std::string()>& body);

}  // namespace vorlex::test
