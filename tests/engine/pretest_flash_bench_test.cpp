// The flash checks and the pretest steps on simulated drives.
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <memory>
#include <sstream>

#include "device/drive_handle.h"
#include "device/flash_info.h"
#include "device/run_globals.h"
#include "device/switch_block.h"
#include "engine/engine_steps.h"
#include "engine/pretest_steps.h"
#include "engine/result_codes.h"
#include "platform/clock.h"
#include "platform/file_io.h"
#include "platform/ui_bridge.h"
#include "support/bench_fixture.h"
#include "support/engine_harness.h"
#include "support/stage_images.h"

namespace {

const uint8_t kKioxia[6] = {0x98, 0x3C, 0x98, 0xB3, 0x76, 0xF2};

std::string Golden(const std::string& name) {
    std::ifstream f(mptest::SourceFolder() + "/tests/engine/golden/" + name, std::ios::binary);
    std::stringstream ss;
    ss << f.rdbuf();
    return ss.str();
}

class PretestBenchTest : public mptest::BenchTest {
protected:
    void SetUp() override {
        BenchTest::SetUp();
        Put("Log file/4810/.keep", "");
        g_ENDEBUGLOG = 1;
        for (int i = 0; i < 10; ++i) g_ListColumnIndex[i] = i;
    }
    void TearDown() override {
        for (auto& e : engines_) {
            ClosePortLog(e->logFile);
            CloseDriveHandle(e->setting.drive);
        }
        engines_.clear();
        g_ENDEBUGLOG = 0;
        for (int i = 0; i < 16; ++i) g_PortErrorCode[i] = g_PortErrorSubCode[i] = 0;
        BenchTest::TearDown();
    }
    // An engine on bench drive n (port n), its log open, the KIOXIA part selected. A fake-step
    // engine so that a test can also run the sequence with some steps stood in for.
    mptest::FakeEngine& Engine(int index) {
        auto e = std::make_unique<mptest::FakeEngine>();
        const DriveHandle drive = OpenDriveById(static_cast<uint8_t>(bench_->NumberOfDrive(index)));
        EXPECT_NE(drive, kInvalidDriveHandle);
        PortTestSetting setting;
        setting.drive = drive;
        e->SetTestSetting(setting, index);
        e->transportType = QueryTransportType(drive);
        snprintf(e->toolFolder, sizeof e->toolFolder, "%s", Home().c_str());
        e->logFile = CreatePortLog(Home(), index);
        memcpy(e->selectedFlashId, kKioxia, 6);
        e->portList = &sink_;
        engines_.push_back(std::move(e));
        return *engines_.back();
    }
    std::string PortLog(int port) {
        return Read("Log file/TY7300_Port" + std::to_string(port) + ".log");
    }
    // Makes the drive's commands fail with a time-out from the n-th flash-information read on
    // (counted from now).
    void TimeOutFromRead(int index, int nthRead) {
        auto d = Drive(index);
        TYXTest probe;
        probe.setting.drive = engines_.back()->setting.drive;
        uint8_t reply[1024];
        int cls = 0;
        const uint64_t before = d->CommandCount();
        ReadFlashInfoReply(&probe, reply, &cls);
        const uint64_t perRead = d->CommandCount() - before;
        sim::Fault f;
        f.kind = sim::Fault::kTimeout;
        f.atCommand = d->CommandCount() + perRead * (nthRead - 1) + 1;
        f.count = 1000;
        d->AddFault(f);
    }

