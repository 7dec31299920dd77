/*
 * Runs the engine's production sequence with fake steps and checks which steps it calls, in what
 * order, and what it reports for each outcome. Most tests set up an engine and pass it to Run,
 * which applies the settings, starts it and waits; calls, codes and report are read after that.
 * Results also land in shared places: the port list, the page, the log folder and the global error
 * tables. Runs within one test therefore use different ports, and the fixture resets the globals
 * afterwards. The report record is tested by direct calls, without a run.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <memory>
#include <sstream>

#include "device/device_tables.h"
#include "device/flash_info.h"
#include "device/run_globals.h"
#include "device/switch_block.h"
#include "engine/result_codes.h"
#include "platform/file_io.h"
#include "support/engine_harness.h"
#include "support/station_fixture.h"

namespace {

using mptest::FakeEngine;
using Calls = std::vector<std::string>;
using States = std::vector<int>;

// Binary mode keeps the CR LF line ends, which the comparison with the port log needs. A file that
// cannot be opened gives an empty string, so the comparison fails rather than this helper.
std::string Golden(const std::string& name) {
    std::ifstream f(mptest::SourceFolder() + "/tests/engine/golden/" + name, std::ios::binary);
    std::stringstream ss;
    ss << f.rdbuf();
    return ss.str();
}

// Owns the port list and page that the engines write to. TearDown clears the global page pointer
// before the page is destroyed, and puts back the switches, column map and error tables that tests
// change.
class SequenceTest : public mptest::StationTest {
protected:
    void SetUp() override {
        StationTest::SetUp();
        Put("Log file/.keep", "");
        g_MainDlgPtr = &page_;
        g_ENDEBUGLOG = 1;
        // Maps each column to itself, so a cell is found at its own column constant. Tests that
        // hide or move the status column change this map.
        for (int i = 0; i < 10; ++i) g_ListColumnIndex[i] = i;
    }
    void TearDown() override {
        g_MainDlgPtr = nullptr;
        g_ENDEBUGLOG = 0;
        g_ENABLECONVERTUFDINFO = 0;
        g_Fennix = 0;
        g_AttachKind = ATTACH_DIRECT;
        for (int i = 0; i < 10; ++i) g_ListColumnIndex[i] = i;
        for (int i = 0; i < 16; ++i) g_PortErrorCode[i] = g_PortErrorSubCode[i] = 0;
        StationTest::TearDown();
    }

    // Every stage switched on, as a full production configuration has them.
    static PortTestSetting AllStages() {
        // Just the eFuse stage needs switching on here, as the others are already on in a new
        // setting; NoStages has to turn those off one by one.
        PortTestSetting s;
        s.eFuseOn = 1;
        return s;
    }
    // A run with these settings is not empty: the flash ID and CE balance checks, the device
    // information and the capacity text still follow, unless a mode or another switch removes
    // them.
    static PortTestSetting NoStages() {
        PortTestSetting s;
        s.pretestOn = s.ispDownloadOn = s.checkRdtOn = s.qcOn = s.copyCompareOn = 0;
        return s;
    }
    // A list the caller has already set is kept, and a null one is replaced by the fixture's. A
    // test that needs a run without any list must therefore start the engine itself.
    void Run(TYXTest& e, const PortTestSetting& s, int port = 1) {
        e.SetTestSetting(s, port);
        if (e.portList == nullptr) e.portList = &sink_;
        e.Begin();
        ASSERT_TRUE(mptest::WaitDone(e));
    }
    std::string Status(int port = 1) { return sink_.CellAt(port - 1, COL_STATUS).text; }
    int StatusColour(int port = 1) { return sink_.CellAt(port - 1, COL_STATUS).fg; }
    std::string PortLog(int port = 1) {
        return Read("Log file/TY7300_Port" + std::to_string(port) + ".log");
    }
    // The seven stage states: 0 for not marked, 1 for passed, 2 for the stage in which the run
    // ended. A step outside these stages can fail without leaving a 2, as the flash ID row of the
    // failure table shows.
    static States StepStates(const TYXTest& e) {
        return States(e.report.stepStates, e.report.stepStates + 7);
    }

    // Sixteen rows for the ports and ten columns, the same sizes as the error tables and column
    // map that the fixture resets.
    mp::RecordingPortListSink sink_{16, 10};
    mptest::RecordingMainPage page_;
};

TEST_F(SequenceTest, FullProductionPassesThroughEveryStageInOrder) {
    FakeEngine e;
    e.firmwareMode = 2;  // ISP mode after the reset: the TCG identity step runs
    e.ppidOn = 1;
    Run(e, AllStages(), 3);

    // The firmware mode is asked twice. The first answer decides whether Shim and MP package are
    // loaded again before DL_ISP, and mode 2 skips that; the second, after the reset, lets
    // UpdatePSIDMSID run.
    EXPECT_EQ(e.calls, (Calls{"CompareFlashID",
                              "CheckFlashCEBalace",
                              "Check_RDT",
                              "DoForceToROMcode",
                              "DL_Shim",
                              "DL_MP_Package",
                              "Check_MicronIntel_WillnotChangeByRomCode",
                              "RunPretest",
                              "CheckPretest",
                              "GetFirmwareMode",
                              "DL_ISP",
                              "Check_ISPDownloadSuccess",
                              "Program_eFuse",
                              "DoResetCPU",
                              "DoCheckISPRunning",
                              "GetFirmwareMode",
                              "UpdatePSIDMSID",
                              "DoWritePPID",
                              "DoGetDeviceInfo",
                              "VerifyDiskSize",
                              "CopyCompare",
                              "CleanCopyCompare",
                              "QCProcedure",
                              "SetCapacityText"}));
    EXPECT_EQ(e.stepCode, STEP_PASS);
    EXPECT_EQ(e.report.resultState, 1);
    EXPECT_EQ(StepStates(e), (States{1, 1, 1, 1, 1, 1, 1}));
    EXPECT_EQ(e.report.ppidState, 1);
    EXPECT_NE(e.report.endTime.wYear, 0);
    // Port 3 uses index 2. A pass is stored as 255 with sub code 0.
    EXPECT_EQ(g_PortErrorCode[2], 255);
    EXPECT_EQ(g_PortErrorSubCode[2], 0);
    // The number killed on the page is the port plus 2: port 3 gives 5, and ports 4 and 5 give 6
    // and 7 in the log test.
    EXPECT_EQ(page_.Killed(), std::vector<int>{5});
    EXPECT_EQ(Status(3), "Pass!  ");
    EXPECT_EQ(StatusColour(3), BLUE);
    // The whole log is compared, so adding, dropping or rewording a logged line means updating the
    // golden file too.
    EXPECT_EQ(PortLog(3), Golden("full_production.log"));
    EXPECT_EQ(debug_.Lines(), std::vector<std::string>{"Into TY7300 Thread!!"});
}

TEST_F(SequenceTest, FirstFailingStepEndsTheRunWithItsCodes) {
    // The status text is built from these codes in hexadecimal. For DL_Shim, step 0x20 gives (20),
    // sub code 163 is A3 and class 2 is appended, making (A3-2). Class 0 is left out, so sub code
    // 8 reads (08).
    const struct {
        const char* step;
        int sub, errorClass;
        int stepCode;
        const char* text;
        States states;
    } cases[] = {
        {"CompareFlashID",
         8,
         0,
         0x03,
         "Flash ID Mismatch with Database(03)/(08) Flash ID Compare Fail",
         {0, 0, 0, 0, 0, 0, 0}},
        {"DL_Shim",
         163,
         2,
         0x20,
         "Download Shim Fail(20)/(A3-2) Active Shim fail",
         {2, 0, 0, 0, 0, 0, 0}},
        {"CheckPretest",
         166,
         4,
         0x31,
         "Check Pretest Fail(31)/(A6-4) Get pretest Result fail",
         {1, 2, 0, 0, 0, 0, 0}},
        {"Check_ISPDownloadSuccess",
         181,
         3,
         0x44,
         "Check Download ISP Fail(44)/(B5-3) Check ISP Download Status fail",
         {1, 1, 1, 2, 0, 0, 0}},
        {"UpdatePSIDMSID",
         197,
         4,
         0x51,
         "Run ISP Fail(51)/(C5-4) Write PSID/MSID fail",
         {1, 1, 1, 1, 0, 0, 0}},
        {"VerifyDiskSize",
         170,
         3,
         0x60,
         "Verify DiskSize Fail(60)/(AA-3) Read FlashID fail",
         {1, 1, 1, 1, 0, 0, 0}},
        {"CleanCopyCompare",
         22,
         0,
         0x71,
         "Clean Copy Compare Fail(71)/(16) Compare Fail",
         {1, 1, 1, 1, 1, 2, 0}},
        {"QCProcedure", 51, 0, 0x80, "QC Fail(80)/(33) SN Mismatch", {1, 1, 1, 1, 1, 1, 2}},
    };
    int port = 1;
    for (const auto& c : cases) {
        FakeEngine e;
        // With mode 2 the run gets as far as UpdatePSIDMSID, which one of the rows makes fail.
        e.firmwareMode = 2;
        e.failures[c.step] = {c.sub, c.errorClass};
        Run(e, AllStages(), port);
        // The failing step must be the last call, so not even SetCapacityText follows it.
        EXPECT_EQ(e.calls.back(), c.step);
        EXPECT_EQ(e.stepCode, c.stepCode) << c.step;
        EXPECT_EQ(e.report.resultState, 2) << c.step;
        EXPECT_EQ(StepStates(e), c.states) << c.step;
        EXPECT_EQ(g_PortErrorCode[port - 1], c.stepCode);
        EXPECT_EQ(g_PortErrorSubCode[port - 1], c.sub);
        EXPECT_EQ(Status(port), c.text);
        EXPECT_EQ(StatusColour(port), RED);
        ++port;
    }
}

TEST_F(SequenceTest, StopRequestTakesEffectAtTheNextCheck) {
    // Stopped while the pretest runs: the check right after it ends the run.
    FakeEngine pretest;
    // The stop request is raised while the named step runs, and that step itself still finishes.
    pretest.stopDuring = "RunPretest";
    Run(pretest, AllStages(), 1);
    EXPECT_EQ(pretest.calls.back(), "RunPretest");
    // The run ends with the timeout code, 0xF0 or 240, instead of a pretest code, yet the pretest
    // stage is the one marked 2.
    EXPECT_EQ(pretest.stepCode, STEP_TIMEOUT);
    EXPECT_EQ(StepStates(pretest), (States{1, 2, 0, 0, 0, 0, 0}));
    EXPECT_EQ(Status(1), "TimeOut Fail(F0)");
    EXPECT_EQ(g_PortErrorCode[0], 240);

    // Stopped during the pretest check, which has no check of its own behind it: the run goes
    // on to the ISP stage's check and ends before the download.
    FakeEngine check;
    check.stopDuring = "CheckPretest";
    Run(check, AllStages(), 2);
    // The mode query comes before the ISP stage's stop check, which is why it is the last call.
    // The pretest keeps its 1 and the next stage gets the 2.
    EXPECT_EQ(check.calls.back(), "GetFirmwareMode");
    EXPECT_EQ(check.stepCode, STEP_TIMEOUT);
    EXPECT_EQ(StepStates(check), (States{1, 1, 2, 0, 0, 0, 0}));
}

TEST_F(SequenceTest, IspStageReloadsShimAndMpPackageOnlyForADriveInRomCode) {
    PortTestSetting s = NoStages();
    s.ispDownloadOn = 1;

    FakeEngine rom;
    // Mode 0 stands for ROM code: Shim and MP package are loaded again before DL_ISP. The same
    // mode after the reset leaves UpdatePSIDMSID out of the list.
    rom.firmwareMode = 0;
    Run(rom, s, 1);
    EXPECT_EQ(rom.stepCode, STEP_PASS);
    EXPECT_EQ(rom.calls, (Calls{"CompareFlashID", "CheckFlashCEBalace", "GetFirmwareMode",
                                "DL_Shim", "DL_MP_Package", "DL_ISP", "Check_ISPDownloadSuccess",
                                "DoResetCPU", "DoCheckISPRunning", "GetFirmwareMode",
                                "DoGetDeviceInfo", "VerifyDiskSize", "SetCapacityText"}));
    EXPECT_EQ(PortLog(1), Golden("isp_from_rom_code.log"));

    FakeEngine mp;
    mp.firmwareMode = 1;
    Run(mp, s, 2);
    // Index 3 follows the two flash checks and the mode query, so finding DL_ISP there proves that
    // nothing was loaded again. The log agrees, with a STEP 6 line but no STEP 6.a.
    EXPECT_EQ(mp.calls[3], "DL_ISP");
    const std::string log = PortLog(2);
    EXPECT_NE(log.find(" ------------ STEP 6 ---------------- "), std::string::npos);
    EXPECT_EQ(log.find("STEP 6.a"), std::string::npos);

    // The step code stays that of the ISP download while the Shim is reloaded.
    FakeEngine shimFails;
    shimFails.firmwareMode = 0;
    // The same failure in the first stage reads (20), as in the failure table. Here it is charged
    // to the ISP download and reads (40).
    shimFails.failures["DL_Shim"] = {163, 2};
    Run(shimFails, s, 3);
    EXPECT_EQ(Status(3), "Download ISP Fail(40)/(A3-2) Active Shim fail");
}

TEST_F(SequenceTest, JobKinds) {
    // Modes: E erase system block, C clear SMART, S SN changer, P PSID changer, I init card
    // with the changer, Q QC only.
    const struct {
        const char* modes;
        // Each failing row injects the same sub code and class, so the texts all end in (B8-2) and
        // the step code is what tells them apart. After a failed erase or SMART clear
        // SetCapacityText is still called, while a failed changer or QC row ends at the failing
        // step.
        const char* failing;
        Calls calls;
        int stepCode;
        const char* text;
    } cases[] = {
        // The erase job wins over every other; the pass text follows the QC-only switch.
        {"ECSQ", nullptr, {"EraseSystemBlock", "SetCapacityText"}, 255, "QC Pass!  "},
        {"E",
         "EraseSystemBlock",
         {"EraseSystemBlock", "SetCapacityText"},
         5,
         "Erase System Block(05)/(B8-2) Erase Flash fail"},
        {"CS",
         "ClearSmartAndFormat",
         {"ClearSmartAndFormat", "SetCapacityText"},
         6,
         "Clear Smart And Un-format(06)/(B8-2) Erase Flash fail"},
        {"S",
         nullptr,
         {"UpdateIDTable", "DoGetDeviceInfo", "VerifyDiskSize", "SetCapacityText"},
         255,
         "SN Changer Pass!  "},
        {"P",
         "VerifyDiskSize",
         {"UpdatePSIDMSID", "DoGetDeviceInfo", "VerifyDiskSize"},
         70,
         "PSID Changer Fail(46)/(B8-2) Erase Flash fail"},
        {"SP",
         "UpdateIDTable",
         {"UpdateIDTable"},
         69,
         "SN Changer Fail(45)/(B8-2) Erase Flash fail"},
        {"SPI",
         nullptr,
         {"CompareFlashID", "CheckFlashCEBalace", "DoGetDeviceInfo", "VerifyDiskSize",
          "SetCapacityText"},
         255,
         "Pass!  "},
        {"Q",
         nullptr,
         {"QCProcedure", "DoGetDeviceInfo", "VerifyDiskSize", "SetCapacityText"},
         255,
         "QC Pass!  "},
        {"Q",
         "VerifyDiskSize",
         {"QCProcedure", "DoGetDeviceInfo", "VerifyDiskSize"},
         128,
         "QC Fail(80)/(B8-2) Erase Flash fail"},
    };
    int port = 1;
    for (const auto& c : cases) {
        const std::string modes = c.modes;
        auto has = [&](char m) { return modes.find(m) != std::string::npos ? 1 : 0; };
        FakeEngine e;
        e.eraseSystemBlockMode = has('E');
        e.clearSmartMode = has('C');
        e.snChangerMode = has('S');
        e.psidChangerMode = has('P');
        e.initCardWithSNChanger = has('I');
        e.qcOnly = has('Q');
        if (c.failing) e.failures[c.failing] = {SUB_ERASE_FLASH, 2};
        // All stages are off, so the calls seen come from the mode switches and not from the
        // production stages.
        Run(e, NoStages(), port);
        EXPECT_EQ(e.calls, c.calls) << c.modes;
        EXPECT_EQ(e.stepCode, c.stepCode) << c.modes;
        EXPECT_EQ(Status(port), c.text) << c.modes;
        ++port;
    }
}

TEST_F(SequenceTest, QcOnlyRunWithQcSwitchOffStillRunsQcAndMarksItsState) {
    FakeEngine e;
    e.qcOnly = 1;
    // The failure is placed in a step after QCProcedure. It still counts against QC: the step code
    // is that of QC and the last state becomes 2, although the QC step itself passed.
    e.failures["DoGetDeviceInfo"] = {SUB_READ_PARAM, 4};
    Run(e, NoStages());
    EXPECT_EQ(e.stepCode, STEP_QC);
    EXPECT_EQ(StepStates(e), (States{0, 0, 0, 0, 0, 0, 2}));
    EXPECT_EQ(PortLog(), Golden("qc_only.log"));
}

TEST_F(SequenceTest, DiskSizeIsVerifiedOnlyInIspMode) {
    PortTestSetting s = NoStages();
    // Removes the CE balance check, so the list below starts with CompareFlashID alone. Device
    // mode 1 is not ISP mode: without an ISP download the size check is just left out and the run
    // passes.
    s.skipCEBalance = 1;
    FakeEngine e;
    e.deviceInfoMode = 1;
    Run(e, s);
    EXPECT_EQ(e.calls, (Calls{"CompareFlashID", "DoGetDeviceInfo", "SetCapacityText"}));
    EXPECT_EQ(e.stepCode, STEP_PASS);
    EXPECT_EQ(StepStates(e), (States{0, 0, 0, 0, 0, 0, 0}));

    // After an ISP download whose running mode STEP 7-1 confirmed, another mode in the device
    // information fails the step rather than skip the size check.
    s.ispDownloadOn = 1;
    // The alternative ISP mode is accepted when the RDT firmware switch is on and refused when it
    // is off. A refused mode fails at the device information, so the size check must not have been
    // called.
    const struct {
        int rdtFirmware;
        uint8_t mode;
        int stepCode, subCode;
    } cases[] = {
        {0, FW_MODE_ISP, STEP_PASS, 0},
        {0, 0x58, STEP_GET_DEVICE_INFO, SUB_NOT_ISP_MODE},
        {0, FW_MODE_ISP_ALT, STEP_GET_DEVICE_INFO, SUB_NOT_ISP_MODE},
        {1, FW_MODE_ISP_ALT, STEP_PASS, 0},
    };
    int port = 2;
    for (const auto& c : cases) {
        SCOPED_TRACE(port);
        s.rdtFirmware = c.rdtFirmware;
        FakeEngine isp;
        isp.deviceInfoMode = c.mode;
        Run(isp, s, port++);
        EXPECT_EQ(isp.stepCode, c.stepCode);
        EXPECT_EQ(isp.subCode, c.subCode);
        EXPECT_EQ(std::count(isp.calls.begin(), isp.calls.end(), "VerifyDiskSize"),
                  c.stepCode == STEP_PASS ? 1 : 0);
    }
}

TEST_F(SequenceTest, PortLogOnlyWithDebugLogging) {
    g_ENDEBUGLOG = 0;
    FakeEngine quiet;
    Run(quiet, NoStages(), 4);
    EXPECT_EQ(quiet.stepCode, STEP_PASS);
    EXPECT_FALSE(mp::FileExists(Home() + "/Log file/TY7300_Port4.log"));

    // The log cannot be created: nothing runs and the run ends with step code 1.
    g_ENDEBUGLOG = 1;
    // Putting a file below the log's own name turns that name into a folder, so a log file can no
    // longer be created there.
    Put("Log file/TY7300_Port5.log/blocked", "");
    FakeEngine blocked;
    Run(blocked, AllStages(), 5);
    EXPECT_TRUE(blocked.calls.empty());
    EXPECT_EQ(blocked.stepCode, STEP_CREATE_LOG);
    EXPECT_EQ(Status(5), "Create TY7300 debug log fail(01)");
    EXPECT_EQ(g_PortErrorCode[4], 1);
    // The run that could not create its log still kills its number on the page, 7 for port 5, just
    // as the quiet run killed 6 for port 4.
    EXPECT_EQ(page_.Killed(), (std::vector<int>{6, 7}));
}

TEST_F(SequenceTest, NoCellIsWrittenWithoutAStatusColumnOrAList) {
    // A column index of -1 hides the column. The failure still has to reach the error table, where
    // step code 3 is checked.
    g_ListColumnIndex[COL_STATUS] = -1;
    FakeEngine hidden;
    hidden.failures["CompareFlashID"] = {8, 0};
    Run(hidden, AllStages(), 1);
    EXPECT_TRUE(sink_.Calls().empty());
    EXPECT_EQ(g_PortErrorCode[0], 3);

    g_ListColumnIndex[COL_STATUS] = 0;  // the Item column's place: never written either
    FakeEngine zero;
    Run(zero, NoStages(), 2);
    EXPECT_TRUE(sink_.Calls().empty());

    g_ListColumnIndex[COL_STATUS] = 2;
    g_MainDlgPtr = nullptr;  // no production page: nothing to kill, no failure
    FakeEngine detached;
    // Started by hand because Run would put the fixture's list in place of the null one. The
    // status column is usable again, so what is tested is the missing list together with the
    // missing page.
    detached.portList = nullptr;
    detached.SetTestSetting(NoStages(), 3);
    detached.Begin();
    ASSERT_TRUE(mptest::WaitDone(detached));
    EXPECT_EQ(detached.stepCode, STEP_PASS);
    EXPECT_EQ(g_PortErrorCode[2], 255);
}

TEST_F(SequenceTest, ConvertPath) {
    g_ENABLECONVERTUFDINFO = 1;
    PortTestSetting s = NoStages();
    s.pretestOn = 1;
    const struct {
        const char* name;
        // One firmware mode for each ReadFlashID, used in order; a read with no value left fails.
        // An empty list thus fails the first read and {0} the second. A second 0 means the drive
        // is still in ROM code, which ends the run with 996.
        std::vector<uint8_t> modes;
        const char* failing;
        Calls calls;
        int stepCode;
        const char* text;
    } cases[] = {
        {"converted",
         {0, 1},
         nullptr,
         {"ReadFlashID", "DL_MPISP", "RunPretestIFDll", "ReadFlashID", "DoForceToROMcode",
          "DoForceToROMcode"},
         255,
         "Pass!  "},
        {"still in ROM code",
         {0, 0},
         nullptr,
         {"ReadFlashID", "DL_MPISP", "RunPretestIFDll", "ReadFlashID"},
         996,
         "Unkown Fail(3E4)"},
        {"library fails",
         {0, 1},
         "RunPretestIFDll",
         {"ReadFlashID", "DL_MPISP", "RunPretestIFDll", "DoForceToROMcode"},
         998,
         "Convert Info Fail(3E6), DLL(5)"},  // the return to ROM code cleared the sub code
        {"MPISP download fails",
         {0, 1},
         "DL_MPISP",
         {"ReadFlashID", "DL_MPISP", "DoForceToROMcode"},
         66,
         "Download MPISP Fail(42)"},
        {"read fails", {}, nullptr, {"ReadFlashID"}, 160, "Unkown Fail(A0)"},
        {"second read fails",
         {0},
         nullptr,
         {"ReadFlashID", "DL_MPISP", "RunPretestIFDll", "ReadFlashID"},
         160,
         "Unkown Fail(A0)"},
        {"back to ROM fails",
         {0, 3},
         "DoForceToROMcode",
         {"ReadFlashID", "DL_MPISP", "RunPretestIFDll", "ReadFlashID", "DoForceToROMcode"},
         161,
         "Unkown Fail(A1)/(B8-2) Erase Flash fail"},
    };
    int port = 1;
    for (const auto& c : cases) {
        FakeEngine e;
        e.flashInfoModes = c.modes;
        if (c.failing) e.failures[c.failing] = {SUB_ERASE_FLASH, 2};
        Run(e, s, port);
        // The comparison covers as many calls as the row lists, so the converted row need not
        // spell out the rest of the pretest. Its second DoForceToROMcode belongs to the pretest
        // stage, the first to the conversion. A run that stops early stays shorter and fails the
        // comparison.
        Calls head(e.calls.begin() + 2, e.calls.end());  // after the flash checks
        if (head.size() > c.calls.size()) head.resize(c.calls.size());
        EXPECT_EQ(head, c.calls) << c.name;
        EXPECT_EQ(e.stepCode, c.stepCode) << c.name;
        EXPECT_EQ(Status(port), c.text) << c.name;
        ++port;
    }

    // A run that references the runtime bad blocks skips the conversion entirely.
    s.pretestOption = 2;
    FakeEngine runtime;
    Run(runtime, s, 9);
    // Index 2 comes right after the two flash checks. Without a conversion the pretest stage's own
    // return to ROM code is there, instead of ReadFlashID.
    EXPECT_EQ(runtime.calls[2], "DoForceToROMcode");
    EXPECT_EQ(runtime.stepCode, STEP_PASS);
}

TEST_F(SequenceTest, ConvertPathKeepsTheFirstFlashInformation) {
    g_ENABLECONVERTUFDINFO = 1;
    FakeEngine e;
    // The two modes differ, so byte 4 shows which reading was kept: 3 comes from the first, and a
    // later overwrite would leave 1.
    e.flashInfoModes = {3, 1};
    Run(e, NoStages());
    EXPECT_EQ(e.savedFlashInfo[4], 3);
    EXPECT_EQ(e.report.resultState, 1);
}

TEST_F(SequenceTest, TestBoardIsStartedFirst) {
    g_AttachKind = ATTACH_TESTER_BOARD;
    FakeEngine e;
    // The start command must come even before CompareFlashID, which is otherwise the first call of
    // a run like this.
    Run(e, NoStages());
    EXPECT_EQ(e.calls.front(), "SendTesterStartCommand");
}

TEST_F(SequenceTest, StepsNotInThisBuildFailTheRunAndSaySo) {
    // Which steps are still missing changes as the build grows: the first step stands in.
    EngineSteps steps = DefaultEngineSteps();
    steps.compareFlashId = [](TYXTest* e) { return StepNotAvailable(e, "CompareFlashID"); };
    TYXTest normal;
    normal.steps = &steps;
    Run(normal, AllStages(), 1);
    EXPECT_EQ(normal.stepCode, STEP_COMPARE_FLASH_ID);
    EXPECT_EQ(Status(1), "Flash ID Mismatch with Database(03)/(FE) Step not available");
    EXPECT_NE(PortLog(1).find("[CompareFlashID]: step not available in this build\r\n"),
              std::string::npos);

    // The same missing step has to give the same code and text with this switch on, this time on
    // port 2, whose results are at index 1.
    g_Fennix = 1;
    TYXTest signedRun;
    signedRun.steps = &steps;
    Run(signedRun, AllStages(), 2);
    EXPECT_EQ(signedRun.stepCode, STEP_COMPARE_FLASH_ID);
    EXPECT_EQ(Status(2), "Flash ID Mismatch with Database(03)/(FE) Step not available");
    EXPECT_EQ(g_PortErrorSubCode[1], SUB_STEP_NOT_AVAILABLE);
}

TEST_F(SequenceTest, SixteenEnginesAtOnce) {
    std::vector<std::unique_ptr<FakeEngine>> engines;
    for (int port = 1; port <= 16; ++port) {
        auto e = std::make_unique<FakeEngine>();
        e->firmwareMode = 2;
        // Port 15 gets both the write failure and the stop. DoResetCPU comes before CopyCompare,
        // so the stop wins, which is why the expected text below tests for 5 before 3.
        if (port % 3 == 0) e->failures["CopyCompare"] = {SUB_WRITE, 0};
        if (port % 5 == 0) e->stopDuring = "DoResetCPU";
        e->SetTestSetting(AllStages(), port);
        e->portList = &sink_;
        engines.push_back(std::move(e));
    }
    // All engines are started before the first wait, so the sixteen runs overlap on the shared
    // list, page and error tables.
    for (auto& e : engines) e->Begin();
    for (auto& e : engines) ASSERT_TRUE(mptest::WaitDone(*e));
    for (int port = 1; port <= 16; ++port) {
        const char* want = port % 5 == 0   ? "TimeOut Fail(F0)"
                           : port % 3 == 0 ? "Copy Compare Fail(70)/(14) Write Fail"
                                           : "Pass!  ";
        EXPECT_EQ(Status(port), want) << port;
        EXPECT_EQ(g_PortErrorCode[port - 1], engines[port - 1]->stepCode);
        // Each port's log holds its own run only, whole.
        const std::string log = PortLog(port);
        // Searching backwards from position 0 can match at the very start alone, so this checks
        // the first line. The next check finds the same place from both ends when the line is not
        // repeated, and the blank after the 1 keeps STEP 10 from matching.
        EXPECT_EQ(log.rfind("Start to TY7300 thread !!\r\n", 0), 0u) << port;
        EXPECT_EQ(log.find("STEP 1 "), log.rfind("STEP 1 ")) << port;
    }
    // The count is compared and not the numbers, because the order in which the runs end is not
    // fixed.
    EXPECT_EQ(page_.Killed().size(), 16u);
}

TEST_F(SequenceTest, InitReportRecord) {
    // File A has WWN16 on, which selects the 32-character backup string; file B has it off and
    // falls to the 16-character WWNStr. A also gives a PSID and an MSID, which compete with the
    // job's own values.
    Put("Config/A.ini",
        "[CID]\r\nWWN16=1\r\nWWN16StrBackup=5000000000000000ABCDEF0123456789\r\n"
        "WWNStr=5001122334455667\r\nPSID=PSIDFROMCONFIG\r\nMSID=MSIDFROMCONFIG\r\n");
    Put("Config/B.ini", "[CID]\r\nWWN16=0\r\nWWNStr=5001122334455667\r\n");
    TYXTest e;
    PortTestSetting s;
    memcpy(s.qcSettings.serialNumber, "SN0123456789ABCDEFGH", 20);
    e.SetTestSetting(s, 2);
    e.configPath = Home() + "/Config/A.ini";
    // The PSID is filled in but its given flag stays off, so the file's value is expected. The
    // MSID has its flag on and wins over the file.
    memcpy(e.targetPSID, "P", 1);
    e.msidGiven = 1;
    memcpy(e.targetMSID, "01234567890123456789012345678901", 32);
    memcpy(e.targetPPID, "PPID", 4);
    // A leftover result that the call must reset to 0.
    e.report.resultState = 7;

    InitReportRecord(&e, "", "Model X");
    EXPECT_STREQ(e.report.modelName, "Model X");
    EXPECT_STREQ(e.report.serialNumber, "SN0123456789ABCDEFGH");
    EXPECT_STREQ(e.report.wwnText, "5000000000000000ABCDEF0123456789");
    EXPECT_STREQ(e.report.psid, "PSIDFROMCONFIG");
    EXPECT_STREQ(e.report.msid, "01234567890123456789012345678901");
    EXPECT_STREQ(e.report.ppid, "");  // PPID switch off
    EXPECT_EQ(e.report.resultState, 0);
    EXPECT_NE(e.report.startTime.wYear, 0);

    e.configPath = Home() + "/Config/B.ini";
    e.ppidOn = 1;
    e.psidGiven = 1;
    // The same record is filled again with shorter texts: 16 characters of WWN over 32, and "P"
    // over a longer PSID. The checks pass only if each text is ended properly and nothing of the
    // old one shows.
    InitReportRecord(&e, "", "");
    EXPECT_STREQ(e.report.wwnText, "5001122334455667");
    EXPECT_STREQ(e.report.psid, "P");
    EXPECT_STREQ(e.report.ppid, "PPID");

    // A WWN of the job wins (16 characters of it); so does the empty one with default WWN on.
    InitReportRecord(&e, "0123456789ABCDEF0123", "");
    EXPECT_STREQ(e.report.wwnText, "0123456789ABCDEF");
    // With this switch on, the empty WWN is taken as it is, although file B still offers one.
    e.defaultWWN = 1;
    InitReportRecord(&e, "", "");
    EXPECT_STREQ(e.report.wwnText, "");
}

}  // namespace
