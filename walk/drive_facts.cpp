#include "walk/drive_facts.h"

#include <algorithm>
#include <atomic>
#include <memory>
#include <cerrno>
#include <cstdint>
#include <mutex>
#include <string>
#include <system_error>
#include <utility>
#include <vector>

#include "model/file_table.h"
#include "walk/task_pool.h"

namespace vorlex {
namespace {

// A task reads the files of a run of directories that are neighbours in
// walk order; it ends its run after this many files.
constexpr std::size_t kFilesPerTask = 512;

// A task reads the contents of a run of files that ends after this many
// bytes (or kFilesPerTask files), so both threads stay busy when a few
// files are large.
constexpr std::int64_t kBytesPerTask = 8 << 20;

// Each thread reads into one buffer of its own, made once: large enough
// that a file is read in few calls, small enough to stay in the cache.
constexpr std::size_t kReadBufferSize = 256 * 1024;

std::span<char> ThreadReadBuffer() {
  thread_local const std::unique_ptr<char[]> buffer(new char[kReadBufferSize]);
  return {buffer.get(), kReadBufferSize};
}

// How many bytes reading `request` takes.
std::int64_t BytesToRead(const ContentRequest& request) {
  const std::int64_t size = request.facts.size;
  if (request.span == DigestSpan::Whole || size <= kWholeSampleBytes) return size;
  return 2 * kSampleBytes;
}

// Kept handles given back at a time when descriptors run out, and how often
// that is tried before a directory counts as unreadable.
constexpr std::size_t kReleaseBatch = 16;
constexpr int kDescriptorRetries = 100;

}  // namespace

DriveFacts::DriveFacts(DirectorySearch& search, std::unique_ptr<HandleCache> kept,
                       unsigned threads, bool contents)
    : search_(search), kept_(std::move(kept)), threads_(threads), contents_(contents) {}

DriveFacts::~DriveFacts() {
  if (releasing_.joinable()) releasing_.join();
  // Many handles to close, unless a read has let them go: on every thread.
  TaskPool pool(threads_);
  pool.Run({[this, &pool] { kept_->CloseAll(pool); }}, {});
}

DriveFacts::Opened DriveFacts::Open(const FileTable& table, std::uint32_t dir, TaskPool& pool) {
  for (int retry = 0;; ++retry) {
    // Up from `dir` to the nearest directory whose handle is kept, or to
    // its root, opened again from its path.
    HandleCache::Held base;
    for (std::uint32_t d = dir;; d = table.directory(d).parent) {
      base.dir = d;
      base.handle = kept_->Pin(d);
      if (base.handle >= 0) {
        base.pinned = true;
        break;
      }
      if (kept_->IsRoot(d)) {
        base = kept_->HoldRoot(d);
        break;
      }
      if (d == 0) return {-EBADF, 0, false, false};  // below no root: not the walk's table
    }
    DirectoryHandle handle = base.handle;
    if (handle >= 0 && base.dir == dir) return {handle, dir, base.pinned, !base.pinned};
    if (handle >= 0) {
      std::string path;
      table.AppendPathBelow(base.dir, dir, path);
      handle = OpenBelow(search_, base.handle, path.substr(1));
      if (handle >= 0 && base.pinned) return {handle, base.dir, true, true};
      kept_->LetGo(base);
      if (handle >= 0) return {handle, 0, false, true};
    }
    // Out of descriptors: give some back or wait for another task, and try
    // again (at once where neither can be done: another task may have held
    // one for a moment only, as this one held its root).
    const bool out_of_descriptors = handle == -EMFILE || handle == -ENFILE;
    if (!out_of_descriptors || retry == kDescriptorRetries) return {handle, 0, false, false};
    if (kept_->Release(kReleaseBatch) == 0) pool.WaitForAnotherTask();
  }
}

void DriveFacts::Done(const Opened& opened) {
  if (opened.handle < 0) return;
  if (opened.own) search_.Close(opened.handle);
  if (opened.pinned) kept_->Unpin(opened.base);
}

std::vector<UnreadFacts> DriveFacts::Read(const FileTable& table, std::span<FactsOfFile> files,
                                          std::span<FileOrigin> origins,
                                          const FactsProgress& progress, std::stop_token stop) {
  if (releasing_.joinable()) releasing_.join();
  TaskPool pool(threads_);
  std::atomic<std::size_t> done{0};
  std::mutex unread_mutex;
  std::vector<UnreadFacts> unread;
  // One task per run of neighbouring files, cut where a directory ends.
  std::vector<TaskPool::Task> tasks;
  for (std::size_t begin = 0; begin < files.size();) {
    std::size_t end = std::min(files.size(), begin + kFilesPerTask);
    if (end < files.size()) {
      const Directory& dir = table.directory(table.DirectoryOf(files[end - 1].file));
      const std::uint32_t after = dir.first_file + dir.file_count;
      while (end < files.size() && files[end].file < after) ++end;
    }
    tasks.push_back([&, begin, end] {
      std::string name;
      std::uint32_t dir_end = 0;  // the file after the last of the open directory
      Opened opened;
      std::vector<UnreadFacts> failed;
      FileOrigin unwanted;
      for (std::size_t i = begin; i < end && !stop.stop_requested(); ++i) {
        const std::uint32_t file = files[i].file;
        if (i == begin || file >= dir_end) {
          Done(opened);
          const std::uint32_t dir = table.DirectoryOf(file);
          dir_end = table.directory(dir).first_file + table.directory(dir).file_count;
          opened = Open(table, dir, pool);
        }
        int error = -opened.handle;
        if (opened.handle >= 0) {
          name.assign(table.Name(file));
          error = search_.ReadFacts(opened.handle, name.c_str(), files[i].facts,
                                    origins.empty() ? unwanted : origins[i]);
        }
        if (error != 0) failed.push_back({i, error});
      }
      Done(opened);
      if (!failed.empty()) {
        std::lock_guard lock(unread_mutex);
        unread.insert(unread.end(), failed.begin(), failed.end());
      }
      done.fetch_add(end - begin, std::memory_order_relaxed);
    });
    begin = end;
  }
  std::size_t told = SIZE_MAX;
  pool.Run(std::move(tasks), stop, [&] {
    const std::size_t now = done.load(std::memory_order_relaxed);
    if (progress && now != told) progress(told = now);
  });
  std::sort(unread.begin(), unread.end(),
            [](const UnreadFacts& a, const UnreadFacts& b) { return a.index < b.index; });
  // Tens of thousands of handles may be left, one system call each to close:
  // that is done beside the analysis that goes on single-threaded from here,
  // not after it. The roots' kept stay, so a later read finds its way
  // without their paths. Contents to be read keep them all: the namesakes'
  // directories are what they are read through.
  if (contents_) return unread;
  try {
    releasing_ = std::thread([this] { kept_->ReleaseBelowRoots(); });
  } catch (const std::system_error&) {
    // No thread to spare: they close when this goes.
  }
  return unread;
}

void DriveFacts::Digest(const FileTable& table, std::span<ContentRequest> requests,
                        const ContentProgress& progress, std::stop_token stop) {
  if (releasing_.joinable()) releasing_.join();
  // What a stop leaves unread keeps this answer.
  for (ContentRequest& request : requests) request.error = ECANCELED;
  TaskPool pool(threads_);
  std::atomic<std::int64_t> bytes_read{0};
  // One task per run of neighbouring files, cut where it holds enough bytes,
  // or where a directory ends once it holds enough files.
  std::vector<TaskPool::Task> tasks;
  for (std::size_t begin = 0; begin < requests.size();) {
    std::size_t end = begin;
    std::int64_t bytes = 0;
    while (end < requests.size() && end - begin < kFilesPerTask && bytes < kBytesPerTask) {
      bytes += BytesToRead(requests[end++]);
    }
    if (end < requests.size() && bytes < kBytesPerTask) {
      const Directory& dir = table.directory(requests[end - 1].directory);
      const std::uint32_t after = dir.first_file + dir.file_count;
      while (end < requests.size() && requests[end].file < after) ++end;
    }
    tasks.push_back([&, begin, end] {
      ContentReader reader{ThreadReadBuffer(), &bytes_read, stop};
      std::string name;
      std::uint32_t dir = 0;
      Opened opened;
      for (std::size_t i = begin; i < end; ++i) {
        ContentRequest& request = requests[i];
        if (stop.stop_requested()) continue;
        if (i == begin || request.directory != dir) {
          Done(opened);
          dir = request.directory;
          opened = Open(table, dir, pool);
        }
        if (opened.handle < 0) {
          request.error = -opened.handle;
          continue;
        }
        name.assign(table.Name(request.file));
        search_.ReadContent(opened.handle, name.c_str(), request, reader);
      }
      Done(opened);
    });
    begin = end;
  }
  std::int64_t told = -1;
  pool.Run(std::move(tasks), stop, [&] {
    const std::int64_t now = bytes_read.load(std::memory_order_relaxed);
    if (progress && now != told) progress(told = now);
  });
}

}  // namespace vorlex
