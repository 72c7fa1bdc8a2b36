/*
 * Builds a file table and its facts from rows given in walk order, each path absolute like
 * "/a/b.txt". Directories are made on demand by a recursive lambda that adds missing parents first
 * and remembers each path's index, with "" as the root at 0. A row whose directory was already
 * left earlier is rejected as out of order.
 */
#include "tests/support/file_rows.h"

#include <map>
#include <stdexcept>
#include <string_view>

namespace vorlex::test {

RowDrive DriveOf(const std::vector<FileRow>& rows) {
  FileTableBuilder builder;
  std::map<std::string, std::uint32_t, std::less<>> directories{{"", 0}};
  std::string current;  // the directory files are added to
  // Finds or makes the directory at `path` ("" for the root, "/a/b").
  auto directory = [&](auto& self, std::string_view path) -> std::uint32_t {
    if (auto it = directories.find(path); it != directories.end()) return it->second;
    const std::size_t slash = path.rfind('/');
    // For "/a/b", slash is 2, so the parent is "/a" and the name "b"; "/a" recurses to "", which
    // is found.
    const std::uint32_t parent = self(self, path.substr(0, slash));
    const std::uint32_t made = builder.AddDirectory(parent, path.substr(slash + 1));
    directories.emplace(std::string(path), made);
    return made;
  };
  for (const FileRow& row : rows) {
    const std::size_t slash = row.path.rfind('/');
    if (row.path.empty() || row.path[0] != '/' || slash == std::string::npos) {
      throw std::invalid_argument("a row's path must begin with /: " + row.path);
    }
    const std::string dir = row.path.substr(0, slash);
    if (dir != current) {
      if (directories.count(dir) != 0) throw std::invalid_argument("rows out of walk order: " + row.path);
      directory(directory, dir);
      current = dir;
    }
    builder.AddFile(std::string_view(row.path).substr(slash + 1), row.size, row.time);
  }
  RowDrive drive;
  drive.files = builder.Finish();
  drive.facts = builder.TakeFacts();
  return drive;
}

}  // namespace vorlex::test
