// The mounted volumes a user can scan, and the volume that holds a path.
#pragma once

#include <string>
#include <vector>

namespace vorlex {

struct Volume {
  std::string mount_point;
  // The file system's label, "" when it has none (or none is known).
  std::string label;

  bool operator==(const Volume&) const = default;
};

// The real mounted volumes listed in `mountinfo_path` (a file in the format
// of /proc/self/mountinfo), in mount order: pseudo file systems (proc,
// sysfs, devtmpfs, tmpfs, overlay, squashfs, cgroup...) and mounts under
// /proc, /sys, /dev, /run and /snap are left out, but for the removable
// drives desktops mount under /run/media; a later mount on the same
// point hides the earlier one; a device already listed (a bind mount of a
// listed volume) is left out. Lines that cannot be read are skipped. Labels
// come from the links udev makes in /dev/disk/by-label, so no device is
// opened. An unreadable file gives an empty list.
std::vector<Volume> ReadVolumes(const std::string& mountinfo_path);

// ReadVolumes with the labels taken from the links in `by_label_dir` (named
// by label in udev's escaping, each leading to a device) in place of
// /dev/disk/by-label.
std::vector<Volume> ReadVolumes(const std::string& mountinfo_path,
                                const std::string& by_label_dir);

// The mount point of the volume that holds `path` (an existing path), found
// by going up from its real absolute path until the device changes; "" when
// `path` cannot be resolved.
std::string VolumeOf(const std::string& path);

}  // namespace vorlex
