/*
 * Runs a test's body in a forked child and brings back the string it returns through a pipe, so
 * process-wide changes stay in the child. The child writes its result and ends with _exit; the
 * parent reads until the pipe closes, then waits and checks the exit status, where the reserved
 * code means prepare refused.
 */
#include "tests/support/child_process.h"

#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace vorlex::test {

std::optional<std::string> RunInChild(const std::function<bool()>& prepare,
                                      const std::function<std::string()>& body) {
  constexpr int kNotPrepared = 77;
  int pipe_fds[2];
  if (pipe(pipe_fds) != 0) {
    ADD_FAILURE() << "pipe: " << std::strerror(errno);
    return "";
  }
  // Flushing first keeps buffered output from being written twice, once by each process.
  std::fflush(nullptr);
  const pid_t child = fork();
  if (child < 0) {
    ADD_FAILURE() << "fork: " << std::strerror(errno);
    close(pipe_fds[0]);
    close(pipe_fds[1]);
    return "";
  }
  if (child == 0) {
    close(pipe_fds[0]);
    if (prepare && !prepare()) _exit(kNotPrepared);
    const std::string out = body();
    for (std::size_t done = 0; done < out.size();) {
      const ssize_t n = write(pipe_fds[1], out.data() + done, out.size() - done);
      if (n <= 0) break;
      done += static_cast<std::size_t>(n);
    }
    std::fflush(nullptr);
    _exit(0);
  }
  // Closing the parent's write end lets read return 0 once the child exits; otherwise the loop
  // would never end.
  close(pipe_fds[1]);
  std::string out;
  char buffer[65536];
  for (ssize_t n; (n = read(pipe_fds[0], buffer, sizeof buffer)) > 0;) {
    out.append(buffer, static_cast<std::size_t>(n));
  }
  close(pipe_fds[0]);
  int status = 0;
  if (waitpid(child, &status, 0) != child || !WIFEXITED(status)) {
    ADD_FAILURE() << "the child did not end normally; it said: " << out;
    return out;
  }
  if (WEXITSTATUS(status) == kNotPrepared) return std::nullopt;
  return out;
}

}  // namespace vorlex::test
