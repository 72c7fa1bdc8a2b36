// DeepChain: directories nested deeper than a path the kernel takes in one
// call, for the tests of paths longer than PATH_MAX.
#pragma once

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

namespace vorlex::test {

// Removes `name` of the directory `dir` and all below it, relative to each
// directory's descriptor (its path may be far too long for one call).
inline void RemoveAllAt(int dir, const char* name) {
  const int fd = openat(dir, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) {
    unlinkat(dir, name, 0);
    return;
  }
  std::vector<std::string> names;
  if (DIR* listing = fdopendir(dup(fd))) {
    while (const dirent* entry = readdir(listing)) {
      const std::string entry_name = entry->d_name;
      if (entry_name != "." && entry_name != "..") names.push_back(entry_name);
    }
    closedir(listing);
  }
  for (const std::string& below : names) RemoveAllAt(fd, below.c_str());
  close(fd);
  unlinkat(dir, name, AT_REMOVEDIR);
}

// `levels` directories, each named `name`, one inside the other below `top`
// (an existing directory with a real absolute path), made relative to each
// level's descriptor; removed with all that was put in them when this goes.
class DeepChain {
 public:
  DeepChain(std::string top, const std::string& name, int levels)
      : top_(std::move(top)), name_(name) {
    path_ = top_;
    int fd = open(top_.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    for (int level = 0; level < levels && fd >= 0; ++level) {
      mkdirat(fd, name.c_str(), 0755);
      const int next = openat(fd, name.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
      close(fd);
      fd = next;
      path_ += "/" + name;
    }
    if (fd < 0) throw std::runtime_error("the chain could not be made below " + top_);
    deepest_ = fd;
  }
  ~DeepChain() {
    close(deepest_);
    const int top = open(top_.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    RemoveAllAt(top, name_.c_str());
    close(top);
  }
  DeepChain(const DeepChain&) = delete;
  DeepChain& operator=(const DeepChain&) = delete;

  // The deepest directory's path, and an open descriptor of it.
  const std::string& path() const { return path_; }
  int deepest() const { return deepest_; }
  // Makes an empty file `name` in the deepest directory.
  void AddFile(const char* name) const {
    const int fd = openat(deepest_, name, O_CREAT | O_WRONLY | O_CLOEXEC, 0644);
    if (fd >= 0) close(fd);
  }

 private:
  std::string top_;
  std::string name_;
  std::string path_;
  int deepest_ = -1;
};

}  // namespace vorlex::test
