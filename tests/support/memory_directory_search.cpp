/*
 * Keeps the tree as Nodes whose children sit in maps, so listings come in byte order of names. The
 * Add and Fail calls reach nodes through Find, which makes missing parents as plain directories.
 * Handles are indices into handles_ and are never reused. Open and ReadFacts walk from a handle's
 * node through the tree as it is now, while MoveOut detaches a subtree but keeps it alive so old
 * handles still reach it. Opens, listings and facts reads are logged under mutex_; opens return
 * negative errno values, List, ReadFacts and Identify positive ones.
 */
#include "tests/support/memory_directory_search.h"

#include <cerrno>
#include <cstdint>
#include <memory>
#include <utility>

namespace vorlex::test {

// One entry of the tree. open_error and facts_error of 0 mean success, and a stop_after of
// SIZE_MAX lets a listing deliver every child.
struct MemoryDirectorySearch::Node {
  EntryKind kind = EntryKind::Directory;
  std::int64_t size = 0;
  std::int64_t time = 0;
  std::string path;  // as the walk names it: "/" for the root, "/a/b"
  int open_error = 0;
  int facts_error = 0;
  std::size_t stop_after = SIZE_MAX;
  // std::map keeps the children in byte-wise order of their names.
  std::map<std::string, std::unique_ptr<Node>, std::less<>> children;

