// The older engine's commands to the test boards and bridges, on the simulated bench.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "device/drive_handle.h"
#include "legacy/legacy_engine.h"
#include "legacy/legacy_result.h"
#include "legacy/legacy_test_steps.h"
#include "platform/ui_bridge.h"
#include "support/bench_fixture.h"

namespace {

using Bytes = std::vector<uint8_t>;

// Runs engine jobs against simulated drives and checks what they leave behind: lamp and stop
// commands, the status text, the shared report counters and the log. Typically a test loads a
// bench, fills g_PortDriveId and the attachment globals, takes an engine from Engine(), may
// replace steps through script_, and lets Run() start it and wait for Done. The engines work on
// process-wide globals, so the fixture clears these before and after a test. A drive handle still
// open after the run is the test's to close.
class LegacyBenchTest : public mptest::BenchTest {
protected:
    // Maps the list columns to themselves so that CellAt(0, COL_STATUS) finds the text the engine
    // put in the status column. The old mapping stays in columns_ for TearDown.
    void SetUp() override {
        BenchTest::SetUp();
        memcpy(columns_, g_ListColumnIndex, sizeof(columns_));
        for (int i = 0; i < 10; ++i) g_ListColumnIndex[i] = i;
        Reset();
    }
    void TearDown() override {
        Reset();
        memcpy(g_ListColumnIndex, columns_, sizeof(columns_));
        BenchTest::TearDown();
    }
    static void Reset() {
        g_AttachKind = g_TesterBoardKind = g_BoardPortNonZero = g_SaveLogFile = 0;
        g_ENABLELOGPATH[0] = 0;
        memset(g_TestReport.counts, 0, sizeof(g_TestReport.counts));
        memset(g_TestReport.badBlockBins, 0, sizeof(g_TestReport.badBlockBins));
        memset(g_TestReport.histogram, 0, sizeof(g_TestReport.histogram));
    }
    // The engine of a port as the update-CID worker sets it up: the drive opened by port.
    std::unique_ptr<TY6395Test> Engine(int port) {
        // The open is checked with EXPECT because a fatal ASSERT can only return from a void
        // function. Port 1 gets row 0 of the list.
        auto t = std::make_unique<TY6395Test>();
        t->Steps = &legacytest::RecordingSteps();
        EXPECT_EQ(1, OpenPortDrive(port, &t->Job.DeviceHandle, 0));
        t->Job.PortNumber = port;
        t->Job.RowIndex = port - 1;
        t->Job.PortList = &list_;
        return t;
    }
    void Run(TY6395Test* t) {
        // A fatal assertion leaves only Run(), so the calling test still goes on to its own checks
        // after a timeout.
        ASSERT_EQ(1, t->Begin());
        ASSERT_TRUE(legacytest::WaitDone(*t)) << "the engine never set Done";
    }
    // The board and unit commands the drive received, in order (its first 7 CDB bytes).
    std::vector<Bytes> BoardCommands(int drive) {
        // Opcode F0h counts only with 84h in its second byte; other F0h commands the engine sends
        // stay out of the comparison.
        std::vector<Bytes> out;
        for (const auto& c : Drive(drive)->Commands())
            if (c.cdb[0] == 0xF1 || c.cdb[0] == 0x1B || (c.cdb[0] == 0xF0 && c.cdb[1] == 0x84))
                out.emplace_back(c.cdb.begin(), c.cdb.begin() + 7);
        return out;
    }

