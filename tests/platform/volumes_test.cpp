#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>

#include <fstream>
#include <ostream>
#include <string>
#include <vector>

#include "platform/volumes.h"
#include "tests/support/fixture_tree.h"

namespace vorlex {

void PrintTo(const Volume& v, std::ostream* os) {
  *os << "{\"" << v.mount_point << "\", \"" << v.label << "\"}";
}

namespace {

// Devices are plain files here; the by-label links lead to them as udev's
// lead to /dev/sdXN, named by label in udev's escaping.
const std::vector<test::FixtureRow> kDevices = {
    {"dev/sda1"},
    {"dev/sdb1"},
    {"dev/sdc1"},
    {"dev/sdd1"},
    {"by-label/root", 0, 0, "../dev/sda1"},
    {"by-label/USB\\x20STICK", 0, 0, "../dev/sdb1"},
    {"by-label/Fotos\\x2f2024", 0, 0, "../dev/sdc1"},
    {"by-label/gone", 0, 0, "../dev/sdz9"},
};

// Writes `text` into the tree with every "@" replaced by the tree's root,
// so sources can name the devices above.
std::string WriteMountInfo(const test::FixtureTree& tree, std::string text) {
  for (std::size_t at = text.find('@'); at != std::string::npos; at = text.find('@', at)) {
    text.replace(at, 1, tree.root());
    at += tree.root().size();
  }
  const std::string path = tree.Path("mountinfo");
  std::ofstream(path, std::ios::binary) << text;
  return path;
}

struct Case {
  const char* name;
  const char* mountinfo;
  std::vector<Volume> expected;
};

const Case kCases[] = {
    {"DiskAndLabelledStick",
     "27 1 8:1 / / rw,relatime shared:1 - ext4 @/dev/sda1 rw\n"
     "90 27 8:17 / /media/usb rw,nosuid,nodev shared:50 - vfat @/dev/sdb1 rw,fmask=0022\n"
     "91 27 8:33 / /mnt/photos rw shared:51 - ext4 @/dev/sdc1 rw\n"
     "92 27 8:49 / /home rw shared:52 - xfs @/dev/sdd1 rw\n",
     {{"/", "root"}, {"/media/usb", "USB STICK"}, {"/mnt/photos", "Fotos/2024"}, {"/home", ""}}},
    {"PseudoFileSystemsLeftOut",
     "27 1 8:1 / / rw - ext4 @/dev/sda1 rw\n"
     "28 27 0:30 / /tmp rw - tmpfs tmpfs rw\n"
     "29 27 0:20 / /mnt/proc rw - proc proc rw\n"
     "30 27 0:21 / /mnt/sys rw - sysfs sysfs rw\n"
     "31 27 0:40 / /var/lib/docker/overlay2/ab/merged rw - overlay overlay rw,lowerdir=/a\n"
     "32 27 7:0 / /media/image ro - squashfs /dev/loop0 ro\n"
     "33 27 0:41 / /mnt/cgroup rw - cgroup2 cgroup2 rw\n"
     "34 27 0:42 / /media/snap rw - fuse.snapfuse snapfuse rw\n"
     "35 27 0:43 / /mnt/auto rw - autofs systemd-1 rw\n",
     {{"/", "root"}}},
    {"SystemMountPointsLeftOut",
     "27 1 8:1 / / rw - ext4 @/dev/sda1 rw\n"
     "28 27 8:17 / /run/user/1000/doc rw - vfat @/dev/sdb1 rw\n"
     "29 27 8:33 / /snap/core/1 rw - ext4 @/dev/sdc1 rw\n"
     "30 27 8:49 / /dev/stick rw - ext4 @/dev/sdd1 rw\n"
     "31 27 8:50 / /proc/x rw - ext4 /dev/sdd2 rw\n"
     "32 27 8:51 / /sys/x rw - ext4 /dev/sdd3 rw\n"
     // Only whole directory names count.
     "33 27 8:52 / /snapshots rw - btrfs /dev/sdd4 rw\n"
     "34 27 8:53 / /running rw - ext4 /dev/sdd5 rw\n",
     {{"/", "root"}, {"/snapshots", ""}, {"/running", ""}}},
    // Desktops mount removable drives under /run/media/USER: those are the
    // user's, the rest of /run is not (nor /run/media itself, nor a name
    // that only begins alike).
    {"RemovableDrivesUnderRunMedia",
     "27 1 8:1 / / rw - ext4 @/dev/sda1 rw\n"
     "28 27 8:17 / /run/media/anna/USB\\040STICK rw - vfat @/dev/sdb1 rw\n"
     "29 27 8:33 / /run/mediaX/disk rw - ext4 @/dev/sdc1 rw\n"
     "30 27 8:49 / /run/media rw - ext4 @/dev/sdd1 rw\n"
     "31 27 8:50 / /run/lock/disk rw - ext4 /dev/sdd2 rw\n",
     {{"/", "root"}, {"/run/media/anna/USB STICK", "USB STICK"}}},
    {"BindMountOfListedDeviceLeftOut",
     "27 1 8:1 / / rw - ext4 @/dev/sda1 rw\n"
     "28 27 8:17 / /data rw - ext4 @/dev/sdb1 rw\n"
     "29 27 8:17 /exports /srv/nfs rw - ext4 @/dev/sdb1 rw\n"
     "30 27 8:1 /home /home rw - ext4 @/dev/sda1 rw\n",
     {{"/", "root"}, {"/data", "USB STICK"}}},
    // The later mount takes the earlier one's place and its turn; the device
    // it hid is then listed where a bind mount of it appears.
    {"LaterMountOnSamePointReplacesEarlier",
     "27 1 8:1 / / rw - ext4 @/dev/sda1 rw\n"
     "28 27 8:17 / /mnt/disk rw - vfat @/dev/sdb1 rw\n"
     "29 27 8:49 / /home rw - ext4 @/dev/sdd1 rw\n"
     "30 28 8:33 / /mnt/disk rw - ext4 @/dev/sdc1 rw\n"
     "31 27 8:17 / /mnt/again rw - vfat @/dev/sdb1 rw\n",
     {{"/", "root"}, {"/home", ""}, {"/mnt/disk", "Fotos/2024"}, {"/mnt/again", "USB STICK"}}},
    {"EscapedMountPoints",
     "27 1 8:1 / / rw - ext4 @/dev/sda1 rw\n"
     "28 27 8:17 / /media/USB\\040STICK rw - vfat @/dev/sdb1 rw\n"
     "29 27 8:33 / /mnt/tab\\011here rw - ext4 @/dev/sdc1 rw\n"
     "30 27 8:49 / /mnt/back\\134slash rw - ext4 @/dev/sdd1 rw\n",
     {{"/", "root"},
      {"/media/USB STICK", "USB STICK"},
      {"/mnt/tab\there", "Fotos/2024"},
      {"/mnt/back\\slash", ""}}},
    // A damaged first line must not make the rest unreadable.
    {"MalformedLinesSkipped",
     "this is not a mount\n"
     "27 1 8:1 / / rw - ext4 @/dev/sda1 rw\n"
     "28 27 8:17 /\n"
     "29 27 8:33 / /mnt/no-separator rw ext4 @/dev/sdc1 rw\n"
     "\n"
     "30 27 8:49 / /home rw - ext4 @/dev/sdd1 rw\n"
     "31 27 8:17 / /media/usb rw - vfat @/dev/sdb1 rw",
     {{"/", "root"}, {"/home", ""}, {"/media/usb", "USB STICK"}}},
    {"Empty", "", {}},
};

void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

class ReadVolumesTest : public testing::TestWithParam<Case> {};

TEST_P(ReadVolumesTest, ListsTheRealVolumesWithTheirLabels) {
  test::FixtureTree tree(kDevices);
  const std::string mountinfo = WriteMountInfo(tree, GetParam().mountinfo);
  EXPECT_EQ(ReadVolumes(mountinfo, tree.Path("by-label")), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(Tables, ReadVolumesTest, testing::ValuesIn(kCases),
                         [](const testing::TestParamInfo<Case>& param_info) { return param_info.param.name; });

TEST(ReadVolumes, MissingFileOrLabelDirectoryGivesWhatIsKnown) {
  test::FixtureTree tree(kDevices);
  EXPECT_TRUE(ReadVolumes(tree.Path("no-such-file"), tree.Path("by-label")).empty());
  const std::string mountinfo = WriteMountInfo(tree, "27 1 8:1 / / rw - ext4 @/dev/sda1 rw\n");
  EXPECT_EQ(ReadVolumes(mountinfo, tree.Path("no-such-dir")), (std::vector<Volume>{{"/", ""}}));
}

// A source that names no node (the kernel's "/dev/root") is matched by the
// device number of the block device a link leads to.
TEST(ReadVolumes, LabelFoundByDeviceNumberWhenSourceNamesNoNode) {
  test::FixtureTree tree({{"dev/"}, {"by-label/system", 0, 0, "../dev/root-node"}});
  if (mknod(tree.Path("dev/root-node").c_str(), S_IFBLK | 0600, makedev(8, 1)) != 0) {
    GTEST_SKIP() << "cannot make a device node here (needs root)";
  }
  const std::string mountinfo = WriteMountInfo(
      tree,
      "27 1 8:1 / / rw - ext4 /dev/root rw\n"
      "28 27 8:2 / /home rw - ext4 /dev/root rw\n");
  EXPECT_EQ(ReadVolumes(mountinfo, tree.Path("by-label")),
            (std::vector<Volume>{{"/", "system"}, {"/home", ""}}));
}

}  // namespace
}  // namespace vorlex
