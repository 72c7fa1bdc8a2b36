#include "walk/tree_walk.h"

#include <fnmatch.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdint>
#include <mutex>
#include <string>
#include <string_view>
#include <utility>

#include "model/tree_path.h"
#include "walk/drive_facts.h"
#include "walk/handle_cache.h"
#include "walk/task_pool.h"

namespace vorlex {
namespace {

constexpr std::string_view kProgramFiles = "Program Files";

// How often a thread that ran out of descriptors gives some back, or waits
// for another task to, and tries again before the directory counts as
// unread.
constexpr int kDescriptorRetries = 100;
// Kept handles given back at a time when descriptors run out.
constexpr std::size_t kReleaseBatch = 16;

// Of the handles a walk may hold, those of directories waiting to be listed
// take at most an eighth, and no more than kMostPending: going depth first,
// few wait at a time; each thread holds two more while it lists (its
// directory and one it opens below it); the rest stay open after their
// listing, for opening what lies below them and reading their files' facts.
constexpr std::size_t kPendingShare = 8;
constexpr std::size_t kMostPending = 1024;
constexpr std::size_t kHandlesPerThread = 2;

// A directory the walk found. Nodes are numbered in the order they are
// found; a directory's subdirectories get consecutive numbers, in listing
// order, so the walk order can be restored from the nodes alone.
struct Node {
  NameRef name = 0;
  std::uint32_t parent = 0;
  std::uint32_t depth = 0;  // names between its drive's root and the node
  std::uint32_t first_child = 0;
  std::uint32_t child_count = 0;
  // The node's files in the record store, which fills in the order the
  // listings end.
  std::uint32_t first_file = 0;
  std::uint32_t file_count = 0;
  // Why the node could not be opened or read through.
  int error = 0;
  // Open while the node waits to be listed: its parent's listing opened it
  // to learn what it is. -1 when it has to be opened again.
  DirectoryHandle pending = -1;
  bool root = false;  // a drive's root
};

bool OutOfDescriptors(int error) { return error == EMFILE || error == ENFILE; }

bool IsAbsence(int error) { return error == ENOENT || error == ENOTDIR || error == ELOOP; }

// A subdirectory a listing found, opened (or found unopenable) by the thread
// that listed its parent.
struct Child {
  std::uint32_t name_offset = 0;  // in the listing's names; unused for "Program Files"
  std::uint32_t name_length = 0;
  DirectoryHandle handle = -1;
  int error = 0;
};

// What one listing gives, gathered without the walk's lock.
struct Listed {
  DirectoryListing listing;
  std::vector<std::uint32_t> files;  // entries recorded as files
  std::vector<FileFacts> facts;      // theirs, when the request needs every file's facts
  std::vector<Child> children;
  bool program_files = false;  // the last child is an added "Program Files"
  std::int64_t left_by_depth = 0;

  void clear() {
    listing.clear();
    files.clear();
    facts.clear();
    children.clear();
    program_files = false;
    left_by_depth = 0;
  }
};

class Walk {
 public:
  Walk(const ScanRequest& request, DirectorySearch& search, WalkListener& listener,
       std::stop_token stop)
      : request_(request),
        search_(search),
        listener_(listener),
        stop_(std::move(stop)),
        pool_(request.Threads != 0 ? request.Threads : DefaultThreadCount()),
        read_facts_(request.MinSize > 0) {
    const std::size_t budget = search_.HandleBudget();
    const std::size_t working = kHandlesPerThread * pool_.threads();
    pending_budget_ = std::min(budget / kPendingShare, kMostPending);
    cache_ = std::make_unique<HandleCache>(
        search_, budget > pending_budget_ + working ? budget - pending_budget_ - working : 0);
  }

  ~Walk() {
    // Whatever a stopped or failed walk left waiting.
    for (Node& node : nodes_) {
      if (node.pending >= 0) search_.Close(node.pending);
    }
  }

  WalkResult Run() {
    WalkResult result;
    if (!OpenRoots(result)) return result;
    std::vector<TaskPool::Task> first;
    for (std::uint32_t id = 0; id < nodes_.size(); ++id) {
      if (nodes_[id].root) first.push_back([this, id] { ListNode(id); });
    }
    pool_.Run(std::move(first), stop_, [this] { TellProgress(); });

    if (stop_.stop_requested()) {
      result.stopped = true;
      return result;
    }
    for (std::uint32_t id = 0; id < nodes_.size(); ++id) {
      if (nodes_[id].root && unlisted_[RootIndex(id)]) {
        result.root_error = nodes_[id].error;
        result.failed_root = RootIndex(id);
        return result;
      }
    }
    Finish(result);
    listener_.WalkFinished(static_cast<std::int64_t>(result.files.size()));
    return result;
  }

