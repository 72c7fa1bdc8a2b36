// Local time of a million file times spread over 30 years: LocalZone (a new
// object per pass, so its learning is counted, and once more with all learned
// beforehand), and plain localtime_r. In two zones, since localtime_r's cost
// depends on the zone file: Europe/Berlin's lists every change up to 2037 and
// is searched, while these times all lie past Asia/Tokyo's last change
// (1951), where glibc works from the zone's rule string on every call.
#include <benchmark/benchmark.h>
#include <time.h>

#include <cstdint>
#include <cstdlib>
#include <random>
#include <vector>

#include "platform/clock.h"

namespace vorlex {
namespace {

constexpr int kTimes = 1'000'000;

// Seconds since 1970 spread evenly over 1995-2024, in random order.
const std::vector<std::int64_t>& FileTimes() {
  static const std::vector<std::int64_t> times = [] {
    std::mt19937_64 random(30);
    std::uniform_int_distribution<std::int64_t> years(788918400, 1735689599);
    std::vector<std::int64_t> t(kTimes);
    for (std::int64_t& s : t) s = years(random);
    return t;
  }();
  return times;
}

void InZone(const char* tz) {
  setenv("TZ", tz, 1);
  tzset();
}

void BM_LocalZone(benchmark::State& state, const char* tz) {
  InZone(tz);
  const auto& times = FileTimes();
  for (auto _ : state) {
    LocalZone zone;
    std::int64_t sum = 0;
    for (std::int64_t s : times) {
      CivilTime t;
      if (zone.Convert(s, t)) sum += t.second;
    }
    benchmark::DoNotOptimize(sum);
  }
  state.SetItemsProcessed(state.iterations() * kTimes);
}
BENCHMARK_CAPTURE(BM_LocalZone, Berlin, "Europe/Berlin")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_LocalZone, Tokyo, "Asia/Tokyo")->Unit(benchmark::kMillisecond);

void BM_LocalZoneLearned(benchmark::State& state, const char* tz) {
  InZone(tz);
  const auto& times = FileTimes();
  LocalZone zone;
  CivilTime t;
  for (std::int64_t s : times) zone.Convert(s, t);
  for (auto _ : state) {
    std::int64_t sum = 0;
    for (std::int64_t s : times) {
      if (zone.Convert(s, t)) sum += t.second;
    }
    benchmark::DoNotOptimize(sum);
  }
  state.SetItemsProcessed(state.iterations() * kTimes);
}
BENCHMARK_CAPTURE(BM_LocalZoneLearned, Berlin, "Europe/Berlin")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_LocalZoneLearned, Tokyo, "Asia/Tokyo")->Unit(benchmark::kMillisecond);

void BM_Localtime(benchmark::State& state, const char* tz) {
  InZone(tz);
  const auto& times = FileTimes();
  for (auto _ : state) {
    std::int64_t sum = 0;
    for (std::int64_t s : times) {
      time_t t = static_cast<time_t>(s);
      tm fields{};
      if (localtime_r(&t, &fields) != nullptr) sum += fields.tm_sec;
    }
    benchmark::DoNotOptimize(sum);
  }
  state.SetItemsProcessed(state.iterations() * kTimes);
}
BENCHMARK_CAPTURE(BM_Localtime, Berlin, "Europe/Berlin")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Localtime, Tokyo, "Asia/Tokyo")->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace vorlex

BENCHMARK_MAIN();
