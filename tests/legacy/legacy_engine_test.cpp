/*
 * Runs the older engine on its own thread with recording steps in place of the real ones, so a
 * whole run can be judged by the names of the steps called, in order, and by what it leaves
 * behind. A run is arranged first: job fields, globals and scripted steps are set, the engine is
 * started, Done is awaited, and only then are the codes, the status cell, the port tables and the
 * report read. Tables of whole runs build a new engine for each case. The set-up tests at the end
 * start no thread and check which job fields are handed from one object to another.
 */
#include "legacy/legacy_engine.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "legacy/legacy_test_steps.h"
#include "platform/ui_bridge.h"

namespace {

using legacytest::StepScript;
using Calls = std::vector<std::string>;
using JobSetup = std::function<void(TY6395Job*)>;

// Places the engine at port 1, row 0 of a recording list, which is why the tests read element 0 of
// the port tables and the cells of row 0.
class LegacyThreadTest : public legacytest::LegacyEngineTest {
protected:
    void SetUp() override {
        LegacyEngineTest::SetUp();
        Fresh();
    }
    // A new engine object and cleared shared state, for the next case of a table.
    void Fresh() {
        ResetGlobals();
        // Drops the calls recorded so far and the scripted steps, so a case must script its steps
        // after Fresh, not before.
        script_.Reset();
        t_ = std::make_unique<TY6395Test>();
        t_->Steps = &legacytest::RecordingSteps();
        t_->Job.PortNumber = 1;
        t_->Job.RowIndex = 0;
        t_->Job.PortList = &list_;
        t_->Timers = &timers_;
        // Timer 3 is row 0 plus 3. It has to be running beforehand, or the check that a run kills
        // it would prove nothing.
        timers_.SetTimer(3, 200);
    }
    // Runs the engine on its own thread and waits for it to end.
    void Run() {
        // A failed ASSERT leaves only Run, not the test that called it, so the caller's own
        // expectations are still evaluated after a failed start or a timeout.
        ASSERT_EQ(1, t_->Begin());
        ASSERT_TRUE(legacytest::WaitDone(*t_)) << "the engine never set Done";
    }
    std::string Status() { return list_.CellAt(0, COL_STATUS).text; }

