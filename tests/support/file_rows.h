// A FileTable from a table of rows, as a walk would have recorded them.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "model/file_facts.h"
#include "model/file_table.h"

namespace vorlex::test {

struct FileRow {
  // The file's path below the root, "/"-separated, with a leading "/":
  // "/a.txt", "/Data/a.txt".
  std::string path;
  std::int64_t size = 0;  // bytes
  std::int64_t time = 0;  // seconds since 1970 UTC
};

// The table of `rows` and their facts. The rows must come in walk order:
// the files of one directory together, each directory after its parent.
// Missing parents are made as they are met. Throws std::invalid_argument for
// rows out of order.
struct RowDrive {
  FileTable files;
  StoredFacts facts;
};
RowDrive DriveOf(const std::vector<FileRow>& rows);

// The table alone.
inline FileTable FileTableOf(const std::vector<FileRow>& rows) { return DriveOf(rows).files; }

}  // namespace vorlex::test