    mp::RecordingPortListSink sink_{16, 10};
    std::vector<std::unique_ptr<mptest::FakeEngine>> engines_;
};

TEST_F(PretestBenchTest, CompareFlashIdAgainstTheSelectedPart) {
    LoadBench(
        "[DRIVE1]\r\nATTACH=DIRECT\r\n"
        "[DRIVE2]\r\nFLASHID=89 A4 64 32 AA 04\r\n"
        "[DRIVE3]\r\nCEMASKS=0\r\n"
        "[DRIVE4]\r\nFAULT1=gone at=1 count=1000\r\n");
    const struct {
        int drive;
        uint8_t selected[6];
        int compareLength;
        int result, subCode, errorClass, matchCount;
        bool logged;
    } cases[] = {
        {1, {0x98, 0x3C, 0x98, 0xB3, 0x76, 0xF2}, 6, 1, 0, 0, 8, false},
        {1, {0x98, 0x3C, 0x98, 0xB3, 0x77, 0xF2}, 6, 0, SUB_FLASH_ID_USER_SELECT, 0, 8, true},
        {1, {0x98, 0x3C, 0x98, 0x00, 0x00, 0x00}, 3, 1, 0, 0, 8, false},
        {1, {0x2C, 0x3C, 0x98, 0xB3, 0x76, 0xF2}, 6, 0, SUB_FLASH_ID_USER_SELECT, 0, 8, true},
        // Intel: the maker byte alone.
        {2, {0x89, 0x88, 0x00, 0x00, 0x00, 0x00}, 6, 1, 0, 0, 8, false},
        {2, {0x2C, 0xA4, 0x64, 0x32, 0xAA, 0x04}, 6, 0, SUB_FLASH_ID_USER_SELECT, 0, 8, true},
        // No chip in the table: a mismatch without the log lines.
        {3, {0x98, 0x3C, 0x98, 0xB3, 0x76, 0xF2}, 6, 0, SUB_FLASH_ID_USER_SELECT, 0, 0, false},
        {4,
         {0x98, 0x3C, 0x98, 0xB3, 0x76, 0xF2},
         6,
         0,
         SUB_READ_FLASH_ID,
         ERRCLASS_NO_DEVICE,
         0,
         false},
    };
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(n++);
        auto& e = Engine(c.drive);
        memcpy(e.selectedFlashId, c.selected, 6);
        e.flashIdCompareLength = c.compareLength;
        e.report.flashIdMatchCount = -1;
        EXPECT_EQ(CompareFlashID(&e), c.result);
        EXPECT_EQ(e.subCode, c.subCode);
        EXPECT_EQ(e.errorClass, c.errorClass);
        EXPECT_EQ(e.report.flashIdMatchCount, c.subCode == SUB_READ_FLASH_ID ? -1 : c.matchCount);
        EXPECT_EQ(sink_.CellAt(c.drive - 1, COL_STATUS).text, "Compare Flash ID");
        const std::string log = PortLog(c.drive);
        EXPECT_EQ(log.find("Device Flash ID") != std::string::npos, c.logged) << log;
        ClosePortLog(e.logFile);
        e.logFile = kInvalidPortLog;
    }
    // The lines of a mismatch, with the Intel drive's own ID and the selected one.
    EXPECT_EQ(PortLog(2),
              "\r\n ------------ STEP 0: Read Flash ID and Compare with Select Database "
              "---------------- \r\n"
              "\r\n Device Flash ID : 0x89 0xA4 0x64 0x32 0xAA 0x4 \r\n"
              "\r\n Database Flash ID : 0x2C 0xA4 0x64 0x32 0xAA 0x4 \r\n");
}

TEST_F(PretestBenchTest, CeBalanceFollowsTheLayoutChecks) {
    LoadBench(
        "[DRIVE1]\r\nCHANNELS=4\r\nCES=4\r\n"
        "[DRIVE2]\r\nCEMASKS=F F F 7\r\n"
        "[DRIVE3]\r\nCEMASKS=F F F 5\r\n"
        "[DRIVE4]\r\nCEMASKS=F 7 7\r\n"
        "[DRIVE5]\r\nCHANNELS=2\r\nCES=4\r\n"
        "[DRIVE6]\r\nFAULT1=timeout at=1 count=1000\r\n"
        // CE 0 channel 1 holds a chip of another flash (device code 3Dh): not the layout of
        // the flash the compare matched.
        "[DRIVE7]\r\nCHANGE1=FLASHINFO 57 3D\r\n");
    const struct {
        int drive, intelL06B, result, subCode;
    } cases[] = {
        {1, 0, 1, 0},
        {2, 0, 1, 0},
        {2, 1, 0, SUB_CE_UNBALANCE},  // balanced, but three channels on CE 3
        {3, 0, 0, SUB_CE_LAYOUT},
        {4, 1, 0, SUB_CE_UNBALANCE},  // both checks fail: the second code stays
        {5, 1, 1, 0},
        {6, 0, 0, SUB_READ_FLASH_ID},
        {7, 0, 0, SUB_CE_LAYOUT},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.drive);
        auto& e = Engine(c.drive);
        e.intelL06B = c.intelL06B;
        EXPECT_EQ(CheckFlashCEBalace(&e), c.result);
        EXPECT_EQ(e.subCode, c.subCode);
        EXPECT_EQ(sink_.CellAt(c.drive - 1, COL_STATUS).text, "Check Flash CE Balace");
    }
    EXPECT_EQ(PortLog(1), "[CheckFlashCEBalace]: Start to issue command [0x20] \r\n");
}

