// make_tree DIR [FILES] [SEED] [GROUPED]: builds a deterministic tree of FILES
// empty or sparse files (300000 by default) under DIR, for benchmarking the
// scan.
//
// The shape follows a real drive (Debian's /usr holds 8 files per directory):
// 4 to 16 files per directory, a few subdirectories each, trees down to
// eleven levels (so some files lie deeper than a scan records), ASCII and
// Japanese names, a spread of sizes and last-write times. About GROUPED
// percent of the files (8 by default) take a name that other files share;
// the rest have names of their own. The same arguments always give the same
// tree.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "bench_random.h"

namespace {

using Random = BenchRandom;

const char* const kExtensions[] = {".txt", ".jpg", ".dll", ".log", ".dat", ".h", ".cpp", ""};
const char* const kStems[] = {"readme", "Readme", "index", "setup", "photo", "data", "file",
                              "notes", "config", "module", "image", "report", "_build", "~tmp",
                              "01-track", "設定", "写真", "議事録", "Makefile", "main"};

constexpr std::size_t kStemCount = sizeof kStems / sizeof *kStems;
constexpr std::size_t kExtensionCount = sizeof kExtensions / sizeof *kExtensions;

// A name shared with other files (one of `pool` names, each taken about
// three times), or one of its own.
std::string FileName(Random& random, std::uint64_t grouped_percent, std::uint64_t pool,
                     std::uint64_t serial) {
  if (random.Below(100) < grouped_percent) {
    const std::uint64_t shared = random.Below(pool);
    std::string name = kStems[shared % kStemCount];
    name += "_" + std::to_string(shared);
    return name + kExtensions[shared % kExtensionCount];
  }
  std::string name = kStems[random.Below(kStemCount)];
  name += "-" + std::to_string(serial);  // unique: the serial is never repeated
  return name + kExtensions[random.Below(kExtensionCount)];
}

struct Builder {
  Random random;
  long files_left;
  std::uint64_t grouped_percent = 8;
  std::uint64_t pool = 1;
  long files_made = 0;
  long directories_made = 0;

  void Fail(const char* what, const std::string& name) {
    std::fprintf(stderr, "make_tree: %s '%s': %s\n", what, name.c_str(), std::strerror(errno));
    std::exit(1);
  }

  void MakeFile(int dir_fd, const std::string& name) {
    int fd = openat(dir_fd, name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    if (fd < 0) {
      if (errno == EEXIST || errno == EISDIR) return;
      Fail("cannot create", name);
    }
    // Sparse: the size shows in the report without writing data.
    std::uint64_t roll = random.Below(100);
    off_t size = roll < 20 ? 0 : roll < 90 ? static_cast<off_t>(random.Below(64 * 1024))
                                           : static_cast<off_t>(random.Below(64 * 1024 * 1024));
    if (size > 0 && ftruncate(fd, size) != 0) Fail("cannot size", name);
    // 1995 to 2025, whole seconds.
    struct timespec times[2];
    times[0].tv_sec = times[1].tv_sec = 788918400 + static_cast<time_t>(random.Below(946080000));
    times[0].tv_nsec = times[1].tv_nsec = 0;
    futimens(fd, times);
    close(fd);
    ++files_made;
    --files_left;
  }

  void Fill(int dir_fd, int depth) {
    long files = 4 + static_cast<long>(random.Below(13));
    for (long i = 0; i < files && files_left > 0; ++i) {
      MakeFile(dir_fd, FileName(random, grouped_percent, pool, static_cast<std::uint64_t>(files_made)));
    }
    if (depth >= 11) return;
    // Wide near the top, thinning out below: most directories lie four to
    // seven levels down, a few reach below the deepest level a scan records.
    long subdirectories = static_cast<long>(depth <= 2   ? 4 + random.Below(5)
                                            : depth <= 5 ? random.Below(4)
                                            : depth <= 8 ? random.Below(2) + (random.Below(4) == 0)
                                                         : random.Below(4) == 0);
    for (long i = 0; i < subdirectories && files_left > 0; ++i) {
      std::string name = "dir" + std::to_string(depth) + "_" + std::to_string(i);
      if (i % 17 == 3) name = "Program Files";
      if (mkdirat(dir_fd, name.c_str(), 0755) != 0 && errno != EEXIST) Fail("cannot make", name);
      int child = openat(dir_fd, name.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
      if (child < 0) Fail("cannot open", name);
      ++directories_made;
      Fill(child, depth + 1);
      close(child);
    }
  }
};

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2 || argc > 5) {
    std::fprintf(stderr, "usage: make_tree DIR [FILES] [SEED] [GROUPED]\n");
    return 2;
  }
  long files = argc > 2 ? std::atol(argv[2]) : 300000;
  std::uint64_t seed = argc > 3 ? std::strtoull(argv[3], nullptr, 10) : 1;
  std::uint64_t grouped = argc > 4 ? std::strtoull(argv[4], nullptr, 10) : 8;
  if (mkdir(argv[1], 0755) != 0 && errno != EEXIST) {
    std::perror("make_tree: mkdir");
    return 1;
  }
  int root = open(argv[1], O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (root < 0) {
    std::perror("make_tree: open");
    return 1;
  }
  Builder builder{Random{seed}, files, grouped};
  builder.pool = std::max<std::uint64_t>(1, static_cast<std::uint64_t>(files) * grouped / 300);
  // Keep adding top-level trees until the requested number of files exists.
  for (int round = 0; builder.files_left > 0; ++round) {
    std::string name = "top" + std::to_string(round);
    if (mkdirat(root, name.c_str(), 0755) != 0 && errno != EEXIST) builder.Fail("cannot make", name);
    int dir = openat(root, name.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir < 0) builder.Fail("cannot open", name);
    builder.Fill(dir, 1);
    close(dir);
  }
  close(root);
  std::printf("%ld files in %ld directories\n", builder.files_made, builder.directories_made);
  return 0;
}
