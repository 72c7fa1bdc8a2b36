// uring_calls_bench TREE [RUNS [cold]]: what the scan's system calls cost on
// TREE, one by one against batched through io_uring (liburing).
//
// First, untimed, the tree is walked as the scan walks it (directories
// listed down to nine levels below the root, hidden ones not entered) and
// its namesakes found (names that occur twice or more). Then each variant
// runs RUNS times (7 by default), the variants taking turns so that each
// sees the machine as the others do:
//
//   facts   the namesakes' statx, relative to their directories' handles
//           (opened beforehand, untimed, a few thousand at a time): one
//           statx each, or IORING_OP_STATX submitted in batches of 8, 32,
//           128, with IOSQE_ASYNC, with SQPOLL, with the ring's workers
//           capped at one; on two threads (and eight, cold);
//   reopen  the namesakes' directories opened again from the root by their
//           paths and closed, as the facts are read for directories the
//           walk could not keep: openat2 + close each, or OPENAT2 and CLOSE
//           batched; and statx by the whole path from the root, no open;
//   walk    the walk's calls alone, depth first: openat2, getdents64, close
//           per directory, or the opens and closes batched (getdents64 has
//           no io_uring op); the walk with each directory's namesakes (or
//           all its files) statx'd right after it is listed;
//   floor   a call that does nothing (getppid) against a ring's NOP.
//
// "cold" (as root) drops the page cache, dentries and inodes before every
// run, and runs only the variants that could overlap waiting for the disk.
//
// Prints, for each variant, its calls, the median wall time with the least
// and most of the runs, calls per second, and the median CPU time of the
// whole process (the ring's kernel workers and SQPOLL thread are threads of
// the process, so their time counts).
#include <dirent.h>
#include <fcntl.h>
#include <liburing.h>
#include <linux/openat2.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/utsname.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <limits>
#include <memory>
#include <string>
#include <string_view>
#include <thread>
#include <unordered_map>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

constexpr int kMaxDepth = 9;  // directories listed down to this depth below the root
constexpr std::size_t kDirentBuffer = 256 * 1024;
constexpr std::int64_t kExt4End = std::numeric_limits<std::int64_t>::max();
constexpr unsigned kStatxMask = STATX_TYPE | STATX_INO | STATX_SIZE | STATX_MTIME;
constexpr int kStatxFlags = AT_SYMLINK_NOFOLLOW | AT_NO_AUTOMOUNT;
// Directory handles open at once while the facts are read; below any usual
// descriptor limit.
constexpr std::size_t kChunkDirs = 4096;

[[noreturn]] void Fail(const char* what, int error) {
  std::fprintf(stderr, "uring_calls_bench: %s: %s\n", what, std::strerror(error));
  std::exit(1);
}

open_how WalkHow() {
  open_how how{};
  how.flags = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;
  how.resolve = RESOLVE_BENEATH | RESOLVE_NO_SYMLINKS | RESOLVE_NO_MAGICLINKS | RESOLVE_NO_XDEV;
  return how;
}

int OpenAt2(int parent, const char* path) {
  open_how how = WalkHow();
  const long fd = syscall(SYS_openat2, parent, path, &how, sizeof how);
  return fd < 0 ? -errno : static_cast<int>(fd);
}

struct Dir {
  std::uint32_t parent = 0;
  int depth = 0;
  std::string name;  // relative to the parent
  std::string path;  // relative to the root
  std::vector<std::string> files;
  std::vector<std::string> namesakes;
  std::vector<std::uint32_t> children;  // the directories entered below it
};

struct Tree {
  int root = -1;
  std::vector<Dir> dirs;  // in walk order, the root first
  std::size_t files = 0;
  std::size_t namesakes = 0;
};