TEST_F(PretestBenchTest, FlashIdAfterTheFlashReset) {
    LoadBench(
        "[DRIVE1]\r\nSTAGE=MPISP\r\n"
        "[DRIVE2]\r\nSTAGE=MPISP\r\nIDAFTERRESET=98 3C 98 B3 76 F1\r\n"
        "[DRIVE3]\r\nSTAGE=MPISP\r\nIDAFTERRESET=none\r\n"
        "[DRIVE4]\r\nSTAGE=MPISP\r\nFAULT1=timeout at=1 count=1000\r\n"
        "[DRIVE5]\r\nSTAGE=MPISP\r\nIDAFTERRESET=12 44 44 4B A9 00\r\n");
    const struct {
        int drive, result, subCode, errorClass;
    } cases[] = {
        {1, 1, 0, 0},
        {2, 0, SUB_FLASH_ID_COMPARE, 0},
        {3, 1, 0, 0},  // the table became empty: nothing to compare
        {4, 0, SUB_HARD_RESET, ERRCLASS_TIMEOUT},
        {5, 0, SUB_FLASH_ID_COMPARE, 0},  // chips, but none of a maker the station knows
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.drive);
        auto& e = Engine(c.drive);
        EXPECT_EQ(Check_MicronIntel_WillnotChangeByRomCode(&e), c.result);
        EXPECT_EQ(e.subCode, c.subCode);
        EXPECT_EQ(e.errorClass, c.errorClass);
    }
    // The new ID stays: the drive now fails the compare against the selected part as well.
    auto& again = Engine(2);
    EXPECT_EQ(CompareFlashID(&again), 0);
    EXPECT_EQ(again.subCode, SUB_FLASH_ID_USER_SELECT);
}

TEST_F(PretestBenchTest, PretestRunsOnThePlatformClockAndPasses) {
    LoadBench("[DRIVE1]\r\nSTAGE=MPISP\r\nPRETESTMS=5400000\r\nDEFECTS=3/0/0/0 9/1/2/0-3\r\n");
    auto& e = Engine(1);
    const uint64_t start = mp::TickMs();
    EXPECT_EQ(RunPretest(&e), 1);
    // An hour and a half of pretest, waited out on the fast clock.
    EXPECT_GE(mp::TickMs() - start, 5400000u);
    EXPECT_EQ(CheckPretest(&e), 1);
    EXPECT_EQ(e.subCode, 0);
    EXPECT_EQ(e.pretestCode, 0);
    EXPECT_EQ(sink_.CellAt(0, COL_STATUS).text, "Check Pretest");
    EXPECT_EQ(PortLog(1),
              "[RunPretest]: Send [0xF0,0x61] to Run Pretest \r\n"
              "[CheckPretest]: Read FlashID to check Pretest Result [0x20] \r\n");
    // Two bad blocks of the defect map are left for the parameter page and the spare count.
    FlashInfoReply reply;
    Drive(1)->BuildFlashInfoReply(reply.bytes);
    EXPECT_EQ(reply.PureSpareBlocks(), 198);

    auto& changer = Engine(1);
    changer.snChangerMode = 1;
    EXPECT_EQ(RunPretest(&changer), 1);
    EXPECT_EQ(sink_.CellAt(0, COL_STATUS).text, "SN Changer....");
}

