#include "platform/clock.h"

#include <time.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <limits>
#include <vector>

namespace vorlex {
namespace {

constexpr std::int64_t kSecondsPerHour = 3600;
constexpr std::int64_t kSecondsPerDay = 86400;

CivilTime CivilOfTm(const tm& fields) {
  CivilTime t;
  t.year = std::int64_t{fields.tm_year} + 1900;
  t.month = fields.tm_mon + 1;
  t.day = fields.tm_mday;
  t.hour = fields.tm_hour;
  t.minute = fields.tm_min;
  t.second = fields.tm_sec;
  return t;
}

bool SameFields(const CivilTime& a, const CivilTime& b) {
  return a.year == b.year && a.month == b.month && a.day == b.day && a.hour == b.hour &&
         a.minute == b.minute && a.second == b.second;
}

bool ConvertDirectly(std::int64_t seconds, tm& fields) {
  if (seconds < std::numeric_limits<time_t>::min() ||
      seconds > std::numeric_limits<time_t>::max()) {
    return false;
  }
  time_t t = static_cast<time_t>(seconds);
  return localtime_r(&t, &fields) != nullptr;
}

// LocalZone learns times in [-kLearnedRange, kLearnedRange) (about the years
// -2385 to 6325), in blocks of 2^kBlockBits seconds; times outside, which no
// real file has, ask localtime_r each time.
constexpr int kBlockBits = 25;
constexpr std::int64_t kBlockSize = std::int64_t{1} << kBlockBits;
constexpr std::int64_t kLearnedRange = std::int64_t{1} << 37;
constexpr std::size_t kBlockCount = 2 * kLearnedRange / kBlockSize;
// Distance between two probes of a block while learning it. The shortest
// excursion of the offset in tzdata (1800-2200) lasts about four days
// (Africa/Freetown, September 1939), see LocalZone::Learn.
constexpr std::int64_t kProbeStep = kSecondsPerDay;

// Calendar fields of local seconds within the learned range: the date comes
// from std::chrono (32-bit arithmetic there, cheaper than a general
// days-to-civil), and a bias of whole days makes the division by a day
// unsigned. Always inlined: it is the hot path of every conversion.
[[gnu::always_inline]] inline CivilTime CivilOfLearnedLocalSeconds(std::int64_t local) {
  // More days than the learned range plus any offset LinearOffsetAt accepts.
  constexpr std::int64_t kBiasDays = std::int64_t{1} << 22;
  static_assert(kBiasDays * kSecondsPerDay > kLearnedRange + (std::int64_t{1} << 31));
  const auto biased = static_cast<std::uint64_t>(local + kBiasDays * kSecondsPerDay);
  const auto days = static_cast<std::int64_t>(biased / kSecondsPerDay) - kBiasDays;
  const auto in_day = static_cast<std::uint32_t>(biased % kSecondsPerDay);
  const std::chrono::year_month_day date{std::chrono::sys_days{std::chrono::days{days}}};
  CivilTime t;
  t.year = static_cast<int>(date.year());
  t.month = static_cast<int>(static_cast<unsigned>(date.month()));
  t.day = static_cast<int>(static_cast<unsigned>(date.day()));
  t.hour = static_cast<int>(in_day / 3600);
  t.minute = static_cast<int>(in_day / 60 % 60);
  t.second = static_cast<int>(in_day % 60);
  return t;
}

// One localtime_r call while learning: the UTC offset at `seconds`. False
// when localtime_r fails there or when its fields are not the ones LocalZone
// computes from UTC plus tm_gmtoff (a zone that counts leap seconds).
bool LinearOffsetAt(std::int64_t seconds, std::int64_t& offset) {
  tm fields{};
  if (!ConvertDirectly(seconds, fields)) return false;
  offset = fields.tm_gmtoff;
  constexpr std::int64_t kMaxOffset = std::numeric_limits<std::int32_t>::max();
  return offset >= -kMaxOffset && offset <= kMaxOffset &&
         SameFields(CivilOfLearnedLocalSeconds(seconds + offset), CivilOfTm(fields));
}

}  // namespace

LocalZone::LocalZone() { tzset(); }

LocalZone::~LocalZone() {
  Block* blocks = blocks_.load(std::memory_order_relaxed);
  if (blocks == nullptr) return;
  for (std::size_t b = 0; b < kBlockCount; ++b) {
    const Interval* intervals = blocks[b].load(std::memory_order_relaxed);
    if (intervals != kAskLibrary) delete[] intervals;
  }
  delete[] blocks;
}

// Convert and ConvertWithOffset share this body; inlined into Convert, the
// unused offset costs nothing.
[[gnu::always_inline]] inline bool LocalZone::Lookup(std::int64_t seconds, CivilTime& out,
                                                     std::int64_t& offset) const {
  if (seconds >= -kLearnedRange && seconds < kLearnedRange) {
    const auto index = static_cast<std::size_t>((seconds + kLearnedRange) >> kBlockBits);
    // Acquire: a block's intervals are read as they were written before it
    // was set.
    const Block* blocks = blocks_.load(std::memory_order_acquire);
    const Interval* begin =
        blocks != nullptr ? blocks[index].load(std::memory_order_acquire) : nullptr;
    if (begin == nullptr) begin = LearnBlock(index);
    if (begin != kAskLibrary) {
      // A block holds a few intervals (three in most zones): counting the
      // later starts passed, without branches, beats a binary search.
      std::uint32_t at = 0;
      for (const Interval* i = begin + 1; i->start != kEnd; ++i) at += i->start <= seconds ? 1 : 0;
      offset = begin[at].offset;
      out = CivilOfLearnedLocalSeconds(seconds + offset);
      return true;
    }
  }
  tm fields{};
  if (!ConvertDirectly(seconds, fields)) return false;
  offset = fields.tm_gmtoff;
  out = CivilOfTm(fields);
  return true;
}

bool LocalZone::Convert(std::int64_t seconds, CivilTime& out) const {
  std::int64_t offset = 0;
  return Lookup(seconds, out, offset);
}

bool LocalZone::ConvertWithOffset(std::int64_t seconds, CivilTime& out,
                                  std::int64_t& offset) const {
  return Lookup(seconds, out, offset);
}

const LocalZone::Interval* LocalZone::LearnBlock(std::size_t index) const {
  const std::lock_guard lock(learning_);
  Block* blocks = blocks_.load(std::memory_order_relaxed);
  if (blocks == nullptr) {
    blocks = new Block[kBlockCount]();
    blocks_.store(blocks, std::memory_order_release);
  }
  // Another thread may have learned it while this one waited.
  const Interval* intervals = blocks[index].load(std::memory_order_relaxed);
  if (intervals == nullptr) {
    intervals = Learn(index);
    blocks[index].store(intervals, std::memory_order_release);
  }
  return intervals;
}

// Asks localtime_r at the block's first second, every kProbeStep after it
// and at its last second. Where two neighbouring probes differ in offset it
// bisects to the exact second of the change, and again from there while the
// offset found still differs from the later probe, so several changes
// between two probes are all found. Every answer of localtime_r is checked
// to be UTC plus its offset; if one is not, or localtime_r fails, the whole
// block asks localtime_r for each of its times.
//
// What this cannot see: an excursion that starts and ends between two
// neighbouring probes (the offset leaves a value and comes back to it within
// less than kProbeStep), since both probes then agree. No zone has one:
// across all of tzdata (2025b) from 1800 to 2200 the shortest excursion, and
// the shortest time between any two changes, is Freetown's summer time of
// September 1939 (UTC-1 to UTC-0:40 and back after 95.7 hours), four times
// the probe step; the next shortest last about a week. Only a hand-written
// POSIX TZ rule whose summer time lasts less than a day could have one.
const LocalZone::Interval* LocalZone::Learn(std::size_t index) const {
  auto ask_library = [] { return kAskLibrary; };
  std::vector<Interval> intervals;
  const std::int64_t start =
      (static_cast<std::int64_t>(index) - static_cast<std::int64_t>(kBlockCount / 2)) * kBlockSize;
  const std::int64_t last = start + kBlockSize - 1;
  std::int64_t offset = 0;
  if (!LinearOffsetAt(start, offset)) return ask_library();
  intervals.push_back({start, offset});
  for (std::int64_t probe = start; probe < last;) {
    const std::int64_t next = std::min(probe + kProbeStep, last);
    std::int64_t next_offset = 0;
    if (!LinearOffsetAt(next, next_offset)) return ask_library();
    // Invariant: the offset at `from` is intervals.back().offset.
    std::int64_t from = probe;
    while (intervals.back().offset != next_offset) {
      std::int64_t same = from;
      std::int64_t changed = next;
      std::int64_t changed_offset = next_offset;
      while (changed - same > 1) {
        const std::int64_t middle = same + (changed - same) / 2;
        std::int64_t middle_offset = 0;
        if (!LinearOffsetAt(middle, middle_offset)) return ask_library();
        if (middle_offset == intervals.back().offset) {
          same = middle;
        } else {
          changed = middle;
          changed_offset = middle_offset;
        }
      }
      intervals.push_back({changed, changed_offset});
      from = changed;
    }
    probe = next;
  }
  intervals.push_back({kEnd, 0});
  auto* learned = new Interval[intervals.size()];
  std::copy(intervals.begin(), intervals.end(), learned);
  return learned;
}

CivilTime LocalNow() {
  tzset();
  timespec now{};
  clock_gettime(CLOCK_REALTIME, &now);
  CivilTime t;
  tm fields{};
  if (ConvertDirectly(now.tv_sec, fields)) t = CivilOfTm(fields);
  return t;
}

}  // namespace vorlex
