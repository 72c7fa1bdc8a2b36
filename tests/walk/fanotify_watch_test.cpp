// What the move watch makes of the events it reads: events as fanotify
// writes them with file handles, which need not fall on the metadata's
// alignment one after another.
#include "walk/fanotify_watch.h"

#include <gtest/gtest.h>
#include <sys/fanotify.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

namespace vorlex {
namespace {

// Events of `mask` each, each `length` bytes long (its file handle after
// the metadata), one after another as one read gives them; a length
// shorter than the metadata still has the metadata's bytes.
std::string Events(const std::vector<std::uint64_t>& masks, std::uint32_t length) {
  std::string out;
  for (const std::uint64_t mask : masks) {
    fanotify_event_metadata event{};
    event.event_len = length;
    event.vers = FANOTIFY_METADATA_VERSION;
    event.metadata_len = FAN_EVENT_METADATA_LEN;
    event.mask = mask;
    event.fd = FAN_NOFD;
    std::string bytes(std::max<std::size_t>(length, sizeof event), '\0');
    std::memcpy(bytes.data(), &event, sizeof event);
    out += bytes;
  }
  return out;
}

TEST(FanotifyWatch, TellsAMoveOnlyOfDirectoriesAndLostEvents) {
  // 52 bytes: an ext4 file handle's event, which leaves the next one
  // misaligned.
  struct Case {
    const char* what;
    std::vector<std::uint64_t> masks;
    std::uint32_t length;
    bool move;
  };
  const Case cases[] = {
      {"nothing", {}, 52, false},
      {"files removed and renamed", {FAN_DELETE, FAN_MOVED_FROM | FAN_MOVED_TO, FAN_DELETE_SELF}, 52,
       false},
      {"a directory renamed after a file", {FAN_DELETE, FAN_MOVED_FROM | FAN_ONDIR}, 52, true},
      {"a directory removed, aligned", {FAN_DELETE_SELF, FAN_DELETE | FAN_ONDIR}, 56, true},
      {"events lost", {FAN_DELETE, FAN_Q_OVERFLOW}, 52, true},
  };
  for (const Case& c : cases) {
    const std::string events = Events(c.masks, c.length);
    EXPECT_EQ(TellsOfAMove(events), c.move) << c.what;
  }
  // What cannot be read is taken as a move: an event cut short, a length
  // shorter than the metadata.
  const std::string file = Events({FAN_DELETE}, 52);
  EXPECT_TRUE(TellsOfAMove(std::string_view(file).substr(0, 20))) << "cut short";
  EXPECT_TRUE(TellsOfAMove(Events({FAN_DELETE}, 8))) << "too short a length";
}

}  // namespace
}  // namespace vorlex
