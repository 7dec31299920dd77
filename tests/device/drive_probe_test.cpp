#include "device/drive_probe.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <string>

#include "device/device_tables.h"
#include "device/drive_handle.h"
#include "device/drive_letters.h"
#include "device/drive_use.h"
#include "device/flash_info.h"
#include "device/vendor_commands.h"
#include "device/vendor_protocol.h"
#include "support/bench_fixture.h"
#include "support/vendor_calls.h"

namespace {

class ProbeTest : public mptest::BenchTest {
protected:
    void SetUp() override {
        BenchTest::SetUp();
        g_BoardPortNonZero = 1;
    }
    // The production page's scan without fixed ports: every physical drive but the system's
    // and the station's own, directly attached drives taking the next proposed port.
    int ScanAll(int firstProposed = 10) {
        ClearPortDeviceTables();
        g_ControllerGeneration = -1;
        RebuildDriveLetterTables();
        int proposed = firstProposed, accepted = 0;
        for (int d = 0; d < kMaxDisks; ++d) {
            if (d == g_SystemDiskNumber || d == g_ProgramDiskNumber) continue;
            const int port = ScanSingleUsbDevice(d, 0, proposed, reply_);
            if (port) {
                ++accepted;
                if (g_AttachKind == ATTACH_DIRECT) ++proposed;
            }
        }
        return accepted;
    }
    uint8_t reply_[1024] = {};
};

TEST_F(ProbeTest, MixedBenchScansIntoTheRightPorts) {
    LoadBench(
        "[DRIVE1]\nATTACH=BOARD\nPORT=3\nLETTER=D\nFASTIO=1\nFEATUREBYTE=1\n"
        "[DRIVE2]\nATTACH=BOARD\nPORT=16\nLETTER=E\n"
        "[DRIVE3]\nATTACH=BRIDGE\nPORT=2\nLETTER=F\n"
        "[DRIVE4]\nATTACH=DIRECT\nFLASHID=2C C3 08 32 E6 00\n"
        "[DRIVE5]\nATTACH=USBDISK\nLETTER=G\n"
        "[DRIVE6]\nATTACH=BOARD\nPORT=0\nLETTER=H\n"
        "[DRIVE7]\nATTACH=DIRECT\nBUS=USB\nQUEUEING=1\n");
    EXPECT_EQ(ScanAll(), 6);
    struct Expect {
        int port;
        uint8_t driveId;
        int disk;
    } expect[] = {{3, 'D', 1}, {16, 'E', 2}, {2, 'F', 3}, {10, 4, 4}, {1, 'H', 6}, {11, 7, 7}};
    for (const auto& e : expect) {
        EXPECT_EQ(HubConnect[e.port], 1) << e.port;
        EXPECT_EQ(g_PortDeviceFound[e.port], 1) << e.port;
        EXPECT_EQ(g_PortDriveId[e.port], e.driveId) << e.port;
        EXPECT_EQ(g_PortDiskNumber[e.port], e.disk) << e.port;
    }
    EXPECT_EQ(g_PortTransportType[10], TRANSPORT_SCSI);
    EXPECT_EQ(g_PortTransportType[11], TRANSPORT_SAT);
    EXPECT_EQ(g_FoundDeviceCount, 6);  // the foreign USB disk is not counted
    EXPECT_EQ(g_BoardPortNonZero, 0);  // a board reported port 0
    EXPECT_EQ(g_ControllerGeneration, 2424);
    // The reply of the last drive identified (direct drive 7) is handed out.
    FlashInfoReply r;
    std::memcpy(r.bytes, reply_, 1024);
    EXPECT_EQ(r.DriveFlashId()[0], 0x98);
    for (int p : {4, 5, 6, 7, 8, 9, 12, 13, 14, 15}) EXPECT_EQ(HubConnect[p], 0) << p;
}

// A disk that is not ours (a mounted USB stick, the data disk of the station PC) is never
// unmounted, locked or written by a scan, in either signing mode; our drive is.
TEST_F(ProbeTest, ForeignDisksAreLeftExactlyAsTheyWere) {
    LoadBench("[DRIVE1]\nATTACH=USBDISK\nLETTER=D\n[DRIVE2]\nATTACH=DIRECT\nLETTER=E\n");
    for (const int fennix : {0, 1}) {
        g_Fennix = fennix;
        for (int d : {1, 2}) {
            Drive(d)->lockCalls = Drive(d)->unlockCalls = Drive(d)->dismountCalls = 0;
            Drive(d)->ClearCommands();
        }
        ScanAll();
        Send_Inquiry_XP('D');
        // The probe asks whether another program holds the disk with the exclusive open and
        // lets go of it at once; so does signed mode before its vendor ATA command.
        EXPECT_GE(Drive(1)->lockCalls, 1);
        EXPECT_EQ(Drive(1)->lockCalls, Drive(1)->unlockCalls);
        EXPECT_EQ(Drive(1)->dismountCalls, 0) << fennix;
        // Signed mode asks with the vendor ATA command that carries its block as data; a disk
        // without our controller aborts it, and is not asked again. No sector is ever written.
        int vendorAtaCommands = 0;
        for (const auto& c : Drive(1)->Commands()) {
            const bool vendorAta = fennix && !c.cdb.empty() && c.cdb[0] == 0xA1;
            vendorAtaCommands += vendorAta;
            if (!vendorAta) {
                EXPECT_NE(c.direction, mp::DataDirection::kOut) << int(c.cdb[0]);
            }
        }
        EXPECT_LE(vendorAtaCommands, 2) << "block and data phase of one try";
        if (!fennix) {
            Send_Inquiry_XP('E');
            EXPECT_GE(Drive(2)->dismountCalls, 2);  // the scan and the query, once it answered
        }
    }
    g_Fennix = 0;
}

// A disk with a mounted file system, or one device-mapper, md or a swap area holds, cannot be a
// blank drive of ours: signed mode leaves it out of its identifying vendor ATA command (which
// carries data to the drive), as vendor mode never writes it before it answered.
TEST_F(ProbeTest, SignedModeSendsNothingToAMountedOrHeldDisk) {
    for (const char* key : {"MOUNTED=1", "HELD=1"}) {
        SCOPED_TRACE(key);
        LoadBench(std::string("[DRIVE1]\nATTACH=USBDISK\nLETTER=D\n") + key + "\n");
        g_Fennix = 1;
        ScanAll();
        for (const auto& c : Drive(1)->Commands())
            EXPECT_NE(c.direction, mp::DataDirection::kOut) << int(c.cdb[0]);
        EXPECT_EQ(Drive(1)->lockCalls, 0);
        EXPECT_EQ(Drive(1)->dismountCalls, 0);
    }
    g_Fennix = 0;
}

// Another program has the disk open exclusively (the volume lock is refused): the probe and
// the engineering window's query fail before their first write, whichever way they reach it,
// and a scan does not take the drive. The guard reads that ask whether it is ours may run.
TEST_F(ProbeTest, ARefusedLockStopsEveryProbeBeforeItsFirstWrite) {
    struct Case {
        const char* name;
        const char* drive;
        std::function<int()> probe;
    };
    uint8_t reply[1024] = {};
    const Case cases[] = {
        {"scan of a direct drive", "ATTACH=DIRECT\nLETTER=D\n", [this] { return ScanAll(); }},
        {"scan of a board drive", "ATTACH=BOARD\nPORT=4\nLETTER=D\n", [this] { return ScanAll(); }},
        {"flash information read", "ATTACH=DIRECT\nLETTER=D\n",
         [&reply] {
             DriveHandle h = GetHandleID('D');
             const int ok = Inquiry_And_ReadFlashID(h, reply, 1024, TRANSPORT_SCSI);
             CloseDriveHandle(h);
             return ok;
         }},
        {"flash-ID query", "ATTACH=DIRECT\nLETTER=D\n", [] { return Send_Inquiry_XP('D'); }},
    };
    // Signed mode asks with a vendor ATA command, which reaches the controller whatever the
    // holder is doing: it too is never sent before the lock.
    for (const int fennix : {0, 1})
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.name) + (fennix ? ", signed" : ""));
            LoadBench(std::string("[DRIVE1]\n") + c.drive + "EXCLUSIVE=1\n");
            g_Fennix = fennix;
            ClearPortDeviceTables();
            RebuildDriveLetterTables();
            EXPECT_EQ(c.probe(), 0);
            EXPECT_TRUE(mptest::VendorCalls(*Drive(1)).empty());
            for (const auto& r : Drive(1)->Commands()) {
                EXPECT_NE(r.direction, mp::DataDirection::kOut) << int(r.cdb[0]);
                EXPECT_FALSE(r.ata || r.cdb[0] == 0xA1 || r.cdb[0] == 0x85) << int(r.cdb[0]);
            }
            for (int p = 1; p <= kMaxPorts; ++p) EXPECT_EQ(int(HubConnect[p]), 0) << p;
            // Once the program lets go, the same probe takes it.
            Drive(1)->MutableConfig().exclusive = false;
            EXPECT_NE(c.probe(), 0);
        }
    g_Fennix = 0;
}