// Reads the names of `fd`, files into `files`, directories to enter into
// `subdirs`; returns the getdents64 calls made.
int ReadDir(int fd, char* buffer, std::vector<std::string>* files, std::vector<std::string>* subdirs) {
  int calls = 0;
  for (;;) {
    const long got = syscall(SYS_getdents64, fd, buffer, kDirentBuffer);
    ++calls;
    if (got < 0) Fail("getdents64", errno);
    if (got == 0) return calls;
    std::int64_t last = 0;
    for (long at = 0; at < got;) {
      const char* record = buffer + at;
      unsigned short reclen = 0;
      std::memcpy(&reclen, record + 16, sizeof reclen);
      std::memcpy(&last, record + 8, sizeof last);
      const char* name = record + 19;
      const auto type = static_cast<unsigned char>(record[18]);
      at += reclen;
      if (name[0] == '.' && (name[1] == 0 || (name[1] == '.' && name[2] == 0))) continue;
      if (type == DT_DIR) {
        if (subdirs != nullptr && name[0] != '.') subdirs->emplace_back(name);
      } else if (files != nullptr) {
        files->emplace_back(name);
      }
    }
    if (last == kExt4End) return calls;  // ext4's last batch
  }
}

Tree LoadTree(const char* path) {
  Tree tree;
  tree.root = open(path, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (tree.root < 0) Fail(path, errno);
  auto buffer = std::make_unique<char[]>(kDirentBuffer);
  tree.dirs.emplace_back();
  std::vector<std::pair<std::uint32_t, int>> stack{{0, dup(tree.root)}};
  while (!stack.empty()) {
    auto [index, fd] = stack.back();
    stack.pop_back();
    std::vector<std::string> subdirs;
    ReadDir(fd, buffer.get(), &tree.dirs[index].files, &subdirs);
    if (tree.dirs[index].depth < kMaxDepth) {
      std::sort(subdirs.rbegin(), subdirs.rend());
      for (std::string& sub : subdirs) {
        const int child = OpenAt2(fd, sub.c_str());
        if (child < 0) continue;
        Dir dir;
        dir.parent = index;
        dir.depth = tree.dirs[index].depth + 1;
        dir.path = tree.dirs[index].path.empty() ? sub : tree.dirs[index].path + "/" + sub;
        dir.name = std::move(sub);
        const auto child_index = static_cast<std::uint32_t>(tree.dirs.size());
        tree.dirs[index].children.push_back(child_index);
        stack.emplace_back(child_index, child);
        tree.dirs.push_back(std::move(dir));
      }
    }
    close(fd);
  }
  std::unordered_map<std::string_view, int> count;
  for (const Dir& dir : tree.dirs) {
    for (const std::string& file : dir.files) ++count[file];
  }
  for (Dir& dir : tree.dirs) {
    tree.files += dir.files.size();
    for (const std::string& file : dir.files) {
      if (count[file] > 1) dir.namesakes.push_back(file);
    }
    tree.namesakes += dir.namesakes.size();
  }
  return tree;
}

// One timed measurement: wall and process CPU in seconds.
struct Sample {
  double wall = 0;
  double cpu = 0;
};

double ProcessCpu() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
         static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) * 1e-6;
}

// Times `body`, adding to `sample`.
template <typename Body>
void Time(Sample& sample, Body&& body) {
  const double cpu = ProcessCpu();
  const auto start = Clock::now();
  body();
  sample.wall += std::chrono::duration<double>(Clock::now() - start).count();
  sample.cpu += ProcessCpu() - cpu;
}

