// What a report keeps of each grouped file, and the sum of their sizes.
#pragma once

#include "model/file_facts.h"
#include "model/number_text.h"

namespace vorlex {

// A sum of sizes in KB: files of up to 2^63 bytes, up to 2^32 of them,
// never overflow it.
using KilobyteSum = UInt128;

// A file of a group: its number, the directory that holds it, and the
// facts its line shows.
using Member = FactsOfFile;

}  // namespace vorlex
