// table_model_bench: the window's table model over a report of 240,000
// files in 120,000 groups of two: the time to give it the report and draw
// its first screenful (switching to the table), the first filter keystroke,
// a filter that keeps almost nothing, and the orders by size and by the
// bytes copies take. Each figure is the median of several runs, in
// seconds; a user should wait no more than 0.2 s for any of them.
#include <QCoreApplication>
#include <QModelIndex>

#include <algorithm>
#include <cstdint>
#include <chrono>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "analysis/same_name_analysis.h"
#include "model/file_table.h"
#include "window/report_table_model.h"

namespace vorlex {
namespace {

constexpr int kGroups = 120'000;

// Two folders, each with one file of every name: every name a group of two.
std::shared_ptr<const Report> BigReport() {
  FileTableBuilder builder;
  for (const char* folder : {"first", "second"}) {
    builder.AddDirectory(0, folder);
    std::vector<std::string> names;
    for (int g = 0; g < kGroups; ++g) names.push_back("file" + std::to_string(g) + ".txt");
    std::sort(names.begin(), names.end());
    for (const std::string& name : names) builder.AddFile(name, 1000 + static_cast<std::int64_t>(name.size()) * 37, 1600000000);
  }
  FileTable files = builder.Finish();
  StoredFacts facts = builder.TakeFacts();
  AnalysisListener quiet;
  return AnalyzeDuplicates(MakeScanRequest("/media/bench", {}), std::move(files), {}, facts, quiet);
}

double MedianSeconds(const std::function<void()>& setup, const std::function<void()>& run) {
  std::vector<double> times;
  for (int k = 0; k < 7; ++k) {
    setup();
    const auto start = std::chrono::steady_clock::now();
    run();
    times.push_back(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
  }
  std::sort(times.begin(), times.end());
  return times[times.size() / 2];
}

// What a view asks for its first screenful: the rows' cells.
void DrawFirstScreen(const ReportTableModel& model) {
  for (int row = 0; row < std::min(40, model.rowCount()); ++row) {
    for (int column = 0; column < model.columnCount(); ++column) {
      model.index(row, column).data();
    }
  }
}

}  // namespace
}  // namespace vorlex

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  using vorlex::ReportTableModel;
  const auto report = vorlex::BigReport();
  std::printf("report: %zu groups, %zu files\n", report->group_count(), report->grouped_file_count());
  ReportTableModel model;
  auto fresh = [&] { model.SetReport(nullptr); };
  auto shown = [&] { model.SetReport(report); };
  std::printf("switch to the table (report given, first screen drawn): %.3f s\n",
              vorlex::MedianSeconds(fresh, [&] {
                model.SetReport(report);
                vorlex::DrawFirstScreen(model);
              }));
  std::printf("first filter keystroke (\"f\", keeps all):              %.3f s\n",
              vorlex::MedianSeconds(shown, [&] {
                model.SetFilter(QStringLiteral("f"));
                vorlex::DrawFirstScreen(model);
              }));
  std::printf("a filter that keeps one group (\"file4242.\"):           %.3f s\n",
              vorlex::MedianSeconds(shown, [&] {
                model.SetFilter(QStringLiteral("file4242."));
                vorlex::DrawFirstScreen(model);
              }));
  std::printf("order by total size:                                  %.3f s\n",
              vorlex::MedianSeconds(shown, [&] {
                model.SetOrder(ReportTableModel::GroupOrder::TotalSize);
                vorlex::DrawFirstScreen(model);
              }));
  std::printf("mark all but the newest of each group:                %.3f s\n",
              vorlex::MedianSeconds(shown, [&] {
                model.MarkByRule(ReportTableModel::MarkRule::AllButNewest);
              }));
  return 0;
}