// A ring for the variants that batch; `flags` its setup flags.
struct Ring {
  io_uring ring{};
  bool ok = false;
  explicit Ring(unsigned flags, unsigned entries = 256, unsigned max_workers = 0) {
    io_uring_params params{};
    params.flags = flags;
    if (flags & IORING_SETUP_SQPOLL) params.sq_thread_idle = 50;  // ms
    const int error = io_uring_queue_init_params(entries, &ring, &params);
    if (error < 0) Fail("io_uring_queue_init_params", -error);
    ok = true;
    if (max_workers != 0) {
      unsigned counts[2] = {max_workers, max_workers};
      io_uring_register_iowq_max_workers(&ring, counts);
    }
  }
  ~Ring() {
    if (ok) io_uring_queue_exit(&ring);
  }
  Ring(const Ring&) = delete;
  Ring& operator=(const Ring&) = delete;
  io_uring_sqe* Sqe() {
    io_uring_sqe* sqe = io_uring_get_sqe(&ring);
    if (sqe == nullptr) Fail("io_uring_get_sqe", EBUSY);
    return sqe;
  }
  // Submits what is queued and waits for `count` completions, giving each
  // to `done(user_data, res)`.
  template <typename Done>
  void SubmitAndReap(unsigned count, Done&& done) {
    int error = io_uring_submit_and_wait(&ring, count);
    if (error < 0) Fail("io_uring_submit_and_wait", -error);
    unsigned reaped = 0;
    while (reaped < count) {
      io_uring_cqe* cqe = nullptr;
      error = io_uring_wait_cqe(&ring, &cqe);
      if (error < 0) Fail("io_uring_wait_cqe", -error);
      unsigned head = 0;
      unsigned seen = 0;
      io_uring_for_each_cqe(&ring, head, cqe) {
        done(cqe->user_data, cqe->res);
        ++seen;
      }
      io_uring_cq_advance(&ring, seen);
      reaped += seen;
    }
  }
};

// The namesakes' (directory, name) pairs of a chunk of directories.
struct Item {
  int fd;
  const char* name;
};

// Opens the handles of the namesakes' directories a chunk at a time
// (untimed) and gives each chunk's items to `body`.
template <typename Body>
void ForEachChunk(const Tree& tree, Body&& body) {
  std::vector<int> fds;
  std::vector<Item> items;
  std::size_t next = 0;
  while (next < tree.dirs.size()) {
    fds.clear();
    items.clear();
    for (; next < tree.dirs.size() && fds.size() < kChunkDirs; ++next) {
      const Dir& dir = tree.dirs[next];
      if (dir.namesakes.empty()) continue;
      const int fd = next == 0 ? dup(tree.root) : OpenAt2(tree.root, dir.path.c_str());
      if (fd < 0) Fail("open", -fd);
      fds.push_back(fd);
      for (const std::string& name : dir.namesakes) items.push_back({fd, name.c_str()});
    }
    body(items);
    for (const int fd : fds) close(fd);
  }
}

std::size_t g_errors = 0;  // failed calls, told at the end: none expected

void StatxEach(const std::vector<Item>& items, std::size_t begin, std::size_t end) {
  struct statx st {};
  for (std::size_t i = begin; i < end; ++i) {
    if (statx(items[i].fd, items[i].name, kStatxFlags, kStatxMask, &st) != 0) ++g_errors;
  }
}

void StatxBatched(Ring& ring, const std::vector<Item>& items, std::size_t begin, std::size_t end,
                  unsigned batch, unsigned sqe_flags) {
  std::vector<struct statx> out(batch);
  for (std::size_t i = begin; i < end;) {
    unsigned n = 0;
    for (; n < batch && i < end; ++n, ++i) {
      io_uring_sqe* sqe = ring.Sqe();
      io_uring_prep_statx(sqe, items[i].fd, items[i].name, kStatxFlags, kStatxMask, &out[n]);
      sqe->flags |= static_cast<std::uint8_t>(sqe_flags);
    }
    ring.SubmitAndReap(n, [](std::uint64_t, int res) { g_errors += res < 0; });
  }
}

// The ring's kernel workers are threads of this process named iou-wrk-*
// (an SQPOLL thread iou-sqp-*): the most seen after a chunk of STATX.
std::size_t g_workers = 0;

void CountWorkers() {
  std::size_t workers = 0;
  if (DIR* tasks = opendir("/proc/self/task")) {
    while (const dirent* task = readdir(tasks)) {
      const std::string path = std::string("/proc/self/task/") + task->d_name + "/comm";
      if (std::FILE* f = std::fopen(path.c_str(), "r")) {
        char comm[64] = {};
        if (std::fgets(comm, sizeof comm, f) != nullptr && std::strncmp(comm, "iou-wrk", 7) == 0) ++workers;
        std::fclose(f);
      }
    }
    closedir(tasks);
  }
  g_workers = std::max(g_workers, workers);
}

