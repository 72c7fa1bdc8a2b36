#include "walk/tree_walk.h"

#include <fnmatch.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <mutex>
#include <string>
#include <string_view>
#include <utility>

#include "model/mapped_ahead.h"
#include "model/tree_path.h"
#include "walk/brief_mutex.h"
#include "walk/descriptor_budget.h"
#include "walk/drive_facts.h"
#include "walk/handle_cache.h"
#include "walk/task_pool.h"

namespace vorlex {
namespace {

constexpr std::string_view kProgramFiles = "Program Files";

// The threads of a walk that waits for the disk (WidenIfWaitingForDisk).
constexpr unsigned kThreadsWaitingForDisk = 16;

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
  bool root = false;  // a drive's root
  std::uint64_t inode = 0;  // as its parent's listing gave it; 0 unknown
};

// What an entry recorded as a file was: a directory the walk did not enter
// (hidden, a mount point) is listed as a directory.
RecordedAs RecordedAsOf(const ListedEntry& entry) {
  return entry.kind == EntryKind::Directory ? RecordedAs::Directory : RecordedAs::File;
}

bool IsAbsence(int error) { return error == ENOENT || error == ENOTDIR || error == ELOOP; }

// A subdirectory a listing found, opened (or found unopenable) by the thread
// that listed its parent. Kept by its node until its turn comes, when the
// budget allows; opened again then otherwise.
struct Child {
  std::uint32_t name_offset = 0;  // in the listing's names; unused for "Program Files"
  std::uint32_t name_length = 0;
  OpenDirectory handle;
  int error = 0;
  std::uint64_t inode = 0;  // as the listing gave it
};

// The names one listing's records and nodes take, side by side in rooms of
// the walk's arena: the rooms are sized (Size, for each name) and reserved
// as the names are given their places (Place) under the walk's lock, and
// filled without it (Copy), each pass over the same names in the same
// order. Nobody reads a name before it is copied: a node's name only once
// its own task runs, which is added after the copy.
class NameRooms {
 public:
  void clear() {
    sizes_.clear();
    rooms_.clear();
    Rewind();
  }
  void Size(std::string_view name) {
    const std::size_t length = LengthOf(name);
    if (length == 0) return;
    if (sizes_.empty() || sizes_.back() + length > NameArena::kLargestRoom) sizes_.push_back(0);
    sizes_.back() += length;
  }
  // After every Size: where `name` will lie, reserving a room where one
  // begins.
  NameRef Place(NameArena& arena, std::string_view name) {
    const std::size_t length = LengthOf(name);
    if (length == 0) return 0;
    if (Advance(length)) rooms_.push_back(arena.Reserve(sizes_[room_]));
    return rooms_[room_].At(at_ - length, length);
  }
  // After every Place: copies `name` where it was placed.
  void Copy(std::string_view name) {
    const std::size_t length = LengthOf(name);
    if (length == 0) return;
    Advance(length);
    std::memcpy(rooms_[room_].bytes() + at_ - length, name.data(), length);
  }
  // Places or copies again from the first name.
  void Rewind() {
    room_ = SIZE_MAX;
    at_ = 0;
  }

 private:
  static std::size_t LengthOf(std::string_view name) {
    return std::min(name.size(), NameArena::kLongestName);
  }
  // Moves past the next name, of `length` bytes; true when it begins a room.
  bool Advance(std::size_t length) {
    const bool next = room_ == SIZE_MAX || at_ + length > sizes_[room_];
    if (next) {
      ++room_;
      at_ = 0;
    }
    at_ += length;
    return next;
  }