  // A mount point counts as a directory, so ReadFacts can lead a path through it.
  bool IsDirectory() const { return kind == EntryKind::Directory || kind == EntryKind::MountPoint; }
};

MemoryDirectorySearch::MemoryDirectorySearch(std::string root_path)
    : root_path_(std::move(root_path)), root_(std::make_unique<Node>()) {
  root_->path = "/";
}

MemoryDirectorySearch::~MemoryDirectorySearch() = default;

MemoryDirectorySearch::Node* MemoryDirectorySearch::Find(std::string_view path,
                                                         bool create_parents) {
  // "Data/Photos" is walked as "Data", then "Photos". With create_parents, each missing name
  // becomes a plain directory with path "/Data", then "/Data/Photos". An empty path gives the
  // root.
  Node* node = root_.get();
  while (!path.empty()) {
    const std::size_t slash = path.find('/');
    const std::string_view name = path.substr(0, slash);
    path = slash == std::string_view::npos ? std::string_view() : path.substr(slash + 1);
    auto it = node->children.find(name);
    if (it == node->children.end()) {
      if (!create_parents) return nullptr;
      auto child = std::make_unique<Node>();
      child->path = (node == root_.get() ? "" : node->path) + "/" + std::string(name);
      it = node->children.emplace(std::string(name), std::move(child)).first;
    }
    node = it->second.get();
  }
  return node;
}

MemoryDirectorySearch::Node* MemoryDirectorySearch::Put(std::string_view path, EntryKind kind,
                                                        std::int64_t size, std::int64_t time) {
  // Existing children are kept, so adding a directory again keeps its entries; only AddFile clears
  // them.
  Node* node = Find(path, true);
  node->kind = kind;
  node->size = size;
  node->time = time;
  return node;
}

void MemoryDirectorySearch::AddDirectory(std::string_view path, EntryKind kind, std::int64_t size,
                                         std::int64_t time) {
  Put(path, kind, size, time);
}

void MemoryDirectorySearch::AddFile(std::string_view path, std::int64_t size, std::int64_t time,
                                    EntryKind kind) {
  Put(path, kind, size, time)->children.clear();
}

void MemoryDirectorySearch::FailOpen(std::string_view path, int error) {
  // Makes the entry as a plain directory when it is missing.
  Find(path, true)->open_error = error;
}

void MemoryDirectorySearch::StopAfter(std::string_view path, std::size_t count) {
  Find(path, true)->stop_after = count;
}

void MemoryDirectorySearch::MoveOut(std::string_view path) {
  // "a/b" gives parent "a" and name "b"; "b" has the root as its parent. A missing entry is
  // ignored and not counted.
  const std::size_t slash = path.rfind('/');
  Node* parent = slash == std::string_view::npos ? root_.get() : Find(path.substr(0, slash), false);
  const std::string_view name = slash == std::string_view::npos ? path : path.substr(slash + 1);
  if (parent == nullptr) return;
  const auto it = parent->children.find(name);
  if (it == parent->children.end()) return;
  // The node lives on in moved_out_, so handles already pointing at it stay valid, and moves_
  // tells each watch that something moved.
  moved_out_.push_back(std::move(it->second));
  parent->children.erase(it);
  ++moves_;
}

void MemoryDirectorySearch::MoveOutWhenRead(std::string_view trigger, std::string_view path) {
  // The leading "/" matches the form of Node::path. A second call replaces the pending move.
  move_trigger_ = "/" + std::string(trigger);
  move_path_ = path;
}

std::unique_ptr<MoveWatch> MemoryDirectorySearch::WatchMoves() {
  if (!watchable_) return nullptr;
  class Watch final : public MoveWatch {
   public:
    // Snapshots moves_ at creation and accepts every directory. It holds a reference, so it must
    // not outlive the search.
    explicit Watch(const std::atomic<int>& moves) : moves_(moves), at_start_(moves.load()) {}
    bool Add(DirectoryHandle /*dir*/) override { return true; }
    bool NothingMoved() override { return moves_.load() == at_start_; }

   private:
    const std::atomic<int>& moves_;
    const int at_start_;
  };
  return std::make_unique<Watch>(moves_);
}

void MemoryDirectorySearch::FailFacts(std::string_view path, int error) {
  Find(path, true)->facts_error = error;
}

std::vector<std::string> MemoryDirectorySearch::listed() const {
  std::lock_guard lock(mutex_);
  return listed_;
}

std::vector<std::string> MemoryDirectorySearch::attempted() const {
  std::lock_guard lock(mutex_);
  return attempted_;
}

std::vector<std::string> MemoryDirectorySearch::facts_read() const {
  std::lock_guard lock(mutex_);
  return facts_read_;
}

const MemoryDirectorySearch::Node* MemoryDirectorySearch::NodeOf(DirectoryHandle handle) const {
  std::lock_guard lock(mutex_);
  // Out-of-range handles give null, as do closed ones, whose slots hold null.
  if (handle < 0 || static_cast<std::size_t>(handle) >= handles_.size()) return nullptr;
  return handles_[handle];
}

DirectoryHandle MemoryDirectorySearch::NewHandle(const Node* node) {
  std::lock_guard lock(mutex_);
  handles_.push_back(node);
  // Raises the peak to the new count; a failed exchange reloads most and tries again.
  const int open = ++open_handles_;
  int most = most_open_handles_.load();
  while (open > most && !most_open_handles_.compare_exchange_weak(most, open)) {
  }
  return static_cast<DirectoryHandle>(handles_.size() - 1);
}

DirectoryHandle MemoryDirectorySearch::OpenRoot(std::string_view path, FileIdentity& identity) {
  {
    std::lock_guard lock(mutex_);
    // Logged before any check, so failed opens show in attempted().
    attempted_.push_back("/");
  }
  // The root opens only for a path whose DrivePrefixOf matches root_path_'s. Its identity, {1, 1},
  // is the one Identify gives the root.
  if (DrivePrefixOf(path) != DrivePrefixOf(root_path_)) return -ENOENT;
  if (root_->open_error != 0) return -root_->open_error;
  identity = {1, 1};
  return NewHandle(root_.get());
}

DirectoryHandle MemoryDirectorySearch::Open(DirectoryHandle parent, const char* path) {
  const Node* node = NodeOf(parent);
  if (node == nullptr) return -EBADF;
  {
    std::lock_guard lock(mutex_);
    attempted_.push_back((node == root_.get() ? "" : node->path) + "/" + path);
  }
  // The tree does not change while it is walked, so lookups need no lock.
  std::string_view rest = path;
  while (!rest.empty()) {
    const std::size_t slash = rest.find('/');
    const std::string_view name = rest.substr(0, slash);
    rest = slash == std::string_view::npos ? std::string_view() : rest.substr(slash + 1);
    auto it = node->children.find(name);
    if (it == node->children.end()) return -ENOENT;
    node = it->second.get();
    // Each step is checked in this order: a link gives ELOOP before the directory check, and a
    // mount point gives EXDEV before its open_error applies. A path of several parts fails at the
    // first bad step.
    if (node->kind == EntryKind::Link) return -ELOOP;
    if (!node->IsDirectory()) return -ENOTDIR;
    if (node->kind == EntryKind::MountPoint) return -EXDEV;
    if (node->open_error != 0) return -node->open_error;
  }
  return NewHandle(node);
}

void MemoryDirectorySearch::Close(DirectoryHandle handle) {
  std::lock_guard lock(mutex_);
  // A bad or already closed handle is ignored, so the count drops once per handle.
  if (handle >= 0 && static_cast<std::size_t>(handle) < handles_.size() && handles_[handle]) {
    handles_[handle] = nullptr;
    --open_handles_;
  }
}

bool MemoryDirectorySearch::CrossesMount(DirectoryHandle parent, const char* name) {
  const Node* dir = NodeOf(parent);
  if (dir == nullptr) return false;
  auto it = dir->children.find(std::string_view(name));
  return it != dir->children.end() && it->second->kind == EntryKind::MountPoint;
}

int MemoryDirectorySearch::List(DirectoryHandle dir, DirectoryListing& out,
                                ParallelFor& /*parallel*/) {
  // Cleared first; on EIO, the entries delivered before the stop remain in out.
  out.clear();
  const Node* node = NodeOf(dir);
  if (node == nullptr) return EBADF;
  {
    std::lock_guard lock(mutex_);
    listed_.push_back(node->path);
  }
  std::size_t delivered = 0;
  for (const auto& [name, child] : node->children) {
    // With stop_after 2 and three children, two are added and EIO follows. With exactly stop_after
    // children, the loop ends and the listing succeeds.
    if (delivered == node->stop_after) return EIO;
    // A mount point looks like any directory in its parent's listing.
    out.Add(name, child->kind == EntryKind::MountPoint ? EntryKind::Directory : child->kind,
            reinterpret_cast<std::uintptr_t>(child.get()));
    ++delivered;
  }
  return 0;
}

int MemoryDirectorySearch::ReadFacts(DirectoryHandle dir, const char* name, RecordedAs recorded,
                                     FileFacts& out, FileOrigin& origin) {
  const Node* node = NodeOf(dir);
  if (node == nullptr) return EBADF;
  // A path below `dir` leads through its directories as they are now.
  std::string_view rest = name;
  // For "a/b/c" the loop steps through "a" and "b", leaving "c" in rest. A missing step gives
  // ENOENT, a non-directory step ENOTDIR.
  for (std::size_t slash = rest.find('/'); slash != std::string_view::npos;
       slash = rest.find('/')) {
    auto it = node->children.find(rest.substr(0, slash));
    if (it == node->children.end()) return ENOENT;
    node = it->second.get();
    if (!node->IsDirectory()) return ENOTDIR;
    rest.remove_prefix(slash + 1);
  }
  auto it = node->children.find(rest);
  if (it == node->children.end()) return ENOENT;
  const Node* entry = it->second.get();
  {
    std::lock_guard lock(mutex_);
    // Logged before the error checks, so failed reads show in facts_read(). read_below_ counts
    // names that had a slash.
    facts_read_.push_back(entry->path);
    if (rest.size() != std::string_view(name).size()) ++read_below_;
  }
  if (entry->facts_error != 0) return entry->facts_error;
  // ENOTDIR or EISDIR when the entry's kind disagrees with the kind the caller recorded.
  if (recorded == RecordedAs::Directory && !entry->IsDirectory()) return ENOTDIR;
  if (recorded == RecordedAs::File && entry->IsDirectory()) return EISDIR;
  out.size = entry->size;
  out.time = entry->time;
  // Each node is a file of its own, told apart by its address.
  origin.identity = {1, reinterpret_cast<std::uintptr_t>(entry)};
  // Only a File is regular; links and directories are not.
  origin.regular = entry->kind == EntryKind::File;
  if (!move_trigger_.empty() && entry->path == move_trigger_) {
    // Cleared before MoveOut, so the trigger fires only once.
    move_trigger_.clear();
    MoveOut(move_path_);
  }
  return 0;
}

int MemoryDirectorySearch::Identify(DirectoryHandle dir, const char* name,
                                    FileIdentity& identity) {
  // Counted before any check, so failed calls count too.
  ++identified_;
  const Node* node = NodeOf(dir);
  if (node == nullptr) return EBADF;
  // An empty name identifies the handle's own directory.
  if (*name != '\0') {
    auto it = node->children.find(std::string_view(name));
    if (it == node->children.end()) return ENOENT;
    node = it->second.get();
  }
  // The root as OpenRoot names it; every other node told apart by its
  // address, as ReadFacts does.
  identity = node == root_.get() ? FileIdentity{1, 1}
                                 : FileIdentity{1, reinterpret_cast<std::uintptr_t>(node)};
  return 0;
}

}  // namespace vorlex::test
