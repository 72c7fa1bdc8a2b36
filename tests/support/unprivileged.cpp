#include "tests/support/unprivileged.h"

#include <grp.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>

namespace vorlex::test {

std::optional<std::string> RunUnprivileged(const std::function<std::string()>& body) {
  if (geteuid() != 0) return body();

  constexpr int kNotDropped = 77;
  int pipe_fds[2];
  if (pipe(pipe_fds) != 0) {
    ADD_FAILURE() << "pipe: " << std::strerror(errno);
    return "";
  }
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
    // Groups first: once the user is nobody, they cannot be changed.
    if (setgroups(0, nullptr) != 0 || setgid(kNobody) != 0 || setuid(kNobody) != 0 ||
        geteuid() != kNobody || getegid() != kNobody || setuid(0) == 0) {
      _exit(kNotDropped);
    }
    const std::string out = body();
    for (std::size_t done = 0; done < out.size();) {
      const ssize_t n = write(pipe_fds[1], out.data() + done, out.size() - done);
      if (n <= 0) break;
      done += static_cast<std::size_t>(n);
    }
    std::fflush(nullptr);
    _exit(0);
  }
  close(pipe_fds[1]);
  std::string out;
  char buffer[65536];
  for (ssize_t n; (n = read(pipe_fds[0], buffer, sizeof buffer)) > 0;) {
    out.append(buffer, static_cast<std::size_t>(n));
  }
  close(pipe_fds[0]);
  int status = 0;
  if (waitpid(child, &status, 0) != child || !WIFEXITED(status)) {
    ADD_FAILURE() << "the unprivileged child did not end normally; it said: " << out;
    return out;
  }
  if (WEXITSTATUS(status) == kNotDropped) return std::nullopt;
  return out;
}

void MakeReadableByAll(const std::string& root) {
  namespace fs = std::filesystem;
  const auto open_up = [](const fs::path& path) {
    const fs::file_status status = fs::symlink_status(path);
    if (fs::is_symlink(status)) return;
    const fs::perms more = fs::is_directory(status) ? fs::perms{0755} : fs::perms{0444};
    fs::permissions(path, more, fs::perm_options::add);
  };
  open_up(root);
  for (const fs::directory_entry& entry : fs::recursive_directory_iterator(root)) {
    open_up(entry.path());
  }
}

}  // namespace vorlex::test
