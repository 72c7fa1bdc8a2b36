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
  AnalysisOptions options;
  options.Hash = hash;
  options.Match = request.Match;
  options.Isolate = request.Isolate;
  options.RootCount = request.Roots.size();
  options.Content = request.Content;
  options.CopiesOnly = request.Content && request.CopiesOnly;
  options.Stop = std::move(stop);
  const std::stop_token& stopped = options.Stop;
  auto zone = std::make_unique<LocalZone>();
  LetterOrder order = SortEntriesByFirstLetter(files, listener);
  if (stopped.stop_requested()) return nullptr;
  NameGroups groups = GroupSameNames(files, std::move(order), options, listener);
  if (stopped.stop_requested()) return nullptr;
  GroupFacts found = ReadGroupFacts(files, std::move(groups), facts, request.LinePrefix(), *zone,
                                    options, listener);
  if (stopped.stop_requested()) return nullptr;
  AnalysisWork work;
  work.GroupMembers = std::move(found.Groups.Members);
  work.GroupStart = std::move(found.Groups.Starts);
  work.GroupCount = static_cast<std::int64_t>(work.GroupStart.size()) - 1;
  work.GroupedSizeKB = found.Groups.SizeKB;
  work.UnreadFiles = std::move(found.UnreadFiles);
  work.OriginFiles = std::move(found.Origins.Files);
  work.Origins = std::move(found.Origins.Origins);
  AssembleReport(files, options, listener, work);
  if (stopped.stop_requested()) return nullptr;
  if (options.Content) {
    // A report that promises verdicts has one for every member, if only
    // "could not be read".
    if (contents == nullptr) {
      NoContents none;
      ClassifyCopies(files, none, request.LinePrefix(), options, listener, work);
    } else {
      ClassifyCopies(files, *contents, request.LinePrefix(), options, listener, work);
    }
    if (stopped.stop_requested()) return nullptr;
  }
  Unread unread{std::move(unread_directories), std::move(work.UnreadFiles),
                std::move(work.UnreadContents)};
  return std::make_shared<const Report>(std::move(request), std::move(files), std::move(unread),
                                        std::move(work.GroupMembers), std::move(work.GroupStart),
                                        work.GroupedSizeKB, std::move(zone),
                                        std::move(work.Copies));
}

}  // namespace vorlex