// The bridge check's long INQUIRY goes only to a disk the probe may use: many USB sticks choke
// on more than the 36 bytes the system itself asks for, and a stick that is reset or dropped
// takes its mounted file system with it. Another program holding the disk exclusively makes it
// one the probe may not use either: it gets no INQUIRY at all, in either signing mode.
TEST_F(ProbeTest, OnlyADiskTheProbeMayUseGetsTheBridgeCheck) {
    const struct {
        const char* key;
        uint32_t longest;
    } rows[] = {{"MOUNTED=1", 36}, {"HELD=1", 36}, {"EXCLUSIVE=1", 0}, {"", 21806}};
    for (const int fennix : {0, 1})
        for (const auto& row : rows) {
            SCOPED_TRACE(std::string(row.key) + (fennix ? ", signed" : ""));
            LoadBench(std::string("[DRIVE1]\nATTACH=USBDISK\nLETTER=D\n") + row.key + "\n");
            g_Fennix = fennix;
            ScanAll();
            uint32_t longest = 0;
            for (const auto& c : Drive(1)->Commands())
                if (!c.ata && !c.cdb.empty() && c.cdb[0] == 0x12)
                    longest = std::max(longest, c.length);
            EXPECT_EQ(row.longest, longest);
        }
    g_Fennix = 0;
}

