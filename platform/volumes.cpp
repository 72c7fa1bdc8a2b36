#include "platform/volumes.h"

#include <libmount.h>
#include <stdio.h>
#include <sys/stat.h>

#include <climits>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <set>
#include <string_view>
#include <system_error>

namespace vorlex {
namespace {

namespace fs = std::filesystem;

using Table = std::unique_ptr<libmnt_table, decltype(&mnt_unref_table)>;
using Iterator = std::unique_ptr<libmnt_iter, decltype(&mnt_free_iter)>;

// File systems that hold no user files: libmount's kernel views and
// memory-backed scratch space, and besides those read-only package images.
bool IsPseudoFileSystem(libmnt_fs* fs) {
  static const std::set<std::string_view> kAlsoPseudo = {"squashfs", "fuse.portal",
                                                         "fuse.snapfuse"};
  return mnt_fs_is_pseudofs(fs) || kAlsoPseudo.count(mnt_fs_get_fstype(fs)) != 0;
}

bool IsUnder(std::string_view path, std::string_view dir) {
  return path == dir ||
         (path.size() > dir.size() && path.substr(0, dir.size()) == dir && path[dir.size()] == '/');
}

// Desktops mount removable drives under /run/media/USER; the rest of /run
// is the system's runtime state.
bool IsSystemMountPoint(std::string_view mount_point) {
  if (IsUnder(mount_point, "/run/media") && mount_point != "/run/media") return false;
  for (std::string_view dir : {"/proc", "/sys", "/dev", "/run", "/snap"}) {
    if (IsUnder(mount_point, dir)) return true;
  }
  return false;
}

// libmount takes a table's format from its first line and reads a table
// whose first line does not begin with two numbers as an fstab, in which no
// mountinfo line parses. So the text it reads starts with this line of ours,
// which fixes the format; a damaged line anywhere in the file then costs only
// that line. The entry it makes is removed before the table is used.
constexpr std::string_view kFormatLine = "0 0 0:0 / /proc/.mountinfo rw - proc proc rw\n";
constexpr std::string_view kFormatLineTarget = "/proc/.mountinfo";

// The mounts listed in the mountinfo file at `path`, in its order; an empty
// table when it cannot be read.
Table ParseMountInfo(const std::string& path) {
  Table table(mnt_new_table(), mnt_unref_table);
  if (!table) return table;
  std::ifstream in(path, std::ios::binary);
  if (!in) return table;
  std::string text(kFormatLine);
  text.append(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  if (FILE* stream = fmemopen(text.data(), text.size(), "r")) {
    // Lines libmount cannot parse are skipped (its default); whatever it
    // read before a hard error (out of memory) is kept.
    mnt_table_parse_stream(table.get(), stream, path.c_str());
    fclose(stream);
  }
  libmnt_fs* first = nullptr;
  if (mnt_table_first_fs(table.get(), &first) == 0 && mnt_fs_get_target(first) != nullptr &&
      mnt_fs_get_target(first) == kFormatLineTarget) {
    mnt_table_remove_fs(table.get(), first);
  }
  return table;
}

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// udev names a by-label link after the label with every byte it does not
// keep (space, "/", "\", ...) written as \xHH.
std::string DecodeUdevName(std::string_view name) {
  std::string out;
  for (std::size_t i = 0; i < name.size(); ++i) {
    if (name[i] == '\\' && i + 3 < name.size() && name[i + 1] == 'x') {
      int high = HexDigit(name[i + 2]);
      int low = HexDigit(name[i + 3]);
      if (high >= 0 && low >= 0) {
        out.push_back(static_cast<char>(high * 16 + low));
        i += 3;
        continue;
      }
    }
    out.push_back(name[i]);
  }
  return out;
}

struct LabelLink {
  std::string label;
  fs::path device;      // where the link leads, all links resolved
  dev_t number = 0;     // the device number when that is a block device
  bool block = false;
};

// The links in `dir`, read once; links that lead nowhere are left out. Only
// links and inodes are looked at: no device is opened.
std::vector<LabelLink> ReadLabelLinks(const std::string& dir) {
  std::vector<LabelLink> links;
  std::error_code error;
  for (fs::directory_iterator it(dir, error), end; !error && it != end; it.increment(error)) {
    LabelLink link;
    link.device = fs::canonical(it->path(), error);
    if (error) {
      error.clear();
      continue;
    }
    link.label = DecodeUdevName(it->path().filename().native());
    struct stat st;
    if (stat(link.device.c_str(), &st) == 0 && S_ISBLK(st.st_mode)) {
      link.block = true;
      link.number = st.st_rdev;
    }
    links.push_back(std::move(link));
  }
  return links;
}

// The label of the file system mounted from `fs`'s source: the link that
// leads to the same device path, or else (for a source such as /dev/root
// that names no node) to a block device with the mount's device number.
std::string LabelOf(libmnt_fs* fs, const std::vector<LabelLink>& links) {
  const char* source = mnt_fs_get_source(fs);
  if (source != nullptr && source[0] == '/') {
    std::error_code error;
    fs::path device = fs::canonical(source, error);
    if (!error) {
      for (const LabelLink& link : links) {
        if (link.device == device) return link.label;
      }
    }
  }
  const dev_t number = mnt_fs_get_devno(fs);
  for (const LabelLink& link : links) {
    if (link.block && link.number == number) return link.label;
  }
  return "";
}

}  // namespace

std::vector<Volume> ReadVolumes(const std::string& mountinfo_path,
                                const std::string& by_label_dir) {
  Table table = ParseMountInfo(mountinfo_path);
  Iterator iter(mnt_new_iter(MNT_ITER_FORWARD), mnt_free_iter);
  if (!table || !iter) return {};

  struct Mount {
    libmnt_fs* fs;
    std::string point;
  };
  std::vector<Mount> mounts;
  libmnt_fs* fs = nullptr;
  while (mnt_table_next_fs(table.get(), iter.get(), &fs) == 0) {
    const char* target = mnt_fs_get_target(fs);
    if (target == nullptr || mnt_fs_get_fstype(fs) == nullptr) continue;
    std::string mount_point = target;
    if (IsPseudoFileSystem(fs) || IsSystemMountPoint(mount_point)) continue;
    // A later mount on the same point hides the earlier one.
    std::erase_if(mounts, [&](const Mount& m) { return m.point == mount_point; });
    mounts.push_back({fs, std::move(mount_point)});
  }

  std::vector<Volume> volumes;
  if (mounts.empty()) return volumes;
  const std::vector<LabelLink> links = ReadLabelLinks(by_label_dir);
  std::set<dev_t> devices;
  for (Mount& m : mounts) {
    // A bind mount of a listed volume.
    if (!devices.insert(mnt_fs_get_devno(m.fs)).second) continue;
    volumes.push_back({std::move(m.point), LabelOf(m.fs, links)});
  }
  return volumes;
}

std::vector<Volume> ReadVolumes(const std::string& mountinfo_path) {
  return ReadVolumes(mountinfo_path, "/dev/disk/by-label");
}

std::string VolumeOf(const std::string& path) {
  char resolved[PATH_MAX];
  if (realpath(path.c_str(), resolved) == nullptr) return "";
  std::string current = resolved;
  struct stat st;
  if (stat(current.c_str(), &st) != 0) return "";
  const dev_t device = st.st_dev;
  while (current != "/") {
    std::size_t slash = current.rfind('/');
    std::string parent = slash == 0 ? "/" : current.substr(0, slash);
    struct stat parent_st;
    if (stat(parent.c_str(), &parent_st) != 0 || parent_st.st_dev != device) break;
    current = parent;
  }
  return current;
}

}  // namespace vorlex
