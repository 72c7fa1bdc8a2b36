#include "analysis/same_name_analysis.h"

#include <utility>

namespace vorlex {

std::shared_ptr<const Report> AnalyzeDuplicates(ScanRequest request, FileTable files,
                                                std::vector<UnreadPath> unread_directories,
                                                FactsSource& facts, AnalysisListener& listener,
                                                std::stop_token stop, NameHash hash) {
  AnalysisWork work;
  work.Hash = hash;
  work.Match = request.Match;
  work.Isolate = request.Isolate;
  work.RootCount = request.Roots.size();
  work.Stop = std::move(stop);
  auto zone = std::make_unique<LocalZone>();
  SortEntriesByFirstLetter(files, listener, work);
  if (work.Stop.stop_requested()) return nullptr;
  GroupSameNames(files, listener, work);
  if (work.Stop.stop_requested()) return nullptr;
  ReadGroupFacts(files, facts, request.LinePrefix(), *zone, listener, work);
  if (work.Stop.stop_requested()) return nullptr;
  AssembleReport(files, listener, work);
  if (work.Stop.stop_requested()) return nullptr;
  Unread unread{std::move(unread_directories), std::move(work.UnreadFiles)};
  return std::make_shared<const Report>(std::move(request), std::move(files), std::move(unread),
                                        std::move(work.GroupMembers), std::move(work.GroupStart),
                                        work.GroupedSizeKB, std::move(zone));
}

}  // namespace vorlex
