/*
 * Builds a throwaway tree in a fresh directory under TMPDIR (or /tmp when it is unset or empty) in
 * two passes over the rows. The first pass makes directories, symbolic links and sparse files. The
 * second stamps every entry's time, so entries added later cannot move a directory's time. Any
 * failure removes what was made and rethrows. MakeUnreadable records each mode it clears, and
 * Remove, run from the destructor, restores them before deleting the tree; NamesIn, Bytes and
 * ReadFile read results back.
 */
#include "tests/support/fixture_tree.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>

namespace vorlex::test {
namespace {

// Reads errno when it throws, so it must be called straight after the failing call.
[[noreturn]] void Fail(std::string_view what, const std::string& path) {
  throw std::runtime_error(std::string(what) + " " + path + ": " + std::strerror(errno));
}

// mkdir -p for `path` and every parent below `root`.
void MakeDirectories(const std::string& root, std::string_view relative) {
  // Makes each prefix that ends at a slash, then the whole: "a/b" gives root/a, then root/a/b, and
  // "" makes nothing. EEXIST is accepted, so shared parents and repeated rows do not fail.
  std::size_t pos = 0;
  while (pos < relative.size()) {
    std::size_t slash = relative.find('/', pos);
    if (slash == std::string_view::npos) slash = relative.size();
    std::string path = root + "/" + std::string(relative.substr(0, slash));
    if (mkdir(path.c_str(), 0755) != 0 && errno != EEXIST) Fail("mkdir", path);
    pos = slash + 1;
  }
}

std::string ParentOf(std::string_view relative) {
  std::size_t slash = relative.rfind('/');
  // "a/b.txt" gives "a"; "b.txt" gives "", for which MakeDirectories makes nothing.
  return slash == std::string_view::npos ? std::string() : std::string(relative.substr(0, slash));
}

}  // namespace

FixtureTree::FixtureTree(const std::vector<FixtureRow>& rows) {
  const char* tmp = std::getenv("TMPDIR");
  std::string pattern = std::string(tmp != nullptr && *tmp != '\0' ? tmp : "/tmp") +
                        "/vorlex-fixture-XXXXXX";
  // mkdtemp fills in the X's in place, so pattern then holds the name it made.
  if (mkdtemp(pattern.data()) == nullptr) Fail("mkdtemp", pattern);
  root_ = pattern;
  try {
    for (const FixtureRow& row : rows) {
      std::string_view relative = row.path;
      bool is_dir = !relative.empty() && relative.back() == '/';
      if (is_dir) relative.remove_suffix(1);
      std::string path = Path(relative);
      if (is_dir) {
        MakeDirectories(root_, relative);
        continue;
      }
      MakeDirectories(root_, ParentOf(relative));
      if (!row.link_to.empty()) {
        if (symlink(row.link_to.c_str(), path.c_str()) != 0) Fail("symlink", path);
        continue;
      }
      // O_TRUNC followed by ftruncate gives the row's exact size without writing data; the
      // descriptor is closed before the check, so a failure does not leave it open.
      int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
      if (fd < 0) Fail("create", path);
      int rc = ftruncate(fd, row.size);
      close(fd);
      if (rc != 0) Fail("ftruncate", path);
    }
    for (const FixtureRow& row : rows) {
      std::string_view relative = row.path;
      if (!relative.empty() && relative.back() == '/') relative.remove_suffix(1);
      std::string path = Path(relative);
      timespec times[2] = {{row.mtime, 0}, {row.mtime, 0}};
      // AT_SYMLINK_NOFOLLOW stamps a link itself, not its target; access and modification times
      // are both set to mtime.
      if (utimensat(AT_FDCWD, path.c_str(), times, AT_SYMLINK_NOFOLLOW) != 0) {
        Fail("utimensat", path);
      }
    }
  } catch (...) {
    // A throwing constructor runs no destructor, so the partial tree is removed here.
    Remove();
    throw;
  }
}

FixtureTree::~FixtureTree() { Remove(); }

std::string FixtureTree::Path(std::string_view relative) const {
  return relative.empty() ? root_ : root_ + "/" + std::string(relative);
}

void FixtureTree::MakeUnreadable(std::string_view relative) {
  std::string path = Path(relative);
  struct stat st;
  if (lstat(path.c_str(), &st) != 0) Fail("lstat", path);
  // lstat reads a link's own mode, and only the permission bits are kept for Remove.
  restore_modes_.emplace_back(path, st.st_mode & 07777);
  if (chmod(path.c_str(), 0) != 0) Fail("chmod", path);
}

std::vector<std::string> NamesIn(const std::string& dir) {
  std::vector<std::string> names;
  std::error_code error;
  // The error_code form makes an unlistable directory give an empty list instead of throwing.
  for (const auto& entry : std::filesystem::directory_iterator(dir, error)) {
    names.push_back(entry.path().filename().string());
  }
  std::sort(names.begin(), names.end());
  return names;
}

std::string Bytes(std::uint32_t seed, std::size_t size) {
  std::string out(size, '\0');
  std::uint64_t state = seed * 0x9E3779B97F4A7C15ull + 1;
  for (char& c : out) {
    state ^= state << 13;
    state ^= state >> 7;
    state ^= state << 17;
    c = static_cast<char>(state);
  }
  return out;
}

std::string ReadFile(const std::string& path) {
  std::error_code error;
  if (!std::filesystem::is_regular_file(path, error)) return "";
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void FixtureTree::Remove() {
  // Restoring in reverse order applies the first-recorded, original mode last to an entry made
  // unreadable twice. Permissions come back before remove_all so it can enter the directories; its
  // errors are ignored.
  for (auto it = restore_modes_.rbegin(); it != restore_modes_.rend(); ++it) {
    chmod(it->first.c_str(), it->second);
  }
  restore_modes_.clear();
  std::error_code ignored;
  std::filesystem::remove_all(root_, ignored);
}

}  // namespace vorlex::test
