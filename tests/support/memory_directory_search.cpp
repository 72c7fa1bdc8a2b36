#include "tests/support/memory_directory_search.h"

#include <cerrno>
#include <cstdint>
#include <utility>

namespace vorlex::test {

struct MemoryDirectorySearch::Node {
  std::int32_t attr = kAttrDirectory;
  std::int64_t size = 0;
  std::int64_t time = 0;
  int open_error = 0;
  std::size_t stop_after = SIZE_MAX;
  // std::map keeps the children in byte-wise order of their names.
  std::map<std::string, std::unique_ptr<Node>, std::less<>> children;
};

MemoryDirectorySearch::MemoryDirectorySearch(std::string root_path)
    : root_path_(std::move(root_path)), root_(std::make_unique<Node>()) {}

MemoryDirectorySearch::~MemoryDirectorySearch() = default;

MemoryDirectorySearch::Node* MemoryDirectorySearch::Find(std::string_view path,
                                                         bool create_parents) {
  Node* node = root_.get();
  while (!path.empty()) {
    const std::size_t slash = path.find('/');
    const std::string_view name = path.substr(0, slash);
    path = slash == std::string_view::npos ? std::string_view() : path.substr(slash + 1);
    auto it = node->children.find(name);
    if (it == node->children.end()) {
      if (!create_parents) return nullptr;
      it = node->children.emplace(std::string(name), std::make_unique<Node>()).first;
    }
    node = it->second.get();
  }
  return node;
}

MemoryDirectorySearch::Node* MemoryDirectorySearch::Put(std::string_view path, std::int32_t attr,
                                                        std::int64_t size, std::int64_t time) {
  Node* node = Find(path, true);
  node->attr = attr;
  node->size = size;
  node->time = time;
  return node;
}

void MemoryDirectorySearch::AddDirectory(std::string_view path, std::int32_t attr,
                                         std::int64_t size, std::int64_t time) {
  Put(path, attr, size, time);
}

void MemoryDirectorySearch::AddFile(std::string_view path, std::int64_t size, std::int64_t time,
                                    std::int32_t attr) {
  Put(path, attr, size, time)->children.clear();
}

void MemoryDirectorySearch::FailOpen(std::string_view path, int error) {
  Find(path, true)->open_error = error;
}

void MemoryDirectorySearch::StopAfter(std::string_view path, std::size_t count) {
  Find(path, true)->stop_after = count;
}

std::vector<std::string> MemoryDirectorySearch::listed() const {
  std::lock_guard lock(mutex_);
  return listed_;
}

std::vector<std::string> MemoryDirectorySearch::attempted() const {
  std::lock_guard lock(mutex_);
  return attempted_;
}

int MemoryDirectorySearch::OpenRoot(std::string_view root_path) {
  root_open_ = root_path == root_path_;
  if (!root_open_) return ENOENT;
  return root_->open_error;
}

int MemoryDirectorySearch::List(std::string_view path, DirectoryListing& out,
                                ParallelFor& /*parallel*/) {
  out.clear();
  const std::string shown = "/" + std::string(path);
  {
    std::lock_guard lock(mutex_);
    attempted_.push_back(shown);
  }
  if (!root_open_) return EBADF;
  // The tree does not change while it is walked, so lookups need no lock.
  const Node* node = root_.get();
  std::string_view rest = path;
  while (!rest.empty() && node != nullptr) {
    const std::size_t slash = rest.find('/');
    const std::string_view name = rest.substr(0, slash);
    rest = slash == std::string_view::npos ? std::string_view() : rest.substr(slash + 1);
    auto it = node->children.find(name);
    node = it == node->children.end() ? nullptr : it->second.get();
  }
  if (node == nullptr) return ENOENT;
  if ((node->attr & kAttrDirectory) == 0) return ENOTDIR;
  if (node->open_error != 0) return node->open_error;
  {
    std::lock_guard lock(mutex_);
    listed_.push_back(shown);
  }
  std::size_t delivered = 0;
  for (const auto& [name, child] : node->children) {
    if (delivered == node->stop_after) return EIO;
    out.Add(name, child->attr, child->size, child->time);
    ++delivered;
  }
  return 0;
}

}  // namespace vorlex::test
