// FileIdentity: which file a name or path led to.
#pragma once

#include <cstdint>

namespace vorlex {

// Which file a path led to: its device and inode.
struct FileIdentity {
  std::uint64_t device = 0;
  std::uint64_t inode = 0;

  bool Known() const { return device != 0 || inode != 0; }
  bool operator==(const FileIdentity&) const = default;
};

// What a file's name led to when its facts were read. Its bytes are read
// later only while the name still leads to this same file.
struct FileOrigin {
  FileIdentity identity;
  // A regular file: not a link, fifo, socket, device or directory.
  bool regular = false;
};

}  // namespace vorlex
