// Trash: files moved into a trash in freedesktop.org's trash layout
// (files/ and info/*.trashinfo), so that any file manager (and trash-cli)
// lists and restores them.
//
// A file goes to the trash of its own file system, never across one: the
// home trash ($XDG_DATA_HOME/Trash) when it lies on the home's file system
// and mount, else $topdir/.Trash/$uid (only where .Trash is a real, sticky
// directory) or $topdir/.Trash-$uid at the top of its mount. A file on a
// read-only file system has no trash. Its .trashinfo is created
// (exclusively) before the file is moved, and removed again when the move
// fails. Nothing is ever put in the current directory or deleted.
#pragma once

#include <sys/stat.h>
#include <sys/types.h>

#include <cstdint>
#include <ctime>
#include <string>

#include "actions/member_place.h"

namespace vorlex {

// Where the home trash is and whose trash is used.
struct TrashSetting {
  // $XDG_DATA_HOME, or $HOME/.local/share; "" when neither is an absolute
  // path (then only the trashes at the top of mounts are used).
  std::string data_home;
  uid_t uid = 0;
  // The deletion date written into each .trashinfo.
  std::time_t now = 0;
};

// From the environment and the clock.
TrashSetting TrashSettingFromEnvironment();

// "%2F"-style escaping of a path for a .trashinfo's Path key: every byte but
// the unreserved ones and "/" is written as %XX.
std::string EscapeTrashPath(std::string_view path);

class Trash {
 public:
  explicit Trash(TrashSetting setting) : setting_(std::move(setting)) {}

  // Moves the entry `place.name` of `place.directory`, the file at `path`
  // (absolute), into the trash of its file system. After the move the file
  // in the trash is checked to be the one looked at (`place.now`); if the
  // name led elsewhere meanwhile, it is moved back and ChangedSinceScan
  // returned. `trashed_as` gets the file's path in the trash.
  ActionSkip Move(const MemberPlace& place, const std::string& path, std::string& trashed_as,
                  int& error);

  // Where Move would put the file, without creating or moving anything:
  // the trash's directory (a path, for a preview); or why Move would not,
  // as Move would say it (a trash directory that is a link or another
  // user's, or one the user may not make).
  ActionSkip Locate(const MemberPlace& place, const std::string& path, std::string& trash,
                    int& error);

 private:
  struct Can;
  ActionSkip Open(const MemberPlace& place, const std::string& path, bool create, Can& can,
                  int& error);

  TrashSetting setting_;
};

}  // namespace vorlex
