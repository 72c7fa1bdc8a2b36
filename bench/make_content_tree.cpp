// make_content_tree DIR [SEED] [--same-size-free]: builds a deterministic
// tree of real file contents under DIR (about 1 GB), for benchmarking the
// verdict on which namesakes are byte-identical copies.
//
// About 2,200 names are shared, each by 2 to 5 files in different
// directories of a tree four levels deep (about ten files per directory);
// their sizes are log-uniform from 0 to 2 MiB. Each name's group is one of
// six kinds, in equal shares:
//   - copies: every member holds the same bytes;
//   - half copies: half the members (at least two) are copies, each of the
//     others differs from them in one byte somewhere in the file;
//   - last byte: one size, the members differ only in their last byte;
//   - first byte: one size, the members differ only in their first byte;
//   - sizes: every member has a size of its own (each one a prefix of the
//     same bytes, so only the size tells them apart);
//   - empty: every member is empty.
// 20,000 more files, of a few KB each, have names of their own. Contents
// are pseudo-random bytes. With --same-size-free every group is of the
// "sizes" kind: no two namesakes share a size, so no verdict needs a byte
// of content.
//
// The truth goes to DIR.truth, beside DIR: one line per grouped file,
//   <name> TAB <class> TAB <path relative to DIR>
// where members of one group with the same nonzero class are byte-identical
// and class 0 marks a member identical to no namesake (empty files are
// copies of each other). The same arguments always give the same tree.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "bench_random.h"

namespace {

using Random = BenchRandom;

constexpr int kSharedNames = 2200;
constexpr int kOwnNames = 20000;
constexpr std::size_t kMaxSize = 2 * 1024 * 1024;
constexpr std::size_t kMaxOwnSize = 8 * 1024;

enum class Kind { kCopies, kHalfCopies, kLastByte, kFirstByte, kSizes, kEmpty };
constexpr int kKindCount = 6;

const char* const kExtensions[] = {".jpg", ".pdf", ".mp3", ".dat", ".zip", ".txt"};

[[noreturn]] void Fail(const char* what, const std::string& name) {
  std::fprintf(stderr, "make_content_tree: %s '%s': %s\n", what, name.c_str(), std::strerror(errno));
  std::exit(1);
}

struct Builder {
  Random random{1};
  int root_fd = -1;
  std::vector<std::string> directories;  // relative to the root
  std::vector<unsigned char> buffer = std::vector<unsigned char>(kMaxSize);
  std::FILE* truth = nullptr;
  long files_made = 0;
  std::uint64_t bytes_made = 0;

  // 0 to kMaxSize bytes, the logarithm uniform (so 0 about one time in 15).
  std::size_t LogUniformSize() {
    double size = std::exp(random.Unit() * std::log(static_cast<double>(kMaxSize) + 1)) - 1;
    return std::min(kMaxSize, static_cast<std::size_t>(size));
  }

  // The first `size` bytes of the buffer, fresh pseudo-random ones.
  void FillBuffer(std::size_t size) {
    Random bytes{random.Next()};
    for (std::size_t at = 0; at < size; at += 8) {
      std::uint64_t word = bytes.Next();
      std::memcpy(&buffer[at], &word, std::min<std::size_t>(8, size - at));
    }
  }

  void MakeDirectories(const std::string& path, int depth) {
    if (mkdirat(root_fd, path.c_str(), 0755) != 0 && errno != EEXIST) Fail("cannot make", path);
    directories.push_back(path);
    if (depth == 4) return;
    // Six below each of the ten at the top and below theirs, then zero to
    // twelve.
    int children = depth < 3 ? 6 : static_cast<int>(random.Below(13));
    for (int i = 0; i < children; ++i) {
      MakeDirectories(path + "/d" + std::to_string(depth + 1) + "_" + std::to_string(i), depth + 1);
    }
  }

