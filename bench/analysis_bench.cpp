// The same-name analysis alone on synthetic drives of a million files, by
// exact names and under IgnoreCase with Normalize, and the report's lines
// made and streamed.
//
// Counters: files per second, and the analysis's own peak heap use per file
// (working arrays and the report's groups; the file table is not counted),
// measured by counting the bytes that operator new hands out while one
// analysis runs.
#include <benchmark/benchmark.h>
#include <malloc.h>

#include <cstdint>
#include <cstdlib>
#include <new>
#include <random>
#include <functional>
#include <span>
#include <stop_token>
#include <string>
#include <string_view>

#include "analysis/same_name_analysis.h"
#include "model/file_table.h"

namespace {

std::size_t live_bytes = 0;
std::size_t peak_bytes = 0;

void* CountedAllocate(std::size_t size) {
  void* p = std::malloc(size == 0 ? 1 : size);
  if (p == nullptr) throw std::bad_alloc();
  live_bytes += malloc_usable_size(p);
  if (live_bytes > peak_bytes) peak_bytes = live_bytes;
  return p;
}

void CountedFree(void* p) {
  if (p == nullptr) return;
  live_bytes -= malloc_usable_size(p);
  std::free(p);
}

}  // namespace

void* operator new(std::size_t size) { return CountedAllocate(size); }
void* operator new[](std::size_t size) { return CountedAllocate(size); }
void operator delete(void* p) noexcept { CountedFree(p); }
void operator delete[](void* p) noexcept { CountedFree(p); }
void operator delete(void* p, std::size_t) noexcept { CountedFree(p); }
void operator delete[](void* p, std::size_t) noexcept { CountedFree(p); }

namespace vorlex {
namespace {

constexpr int kFiles = 1'000'000;

// A name that starts with one of many first bytes, upper and lower case.
std::string NameFor(std::uint32_t id) {
  static const char kFirst[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789_~";
  std::string name(1, kFirst[id % (sizeof(kFirst) - 1)]);
  name += "file";
  name += std::to_string(id);
  name += ".txt";
  return name;
}

// A name that is not all ASCII: it begins with é, É or e + U+0301 (NFD),
// Ä, ä or A + U+0308, or ß, SS or ss, and holds a ß. Each id has one
// spelling, so exact names and IgnoreCase with Normalize give the same
// groups, and the difference in time is the making of the keys.
std::string AccentedNameFor(std::uint32_t id) {
  static const char* const kFirst[] = {"\u00E9",  "\u00C9", "e\u0301", "\u00C4", "\u00E4",
                                       "A\u0308", "\u00DF", "SS",       "ss"};
  std::string name = kFirst[id % 9];
  name += "stra\u00DFe";
  name += std::to_string(id);
  name += ".txt";
  return name;
}

// A table of kFiles files in 5000 directories of 20 subdirectories each;
// `name_of(i)` gives the name id of file i, `spell(id)` its name.
template <typename NameOf>
FileTable MakeDrive(NameOf name_of, std::string (*spell)(std::uint32_t) = NameFor) {
  std::mt19937 random(1);
  FileTableBuilder builder;
  for (int i = 0; i < kFiles; ++i) {
    // A new directory every 10 files or so, under one of 5000 parents.
    if (i % 10 == 0) {
      const std::uint32_t parent = builder.AddDirectory(0, "dir" + std::to_string(i / 10));
      builder.AddDirectory(parent, "sub" + std::to_string(random() % 20));
    }
    builder.AddFile(spell(name_of(i, random)), 2048, 1509303878);
  }
  return builder.Finish();
}

// Every file 2048 bytes, last written in October 2017, as the drives are
// made: facts known without a file system, as the stored facts of a walk.
class SameFacts final : public FactsSource {
 public:
  std::vector<UnreadFacts> Read(const FileTable& /*table*/, std::span<FactsOfFile> files,
                                std::span<FileOrigin> /*origins*/, const FactsProgress& progress,
                                std::stop_token /*stop*/) override {
    for (FactsOfFile& file : files) file.facts = {2048, 1509303878};
    if (progress) progress(files.size());
    return {};
  }
};

void RunAnalysis(benchmark::State& bench, const std::function<FileTable()>& make,
                 MatchMode match = {}) {
  AnalysisListener listener;
  SameFacts facts;
  std::size_t peak_extra = 0;
  std::size_t lines = 0;
  for (auto _ : bench) {
    bench.PauseTiming();
    FileTable files = make();
    ScanRequest request = MakeScanRequest("/media/usb", {});
    request.Match = match;
    bench.ResumeTiming();
    const std::size_t before = live_bytes;
    peak_bytes = live_bytes;
    auto report = AnalyzeDuplicates(std::move(request), std::move(files), {}, facts, listener);
    peak_extra = peak_bytes - before;
    // Every line made once, as the log writer or stdout would.
    std::size_t bytes = 0;
    report->ForEachLine([&bytes](std::string_view line) {
      bytes += line.size() + 1;
      return true;
    });
    benchmark::DoNotOptimize(bytes);
    lines = report->line_count();
    bench.PauseTiming();
    report.reset();
    bench.ResumeTiming();
  }
  bench.SetItemsProcessed(bench.iterations() * kFiles);
  bench.counters["report_lines"] = static_cast<double>(lines);
  bench.counters["peak_bytes_per_file"] = static_cast<double>(peak_extra) / kFiles;
}

constexpr MatchMode kCaseless{.IgnoreCase = true, .Normalize = true};

// About 400,000 names, most occurring two or three times.
std::uint32_t OneOf400k(int, std::mt19937& random) {
  return static_cast<std::uint32_t>(random() % 400'000);
}

FileTable ManyGroupsDrive() { return MakeDrive(OneOf400k); }

void BM_ManyGroups(benchmark::State& bench) { RunAnalysis(bench, ManyGroupsDrive); }

// The same drive under IgnoreCase and Normalize: ASCII names, whose keys
// need no Unicode tables.
void BM_ManyGroupsCaseless(benchmark::State& bench) {
  RunAnalysis(bench, ManyGroupsDrive, kCaseless);
}

// BM_ManyGroups's drive with names that are not all ASCII.
FileTable AccentedDrive() { return MakeDrive(OneOf400k, AccentedNameFor); }

void BM_AccentedExact(benchmark::State& bench) { RunAnalysis(bench, AccentedDrive); }
void BM_AccentedCaseless(benchmark::State& bench) { RunAnalysis(bench, AccentedDrive, kCaseless); }

// One name 100,000 times among 900,000 names that occur once.
void BM_OneName100k(benchmark::State& bench) {
  RunAnalysis(bench, [] {
    return MakeDrive([](int i, std::mt19937&) { return i % 10 == 0 ? 0u : static_cast<std::uint32_t>(i) + 1; });
  });
}

// Exactly 200,000 groups of two among 600,000 names that occur once.
void BM_200kGroups(benchmark::State& bench) {
  RunAnalysis(bench, [] {
    return MakeDrive([](int i, std::mt19937&) {
      return i < 400'000 ? static_cast<std::uint32_t>(i % 200'000) : static_cast<std::uint32_t>(i);
    });
  });
}

BENCHMARK(BM_ManyGroups)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ManyGroupsCaseless)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_AccentedExact)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_AccentedCaseless)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_OneName100k)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_200kGroups)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace vorlex

BENCHMARK_MAIN();