void DropCaches() {
  sync();
  const int fd = open("/proc/sys/vm/drop_caches", O_WRONLY | O_CLOEXEC);
  if (fd < 0 || write(fd, "3", 1) != 1) Fail("/proc/sys/vm/drop_caches (needs root)", errno);
  close(fd);
}

struct Variant {
  std::string group;
  std::string name;
  std::function<void(const Tree&, Sample&)> run;
  std::size_t calls = 0;  // the calls (or operations) one run makes
  std::vector<Sample> samples;
};

// The walk's calls: openat2, getdents64, close per directory, depth first
// as the walk goes (which directories are entered comes from the loaded
// tree, so only the calls are timed); each directory's namesakes (or all its
// files) statx'd right after it is listed when `stat` says so.
enum class WalkStat { None, Namesakes, All };

void WalkSync(const Tree& tree, WalkStat stat) {
  auto buffer = std::make_unique<char[]>(kDirentBuffer);
  std::vector<std::pair<std::uint32_t, int>> stack{{0, dup(tree.root)}};
  struct statx st {};
  while (!stack.empty()) {
    const auto [index, fd] = stack.back();
    stack.pop_back();
    ReadDir(fd, buffer.get(), nullptr, nullptr);
    const Dir& dir = tree.dirs[index];
    if (stat != WalkStat::None) {
      for (const std::string& name : stat == WalkStat::All ? dir.files : dir.namesakes) {
        if (statx(fd, name.c_str(), kStatxFlags, kStatxMask, &st) != 0) ++g_errors;
      }
    }
    for (const std::uint32_t child : dir.children) {
      const int child_fd = OpenAt2(fd, tree.dirs[child].name.c_str());
      if (child_fd < 0) {
        ++g_errors;
        continue;
      }
      stack.emplace_back(child, child_fd);
    }
    close(fd);
  }
}