  // Writes the buffer's first `size` bytes as DIR/directory/name.
  void WriteFile(const std::string& directory, const std::string& name, std::size_t size) {
    std::string path = directory + "/" + name;
    int file = openat(root_fd, path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (file < 0) Fail("cannot create", path);
    for (std::size_t done = 0; done < size;) {
      ssize_t written = write(file, buffer.data() + done, size - done);
      if (written < 0) {
        if (errno == EINTR) continue;
        Fail("cannot write", path);
      }
      done += static_cast<std::size_t>(written);
    }
    if (close(file) != 0) Fail("cannot close", path);
    ++files_made;
    bytes_made += size;
  }

  void WriteMember(const std::string& name, const std::string& directory, int klass, std::size_t size) {
    WriteFile(directory, name, size);
    std::fprintf(truth, "%s\t%d\t%s/%s\n", name.c_str(), klass, directory.c_str(), name.c_str());
  }

  // `count` different directories for one group's members.
  std::vector<std::string> PickDirectories(int count) {
    std::vector<std::string> picked;
    while (static_cast<int>(picked.size()) < count) {
      const std::string& directory = directories[random.Below(directories.size())];
      if (std::ranges::count(picked, directory) == 0) picked.push_back(directory);
    }
    return picked;
  }

  void MakeGroup(int serial, Kind kind) {
    std::string name = "shared" + std::to_string(serial) + kExtensions[serial % 6];
    int members = 2 + static_cast<int>(random.Below(4));
    // Half copies need a member that differs beside two copies.
    if (kind == Kind::kHalfCopies) members = std::max(members, 3);
    std::vector<std::string> places = PickDirectories(members);

    if (kind == Kind::kSizes) {
      std::vector<std::size_t> sizes;
      while (static_cast<int>(sizes.size()) < members) {
        std::size_t size = LogUniformSize();
        if (std::ranges::count(sizes, size) == 0) sizes.push_back(size);
      }
      FillBuffer(*std::max_element(sizes.begin(), sizes.end()));
      for (int i = 0; i < members; ++i) WriteMember(name, places[i], 0, sizes[i]);
      return;
    }

    // Every other kind shares one size; those that tell members apart by a
    // byte need at least one.
    std::size_t size = kind == Kind::kEmpty ? 0 : LogUniformSize();
    if (kind != Kind::kCopies && kind != Kind::kEmpty) size = std::max<std::size_t>(size, 1);
    FillBuffer(size);
    const int copies = std::max(2, members / 2);
    const std::size_t middle = size > 0 ? random.Below(size) : 0;
    for (int i = 0; i < members; ++i) {
      // Member i changes one byte by XOR with i (nothing for member 0), so
      // the changed members differ from each other too.
      std::size_t changed = 0;
      int klass = 0;
      switch (kind) {
        case Kind::kCopies:
        case Kind::kEmpty: klass = 1; break;
        case Kind::kHalfCopies:
          if (i < copies) klass = 1;
          else changed = middle;
          break;
        case Kind::kLastByte: changed = size - 1; break;
        case Kind::kFirstByte: changed = 0; break;
        case Kind::kSizes: break;
      }
      const unsigned char flip = klass == 1 ? 0 : static_cast<unsigned char>(i);
      if (size > 0) buffer[changed] ^= flip;
      WriteMember(name, places[i], klass, size);
      if (size > 0) buffer[changed] ^= flip;
    }
  }

  void MakeOwnFile(int serial) {
    std::size_t size = random.Below(kMaxOwnSize + 1);
    FillBuffer(size);
    WriteFile(directories[random.Below(directories.size())],
              "own" + std::to_string(serial) + kExtensions[serial % 6], size);
  }
};

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string> arguments;
  bool same_size_free = false;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--same-size-free") == 0) same_size_free = true;
    else arguments.emplace_back(argv[i]);
  }
  if (arguments.empty() || arguments.size() > 2) {
    std::fprintf(stderr, "usage: make_content_tree DIR [SEED] [--same-size-free]\n");
    return 2;
  }
  const std::string dir = arguments[0];
  std::uint64_t seed = arguments.size() > 1 ? std::strtoull(arguments[1].c_str(), nullptr, 10) : 1;
  if (mkdir(dir.c_str(), 0755) != 0 && errno != EEXIST) Fail("cannot make", dir);
  int root = open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (root < 0) Fail("cannot open", dir);
  std::string truth_path = dir;
  while (truth_path.size() > 1 && truth_path.back() == '/') truth_path.pop_back();
  truth_path += ".truth";
  std::FILE* truth = std::fopen(truth_path.c_str(), "w");
  if (truth == nullptr) Fail("cannot create", truth_path);

  Builder builder;
  builder.random = Random{seed};
  builder.root_fd = root;
  builder.truth = truth;
  for (int i = 0; i < 10; ++i) builder.MakeDirectories("d1_" + std::to_string(i), 1);
  // Groups and files of their own interleaved, so every directory holds both.
  for (int i = 0, own = 0; i < kSharedNames; ++i) {
    Kind kind = same_size_free ? Kind::kSizes : static_cast<Kind>(i % kKindCount);
    builder.MakeGroup(i, kind);
    for (; own < (i + 1) * kOwnNames / kSharedNames; ++own) builder.MakeOwnFile(own);
  }
  if (std::fclose(truth) != 0) Fail("cannot write", truth_path);
  close(root);
  std::printf("%ld files in %zu directories, %.2f GB\n", builder.files_made,
              builder.directories.size(), static_cast<double>(builder.bytes_made) / 1e9);
  return 0;
}