// Signed mode: the outgoing half of the flash-ID command that fails on its way (the drive's
// power-on reset, the drive becoming ready) leaves the incoming half without a command, which
// the drive aborts. That is no refusal of ours: the probe asks again and takes the drive. A
// drive that times out or leaves is asked no more.
TEST_F(ProbeTest, SignedProbeAsksAgainWhenItsBlockNeverReachedTheDrive) {
    const struct {
        const char* fault;
        int accepted;
        int blocks;  // outgoing halves the drive saw
    } rows[] = {
        {"check op=A1 sense=06/29/00", 1, 2},  // power-on reset
        {"check op=A1 sense=02/04/01", 1, 2},  // becoming ready
        // Three failed halves in a row (the block, its data phase, the next block).
        {"check op=A1 count=3 sense=06/29/00", 1, 3},
        {"timeout op=A1", 0, 1},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.fault);
        LoadBench(std::string("[DRIVE1]\nATTACH=DIRECT\nFAULT1=") + row.fault + "\n");
        g_Fennix = 1;
        EXPECT_EQ(row.accepted, ScanAll());
        EXPECT_EQ(row.accepted, int(HubConnect[10]));
        int blocks = 0;
        for (const auto& c : Drive(1)->Commands())
            blocks += !c.cdb.empty() && c.cdb[0] == 0xA1 && c.cdb[3] == vendor::kAtaCommandFeatures;
        EXPECT_EQ(row.blocks, blocks);
    }
    g_Fennix = 0;
}

// Signed mode judges each drive's own signature: a drive that shows another controller's is
// never taken, whether or not one of ours was probed before it in the same scan.
TEST_F(ProbeTest, SignedModeJudgesEachDrivesSignatureOnItsOwn) {
    const char* ours = "ATTACH=DIRECT\n";
    const char* foreign = "ATTACH=DIRECT\nWRONGSIGNATURE=1\n";
    for (const bool foreignFirst : {true, false}) {
        SCOPED_TRACE(foreignFirst ? "foreign drive first" : "our drive first");
        LoadBench(std::string("[DRIVE1]\n") + (foreignFirst ? foreign : ours) + "[DRIVE2]\n" +
                  (foreignFirst ? ours : foreign));
        g_Fennix = 1;
        EXPECT_EQ(ScanAll(), 1);
        const int oursDisk = foreignFirst ? 2 : 1;
        EXPECT_EQ(int(HubConnect[10]), 1);
        EXPECT_EQ(g_PortDiskNumber[10], oursDisk);
        EXPECT_EQ(int(HubConnect[11]), 0);
    }
    g_Fennix = 0;
}