    StepScript script_;
    mp::RecordingPortListSink list_;
    mp::ManualTimerService timers_{[](int) {}};
    std::unique_ptr<TY6395Test> t_;
};

// Each case but the last sets more than one job kind, and neighbouring cases overlap, so together
// they fix the whole order of precedence: update ISP, force ROM, clear SMART, erase system block,
// ISP serial, QC only, DRAM test. The text can differ from the job that ran: with force ROM and
// clear SMART both set, only ForceROMCode is called, yet the cell reads "Clear Success!".
TEST_F(LegacyThreadTest, FirstJobKindSetIsTheOnlyJobRun) {
    struct Case {
        JobSetup setup;
        Calls calls;
        int stage;
        const char* text;
    } cases[] = {
        {[](TY6395Job* j) { j->UpdateISPJob = j->ForceROMJob = j->QCOnlyJob = j->DramTestJob = 1; },
         {"UpdateISP", "CardReset", "ShowIdentifyFields"},
         0xB9,
         "Update Success!"},
        // The pass text follows its own rule order, whichever job ran.
        {[](TY6395Job* j) { j->ForceROMJob = j->ClearSMARTJob = 1; },
         {"ForceROMCode"},
         0xB8,
         "Clear Success!"},
        {[](TY6395Job* j) { j->ClearSMARTJob = j->EraseSystemBlockJob = 1; },
         {"ClearSMARTAndUnformat"},
         0xB1,
         "Clear Success!"},
        {[](TY6395Job* j) { j->EraseSystemBlockJob = j->UpdateISPSerialJob = 1; },
         {"EraseSystemBlock"},
         0xB8,
         "Erase SysBlock Success!"},
        {[](TY6395Job* j) { j->UpdateISPSerialJob = j->QCOnlyJob = 1; },
         {"UpdateISPSerialnumber", "CardReset", "DeviceInitial"},
         0xB2,
         "Pass! "},
        {[](TY6395Job* j) { j->QCOnlyJob = j->DramTestJob = 1; },
         {"QCProcedure"},
         0xB3,
         "QC Pass!"},
        {[](TY6395Job* j) { j->DramTestJob = 1; }, {"DRAMTest"}, 0xB4, "DRAM TEST Pass!"},
    };
    for (const Case& c : cases) {
        Fresh();
        // Both request globals are raised in every case, so the table also shows that the choice
        // of job follows the Job fields alone: the first case still runs UpdateISP and no DRAM
        // test.
        g_ForceRomCode = g_DramTestRequested = 1;
        c.setup(&t_->Job);
        Run();
        EXPECT_EQ(c.calls, script_.Calls()) << c.text;
        EXPECT_EQ(c.stage, t_->Job.StageCode) << c.text;
        EXPECT_EQ(c.stage, g_PortErrorCode[0]) << c.text;
        EXPECT_EQ(0, t_->Job.ErrorCode) << c.text;
        EXPECT_EQ(c.text, Status());
        EXPECT_EQ(BLUE, list_.CellAt(0, COL_STATUS).fg);
        EXPECT_FALSE(timers_.IsTimerRunning(3)) << "the port timer (row + 3) is killed";
    }
}

TEST_F(LegacyThreadTest, JobRequestFlagsAreClearedWhateverTheResult) {
    g_ForceRomCode = g_DramTestRequested = 1;
    t_->Job.DramTestJob = 1;
    // A leftover fail kind. Were it still set when the result is shown, the status could differ
    // from the plain "DRAM TEST Fail(A2)" expected below.
    t_->Job.DramFailKind = 2;
    script_.Fail("DRAMTest", 0xA2);
    Run();
    EXPECT_EQ(0, g_DramTestRequested);
    EXPECT_EQ(1, g_ForceRomCode) << "only the force-ROM job clears its request";
    EXPECT_EQ(0xB4, t_->Job.StageCode);
    EXPECT_EQ("DRAM TEST Fail(A2)", Status()) << "the fail kind of an earlier run is cleared";
    EXPECT_EQ(RED, list_.CellAt(0, COL_STATUS).fg);
}

// Compares the complete call list, so a step that runs without its switch fails a case just as a
// missing one does. A passing run ends with stage 0xF0 and with error and item codes back at 0.
TEST_F(LegacyThreadTest, MpRunsExactlyTheRowsItsSwitchesSelect) {
    // The drive comes up in ISP mode at every device initial (rows 7 and 16 depend on it).
    const auto isp = [](TY6395Test* t) {
        t->Job.ISPRunning = 1;
        return 1;
    };
    const Calls fixedHead = {"DeviceInitial"};
    // A second device initial and the MPISP download come even with every switch off. Checks and
    // pretest fall before this pair; ID tables, the reset block, copy-compare, QC and format fall
    // after it.
    const Calls fixedMid = {"DeviceInitial", "DownloadMPISP"};
    // Any one of DoWriteCID, DoRDTISP and DoLTSISP brings in all seven steps, WriteCID included.
    // The list shows a single pass after TestUnitReadyLoop because the scripted initial reports
    // ISP mode at once; otherwise the block would retry.
    const Calls reset = {"WriteCID",          "DownloadISP",   "DeviceInitial", "ResetCPU",
                         "TestUnitReadyLoop", "DeviceInitial", "VerifyDiskSize"};
    const auto join = [](std::initializer_list<Calls> parts) {
        Calls all;
        for (const Calls& p : parts) all.insert(all.end(), p.begin(), p.end());
        return all;
    };
    struct Case {
        const char* name;
        JobSetup setup;
        int boardKind;
        bool ispMode;
        Calls calls;
    } cases[] = {
        {"every switch off", [](TY6395Job*) {}, 0, false, join({fixedHead, fixedMid})},
        {"RDT check mode alone", [](TY6395Job* j) { j->DoCheckRDT = j->RDTCheckMode = 1; }, 0,
         false, join({fixedHead, {"CheckRDT(1)"}, fixedMid})},
        {"RDT check with S/N and ECC dumps",
         [](TY6395Job* j) { j->DoCheckRDT = j->DoDumpECCErrorBits = 1; }, 0, false,
         join({fixedHead, {"CheckSN", "CheckRDT(0)", "DumpECCErrorBits"}, fixedMid})},
        {"RDT check, S/N skipped", [](TY6395Job* j) { j->DoCheckRDT = j->SkipSNCheck = 1; }, 0,
         false, join({fixedHead, {"CheckRDT(0)"}, fixedMid})},
        {"RDT and LTS on a TYX board", [](TY6395Job* j) { j->DoCheckRDT = j->DoCheckLTS = 1; }, 1,
         false, join({fixedHead, fixedMid})},
        {"LTS check", [](TY6395Job* j) { j->DoCheckLTS = 1; }, 0, false,
         join({fixedHead, {"CheckSN", "CheckLTS"}, fixedMid})},
        {"flash maker and pretest", [](TY6395Job* j) { j->DoCheckFlashMaker = j->DoPretest = 1; },
         0, false, join({fixedHead, {"CheckFlashMaker", "Pretest", "CheckPretest"}, fixedMid})},
        {"keep ID table needs ISP mode", [](TY6395Job* j) { j->KeepIDTable = 1; }, 0, false,
         join({fixedHead, fixedMid})},
        {"keep ID table in ISP mode", [](TY6395Job* j) { j->KeepIDTable = 1; }, 0, true,
         join({fixedHead, {"KeepIDTable"}, fixedMid, {"VerifyDiskSize"}})},
        {"ID table", [](TY6395Job* j) { j->DoIDTable = 1; }, 0, false,
         join({fixedHead, fixedMid, {"WriteIDTable", "CheckIDTable"}})},
        {"ID table on a TYX board", [](TY6395Job* j) { j->DoIDTable = 1; }, 1, false,
         join({fixedHead, fixedMid, {"WriteIDTable"}})},
        {"write CID with AES pin", [](TY6395Job* j) { j->DoWriteCID = j->CheckAESPin = 1; }, 0,
         true, join({fixedHead, fixedMid, reset, {"CheckAESPin"}})},
        {"AES pin other than 1", [](TY6395Job* j) { j->DoRDTISP = 1, j->CheckAESPin = 2; }, 0, true,
         join({fixedHead, fixedMid, reset})},
        {"LTS ISP saves the original bad", [](TY6395Job* j) { j->DoLTSISP = 1; }, 0, true,
         join({fixedHead, fixedMid, reset, {"SaveOriginalBad"}})},
        {"copy-compare", [](TY6395Job* j) { j->DoCopyCompare = 1; }, 0, false,
         join({fixedHead, fixedMid, {"CopyCompare(0)", "CleanCopyCompare(0)"}})},
        {"copy-compare without clean",
         [](TY6395Job* j) { j->DoCopyCompare = j->SkipCleanCopyCompare = 1; }, 0, false,
         join({fixedHead, fixedMid, {"CopyCompare(0)"}})},
        {"QC after MP and format", [](TY6395Job* j) { j->DoQCAfterMP = j->DoFormat = 1; }, 0, false,
         join({fixedHead, fixedMid, {"QCProcedure", "Format"}})},
    };
    for (const Case& c : cases) {
        Fresh();
        g_TesterBoardKind = c.boardKind;
        // Replaces only what the step does; its name is still recorded, so the expected lists
        // contain DeviceInitial either way.
        if (c.ispMode) script_.Set("DeviceInitial", isp);
        c.setup(&t_->Job);
        Run();
        EXPECT_EQ(c.calls, script_.Calls()) << c.name;
        EXPECT_EQ(0xF0, t_->Job.StageCode) << c.name;
        EXPECT_EQ(0xF0, g_PortErrorCode[0]) << c.name;
        EXPECT_EQ(0, t_->Job.ErrorCode) << c.name;
        EXPECT_EQ(0, t_->Job.ItemCode) << c.name;
    }
}

TEST_F(LegacyThreadTest, FirstFailingStepEndsTheRunWithItsStage) {
    struct Case {
        JobSetup setup;
        const char* step;
        // The code is what the step fails with and what the text shows in hex; stage and item go
        // to the two port tables. A failing CleanCopyCompare gives code 0x80, stage 0x81 and item
        // 0x2A, and the text says "(80)", not the stage.
        int code, stage, item;
        const char* text;
    } cases[] = {
        {[](TY6395Job*) {}, "DeviceInitial", 0x01, 2, 0, "Device Initial Fail(01)"},
        {[](TY6395Job* j) { j->DoPretest = 1; }, "CheckPretest", 0x33, 0x31, 0,
         "Check PreTest Fail(33)"},
        {[](TY6395Job* j) { j->DoCopyCompare = 1; }, "CleanCopyCompare(0)", 0x80, 0x81, 0x2A,
         "CopyCompare Fail(80)"},
        {[](TY6395Job* j) { j->DoQC = 1; }, "QCProcedure", 0xD5, 0xD0, 0x2B,
         "QC Check File System Fail(D5)"},
    };
    for (const auto& c : cases) {
        Fresh();
        c.setup(&t_->Job);
        script_.Fail(c.step, c.code);
        Run();
        EXPECT_EQ(c.step, script_.Calls().back()) << "nothing runs after the failing step";
        EXPECT_EQ(c.stage, g_PortErrorCode[0]) << c.step;
        EXPECT_EQ(c.item, g_PortErrorSubCode[0]) << c.step;
        EXPECT_EQ(c.text, Status());
        EXPECT_EQ(RED, list_.CellAt(0, COL_STATUS).fg);
        EXPECT_EQ(1, g_TestReport.histogram[c.code][1]) << c.step;
        // A failed run leaves element 0 alone and adds one to elements 1 and 2. The exact values
        // hold only because every case starts from cleared counts.
        EXPECT_EQ(0, g_TestReport.counts[0]);
        EXPECT_EQ(1, g_TestReport.counts[1]);
        EXPECT_EQ(1, g_TestReport.counts[2]);
        // The scripted failure must not outlive its case: a DeviceInitial that still failed would
        // end the following cases at their first step.
        script_.Set(c.step, nullptr);
        memset(g_TestReport.histogram, 0, sizeof(g_TestReport.histogram));
    }
}

// The request is pending before the thread starts, yet DeviceInitial and Pretest both run. The
// stop is noticed after Pretest, so CheckPretest is not reached and the stage stays 0x30.
TEST_F(LegacyThreadTest, StopRequestEndsAtTheNextStopCheckWithTimeout) {
    t_->Job.DoPretest = 1;
    t_->Job.StopRequest = 1;
    Run();
    EXPECT_EQ((Calls{"DeviceInitial", "Pretest"}), script_.Calls());
    EXPECT_EQ(0x90, t_->Job.ErrorCode);
    EXPECT_EQ(0x30, g_PortErrorCode[0]);
    EXPECT_EQ("Timeout Fail(90)", Status());
}

TEST_F(LegacyThreadTest, ResetBlockFailsWhenTheDriveNeverBecomesReady) {
    t_->Job.DoWriteCID = 1;
    // ResetCPU returns success but leaves 0x51 in ErrorCode. The ready loop then fails having
    // changed only SubErrorCode, so 0x51 is the code the run must end with.
    script_.Set("ResetCPU", [](TY6395Test* t) {
        t->Job.ErrorCode = 0x51;
        t->Job.SubErrorCode = 0;
        return 1;
    });
    script_.Set("TestUnitReadyLoop", [](TY6395Test* t) {
        t->Job.SubErrorCode = 0x58;
        return 0;
    });
    Run();
    EXPECT_EQ(0x51, t_->Job.ErrorCode);
    EXPECT_EQ(0x51, g_PortErrorCode[0]);
    // This table holds the item code, not the 0x58 that the ready loop put in SubErrorCode.
    EXPECT_EQ(0x21, g_PortErrorSubCode[0]);
    EXPECT_EQ("Reset Fail(51)", Status());
    EXPECT_EQ("TestUnitReadyLoop", script_.Calls().back());
}

// ISPRunning is not set by any step here, so the block uses up its passes. Each pass makes two
// device initials, and twelve initials have eleven gaps of 2000 ms, which gives the 22000 ms
// checked below.
TEST_F(LegacyThreadTest, ResetBlockGivesUpAfterSixPassesAboutTwoSecondsApart) {
    t_->Job.DoRDTISP = 1;
    uint64_t resetAt = 0;
    script_.Set("ResetCPU", [&](TY6395Test*) {
        resetAt = clock_.TickMs();
        return 1;
    });
    Run();
    const Calls calls = script_.Calls();
    // Three device initials before the reset block's passes, twelve in them, none after.
    EXPECT_EQ(15, std::count(calls.begin(), calls.end(), "DeviceInitial"));
    EXPECT_EQ("DeviceInitial", calls.back());
    EXPECT_EQ(11u * 2000, clock_.TickMs() - resetAt) << "waits on the platform clock";
    EXPECT_EQ(0x50, t_->Job.ErrorCode);
    // Stage and error differ here: the port table gets stage 0x51 while the status text shows
    // error 0x50.
    EXPECT_EQ(0x51, g_PortErrorCode[0]);
    EXPECT_EQ("Check ISP running", std::string(t_->Job.StatusText));
    EXPECT_EQ("Run ISP Fail(50)", Status());
}

TEST_F(LegacyThreadTest, ResetBlockPassesWhenTheSecondInitialOfAPassSeesIsp) {
    t_->Job.DoRDTISP = 1;
    int initials = 0;
    uint64_t firstPassAt = 0;
    script_.Set("DeviceInitial", [&](TY6395Test* t) {
        // Three initials come before the reset block's first pass; its second initial fails but
        // finds the drive in ISP mode.
        if (++initials == 4) firstPassAt = clock_.TickMs();
        // The fifth initial returns 0 but sees ISP mode, and the run still passes. Within the
        // reset block ISPRunning decides, whereas a failing first initial of a run ends it.
        t->Job.ISPRunning = initials == 5;
        return initials == 5 ? 0 : 1;
    });
    Run();
    EXPECT_EQ(5, initials);
    EXPECT_EQ(2000u, clock_.TickMs() - firstPassAt);
    EXPECT_EQ(0xF0, g_PortErrorCode[0]);
    EXPECT_EQ("VerifyDiskSize", script_.Calls().back());
}

// Begin still returns 1 and Done is still set, so Run works unchanged, but the pretest switch has
// no effect.
TEST_F(LegacyThreadTest, UpdateTesterReplacesTheEngine) {
    g_UpdateTester = 1;
    t_->Job.DoPretest = 1;
    Run();
    EXPECT_EQ(Calls{"UpdateTesterThread"}, script_.Calls());
    EXPECT_TRUE(debug_.Lines().empty()) << "the engine thread never started";
}

// The bin is the count divided by five, rounded up and capped at 15: 5 gives 1, 6 gives 2, 70
// gives 14, and both 71 and 5000 give 15. Only a count of 0 lands in bin 0.
TEST_F(LegacyThreadTest, HistogramBinsOfFive) {
    const int cases[][2] = {{0, 0}, {1, 1}, {5, 1}, {6, 2}, {70, 14}, {71, 15}, {5000, 15}};
    for (const auto& c : cases) {
        // Several counts share a bin, such as 1 and 5, so without clearing the second of them
        // would read 2.
        memset(g_TestReport.badBlockBins, 0, sizeof(g_TestReport.badBlockBins));
        t_->Job.BadBlockCount = c[0];
        EXPECT_EQ(1, t_->UpdateHistogram());
        EXPECT_EQ(1, g_TestReport.badBlockBins[c[1]]) << c[0];
    }
}

TEST(LegacySetUp, BuildInitialCopiesTheUpdateJobOnly) {
    TY6395Job src;
    src.UpdateISPJob = 1;
    src.ForceROMJob = src.DoPretest = src.DoFormat = 1;
    src.UpdateSerialNumber = src.UpdateCID = 1;
    src.SerialMode = 3;
    // A made-up handle value that the test only compares, to see that it is carried over.
    src.DeviceHandle = reinterpret_cast<DriveHandle>(0x1234);
    memset(src.SerialNumber, 'S', sizeof(src.SerialNumber));  // no terminator
    memset(src.ModelName, 'M', sizeof(src.ModelName));
    memset(src.VendorSpecific, 'V', sizeof(src.VendorSpecific));
    strcpy(src.FirmwareVersion, "AB12");
    src.CIDBytes[127] = 0x5A;
    TY6395Test t;
    EXPECT_EQ(1, t.BuildInitial(src, 5));
    // The second argument is a port number counted from 1; the row is one less.
    EXPECT_EQ(4, t.Job.RowIndex);
    EXPECT_EQ(src.DeviceHandle, t.Job.DeviceHandle);
    EXPECT_EQ(1, t.Job.UpdateISPJob);
    EXPECT_EQ(0, t.Job.ForceROMJob + t.Job.DoPretest + t.Job.DoFormat);
    EXPECT_EQ(1, t.Job.UpdateSerialNumber + t.Job.UpdateModelName);
    EXPECT_EQ(3, t.Job.SerialMode);
    // The source fields have no terminator, so the copy must stop by itself at 20, 40 and 62
    // characters and end the string there.
    EXPECT_EQ(std::string(20, 'S'), t.Job.SerialNumber);
    EXPECT_EQ(std::string(40, 'M'), t.Job.ModelName);
    EXPECT_EQ(std::string(62, 'V'), t.Job.VendorSpecific);
    // Compared as nine bytes because a string comparison would stop at the terminator: four
    // characters, the terminator, then four spaces of padding.
    EXPECT_EQ(0, memcmp(t.Job.FirmwareVersion, "AB12\0    ", 9));
    EXPECT_EQ(0x5A, t.Job.CIDBytes[127]);
}

uint8_t* NoMemory(size_t) { return nullptr; }

TEST(LegacySetUp, FullSetUpCopiesImagesOrNothing) {
    std::vector<uint8_t> mpisp(1000, 0x11), isp(3000, 0x22);
    TY6395Job src;
    src.DoPretest = src.DoQCAfterMP = src.UpdateISPJob = 1;
    src.MPISPImage = mpisp.data();
    src.MPISPImageSize = 1000;
    src.ISPImage = isp.data();
    src.ISPImageSize = 3000;
    src.CopyComparePatternOrder = "0123";
    src.ExpectedIdentifyPage[0] = 0x40;
    strcpy(src.ConfigName, "ABC");
    src.ErrorCode = 0x51;  // run state is not handed over

    TY6395Test failed;
    SetLegacyImageAllocator(NoMemory);
    EXPECT_EQ(0, failed.InitialWithPipes(src, 2));
    // Puts the default allocator back; with NoMemory still in place the second set-up below would
    // fail too.
    SetLegacyImageAllocator(nullptr);
    EXPECT_EQ(nullptr, failed.Job.ISPImage);
    EXPECT_EQ(0, failed.Job.DoPretest) << "nothing copied";

    TY6395Test t;
    ASSERT_EQ(1, t.InitialWithPipes(src, 2));
    EXPECT_EQ(1, t.Job.RowIndex);
    EXPECT_EQ(1, t.Job.DoPretest);
    EXPECT_EQ(0, t.Job.DoQCAfterMP + t.Job.UpdateISPJob + t.Job.ErrorCode);
    EXPECT_EQ("0123", t.Job.CopyComparePatternOrder);
    EXPECT_EQ(0, t.Job.ExpectedIdentifyPage[0]) << "copied only for the identify-only QC";
    EXPECT_STREQ("ABC", t.Job.ConfigName);
    ASSERT_NE(nullptr, t.Job.ISPImage);
    // The engine must own a separate buffer, since FreeBuffers releases it while the source keeps
    // its own image.
    EXPECT_NE(isp.data(), t.Job.ISPImage);
    EXPECT_EQ(0, memcmp(isp.data(), t.Job.ISPImage, 3000));
    EXPECT_EQ(0, memcmp(mpisp.data(), t.Job.MPISPImage, 1000));
    EXPECT_EQ(nullptr, t.Job.ShimImage);
    EXPECT_EQ(1, t.FreeBuffers());
    // The pointer is cleared along with the memory, which is what lets FreeBuffers be called
    // again.
    EXPECT_EQ(nullptr, t.Job.ISPImage);
    EXPECT_EQ(1, t.FreeBuffers()) << "a second free is harmless";
}

}  // namespace