 private:
  // The roots' nodes: the table's root itself for one root; for several, a
  // root that stands for none of them and one child per drive root, named
  // after its path without the leading "/". False, with the root error in
  // `result`, when a root cannot be opened.
  bool OpenRoots(WalkResult& result) {
    const std::vector<DriveRoot>& roots = request_.Roots;
    if (roots.empty()) {
      result.root_error = EINVAL;
      return false;
    }
    const bool several = roots.size() > 1;
    if (several) {
      nodes_.push_back(Node{});
      nodes_[0].first_child = 1;
      nodes_[0].child_count = static_cast<std::uint32_t>(roots.size());
    }
    unlisted_.assign(roots.size(), false);
    for (std::size_t i = 0; i < roots.size(); ++i) {
      // Only which directory each root is lasts the whole walk: its handle
      // is kept like any other directory's, as the budget allows, and given
      // back like any other when descriptors run short.
      FileIdentity identity;
      DirectoryHandle handle = -1;
      for (int retry = 0;; ++retry) {
        handle = search_.OpenRoot(roots[i].Path, identity);
        if (handle >= 0 || !OutOfDescriptors(-handle) || retry == kDescriptorRetries ||
            cache_->Release(kReleaseBatch) == 0) {
          break;
        }
      }
      if (handle < 0) {
        result.root_error = -handle;
        result.failed_root = i;
        return false;
      }
      result.roots.push_back(identity);
      Node node;
      node.root = true;
      if (several) {
        std::string_view name = DrivePrefixOf(roots[i].Path);
        if (name.starts_with('/')) name.remove_prefix(1);
        node.name = names_.Add(name);
      }
      const auto id = static_cast<std::uint32_t>(nodes_.size());
      cache_->AddRoot(id, roots[i].Path, identity);
      if (!cache_->Keep(id, handle)) search_.Close(handle);
      nodes_.push_back(node);
    }
    return true;
  }

  std::size_t RootIndex(std::uint32_t id) const { return nodes_[0].root ? 0 : id - 1; }

  // Gives back descriptors the walk can do without: kept handles nobody
  // uses, and those of directories still waiting to be listed (opened again
  // when their turn comes). Returns how many.
  std::size_t GiveBackDescriptors() {
    std::size_t given = cache_->Release(kReleaseBatch);
    if (given > 0) return given;
    std::lock_guard lock(mutex_);
    for (Node& node : nodes_) {
      if (node.pending < 0) continue;
      search_.Close(std::exchange(node.pending, -1));
      pending_open_.fetch_sub(1, std::memory_order_relaxed);
      if (++given == kReleaseBatch) break;
    }
    return given;
  }

  // After running out of descriptors: gives some back, or waits for another
  // task to end. Where neither can be done (the other tasks wait too), the
  // caller tries again at once all the same: what ran short may have been
  // held for a moment only, by a task that opened a root again to open a
  // directory below it and waits now with nothing open.
  void MakeRoomForADescriptor() {
    if (GiveBackDescriptors() == 0) pool_.WaitForAnotherTask();
  }

  // Opens node `id` from its nearest ancestor whose handle is kept, or
  // from its root's path: the handle, or minus the errno value (-ESTALE
  // when the root's path leads to another directory now).
  DirectoryHandle Reopen(std::uint32_t id) {
    for (int retry = 0;; ++retry) {
      std::string path;
      HandleCache::Held base;
      bool root_base = false;
      {
        std::lock_guard lock(mutex_);
        for (std::uint32_t n = nodes_[id].parent;; n = nodes_[n].parent) {
          base.dir = n;
          base.handle = cache_->Pin(n);
          if (base.handle >= 0) {
            base.pinned = true;
            break;
          }
          if (nodes_[n].root) {
            root_base = true;
            break;
          }
        }
        AppendPathBelow(
            base.dir, id, [this](std::uint32_t n) { return nodes_[n].parent; },
            [this](std::uint32_t n) { return names_[nodes_[n].name]; }, path);
      }
      // A root opened again from its path, without the walk's lock.
      if (root_base) base = cache_->HoldRoot(base.dir);
      const DirectoryHandle handle =
          base.handle >= 0 ? OpenBelow(search_, base.handle, path.substr(1)) : base.handle;
      cache_->LetGo(base);
      if (handle >= 0 || !OutOfDescriptors(-handle) || retry == kDescriptorRetries) return handle;
      MakeRoomForADescriptor();
    }
  }

