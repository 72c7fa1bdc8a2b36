// A deliberately literal, slow model of the analysis, to compare the real one
// against: entries really move through the slots along cycles, names are
// tested pairwise and blanked when taken, both orders are exchange sorts with
// full passes, and each group's block is searched for from the first staged
// line. The block search follows the group a staged line was written for, so
// a block holds exactly its own group's lines. Entry lines are written from
// the rows' own paths.
//
// Under a looser match mode the pairwise test compares the files' match keys
// (made one file at a time by MatchKey) and looks through every later slot,
// since matching names may begin with different letters.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "model/scan_request.h"
#include "tests/support/file_rows.h"

namespace vorlex::test {

struct LiteralResult {
  std::vector<std::string> report;  // every line
  std::int64_t last_line = 0;
  std::string file_total;
  std::string summary;
  std::int64_t examined = 0;  // last progress position of the grouping
};

// The analysis of the files of `rows` on the drive `drive_prefix`, grouped
// under `match`.
LiteralResult LiteralAnalysis(const std::string& drive_prefix, const std::vector<FileRow>& rows,
                              MatchMode match = {});

}  // namespace vorlex::test
