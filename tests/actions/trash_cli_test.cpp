// What the trash action writes, read back by trash-cli: trash-list shows
// each trashed member with its original path and deletion date, and
// trash-restore puts it back where it was, from the home trash and from
// the trash at the top of another mount.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "tests/actions/action_fixture.h"
#include "tests/support/own_mounts.h"

namespace vorlex {
namespace {

using test::ContentTree;
using test::FixtureTree;
using test::RunWithOwnMounts;
using test::TestHome;

const std::string kDup = test::Bytes(5, 2000);
const std::string kOdd = "a b%\xC3\xBC.txt";  // a space, a "%", a letter of two bytes
const std::string kListedDate = "2023-11-14 22:13:20";

bool Installed(const char* program) {
  const char* path = std::getenv("PATH");
  std::istringstream dirs(path != nullptr ? path : "/usr/bin:/bin");
  for (std::string dir; std::getline(dirs, dir, ':');) {
    if (!dir.empty() && access((dir + "/" + program).c_str(), X_OK) == 0) return true;
  }
  return false;
}

struct CommandRun {
  int status = -1;
  std::string out;
  std::string err;
};

// Runs `argv` (looked up on PATH) with `input` on its standard input and
// the data home `data_home`, and what it printed.
CommandRun Run(const std::vector<std::string>& argv, const std::string& input,
               const std::string& data_home) {
  FixtureTree scratch({});
  const std::string out_path = scratch.Path("out");
  const std::string err_path = scratch.Path("err");
  int in_pipe[2];
  if (pipe2(in_pipe, O_CLOEXEC) != 0) return {};
  const pid_t pid = fork();
  if (pid == 0) {
    const int out = open(out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    const int err = open(err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (out < 0 || err < 0 || dup2(in_pipe[0], 0) < 0 || dup2(out, 1) < 0 || dup2(err, 2) < 0) {
      _exit(126);
    }
    setenv("XDG_DATA_HOME", data_home.c_str(), 1);
    setenv("HOME", data_home.c_str(), 1);
    setenv("LC_ALL", "C.UTF-8", 1);
    std::vector<char*> args;
    for (const std::string& arg : argv) args.push_back(const_cast<char*>(arg.c_str()));
    args.push_back(nullptr);
    execvp(args[0], args.data());
    _exit(127);
  }
  close(in_pipe[0]);
  CommandRun run;
  if (pid > 0) {
    for (std::size_t done = 0; done < input.size();) {
      const ssize_t n = write(in_pipe[1], input.data() + done, input.size() - done);
      if (n <= 0) break;
      done += static_cast<std::size_t>(n);
    }
  }
  close(in_pipe[1]);
  int status = 0;
  if (pid > 0 && waitpid(pid, &status, 0) == pid && WIFEXITED(status)) {
    run.status = WEXITSTATUS(status);
  }
  run.out = test::ReadFile(out_path);
  run.err = test::ReadFile(err_path);
  return run;
}

// trash-list's lines for files trashed from below `root`, sorted.
std::vector<std::string> Listed(const std::string& root, const std::string& data_home) {
  const CommandRun run = Run({"trash-list"}, "", data_home);
  EXPECT_EQ(run.status, 0) << run.err;
  std::vector<std::string> lines;
  std::istringstream in(run.out);
  for (std::string line; std::getline(in, line);) {
    if (line.find(" " + root + "/") != std::string::npos) lines.push_back(line);
  }
  std::sort(lines.begin(), lines.end());
  return lines;
}

// Restores the file trashed from `path` with trash-restore, which asks
// which of the files trashed from below a folder to restore: its list is
// read first, then the number of that file given. Returns "" or what went
// wrong.
std::string Restore(const std::string& path, const std::string& data_home) {
  const std::string folder = path.substr(0, path.rfind('/'));
  const CommandRun listed = Run({"trash-restore", folder}, "", data_home);
  std::istringstream in(listed.out);
  std::optional<int> index;
  for (std::string line; std::getline(in, line);) {
    const std::string suffix = " " + path;
    if (line.size() > suffix.size() && line.ends_with(suffix)) index = std::stoi(line);
  }
  if (!index) return "not offered by trash-restore:\n" + listed.out + listed.err;
  const CommandRun run = Run({"trash-restore", folder}, std::to_string(*index) + "\n", data_home);
  if (run.status != 0) return "trash-restore: " + run.out + run.err;
  return "";
}

TEST(TrashCli, ListsAndRestoresFromTheHomeTrash) {
  if (!Installed("trash-list") || !Installed("trash-restore")) {
    GTEST_SKIP() << "trash-cli is not installed (scripts/install-deps.sh test)";
  }
  TestHome home;
  ContentTree tree({{"a/dup.txt", kDup},
                    {"b/dup.txt", kDup},
                    {"c/dup.txt", kDup},
                    {"a/" + kOdd, kDup},
                    {"b/" + kOdd, kDup}});
  auto report = test::ScanContents({tree.root()});
  ASSERT_TRUE(report);
  const std::vector<ActionStep> steps =
      PlanKeeping(*report, KeepChoice{KeepRule::First, {tree.Path("a")}});
  ASSERT_EQ(steps.size(), 3u);
  for (const ActionResult& result :
       TakeActions(*report, steps, test::OptionsFor(ActionKind::Trash, home.data()))) {
    ASSERT_EQ(result.skip, ActionSkip::None) << std::strerror(result.error);
  }

  const std::string& root = tree.root();
  EXPECT_EQ(Listed(root, home.data()),
            (std::vector<std::string>{kListedDate + " " + root + "/b/" + kOdd,
                                      kListedDate + " " + root + "/b/dup.txt",
                                      kListedDate + " " + root + "/c/dup.txt"}));

  for (const std::string& name : {std::string("dup.txt"), kOdd}) {
    SCOPED_TRACE(name);
    EXPECT_EQ(Restore(tree.Path("b/" + name), home.data()), "");
    EXPECT_EQ(test::ReadFile(tree.Path("b/" + name)), kDup);
  }
  EXPECT_EQ(Listed(root, home.data()),
            std::vector<std::string>{kListedDate + " " + root + "/c/dup.txt"});
  EXPECT_EQ(test::NamesIn(home.trash() + "/files"), std::vector<std::string>{"dup.txt.2"});
  EXPECT_EQ(test::NamesIn(home.trash() + "/info"), std::vector<std::string>{"dup.txt.2.trashinfo"});
}

// On a file system of its own the .trashinfo holds a path relative to the
// top of the mount; trash-list and trash-restore find the file by it.
TEST(TrashCli, ListsAndRestoresFromTheTrashAtTheTopOfAMount) {
  if (!Installed("trash-list") || !Installed("trash-restore")) {
    GTEST_SKIP() << "trash-cli is not installed (scripts/install-deps.sh test)";
  }
  for (const bool sticky : {false, true}) {
    SCOPED_TRACE(sticky ? "in .Trash/$uid" : "in .Trash-$uid");
    FixtureTree base({{"top/"}, {"data/"}});
    const std::string top = base.Path("top");
    const std::string data = base.Path("data");
    const std::optional<std::string> got = RunWithOwnMounts([&]() -> std::string {
      if (std::string failed = test::MountTmpfs(top); !failed.empty()) return "SKIP " + failed;
      if (sticky) {
        if (std::string failed = test::MakeDirectory(top + "/.Trash", 01777); !failed.empty()) {
          return failed;
        }
      }
      const std::string sub = top + "/sub";
      if (std::string failed = test::WriteRows(sub, {{"a/dup.txt", kDup}, {"b/dup.txt", kDup}});
          !failed.empty()) {
        return failed;
      }
      std::string error;
      auto report = test::ScanContents({sub}, &error);
      if (!report) return error;
      const ActionResult result = test::ActOn(*report, sub + "/b/dup.txt", sub + "/a/dup.txt",
                                              test::OptionsFor(ActionKind::Trash, data));
      if (result.skip != ActionSkip::None) return "trash: " + std::string(SkipName(result.skip));

      std::string out;
      for (const std::string& line : Listed(top, data)) out += line + "\n";
      out += Restore(sub + "/b/dup.txt", data);
      if (test::ReadFile(sub + "/b/dup.txt") != kDup) out += "not restored\n";
      for (const std::string& line : Listed(top, data)) out += "still listed: " + line + "\n";
      return out;
    });
    if (!got) GTEST_SKIP() << "mount namespaces not permitted";
    if (got->starts_with("SKIP")) GTEST_SKIP() << *got;
    EXPECT_EQ(*got, kListedDate + " " + top + "/sub/b/dup.txt\n");
  }
}

}  // namespace
}  // namespace vorlex
