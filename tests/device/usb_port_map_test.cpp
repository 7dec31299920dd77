#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "device/device_tables.h"
#include "device/drive_probe.h"
#include "device/port_map.h"
#include "device/storage_backend.h"
#include "device/usb_walk.h"
#include "platform/file_io.h"
#include "platform/paths.h"
#include "platform/profile.h"
#include "platform/usb_tree.h"
#include "support/bench_fixture.h"

namespace {

struct Found {
    std::string path;
    int key;
};

std::vector<Found> Walk() {
    static char paths[16][kUsbPathSize];
    int keys[16] = {};
    g_UsbPortCounter = 0;  // as every search starts
    const int n = BuildUsbPortMap(paths, keys, 0);
    std::vector<Found> out;
    for (int i = 0; i < n; ++i) out.push_back({paths[i], keys[i]});
    return out;
}

class UsbWalkTest : public mptest::BenchTest {
protected:
    void SetUp() override {
        BenchTest::SetUp();
        g_ENABLESORTUSB = 1;
    }
    std::vector<std::string> RecordLines() {
        std::vector<std::string> lines;
        const std::string text = Read("FixPortHubCreatName.txt");
        size_t at = 0;
        while (at < text.size()) {
            const size_t end = text.find("\r\n", at);
            lines.push_back(text.substr(at, end - at));
            at = end + 2;
        }
        return lines;
    }
};

// One host controller with a 4-port root hub: a drive on port 2, a 4-port hub on port 3 with
// a drive on its port 1, a keyboard on port 4, a foreign USB stick on port 1.
constexpr char kTree[] =
    "[USB]\nHC0=4\nHC2=2\nHUB1=HC0.3:4\nDEVICE1=HC0.4:keyboard\n"
    "[DRIVE1]\nATTACH=DIRECT\nBUS=USB\nUSBPATH=HC0.2\n"
    "[DRIVE2]\nATTACH=DIRECT\nBUS=USB\nUSBPATH=HUB1.1\n"
    "[DRIVE3]\nATTACH=USBDISK\nUSBPATH=HC0.1\n"
    "[DRIVE4]\nATTACH=DIRECT\nBUS=USB\nUSBPATH=HC2.2\n";

TEST_F(UsbWalkTest, KeysRunHubByHubAcrossControllers) {
    LoadBench(kTree);
    const auto found = Walk();
    ASSERT_EQ(found.size(), 3u);
    EXPECT_EQ(found[0].key, 2);
    EXPECT_EQ(found[0].path, sim::Bench::InterfacePath(1));
    // The root hub's ports take 1 to 4, the hub's ports 5 to 8; HC1 is missing and skipped.
    EXPECT_EQ(found[1].key, 5);
    EXPECT_EQ(found[1].path, sim::Bench::InterfacePath(2));
    EXPECT_EQ(found[2].key, 10);
    EXPECT_EQ(g_UsbPortCounter, 10);
    // Every connected non-hub device has its line; the keyboard's holds its hub's name.
    const auto lines = RecordLines();
    ASSERT_EQ(lines.size(), 5u);
    EXPECT_EQ(lines[0], sim::Bench::InterfacePath(3));  // the foreign stick: line, no entry
    EXPECT_EQ(lines[2], "\\\\.\\HC0");

    // Moving the drive behind the hub from its port 1 to its port 2 moves its key to 6.
    Drive(2)->MutableConfig().usbPath = "HUB1.2";
    EXPECT_EQ(Walk()[1].key, 6);
}

TEST_F(UsbWalkTest, WithoutTheFixedPortSwitchNothingIsRecorded) {
    LoadBench(kTree);
    g_ENABLESORTUSB = 0;
    EXPECT_TRUE(Walk().empty());
    EXPECT_EQ(Read("FixPortHubCreatName.txt"), "");
}

// Keys 1-4 on the root hub, 5-12 on an 8-port hub on its port 1.
constexpr char kEightPort[] =
    "[USB]\nHC0=4\nHUB1=HC0.1:8\n"
    "[DRIVE1]\nATTACH=DIRECT\nBUS=USB\nUSBPATH=HUB1.1\n"
    "[DRIVE2]\nATTACH=DIRECT\nBUS=USB\nUSBPATH=HUB1.5\n"
    "[DRIVE3]\nATTACH=DIRECT\nBUS=USB\nUSBPATH=HUB1.8\n"
    "[DRIVE4]\nATTACH=USBDISK\nUSBPATH=HC0.2\n";

class PortMapTest : public UsbWalkTest {
protected:
    void SetUp() override {
        UsbWalkTest::SetUp();
        LoadBench(kEightPort);
        g_FixedSlotKey[0] = 5;
        g_FixedSlotKey[1] = 9;
        g_FixedPortCount = 2;
    }
    int Search(int learn) {
        for (auto& p : g_FixedSlotPresent) p = 1;
        return SearchUsbPort(learn);
    }
};

TEST_F(PortMapTest, KnownSlotsAreKeptAndNewDrivesOnlyLearned) {
    ASSERT_EQ(Search(0), 1);
    EXPECT_EQ(g_FixedSlotPresent[0], 1);
    EXPECT_EQ(g_FixedSlotPresent[1], 1);
    EXPECT_EQ(g_FixedSlotPresent[2], 0);
    EXPECT_STREQ(g_FixedSlotPath[0], sim::Bench::InterfacePath(1).c_str());
    EXPECT_EQ(g_PortDiskNumber[1], 1);
    EXPECT_EQ(g_PortDiskNumber[2], 2);
    EXPECT_EQ(g_PortDiskNumber[3], -1);
    EXPECT_EQ(g_FixedSlotKey[2], 0);

    // Learning gives the drive at key 12 the next slot; the foreign stick never arms.
    ASSERT_EQ(Search(1), 1);
    EXPECT_EQ(g_FixedSlotKey[2], 12);
    EXPECT_EQ(g_FixedSlotPresent[2], 1);
    EXPECT_EQ(g_FixedSlotKey[3], 0);
    EXPECT_EQ(g_PortDiskNumber[3], 3);
    ASSERT_EQ(SaveFixUsbPortMap("C"), 1);
    const std::string file = FixUsbPortSetPath("C");
    EXPECT_EQ(mp::ProfileInt(file, "INITIAL", "PORTINDEX2", 0), 12);
    EXPECT_EQ(mp::ProfileString(file, "INITIAL", "PORTINDEX3", "none"), "none");

    // The scan then registers each present slot's drive at its port.
    for (int s = 0; s < kMaxPorts; ++s) ScanSingleUsbDevice(s, 0, 0, nullptr);
    EXPECT_EQ(HubConnect[1], 1);
    EXPECT_EQ(HubConnect[2], 1);
    EXPECT_EQ(HubConnect[3], 1);
    EXPECT_EQ(HubConnect[4], 0);
    EXPECT_EQ(g_PortDriveId[3], 2);  // the slot number
}

TEST_F(PortMapTest, UnpluggedAndReplugedDrives) {
    Search(1);  // slots 0, 1, 2 hold keys 5, 9, 12
    bench_->Unplug(2);
    ASSERT_EQ(Search(0), 1);
    EXPECT_EQ(g_FixedSlotPresent[1], 0);
    EXPECT_EQ(g_FixedSlotKey[1], 9);  // a slot keeps its key
    EXPECT_EQ(g_PortDiskNumber[2], -1);
    EXPECT_EQ(g_PortDiskNumber[3], 3);  // drive 3 keeps its number

    // Drive 1 moves from key 5 to key 7: its slot shows nothing; learning gives it a new one.
    Drive(1)->MutableConfig().usbPath = "HUB1.3";
    ASSERT_EQ(Search(0), 1);
    EXPECT_EQ(g_FixedSlotPresent[0], 0);
    EXPECT_EQ(g_FixedSlotKey[3], 0);
    ASSERT_EQ(Search(1), 1);
    EXPECT_EQ(g_FixedSlotKey[0], 5);
    EXPECT_EQ(g_FixedSlotPresent[0], 0);
    EXPECT_EQ(g_FixedSlotKey[3], 7);
    EXPECT_EQ(g_FixedSlotPresent[3], 1);
}

TEST_F(PortMapTest, LearningIsRefusedWithSixteenKeys) {
    g_FixedPortCount = 16;  // as counted at start-up, even if the file is gone since
    EXPECT_EQ(Search(1), 0);
    const auto msgs = messages_.Entries();
    ASSERT_EQ(msgs.size(), 1u);
    EXPECT_EQ(msgs[0].caption, "ERROR");
    EXPECT_EQ(msgs[0].text,
              "Fixed USB Port number exceed maximum port index!\r\nIf want fixed port again, "
              "please delete original file \\TYX_Port_Info\\FixUsbPort.set");
    EXPECT_EQ(g_FixedSlotKey[2], 0);
    EXPECT_EQ(Search(0), 1);  // a plain search still runs
}

TEST_F(PortMapTest, StartUpReaderLoadsOrCreatesTheFile) {
    const std::string file = FixUsbPortSetPath("d:");
    EXPECT_NE(file.find("/D/TYX_Port_Info/FixUsbPort.set"), std::string::npos);
    ASSERT_EQ(LoadFixUsbPortMap("D"), 1);
    EXPECT_TRUE(mp::FileExists(file));
    EXPECT_EQ(g_FixedPortCount, 0);
    EXPECT_EQ(g_FixedSlotKey[0], 0);
    Put("Drives/E/TYX_Port_Info/FixUsbPort.set", "[INITIAL]\r\nPORTINDEX0=5\r\nPORTINDEX3=8\r\n");
    ASSERT_EQ(LoadFixUsbPortMap("E"), 1);
    EXPECT_EQ(g_FixedPortCount, 2);
    EXPECT_EQ(g_FixedSlotKey[3], 8);
    // The setting names only a drive letter: anything else falls back to C.
    EXPECT_EQ(FixUsbPortSetPath("../x"), FixUsbPortSetPath("C"));

    Put("RAR_UD/Setting.set", "[TESTER_PORT_MAPPING]\r\nENABLE_PORT_MAPPING=1\r\nPORT2=7\r\n");
    LoadTesterPortMapping();
    EXPECT_EQ(g_ENABLE_PORT_MAPPING, 1);
    EXPECT_EQ(g_TesterPortMap[2], 7);
    EXPECT_EQ(g_TesterPortMap[3], 0);
}

// The Linux walk on a sysfs tree laid out like a real machine's: two buses of one xHCI
// controller (the USB 3 hub appears on both), a nested hub, a keyboard, three disks.
class SysfsWalkTest : public UsbWalkTest {
protected:
    // Maps the walk's "scsi:" disk paths onto the bench's physical drives.
    class Mapped : public mp::StorageSystem {
    public:
        Mapped(sim::Bench* b, std::vector<std::string> scsi) : bench(b), scsi(std::move(scsi)) {}
        std::unique_ptr<mp::StorageDevice> Open(const std::string& p, uint32_t* e) override {
            return bench->Open(p, e);
        }
        int DeviceNumberOfPath(const std::string& p) override {
            for (size_t i = 0; i < scsi.size(); ++i)
                if (p.find(scsi[i]) != std::string::npos) return static_cast<int>(i) + 1;
            return bench->DeviceNumberOfPath(p);
        }
        int DriveTypeOfLetter(char l) override { return bench->DriveTypeOfLetter(l); }
        char SystemLetter() override { return 'C'; }
        char LetterOfFolder(const std::string& f) override { return bench->LetterOfFolder(f); }
        sim::Bench* bench;
        std::vector<std::string> scsi;
    };
    void Dev(const std::string& name, const char* cls, const char* vendor, int maxchild) {
        const std::string d = "usb/" + name + "/";
        Put(d + "bDeviceClass", std::string(cls) + "\n");
        Put(d + "idVendor", std::string(vendor) + "\n");
        if (maxchild >= 0) Put(d + "maxchild", std::to_string(maxchild) + "\n");
    }
    void Disk(const std::string& dev, int host) {
        const std::string h = std::to_string(host);
        Put("usb/" + dev + "/" + dev + ":1.0/host" + h + "/target" + h + ":0:0/" + h +
                ":0:0:0/block/sd" + char('a' + host) + "/dev",
            "8:0\n");
        Put("usb/" + dev + "/" + dev + ":1.0/bInterfaceClass", "08\n");
    }
};

TEST_F(SysfsWalkTest, SysfsKeysFollowTheWalkOrder) {
    LoadBench("[DRIVE1]\nATTACH=DIRECT\n[DRIVE2]\nATTACH=DIRECT\n[DRIVE3]\nATTACH=DIRECT\n");
    Dev("usb1", "09", "1d6b", 2);
    Dev("usb2", "09", "1d6b", 4);
    Dev("usb3", "09", "1d6b", 1);
    Dev("1-1", "09", "05e3", 4);  // the USB 3 hub's USB 2 half
    Dev("2-1", "09", "05e3", 4);  // and its USB 3 half
    Dev("1-1.2", "00", "046d", -1);
    Dev("1-2", "00", "0bda", -1);
    Disk("1-2", 3);
    Dev("2-1.3", "00", "174c", -1);
    Disk("2-1.3", 4);
    Dev("2-1.4", "09", "2109", 2);
    Dev("2-1.4.1", "00", "152d", -1);
    Disk("2-1.4.1", 5);
    mp::SysfsUsbTree tree(Home() + "/usb");
    Mapped storage(bench_.get(), {"/3:0:0:0", "/4:0:0:0", "/5:0:0:0"});
    SetDeviceUsbTree(&tree);
    SetDeviceStorage(&storage);
    const auto found = Walk();
    InstallBench(bench_.get());
    ASSERT_EQ(found.size(), 3u);
    // usb1: 1-2; hub 1-1: 3-6; usb2: 7-10; hub 2-1: 11-14; hub 2-1.4: 15-16; usb3: 17.
    EXPECT_EQ(found[0].key, 2);
    EXPECT_EQ(found[1].key, 13);
    EXPECT_EQ(found[2].key, 15);
    EXPECT_EQ(g_UsbPortCounter, 17);
    EXPECT_EQ(found[0].path.substr(0, 5), "scsi:");
    EXPECT_NE(found[0].path.find("/host3/target3:0:0/3:0:0:0"), std::string::npos);
    // The keyboard's record line holds the name of the hub it hangs on.
    EXPECT_NE(Read("FixPortHubCreatName.txt").find("\\\\.\\1-1\r\n"), std::string::npos);
}

}  // namespace

namespace {

TEST_F(UsbWalkTest, SampleBenchLearnsItsUsbDrives) {
    benchPath_ = Home() + "/bench16.ini";
    ASSERT_TRUE(
        mp::CopyFileReplace(mptest::SourceFolder() + "/station/bench/bench16.ini", benchPath_));
    ReloadBench();
    for (auto& p : g_FixedSlotPresent) p = 1;
    ASSERT_EQ(SearchUsbPort(1), 1);
    // The eight board drives and four bridge drives, in walk order; not the stick.
    const int expect[] = {5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
    for (int s = 0; s < 12; ++s) EXPECT_EQ(g_FixedSlotKey[s], expect[s]) << s;
    for (int s = 12; s < 16; ++s) EXPECT_EQ(g_FixedSlotKey[s], 0) << s;
}

}  // namespace
