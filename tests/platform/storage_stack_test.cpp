// The disks beneath '/' and the station folder through stacked devices (device-mapper, md and
// their partitions) are the system's and never opened. Every case is built from the fake
// sysfs and mount table alone, so it runs the same on a machine whose test folder lies on a
// disk, a tmpfs or an overlay.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "linux_storage_fixture.h"

namespace {

namespace fs = std::filesystem;

class StorageStackTest : public mptest::LinuxStorageTest {
protected:
    void SetUp() override {
        LinuxStorageTest::SetUp();
        // '/' on a disk of its own that is none of the SCSI disks (a virtio disk).
        Stacked("vda1", "254:1", {});
        Put("dev/vda1", "");
        station_ = fs::canonical(Home()).string();
    }
    // A device node under /dev/mapper that names a kernel device, as udev makes them.
    void Mapper(const std::string& name, const std::string& kernelName) {
        Put("dev/" + kernelName, "");
        fs::create_directories(Home() + "/dev/mapper");
        fs::create_symlink("../" + kernelName, Home() + "/dev/mapper/" + name);
    }
    // Partition n of a stacked device (md0p1): its place in sysfs is below its parent's.
    void StackedPartition(const std::string& parent, int n, const std::string& number) {
        const std::string name = parent + "p" + std::to_string(n);
        const std::string place = "devices/virtual/block/" + parent + "/" + name;
        Put("sys/" + place + "/partition", std::to_string(n) + "\n");
        Put("sys/" + place + "/dev", number + "\n");
        Put("dev/" + name, "");
        fs::create_directory_symlink("../../" + place, Home() + "/sys/class/block/" + name);
    }
    // The mount table: '/' from a source, the station folder from another (none: no mount of
    // its own), and the fixture's data partition.
    void Mounts(const std::string& root, const std::string& station = "") {
        std::string table = root + " / ext4 rw 0 0\n/dev/sdc1 /media/data ext4 rw 0 0\n";
        if (!station.empty()) table += station + " " + station_ + " ext4 rw 0 0\n";
        Put("mounts", table);
    }
    // Opening the disk is refused as the system's (error 5).
    bool Refused(const std::string& disk) {
        for (const auto& d : storage_->Disks())
            if (d.name == disk) {
                uint32_t error = 0;
                auto dev =
                    storage_->Open("\\\\.\\PhysicalDrive" + std::to_string(d.number), &error);
                return !dev && error == 5u;
            }
        ADD_FAILURE() << disk << " is not a disk of the fake machine";
        return false;
    }
    std::string station_;
};

// The station folder is a mount of its own on device-mapper over sde while '/' lies elsewhere:
// only the station folder's rule keeps sde closed.
TEST_F(StorageStackTest, TheStationFolderOnItsOwnMountKeepsItsDiskClosed) {
    Disk("sde", "0", {});
    Stacked("dm-3", "253:3", {"sde"});
    Mapper("station", "dm-3");
    Mounts("/dev/vda1", "/dev/mapper/station");
    EXPECT_TRUE(Refused("sde"));
    for (const char* other : {"sdb", "sdc", "sdd", "sdaa"}) EXPECT_FALSE(Refused(other)) << other;
    // The same disk as a plain mounted disk elsewhere is the station's to use.
    Mounts("/dev/vda1", "");
    EXPECT_FALSE(Refused("sde"));
}

// Each stack walks down to the SCSI disks it sits on, whichever folder it holds.
TEST_F(StorageStackTest, StackedDevicesBeneathTheSystemReachTheirDisks) {
    Put("sys/block/sdd/sdd1/dev", "4095:901\n");
    Stacked("dm-0", "253:0", {"sdd1"});  // LUKS over a partition of sdd
    Stacked("md0", "9:0", {"sdb", "sdc"});
    Stacked("dm-1", "253:1", {"md0"});  // LVM on md RAID over sdb and sdc
    Mapper("crypt", "dm-0");
    Mapper("vg-root", "dm-1");
    Stacked("md1", "9:1", {"sdaa"});
    StackedPartition("md1", 1, "259:1");  // a partition of a stacked device
    const struct {
        std::string root, station;
        std::vector<std::string> refused, open;
    } cases[] = {
        {"/dev/mapper/vg-root", "", {"sdb", "sdc"}, {"sdd", "sdaa"}},
        {"/dev/vda1", "/dev/mapper/vg-root", {"sdb", "sdc"}, {"sdd", "sdaa"}},
        {"/dev/mapper/crypt", "", {"sdd"}, {"sdb", "sdc", "sdaa"}},
        {"/dev/vda1", "/dev/mapper/crypt", {"sdd"}, {"sdb", "sdc", "sdaa"}},
        {"/dev/vda1", "/dev/md1p1", {"sdaa"}, {"sdb", "sdc", "sdd"}},
        {"/dev/md1p1", "/dev/mapper/crypt", {"sdaa", "sdd"}, {"sdb", "sdc"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE("/ on " + c.root + ", station folder on " + c.station);
        Mounts(c.root, c.station);
        for (const auto& disk : c.refused) EXPECT_TRUE(Refused(disk)) << disk;
        for (const auto& disk : c.open) EXPECT_FALSE(Refused(disk)) << disk;
    }
    // The disk beneath '/' is C, whatever stack lies between.
    Mounts("/dev/mapper/crypt");
    for (const auto& d : storage_->Disks()) EXPECT_EQ(d.letter == 'C', d.name == "sdd") << d.name;
}

// What cannot be read leaves every disk the system's: a stack that sysfs does not show, a mount
// table that is not one, or none at all.
TEST_F(StorageStackTest, AStackThatCannotBeReadMakesEveryDiskTheSystems) {
    Stacked("dm-0", "253:0", {"sdd"});
    Mapper("station", "dm-0");
    Mapper("gone", "dm-7");  // a node whose device sysfs does not know
    Mounts("/dev/vda1", "/dev/mapper/station");
    ASSERT_FALSE(Refused("sdb"));
    for (const std::string& table :
         {std::string("/dev/mapper/gone / ext4 rw 0 0\n"),
          "/dev/vda1 / ext4 rw 0 0\n/dev/mapper/gone " + station_ + " ext4 rw 0 0\n",
          std::string("garbage\n"), std::string()}) {
        SCOPED_TRACE(table);
        if (table.empty())
            fs::remove(Home() + "/mounts");
        else
            Put("mounts", table);
        for (const char* disk : {"sdb", "sdc", "sdd", "sdaa"}) EXPECT_TRUE(Refused(disk)) << disk;
    }
}

}  // namespace
