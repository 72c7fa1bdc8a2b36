#include "model/scan_request.h"

namespace vorlex {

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