TEST_F(PretestBenchTest, PretestFailures) {
    LoadBench(
        "[DRIVE1]\r\nSTAGE=MPISP\r\nPRETESTRESULT=1\r\n"
        "[DRIVE2]\r\nSTAGE=MPISP\r\nPRETESTRESULT=36\r\n"
        "[DRIVE3]\r\nSTAGE=MPISP\r\nPRETESTRESULT=255\r\n"
        "[DRIVE4]\r\nSTAGE=MPISP\r\nPRETESTRESULT=65\r\n"
        "[DRIVE5]\r\nSTAGE=ROM\r\n");
    const struct {
        int drive, runResult, runSub, subCode, pretestCode;
        const char* text;
    } cases[] = {
        {1, 1, 0, SUB_PRETEST_RESULT, 0x01, "/0x01,DRAM Training Fail!"},
        {2, 1, 0, SUB_PRETEST_RESULT, 0x24, "/0x24,Unknow Fail"},
        {3, 1, 0, SUB_PRETEST_RESULT, 0xFF, "/0xFF,Unknow Fail"},
        {4, 1, 0, SUB_PRETEST_RESULT, 0x41, "/0x41, Program Verify Fail"},
        // The MP package does not run: the pretest command is refused and the check finds
        // no pretest verdict to read.
        {5, 0, SUB_CMD_165, SUB_NOT_MPISP_MODE, 0, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.drive);
        auto& e = Engine(c.drive);
        EXPECT_EQ(RunPretest(&e), c.runResult);
        EXPECT_EQ(e.subCode, c.runSub);
        EXPECT_EQ(CheckPretest(&e), 0);
        EXPECT_EQ(e.subCode, c.subCode);
        EXPECT_EQ(e.pretestCode, c.pretestCode);
        EXPECT_STREQ(e.pretestText, c.text);
    }
    // A failing result read is told apart from the other flash-information reads.
    auto& gone = Engine(1);
    TimeOutFromRead(1, 1);
    EXPECT_EQ(CheckPretest(&gone), 0);
    EXPECT_EQ(gone.subCode, SUB_GET_PRETEST_RESULT);
    EXPECT_EQ(gone.errorClass, ERRCLASS_TIMEOUT);
}

TEST_F(PretestBenchTest, PretestFailureTexts) {
    const struct {
        uint8_t code;
        const char* text;
    } cases[] = {
        {0x00, "/0x00,Unknow Fail"},
        {0x0F, "/0x0F,TrainADJWCmdQHalt"},
        {0x13, "/0x13,Too Much Bad!"},
        {0x14, "/0x14,IM N.F. Not Support SLC mode"},
        {0x23, "/0x23,RAM Test Fail"},
        {0x25, "/0x25,PP Capacitor is failed"},
        {0x2F, "/0x2F,Unknow Fail"},
        {0x31, "/0x31,Full Capacity Card Size Fail"},
        {0x32, "/0x32,Unknow Fail"},
        {0x40, "/0x40,Dram ECC Fail"},
        {0x44, "/0x44, Test Write Performance not achieved"},
        {0x45, "/0x45,Unknow Fail"},
    };
    for (const auto& c : cases) {
        char text[260];
        FormatPretestFailText(c.code, text, sizeof text);
        EXPECT_STREQ(text, c.text);
    }
}

TEST_F(PretestBenchTest, TooMuchBadWritesBothReports) {
    // CE 0 channel 1 has four bad blocks, one more than the limit; block 900 lies beyond the
    // front blocks.
    LoadBench(
        "[DRIVE1]\r\nSTAGE=MPISP\r\nBADLIMIT=3\r\n"
        "DEFECTS=0-3/0/1/0, 7/2/0/0 7/2/0/2 7/2/1/0-1, 900/7/3/3\r\n");
    auto& e = Engine(1);
    memcpy(e.report.serialNumber, "SN0001", 7);
    e.frontBlockAddress = 7;
    e.allowSLCNum = 4;
    ASSERT_EQ(RunPretest(&e), 1);
    EXPECT_EQ(CheckPretest(&e), 0);
    EXPECT_EQ(e.subCode, SUB_PRETEST_RESULT);
    EXPECT_EQ(e.pretestCode, 0x13);
    EXPECT_STREQ(e.pretestText, "/0x13,Too Much Bad!");
    EXPECT_EQ(Read("Log file/4810/Port1_SN0001_TooMuchBad_Full.txt"),
              Golden("too_much_bad_full.txt"));
    EXPECT_EQ(Read("Log file/Port1_SN0001_TooMuchBad_Check.txt"), Golden("too_much_bad_check.txt"));
    EXPECT_EQ(PortLog(1),
              "[RunPretest]: Send [0xF0,0x61] to Run Pretest \r\n"
              "[CheckPretest]: Read FlashID to check Pretest Result [0x20] \r\n"
              "[DumpTooMuchBadData]: Start to issue command [0x20] \r\n"
              "[DumpTooMuchBadData]: Start to issue command [0x2A] \r\n");

    // Below the SLC threshold, or without a front-block address, only the full report; a
    // serial that would name another path writes nothing.
    const struct {
        int front, allow;
        const char* serial;
        bool full, check;
    } cases[] = {
        {7, 5, "SN0002", true, false},
        {0, 1, "SN0003", true, false},
        {7, 0, "SN0004", true, false},
        {7, 4, "../SN5", false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.serial);
        auto& again = Engine(1);
        snprintf(again.report.serialNumber, sizeof again.report.serialNumber, "%s", c.serial);
        again.frontBlockAddress = c.front;
        again.allowSLCNum = c.allow;
        EXPECT_EQ(CheckPretest(&again), 0);
        EXPECT_EQ(again.subCode, SUB_PRETEST_RESULT);
        const std::string name = std::string("Port1_") + c.serial + "_TooMuchBad_";
        EXPECT_EQ(mp::FileExists(Home() + "/Log file/4810/" + name + "Full.txt"), c.full);
        EXPECT_EQ(mp::FileExists(Home() + "/Log file/" + name + "Check.txt"), c.check);
    }
    EXPECT_FALSE(mp::FileExists(Home() + "/Log file/SN5_TooMuchBad_Full.txt"));
}

