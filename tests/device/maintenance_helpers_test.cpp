#include "device/maintenance_helpers.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <thread>

#include "support/bench_fixture.h"
#include "support/station_fixture.h"

namespace {

using mptest::StationTest;

class DeviceTreeTest : public StationTest {
protected:
    void SetUp() override {
        StationTest::SetUp();
        Put("sys/bus/usb/devices/1-2/idVendor", "1d6b\n");
        Put("sys/bus/usb/devices/1-2/idProduct", "0003\n");
        Put("sys/bus/usb/devices/1-2/bcdDevice", "0510\n");
        Put("sys/bus/usb/devices/1-2:1.0/bInterfaceClass", "08\n");  // an interface: no IDs
        Put("sys/bus/pci/devices/0000:00:1f.2/vendor", "0x8086\n");
        Put("sys/bus/pci/devices/0000:00:1f.2/device", "0x2922\n");
        Put("sys/bus/pci/devices/0000:00:1f.2/subsystem_vendor", "0x1af4\n");
        Put("sys/bus/pci/devices/0000:00:1f.2/subsystem_device", "0x1100\n");
        Put("sys/bus/pci/devices/0000:00:1f.2/revision", "0x02\n");
        // Passed as the root to the device calls, so that they read and write only below the
        // test's home.
        sys_ = Home() + "/sys";
    }
    std::string sys_;
};

TEST_F(DeviceTreeTest, ListsAndFindsHardwareIds) {
    auto devices = ListPresentDevices(sys_);
    // Three device folders exist, but 1-2:1.0 has no idVendor or idProduct and is left out. USB
    // comes before PCI in the list, which the indexes below rely on.
    ASSERT_EQ(2u, devices.size());
    EXPECT_EQ("USB\\VID_1D6B&PID_0003&REV_0510", devices[0].hardwareId);
    // SUBSYS joins subsystem_device and then subsystem_vendor: 0x1100 and 0x1af4 give 11001AF4,
    // without the 0x and in upper case.
    EXPECT_EQ("PCI\\VEN_8086&DEV_2922&SUBSYS_11001AF4&REV_02", devices[1].hardwareId);

    testing::internal::CaptureStdout();
    // A leading part of an ID is enough: this one stops before SUBSYS, yet finds the full ID.
    EXPECT_EQ(1, FindDeviceById("PCI\\VEN_8086&DEV_2922", sys_));
    std::string out = testing::internal::GetCapturedStdout();
    EXPECT_NE(std::string::npos, out.find("Search for Device ID: [PCI\\VEN_8086&DEV_2922]\n"));
    EXPECT_NE(std::string::npos,
              out.find("Found! [PCI\\VEN_8086&DEV_2922&SUBSYS_11001AF4&REV_02]\n"));
    testing::internal::CaptureStdout();
    EXPECT_EQ(0, FindDeviceById("USB\\VID_1D6B&PID_0003&REV_0510&X", sys_));  // longer than any
    EXPECT_EQ(0, FindDeviceById("usb\\vid_1d6b", sys_));  // the given ID is taken as written
    testing::internal::GetCapturedStdout();
}

TEST_F(DeviceTreeTest, RemovalAndRescanWriteOnlyExistingAttributes) {
    Put("sys/bus/usb/devices/1-2/remove", "");
    EXPECT_EQ(0, RemoveFactoryDriverDevices(1, sys_));  // no pattern is shipped
    EXPECT_EQ("", Read("sys/bus/usb/devices/1-2/remove"));
    // The lower-case pattern matches the upper-case ID here, unlike in FindDeviceById. The result
    // counts removals, not matches, hence 0 until the flag is 1.
    EXPECT_EQ(0, RemoveDevicesMatching({"usb\\vid_1d6b"}, 0, sys_));  // matched, not removed
    EXPECT_EQ("", Read("sys/bus/usb/devices/1-2/remove"));
    EXPECT_EQ(1, RemoveDevicesMatching({"usb\\vid_1d6b"}, 1, sys_));
    EXPECT_EQ("1", Read("sys/bus/usb/devices/1-2/remove"));
    EXPECT_EQ(0, RemoveDevicesMatching({"PCI\\VEN_8086"}, 1, sys_));  // no remove attribute

    EXPECT_EQ(0, ReenumerateDeviceTree(sys_));  // no SCSI hosts folder
    Put("sys/class/scsi_host/host0/scan", "");
    Put("sys/class/scsi_host/host1/scan", "");
    // The result is 1 only when each host took the scan request; the host2 added below has no scan
    // file and turns it into 0.
    EXPECT_EQ(1, ReenumerateDeviceTree(sys_));
    EXPECT_EQ("- - -", Read("sys/class/scsi_host/host1/scan"));
    Put("sys/class/scsi_host/host2/proc_name", "x");
    EXPECT_EQ(0, ReenumerateDeviceTree(sys_));  // a host without a scan attribute
}

TEST_F(DeviceTreeTest, ReportLastErrorTextAndTarget) {
    // The text comes from errno, so it is set directly before the call; another library call in
    // between could replace it. The second argument picks the target: 0 the debug log, 1 a message
    // box.
    errno = ENOENT;
    ReportLastError("OpenDevice", 0);
    ASSERT_EQ(1u, debug_.Lines().size());
    EXPECT_EQ("Func:OpenDevice || Error : No such file or directory\r\n", debug_.Lines()[0]);
    errno = EACCES;
    ReportLastError("OpenDevice", 1);
    ASSERT_EQ(1u, messages_.Entries().size());
    EXPECT_EQ("Func:OpenDevice || Error : Permission denied\r\n", messages_.Entries()[0].text);
    EXPECT_EQ("Error", messages_.Entries()[0].caption);
    EXPECT_EQ(static_cast<unsigned>(mp::MB_ICONINFORMATION), messages_.Entries()[0].style);
}

TEST_F(DeviceTreeTest, DeleteFolderTreeNeverFollowsLinks) {
    Put("tree/a.txt", "a");
    Put("tree/sub/deeper/b.bin", "b");
    Put("outside/keep.txt", "keep");
    std::filesystem::create_directory_symlink(Home() + "/outside", Home() + "/tree/sub/link");
    // The path mixes slashes with backslashes and ends in one, and must still be resolved. The
    // link under sub has to be removed as a link: descending into it would delete
    // outside/keep.txt.
    EXPECT_EQ(1, DeleteFolderTree((Home() + "\\tree\\").c_str()));
    EXPECT_FALSE(std::filesystem::exists(Home() + "/tree"));
    EXPECT_EQ("keep", Read("outside/keep.txt"));
    EXPECT_EQ(0, DeleteFolderTree((Home() + "\\tree\\").c_str()));  // nothing to list
}

TEST(SmallHelpersTest, BytesDifferAndWindowsGeneration) {
    const uint8_t a[] = {1, 2, 3}, b[] = {1, 2, 4};
    // Only the first two bytes are compared, and the arrays differ at the third. A length of 0
    // compares nothing and counts as equal.
    EXPECT_EQ(0, BytesDiffer(a, b, 2));
    EXPECT_EQ(1, BytesDiffer(a, b, 3));
    EXPECT_EQ(0, BytesDiffer(a, b, 0));
    EXPECT_EQ(2, GetWindowsGeneration());
}

class PipeTest : public StationTest {
protected:
    void SetUp() override {
        StationTest::SetUp();
        dir_ = Home() + "/pipes";
        // The mode matters: PipeFolder returns an empty string for a folder with mode 0777, and
        // then neither pipe call gets as far as a socket.
        mkdir(dir_.c_str(), 0700);
        setenv("MPSTATION_PIPE_DIR", dir_.c_str(), 1);
    }
    void TearDown() override {
        // The environment belongs to the whole process, so a value left behind would reach later
        // tests.
        unsetenv("MPSTATION_PIPE_DIR");
        StationTest::TearDown();
    }
    static sockaddr_un Address(const std::string& path) {
        sockaddr_un a{};
        a.sun_family = AF_UNIX;
        // Cuts a path that does not fit sun_path and still ends it with a NUL.
        snprintf(a.sun_path, sizeof(a.sun_path), "%s", path.c_str());
        return a;
    }
    std::string dir_;
};

TEST_F(PipeTest, ReceivesOneMessage) {
    std::atomic<int> stop{0};
    // The client needs its own thread because ReceiveFromMpPipe blocks the test's thread until a
    // message comes or it gives up.
    std::thread client([this, &stop] {
        sockaddr_un a = Address(dir_ + "/MP");
        // The station may not listen yet: try until it does (bounded).
        for (int i = 0; i < 200000; ++i) {
            // Each try takes a new socket, since the state of one whose connect failed is
            // unspecified. It is closed again at once, or the many tries would use up the
            // descriptors.
            int s = socket(AF_UNIX, SOCK_STREAM, 0);
            if (connect(s, reinterpret_cast<sockaddr*>(&a), sizeof(a)) == 0) {
                const uint8_t msg[] = {7, 200, 3};
                // MSG_NOSIGNAL turns a closed peer into an error return instead of a SIGPIPE that
                // would end the test program.
                send(s, msg, sizeof(msg), MSG_NOSIGNAL);
                close(s);
                return;
            }
            close(s);
            std::this_thread::yield();
        }
        stop = 1;  // never connected: let the station give up rather than wait forever
    });
    uint8_t buf[64] = {};
    EXPECT_EQ(6, ReceiveFromMpPipe(buf, sizeof(buf), 1, &stop));
    client.join();
    EXPECT_EQ(7, buf[0]);
    EXPECT_EQ(200, buf[1]);
    // The log shows the byte count, then each byte in decimal followed by a space.
    EXPECT_EQ("3\n7 200 3 \n", debug_.Lines().back());
    EXPECT_FALSE(std::filesystem::exists(dir_ + "/MP"));  // the link is gone afterwards
}

TEST_F(PipeTest, GivesUpWithoutClientOrWhenStopped) {
    uint8_t buf[8];
    std::atomic<int> stop{0};
    uint64_t before = mp::TickMs();
    // With 0 as the third argument the wait is bounded. The exact 1000 ms below needs a clock that
    // advances by the pause alone.
    EXPECT_EQ(5, ReceiveFromMpPipe(buf, sizeof(buf), 0, &stop));
    EXPECT_EQ(1000u, mp::TickMs() - before);  // two tries, 1 s apart
    EXPECT_EQ("Server2: Can't receive ACK from client.\n:", debug_.Lines().back());
    // Set before the call, because with 1 as the third argument and no client only this flag ends
    // the wait. Both endings return 5; the debug line tells them apart.
    stop = 1;
    EXPECT_EQ(5, ReceiveFromMpPipe(buf, sizeof(buf), 1, &stop));
    EXPECT_EQ("Server2: Stop waiting, maybe not find any device\n:", debug_.Lines().back());
}

TEST_F(PipeTest, SendsToListenerOnly) {
    const uint8_t msg[] = {1, 2, 3, 4};
    EXPECT_EQ(1, SendToTsClientPipe(msg, sizeof(msg)));  // nobody listens
    int server = socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un a = Address(dir_ + "/TSClient");
    ASSERT_EQ(0, bind(server, reinterpret_cast<sockaddr*>(&a), sizeof(a)));
    // The kernel completes a connection into this queue before accept is called, so one thread can
    // send first and accept afterwards.
    ASSERT_EQ(0, listen(server, 1));
    EXPECT_EQ(3, SendToTsClientPipe(msg, sizeof(msg)));
    int c = accept(server, nullptr, nullptr);
    uint8_t got[8] = {};
    EXPECT_EQ(4, recv(c, got, sizeof(got), 0));
    EXPECT_EQ(4, got[3]);
    close(c);
    close(server);
}

TEST_F(PipeTest, RefusesAFolderOthersCanEnter) {
    chmod(dir_.c_str(), 0777);
    EXPECT_EQ("", PipeFolder());
    uint8_t buf[8];
    // A refused folder has its own code here, 4, while the sender reports it with the same 1 as a
    // missing listener.
    EXPECT_EQ(4, ReceiveFromMpPipe(buf, sizeof(buf), 0, nullptr));
    EXPECT_EQ(1, SendToTsClientPipe(buf, 1));
}

}  // namespace

