// The trash: which trash a member goes to (the home trash on the home's file
// system, the top of its own mount elsewhere), what its .trashinfo says,
// names already taken in it, what a read-only file system or a dry run
// leaves, and a bulk action stopped between its steps.
#include <grp.h>
#include <gtest/gtest.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "tests/actions/action_fixture.h"
#include "tests/support/own_mounts.h"
#include "tests/support/time_zone.h"
#include "tests/support/unprivileged.h"

namespace vorlex {
namespace {

using test::ContentTree;
using test::FixtureTree;
using test::RunWithOwnMounts;
using test::TestHome;

const std::string kDup = test::Bytes(2, 3000);

mode_t ModeOf(const std::string& path) {
  struct stat st {};
  return lstat(path.c_str(), &st) == 0 ? st.st_mode & 07777 : 0;
}

// Where the home trash is, from HOME and XDG_DATA_HOME: made where it is
// missing, every directory of it 0700, and nothing ever put in the current
// directory (a relative XDG_DATA_HOME is not one to use).
TEST(HomeTrash, IsMadePrivateWhereTheEnvironmentSays) {
  struct Row {
    const char* what;
    std::optional<std::string> data_home;  // below the test's directory, or as is
    bool data_home_relative;
    std::string trash;              // below the test's directory
    std::vector<std::string> made;  // directories made, all 0700
  };
  const std::vector<Row> rows = {
      {"HOME alone, without .local/share",
       std::nullopt,
       false,
       "home/.local/share/Trash",
       {"home/.local", "home/.local/share"}},
      {"XDG_DATA_HOME missing two levels",
       "data/deeper",
       false,
       "data/deeper/Trash",
       {"data", "data/deeper"}},
      {"XDG_DATA_HOME relative",
       "relative/share",
       true,
       "home/.local/share/Trash",
       {"home/.local", "home/.local/share"}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    TestHome home;
    const std::string base = home.home().substr(0, home.home().rfind('/'));
    std::optional<std::string> data_home = row.data_home;
    if (data_home && !row.data_home_relative) data_home = base + "/" + *data_home;
    test::ScopedVariable data_var("XDG_DATA_HOME", data_home);
    ContentTree tree({{"a/dup.txt", kDup}, {"b/dup.txt", kDup}});
    auto report = test::ScanContents({tree.root()});
    ASSERT_TRUE(report);

    ActionOptions options;
    options.trash = TrashSettingFromEnvironment();
    options.trash.now = test::kDeleted;
    const ActionResult result =
        test::ActOn(*report, tree.Path("b/dup.txt"), tree.Path("a/dup.txt"), options);

    EXPECT_EQ(result.skip, ActionSkip::None) << std::strerror(result.error);
    const std::string trash = base + "/" + row.trash;
    EXPECT_EQ(result.trashed_as, trash + "/files/dup.txt");
    EXPECT_EQ(test::ReadFile(trash + "/files/dup.txt"), kDup);
    EXPECT_FALSE(test::Exists(tree.Path("b/dup.txt")));
    std::vector<std::string> made = row.made;
    for (const char* own : {"", "/files", "/info"}) made.push_back(row.trash + own);
    for (const std::string& dir : made) EXPECT_EQ(ModeOf(base + "/" + dir), 0700u) << dir;
    EXPECT_EQ(test::NamesIn(home.cwd()), std::vector<std::string>{});
  }
}

// Names in the trash: a name taken gets ".2", a name too long for its
// .trashinfo is cut (never inside a UTF-8 sequence), and the Path key
// escapes every byte but the unreserved ones, whatever the encoding.
TEST(HomeTrash, GivesEachTrashedNamesakeANameOfItsOwn) {
  const std::string ascii255(255, 'n');
  std::string accents;  // 127 two-byte letters and one byte: 255 bytes
  for (int i = 0; i < 127; ++i) accents += "\xC3\xA9";
  accents += "x";
  struct Row {
    std::string name;
    std::string escaped;  // the name in the Path key
    std::string first;    // its names in the trash, the first and second time
    std::string second;
  };
  const std::vector<Row> rows = {
      {"dup.txt", "dup.txt", "dup.txt", "dup.txt.2"},
      {"a b%\xC3\xBC.txt", "a%20b%25%C3%BC.txt", "a b%\xC3\xBC.txt", "a b%\xC3\xBC.txt.2"},
      {"\xFF\xFE.txt", "%FF%FE.txt", "\xFF\xFE.txt", "\xFF\xFE.txt.2"},
      {ascii255, ascii255, ascii255.substr(0, 245), ascii255.substr(0, 243) + ".2"},
      {accents,
       [&] {
         std::string out;
         for (int i = 0; i < 127; ++i) out += "%C3%A9";
         return out + "x";
       }(),
       accents.substr(0, 244), accents.substr(0, 242) + ".2"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.escaped.substr(0, 40));
    TestHome home;
    ContentTree tree({{"a/" + row.name, kDup}, {"b/" + row.name, kDup}, {"c/" + row.name, kDup}});
    auto report = test::ScanContents({tree.root()});
    ASSERT_TRUE(report);
    const ActionOptions options = test::OptionsFor(ActionKind::Trash, home.data());
    const std::string kept = tree.Path("a/" + row.name);

    const std::vector<std::pair<std::string, std::string>> trashed = {{"b", row.first},
                                                                      {"c", row.second}};
    for (const auto& [dir, name] : trashed) {
      const std::string member = tree.Path(dir + "/" + row.name);
      const ActionResult result = test::ActOn(*report, member, kept, options);
      ASSERT_EQ(result.skip, ActionSkip::None) << std::strerror(result.error);
      EXPECT_EQ(result.trashed_as, home.trash() + "/files/" + name);
      EXPECT_EQ(test::ReadFile(home.trash() + "/files/" + name), kDup);
      EXPECT_EQ(test::ReadFile(home.trash() + "/info/" + name + ".trashinfo"),
                test::InfoText(tree.Path(dir) + "/" + row.escaped));
      EXPECT_FALSE(test::Exists(member));
    }
    std::vector<std::string> both = {row.first, row.second};
    std::sort(both.begin(), both.end());
    EXPECT_EQ(test::NamesIn(home.trash() + "/files"), both);
    EXPECT_EQ(test::ReadFile(kept), kDup);
  }
}

// A name taken in files/ without its .trashinfo (left there by some other
// program) is never replaced: the member takes the next name, and no
// .trashinfo is left pointing at the stranger.
TEST(HomeTrash, NeverReplacesAFileAlreadyInTheTrash) {
  TestHome home;
  ContentTree tree({{"a/dup.txt", kDup}, {"b/dup.txt", kDup}});
  auto report = test::ScanContents({tree.root()});
  ASSERT_TRUE(report);
  ASSERT_EQ(test::MakeDirectory(home.data(), 0700), "");
  ASSERT_EQ(test::WriteRows(home.trash(), {{"files/dup.txt", "stranger"}}), "");

  const ActionResult result = test::ActOn(*report, tree.Path("b/dup.txt"), tree.Path("a/dup.txt"),
                                          test::OptionsFor(ActionKind::Trash, home.data()));
  ASSERT_EQ(result.skip, ActionSkip::None) << std::strerror(result.error);
  EXPECT_EQ(result.trashed_as, home.trash() + "/files/dup.txt.2");
  EXPECT_EQ(test::ReadFile(home.trash() + "/files/dup.txt"), "stranger");
  EXPECT_EQ(test::ReadFile(home.trash() + "/files/dup.txt.2"), kDup);
  EXPECT_EQ(test::NamesIn(home.trash() + "/info"), std::vector<std::string>{"dup.txt.2.trashinfo"});
}

// The deletion date is the local time of the deletion, as the user's
// clock showed it.
TEST(HomeTrash, WritesTheDeletionDateInLocalTime) {
  test::ScopedTimeZone zone("Asia/Tokyo");
  TestHome home;
  ContentTree tree({{"a/dup.txt", kDup}, {"b/dup.txt", kDup}});
  auto report = test::ScanContents({tree.root()});
  ASSERT_TRUE(report);
  const ActionResult result = test::ActOn(*report, tree.Path("b/dup.txt"), tree.Path("a/dup.txt"),
                                          test::OptionsFor(ActionKind::Trash, home.data()));
  ASSERT_EQ(result.skip, ActionSkip::None);
  EXPECT_EQ(
      test::ReadFile(home.trash() + "/info/dup.txt.trashinfo"),
      "[Trash Info]\nPath=" + tree.Path("b/dup.txt") + "\nDeletionDate=2023-11-15T07:13:20\n");
}

// A file system of its own (a tmpfs): the home trash is on another one, so
// the member goes to the top of its mount: .Trash/$uid where .Trash is a
// real sticky directory, .Trash-$uid otherwise; a .Trash-$uid that is a
// link, whose files/ is one, or that is someone else's is not used. Paths
// in its .trashinfo are relative to the top, also when the scan reached the
// mount through a link.
TEST(TopDirectoryTrash, IsTheOneTheMountsTopAllows) {
  const std::string uid = std::to_string(getuid());
  const std::string own = "/.Trash-" + uid;
  struct Row {
    const char* what;
    std::function<std::string(const std::string& top)> prepare;  // "" or what failed
    bool dry_run;
    std::string expected;
    // The scan's root is a link, outside the mount, to the folder below its
    // top: the paths the report shows are not the paths below the top.
    bool through_link = false;
  };
  const auto sticky = [](const std::string& top) {
    return test::MakeDirectory(top + "/.Trash", 01777);
  };
  const std::vector<Row> rows = {
      {"no .Trash", [](const std::string&) { return std::string(); }, false,
       "None " + own + "/files/dup.txt"},
      {"a sticky .Trash", sticky, false, "None /.Trash/" + uid + "/files/dup.txt"},
      {"a .Trash without the sticky bit",
       [](const std::string& top) { return test::MakeDirectory(top + "/.Trash", 0777); }, false,
       "None " + own + "/files/dup.txt"},
      {"a .Trash that links to a sticky directory",
       [](const std::string& top) {
         std::string failed = test::MakeDirectory(top + "/shared", 01777);
         return failed + test::MakeLink("shared", top + "/.Trash");
       },
       false, "None " + own + "/files/dup.txt"},
      {"a .Trash-$uid that links elsewhere",
       [&](const std::string& top) {
         std::string failed = test::MakeDirectory(top + "/elsewhere", 0700);
         return failed + test::MakeLink("elsewhere", top + own);
       },
       false, "NoTrash"},
      {"a .Trash-$uid whose files/ links elsewhere",
       [&](const std::string& top) {
         std::string failed = test::MakeDirectory(top + "/elsewhere", 0700);
         failed += test::MakeDirectory(top + own, 0700);
         return failed + test::MakeLink("../elsewhere", top + own + "/files");
       },
       false, "NoTrash"},
      {"a .Trash-$uid of another user",
       [&](const std::string& top) {
         std::string failed = test::MakeDirectory(top + own, 0700);
         if (chown((top + own).c_str(), 65534, 65534) != 0) failed += "chown";
         return failed;
       },
       false, "NoTrash"},
      {"a sticky .Trash, in a dry run", sticky, true, "None /.Trash/" + uid},
      {"no .Trash, the mount scanned through a link",
       [](const std::string&) { return std::string(); }, false, "None " + own + "/files/dup.txt",
       true},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    FixtureTree base({{"top/"}, {"data/"}});
    const std::string top = base.Path("top");
    const std::optional<std::string> got = RunWithOwnMounts([&]() -> std::string {
      if (std::string failed = test::MountTmpfs(top); !failed.empty()) return "SKIP " + failed;
      if (std::string failed = row.prepare(top); !failed.empty()) return "prepare: " + failed;
      // A scan below the top, so the top is found by going up.
      const std::string sub = top + "/sub";
      if (std::string failed = test::WriteRows(sub, {{"a/dup.txt", kDup}, {"b/dup.txt", kDup}});
          !failed.empty()) {
        return failed;
      }
      std::string root = sub;
      if (row.through_link) {
        root = base.Path("link");
        if (std::string failed = test::MakeLink(sub, root); !failed.empty()) return failed;
      }
      std::string error;
      auto report = test::ScanContents({root}, &error);
      if (!report) return error;
      const std::string before = test::TreeState(top);
      const ActionResult result =
          test::ActOn(*report, root + "/b/dup.txt", root + "/a/dup.txt",
                      test::OptionsFor(ActionKind::Trash, base.Path("data"), row.dry_run));

      std::string out(SkipName(result.skip));
      if (result.trashed_as.starts_with(top + "/")) {
        out += " " + result.trashed_as.substr(top.size());
      } else if (!result.trashed_as.empty()) {
        out += " " + result.trashed_as;
      }
      // What else should hold is said only where it does not.
      if (result.skip == ActionSkip::None && !row.dry_run) {
        const std::string trash = result.trashed_as.substr(0, result.trashed_as.rfind("/files/"));
        const std::string info = test::ReadFile(trash + "/info/dup.txt.trashinfo");
        if (info != test::InfoText("sub/b/dup.txt")) out += " [info: " + info + "]";
        if (test::ReadFile(result.trashed_as) != kDup) out += " [bytes differ]";
        if (test::Exists(sub + "/b/dup.txt")) out += " [member still there]";
      } else if (test::TreeState(top) != before) {
        out += " [changed:\n" + test::TreeState(top) + "]";
      }
      for (const char* other : {"/shared", "/elsewhere"}) {
        if (!test::NamesIn(top + other).empty()) out += std::string(" [") + other + " used]";
      }
      if (!test::NamesIn(base.Path("data")).empty()) out += " [home trash made]";
      return out;
    });
    if (!got) GTEST_SKIP() << "mount namespaces not permitted";
    if (got->starts_with("SKIP")) GTEST_SKIP() << *got;
    EXPECT_EQ(*got, row.expected);
  }
}

// A read-only file system: neither a trash can be made nor a file moved or
// linked there; the member stays, and so does everything else.
TEST(ReadOnlyFileSystem, LosesNothing) {
  const std::string uid = std::to_string(getuid());
  struct Row {
    const char* what;
    ActionKind kind;
    bool trash_exists;
    ActionSkip expected;
  };
  const std::vector<Row> rows = {
      {"trash, no trash made yet", ActionKind::Trash, false, ActionSkip::NoTrash},
      {"trash, its trash made before", ActionKind::Trash, true, ActionSkip::NoTrash},
      {"hard link", ActionKind::Link, false, ActionSkip::Failed},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    FixtureTree base({{"top/"}, {"data/"}});
    const std::string top = base.Path("top");
    const std::optional<std::string> got = RunWithOwnMounts([&]() -> std::string {
      if (std::string failed = test::MountTmpfs(top); !failed.empty()) return "SKIP " + failed;
      if (row.trash_exists) {
        const std::string trash = top + "/.Trash-" + uid;
        if (mkdir(trash.c_str(), 0700) != 0 || mkdir((trash + "/files").c_str(), 0700) != 0 ||
            mkdir((trash + "/info").c_str(), 0700) != 0) {
          return "mkdir trash";
        }
      }
      if (std::string failed = test::WriteRows(top, {{"a/dup.txt", kDup}, {"b/dup.txt", kDup}});
          !failed.empty()) {
        return failed;
      }
      std::string error;
      auto report = test::ScanContents({top}, &error);
      if (!report) return error;
      if (mount(nullptr, top.c_str(), nullptr, MS_REMOUNT | MS_RDONLY, nullptr) != 0) {
        return std::string("SKIP remount read-only: ") + std::strerror(errno);
      }
      const std::string before = test::TreeState(top);
      const ActionResult result = test::ActOn(*report, top + "/b/dup.txt", top + "/a/dup.txt",
                                              test::OptionsFor(row.kind, base.Path("data")));
      std::string out = std::string(SkipName(result.skip)) + " " + std::strerror(result.error);
      if (test::TreeState(top) != before) out += " [changed]";
      if (!test::NamesIn(base.Path("data")).empty()) out += " [home trash made]";
      return out;
    });
    if (!got) GTEST_SKIP() << "mount namespaces not permitted";
    if (got->starts_with("SKIP")) GTEST_SKIP() << *got;
    EXPECT_EQ(*got, std::string(SkipName(row.expected)) + " " + std::strerror(EROFS));
  }
}

// A dry run finds and checks each member as the act would, and says what it
// would do, without doing anything: no trash is made, no link.
TEST(DryRun, ChangesNothingAndSaysWhatWouldBeDone) {
  struct Row {
    const char* what;
    ActionKind kind;
    bool rewrite_member;  // same size and time, other bytes
    ActionSkip expected;
    bool says_trash;
  };
  const std::vector<Row> rows = {
      {"trash", ActionKind::Trash, false, ActionSkip::None, true},
      {"hard link", ActionKind::Link, false, ActionSkip::None, false},
      {"hard link to a member rewritten", ActionKind::Link, true, ActionSkip::ContentsDiffer,
       false},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    TestHome home;
    ContentTree tree({{"a/dup.txt", kDup}, {"b/dup.txt", kDup}});
    auto report = test::ScanContents({tree.root()});
    ASSERT_TRUE(report);
    if (row.rewrite_member) {
      ASSERT_EQ(test::WriteRows(tree.root(), {{"b/dup.txt", test::Bytes(3, kDup.size())}}), "");
    }
    const std::string before = test::TreeState(tree.root());

    const ActionResult result =
        test::ActOn(*report, tree.Path("b/dup.txt"), tree.Path("a/dup.txt"),
                    test::OptionsFor(row.kind, home.data(), /*dry_run=*/true));
    EXPECT_EQ(result.skip, row.expected);
    EXPECT_EQ(result.trashed_as, row.says_trash ? home.trash() : "");
    EXPECT_EQ(test::TreeState(tree.root()), before);
    EXPECT_FALSE(test::Exists(home.data()));
  }
}

// What a dry run says is what the act then does: the same trash, or the
// same reason to leave the member, wherever the member lies.
TEST(DryRun, SaysWhatTheActThenDoes) {
  const std::string uid = std::to_string(getuid());
  enum class Place { Home, Tmpfs, BindMount, ReadOnly, OthersTrash, RootsTop };
  struct Row {
    const char* what;
    Place place;
    ActionKind kind;
    std::string expected;  // of the act; paths below the test's directory
  };
  const std::string nobody = std::to_string(test::kNobody);
  const std::vector<Row> rows = {
      {"trash on the home's file system", Place::Home, ActionKind::Trash, "None /data/Trash"},
      {"trash on a file system of its own", Place::Tmpfs, ActionKind::Trash,
       "None /top/.Trash-" + uid},
      {"trash on the home's file system bound at a second place", Place::BindMount,
       ActionKind::Trash, "None /top/.Trash-" + uid},
      {"trash on a read-only file system", Place::ReadOnly, ActionKind::Trash,
       std::string("NoTrash ") + std::strerror(EROFS)},
      {"hard link on a read-only file system", Place::ReadOnly, ActionKind::Link,
       std::string("Failed ") + std::strerror(EROFS)},
      {"trash where .Trash-$uid is another user's", Place::OthersTrash, ActionKind::Trash,
       std::string("NoTrash ") + std::strerror(EPERM)},
      {"trash by a user who may not write the top of the mount", Place::RootsTop, ActionKind::Trash,
       std::string("NoTrash ") + std::strerror(EACCES)},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    FixtureTree base({{"top/"}, {"source/"}, {"data/"}});
    test::MakeReadableByAll(base.root());
    const std::string top = base.Path("top");
    // The scan's root: the top of the mount, or for a user who may write
    // only below it, a folder of the user's own.
    const std::string root = row.place == Place::RootsTop ? top + "/mine" : top;
    const std::optional<std::string> got = RunWithOwnMounts([&]() -> std::string {
      if (row.place == Place::BindMount) {
        if (mount(base.Path("source").c_str(), top.c_str(), nullptr, MS_BIND, nullptr) != 0) {
          return std::string("SKIP bind mount: ") + std::strerror(errno);
        }
      } else if (row.place != Place::Home) {
        if (std::string failed = test::MountTmpfs(top); !failed.empty()) return "SKIP " + failed;
      }
      if (row.place == Place::OthersTrash) {
        const std::string own = top + "/.Trash-" + uid;
        if (!test::MakeDirectory(own, 0700).empty() || chown(own.c_str(), 65534, 65534) != 0) {
          return "others' trash";
        }
      }
      if (row.place == Place::RootsTop) {
        if (!test::MakeDirectory(root, 0755).empty() ||
            chown(root.c_str(), test::kNobody, test::kNobody) != 0 || setgroups(0, nullptr) != 0 ||
            setgid(test::kNobody) != 0 || setuid(test::kNobody) != 0) {
          return std::string("SKIP becoming nobody: ") + std::strerror(errno);
        }
      }
      if (std::string failed = test::WriteRows(root, {{"a/dup.txt", kDup}, {"b/dup.txt", kDup}});
          !failed.empty()) {
        return failed;
      }
      std::string error;
      auto report = test::ScanContents({root}, &error);
      if (!report) return error;
      if (row.place == Place::ReadOnly &&
          mount(nullptr, top.c_str(), nullptr, MS_REMOUNT | MS_RDONLY, nullptr) != 0) {
        return std::string("SKIP remount read-only: ") + std::strerror(errno);
      }
      std::string out;
      for (const bool dry_run : {true, false}) {
        const ActionResult result =
            test::ActOn(*report, root + "/b/dup.txt", root + "/a/dup.txt",
                        test::OptionsFor(row.kind, base.Path("data"), dry_run));
        if (!out.empty()) out += " | ";
        out += SkipName(result.skip);
        if (result.skip != ActionSkip::None) out += std::string(" ") + std::strerror(result.error);
        std::string trash = result.trashed_as.substr(0, result.trashed_as.rfind("/files/"));
        if (trash.starts_with(base.root())) trash.erase(0, base.root().size());
        if (!trash.empty()) out += " " + trash;
      }
      return out;
    });
    if (!got) GTEST_SKIP() << "mount namespaces not permitted";
    if (got->starts_with("SKIP")) GTEST_SKIP() << *got;
    EXPECT_EQ(*got, row.expected + " | " + row.expected);
  }
}

// A stop requested during a bulk action leaves the steps not begun out of
// the results, and their members where they were.
TEST(BulkTrash, StopsBetweenSteps) {
  TestHome home;
  ContentTree tree({{"a/dup.txt", kDup}, {"b/dup.txt", kDup}, {"c/dup.txt", kDup}});
  auto report = test::ScanContents({tree.root()});
  ASSERT_TRUE(report);
  const std::vector<ActionStep> steps =
      PlanKeeping(*report, KeepChoice{KeepRule::First, {tree.Path("a")}});
  ASSERT_EQ(steps.size(), 2u);
  std::stop_source stop;
  std::vector<std::size_t> told;
  ActionOptions options = test::OptionsFor(ActionKind::Trash, home.data());
  options.stop = stop.get_token();
  options.progress = [&](std::size_t done) {
    told.push_back(done);
    stop.request_stop();
  };

  const std::vector<ActionResult> results = TakeActions(*report, steps, options);
  ASSERT_EQ(results.size(), 1u);
  EXPECT_EQ(results[0].skip, ActionSkip::None);
  EXPECT_EQ(told, std::vector<std::size_t>{1});
  EXPECT_FALSE(test::Exists(test::PathOf(*report, *steps[0].member)));
  EXPECT_EQ(test::ReadFile(test::PathOf(*report, *steps[1].member)), kDup);
}

// A copy goes to the trash only while the member kept in its stead is
// still there as scanned: once the kept one is gone or replaced, the copy
// may be the last of its bytes, and it stays.
TEST(BulkTrash, KeepsACopyWhoseKeptMemberIsGone) {
  TestHome home;
  ContentTree tree({{"a/dup.txt", kDup}, {"b/dup.txt", kDup}, {"c/dup.txt", kDup}});
  auto report = test::ScanContents({tree.root()});
  ASSERT_TRUE(report);
  const std::vector<ActionStep> steps = PlanKeeping(*report, KeepChoice{});
  ASSERT_EQ(steps.size(), 2u);
  ASSERT_EQ(test::PathOf(*report, *steps[0].kept), tree.Path("a/dup.txt"));
  ASSERT_EQ(std::remove(tree.Path("a/dup.txt").c_str()), 0);
  const std::string before = test::TreeState(tree.root());

  for (const bool dry_run : {true, false}) {
    const std::vector<ActionResult> results =
        TakeActions(*report, steps, test::OptionsFor(ActionKind::Trash, home.data(), dry_run));
    ASSERT_EQ(results.size(), 2u);
    for (const ActionResult& result : results) EXPECT_EQ(result.skip, ActionSkip::ContentsDiffer);
  }
  EXPECT_EQ(test::TreeState(tree.root()), before);
  EXPECT_FALSE(test::Exists(home.trash()));

  // A hard link needs its kept member.
  const ActionStep alone{steps[0].member, nullptr};
  const std::vector<ActionResult> linked =
      TakeActions(*report, std::span(&alone, 1), test::OptionsFor(ActionKind::Link, home.data()));
  ASSERT_EQ(linked.size(), 1u);
  EXPECT_EQ(linked[0].skip, ActionSkip::Failed);
  EXPECT_EQ(test::TreeState(tree.root()), before);
}

}  // namespace
}  // namespace vorlex