TEST_F(PretestBenchTest, TooMuchBadDumpThatCannotReadTheMap) {
    LoadBench("[DRIVE1]\r\nSTAGE=MPISP\r\nBADLIMIT=0\r\nDEFECTS=5/0/0/0\r\n");
    auto& e = Engine(1);
    ASSERT_EQ(RunPretest(&e), 1);
    // The check's read and the dump's read pass, the map read times out.
    TimeOutFromRead(1, 3);
    EXPECT_EQ(CheckPretest(&e), 0);
    EXPECT_EQ(e.subCode, SUB_READ_FLASH_ID);
    EXPECT_EQ(e.errorClass, ERRCLASS_TIMEOUT);
    EXPECT_EQ(e.pretestCode, 0x13);
    EXPECT_STREQ(e.pretestText, "/0x13,Too Much Bad!");
    EXPECT_FALSE(mp::FileExists(Home() + "/Log file/4810/Port1__TooMuchBad_Full.txt"));
}

TEST_F(PretestBenchTest, ProductionRunsTheFlashChecksAndThePretestOnTheDrive) {
    // The drives run the MP package already; the firmware downloads, the ISP stage and the
    // later checks are stood in for, the flash checks and the pretest talk to the drive.
    LoadBench(
        "[DRIVE1]\r\nSTAGE=MPISP\r\nPRETESTMS=600000\r\nDEFECTS=1/0/0/0\r\n"
        "[DRIVE2]\r\nSTAGE=MPISP\r\nFLASHID=98 3C 98 B3 76 F1\r\n"
        "[DRIVE3]\r\nSTAGE=MPISP\r\nCEMASKS=F F F 5\r\n"
        "[DRIVE4]\r\nSTAGE=MPISP\r\nIDAFTERRESET=98 3C 98 B3 76 F1\r\n"
        "[DRIVE5]\r\nSTAGE=MPISP\r\nBADLIMIT=2\r\nDEFECTS=10-12/1/3/1\r\n"
        "[DRIVE6]\r\nSTAGE=MPISP\r\nPRETESTRESULT=2\r\n");
    EngineSteps steps = mptest::FakeSteps();
    steps.compareFlashId = CompareFlashID;
    steps.checkCeBalance = CheckFlashCEBalace;
    steps.checkFlashIdChange = Check_MicronIntel_WillnotChangeByRomCode;
    steps.runPretest = RunPretest;
    steps.checkPretest = CheckPretest;
    const struct {
        int drive, stepCode, subCode;
        const char* status;
    } cases[] = {
        {1, STEP_PASS, 0, "Pass!  "},
        {2, STEP_COMPARE_FLASH_ID, SUB_FLASH_ID_USER_SELECT,
         "Flash ID Mismatch with Database(03)/(07) Device Flash ID Mismatch with User Select"},
        {3, STEP_CE_BALANCE, SUB_CE_LAYOUT,
         "Flash CE is not balance(04)/(0A) Flash CE Layout Fail"},
        {4, STEP_CHECK_FLASH_ID_CHANGE, SUB_FLASH_ID_COMPARE,
         "Check Flash ID Change(22)/(08) Flash ID Compare Fail"},
        {5, STEP_CHECK_PRETEST, SUB_PRETEST_RESULT, "Check Pretest Fail(31)/0x13,Too Much Bad!"},
        {6, STEP_CHECK_PRETEST, SUB_PRETEST_RESULT,
         "Check Pretest Fail(31)/0x02,DRAM Miss Compare!"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.drive);
        auto& e = Engine(c.drive);
        e.steps = &steps;
        ClosePortLog(e.logFile);  // the run creates its own
        e.logFile = kInvalidPortLog;
        memcpy(e.report.serialNumber, "SN0005", 7);
        PortTestSetting setting = e.setting;
        setting.eFuseOn = 1;
        e.SetTestSetting(setting, c.drive);
        e.Begin();
        ASSERT_TRUE(mptest::WaitDone(e));
        EXPECT_EQ(e.stepCode, c.stepCode);
        EXPECT_EQ(g_PortErrorSubCode[c.drive - 1], c.subCode);
        EXPECT_EQ(sink_.CellAt(c.drive - 1, COL_STATUS).text, c.status);
    }
    const auto passed = engines_[0]->report.stepStates;
    EXPECT_EQ(passed[STATE_PRETEST], STAGE_PASSED);
    EXPECT_EQ(passed[STATE_CHECK_PRETEST], STAGE_PASSED);
    EXPECT_EQ(engines_[0]->report.flashIdMatchCount, 8);
    const std::string log = PortLog(1);
    EXPECT_NE(log.find(" ------------ STEP 4 ---------------- \r\nRun Pretest \r\n"
                       "[RunPretest]: Send [0xF0,0x61] to Run Pretest \r\n"),
              std::string::npos)
        << log;
    EXPECT_EQ(engines_[4]->pretestCode, 0x13);
    EXPECT_EQ(engines_[4]->report.stepStates[STATE_CHECK_PRETEST], STAGE_STARTED);
    EXPECT_TRUE(mp::FileExists(Home() + "/Log file/4810/Port5_SN0005_TooMuchBad_Full.txt"));
}