namespace {

class DriveReadyTest : public mptest::BenchTest {};

TEST_F(DriveReadyTest, WaitsForTestUnitReady) {
    LoadBench("[DRIVE1]\nATTACH=DIRECT\nCAPACITY=100000\n");
    // Not ready for three tries: ready at the fourth, three 1 s pauses later.
    Drive(1)->AddFault({sim::Fault::kCheckCondition, 0, 3, 0x00, 2, 4, 1});
    uint64_t before = mp::TickMs();
    EXPECT_EQ(1, WaitDriveReady(1, 0));
    EXPECT_EQ(3000u, mp::TickMs() - before);
    const auto cmds = Drive(1)->Commands();
    // The last command recorded is the fourth try, the one that succeeded: a 6-byte CDB with a 5
    // second timeout.
    EXPECT_EQ(6u, cmds.back().cdb.size());
    EXPECT_EQ(5u, cmds.back().timeoutSeconds);

    Drive(1)->AddFault({sim::Fault::kCheckCondition, 0, 10, 0x00, 2, 4, 1});
    before = mp::TickMs();
    EXPECT_EQ(0, WaitDriveReady(1, 0));  // ten tries, then no more
    // Ten tries have nine pauses between them, so no pause follows the last failure.
    EXPECT_EQ(9000u, mp::TickMs() - before);
    EXPECT_EQ(0, WaitDriveReady(7, 0));  // no such drive
}

TEST_F(DriveReadyTest, KnownFileSystemsOfALetter) {
    LoadBench("[DRIVE1]\nATTACH=DIRECT\nCAPACITY=100000\n");
    // The bench PC's folders all lie on C.
    const std::string mounts = Put("mounts",
                                   "proc /proc proc rw 0 0\n"
                                   "/dev/sda2 /mnt/data\\040disk vfat rw 0 0\n");
    // The proc entry comes first but is no disk, so the vfat line decides. The \040 in its mount
    // point is how the mounts table writes a space.
    EXPECT_EQ(1, IsKnownFileSystem('C', mounts));
    EXPECT_EQ(1, IsKnownFileSystem('c', mounts));
    EXPECT_EQ(0, IsKnownFileSystem('E', mounts));
    // Rewrites the same file, so the path in mounts stays valid.
    Put("mounts", "/dev/sda1 / ext4 rw 0 0\n/dev/sda2 /boot vfat rw 0 0\n");
    EXPECT_EQ(0, IsKnownFileSystem('C', mounts));  // the first file system of the disk decides
    EXPECT_EQ(0, IsKnownFileSystem('C', Home() + "/missing"));
}

}  // namespace
