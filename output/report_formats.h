// The report written out for other programs: as its lines, as CSV, as JSON
// Lines or as NUL-ended paths.
//
//   Text    every line of the report (Report::ForEachLine), each followed by
//           "\n": what the page shows.
//   Csv     RFC 4180 with CRLF line ends: the header row
//           "group,name,path,size,kb,mtime", then one row per grouped file,
//           groups and files in the report's order. A field holding a comma,
//           a double quote, CR or LF is quoted, its quotes doubled; names and
//           paths keep their exact bytes.
//   Json    one JSON object per group, in the report's order, each on its own
//           line:
//             {"group":1,"name":"a.txt","same_size":false,"same_mtime":true,
//              "files":[{"path":"/d/a.txt","size":2048,"kb":3,
//                        "mtime":"2017-10-29T19:04:38+09:00"},...]}
//           "name" is the name of the group's first file. Every string is
//           valid UTF-8: a name or path that is not shows U+FFFD for each
//           byte that is not part of a well-formed sequence, and its exact
//           bytes follow in standard base64 under "name_b64" (right after
//           "name") or "path_b64" (right after "path").
//   Print0  the full path of every grouped file, each ended by a NUL byte.
//   Log     every line of the report, each followed by CR, LF and one space:
//           the bytes of a saved log (output/log_writer.h).
//
// When the report compared contents (Report::compared_contents), each
// member line of a copy class ends with its mark (" [=1]"); Csv appends the
// columns "copy" (the member's copy class within its group) and "xxh128"
// (the XXH3-128 of the whole file in hex, as xxhsum -H2 writes it), each
// empty where there is none; Json gives each file "copy" and "xxh128", null
// where there is none, and each group "copies", the number of its members
// that have a byte-identical namesake there (after "same_mtime").
//
// Without any group, Text and Log write the report's one line, Csv the
// header row alone, Json and Print0 nothing.
//
// Sizes are in bytes ("size") and in KB as the report counts them ("kb").
// A last-write time ("mtime") is ISO 8601 local time in the report's zone
// with the UTC offset that applies there: "2017-10-29T19:04:38+09:00",
// "+00:00" at UTC. An offset with seconds (local mean time of old dates)
// shows them ("+09:18:59"); a year outside 0..9999 takes a sign and keeps at
// least four digits ("+10000", "-0001"). A time the zone cannot convert is
// an empty field in Csv and null in Json.
#pragma once

#include <cstdio>

#include "analysis/report.h"

namespace vorlex {

enum class ReportFormat { Text, Csv, Json, Print0, Log };

// Writes `report` to `out` in `format` and flushes `out`. Returns false when
// a write failed (errno tells why); stops at the first failed write.
bool WriteReport(const Report& report, ReportFormat format, std::FILE* out);

// The same to a descriptor, in large writes. Returns 0 or the errno value
// of the first failed write.
int WriteReport(const Report& report, ReportFormat format, int fd);

}  // namespace vorlex
