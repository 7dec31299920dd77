// The side pages' scan: the three rebuilds, the port status pass and the recovery of a drive
// behind the test board, over the scripted device layer and the simulated bench.
#include "tools/side_scan.h"

#include <gtest/gtest.h>

#include <map>

#include "app/page_globals.h"
#include "app/run_globals.h"
#include "device/board_recovery.h"
#include "device/device_tables.h"
#include "device/drive_handle.h"
#include "device/drive_use.h"
#include "device/port_map.h"
#include "device/vendor_protocol.h"
#include "platform/file_io.h"
#include "support/bench_fixture.h"
#include "support/scripted_scan.h"

namespace {

class RecordingSink : public SideScanSink {
public:
    void SetScanButtonText(const std::string& text) override { scanTexts.push_back(text); }
    void DisableScanControls() override { ++disables; }
    void ScanFinished(int controllerFound) override { finished.push_back(controllerFound); }
    void ShowPortStatus(int port, SideScanStatus status) override {
        shown[port] = SideScanStatusText(status);
    }
    std::vector<std::string> scanTexts;
    int disables = 0;
    std::vector<int> finished;
    std::map<int, std::string> shown;
};

void ResetScanFlags() {
    g_Scanning = 0;
    g_ScanDone = 0;
    g_MpRunActive = 0;
    g_ENABLESORTUSB = 0;
    g_SystemDiskNumber = 255;
    g_ProgramDiskNumber = 255;
    g_AttachKind = 0;
    g_BridgeIoMode = 0;
    ClearPortDeviceTables();
}

class SideScanScripted : public mptest::StationTest {
protected:
    void SetUp() override {
        StationTest::SetUp();
        ResetScanFlags();
        for (int& k : g_FixedSlotKey) k = 0;
    }
    void TearDown() override {
        ResetScanFlags();
        StationTest::TearDown();
    }
    SideScanOps Ops() {
        SideScanOps ops;
        ops.device = scan_.Ops();
        ops.recoverTestBoard = [this](DriveHandle) {
            ++recoveries_;
            return 0;
        };
        return ops;
    }
    int Pass(const std::function<void(const ScanDeviceOps&)>& rebuild) {
        const SideScanOps ops = Ops();
        return RunSidePortStatusPass(
            &sink_, [&] { rebuild(ops.device); }, ops);
    }
    std::vector<std::string> Messages() {
        std::vector<std::string> out;
        for (const auto& e : messages_.Entries()) out.push_back(e.caption + ": " + e.text);
        return out;
    }
    mptest::ScriptedScan scan_;
    RecordingSink sink_;
    int recoveries_ = 0;
};

TEST_F(SideScanScripted, PlainRebuildSkipsSystemDisksAndNumbersHitsInOrder) {
    g_SystemDiskNumber = 0;
    g_ProgramDiskNumber = 2;
    for (int disk : {0, 1, 2, 3, 5}) scan_.Add(disk, 0);
    scan_.drives[3].usable = false;  // disk 3: a device, but no usable drive
    scan_.drives[4].openOk = false;  // disk 5
    scan_.drives[1].attachKind = ATTACH_TESTER_BOARD;

    ASSERT_EQ(1, Pass(SideRebuildPlain));
    EXPECT_EQ((std::vector<int>{1,  3,  4,  5,  6,  7,  8,  9,  10, 11, 12,
                                13, 14, 15, 16, 17, 18, 19, 20, 21, 22, 23}),
              scan_.probedDisks);
    // Disks 1, 3, 5 took ports 1, 2, 3: the proposed port moves only on a hit.
    const std::map<int, std::string> expected = {{1, "Ready!"},
                                                 {2, "No Card!"},
                                                 {3, "Card Fail!"},
                                                 {4, "Tester not connected!"},
                                                 {5, "Tester not connected!"},
                                                 {6, "Tester not connected!"},
                                                 {7, "Tester not connected!"},
                                                 {8, "Tester not connected!"}};
    EXPECT_EQ(expected, sink_.shown);
    EXPECT_EQ(0, HubConnect[3].load());
    EXPECT_EQ((std::vector<std::string>{"Scanning..", "Scan Drive"}), sink_.scanTexts);
    EXPECT_EQ(1, sink_.disables);
    EXPECT_EQ(1, g_ScanDone.load());
    EXPECT_EQ(0, g_Scanning.load());
    // No probe recognised a controller: the start button stays disabled. No board IO mode:
    // no recovery.
    EXPECT_EQ(std::vector<int>{0}, sink_.finished);
    EXPECT_EQ(0, recoveries_);
}

TEST_F(SideScanScripted, FixedPortModeProbesSystemDisksAndRefusesBoardDrives) {
    g_ENABLESORTUSB = 1;
    g_SystemDiskNumber = 0;
    scan_.Add(0, 0);
    scan_.Add(1, 0).attachKind = ATTACH_TESTER_BOARD;
    const char* warning = "WARNNING: [Fix Usb Port] function only support 'Not TYX Tester' device.";
    struct Case {
        const char* name;
        std::function<void(const ScanDeviceOps&)> rebuild;
        bool warns;
    } cases[] = {
        {"plain", SideRebuildPlain, false},
        {"fixed-port aware", SideRebuildFixedAware, true},
        {"learning",
         [](const ScanDeviceOps& ops) {
             FixedPortLearning learning;
             SideRebuildLearning(ops, &learning);
         },
         true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        messages_.Clear();
        scan_.probedDisks.clear();
        sink_.shown.clear();
        Pass(c.rebuild);
        EXPECT_EQ(0, scan_.probedDisks.front());
        if (c.warns) {
            // The scan ends at the board drive with every table reset.
            EXPECT_EQ((std::vector<int>{0, 1}), scan_.probedDisks);
            EXPECT_EQ(std::vector<std::string>{warning}, Messages());
            for (int p = 1; p <= 8; ++p) EXPECT_EQ("Tester not connected!", sink_.shown[p]) << p;
            EXPECT_EQ(0, g_FoundDeviceCount);
        } else {
            EXPECT_TRUE(Messages().empty());
            EXPECT_EQ("Ready!", sink_.shown[1]);
            EXPECT_EQ("Ready!", sink_.shown[2]);
        }
    }
}

TEST_F(SideScanScripted, BoardInIoModeIsRecoveredAndStaysReadyWhateverTheOutcome) {
    scan_.Add(1, 0).attachKind = ATTACH_TESTER_BOARD;
    Pass([](const ScanDeviceOps& ops) {
        SideRebuildPlain(ops);
        g_BridgeIoMode = 1;
        g_ControllerGeneration = vendor::kGenerationNew;
    });
    EXPECT_EQ(1, recoveries_);
    EXPECT_EQ("Ready!", sink_.shown[1]);
    EXPECT_EQ(std::vector<int>{1}, sink_.finished);
}

TEST_F(SideScanScripted, SecondScanAndProductionRunLeaveTheStatusAlone) {
    scan_.Add(1, 0);
    g_Scanning = 1;
    bool rebuilt = false;
    EXPECT_EQ(0, Pass([&](const ScanDeviceOps&) { rebuilt = true; }));
    EXPECT_FALSE(rebuilt);
    EXPECT_TRUE(sink_.scanTexts.empty());
    EXPECT_EQ(0, sink_.disables);
    EXPECT_EQ(1, g_Scanning.load());

    // During a run the tables are rebuilt but a ready port shows nothing.
    g_Scanning = 0;
    g_MpRunActive = 1;
    EXPECT_EQ(1, Pass(SideRebuildPlain));
    EXPECT_EQ(0u, sink_.shown.count(1));
    EXPECT_EQ("Tester not connected!", sink_.shown[2]);
    EXPECT_EQ(1, HubConnect[1].load());
}

// Who else uses the drives: a run holding any port refuses the whole scan (it would rebuild
// the run's port tables); an action holding one port leaves that drive out of the scan.
TEST_F(SideScanScripted, RunsRefuseTheScanAndHeldDrivesAreLeftOut) {
    scan_.Add(1, 0);
    scan_.Add(2, 0);
    {
        DriveRunHold run;
        ASSERT_TRUE(run.TryHold({5}, "Clear SMART Tool"));
        bool rebuilt = false;
        EXPECT_EQ(0, Pass([&](const ScanDeviceOps&) { rebuilt = true; }));
        EXPECT_FALSE(rebuilt);
        EXPECT_EQ(std::vector<std::string>{": Thread is running"}, Messages());
        EXPECT_EQ(0, g_Scanning.load());
    }
    DriveActionHold action;
    ASSERT_TRUE(action.TryHoldPort(2, "ID Table"));
    EXPECT_EQ(1, Pass(SideRebuildPlain));
    EXPECT_EQ("Ready!", sink_.shown[1]);
    EXPECT_EQ("Device is busy", sink_.shown[2]);
    EXPECT_EQ(0, HubConnect[2].load());
    // The probe's hold ended with the scan.
    action.Release();
    DriveActionHold after;
    EXPECT_TRUE(after.TryHoldPort(1, "ID Table"));
}

// The learning rebuild writes every non-zero slot; a slot whose key became 0 keeps its line.
TEST_F(SideScanScripted, LearningWritesTheNonZeroSlotsAndReportsAFailedWrite) {
    g_ENABLESORTUSB = 1;
    const std::string file = FixUsbPortSetPath("C");
    ASSERT_TRUE(mp::MakeFolders(file.substr(0, file.rfind('/'))));
    const std::string earlier = "[INITIAL]\r\nPORTINDEX1=99\r\n";
    ASSERT_TRUE(mp::WriteFileBytes(file, earlier.data(), earlier.size()));
    ScanDeviceOps ops = scan_.Ops();
    ops.searchUsbPort = [](int learn) {
        EXPECT_EQ(1, learn);
        g_FixedSlotKey[0] = 7;
        g_FixedSlotKey[1] = 0;
        g_FixedSlotKey[3] = 11;
        g_FixedSlotKey[15] = 42;
        return 1;
    };
    FixedPortLearning learning;
    learning.learn = 1;
    SideRebuildLearning(ops, &learning);
    EXPECT_EQ(0, learning.learn);
    std::string written;
    ASSERT_EQ(mp::ReadResult::kOk, mp::ReadFileText(file, &written, 1 << 16));
    std::string golden;
    ASSERT_EQ(mp::ReadResult::kOk,
              mp::ReadFileText(mptest::SourceFolder() + "/tests/tools/golden/FixUsbPort.set",
                               &golden, 1 << 16));
    EXPECT_EQ(golden, written);
    EXPECT_TRUE(Messages().empty());

    // A file that cannot be written is reported with its path; the keys stay for this run.
    ASSERT_TRUE(mp::RemoveFile(file));
    ASSERT_TRUE(mp::MakeFolders(file));
    learning.learn = 1;
    SideRebuildLearning(ops, &learning);
    EXPECT_EQ(std::vector<std::string>{"ERROR: Can't write file = " + file}, Messages());
    EXPECT_EQ(42, g_FixedSlotKey[15]);

    // The production page's learning scan reports it alike.
    messages_.Clear();
    mptest::ScriptedScan production;
    production.searchResult = 1;
    ScanPageState state;
    state.learnFixedPorts = 1;
    class NullPage : public ScanPage {
        void FocusPortList() override {}
        void ShowSpendLabel(const std::string&) override {}
        void EnableRunControls(int, int) override {}
        void SetScanButtonText(const std::string&) override {}
        void ReadPortCheckBoxes(int enable[17]) override {
            for (int p = 0; p <= 16; ++p) enable[p] = 1;
        }
        void UpdatePortView(int, int, int, const std::string&, int, const std::string&,
                            mp::ColorRef, int, int) override {}
        void LoadButtonBitmap(int, int) override {}
        void SetPortCell(int, int, const std::string&) override {}
    } page;
    RunDriveScan(&page, &state, production.Ops());
    EXPECT_EQ(std::vector<std::string>{"ERROR: Can't write file = " + file}, Messages());
}

// The recovery against a simulated test board that records what reaches it; the pass takes
// the tables from a scripted rebuild so the probe's own commands stay out of the record.
class SideScanRecovery : public mptest::BenchTest {
protected:
    void SetUp() override {
        BenchTest::SetUp();
        ResetScanFlags();
    }
    void TearDown() override {
        ResetScanFlags();
        BenchTest::TearDown();
    }
};

TEST_F(SideScanRecovery, StatusBitDecidesHowFarTheRecoveryGoes) {
    struct Case {
        const char* key;  // BOARDRESTART, empty: none
        int statusReads, guardReads, lba0Reads, stopStartCycles;
        uint64_t waitedMs;
        int result;
    } cases[] = {
        {"", 1, 0, 0, 0, 0, 1},
        {"ANSWERS", 1, 5, 1, 0, 0, 1},
        // Guard reads fail until two cycles passed; each TEST UNIT READY failure re-reads
        // the status (two failures after the first start, one after the second, then clear).
        {"2", 6, 2, 0, 2, 8000, 1},  // each sequence stops at its first read
        {"ALWAYS", 1 + 5 * 3, 5, 0, 5, 20000, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.key);
        std::string bench = "[DRIVE1]\nATTACH=BOARD\nPORT=1\nLETTER=D\nSTAGE=ISP\nFASTIO=1\n";
        if (*c.key) bench += std::string("BOARDRESTART=") + c.key + "\n";
        LoadBench(bench);
        SideScanOps ops = DefaultSideScanOps();
        int result = -1;
        const auto recover = ops.recoverTestBoard;
        ops.recoverTestBoard = [&](DriveHandle h) { return result = recover(h); };
        RecordingSink sink;
        const uint64_t start = mp::TickMs();
        RunSidePortStatusPass(
            &sink,
            [] {
                g_PortDeviceFound[1] = 1;
                HubConnect[1] = 1;
                g_PortDriveId[1] = 1;  // physical drive 1
                g_AttachKind = ATTACH_TESTER_BOARD;
                g_BridgeIoMode = 1;
            },
            ops);
        const uint64_t waited = mp::TickMs() - start;
        int statusReads = 0, guardReads = 0, lba0Reads = 0, stops = 0, starts = 0;
        for (const sim::CommandRecord& r : Drive(1)->Commands()) {
            if (r.ata) continue;
            const auto& cdb = r.cdb;
            if (cdb[0] == 0xF0 && cdb[1] == 0x83 && cdb[11] == 1) ++statusReads;
            if (cdb[0] == 0x1B) ++(cdb[4] == 0x02 ? stops : starts);
            if (cdb[0] != 0x28) continue;
            const uint32_t lba = cdb[2] << 24 | cdb[3] << 16 | cdb[4] << 8 | cdb[5];
            if (lba == 0) ++lba0Reads;
            for (uint32_t guard : vendor::kGuardLba) guardReads += lba == guard;
            guardReads += lba == vendor::kCommandLba;
        }
        EXPECT_EQ(c.statusReads, statusReads);
        EXPECT_EQ(c.guardReads, guardReads);
        EXPECT_EQ(c.lba0Reads, lba0Reads);
        EXPECT_EQ(c.stopStartCycles, stops);
        EXPECT_EQ(c.stopStartCycles, starts);
        EXPECT_EQ(c.waitedMs, waited);
        EXPECT_EQ(c.result, result);
        EXPECT_EQ("Ready!", sink.shown[1]);
    }
}

// The sample bench: board, bridge and direct drives behind a plain rebuild, the bench PC's
// system disk never probed.
TEST_F(SideScanRecovery, SampleBenchShowsEveryPortReady) {
    std::string bench;
    ASSERT_EQ(
        mp::ReadResult::kOk,
        mp::ReadFileText(mptest::SourceFolder() + "/station/bench/bench16.ini", &bench, 1 << 20));
    LoadBench(bench);
    RecordingSink sink;
    SideScanOps ops = DefaultSideScanOps();
    std::vector<int> probed;
    const auto probe = ops.device.scanSingleUsbDevice;
    ops.device.scanSingleUsbDevice = [&](int disk, uint8_t letter, int proposed, uint8_t* reply) {
        probed.push_back(disk);
        return probe(disk, letter, proposed, reply);
    };
    const auto rebuild = [&] { SideRebuildPlain(ops.device); };
    ASSERT_EQ(1, RunSidePortStatusPass(&sink, rebuild, ops));
    for (int p = 1; p <= 8; ++p) EXPECT_EQ("Ready!", sink.shown[p]) << p;
    EXPECT_EQ(std::vector<int>{1}, sink.finished);
    ASSERT_EQ(0, g_SystemDiskNumber);
    EXPECT_EQ(kMaxDisks - 1, static_cast<int>(probed.size()));
    EXPECT_EQ(1, probed.front());
}

// Signed mode judges each drive's signature on its own, so the last drive probed says nothing
// about the others: a pass that accepted one of our drives enables its start, whichever drive
// came last.
TEST_F(SideScanRecovery, SignedPassEnablesStartWhenItAcceptedADrive) {
    const char* ours = "ATTACH=DIRECT\n";
    const char* foreign = "ATTACH=DIRECT\nWRONGSIGNATURE=1\n";
    const struct {
        const char* name;
        std::vector<const char*> drives;
        int enabled;
    } rows[] = {{"our drive, then a foreign one", {ours, foreign}, 1},
                {"a foreign drive, then ours", {foreign, ours}, 1},
                {"a foreign drive alone", {foreign}, 0}};
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        std::string bench;
        for (size_t i = 0; i < row.drives.size(); ++i)
            bench += "[DRIVE" + std::to_string(i + 1) + "]\n" + row.drives[i];
        LoadBench(bench);
        g_Fennix = 1;
        RecordingSink sink;
        const SideScanOps ops = DefaultSideScanOps();
        ASSERT_EQ(1, RunSidePortStatusPass(
                         &sink, [&] { SideRebuildPlain(ops.device); }, ops));
        EXPECT_EQ(row.enabled ? "Ready!" : "Tester not connected!", sink.shown[1]);
        EXPECT_EQ(std::vector<int>{row.enabled}, sink.finished);
        g_Fennix = 0;
    }
}

// A side page's walk proposes the next port without skipping those its boards reported: a disk
// that does not answer after a board drive took the proposed port leaves that port's entry to
// the board drive.
TEST_F(SideScanRecovery, ADiskThatDoesNotAnswerLeavesTheProposedPortToItsDrive) {
    LoadBench("[DRIVE1]\nATTACH=BOARD\nPORT=2\nLETTER=D\n[DRIVE2]\nATTACH=USBDISK\n");
    SideRebuildPlain(DefaultSideScanOps().device);
    EXPECT_EQ(1, HubConnect[2].load());
    EXPECT_EQ(1, g_PortDiskNumber[2]);
    DriveHandle h = kInvalidDriveHandle;
    ASSERT_EQ(1, OpenPortDrive(2, &h, 0));
    EXPECT_EQ("disk:benchdisk1", DiskIdentityOf(h));
    CloseDriveHandle(h);
}

}  // namespace
