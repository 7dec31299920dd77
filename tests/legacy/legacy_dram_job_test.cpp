// The DRAM-test job against the simulated older controller in ROM code: the load in pieces, the
// header bytes the settings make, the busy timer and the verdicts.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "legacy/legacy_device_test.h"
#include "legacy/legacy_dram_test.h"
#include "legacy/legacy_result.h"
#include "legacy/legacy_test_steps.h"
#include "platform/ui_bridge.h"

namespace {

using Bytes = std::vector<uint8_t>;

// Runs the DRAM-test job on a simulated drive and judges it by the vendor commands the drive
// recorded, the result fields left in the job and the text shown. Start sets up one case, a direct
// DRAMTest call or a full Begin run follows, and the checks read the recorded commands back.
// Tables of cases call Start again for each row, so no row counts the commands of the one before.
class LegacyDramJobTest : public legacytest::LegacyDeviceTest {
protected:
    // The command log is cleared last, so what Load sent does not count as traffic of the job; the
    // checks for an exact number of writes or for no commands depend on that.
    void Start(const std::string& keys = "", size_t payload = 0x6000,
               const std::string& attach = "DIRECT") {
        Load(keys, attach);
        image_ = mpsim::MakeLegacyDramTestImage(payload);
        Job().DramTestBuffer = image_.data();
        Job().DramTestImageSize = static_cast<int>(image_.size());
        strcpy(Job().ConfigName, "DRAMCFG");
        Drive(1)->ClearCommands();
    }
    // The job holds a raw pointer into this buffer, so it is a member that outlives Start.
    // Assigning a new image may move the data, which is why Start sets DramTestBuffer and the size
    // again each time.
    Bytes image_;
};

// A load carries at most 65536 bytes and the last one is rounded up to whole 512-byte sectors:
// 65537 bytes go out as 65536 plus 512, and 1000 bytes as 1024.
TEST_F(LegacyDramJobTest, PayloadGoesOutInPiecesAtTheirAddresses) {
    const uint32_t a = mpsim::kLegacyDramTestAddress;
    const struct {
        size_t payload;
        std::vector<std::pair<uint32_t, uint32_t>> loads;  // address, length
    } cases[] = {
        {65536, {{a, 65536}}},
        {65537, {{a, 65536}, {a + 65536, 512}}},
        {1000, {{a, 1024}}},
        {131072 + 2048, {{a, 65536}, {a + 65536, 65536}, {a + 131072, 2048}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.payload);
        Start("", c.payload);
        ASSERT_EQ(1, engine_->DRAMTest());
        const auto w = Writes();
        // One write more than the loads: the start command that follows them.
        ASSERT_EQ(c.loads.size() + 1, w.size());
        for (size_t i = 0; i < c.loads.size(); ++i) {
            EXPECT_EQ(0x27, w[i].sub);
            EXPECT_EQ(c.loads[i].first, w[i].address);
            EXPECT_EQ(c.loads[i].second, w[i].length);
        }
        // The start at the first address, under the long time-out.
        EXPECT_EQ(0x28, w.back().sub);
        EXPECT_EQ(a, w.back().address);
        EXPECT_EQ(512u, w.back().length);
        EXPECT_EQ(3000u, w.back().timeout);
        EXPECT_EQ(1, Drive(1)->LegacyDramTest().runs);
        EXPECT_EQ(0, Drive(1)->Stage());
        EXPECT_EQ(0, g_LongVendorWrite);
    }
}

// The loop count fills a single byte, so 300 (0x12C) arrives as 0x2C, or 44.
TEST_F(LegacyDramJobTest, SettingsPatchTheHeader) {
    const struct {
        const char* config;
        uint8_t byte11, byte18, byte27;
    } cases[] = {
        {"", 0x41, 0x00, 0x00},
        {"DRAMSize=3\nDRAMSetting=1\nDRAMVENDOR=5\nDRAMCLOCK=1\nDRAMTESTLOOP=7\n", 0x51, 0x31, 7},
        {"DRAMSize=18\nDRAMVENDOR=3\nDUALDRAM=1\nDRAMTESTLOOP=300\n", 0x61, 0x26, 300 & 0xFF},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.config);
        Put("Config/DRAMCFG.ini", std::string("[TEST]\n") + c.config);
        Start();
        ASSERT_EQ(1, engine_->DRAMTest());
        const auto run = Drive(1)->LegacyDramTest();
        EXPECT_EQ(c.byte11, run.byte11);
        EXPECT_EQ(c.byte18, run.byte18);
        EXPECT_EQ(c.byte27, run.byte27);
    }
    // Vendors 5 and 6 add no bits of their own, leaving 0x01 from the first argument, while vendor
    // 7 is shifted left by one: 7 << 1 is 0x0E.
    for (int vendor : {5, 6}) EXPECT_EQ(0x01, LegacyDramSettingsByte(1, vendor, 0));
    EXPECT_EQ(0x0E, LegacyDramSettingsByte(0, 7, 0));
}

// ErrorCode is 0xA2 even after a pass, so the return value, SubErrorCode and DramFailKind tell the
// outcomes apart. For a failed load the sub code depends on the piece: 9 when the only piece
// fails, 8 for the first of two, 7 for the second.
TEST_F(LegacyDramJobTest, VerdictsAndFailures) {
    const struct {
        const char* keys;
        size_t payload;
        int result, sub, failKind;
    } cases[] = {
        {"LEGACYDRAMRESULT=0\n", 0x6000, 1, 0, 0},
        {"LEGACYDRAMRESULT=1\n", 0x6000, 0, 0, 1},
        {"LEGACYDRAMRESULT=2\n", 0x6000, 0, 0, 2},
        {"LEGACYDRAMRESULT=3\n", 0x6000, 1, 0, 0},
        {"LEGACYFAILSUB=20 1 100\n", 0x6000, 0, 1, 0},
        {"LEGACYFAILSUB=20 2 100\n", 0x6000, 0, 3, 0},
        {"LEGACYFAILSUB=27 1\n", 1000, 0, 9, 0},
        {"LEGACYFAILSUB=27 1\n", 65537, 0, 8, 0},
        {"LEGACYFAILSUB=27 2\n", 65537, 0, 7, 0},
        {"LEGACYREFUSESTART=1\n", 1000, 0, 5, 0},
    };
    for (const auto& c : cases) {
        // The payload is part of the trace because two rows share the same keys.
        SCOPED_TRACE(c.keys + std::to_string(c.payload));
        Start(c.keys, c.payload);
        EXPECT_EQ(c.result, engine_->DRAMTest());
        EXPECT_EQ(0xA2, Job().ErrorCode);
        EXPECT_EQ(c.sub, Job().SubErrorCode);
        EXPECT_EQ(c.failKind, Job().DramFailKind);
        // The long-write flag must be back at 0 after failures too, not just after a pass.
        EXPECT_EQ(0, g_LongVendorWrite);
    }
    // With both fields at 0 the text is the bare A2 message, without a reason behind it.
    Job().DramNotROM = 0;
    Job().DramFailKind = 0;
    EXPECT_EQ("DRAM TEST Fail(A2)", LegacyResultText(&Job(), 0xA2));
}

TEST_F(LegacyDramJobTest, NothingIsSentWithoutAnImageOrOutsideRomCode) {
    // Size 0 comes with a null buffer, size 31 with a valid one; both end in sub code 9 before any
    // command goes out.
    for (int size : {0, 31}) {
        Start();
        Job().DramTestImageSize = size;
        if (size == 0) Job().DramTestBuffer = nullptr;
        EXPECT_EQ(0, engine_->DRAMTest());
        EXPECT_EQ(9, Job().SubErrorCode);
        EXPECT_EQ(0u, Drive(1)->Commands().size());
    }
    Start();
    Drive(1)->SetStage(1);  // MPISP runs
    EXPECT_EQ(0, engine_->DRAMTest());
    EXPECT_EQ(1, Job().DramNotROM);
    // Only writes are ruled out here, not commands in general as in the loop above.
    EXPECT_TRUE(Writes().empty());
    EXPECT_EQ(0, Drive(1)->LegacyDramTest().runs);
    EXPECT_EQ("It's not ROM code mode when DRAM testing!", LegacyResultText(&Job(), 0xA2));
}

TEST_F(LegacyDramJobTest, BoardBusyTimerRunsWhileTheDriveIsBusy) {
    g_AttachKind = ATTACH_TESTER_BOARD;
    for (const char* keys : {"", "LEGACYFAILSUB=27 2\n", "LEGACYREFUSESTART=1\n"}) {
        SCOPED_TRACE(keys);
        // 65537 bytes make two loads, so the second key string has a second load to fail.
        Start(keys, 65537, "BOARD");
        const int result = engine_->DRAMTest();
        // Only the empty key string describes a run without a fault, hence the one pass.
        EXPECT_EQ(*keys ? 0 : 1, result);
        std::vector<std::vector<uint8_t>> timers;
        for (const auto& c : Drive(1)->Commands())
            if (c.cdb[0] == 0xF1 && c.cdb[1] == 0x81 && c.cdb[3] == 0x05)
                timers.push_back({c.cdb[4], c.cdb[5], c.cdb[6]});
        // On with twice the card-initial time-out (1200 s), off again on every path.
        EXPECT_EQ((std::vector<std::vector<uint8_t>>{{1, 0x04, 0xB0}, {0, 0, 0}}), timers);
        EXPECT_FALSE(Drive(1)->BoardBusyTimer());
    }
}

TEST_F(LegacyDramJobTest, JobShowsTheVerdictInThePortCell) {
    const int saved = g_ListColumnIndex[COL_STATUS];
    // Maps the status column to index 2, the cell read below; the mapping is global, so the old
    // value is put back at the end.
    g_ListColumnIndex[COL_STATUS] = 2;
    const struct {
        int result;
        const char* text;
    } cases[] = {{0, "DRAM TEST Pass!"},
                 {2, "DRAM TEST Fail(A2),DRAM Miss Compare"},
                 {1, "DRAM TEST Fail(A2),DRAM Training Fail"}};
    for (const auto& c : cases) {
        Start("LEGACYDRAMRESULT=" + std::to_string(c.result) + "\n");
        mp::RecordingPortListSink list;
        Job().PortList = &list;
        Job().DramTestJob = 1;
        ASSERT_EQ(1, engine_->Begin());
        // The list is local to this pass of the loop and the job points at it, so the run must be
        // done before the cell is read and the list goes away.
        ASSERT_TRUE(legacytest::WaitDone(*engine_)) << "the engine never set Done";
        EXPECT_EQ(c.text, list.CellAt(0, 2).text);
        // The final stage code is the same for a pass and for both failures; only the text
        // differs.
        EXPECT_EQ(0xB4, Job().StageCode);
    }
    g_ListColumnIndex[COL_STATUS] = saved;
}

}  // namespace