TEST_F(ProbeTest, BoardFlagsAndBoardKinds) {
    LoadBench(
        "[DRIVE1]\nATTACH=BOARD\nPORT=3\nLETTER=D\nFASTIO=1\nFEATUREBYTE=1\n"
        "[DRIVE2]\nATTACH=BOARD\nBOARDKIND=1\nLETTER=E\n");
    RebuildDriveLetterTables();
    EXPECT_EQ(ScanSingleUsbDevice(1, 'D', 1, nullptr), 3);
    EXPECT_EQ(g_BridgeIoMode, 1);
    EXPECT_EQ(g_TesterFeatureFlag, 1);
    EXPECT_EQ(g_TesterBoardKind, 0);
    // A board of the other kind is not identified: it is tried as a direct drive instead.
    DriveHandle h = OpenDriveById('E');
    uint8_t board[512];
    EXPECT_EQ(IdentifyTesterBoard(h, board), 0);
    EXPECT_EQ(g_TesterBoardKind, 1);
    CloseDriveHandle(h);
}

TEST_F(ProbeTest, ReportedPortsOutsideTheTablesAreRefusedOrFolded) {
    LoadBench(
        "[DRIVE1]\nATTACH=BOARD\nPORT=17\nLETTER=D\n"
        "[DRIVE2]\nATTACH=BRIDGE\nPORT=17\nLETTER=E\n");
    RebuildDriveLetterTables();
    // A board's report outside 1 to 16 becomes port 1.
    EXPECT_EQ(ScanSingleUsbDevice(1, 'D', 5, nullptr), 1);
    ClearPortDeviceTables();
    // With the tester port mapping on, a report the mapping cannot hold is refused.
    g_ENABLE_PORT_MAPPING = 1;
    EXPECT_EQ(ScanSingleUsbDevice(1, 'D', 5, nullptr), 0);
    // So is a bridge reporting a port the tables do not hold.
    EXPECT_EQ(ScanSingleUsbDevice(2, 'E', 5, nullptr), 0);
    for (int p = 0; p <= kMaxPorts; ++p) {
        EXPECT_EQ(g_PortDeviceFound[p], 0) << p;
        EXPECT_EQ(HubConnect[p], 0) << p;
    }
    EXPECT_EQ(g_FoundDeviceCount, 0);
}

TEST_F(ProbeTest, TesterPortMappingMovesBoardDrives) {
    LoadBench("[DRIVE1]\nATTACH=BOARD\nPORT=3\nLETTER=D\n");
    RebuildDriveLetterTables();
    g_ENABLE_PORT_MAPPING = 1;
    g_TesterPortMap[3] = 9;
    EXPECT_EQ(ScanSingleUsbDevice(1, 'D', 1, nullptr), 9);
    EXPECT_EQ(HubConnect[9], 1);
}

TEST_F(ProbeTest, UnreadableOrUnsignedDrivesAreNotUsable) {
    LoadBench(
        "[DRIVE1]\nATTACH=BOARD\nPORT=4\nLETTER=D\nNEVERARMS=1\n"
        "[DRIVE2]\nATTACH=BOARD\nPORT=5\nSLOTFILLED=0\nLETTER=E\n"
        "[DRIVE3]\nATTACH=BOARD\nPORT=6\n");
    RebuildDriveLetterTables();
    // Found but not usable: its flash information cannot be read.
    EXPECT_EQ(ScanSingleUsbDevice(1, 'D', 1, nullptr), 0);
    EXPECT_EQ(g_PortDeviceFound[4], 1);
    EXPECT_EQ(HubConnect[4], 0);
    // An empty socket on the board.
    EXPECT_EQ(ScanSingleUsbDevice(2, 'E', 1, nullptr), 0);
    EXPECT_EQ(g_PortDeviceFound[5], 1);
    EXPECT_EQ(HubConnect[5], 0);
    // A board drive without a letter stays out after the letter tables are rebuilt.
    const uint64_t t0 = clock_.TickMs();
    EXPECT_EQ(ScanSingleUsbDevice(3, 0, 1, nullptr), 0);
    EXPECT_EQ(clock_.TickMs() - t0, 200u);
    EXPECT_EQ(g_PortDeviceFound[6], 0);
    // A busy disk is not touched.
    g_DriveBusy[1] = 1;
    EXPECT_EQ(ScanSingleUsbDevice(1, 'D', 1, nullptr), 0);
}

