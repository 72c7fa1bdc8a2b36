#include "analysis/same_name_analysis.h"

#include <utility>

namespace vorlex {

std::shared_ptr<const Report> AnalyzeDuplicates(ScanRequest request, FileTable files,
                                                std::vector<UnreadDirectory> unread,
                                                ScanListener& listener, std::stop_token stop,
                                                NameHash hash) {
  AnalysisWork work;
  work.Hash = hash;
  work.Match = request.Match;
  work.Stop = std::move(stop);
  auto zone = std::make_unique<LocalZone>();
  SortEntriesByFirstLetter(files, listener, work);
  if (work.Stop.stop_requested()) return nullptr;
  GroupSameNames(files, *zone, listener, work);
  if (work.Stop.stop_requested()) return nullptr;
  AssembleReport(files, listener, work);
  if (work.Stop.stop_requested()) return nullptr;
  auto report = std::make_shared<const Report>(
      std::move(request), std::move(files), std::move(unread), std::move(work.GroupMembers),
      std::move(work.GroupStart), work.GroupedSizeKB, std::move(zone));
  listener.ReportReady(report);
  return report;
}

}  // namespace vorlex