  std::vector<std::size_t> sizes_;
  std::vector<NameArena::Room> rooms_;
  std::size_t room_ = SIZE_MAX;  // the room of the last name placed or copied
  std::size_t at_ = 0;           // where in it that name ends
};

// What one listing gives, gathered without the walk's lock.
struct Listed {
  DirectoryListing listing;
  std::vector<std::uint32_t> files;  // entries recorded as files
  std::vector<FileFacts> facts;      // theirs, when the request needs every file's facts
  std::vector<Child> children;
  bool program_files = false;  // the last child is an added "Program Files"
  std::int64_t left_by_depth = 0;
  // The subdirectories to enter, as entries of the listing, and what
  // opening them together takes.
  std::vector<std::uint32_t> entering;
  std::vector<const char*> paths;
  std::vector<DirectoryHandle> opened;
  std::vector<OpenDirectory> handles;
  // Where Record put the files' names and their records, set after it.
  NameRooms names;
  std::vector<NameRef> file_names;
  std::vector<std::pair<FileRecord*, std::size_t>> records;

  // Calls fn(name) for each name Record stores, in its order: the files',
  // then the subdirectories'.
  template <typename Fn>
  void ForEachName(Fn fn) const {
    for (const std::uint32_t file : files) fn(listing.NameOf(listing.entries[file]));
    for (std::size_t c = 0; c < children.size(); ++c) fn(ChildName(c));
  }
  std::string_view ChildName(std::size_t c) const {
    if (program_files && c + 1 == children.size()) return kProgramFiles;
    return std::string_view(listing.names).substr(children[c].name_offset, children[c].name_length);
  }

  void clear() {
    names.clear();
    file_names.clear();
    records.clear();
    listing.clear();
    files.clear();
    facts.clear();
    children.clear();
    entering.clear();
    handles.clear();
    program_files = false;
    left_by_depth = 0;
  }
};

class Walk {
 public:
  Walk(const ScanRequest& request, DirectorySearch& search, DescriptorBudget& budget,
       WalkListener& listener, std::stop_token stop)
      : request_(request),
        search_(search),
        budget_(budget),
        listener_(listener),
        stop_(std::move(stop)),
        pool_(request.ThreadCount()),
        may_widen_(request.Threads == 0),
        read_facts_(request.MinSize > 0),
        wait_([this] { return pool_.WaitForAnotherTask(); }),
        tree_{[this](std::uint32_t id) { return ParentOf(id); },
              [this](std::uint32_t base, std::uint32_t id, std::string& out) {
                PathBelow(base, id, out);
              }},
        cache_(std::make_unique<HandleCache>(search_, budget_)) {}

  WalkResult Run() {
    WalkResult result;
    if (!OpenRoots(result)) return result;
    std::vector<TaskPool::Task> first;
    for (std::uint32_t id = 0; id < nodes_.size(); ++id) {
      if (nodes_[id].root) {
        first.push_back([this, id, depth = nodes_[id].depth] { ListNode(id, depth, true); });
      }
    }
    pool_.Run(std::move(first), stop_, [this] { TellProgress(); });

    if (stop_.stop_requested()) {
      result.stopped = true;
      return result;
    }
    // The counts as the walk ends, when the other threads listed what this
    // one had not told yet (or everything: then nothing was told at all).
    TellProgress();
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
    // Watched from before the first root opens: what moves after a listing
    // is seen, what moved before it the listing saw.
    cache_->StartWatch();
    for (std::size_t i = 0; i < roots.size(); ++i) {
      // Only which directory each root is lasts the whole walk: its handle
      // is kept like any other directory's, as the budget allows, and given
      // back like any other when descriptors run short.
      FileIdentity identity;
      OpenDirectory handle = OpenWithin(search_, budget_, wait_,
                                        [&] { return search_.OpenRoot(roots[i].Path, identity); });
      if (!handle) {
        result.root_error = handle.error();
        result.failed_root = i;
        return false;
      }
      result.roots.push_back(identity);
      cache_->WatchRoot(handle.get());
      Node node;
      node.root = true;
      if (several) {
        std::string_view name = DrivePrefixOf(roots[i].Path);
        if (name.starts_with('/')) name.remove_prefix(1);
        node.name = names_.Add(name);
      }
      const auto id = static_cast<std::uint32_t>(nodes_.size());
      nodes_.push_back(node);
      cache_->AddRoot(id, roots[i].Path, identity);
      cache_->Keep(id, handle);
    }
    return true;
  }