TEST_F(ProbeTest, WithoutASignatureDirectDrivesLeaveBothTablesBoardDrivesStayFound) {
    LoadBench(
        "[DRIVE1]\nATTACH=DIRECT\nWRONGSIGNATURE=1\n"
        "[DRIVE2]\nATTACH=BOARD\nPORT=7\nLETTER=E\nWRONGSIGNATURE=1\n");
    // Signed mode reads the flash information through the vendor ATA command and then the
    // command sector; a controller of another model shows no signature of ours there.
    g_Fennix = 1;
    RebuildDriveLetterTables();
    g_ControllerGeneration = -1;
    EXPECT_EQ(ScanSingleUsbDevice(1, 0, 3, nullptr), 0);
    EXPECT_EQ(g_PortDeviceFound[3], 0);
    EXPECT_EQ(HubConnect[3], 0);
    EXPECT_EQ(ScanSingleUsbDevice(2, 'E', 3, nullptr), 0);
    EXPECT_EQ(g_PortDeviceFound[7], 1);
    EXPECT_EQ(HubConnect[7], 0);
}

TEST_F(ProbeTest, RestartsWaitForTheUnit) {
    LoadBench("[DRIVE1]\nATTACH=BOARD\nPORT=2\nLETTER=D\nNEEDSRESTART=1\nRESTARTTRIES=3\n");
    RebuildDriveLetterTables();
    Drive(1)->ClearCommands();
    EXPECT_EQ(ScanSingleUsbDevice(1, 'D', 1, nullptr), 2);
    std::vector<uint8_t> ssu;
    for (const auto& c : Drive(1)->Commands())
        if (c.cdb[0] == 0x1B) ssu.push_back(c.cdb[4]);
    EXPECT_EQ(ssu, (std::vector<uint8_t>{2, 0}));

    // A unit that never comes back: 100 tries, 100 ms apart.
    DriveHandle h = OpenDriveById('D');
    g_AttachKind = ATTACH_GENESYS_BRIDGE;
    Drive(1)->MutableConfig().restartTries = 1000;
    const uint64_t t0 = clock_.TickMs();
    EXPECT_EQ(RestartBridgeDevice(h, 1), 0);
    EXPECT_EQ(clock_.TickMs() - t0, 1500u + 100u * 100u);
    CloseDriveHandle(h);
}

TEST_F(ProbeTest, HotPlugBetweenScans) {
    LoadBench("[DRIVE1]\nATTACH=DIRECT\n[DRIVE2]\nATTACH=DIRECT\nPRESENT=0\n");
    EXPECT_EQ(ScanAll(1), 1);
    bench_->Plug(2);
    EXPECT_EQ(ScanAll(1), 2);
    bench_->Unplug(1);
    EXPECT_EQ(ScanAll(1), 1);
    EXPECT_EQ(g_PortDiskNumber[1], 2);  // drive 2 keeps its number
}

TEST_F(ProbeTest, LedFixtureIsRecognisedAndRecordsItsCommands) {
    LoadBench("[DRIVE1]\nATTACH=LED\nLETTER=T\n[DRIVE2]\nATTACH=BOARD\nLETTER=D\n");
    DriveHandle led = OpenDriveById('T'), board = OpenDriveById('D');
    EXPECT_EQ(IsLedBoard(led), 1);
    EXPECT_EQ(IsLedBoard(board), 0);
    EXPECT_EQ(IsTesterBoard(led), 0);
    EXPECT_EQ(IsTesterBoard(board), 1);
    CloseDriveHandle(led);
    CloseDriveHandle(board);
    const uint8_t start[6] = {0xF0, 0x50, 0x00, 0xFF, 0, 0};
    EXPECT_EQ(SendLedBoardCommand("\\\\.\\T:", start), 1);
    const auto cmds = Drive(1)->Commands();
    ASSERT_FALSE(cmds.empty());
    EXPECT_EQ(cmds.back().cdb, std::vector<uint8_t>(start, start + 6));
    EXPECT_EQ(cmds.back().targetId, 1);
    EXPECT_EQ(SendLedBoardCommand("\\\\.\\Q:", start), 0);
}

