// CopyVerdicts: which members of each group are byte-identical copies of
// each other, when a scan compares contents.
#pragma once

#include <cstdint>
#include <vector>

#include "model/file_contents.h"
#include "model/number_text.h"

namespace vorlex {

// What reading the contents found of one member.
struct CopyOfMember {
  // Its copy class within its group: 1, 2, ... in the order the group's
  // lines first show a member of each; 0 when no other member of the group
  // is byte-identical to it.
  std::uint32_t copy = 0;
  // `digest` is the XXH3-128 of the whole file (not only of a sample).
  bool hashed = false;
  Digest128 digest;
  // What its name led to when the scan read its facts (unknown where the
  // facts came from elsewhere): whoever acts on the member later checks
  // that its name still leads there.
  FileOrigin origin;
};

struct CopyVerdicts {
  // By member, in the report's order of members; empty when the contents
  // were not compared.
  std::vector<CopyOfMember> members;
  // Members that have a byte-identical namesake.
  std::uint64_t files_with_copy = 0;
  // KB (as the report counts them) that keeping one member of each copy
  // class and removing the others would free.
  UInt128 freed_kb = 0;
};

}  // namespace vorlex