  // The root `id`: its kept handle, or opened again from its path.
  HandleCache::Held HoldRoot(std::uint32_t id) {
    for (int retry = 0;; ++retry) {
      const HandleCache::Held held = cache_->HoldRoot(id);
      if (held.handle >= 0 || !OutOfDescriptors(-held.handle) || retry == kDescriptorRetries) {
        return held;
      }
      MakeRoomForADescriptor();
    }
  }

  // Whether the request leaves `name` out.
  bool Excluded(const char* name) const {
    for (const std::string& pattern : request_.Exclude) {
      if (fnmatch(pattern.c_str(), name, 0) == 0) return true;
    }
    return false;
  }

  // Opens the subdirectory `name` of `dir`, which is being listed, to learn
  // what it is. A mount point gives EXDEV. Past the budget, or when
  // descriptors run out, the subdirectory is opened again when its turn
  // comes; the handles of its siblings opened before are given up first.
  Child OpenChild(DirectoryHandle dir, const char* name, std::vector<Child>& siblings) {
    Child child;
    DirectoryHandle handle = search_.Open(dir, name);
    if (handle < 0 && OutOfDescriptors(-handle) && GiveBackDescriptors() > 0) {
      handle = search_.Open(dir, name);
    }
    if (handle < 0 && OutOfDescriptors(-handle)) {
      bool gave = false;
      for (Child& sibling : siblings) {
        if (sibling.handle < 0) continue;
        search_.Close(std::exchange(sibling.handle, -1));
        pending_open_.fetch_sub(1, std::memory_order_relaxed);
        gave = true;
      }
      if (gave) handle = search_.Open(dir, name);
    }
    if (handle < 0) {
      if (!OutOfDescriptors(-handle)) {
        child.error = -handle;
      } else if (search_.CrossesMount(dir, name)) {
        child.error = EXDEV;
      }
      return child;
    }
    if (pending_open_.fetch_add(1, std::memory_order_relaxed) >= pending_budget_) {
      pending_open_.fetch_sub(1, std::memory_order_relaxed);
      search_.Close(handle);
      return child;
    }
    child.handle = handle;
    return child;
  }

  // Sorts what `dir` lists into files and subdirectories to enter, opening
  // each subdirectory to learn whether it lies on another mount. Without
  // the lock.
  void Classify(DirectoryHandle dir, std::uint32_t depth, bool root, Listed& out) {
    const DirectoryListing& listing = out.listing;
    const bool descend = depth < static_cast<std::uint32_t>(std::max(request_.Depth, 0));
    bool program_files_listed = false;
    for (std::uint32_t i = 0; i < listing.entries.size(); ++i) {
      const ListedEntry& entry = listing.entries[i];
      const char* name = listing.CNameOf(entry);
      if (!request_.Exclude.empty() && Excluded(name)) continue;
      program_files_listed = program_files_listed || listing.NameOf(entry) == kProgramFiles;
      EntryKind kind = entry.kind;
      if (kind == EntryKind::Directory && name[0] == '.' && !request_.Hidden) kind = EntryKind::Hidden;
      if (kind != EntryKind::Directory) {
        out.files.push_back(i);
        continue;
      }
      if (!descend) {
        // Not entered at the deepest level; a mount point there is still
        // recorded as what it is to the walk, a file.
        if (search_.CrossesMount(dir, name)) {
          out.files.push_back(i);
        } else {
          ++out.left_by_depth;
        }
        continue;
      }
      Child child = OpenChild(dir, name, out.children);
      if (child.error == EXDEV) {
        out.files.push_back(i);  // a mount point
        continue;
      }
      child.name_offset = entry.name_offset;
      child.name_length = entry.name_length;
      out.children.push_back(child);
    }
    // A root whose listing failed before it gave "Program Files" still has
    // it walked, as a root always has. Where it is absent, nothing is.
    if (root && descend && !program_files_listed && !Excluded(kProgramFiles.data())) {
      Child child = OpenChild(dir, kProgramFiles.data(), out.children);
      if (!IsAbsence(child.error) && child.error != EXDEV) {
        out.children.push_back(child);
        out.program_files = true;
      }
    }
  }