TEST_F(PretestBenchTest, CorruptedFlashTablesFailTheFlashChecks) {
    // The flash information a check reads comes back with every byte XORed with 5Ah: no entry
    // of the table is the flash CompareFlashID has just matched, every position looks
    // populated. Beside the good drives, drives the checks fail on their own: a CE layout the
    // firmware cannot balance, a Micron ID after the flash reset.
    LoadBench(
        "[DRIVE1]\r\nSTAGE=MPISP\r\nCEMASKS=F F F 5\r\n"
        "[DRIVE2]\r\nSTAGE=MPISP\r\n"
        "[DRIVE3]\r\nSTAGE=MPISP\r\nIDAFTERRESET=2C 44 44 4B A9 00\r\n"
        "[DRIVE4]\r\nSTAGE=MPISP\r\n");
    EngineSteps ceBalance = mptest::FakeSteps();
    ceBalance.compareFlashId = CompareFlashID;
    ceBalance.checkCeBalance = mptest::WithStepFault<CheckFlashCEBalace>;
    EngineSteps flashReset = ceBalance;
    flashReset.checkCeBalance = CheckFlashCEBalace;
    flashReset.checkFlashIdChange = mptest::WithStepFault<Check_MicronIntel_WillnotChangeByRomCode>;
    const struct {
        int drive;
        const EngineSteps* steps;
        int stepCode, subCode;
    } cases[] = {
        {1, &ceBalance, STEP_CE_BALANCE, SUB_CE_LAYOUT},
        {2, &ceBalance, STEP_CE_BALANCE, SUB_CE_LAYOUT},
        {3, &flashReset, STEP_CHECK_FLASH_ID_CHANGE, SUB_FLASH_ID_COMPARE},
        {4, &flashReset, STEP_CHECK_FLASH_ID_CHANGE, SUB_FLASH_ID_COMPARE},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.drive);
        auto& e = Engine(c.drive);
        e.steps = c.steps;
        ClosePortLog(e.logFile);
        e.logFile = kInvalidPortLog;
        mptest::g_StepFault.drive = Drive(c.drive).get();
        mptest::g_StepFault.fault = sim::Fault{};
        mptest::g_StepFault.fault.kind = sim::Fault::kBadData;
        mptest::g_StepFault.fault.sub = 0x20;
        mptest::g_StepFault.fault.shortBytes = 1024;
        e.Begin();
        ASSERT_TRUE(mptest::WaitDone(e));
        mptest::g_StepFault = {};
        EXPECT_EQ(e.stepCode, c.stepCode);
        EXPECT_EQ(g_PortErrorSubCode[c.drive - 1], c.subCode);
    }
}

