/*
 * Builds one shared string that holds the shown text of the prefix plus the directory path, once
 * for each directory that holds a member, and records where each directory's text starts and how
 * long it is. AppendEntryPath then appends that text, a slash and the file's shown name.
 */
#include "analysis/shown_paths.h"

#include <stdexcept>

#include "model/shown_text.h"

namespace vorlex {
namespace {

constexpr std::uint64_t kNotMade = ~std::uint64_t{0};

}  // namespace

ShownPaths::ShownPaths(const FileTable& files, std::string_view prefix,
                       std::span<const FactsOfFile> members)
    : refs_(files.directory_count(), kNotMade) {
  std::string path;
  for (const FactsOfFile& member : members) {
    std::uint64_t& ref = refs_[member.directory];
    if (ref != kNotMade) continue;
    const std::size_t start = text_.size();
    AppendShown(text_, prefix);
    path.clear();
    files.AppendDirectoryPath(member.directory, path);
    AppendShown(text_, path);
    const std::size_t length = text_.size() - start;
    // A path of 16 MiB would take 65,000 levels of the longest names.
    if (length > 0xFFFFFF) throw std::length_error("a directory's path is too long to show");
    // Packs the start above bit 24 and the length in the low 24 bits; for example, start 100 and
    // length 5 give 1677721605.
    ref = std::uint64_t{start} << 24 | length;
  }
  text_.shrink_to_fit();
}

void ShownPaths::AppendEntryPath(std::string& out, const FileTable& files,
                                 const FactsOfFile& member) const {
  out += Of(member.directory);
  out.push_back('/');
  AppendShown(out, files.Name(member.file));
}

}  // namespace vorlex
