/*
 * Runs the analysis phases on the walk's files in a fixed order: first-letter sort, name grouping,
 * fact reading, report assembly and, when contents are compared, copy classification. Each phase
 * takes what the previous one returns by move. After each phase the stop token is checked, so a
 * stopped run returns null and builds no report. The LocalZone made here is handed to the facts
 * phase and then moved into the report. When no content source is given, NoContents fails every
 * request so classification still has a result for each file.
 */
#include "analysis/same_name_analysis.h"

#include <cerrno>
#include <string>
#include <utility>

#include "analysis/analysis_phases.h"

namespace vorlex {
namespace {

// Where no contents can be read: every file that would be read is unread.
class NoContents final : public ContentSource {
 public:
  void Digest(const FileTable& /*table*/, std::span<ContentRequest> requests,
              const ContentProgress& /*progress*/, std::stop_token /*stop*/) override {
    // Each request is failed with EOPNOTSUPP; no bytes are read and progress is never reported.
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
  // CopiesOnly takes effect only with content comparison; without Content it is false whatever the
  // request says.
  options.CopiesOnly = request.Content && request.CopiesOnly;
  options.Threads = request.ThreadCount();
  options.Stop = std::move(stop);
  // Taken before `request` is moved into the report at the end; the facts and copy phases share
  // this one prefix.
  const std::string path_prefix = request.LinePrefix();
  auto zone = std::make_unique<LocalZone>();

  LetterOrder order = SortFilesByFirstLetter(files, listener);
  if (options.Stop.stop_requested()) return nullptr;
  NameGroups named = GroupSameNames(files, std::move(order), options, listener);
  if (options.Stop.stop_requested()) return nullptr;
  GroupFacts found =
      ReadGroupFacts(files, std::move(named), facts, path_prefix, *zone, options, listener);
  if (options.Stop.stop_requested()) return nullptr;
  GroupedMembers groups = AssembleReport(files, std::move(found.Groups), options, listener);
  if (options.Stop.stop_requested()) return nullptr;
  CopyClasses copies;
  if (options.Content) {
    // A report that promises verdicts has one for every member, if only
    // "could not be read".
    NoContents none;
    copies = ClassifyCopies(files, std::move(groups), std::move(found.Origins),
                            contents != nullptr ? *contents : none, path_prefix, options, listener);
    if (options.Stop.stop_requested()) return nullptr;
  } else {
    // Without content comparison the assembled groups pass straight through, and Copies and
    // UnreadContents stay default-constructed.
    copies.Groups = std::move(groups);
  }
  Unread unread{std::move(unread_directories), std::move(found.UnreadFiles),
                std::move(copies.UnreadContents)};
  return std::make_shared<const Report>(std::move(request), std::move(files), std::move(unread),
                                        std::move(copies.Groups.Members),
                                        std::move(copies.Groups.Starts), copies.Groups.SizeKB,
                                        std::move(zone), std::move(copies.Copies));
}

}  // namespace vorlex
