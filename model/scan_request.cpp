/*
 * Fills in a request's defaults: its thread count, the prefix of its entry lines, and a request
 * for a single root.
 */
#include "model/scan_request.h"

#include <algorithm>
#include <thread>

namespace vorlex {

// hardware_concurrency may report 0, which the clamp turns into 1.
unsigned DefaultThreadCount() { return std::clamp(std::thread::hardware_concurrency(), 1u, 8u); }

unsigned ScanRequest::ThreadCount() const { return Threads != 0 ? Threads : DefaultThreadCount(); }

std::string_view DrivePrefixOf(std::string_view root_path) {
  while (!root_path.empty() && root_path.back() == '/') root_path.remove_suffix(1);
  return root_path;
}

std::string ScanRequest::LinePrefix() const {
  if (Roots.size() != 1) return {};
  return std::string(DrivePrefixOf(Roots.front().Path));
}

ScanRequest MakeScanRequest(std::string_view root, const CivilTime& start) {
  ScanRequest request;
  request.Roots.push_back({std::string(root), {}});
  request.Start = start;
  return request;
}

}  // namespace vorlex