// The same walk with the opens and closes batched: directories whose handles
// are open are listed one by one and their children's OPENAT2 queued; once
// `batch` are queued or nothing is left to list, they are submitted together
// with the CLOSE of the directories listed in the batch before (whose
// children are open by then), so each submit carries opens and closes.
void WalkBatched(const Tree& tree, unsigned batch, unsigned ring_flags) {
  Ring ring(ring_flags, 4 * batch + 64);
  auto buffer = std::make_unique<char[]>(kDirentBuffer);
  std::vector<std::pair<std::uint32_t, int>> stack{{0, dup(tree.root)}};
  std::vector<int> listed;  // handles to close in the next submit
  const open_how how = WalkHow();
  unsigned queued = 0;
  constexpr std::uint64_t kClose = std::uint64_t{1} << 63;
  while (!stack.empty() || queued != 0 || !listed.empty()) {
    if (!stack.empty()) {
      const auto [index, fd] = stack.back();
      stack.pop_back();
      ReadDir(fd, buffer.get(), nullptr, nullptr);
      for (const std::uint32_t child : tree.dirs[index].children) {
        io_uring_sqe* sqe = ring.Sqe();
        // liburing 2.3 takes the open_how as mutable.
        io_uring_prep_openat2(sqe, fd, tree.dirs[child].name.c_str(), const_cast<open_how*>(&how));
        io_uring_sqe_set_data64(sqe, child);
        ++queued;
      }
      listed.push_back(fd);
      if (queued < batch && !stack.empty()) continue;
    }
    std::vector<int> closing;
    closing.swap(listed);
    ring.SubmitAndReap(queued, [&](std::uint64_t data, int res) {
      if (res < 0) {
        ++g_errors;
      } else if (data != kClose) {
        stack.emplace_back(static_cast<std::uint32_t>(data), res);
      }
    });
    queued = 0;
    for (const int fd : closing) {
      io_uring_sqe* sqe = ring.Sqe();
      io_uring_prep_close(sqe, fd);
      io_uring_sqe_set_data64(sqe, kClose);
      ++queued;
    }
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: uring_calls_bench TREE [RUNS [cold]]\n");
    return 2;
  }
  const int runs = argc > 2 ? std::atoi(argv[2]) : 7;
  const bool cold = argc > 3 && std::strcmp(argv[3], "cold") == 0;
  if (runs < 1 || (argc > 3 && !cold)) return 2;
  // The namesakes' directories are opened a chunk at a time; the walk holds
  // a handle for each directory on its stack.
  rlimit limit{};
  if (getrlimit(RLIMIT_NOFILE, &limit) == 0 && limit.rlim_cur < limit.rlim_max) {
    limit.rlim_cur = limit.rlim_max;
    setrlimit(RLIMIT_NOFILE, &limit);
  }
  const Tree tree = LoadTree(argv[1]);
  std::size_t with_namesakes = 0;
  for (const Dir& dir : tree.dirs) with_namesakes += !dir.namesakes.empty();
  utsname uts{};
  uname(&uts);
  {
    io_uring_probe* probe = io_uring_get_probe();
    std::printf("kernel %s; io_uring %s; STATX %s, OPENAT2 %s, CLOSE %s\n", uts.release,
                probe != nullptr ? "available" : "NOT available",
                probe != nullptr && io_uring_opcode_supported(probe, IORING_OP_STATX) ? "yes" : "no",
                probe != nullptr && io_uring_opcode_supported(probe, IORING_OP_OPENAT2) ? "yes" : "no",
                probe != nullptr && io_uring_opcode_supported(probe, IORING_OP_CLOSE) ? "yes" : "no");
    if (probe == nullptr) return 1;
    io_uring_free_probe(probe);
  }
  std::printf("tree: %zu directories listed, %zu files, %zu namesakes in %zu directories; %d runs each\n",
              tree.dirs.size(), tree.files, tree.namesakes, with_namesakes, runs);

  std::vector<Variant> variants;
  const std::size_t namesakes = tree.namesakes;
  const std::size_t dirs = tree.dirs.size();
  // facts
  variants.push_back({"facts", "statx each", [](const Tree& t, Sample& s) {
                        ForEachChunk(t, [&](const std::vector<Item>& items) {
                          Time(s, [&] { StatxEach(items, 0, items.size()); });
                        });
                      }, namesakes, {}});
  for (const unsigned batch : {8u, 32u, 128u}) {
    variants.push_back({"facts", "uring STATX, " + std::to_string(batch) + " a submit",
                        [batch](const Tree& t, Sample& s) {
                          Ring ring(0);
                          ForEachChunk(t, [&](const std::vector<Item>& items) {
                            Time(s, [&] { StatxBatched(ring, items, 0, items.size(), batch, 0); });
                            CountWorkers();
                          });
                        }, namesakes, {}});
  }
  variants.push_back({"facts", "uring STATX, 32, IOSQE_ASYNC", [](const Tree& t, Sample& s) {
                        Ring ring(0);
                        ForEachChunk(t, [&](const std::vector<Item>& items) {
                          Time(s, [&] { StatxBatched(ring, items, 0, items.size(), 32, IOSQE_ASYNC); });
                          CountWorkers();
                        });
                      }, namesakes, {}});
  variants.push_back({"facts", "uring STATX, 32, 1 worker", [](const Tree& t, Sample& s) {
                        Ring ring(0, 256, 1);
                        ForEachChunk(t, [&](const std::vector<Item>& items) {
                          Time(s, [&] { StatxBatched(ring, items, 0, items.size(), 32, 0); });
                        });
                      }, namesakes, {}});
  variants.push_back({"facts", "uring STATX, 128, SQPOLL", [](const Tree& t, Sample& s) {
                        Ring ring(IORING_SETUP_SQPOLL);
                        ForEachChunk(t, [&](const std::vector<Item>& items) {
                          Time(s, [&] { StatxBatched(ring, items, 0, items.size(), 128, 0); });
                        });
                      }, namesakes, {}});
  variants.push_back({"facts", "statx each, 2 threads", [](const Tree& t, Sample& s) {
                        ForEachChunk(t, [&](const std::vector<Item>& items) {
                          Time(s, [&] {
                            std::thread other([&] { StatxEach(items, items.size() / 2, items.size()); });
                            StatxEach(items, 0, items.size() / 2);
                            other.join();
                          });
                        });
                      }, namesakes, {}});
  variants.push_back({"facts", "statx each, 8 threads", [](const Tree& t, Sample& s) {
                        ForEachChunk(t, [&](const std::vector<Item>& items) {
                          Time(s, [&] {
                            std::vector<std::thread> others;
                            for (std::size_t k = 1; k < 8; ++k) {
                              others.emplace_back([&items, k] {
                                StatxEach(items, items.size() * k / 8, items.size() * (k + 1) / 8);
                              });
                            }
                            StatxEach(items, 0, items.size() / 8);
                            for (std::thread& other : others) other.join();
                          });
                        });
                      }, namesakes, {}});
  variants.push_back({"facts", "uring STATX, 32, 2 threads", [](const Tree& t, Sample& s) {
                        Ring mine(0);
                        Ring theirs(0);
                        ForEachChunk(t, [&](const std::vector<Item>& items) {
                          Time(s, [&] {
                            std::thread other([&] {
                              StatxBatched(theirs, items, items.size() / 2, items.size(), 32, 0);
                            });
                            StatxBatched(mine, items, 0, items.size() / 2, 32, 0);
                            other.join();
                          });
                        });
                      }, namesakes, {}});
  // reopen
  variants.push_back({"reopen", "openat2 by path + close, each", [](const Tree& t, Sample& s) {
                        Time(s, [&] {
                          for (std::size_t d = 1; d < t.dirs.size(); ++d) {
                            if (t.dirs[d].namesakes.empty()) continue;
                            const int fd = OpenAt2(t.root, t.dirs[d].path.c_str());
                            if (fd < 0) ++g_errors; else close(fd);
                          }
                        });
                      }, 2 * (with_namesakes - 1), {}});
  variants.push_back({"reopen", "uring OPENAT2 + CLOSE, 32 a submit", [](const Tree& t, Sample& s) {
                        Ring ring(0);
                        const open_how how = WalkHow();
                        std::vector<int> fds;
                        Time(s, [&] {
                          std::size_t d = 1;
                          while (d < t.dirs.size()) {
                            unsigned n = 0;
                            for (; n < 32 && d < t.dirs.size(); ++d) {
                              if (t.dirs[d].namesakes.empty()) continue;
                              io_uring_prep_openat2(ring.Sqe(), t.root, t.dirs[d].path.c_str(),
                                                    const_cast<open_how*>(&how));
                              ++n;
                            }
                            fds.clear();
                            ring.SubmitAndReap(n, [&](std::uint64_t, int res) {
                              if (res < 0) ++g_errors; else fds.push_back(res);
                            });
                            for (const int fd : fds) io_uring_prep_close(ring.Sqe(), fd);
                            ring.SubmitAndReap(static_cast<unsigned>(fds.size()), [](std::uint64_t, int res) {
                              g_errors += res < 0;
                            });
                          }
                        });
                      }, 2 * (with_namesakes - 1), {}});
  variants.push_back({"reopen", "statx by whole path, no open", [](const Tree& t, Sample& s) {
                        std::string path;
                        struct statx st {};
                        Time(s, [&] {
                          for (std::size_t d = 1; d < t.dirs.size(); ++d) {
                            for (const std::string& name : t.dirs[d].namesakes) {
                              path.assign(t.dirs[d].path).append("/").append(name);
                              if (statx(t.root, path.c_str(), kStatxFlags, kStatxMask, &st) != 0) ++g_errors;
                            }
                          }
                        });
                      }, namesakes - tree.dirs[0].namesakes.size(), {}});
  // walk
  variants.push_back({"walk", "openat2, getdents64, close each", [](const Tree& t, Sample& s) {
                        Time(s, [&] { WalkSync(t, WalkStat::None); });
                      }, 3 * dirs, {}});
  for (const unsigned batch : {8u, 32u, 128u}) {
    variants.push_back({"walk", "uring OPENAT2 + CLOSE, " + std::to_string(batch) + " a submit",
                        [batch](const Tree& t, Sample& s) { Time(s, [&] { WalkBatched(t, batch, 0); }); },
                        3 * dirs, {}});
  }
  variants.push_back({"walk", "+ namesakes' statx at listing", [](const Tree& t, Sample& s) {
                        Time(s, [&] { WalkSync(t, WalkStat::Namesakes); });
                      }, 3 * dirs + namesakes, {}});
  variants.push_back({"walk", "+ every file's statx at listing", [](const Tree& t, Sample& s) {
                        Time(s, [&] { WalkSync(t, WalkStat::All); });
                      }, 3 * dirs + tree.files, {}});

  // floor: what a call costs before it does anything, and a ring's
  // operation that does nothing.
  constexpr std::size_t kFloorCalls = 100000;
  variants.push_back({"floor", "getppid each", [](const Tree&, Sample& s) {
                        Time(s, [&] {
                          for (std::size_t i = 0; i < kFloorCalls; ++i) syscall(SYS_getppid);
                        });
                      }, kFloorCalls, {}});
  variants.push_back({"floor", "uring NOP, 128 a submit", [](const Tree&, Sample& s) {
                        Ring ring(0);
                        Time(s, [&] {
                          for (std::size_t i = 0; i < kFloorCalls; i += 128) {
                            for (unsigned n = 0; n < 128; ++n) io_uring_prep_nop(ring.Sqe());
                            ring.SubmitAndReap(128, [](std::uint64_t, int res) { g_errors += res < 0; });
                          }
                        });
                      }, kFloorCalls / 128 * 128 + 128, {}});

  if (cold) {
    // Cold: the page cache, dentries and inodes dropped before every run;
    // only the variants that could overlap waiting for the disk, against
    // their one-by-one forms.
    const char* const kCold[] = {"statx each", "uring STATX, 32 a submit", "uring STATX, 128 a submit",
                                 "statx each, 2 threads", "uring STATX, 32, 2 threads", "statx each, 8 threads",
                                 "openat2, getdents64, close each", "uring OPENAT2 + CLOSE, 32 a submit",
                                 "+ namesakes' statx at listing"};
    std::erase_if(variants, [&](const Variant& v) {
      return std::none_of(std::begin(kCold), std::end(kCold), [&](const char* n) { return v.name == n; }) ||
             v.group == "reopen";
    });
    std::printf("cold: caches dropped before every run\n");
  }
  // One warm-up round (none cold), then the runs, the variants in turn.
  for (int round = cold ? 1 : 0; round <= runs; ++round) {
    for (Variant& variant : variants) {
      if (cold) DropCaches();
      Sample sample;
      variant.run(tree, sample);
      if (round > 0) variant.samples.push_back(sample);
    }
  }
  std::printf("%-7s %-36s %8s %9s %17s %11s %9s\n", "", "variant", "calls", "wall ms", "(least-most)",
              "calls/s", "CPU ms");
  for (Variant& variant : variants) {
    auto& samples = variant.samples;
    std::sort(samples.begin(), samples.end(),
              [](const Sample& a, const Sample& b) { return a.wall < b.wall; });
    std::vector<double> cpu;
    for (const Sample& sample : samples) cpu.push_back(sample.cpu);
    std::sort(cpu.begin(), cpu.end());
    const double wall = samples[samples.size() / 2].wall;
    std::printf("%-7s %-36s %8zu %9.1f   (%6.1f-%6.1f) %10.2fM %9.1f\n", variant.group.c_str(),
                variant.name.c_str(), variant.calls, wall * 1e3, samples.front().wall * 1e3,
                samples.back().wall * 1e3, static_cast<double>(variant.calls) / wall / 1e6,
                cpu[cpu.size() / 2] * 1e3);
  }
  std::printf("ring workers (iou-wrk threads) seen after a chunk of STATX: at most %zu\n", g_workers);
  if (g_errors != 0) std::printf("failed calls: %zu (none expected)\n", g_errors);
  return 0;
}