  std::size_t RootIndex(std::uint32_t id) const { return nodes_[0].root ? 0 : id - 1; }

  // The nodes, as the cache climbs them to open a node again (tree_).
  // Under the lock, taken here.
  std::uint32_t ParentOf(std::uint32_t id) const {
    std::lock_guard lock(mutex_);
    return nodes_[id].parent;
  }
  void PathBelow(std::uint32_t base, std::uint32_t id, std::string& out) const {
    std::lock_guard lock(mutex_);
    vorlex::AppendPathBelow(
        base, id, [this](std::uint32_t n) { return nodes_[n].parent; },
        [this](std::uint32_t n) { return names_[nodes_[n].name]; }, out);
  }

  // Whether the request leaves `name` out.
  bool Excluded(const char* name) const {
    for (const std::string& pattern : request_.Exclude) {
      if (fnmatch(pattern.c_str(), name, 0) == 0) return true;
    }
    return false;
  }

  // Opens the subdirectory `name` of `dir`, which is being listed, to learn
  // what it is. A mount point gives EXDEV. When the budget has no room, the
  // subdirectory is opened again when its turn comes.
  Child OpenChild(DirectoryHandle dir, const char* name) {
    return ChildOf(dir, name,
                   OpenOnce(search_, budget_, false, [&] { return search_.Open(dir, name); }));
  }

  // The subdirectory `name` of `dir` as opening it gave `handle`.
  Child ChildOf(DirectoryHandle dir, const char* name, OpenDirectory handle) {
    Child child;
    child.handle = std::move(handle);
    const int error = child.handle.error();
    FileIdentity identity;
    if (!OutOfDescriptors(error)) {
      child.error = error;
    } else if (search_.CrossesMount(dir, name)) {
      child.error = EXDEV;
    } else {
      // Whether it is there at all, which needs no descriptor: "Program
      // Files" is looked for where the listing did not give it.
      child.error = search_.Identify(dir, name, identity);
    }
    return child;
  }

  // Opens the subdirectories of `dir` that `out.entering` names (entries
  // of its listing), together: as many as the budget has descriptors for,
  // the rest found without one, as OpenChild does. They become its
  // children, and the mount points among them its files.
  void OpenChildren(DirectoryHandle dir, Listed& out) {
    const DirectoryListing& listing = out.listing;
    const std::size_t count = out.entering.size();
    std::size_t taken = 0;
    while (taken < count && budget_.TryTake()) ++taken;
    out.paths.clear();
    for (std::size_t k = 0; k < taken; ++k) {
      out.paths.push_back(listing.CNameOf(listing.entries[out.entering[k]]));
    }
    out.opened.assign(taken, -EBADF);
    try {
      search_.OpenEach(dir, out.paths, out.opened);
    } catch (...) {
      for (std::size_t k = 0; k < taken; ++k) budget_.Give();
      throw;
    }
    // Each opened handle owned at once, before anything can throw.
    out.handles.clear();
    for (std::size_t k = 0; k < taken; ++k) {
      const DirectoryHandle handle = out.opened[k];
      if (handle >= 0) {
        out.handles.emplace_back(search_, budget_, handle);
        continue;
      }
      budget_.Give();
      // The system has fewer than the budget thought.
      if (OutOfDescriptors(-handle)) budget_.Lower();
      out.handles.push_back(OpenDirectory::Failed(-handle));
    }
    const std::size_t files = out.files.size();
    for (std::size_t k = 0; k < count; ++k) {
      const ListedEntry& entry = listing.entries[out.entering[k]];
      Child child = ChildOf(dir, listing.CNameOf(entry),
                            k < taken ? std::move(out.handles[k])
                                      : OpenDirectory::Failed(EMFILE));
      if (child.error == EXDEV) {
        out.files.push_back(out.entering[k]);  // a mount point
        continue;
      }
      child.name_offset = entry.name_offset;
      child.name_length = entry.name_length;
      child.inode = entry.inode;
      out.children.push_back(std::move(child));
    }
    // Mount points among the files, in listing order.
    std::inplace_merge(out.files.begin(), out.files.begin() + static_cast<std::ptrdiff_t>(files),
                       out.files.end());
  }