TEST_F(PretestBenchTest, BlankDrivesGoThroughThePretestToTheirVerdict) {
    // From ROM code with the production steps: one drive passes its hour-long pretest and ends in
    // its ISP, one has too many bad blocks on CE 1 channel 3 and stays in the MP package.
    LoadBench(
        "[DRIVE1]\r\nSTAGE=ROM\r\nPRETESTMS=3600000\r\nDEFECTS=2/0/1/0-1 40-45/1/3/2\r\n"
        "[DRIVE2]\r\nSTAGE=ROM\r\nBADLIMIT=2\r\nDEFECTS=10-12/1/3/1\r\n");
    ASSERT_TRUE(mp::MakeFolders(Home() + "/File For Linux Tool"));
    const mptest::StageImages images = mptest::MakeStageImages(0x2000, 500118192);
    for (int drive = 1; drive <= 2; ++drive) {
        auto& e = Engine(drive);
        ClosePortLog(e.logFile);  // the run creates its own
        e.logFile = kInvalidPortLog;
        e.steps = &DefaultEngineSteps();
        memcpy(e.report.serialNumber, "BLANK0002", 10);
        PortTestSetting& s = e.setting;
        s.shimImage = const_cast<uint8_t*>(images.shim.data());
        s.shimSize = static_cast<int>(images.shim.size());
        s.mpImage = const_cast<uint8_t*>(images.mp.data());
        s.mpSize = static_cast<int>(images.mp.size());
        s.ispImage = const_cast<uint8_t*>(images.isp.data());
        s.ispSize = static_cast<int>(images.isp.size());
        s.eFuseOn = 1;
        s.checkRdtOn = s.qcOn = s.copyCompareOn = 0;
        e.Begin();
        ASSERT_TRUE(mptest::WaitDone(e));
    }

    const TYXTest& passed = *engines_[0];
    EXPECT_EQ(passed.stepCode, STEP_PASS) << sink_.CellAt(0, COL_STATUS).text;
    EXPECT_EQ(sink_.CellAt(0, COL_STATUS).text.rfind("Pass!  Firmware: ", 0), 0u);
    EXPECT_EQ(passed.report.stepStates[STATE_PRETEST], STAGE_PASSED);
    EXPECT_EQ(passed.report.stepStates[STATE_CHECK_PRETEST], STAGE_PASSED);
    EXPECT_EQ(Drive(1)->Stage(), FW_MODE_ISP);
    const std::string log = PortLog(1);
    size_t at = 0;
    for (const char* label : {"1", "2", "3", "4", "5", "6", "6-1", "7", "7-1", "8", "8-1"}) {
        const std::string banner =
            std::string("\r\n ------------ STEP ") + label + " ---------------- \r\n";
        const size_t found = log.find(banner, at);
        EXPECT_NE(found, std::string::npos) << label;
        if (found != std::string::npos) at = found + banner.size();
    }
    EXPECT_NE(log.find("[Check_MicronIntel_WillnotChangeByRomCode]: Start to issue command [0xC2]"),
              std::string::npos);

    const TYXTest& bad = *engines_[1];
    EXPECT_EQ(bad.stepCode, STEP_CHECK_PRETEST);
    EXPECT_EQ(sink_.CellAt(1, COL_STATUS).text, "Check Pretest Fail(31)/0x13,Too Much Bad!");
    EXPECT_EQ(Drive(2)->Stage(), FW_MODE_MPISP);
    const std::string report = Read("Log file/4810/Port2_BLANK0002_TooMuchBad_Full.txt");
    EXPECT_NE(report.find("CE1  0000    0000    0000    0003\r\n"), std::string::npos) << report;
}

}  // namespace
