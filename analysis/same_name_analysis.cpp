#include "analysis/same_name_analysis.h"

#include <cerrno>
#include <utility>

#include "analysis/analysis_phases.h"

namespace vorlex {
namespace {

// Where no contents can be read: every file that would be read is unread.
class NoContents final : public ContentSource {
 public:
  void Digest(const FileTable& /*table*/, std::span<ContentRequest> requests,
              const ContentProgress& /*progress*/, std::stop_token /*stop*/) override {
    for (ContentRequest& request : requests) request.error = EOPNOTSUPP;
  }
};

}  // namespace

std::shared_ptr<const Report> AnalyzeDuplicates(ScanRequest request, FileTable files,
                                                std::vector<UnreadPath> unread_directories,
                                                FactsSource& facts, AnalysisListener& listener,
                                                std::stop_token stop, NameHash hash,
                                                ContentSource* contents) {
  AnalysisWork work;
  work.Hash = hash;
  work.Match = request.Match;
  work.Isolate = request.Isolate;
  work.RootCount = request.Roots.size();
  work.Content = request.Content;
  work.CopiesOnly = request.Content && request.CopiesOnly;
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
  if (work.Content) {
    // A report that promises verdicts has one for every member, if only
    // "could not be read".
    if (contents == nullptr) {
      NoContents none;
      ClassifyCopies(files, none, request.LinePrefix(), listener, work);
    } else {
      ClassifyCopies(files, *contents, request.LinePrefix(), listener, work);
    }
    if (work.Stop.stop_requested()) return nullptr;
  }
  Unread unread{std::move(unread_directories), std::move(work.UnreadFiles),
                std::move(work.UnreadContents)};
  return std::make_shared<const Report>(std::move(request), std::move(files), std::move(unread),
                                        std::move(work.GroupMembers), std::move(work.GroupStart),
                                        work.GroupedSizeKB, std::move(zone),
                                        std::move(work.Copies));
}

}  // namespace vorlex