  // Reads the facts of every file `out` records, and leaves out those that
  // vanished since the listing and those smaller than the least size.
  void ReadFactsAndSelect(DirectoryHandle dir, Listed& out) {
    out.facts.assign(out.files.size(), FileFacts{});
    std::vector<int> errors(out.files.size(), 0);
    pool_.Run(out.files.size(), 128, [&](std::size_t begin, std::size_t end) {
      FileOrigin origin;  // not kept: a namesake's is read with its facts again
      for (std::size_t k = begin; k < end; ++k) {
        const ListedEntry& entry = out.listing.entries[out.files[k]];
        errors[k] = search_.ReadFacts(dir, out.listing.CNameOf(entry), out.facts[k], origin);
      }
    });
    std::size_t kept = 0;
    for (std::size_t k = 0; k < out.files.size(); ++k) {
      if (errors[k] != 0 || out.facts[k].size < request_.MinSize) continue;
      out.files[kept] = out.files[k];
      out.facts[kept] = out.facts[k];
      ++kept;
    }
    out.files.resize(kept);
    out.facts.resize(kept);
  }

  // The task of one directory: opens it (unless its parent's listing left
  // it open), lists and classifies its entries, and records them.
  void ListNode(std::uint32_t id) {
    thread_local Listed listed;
    listed.clear();
    DirectoryHandle handle;
    std::uint32_t depth;
    bool root;
    {
      std::lock_guard lock(mutex_);
      handle = std::exchange(nodes_[id].pending, -1);
      depth = nodes_[id].depth;
      root = nodes_[id].root;
    }
    bool pinned = false;
    if (handle >= 0) {
      pending_open_.fetch_sub(1, std::memory_order_relaxed);
    } else if (root) {
      const HandleCache::Held held = HoldRoot(id);
      handle = held.handle;
      pinned = held.pinned;
      if (handle < 0) {
        // No drive to walk, as when its listing gives nothing.
        std::lock_guard lock(mutex_);
        Record(id, -handle, listed);
        return;
      }
    } else {
      handle = Reopen(id);
      if (handle < 0) {
        std::lock_guard lock(mutex_);
        nodes_[id].error = -handle;
        ++listed_;
        return;
      }
    }
    const int error = search_.List(handle, listed.listing, pool_);
    // A root that gave nothing before it failed is no drive to walk: nothing
    // below it is looked at.
    if (!root || error == 0 || !listed.listing.entries.empty()) {
      Classify(handle, depth, root, listed);
      if (read_facts_) ReadFactsAndSelect(handle, listed);
    }
    if (pinned) {
      cache_->Unpin(id);
    } else {
      // Kept for what lies below it and for its files' facts, while the
      // budget allows.
      const bool wanted = !listed.files.empty() || !listed.children.empty();
      if (!wanted || !cache_->Keep(id, handle)) search_.Close(handle);
    }
    std::lock_guard lock(mutex_);
    Record(id, error, listed);
  }

  // Stores what listing node `id` gave: its files, and its subdirectories as
  // new nodes, each a task unless it could not be opened. Under the lock.
  void Record(std::uint32_t id, int error, Listed& listed) {
    ++listed_;
    left_by_depth_ += listed.left_by_depth;
    nodes_[id].error = error;
    // A root that gave nothing before it failed is no drive to walk.
    if (nodes_[id].root && error != 0 && listed.listing.entries.empty()) {
      unlisted_[RootIndex(id)] = true;
      return;
    }
    const DirectoryListing& listing = listed.listing;
    const auto first_file = static_cast<std::uint32_t>(records_.size());
    for (std::size_t k = 0; k < listed.files.size(); ++k) {
      records_.push_back({names_.Add(listing.NameOf(listing.entries[listed.files[k]]))});
      if (read_facts_) facts_.push_back(listed.facts[k]);
    }
    const auto first_child = static_cast<std::uint32_t>(nodes_.size());
    for (std::size_t c = 0; c < listed.children.size(); ++c) {
      const Child& child = listed.children[c];
      const bool added = listed.program_files && c + 1 == listed.children.size();
      Node node;
      node.name = names_.Add(added ? kProgramFiles
                                   : std::string_view(listing.names)
                                         .substr(child.name_offset, child.name_length));
      node.parent = id;
      node.depth = nodes_[id].depth + 1;
      node.pending = child.handle;
      node.error = child.error;
      nodes_.push_back(node);
    }
    Node& node = nodes_[id];
    node.first_file = first_file;
    node.file_count = static_cast<std::uint32_t>(records_.size()) - first_file;
    node.first_child = first_child;
    node.child_count = static_cast<std::uint32_t>(nodes_.size()) - first_child;
    // The last subdirectory is added first, so the first comes off the
    // stack first: each thread goes depth first.
    for (std::uint32_t c = node.child_count; c > 0; --c) {
      const std::uint32_t child = first_child + c - 1;
      if (nodes_[child].error == 0) pool_.Add([this, child] { ListNode(child); });
    }
  }

