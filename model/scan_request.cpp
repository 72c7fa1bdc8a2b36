#include "model/scan_request.h"

#include "model/entry_text.h"

namespace vorlex {

std::string DrivePrefixOf(std::string_view mount_point) {
  while (!mount_point.empty() && mount_point.back() == '/') mount_point.remove_suffix(1);
  return std::string(mount_point);
}

ScanRequest MakeScanRequest(std::string_view drive, const CivilTime& now) {
  ScanRequest request;
  request.DriveLetter = std::string(drive);
  request.DrivePrefix = DrivePrefixOf(drive);
  request.StartDate = FormatDateText(now);
  request.StartTime = FormatTimeText(now);
  return request;
}

}  // namespace vorlex