    int columns_[10];
    legacytest::StepScript script_;
    mp::RecordingPortListSink list_;
};

constexpr char kBoardAndBridge[] =
    "[DRIVE1]\nATTACH=BOARD\nPORT=1\nLETTER=D\n"
    "[DRIVE2]\nATTACH=BRIDGE\nPORT=2\nLETTER=E\n";

// The last three bytes switch the pass, fail and busy lamps, in that order, so the start command
// lights busy alone.
const Bytes kStartLamps = {0xF1, 0x81, 0x01, 0x04, 0, 0, 1};
const Bytes kPassLamps = {0xF1, 0x81, 0x01, 0x04, 1, 0, 0};
const Bytes kFailLamps = {0xF1, 0x81, 0x01, 0x04, 0, 1, 0};

TEST_F(LegacyBenchTest, BoardLampsShowStartAndResult) {
    LoadBench(kBoardAndBridge);
    g_PortDriveId[1] = 'D';
    g_AttachKind = ATTACH_TESTER_BOARD;
    auto t = Engine(1);
    Run(t.get());
    EXPECT_EQ((std::vector<Bytes>{kStartLamps, kPassLamps}), BoardCommands(1));
    const auto lamps = Drive(1)->Lamps();
    EXPECT_EQ(1, lamps.pass);
    EXPECT_EQ(0, lamps.fail + lamps.busy);
    CloseDriveHandle(t->Job.DeviceHandle);
}

TEST_F(LegacyBenchTest, FailedFormatReopensTheDriveBeforeTheFailLamp) {
    LoadBench(kBoardAndBridge);
    g_PortDriveId[1] = 'D';
    g_AttachKind = ATTACH_TESTER_BOARD;
    // The format leaves the port without a usable handle, so only a reopened drive can receive
    // the fail lamp.
    script_.Set("Format", [](TY6395Test* e) {
        CloseDriveHandle(e->Job.DeviceHandle);
        e->Job.DeviceHandle = kInvalidDriveHandle;
        e->Job.ErrorCode = 0xA6;
        return 0;
    });
    for (bool reopenFails : {false, true}) {
        Drive(1)->ClearCommands();
        auto t = Engine(1);
        t->Job.DoFormat = 1;
        // Set after Engine() has opened the drive, so the one refused open is the engine's own
        // reopen and not the set-up.
        if (reopenFails) Drive(1)->FailOpens(1);
        Run(t.get());
        if (reopenFails) {
            EXPECT_EQ(std::vector<Bytes>{kStartLamps}, BoardCommands(1));
            EXPECT_EQ(kInvalidDriveHandle, t->Job.DeviceHandle);
        } else {
            EXPECT_EQ((std::vector<Bytes>{kStartLamps, kFailLamps}), BoardCommands(1));
            EXPECT_EQ(1, Drive(1)->Lamps().fail);
            EXPECT_NE(kInvalidDriveHandle, t->Job.DeviceHandle);
            CloseDriveHandle(t->Job.DeviceHandle);
        }
        // The status carries the error code in hex and is shown whether or not the drive could be
        // reopened.
        EXPECT_EQ("Format Fail(A6)", list_.CellAt(0, COL_STATUS).text);
    }
}

TEST_F(LegacyBenchTest, BridgePortStopsTheUnitAtTheEnd) {
    LoadBench(kBoardAndBridge);
    g_PortDriveId[2] = 'E';
    g_AttachKind = ATTACH_GENESYS_BRIDGE;
    for (int nonZero : {0, 1}) {
        Drive(2)->ClearCommands();
        g_BoardPortNonZero = nonZero;
        auto t = Engine(2);
        Run(t.get());
        // START STOP UNIT with byte 4 at zero, the START bit clear, asks the unit to stop.
        // BoardCommands() also collects F1h, so this equality proves that no lamp command went
        // out.
        const std::vector<Bytes> stop = {{0x1B, 0, 0, 0, 0, 0, 0}};
        EXPECT_EQ(nonZero ? stop : std::vector<Bytes>{}, BoardCommands(2))
            << "no lamps on a bridge";
        CloseDriveHandle(t->Job.DeviceHandle);
    }
}

TEST_F(LegacyBenchTest, StopUnitByAttachment) {
    LoadBench(kBoardAndBridge);
    g_PortDriveId[1] = 'D';
    auto t = Engine(1);
    g_AttachKind = ATTACH_TESTER_BOARD;
    EXPECT_EQ(1, t->StopUnit(t->Job.DeviceHandle));
    // On a tester board byte 4 is 02h, the eject bit without START, and the F0h 84h command must
    // follow it. A direct attachment sends neither and returns 0.
    EXPECT_EQ((std::vector<Bytes>{{0x1B, 0, 0, 0, 0x02, 0, 0}, {0xF0, 0x84, 0, 0, 0, 0, 0}}),
              BoardCommands(1));
    Drive(1)->ClearCommands();
    g_AttachKind = ATTACH_DIRECT;
    EXPECT_EQ(0, t->StopUnit(t->Job.DeviceHandle));
    EXPECT_TRUE(BoardCommands(1).empty());
    CloseDriveHandle(t->Job.DeviceHandle);
}

TEST_F(LegacyBenchTest, SixteenEnginesEndingTogetherLoseNothing) {
    std::string bench;
    for (int p = 1; p <= 16; ++p) {
        // Ports 1 to 16 get the letters D to S.
        const char letter = static_cast<char>('D' + p - 1);
        bench += "[DRIVE" + std::to_string(p) + "]\nATTACH=BOARD\nPORT=" + std::to_string(p) +
                 "\nLETTER=" + letter + "\n";
        g_PortDriveId[p] = static_cast<uint8_t>(letter);
    }
    LoadBench(bench);
    Put("Log file/.keep", "");
    g_AttachKind = ATTACH_TESTER_BOARD;
    g_SaveLogFile = 1;
    // A fixed start date gives the log folder its known name, 20240102.
    g_AppStartTime = mp::LocalDateTime{2024, 1, 2};
    // Every port waits for the others at its last step, so all reach the end block at once.
    std::atomic<int> arrived{0};
    script_.Set("DownloadMPISP", [&arrived](TY6395Test* e) {
        ++arrived;
        // The time limit lets the test fail instead of hang when one engine does not get here.
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (arrived < 16 && std::chrono::steady_clock::now() < until) std::this_thread::yield();
        // Odd ports pass and even ports fail with 36h, which gives 8 of each.
        if (e->Job.PortNumber % 2) return 1;
        e->Job.ErrorCode = 0x36;
        return 0;
    });
    script_.Set("DeviceInitial", [](TY6395Test* e) {
        e->Job.BadBlockCount = e->Job.PortNumber * 5;  // bins 1 to 16 -> 1 to 15
        return 1;
    });
    std::vector<std::unique_ptr<TY6395Test>> engines;
    for (int p = 1; p <= 16; ++p) {
        engines.push_back(Engine(p));
        strcpy(engines.back()->Job.ConfigName, "LINE");
        snprintf(engines.back()->Job.SerialNumber, 21, "SN%02d", p);
    }
    // All engines must be started before the first wait: waiting for engine 1 inside the starting
    // loop would hold it at its last step until the time limit.
    for (auto& t : engines) ASSERT_EQ(1, t->Begin());
    for (auto& t : engines) ASSERT_TRUE(legacytest::WaitDone(*t)) << t->Job.PortNumber;

    // Eight ports for each result and 16 in all; an update lost between two threads would leave a
    // number too small.
    EXPECT_EQ(8, g_TestReport.counts[0]);
    EXPECT_EQ(8, g_TestReport.counts[1]);
    EXPECT_EQ(16, g_TestReport.counts[2]);
    int bins = 0;
    for (int b = 0; b < 16; ++b) bins += g_TestReport.badBlockBins[b];
    EXPECT_EQ(16, bins);
    EXPECT_EQ(2, g_TestReport.badBlockBins[15]);  // 75 and 80 above 70
    for (int p = 2; p <= 16; p += 2) EXPECT_EQ(1, g_TestReport.histogram[0x36][p]) << p;

    const std::string log = Read("Log file/20240102/LINE_All.txt");
    int lines = 0;
    for (int p = 1; p <= 16; ++p) {
        // Port 2, for example, must end its line with " ; 10 ; 0 ; 36 ; SN02": bad blocks, 0, the
        // error code in hex and the serial number.
        const std::string tail =
            LegacyText(" ; %d ; 0 ; %x ; SN%02d\r\n", p * 5, p % 2 ? 0 : 0x36, p);
        EXPECT_NE(std::string::npos, log.find(tail)) << tail;
    }
    // Exactly 16 line starts, together with the 16 tails found above, show that no port's line is
    // missing or written twice.
    for (size_t at = 0; (at = log.find("LINE ; ", at)) != std::string::npos; ++at) ++lines;
    EXPECT_EQ(16, lines);
    for (int p = 1; p <= 16; ++p) {
        EXPECT_EQ(p % 2 ? 1 : 0, Drive(p)->Lamps().pass) << p;
        CloseDriveHandle(engines[p - 1]->Job.DeviceHandle);
    }
}

}  // namespace