TEST_F(ProbeTest, FlashInformationRetriesStopOnFinalErrors) {
    LoadBench("[DRIVE1]\nATTACH=DIRECT\nNEVERARMS=1\n[DRIVE2]\nATTACH=DIRECT\n");
    DriveHandle h = OpenDriveById(2);
    sim::Fault f;
    f.kind = sim::Fault::kTimeout;
    Drive(2)->AddFault(f);
    TransportStatus st;
    uint8_t buf[1024];
    const uint64_t before = Drive(2)->CommandCount();
    EXPECT_EQ(RetryToReadFlashID(&st, h, buf, 1024, 0), 0);
    EXPECT_EQ(Drive(2)->CommandCount() - before, 1u);  // the save read timed out: one try
    EXPECT_EQ(RetryToReadFlashID(&st, h, buf, 1024, 0), 1);
    EXPECT_EQ(Inquiry_And_ReadFlashID(kInvalidDriveHandle, buf, 1024, 0), 0);
    EXPECT_EQ(debug_.Lines().back(), "[Inquiry_And_ReadFlashID]: Device handle is not valid\n");
    CloseDriveHandle(h);
    EXPECT_EQ(Send_Inquiry_XP(2), 1);
    EXPECT_EQ(Send_Inquiry_XP(1), 0);
}

TEST_F(ProbeTest, ScanRetriesTheFlashInformationFiveTimes) {
    // Drive 1's first two flash-information reads are refused, drive 2's first five.
    LoadBench(
        "[DRIVE1]\nATTACH=BOARD\nPORT=1\nLETTER=D\nFLASHIDFAILS=2\n"
        "[DRIVE2]\nATTACH=BOARD\nPORT=2\nLETTER=E\nFLASHIDFAILS=5\n");
    EXPECT_EQ(ScanAll(), 1);
    EXPECT_EQ(static_cast<int>(HubConnect[1]), 1)
        << "a drive that answers at its third try is not registered";
    EXPECT_EQ(static_cast<int>(HubConnect[2]), 0)
        << "a drive that never answered five tries is registered";
}

TEST_F(ProbeTest, SuperBlockBadTableFollowsTheParameterPage) {
    LoadBench("[DRIVE1]\nATTACH=DIRECT\nSTAGE=ISP\nBADBLOCKS=10\n");
    DriveHandle h = OpenDriveById(1);
    TransportStatus st;
    uint8_t page[512], table[512];
    ASSERT_EQ(ReadParameter(&st, h, page, 0), 1);
    ASSERT_EQ(ReadSuperBlockBadTable(&st, h, page, table), 1);
    EXPECT_EQ(table[0], 0xFF);
    EXPECT_EQ(table[1], 0x03);
    CloseDriveHandle(h);
}

TEST(ProbeDecoders, MasksCodesIdsAndIdentifyFields) {
    const struct {
        uint8_t mask;
        int bits;
    } masks[] = {{0x01, 1}, {0x03, 2}, {0x07, 3}, {0x0F, 4}, {0xFF, 8},
                 {0x00, 0}, {0x05, 2}, {0xF0, 0}, {0x1E, 3}};
    for (const auto& m : masks) EXPECT_EQ(CountChannelMaskBits(m.mask), m.bits) << int(m.mask);
    const int kb[] = {0, 4, 8, 0, 16, 0, 0, 0, 32};
    for (int code = 0; code <= 8; ++code) EXPECT_EQ(PageSizeCodeToKB(code), kb[code]) << code;
    EXPECT_EQ(PageSizeCodeToKB(0x14), 16);
    const uint8_t good[6] = {0x98, 0x3C, 0x98, 0xB3, 0x76, 0xF2};
    const uint8_t badMaker[6] = {0x11, 0x3C, 0x98, 0xB3, 0x76, 0xF2};
    const uint8_t ff[6] = {0xEC, 0x3C, 0xFF, 0xB3, 0x76, 0xF2};
    EXPECT_EQ(IsValidFlashID(good), 1);
    EXPECT_EQ(IsValidFlashID(badMaker), 0);
    EXPECT_EQ(IsValidFlashID(ff), 0);

    uint8_t identify[512] = {};
    std::memcpy(identify + 20, "1A2B", 4);
    std::memcpy(identify + 54, "YTXS", 4);
    char serial[20], model[40];
    GetIdentifySerial(identify, serial);
    GetIdentifyModel(identify, model);
    EXPECT_EQ(std::string(serial, 4), "A1B2");
    EXPECT_EQ(std::string(model, 4), "TYSX");
}

}  // namespace
