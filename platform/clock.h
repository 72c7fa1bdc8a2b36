// Local time of the process (its TZ), as calendar fields.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <mutex>

namespace vorlex {

struct CivilTime {
  std::int64_t year = 1970;  // the real year, four digits or more
  int month = 1;             // 1..12
  int day = 1;               // 1..31
  int hour = 0;              // 0..23
  int minute = 0;            // 0..59
  int second = 0;            // 0..60
};

// The current local date and time, from one reading of the clock.
CivilTime LocalNow();

// Converts seconds since 1970 (UTC, negative before 1970) to the local date
// and time of the zone TZ named when the object was made, without asking the
// C library for every time: the zone's UTC offset is learned once per block of
// 2^25 s (about a year), lazily, on the first time that falls into the block,
// and times are then converted by arithmetic. Results are those of localtime_r
// for every input, in every zone of tzdata (clock.cpp, LocalZone::Learn, says
// what kind of zone rule it could miss). The arithmetic is several times
// cheaper than localtime_r, most of all in a zone whose file ends before the
// times converted (Asia/Tokyo, whose last change was in 1951: glibc then works
// from the zone's rule string on every call); bench/clock_bench.cpp measures
// both.
//
// Thread-safe: any number of threads may convert through one object at
// once. A block is learned once, under a lock, by the first thread that
// needs it; once learned it is only read, without a lock. The zone is read
// when the object is made; after TZ changes (and tzset runs), make a new
// object, since blocks learned later would follow the new zone.
class LocalZone {
 public:
  // Reads TZ now (tzset); learns nothing yet.
  LocalZone();
  ~LocalZone();
  LocalZone(const LocalZone&) = delete;
  LocalZone& operator=(const LocalZone&) = delete;

  // The local calendar fields of `seconds`, identical to what localtime_r
  // gives. Returns false, leaving `out` unchanged, exactly when localtime_r
  // fails or `seconds` does not fit time_t.
  bool Convert(std::int64_t seconds, CivilTime& out) const;
  // Convert, and the UTC offset it applied there: `out` is UTC + `offset`
  // seconds (tm_gmtoff). `offset` may hold seconds (local mean time before
  // a zone took standard time). On failure neither is changed.
  bool ConvertWithOffset(std::int64_t seconds, CivilTime& out, std::int64_t& offset) const;

 private:
  // From `start` on (until the next interval), local time is UTC + `offset`.
  struct Interval {
    std::int64_t start;
    std::int64_t offset;
  };
  // A learned block's intervals, sorted by start, end with one whose start
  // is kEnd, later than any time learned.
  static constexpr std::int64_t kEnd = std::numeric_limits<std::int64_t>::max();
  // What a block holds where plain arithmetic does not reproduce localtime_r
  // somewhere, so that all its times ask it.
  static constexpr Interval kAskLibrary[1] = {{kEnd, 0}};
  // A block: null until learned, then its intervals (or kAskLibrary), which
  // never change after.
  using Block = std::atomic<const Interval*>;

  // The intervals of block `index`, learned; takes the lock.
  const Interval* LearnBlock(std::size_t index) const;
  const Interval* Learn(std::size_t index) const;
  inline bool Lookup(std::int64_t seconds, CivilTime& out, std::int64_t& offset) const;

  // Every block of the learned range, made on first use (under the lock).
  mutable std::atomic<Block*> blocks_{nullptr};
  mutable std::mutex learning_;
};

}  // namespace vorlex
