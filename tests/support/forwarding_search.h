// ForwardingSearch: a directory search that hands every call on to another,
// for tests that slow, hold or break some calls, or throw from them. It knows each open
// handle's path below the root ("" for the root, "a/b" below it), so a test
// can pick out one directory.
#pragma once

#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>

#include "walk/directory_search.h"

namespace vorlex::test {

class ForwardingSearch : public DirectorySearch {
 public:
  explicit ForwardingSearch(std::shared_ptr<DirectorySearch> inner) : inner_(std::move(inner)) {}

  DirectoryHandle OpenRoot(std::string_view path, FileIdentity& identity) override {
    const DirectoryHandle handle = inner_->OpenRoot(path, identity);
    Remember(handle, "");
    return handle;
  }
  DirectoryHandle Open(DirectoryHandle parent, const char* path) override {
    const DirectoryHandle handle = inner_->Open(parent, path);
    const std::string above = PathOf(parent);
    Remember(handle, above.empty() ? std::string(path) : above + "/" + path);
    return handle;
  }
  void Close(DirectoryHandle handle) override {
    {
      std::lock_guard lock(mutex_);
      paths_.erase(handle);
    }
    inner_->Close(handle);
  }
  bool CrossesMount(DirectoryHandle parent, const char* name) override {
    return inner_->CrossesMount(parent, name);
  }
  int List(DirectoryHandle dir, DirectoryListing& out, ParallelFor& parallel) override {
    return inner_->List(dir, out, parallel);
  }
  int ReadFacts(DirectoryHandle dir, const char* name, RecordedAs recorded, FileFacts& out,
                FileOrigin& origin) override {
    return inner_->ReadFacts(dir, name, recorded, out, origin);
  }
  int Identify(DirectoryHandle dir, const char* name, FileIdentity& identity) override {
    return inner_->Identify(dir, name, identity);
  }
  void ReadContent(DirectoryHandle dir, const char* name, ContentRequest& request,
                   ContentReader& reader) override {
    inner_->ReadContent(dir, name, request, reader);
  }
  std::unique_ptr<MoveWatch> WatchMoves() override { return inner_->WatchMoves(); }
  bool WaitsForDisk() const override { return inner_->WaitsForDisk(); }

  // The path below the root of an open handle.
  std::string PathOf(DirectoryHandle handle) const {
    std::lock_guard lock(mutex_);
    const auto it = paths_.find(handle);
    return it == paths_.end() ? std::string() : it->second;
  }

 private:
  void Remember(DirectoryHandle handle, std::string path) {
    if (handle < 0) return;
    std::lock_guard lock(mutex_);
    paths_[handle] = std::move(path);
  }

  std::shared_ptr<DirectorySearch> inner_;
  mutable std::mutex mutex_;
  std::map<DirectoryHandle, std::string> paths_;
};

}  // namespace vorlex::test
