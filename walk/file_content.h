// Reading a file's bytes for its digest, on Linux.
#pragma once

#include "walk/directory_search.h"

namespace vorlex {

// Digests the entry `name` of the directory descriptor `dir` as `request`
// asks: looks at the name first (no link, nothing but a regular file, the
// file the scan saw), opens it without following a link and without
// waiting (a fifo or device put there since is never read), checks the
// opened file again, reads it in `reader`'s buffer (sequentially, without
// touching its access time where the kernel lets us) and checks after the
// read that nothing changed meanwhile. The answer goes into `request`.
void ReadFileContent(int dir, const char* name, ContentRequest& request, ContentReader& reader);

}  // namespace vorlex
