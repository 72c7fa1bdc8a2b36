#include "walk/directory_search.h"

#include <algorithm>

namespace vorlex {

void DirectoryListing::Add(std::string_view name, std::int32_t attr, std::int64_t size,
                           std::int64_t time) {
  ListedEntry entry;
  entry.size = size;
  entry.time = time;
  entry.attr = attr;
  entry.name_offset = names.size();
  entry.name_length = static_cast<std::uint32_t>(name.size());
  names.append(name);
  names.push_back('\0');
  entries.push_back(entry);
}

void DirectoryListing::SortByName() {
  // string_view compares as unsigned bytes, a name that begins another
  // first, whatever order the file system keeps.
  const char* base = names.data();
  std::sort(entries.begin(), entries.end(), [base](const ListedEntry& a, const ListedEntry& b) {
    return std::string_view(base + a.name_offset, a.name_length) <
           std::string_view(base + b.name_offset, b.name_length);
  });
}

void SerialFor::Run(std::size_t count, std::size_t slice, const SliceBody& body) {
  slice = std::max<std::size_t>(slice, 1);
  for (std::size_t begin = 0; begin < count; begin += slice) {
    body(begin, std::min(count, begin + slice));
  }
}

}  // namespace vorlex