  // A walk whose listings wait for the disk leaves the cores idle: it goes
  // on with more threads, each keeping a read in flight (a cold walk of the
  // bench tree on two cores took two thirds of the time on sixteen). A
  // number of threads the request names is kept.
  void WidenIfWaitingForDisk() {
    if (!may_widen_.load(std::memory_order_relaxed) || !search_.WaitsForDisk() ||
        !may_widen_.exchange(false)) {
      return;
    }
    pool_.Widen(kThreadsWaitingForDisk);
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
      out.entering.push_back(i);
    }
    if (!out.entering.empty()) OpenChildren(dir, out);
    // A root whose listing failed before it gave "Program Files" still has
    // it walked, as a root always has. Where it is absent, nothing is.
    if (root && descend && !program_files_listed && !Excluded(kProgramFiles.data())) {
      Child child = OpenChild(dir, kProgramFiles.data());
      if (!IsAbsence(child.error) && child.error != EXDEV) {
        out.children.push_back(std::move(child));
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
        errors[k] = search_.ReadFacts(dir, out.listing.CNameOf(entry), RecordedAsOf(entry),
                                      out.facts[k], origin);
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

  // The task of one directory, node `id`, `depth` below its root (itself a
  // root when `root`): opens it (unless its parent's listing left it open),
  // lists and classifies its entries, and records them.
  void ListNode(std::uint32_t id, std::uint32_t depth, bool root) {
    thread_local Listed listed;
    listed.clear();
    // The subdirectories opened and not handed to their nodes (a throw on
    // the way) close when the task ends, not when the thread does.
    struct Closing {
      Listed& listed;
      ~Closing() {
        listed.children.clear();
        listed.handles.clear();
      }
    } closing{listed};
    // Its handle as its parent's listing left it, or opened again: a root
    // from its path, any other directory from its nearest kept ancestor.
    OpenDirectory own = cache_->Take(id);
    HeldDirectory held;
    int open_error = 0;
    if (!own && root) {
      own = cache_->OpenRootAgain(id, wait_);
      open_error = own.error();
    } else if (!own) {
      held = cache_->Reach(id, tree_, wait_);
      open_error = held.error();
      own = held.TakeOwn();
    }
    const DirectoryHandle handle = own ? own.get() : held.get();
    if (handle < 0) {
      std::lock_guard lock(mutex_);
      if (root) {
        // No drive to walk, as when its listing gives nothing.
        Record(id, open_error, listed);
      } else {
        nodes_[id].error = open_error;
        listed_.fetch_add(1, std::memory_order_relaxed);
      }
      return;
    }
    const int error = search_.List(handle, listed.listing, pool_);
    WidenIfWaitingForDisk();
    // A root that gave nothing before it failed is no drive to walk: nothing
    // below it is looked at.
    if (!root || error == 0 || !listed.listing.entries.empty()) {
      Classify(handle, depth, root, listed);
      if (read_facts_) ReadFactsAndSelect(handle, listed);
    }
    held = HeldDirectory();
    // Kept for what lies below it and for its files' facts, while the
    // budget allows; closed here otherwise.
    if (!listed.files.empty() || !listed.children.empty()) cache_->Keep(id, own);
    own.Close();
    std::uint32_t first_child = 0;
    {
      std::lock_guard lock(mutex_);
      first_child = Record(id, error, listed);
    }
    SetRecorded(listed);
    // The subdirectories' handles kept by their nodes, then their tasks,
    // outside the lock, each all at once: the last is added first, so the
    // first comes off the stack first, and each thread goes depth first.
    cache_->KeepRun(first_child, listed.children.size(),
                    [](std::size_t c) -> OpenDirectory& { return listed.children[c].handle; });
    thread_local std::vector<TaskPool::Task> tasks;
    tasks.clear();
    for (std::size_t c = listed.children.size(); c > 0; --c) {
      const std::uint32_t child = first_child + static_cast<std::uint32_t>(c) - 1;
      if (listed.children[c - 1].error == 0) {
        tasks.push_back([this, child, depth] { ListNode(child, depth + 1, false); });
      }
    }
    pool_.AddEach(tasks);
  }

  // Stores what listing node `id` gave: its files, and its subdirectories as
  // new nodes; returns the first of those. Under the lock.
  std::uint32_t Record(std::uint32_t id, int error, Listed& listed) {
    listed_.fetch_add(1, std::memory_order_relaxed);
    left_by_depth_ += listed.left_by_depth;
    nodes_[id].error = error;
    // A root that gave nothing before it failed is no drive to walk.
    if (nodes_[id].root && error != 0 && listed.listing.entries.empty()) {
      unlisted_[RootIndex(id)] = true;
      listed.children.clear();
      return 0;
    }
    const DirectoryListing& listing = listed.listing;
    // The names and the files' records are only placed here; SetRecorded
    // sets them after, without the lock.
    NameRooms& names = listed.names;
    listed.ForEachName([&names](std::string_view name) { names.Size(name); });
    const auto first_file = static_cast<std::uint32_t>(records_.size());
    for (std::size_t k = 0; k < listed.files.size(); ++k) {
      const ListedEntry& entry = listing.entries[listed.files[k]];
      if (RecordedAsOf(entry) == RecordedAs::Directory) {
        directory_records_.push_back(first_file + static_cast<std::uint32_t>(k));
      }
      listed.file_names.push_back(names.Place(names_, listing.NameOf(entry)));
      if (read_facts_) facts_.push_back(listed.facts[k]);
    }
    records_.Extend(listed.files.size(), [&listed](FileRecord* first, std::size_t count) {
      listed.records.emplace_back(first, count);
    });
    const auto first_child = static_cast<std::uint32_t>(nodes_.size());
    for (std::size_t c = 0; c < listed.children.size(); ++c) {
      const Child& child = listed.children[c];
      Node node;
      node.name = names.Place(names_, listed.ChildName(c));
      node.parent = id;
      node.depth = nodes_[id].depth + 1;
      node.error = child.error;
      node.inode = child.inode;
      nodes_.push_back(node);
    }
    Node& node = nodes_[id];
    node.first_file = first_file;
    node.file_count = static_cast<std::uint32_t>(records_.size()) - first_file;
    node.first_child = first_child;
    node.child_count = static_cast<std::uint32_t>(nodes_.size()) - first_child;
    files_recorded_.store(static_cast<std::int64_t>(records_.size()), std::memory_order_relaxed);
    return first_child;
  }

  // Copies in the names Record placed and sets the files' records. Without
  // the lock: nobody else writes or reads them until the walk ends, or
  // reads a node's name before the node's own task begins.
  static void SetRecorded(Listed& listed) {
    listed.names.Rewind();
    listed.ForEachName([&names = listed.names](std::string_view name) { names.Copy(name); });
    const NameRef* name = listed.file_names.data();
    for (const auto& [first, count] : listed.records) {
      for (std::size_t k = 0; k < count; ++k) first[k] = {*name++};
    }
  }

  // Tells the listener how far the walk has come, when that changed. On the
  // calling thread, after each of its tasks: without the lock, which the
  // other threads' listings want.
  void TellProgress() {
    const std::int64_t files = files_recorded_.load(std::memory_order_relaxed);
    const std::int64_t directories = listed_.load(std::memory_order_relaxed);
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
    MapForWriting(order.data(), nodes_.size() * sizeof(std::uint32_t));
    std::vector<std::uint32_t> stack{0};
    while (!stack.empty()) {
      const std::uint32_t id = stack.back();
      stack.pop_back();
      order.push_back(id);
      const Node& node = nodes_[id];
      for (std::uint32_t c = node.child_count; c > 0; --c) stack.push_back(node.first_child + c - 1);
    }

    // Each node's number in walk order.
    std::vector<std::uint32_t> number = MappedVector<std::uint32_t>(nodes_.size());
    for (std::uint32_t i = 0; i < order.size(); ++i) number[order[i]] = i;
    std::vector<Directory> directories = MappedVector<Directory>(order.size());
    std::vector<std::uint64_t> inodes = MappedVector<std::uint64_t>(order.size());
    std::vector<std::pair<std::uint32_t, int>> unread;  // directory, errno
    std::uint32_t next_file = 0;
    for (std::uint32_t i = 0; i < order.size(); ++i) {
      const Node& node = nodes_[order[i]];
      Directory& dir = directories[i];
      dir.name = node.name;
      dir.parent = number[node.parent];
      dir.first_file = next_file;
      dir.file_count = node.file_count;
      next_file += node.file_count;
      inodes[i] = node.inode;
      if (node.error != 0) unread.emplace_back(i, node.error);
    }
    // The kept handles are renumbered before the records' places are made:
    // the cache's table is there twice meanwhile.
    cache_->Renumber(number, order.size());
    number = std::vector<std::uint32_t>();
    // Each record's place in walk order.
    std::vector<std::uint32_t> destination = MappedVector<std::uint32_t>(records_.size());
    for (std::uint32_t i = 0; i < order.size(); ++i) {
      const Node& node = nodes_[order[i]];
      for (std::uint32_t k = 0; k < node.file_count; ++k) {
        destination[node.first_file + k] = directories[i].first_file + k;
      }
    }
    nodes_.clear();
    order = std::vector<std::uint32_t>();
    for (std::uint32_t& record : directory_records_) record = destination[record];
    std::sort(directory_records_.begin(), directory_records_.end());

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
      auto drive = std::make_unique<DriveFacts>(std::move(cache_), std::move(directory_records_),
                                                std::move(inodes), pool_.threads(),
                                                request_.Content);
      if (request_.Content) result.contents = drive.get();
      result.facts = std::move(drive);
    }
  }

  const ScanRequest& request_;
  DirectorySearch& search_;
  DescriptorBudget& budget_;
  WalkListener& listener_;
  std::stop_token stop_;
  TaskPool pool_;
  std::atomic<bool> may_widen_;
  const bool read_facts_;
  // What a thread that finds the budget spent does: waits for another task.
  const DescriptorWait wait_;
  const DirectoryTree tree_;
  // The handles kept open, by node until Finish, then by directory: those
  // of directories listed, and of those waiting for their turn.
  std::unique_ptr<HandleCache> cache_;

  // Everything below is shared by the walk's threads, under mutex_.
  mutable BriefMutex mutex_;
  // In blocks that never move: a new node costs no copy of the others
  // under the lock.
  ChunkedVector<Node, 12> nodes_;
  std::vector<bool> unlisted_;  // by root: its listing gave nothing
  NameArena names_;
  FileRecords records_;
  StoredFacts facts_;  // by record, when read_facts_
  // The records of directories the walk did not enter, by record until
  // Finish, then by file, ascending.
  std::vector<std::uint32_t> directory_records_;
  // How far the walk has come, also read without the lock.
  std::atomic<std::int64_t> listed_{0};
  std::atomic<std::int64_t> files_recorded_{0};
  std::int64_t left_by_depth_ = 0;

  // Only the calling thread touches these.
  std::int64_t told_files_ = -1;  // what WalkProgress last said
  std::int64_t told_directories_ = -1;
};

}  // namespace

WalkResult WalkDrive(const ScanRequest& request, DirectorySearch& search, WalkListener& listener,
                     std::stop_token stop, DescriptorBudget* budget) {
  return Walk(request, search, budget != nullptr ? *budget : SharedDescriptorBudget(), listener,
              std::move(stop))
      .Run();
}

}  // namespace vorlex
