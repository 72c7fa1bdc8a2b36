// report_formats_bench DIR [RUNS]: scans DIR as vorlex-scan does and writes
// the report to /dev/null in each format, RUNS times (5 by default), each
// time on a fresh scan, as in one run of vorlex-scan. Prints the median scan time, the median write time of each
// format, and a whole run in each format against a whole run in text.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "output/report_formats.h"
#include "scan/scan.h"
#include "walk/posix_directory_search.h"

namespace {

double Median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
  using vorlex::ReportFormat;
  using Clock = std::chrono::steady_clock;
  if (argc < 2) {
    std::fprintf(stderr, "usage: report_formats_bench DIR [RUNS]\n");
    return 2;
  }
  const int runs = argc > 2 ? std::atoi(argv[2]) : 5;
  std::FILE* null = std::fopen("/dev/null", "w");
  if (null == nullptr || runs < 1) return 2;

  const struct {
    ReportFormat format;
    const char* name;
  } formats[] = {{ReportFormat::Text, "text"},
                 {ReportFormat::Csv, "csv"},
                 {ReportFormat::Json, "json"},
                 {ReportFormat::Print0, "print0"}};
  std::vector<double> scans;
  std::vector<std::vector<double>> writes(std::size(formats));
  std::size_t files = 0;
  std::size_t grouped = 0;
  for (int run = 0; run < runs; ++run) {
    for (std::size_t f = 0; f < std::size(formats); ++f) {
      const auto start = Clock::now();
      vorlex::ScanRequest request = vorlex::MakeScanRequest(argv[1], vorlex::LocalNow());
      vorlex::ScanListener quiet;
      const vorlex::ScanOutcome scan = vorlex::RunScan(request, quiet);
      if (scan.report == nullptr) {
        std::fprintf(stderr, "report_formats_bench: cannot scan '%s'\n", argv[1]);
        return 1;
      }
      const auto scanned = Clock::now();
      if (!vorlex::WriteReport(*scan.report, formats[f].format, null)) return 1;
      const auto written = Clock::now();
      scans.push_back(std::chrono::duration<double>(scanned - start).count());
      writes[f].push_back(std::chrono::duration<double>(written - scanned).count());
      files = scan.report->files().size();
      grouped = scan.report->grouped_file_count();
    }
  }
  const double scan = Median(scans);
  const double text = scan + Median(writes[0]);
  std::printf("%zu files, %zu grouped; scan %.3f s (median of %zu)\n", files, grouped, scan,
              scans.size());
  for (std::size_t f = 0; f < std::size(formats); ++f) {
    const double write = Median(writes[f]);
    std::printf("%-7s write %7.2f ms; scan and write %.3f s, %.3fx the text run\n",
                formats[f].name, write * 1000, scan + write, (scan + write) / text);
  }
  return 0;
}
