#include "model/file_facts.h"

#include <cerrno>

namespace vorlex {

std::vector<UnreadFacts> StoredFacts::Read(const FileTable& /*table*/,
                                           std::span<FactsOfFile> files,
                                           std::span<FileOrigin> /*origins*/,
                                           const FactsProgress& progress,
                                           std::stop_token /*stop*/) {
  std::vector<UnreadFacts> unread;
  for (std::size_t i = 0; i < files.size(); ++i) {
    // A file the store does not know has no facts to give.
    if (files[i].file < facts_.size()) {
      files[i].facts = facts_[files[i].file];
    } else {
      unread.push_back({i, ENOENT});
    }
  }
  if (progress) progress(files.size());
  return unread;
}

}  // namespace vorlex