  // Tells the listener how far the walk has come, when that changed. On the
  // calling thread, without the lock.
  void TellProgress() {
    std::int64_t files;
    std::int64_t directories;
    {
      std::lock_guard lock(mutex_);
      files = static_cast<std::int64_t>(records_.size());
      directories = listed_;
    }
    if (files == told_files_ && directories == told_directories_) return;
    told_files_ = files;
    told_directories_ = directories;
    listener_.WalkProgress(files, directories);
  }

  // Puts the directories and their files in walk order and hands them over,
  // with the handles kept open and the directories that could not be read.
  void Finish(WalkResult& result) {
    // Depth first through the nodes, subdirectories in listing order.
    std::vector<std::uint32_t> order;
    order.reserve(nodes_.size());
    std::vector<std::uint32_t> stack{0};
    while (!stack.empty()) {
      const std::uint32_t id = stack.back();
      stack.pop_back();
      order.push_back(id);
      const Node& node = nodes_[id];
      for (std::uint32_t c = node.child_count; c > 0; --c) stack.push_back(node.first_child + c - 1);
    }

    std::vector<std::uint32_t> number(nodes_.size());  // walk-order number of each node
    for (std::uint32_t i = 0; i < order.size(); ++i) number[order[i]] = i;
    std::vector<Directory> directories(order.size());
    std::vector<std::pair<std::uint32_t, int>> unread;  // directory, errno
    std::vector<std::uint32_t> destination(records_.size());  // walk-order place of each record
    std::uint32_t next_file = 0;
    for (std::uint32_t i = 0; i < order.size(); ++i) {
      const Node& node = nodes_[order[i]];
      Directory& dir = directories[i];
      dir.name = node.name;
      dir.parent = number[node.parent];
      dir.first_file = next_file;
      dir.file_count = node.file_count;
      for (std::uint32_t k = 0; k < node.file_count; ++k) destination[node.first_file + k] = next_file++;
      if (node.error != 0) unread.emplace_back(i, node.error);
    }
    cache_->Renumber(number, order.size());
    nodes_ = std::vector<Node>();
    number = std::vector<std::uint32_t>();

    // Move each record to its place, cycle by cycle: every exchange puts one
    // record where it belongs.
    for (std::size_t i = 0; i < destination.size(); ++i) {
      while (destination[i] != i) {
        const std::uint32_t j = destination[i];
        std::swap(records_[i], records_[j]);
        if (read_facts_) std::swap(facts_[i], facts_[j]);
        std::swap(destination[i], destination[j]);
      }
    }
    destination = std::vector<std::uint32_t>();
    result.files = FileTable(std::move(names_), std::move(records_), std::move(directories));
    result.left_by_depth = left_by_depth_;

    const std::string prefix = request_.LinePrefix();
    for (const auto& [dir, error] : unread) {
      std::string path = prefix;
      result.files.AppendDirectoryPath(dir, path);
      if (path.empty()) path = "/";
      result.unread.push_back({std::move(path), error});
    }
    // Contents are read through the directories kept open, and only from
    // files whose origin their facts told: the facts of namesakes are read
    // afresh then, even where the selection read every file's.
    if (read_facts_ && !request_.Content) {
      result.facts = std::make_unique<StoredFacts>(std::move(facts_));
      cache_.reset();
    } else {
      auto drive = std::make_unique<DriveFacts>(search_, std::move(cache_), pool_.threads(),
                                                request_.Content);
      if (request_.Content) result.contents = drive.get();
      result.facts = std::move(drive);
    }
  }

  const ScanRequest& request_;
  DirectorySearch& search_;
  WalkListener& listener_;
  std::stop_token stop_;
  TaskPool pool_;
  const bool read_facts_;
  std::size_t pending_budget_ = 0;
  std::atomic<std::size_t> pending_open_{0};
  // The handles kept open, by node until Finish, then by directory.
  std::unique_ptr<HandleCache> cache_;

  // Everything below is shared by the walk's threads, under mutex_.
  std::mutex mutex_;
  std::vector<Node> nodes_;
  std::vector<bool> unlisted_;  // by root: its listing gave nothing
  NameArena names_;
  FileRecords records_;
  StoredFacts facts_;  // by record, when read_facts_
  std::int64_t listed_ = 0;
  std::int64_t left_by_depth_ = 0;

  // Only the calling thread touches these.
  std::int64_t told_files_ = -1;  // what WalkProgress last said
  std::int64_t told_directories_ = -1;
};

}  // namespace

WalkResult WalkDrive(const ScanRequest& request, DirectorySearch& search, WalkListener& listener,
                     std::stop_token stop) {
  return Walk(request, search, listener, std::move(stop)).Run();
}

}  // namespace vorlex
