#include <gtest/gtest.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <limits>
#include <random>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "platform/clock.h"
#include "tests/support/fixture_tree.h"
#include "tests/support/time_zone.h"
#include "tests/walk/walk_test_util.h"

namespace vorlex {
namespace {

using test::UtcSeconds;
using Fields = std::tuple<std::int64_t, int, int, int, int, int>;

Fields FieldsOf(const CivilTime& t) { return {t.year, t.month, t.day, t.hour, t.minute, t.second}; }

Fields FieldsOf(const tm& t) {
  return {std::int64_t{t.tm_year} + 1900, t.tm_mon + 1, t.tm_mday, t.tm_hour, t.tm_min, t.tm_sec};
}

// localtime_r itself.
bool Reference(std::int64_t seconds, tm& fields) {
  if (seconds < std::numeric_limits<time_t>::min() ||
      seconds > std::numeric_limits<time_t>::max()) {
    return false;
  }
  time_t t = static_cast<time_t>(seconds);
  return localtime_r(&t, &fields) != nullptr;
}

// What localtime_r shows that can jump from one second to the next: the
// offset, and the wall clock minus UTC within the day, which also moves at a
// leap second (23:59:60 then 00:00:00) in a zone that counts them.
std::pair<long, std::int64_t> ShiftAt(std::int64_t seconds) {
  tm fields{};
  if (!Reference(seconds, fields)) return {0, -1};
  std::int64_t wall = fields.tm_hour * 3600 + fields.tm_min * 60 + fields.tm_sec;
  return {fields.tm_gmtoff, ((wall - seconds) % 86400 + 86400) % 86400};
}

// The first second of every jump of ShiftAt in [from, to), by probing every
// 23 hours (a grid unlike the one LocalZone learns on) and bisecting between
// two probes that differ, again and again until the later probe is reached.
std::vector<std::int64_t> JumpsBetween(std::int64_t from, std::int64_t to) {
  constexpr std::int64_t kStep = 23 * 3600;
  std::vector<std::int64_t> jumps;
  auto shift = ShiftAt(from);
  for (std::int64_t probe = from; probe < to; probe += kStep) {
    const std::int64_t next = probe + kStep;
    const auto next_shift = ShiftAt(next);
    std::int64_t same = probe;
    while (shift != next_shift) {
      std::int64_t changed = next;
      while (changed - same > 1) {
        std::int64_t middle = same + (changed - same) / 2;
        (ShiftAt(middle) == shift ? same : changed) = middle;
      }
      jumps.push_back(changed);
      same = changed;
      shift = ShiftAt(changed);
    }
  }
  return jumps;
}

using test::ScopedTimeZone;

struct ZoneCase {
  const char* zone;   // the TZ value; nullptr leaves TZ unset
  std::size_t jumps;  // at least this many jumps from 1900 to 2100 (a check
                      // that the sweeps around them are not empty)
};

class LocalZoneTest : public ::testing::TestWithParam<ZoneCase> {};

// Every second within 3 s of every jump of the zone from 1900 to 2100,
// random times over those two centuries, far out to +-2^40 s, the edges of
// the range LocalZone learns (+-2^37 s) and what localtime_r cannot convert:
// all agree with localtime_r (ConvertWithOffset in its offset too),
// converted once in sorted and once in random order by fresh objects, so
// what is learned must not depend on the order.
TEST_P(LocalZoneTest, AgreesWithLocaltimeInAnyOrder) {
  const ZoneCase& param = GetParam();
  const std::string name = param.zone == nullptr ? "(unset)" : param.zone;
  if (name.rfind("right/", 0) == 0 && access("/usr/share/zoneinfo/right", R_OK) != 0) {
    GTEST_SKIP() << "no zones with leap seconds installed";
  }
  ScopedTimeZone scope(param.zone);

  const std::int64_t from = UtcSeconds(1900, 1, 1);
  const std::int64_t to = UtcSeconds(2100, 1, 1);
  std::vector<std::int64_t> times;
  const std::vector<std::int64_t> jumps = JumpsBetween(from, to);
  EXPECT_GE(jumps.size(), param.jumps) << name;
  for (std::int64_t jump : jumps) {
    for (std::int64_t d = -3; d <= 3; ++d) times.push_back(jump + d);
  }
  std::mt19937_64 random(1970);
  std::uniform_int_distribution<std::int64_t> centuries(from, to - 1);
  for (int i = 0; i < 20000; ++i) times.push_back(centuries(random));
  std::uniform_int_distribution<std::int64_t> far(-(std::int64_t{1} << 40), std::int64_t{1} << 40);
  for (int i = 0; i < 200; ++i) times.push_back(far(random));
  constexpr std::int64_t kEdge = std::int64_t{1} << 37;
  for (std::int64_t edge : {kEdge, -kEdge, std::int64_t{1} << 40, -(std::int64_t{1} << 40),
                            std::int64_t{1} << 50, -(std::int64_t{1} << 50)}) {
    for (std::int64_t d = -1; d <= 1; ++d) times.push_back(edge + d);
  }
  times.push_back(std::numeric_limits<std::int64_t>::max());
  times.push_back(std::numeric_limits<std::int64_t>::min());

  std::sort(times.begin(), times.end());
  for (int pass = 0; pass < 2; ++pass) {
    if (pass == 1) std::shuffle(times.begin(), times.end(), random);
    LocalZone zone;
    LocalZone with_offset;
    for (std::int64_t seconds : times) {
      const CivilTime untouched{1234, 5, 6, 7, 8, 9};
      CivilTime actual = untouched;
      tm expected{};
      const bool converts = Reference(seconds, expected);
      ASSERT_EQ(zone.Convert(seconds, actual), converts) << name << " at " << seconds;
      ASSERT_EQ(FieldsOf(actual), converts ? FieldsOf(expected) : FieldsOf(untouched))
          << name << " at " << seconds << (pass == 0 ? " (sorted)" : " (random order)");
      // The same fields, and the offset localtime_r gives.
      CivilTime also = untouched;
      std::int64_t offset = -1;
      ASSERT_EQ(with_offset.ConvertWithOffset(seconds, also, offset), converts);
      ASSERT_EQ(FieldsOf(also), FieldsOf(actual)) << name << " at " << seconds;
      ASSERT_EQ(offset, converts ? expected.tm_gmtoff : -1) << name << " at " << seconds;
    }
  }
}

// Fixed offsets, half- and quarter-hour offsets, half-hour summer time (Lord
// Howe), negative summer time (Dublin), summer time off during Ramadan
// (Casablanca), a four-day summer time (Freetown, 1939), a skipped day (Apia,
// 2011), POSIX rules without a file, leap seconds, and the system's zone.
const ZoneCase kZones[] = {
    {"UTC", 0},
    {"Asia/Tokyo", 8},
    {"Europe/Berlin", 240},
    {"America/New_York", 320},
    {"Australia/Lord_Howe", 210},
    {"Europe/Dublin", 320},
    {"America/Sao_Paulo", 80},
    {"Africa/Casablanca", 170},
    {"Asia/Kolkata", 5},
    {"Pacific/Chatham", 220},
    {"Africa/Freetown", 16},
    {"Pacific/Apia", 22},
    {"EST5EDT,M3.2.0,M11.1.0", 250},  // glibc keeps such a rule from 1970 on
    {"JST-9", 0},
    {"right/UTC", 27},
    {"right/Europe/Berlin", 130},
    {nullptr, 0},
};

// The bytes of a version 1 TZif file: offsets[0] before transitions[0], then
// offsets[i + 1] from transitions[i] on.
std::string TzifBytes(const std::vector<std::int64_t>& transitions,
                      const std::vector<std::int32_t>& offsets) {
  std::string bytes = "TZif";
  bytes.append(16, '\0');  // version 1, then reserved
  auto put32 = [&](std::int64_t value) {
    const auto u = static_cast<std::uint32_t>(value);
    for (int shift = 24; shift >= 0; shift -= 8) bytes.push_back(static_cast<char>(u >> shift));
  };
  // Counts: UT/local and standard/wall indicators, leap seconds, transitions,
  // types, bytes of abbreviations.
  for (std::size_t count : {std::size_t{0}, std::size_t{0}, std::size_t{0}, transitions.size(),
                            offsets.size(), std::size_t{4}}) {
    put32(static_cast<std::int64_t>(count));
  }
  for (std::int64_t t : transitions) put32(t);
  for (std::size_t i = 0; i < transitions.size(); ++i) bytes.push_back(static_cast<char>(i + 1));
  for (std::int32_t offset : offsets) {
    put32(offset);
    bytes.append(2, '\0');  // not summer time; abbreviation at 0
  }
  bytes.append("ZZZ", 4);
  return bytes;
}

// No zone in tzdata changes twice within a day, so the zone is made here: its
// offset grows by a minute every hour for 25 hours. Every stretch between two
// probes of the learning then holds many changes; each must be found to the
// second.
TEST(LocalZone, FindsEveryChangeWhenSeveralFallBetweenTwoProbes) {
  const std::int64_t first = UtcSeconds(2020, 3, 1, 10, 17, 23);
  std::vector<std::int64_t> transitions;
  std::vector<std::int32_t> offsets{0};
  for (int k = 1; k <= 25; ++k) {
    transitions.push_back(first + (k - 1) * 3600);
    offsets.push_back(k * 60);
  }
  test::FixtureTree dir({});
  const std::string path = dir.Path("Hourly");
  std::ofstream(path, std::ios::binary) << TzifBytes(transitions, offsets);
  ScopedTimeZone scope(path.c_str());
  tm fields{};
  ASSERT_TRUE(Reference(first + 3600, fields));
  ASSERT_EQ(fields.tm_gmtoff, 120) << "the C library did not read " << path;

  LocalZone zone;
  for (std::int64_t seconds = first - 86400; seconds < first + 2 * 86400; ++seconds) {
    CivilTime actual;
    ASSERT_TRUE(Reference(seconds, fields));
    ASSERT_TRUE(zone.Convert(seconds, actual)) << seconds;
    ASSERT_EQ(FieldsOf(actual), FieldsOf(fields)) << "at " << seconds;
  }
}

INSTANTIATE_TEST_SUITE_P(Zones, LocalZoneTest, ::testing::ValuesIn(kZones),
                         [](const ::testing::TestParamInfo<ZoneCase>& zone_info) {
                           if (zone_info.param.zone == nullptr) return std::string("Unset");
                           std::string name = zone_info.param.zone;
                           for (char& c : name) {
                             if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
                           }
                           return name;
                         });

}  // namespace
}  // namespace vorlex
