#include "model/file_facts.h"

#include <cerrno>

namespace vorlex {

void StoredFacts::Read(const FileTable& /*table*/, std::span<const std::uint32_t> files,
                       std::span<FileFacts> facts, std::span<int> errors,
                       const FactsProgress& progress, std::stop_token /*stop*/) {
  for (std::size_t i = 0; i < files.size(); ++i) {
    // A file the store does not know has no facts to give.
    if (files[i] < facts_.size()) {
      facts[i] = facts_[files[i]];
      errors[i] = 0;
    } else {
      errors[i] = ENOENT;
    }
  }
  if (progress) progress(files.size());
}

}  // namespace vorlex
