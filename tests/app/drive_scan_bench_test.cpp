// The drive scan over the simulated bench and the real device layer.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <map>

#include "app/drive_scan.h"
#include "app/page_globals.h"
#include "app/run_globals.h"
#include "app/switch_block.h"
#include "app/unproduced_drives.h"
#include "device/device_tables.h"
#include "device/drive_handle.h"
#include "device/drive_use.h"
#include "device/port_map.h"
#include "platform/file_io.h"
#include "results/pe_device.h"
#include "results/result_access.h"
#include "support/bench_fixture.h"
#include "support/cell_page.h"
#include "support/view_cid_text_view.h"

namespace {

using mptest::CellPage;

class DriveScanBenchTest : public mptest::BenchTest {
protected:
    void SetUp() override {
        BenchTest::SetUp();
        ResetSwitchBlock();
        for (int i = 0; i < 10; ++i) g_ListColumnIndex[i] = i;
        g_NumOfButton = 16;
        g_Scanning = 0;
        g_MpRunActive = 0;
        g_TcpConnected = 0;
    }
    void Scan() { RunDriveScan(&page_, &state_, DefaultScanDeviceOps()); }
    // A scan with its standard error; *notProduced gets the not-produced lines it left.
    std::string ScanTelling(std::string* notProduced) {
        testing::internal::CaptureStderr();
        Scan();
        const std::string said = testing::internal::GetCapturedStderr();
        mp::RemoveFile(Home() + "/Log file");
        EXPECT_EQ(1, WriteUnproducedDriveLog());
        *notProduced = "";
        std::vector<mp::FolderEntry> files;
        if (mp::ListFolder(Home() + "/Log file", &files))
            for (const mp::FolderEntry& file : files) {
                *notProduced += Read("Log file/" + file.name);
                mp::RemoveFile(Home() + "/Log file/" + file.name);
            }
        return said;
    }
    CellPage page_;
    ScanPageState state_;
};

TEST_F(DriveScanBenchTest, SixteenDriveBenchIsReadyOnEveryPort) {
    std::string bench;
    ASSERT_EQ(
        mp::ReadResult::kOk,
        mp::ReadFileText(mptest::SourceFolder() + "/station/bench/bench16.ini", &bench, 1 << 20));
    LoadBench(bench);
    Scan();
    // Eight board drives, four bridge drives, four direct drives (the foreign USB disk is
    // never taken); drive 15 runs its final firmware and so shows its serial.
    struct Expect {
        int port;
        const char* capacity;
        const char* flash;
    } expects[] = {{1, "244198 MB", "TOSHIBA"},  {4, "244198 MB", "TOSHIBA"},
                   {5, "488386 MB", "MICRON"},   {9, "488386 MB", "HYNIX"},
                   {11, "244198 MB", "SAMSUNG"}, {13, "976762 MB", "YMTC"},
                   {15, "244198 MB", "TOSHIBA"}, {16, "488386 MB", "INTEL"}};
    for (const auto& e : expects) {
        auto& port = page_.ports[e.port];
        EXPECT_EQ("Ready", port.status) << e.port;
        EXPECT_EQ(BLUE, port.colour) << e.port;
        EXPECT_EQ(e.capacity, port.cells[COL_CAPACITY]) << e.port;
        EXPECT_EQ(e.flash, port.cells[COL_FLASH]) << e.port;
        EXPECT_EQ(std::string(e.capacity, std::strlen(e.capacity) - 1), port.caption) << e.port;
        EXPECT_EQ("0", port.cells[COL_BADBLOCK]) << e.port;
        EXPECT_EQ(e.port == 15, port.cells.count(COL_SERIAL) == 1) << e.port;
    }
    EXPECT_EQ("TY24A0000015        ", page_.ports[15].cells[COL_SERIAL]);
    EXPECT_EQ(0xFFFF, state_.presentMask);
    EXPECT_EQ(16, g_FoundDeviceCount);
    EXPECT_EQ(1, g_ScanDone.load());
}

TEST_F(DriveScanBenchTest, FaultyDrivesShowTheirFailureAndLeaveTheRun) {
    LoadBench(
        "[DRIVE1]\nATTACH=BOARD\nPORT=1\nLETTER=D\nFLASHID=00 00 00 00 00 00\n"
        "[DRIVE2]\nATTACH=BOARD\nPORT=3\nLETTER=E\nSTAGE=ISP\nBADBLOCKS=37\nSERIAL=ISP0001\n"
        "[DRIVE3]\nATTACH=BRIDGE\nPORT=2\nLETTER=F\n"
        "[DRIVE4]\nATTACH=DIRECT\nNEVERARMS=1\n"
        "[DRIVE5]\nATTACH=USBDISK\nLETTER=G\n"
        "[DRIVE6]\nATTACH=DIRECT\n"
        "[DRIVE7]\nATTACH=DIRECT\n");
    // Drive 6 (port 4) is pulled right after the scan opened it: its flash information
    // cannot be read; drive 7 (port 5) keeps its number and is read as before.
    ScanDeviceOps ops = DefaultScanDeviceOps();
    const auto open = ops.openPortDrive;
    ops.openPortDrive = [&](int port, DriveHandle* handle, int lock) {
        const int opened = open(port, handle, lock);
        if (port == 4) bench_->Unplug(6);
        return opened;
    };
    RunDriveScan(&page_, &state_, ops);

    struct Expect {
        int port;
        const char* status;
        int colour;
        const char* caption;
        uint16_t code;
    } expects[] = {
        {1, "WARNING! FlashID Empty!", RED, "X", 0xFF52},
        {2, "Ready", BLUE, "244198 M", 0},
        {3, "Ready", BLUE, "244198 M", 0},
        {4, "Read FlashID Fail!!", RED, "X", 0xFF51},
        {5, "Ready", BLUE, "244198 M", 0},
        {6, "", RED, "N", 0},
    };
    for (const auto& e : expects) {
        auto& port = page_.ports[e.port];
        EXPECT_EQ(e.status, port.status) << e.port;
        EXPECT_EQ(e.colour, port.colour) << e.port;
        EXPECT_EQ(e.caption, port.caption) << e.port;
        EXPECT_EQ(e.code, g_PortResultCode[e.port].load()) << e.port;
    }
    EXPECT_EQ("37", page_.ports[3].cells[COL_BADBLOCK]);
    EXPECT_EQ("ISP0001             ", page_.ports[3].cells[COL_SERIAL]);
    EXPECT_EQ(0x0016, state_.presentMask);
}

TEST_F(DriveScanBenchTest, FixedPortsAreLearnedAndKeptWhenADriveIsPulled) {
    LoadBench(
        "[USB]\nHC0=4\nHC1=2\nHUB1=HC0.1:8\n"
        "[DRIVE1]\nATTACH=DIRECT\nBUS=USB\nUSBPATH=HUB1.1\n"
        "[DRIVE2]\nATTACH=DIRECT\nBUS=USB\nUSBPATH=HUB1.5\n"
        "[DRIVE3]\nATTACH=DIRECT\nBUS=USB\nUSBPATH=HUB1.8\n"
        "[DRIVE4]\nATTACH=LED\nLETTER=T\nUSBPATH=HC1.1\n");
    g_ENABLESORTUSB = 1;
    g_ENABLELEDFIXTURE = 1;
    ASSERT_EQ(1, LoadFixUsbPortMap("C"));
    state_.learnFixedPorts = 1;  // "Fix USB Port"
    Scan();
    for (int p = 1; p <= 3; ++p) EXPECT_EQ("Ready", page_.ports[p].status) << p;
    EXPECT_EQ("", page_.ports[4].status);
    EXPECT_EQ(0, state_.learnFixedPorts.load());
    std::string map;
    mp::ReadFileText(FixUsbPortSetPath("C"), &map, 4096);
    EXPECT_NE(std::string::npos, map.find("PORTINDEX2=")) << map;
    ASSERT_TRUE(state_.ledPresent);
    const auto led = Drive(4)->Commands();
    ASSERT_FALSE(led.empty());
    EXPECT_EQ((std::vector<uint8_t>{0xF0, 0x50, 0x01, 0x00, 0x07, 0x00}), led.back().cdb);

    // The middle drive is pulled: its port empties, the others keep theirs.
    bench_->Unplug(2);
    page_.ports.clear();
    Scan();
    EXPECT_EQ("Ready", page_.ports[1].status);
    EXPECT_EQ("", page_.ports[2].status);
    EXPECT_EQ("Ready", page_.ports[3].status);
}

// The engineering window works on the drive of port 2 (a dump) when a scan comes, as the
// device watch starts one by itself: the drive keeps its port and what the last scan found,
// it receives nothing, and the drives behind it keep their ports.
TEST_F(DriveScanBenchTest, ADriveAnotherUserHoldsKeepsItsPortThroughAScan) {
    LoadBench(
        "[DRIVE1]\nATTACH=DIRECT\n[DRIVE2]\nATTACH=DIRECT\nSTAGE=ISP\nSERIAL=HELD0002\n"
        "[DRIVE3]\nATTACH=DIRECT\n");
    Scan();
    for (int p = 1; p <= 3; ++p) ASSERT_EQ("Ready", page_.ports[p].status) << p;
    const uint8_t id2 = g_PortDriveId[2], id3 = g_PortDriveId[3];
    const int disk2 = g_PortDiskNumber[2];

    // The window's hold: the port, then the disk it opened.
    DriveActionHold window;
    ASSERT_TRUE(window.TryHoldPort(2, "the engineering window"));
    const DriveHandle h = OpenDriveById(id2);
    ASSERT_NE(kInvalidDriveHandle, h);
    ASSERT_TRUE(window.AddDisk(DiskIdentityOf(h)));
    const uint64_t commands = Drive(2)->CommandCount();
    page_.ports.clear();
    Scan();
    EXPECT_EQ(commands, Drive(2)->CommandCount()) << "the held drive received the scan's commands";
    EXPECT_EQ(1, HubConnect[2].load());
    EXPECT_EQ(id2, g_PortDriveId[2].load());
    EXPECT_EQ(disk2, g_PortDiskNumber[2]);
    EXPECT_EQ("HELD0002", std::string(g_PortSerial[2], 8));
    EXPECT_EQ(0, page_.ports.count(2)) << "the held port's row was rewritten";
    EXPECT_EQ("Ready", page_.ports[3].status);
    EXPECT_EQ(id3, g_PortDriveId[3].load());
    EXPECT_EQ(3, g_FoundDeviceCount);
    EXPECT_EQ(0x0007, state_.presentMask);

    // Once the window lets go, the next scan probes it again.
    CloseDriveHandle(h);
    window.Release();
    page_.ports.clear();
    Scan();
    for (int p = 1; p <= 3; ++p) EXPECT_EQ("Ready", page_.ports[p].status) << p;
    EXPECT_LT(commands, Drive(2)->CommandCount());
}

// Every kind of run holds its ports, and no scan rewrites the tables meanwhile, whether or not
// the run set the button run's flag (the auto-handler's and the auto test's do not).
TEST_F(DriveScanBenchTest, NoScanWhileARunHoldsPorts) {
    LoadBench("[DRIVE1]\nATTACH=DIRECT\n[DRIVE2]\nATTACH=DIRECT\n");
    Scan();
    ASSERT_EQ(1, HubConnect[2].load());
    DriveRunHold run;
    ASSERT_TRUE(run.TryHold({1}, "the production run"));
    bench_->Unplug(2);
    page_.ports.clear();
    Scan();
    EXPECT_TRUE(page_.ports.empty());
    EXPECT_EQ(1, HubConnect[2].load());
    EXPECT_EQ(0, g_Scanning.load());
    run.Release();
    Scan();
    EXPECT_EQ(0, HubConnect[2].load());
}

// A page action holds port 1 through a scan while its drive is pulled and the operator's disk
// (not ours) takes the drive's letter or its number. The scan empties the port as it does for
// any pulled drive, and once the action lets go nothing that opens by the port reaches the
// operator's disk: no lock, no dismount, no write.
TEST_F(DriveScanBenchTest, APortKeptForItsHolderReachesOnlyItsOwnDisk) {
    const struct {
        const char* name;
        const char* bench;
    } rows[] = {
        {"the operator's disk takes the drive's letter",
         "[DRIVE1]\nATTACH=DIRECT\nLETTER=D\n[DRIVE2]\nATTACH=USBDISK\nLETTER=D\nPRESENT=0\n"},
        {"the operator's disk is given the drive's number",
         "[DRIVE1]\nATTACH=DIRECT\n[DRIVE2]\nATTACH=USBDISK\nPRESENT=0\n"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        LoadBench(row.bench);
        page_.ports.clear();
        Scan();
        ASSERT_EQ("Ready", page_.ports[1].status);
        DriveActionHold action;
        ASSERT_TRUE(action.TryHoldPort(1, kResultPageHolder));

        bench_->Unplug(1);
        bench_->Plug(2);
        page_.ports.clear();
        Scan();
        EXPECT_EQ(0, HubConnect[1].load());
        EXPECT_EQ(0, g_PortDeviceFound[1]);
        EXPECT_EQ("", page_.ports[1].status) << "the pulled drive's row still shows it";
        EXPECT_EQ("N", page_.ports[1].caption);
        EXPECT_EQ(0, g_FoundDeviceCount);
        action.Release();

        auto& other = *Drive(2);
        other.lockCalls = other.dismountCalls = 0;
        other.ClearCommands();
        DriveHandle h = kInvalidDriveHandle;
        EXPECT_EQ(0, OpenPortDrive(1, &h, 1));
        EXPECT_EQ(0, OpenPortDrive(1, &h, 0));
        EXPECT_EQ(kInvalidDriveHandle, h);
        EXPECT_EQ(0, OpenDriveWithRetry(g_PortDriveId[1], &h));
        bool read = false;
        const auto reads = [&](const ResultDrive&) { read = true; };
        EXPECT_NE(AccessResult::kDone, WithPortDrive(1, AccessTrigger::kAutomatic, reads));
        EXPECT_NE(AccessResult::kDone, WithDriveIdDrive(1, AccessTrigger::kAutomatic, reads));
        EXPECT_FALSE(read);
        mptest::TextView window;
        window.m_nPortIdx = 1;
        EXPECT_EQ(0, window.OpenDevice());
        window.CloseDevice();
        EXPECT_EQ(0, other.lockCalls);
        EXPECT_EQ(0, other.dismountCalls);
        for (const auto& c : other.Commands())
            EXPECT_NE(c.direction, mp::DataDirection::kOut) << int(c.cdb[0]);
    }
}

// The held drive stays, but another disk before it leaves: it keeps its port under its number
// (numbers stay with their disk), and the port reaches it once the holder lets go.
TEST_F(DriveScanBenchTest, AKeptDriveThatMovedToAnotherNumberKeepsItsPort) {
    LoadBench("[DRIVE1]\nATTACH=USBDISK\n[DRIVE2]\nATTACH=DIRECT\nSTAGE=ISP\nSERIAL=HELD0002\n");
    Scan();
    ASSERT_EQ(2, g_PortDiskNumber[1]);
    DriveActionHold action;
    ASSERT_TRUE(action.TryHoldPort(1, kResultPageHolder));
    bench_->Unplug(1);
    Scan();
    EXPECT_EQ(1, HubConnect[1].load());
    EXPECT_EQ(2, g_PortDiskNumber[1]);
    EXPECT_EQ("HELD0002", std::string(g_PortSerial[1], 8));
    action.Release();
    DriveHandle h = kInvalidDriveHandle;
    ASSERT_EQ(1, OpenPortDrive(1, &h, 1));
    EXPECT_EQ("disk:benchdisk2", DiskIdentityOf(h));
    ClosePortDrive(1, h, 1);
}

// A page that holds a port holds the disk the scan registered there: the PE test's device start
// (which keeps the drive open while its analysis runs) or any hold of a port alone. A rescan
// sends that disk nothing and gives it no second port, where a Start could take it.
TEST_F(DriveScanBenchTest, ADiskHeldThroughItsPortIsNeverProbedNorGivenASecondPort) {
    using Release = std::function<void()>;
    const struct {
        const char* name;
        std::function<Release()> take;
    } rows[] = {
        {"the PE test's device start",
         [] {
             auto start = std::make_shared<PeDeviceStart>();
             std::string message;
             EXPECT_EQ(1, StartPeDevice(2, start.get(), &message)) << message;
             return [start] {
                 if (start->handle != kInvalidDriveHandle)
                     StationDriveAccess().ClosePortDrive(start->port, start->handle);
                 start->hold.reset();
             };
         }},
        {"a hold of the port alone",
         [] {
             auto hold = std::make_shared<DriveActionHold>();
             EXPECT_TRUE(hold->TryHoldPort(2, kResultPageHolder));
             return [hold] { hold->Release(); };
         }},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        LoadBench(
            "[DRIVE1]\nATTACH=DIRECT\n[DRIVE2]\nATTACH=DIRECT\nSTAGE=ISP\nSERIAL=HELD0002\n"
            "[DRIVE3]\nATTACH=DIRECT\n");
        page_.ports.clear();
        Scan();
        for (int p = 1; p <= 3; ++p) ASSERT_EQ("Ready", page_.ports[p].status) << p;
        const Release release = row.take();
        const uint64_t commands = Drive(2)->CommandCount();
        page_.ports.clear();
        Scan();
        EXPECT_EQ(commands, Drive(2)->CommandCount())
            << "the held disk received the scan's commands";
        EXPECT_EQ(1, HubConnect[2].load());
        EXPECT_EQ("HELD0002", std::string(g_PortSerial[2], 8));
        EXPECT_EQ("Ready", page_.ports[3].status);
        for (int p = 4; p <= 16; ++p) {
            EXPECT_EQ(0, g_PortDeviceFound[p]) << "the held disk has a second port, " << p;
            EXPECT_EQ("", page_.ports[p].status) << p;
        }
        EXPECT_EQ(3, g_FoundDeviceCount);
        EXPECT_EQ(0x0007, state_.presentMask);
        release();
    }
}

// A disk another program holds exclusively is not probed, in either signing mode: no command
// reaches it (not even the bridge check's long INQUIRY), standard error and the not-produced log
// name it, and since nothing told it is one of ours it sets no exit bit. Our other drives keep
// their ports.
TEST_F(DriveScanBenchTest, ADiskAnotherProgramHoldsIsNamedButNotProbed) {
    for (const int fennix : {0, 1}) {
        SCOPED_TRACE(fennix ? "signed" : "unsigned");
        LoadBench(
            "[DRIVE1]\nATTACH=DIRECT\n[DRIVE2]\nATTACH=DIRECT\nEXCLUSIVE=1\n"
            "[DRIVE3]\nATTACH=DIRECT\n");
        g_Fennix = fennix;
        page_.ports.clear();
        std::string notProduced;
        const std::string said = ScanTelling(&notProduced);
        EXPECT_EQ(0u, Drive(2)->CommandCount());
        const std::string line = "Disk 2 (/dev/sdc) is held by another program: not probed";
        EXPECT_NE(std::string::npos, said.find(line + "\n")) << said;
        EXPECT_NE(std::string::npos, notProduced.find("  Port --  " + line + "\r\n"))
            << notProduced;
        EXPECT_EQ(0, UnproducedDriveMask());
        EXPECT_EQ("Ready", page_.ports[1].status);
        EXPECT_EQ("Ready", page_.ports[2].status);
        EXPECT_EQ(3, g_PortDiskNumber[2]);
        // Once the program lets go, the next scan takes it.
        Drive(2)->MutableConfig().exclusive = false;
        Scan();
        EXPECT_EQ("Ready", page_.ports[3].status);
        EXPECT_EQ(0, UnproducedDriveMask());
    }
    g_Fennix = 0;
}

// A drive that never answers costs the scan one command time-out, not one per probe step, and
// keeps the port it sits in: its row and standard error say it does not answer, the drives
// after it keep theirs, and it is named in the not-produced log with its port's exit bit. A
// board drive whose board answers but whose controller does not is named the same way.
TEST_F(DriveScanBenchTest, ASilentDriveCostsOneTimeOutAndIsNamed) {
    const struct {
        const char* name;
        const char* bench;
        int port;
    } rows[] = {
        {"a direct drive",
         "[DRIVE1]\nATTACH=DIRECT\n[DRIVE2]\nATTACH=DIRECT\nFAULT1=timeout count=1000000\n"
         "[DRIVE3]\nATTACH=DIRECT\n",
         2},
        {"a board drive",
         "[DRIVE1]\nATTACH=DIRECT\n[DRIVE2]\nATTACH=BOARD\nPORT=5\nLETTER=E\n"
         "FAULT1=timeout op=28 count=1000000\n[DRIVE3]\nATTACH=DIRECT\n",
         5},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        LoadBench(row.bench);
        page_.ports.clear();
        std::string notProduced;
        const std::string said = ScanTelling(&notProduced);
        EXPECT_EQ(1, Drive(2)->SilentCommands()) << "the scan waited out more than one time-out";
        const std::string text = "Drive does not answer !";
        EXPECT_EQ(text, page_.ports[row.port].status);
        EXPECT_EQ(RED, page_.ports[row.port].colour);
        EXPECT_EQ("X", page_.ports[row.port].caption);
        const std::string reason = text + " (disk 2, no reply within a command's time-out)";
        EXPECT_NE(std::string::npos, said.find("Port " + std::to_string(row.port) + ": " + reason))
            << said;
        EXPECT_NE(std::string::npos, notProduced.find(reason + "\r\n")) << notProduced;
        EXPECT_EQ(1 << (row.port - 1), UnproducedDriveMask());
        EXPECT_EQ(0, HubConnect[row.port].load());
        EXPECT_EQ("Ready", page_.ports[1].status);
        EXPECT_EQ("Ready", page_.ports[row.port == 2 ? 3 : 2].status) << "the next drive's port";
    }
}

}  // namespace
