#include "legacy/legacy_result.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>

#include "device/run_globals.h"
#include "platform/ui_bridge.h"
#include "support/station_fixture.h"

namespace {

struct TextCase {
    int code;
    std::function<void(TY6395Job*)> setup;
    const char* text;
};

TEST(LegacyResultText, EveryCodeAndDetail) {
    const auto none = [](TY6395Job*) {};
    const TextCase cases[] = {
        {0x01, none, "Device Initial Fail(01)"},
        {0x11, none, "Prescan Fail(11)"},
        {0x15, none, "Clear S.M.A.R.T. and UnFormat Fail(15)"},
        {0x31, [](TY6395Job* j) { strcpy(j->FailDetailText, " CH0 CE1"); },
         "Chk PreTest Fail(31) CH0 CE1"},
        {0x33, none, "Check PreTest Fail(33)"},
        {0x35, none, "Download SATA Link ISP  Fail(35)"},
        // Channels outer, CEs inner: channel 0 CE 2 comes before channel 1 CE 0.
        {0x38,
         [](TY6395Job* j) {
             j->PretestBadOverTH[0 * 8 + 1] = 1;
             j->PretestBadOverTH[2 * 8 + 0] = 1;
         },
         "Pretest Bad exceeds TH, CH/CE: 0/2, 1/0,"},
        {0x3D, [](TY6395Job* j) { j->SubErrorCode = 2; },
         "Download Shim FW Fail(3D)/(02) Write Code Fail"},
        {0x3D, [](TY6395Job* j) { j->SubErrorCode = 5; },
         "Download Shim FW Fail(3D)/(05) It's not Shim state"},
        {0x3D, [](TY6395Job* j) { j->SubErrorCode = 9; }, "Download Shim FW Fail(3D)/(09)"},
        {0x44, none, "Download ISP Fail(44)"},
        {0x51, none, "Reset Fail(51)"},
        {0x55, none, "Check ISP Fail(55)"},
        {0x73, [](TY6395Job* j) { j->ErrorReason = 0x20; },
         "Check RDT Fail(73) / RDT Test Unfinish"},
        {0x73, [](TY6395Job* j) { j->ErrorReason = 0x8A; },
         "Check RDT Fail(73) / Get Original Bad Count from Block0 fail"},
        {0x73, [](TY6395Job* j) { j->ErrorReason = 0x01; }, "Check RDT Fail(73)"},
        {0x7E, none, "RDT Reuslt is fail(7E)"},
        {0x90, none, "Timeout Fail(90)"},
        {0x98, none, "Create 'TY7296MLC.log' file Fail(98)"},
        {0x9D, [](TY6395Job* j) { j->ErrorReason = 0x0A; },
         "Dump ISP fail(9D) / Read Parameter Info fail"},
        {0x9D, [](TY6395Job* j) { j->ErrorReason = 0x9C; },
         "Dump ISP fail(9D) / Allocate memory fail"},
        {0x9F, [](TY6395Job* j) { j->ErrorReason = 0x25; },
         "Update ISP fail(9F) / PageNum exceed 129"},
        {0xA2, [](TY6395Job* j) { j->DramNotROM = 1; },
         "It's not ROM code mode when DRAM testing!"},
        {0xA2, none, "DRAM TEST Fail(A2)"},
        {0xBF, none, "Unknown Fail(BF)"},
        {0xD0, none, "QC Fail(D0)"},
        {0xD0, [](TY6395Job* j) { j->QCErrorCode = 0x1C; }, "QC Fail(D0)/(1C)"},
        {0xD3, [](TY6395Job* j) { j->QCErrorCode = 0x07; }, "QC Check CID Fail(D3)/(07)"},
        {0xDD, none, "QC ADJ Training Fail(DD)"},
        {0xE7, none, "QC Check First 50MB Fail(E7)"},
        // Codes that steps can end with but that have no text of their own.
        {0x16, none, "Unknown Fail(16)"},
        {0x21, none, "Unknown Fail(21)"},
        {0x29, none, "Unknown Fail(29)"},
        {0x2A, none, "Unknown Fail(2A)"},
        {0x7C, none, "Unknown Fail(7C)"},
        // The maintenance jobs name their own failure for such codes, in rule order.
        {0x7C, [](TY6395Job* j) { j->ClearSMARTJob = j->ForceROMJob = 1; }, "Clear Fail!"},
        {0x21, [](TY6395Job* j) { j->ForceROMJob = j->EraseSystemBlockJob = 1; },
         "Force ROM Code Fail!"},
        {0x29, [](TY6395Job* j) { j->EraseSystemBlockJob = 1; }, "Erase SysBlock Fail!"},
        {0x15, [](TY6395Job* j) { j->ClearSMARTJob = 1; },
         "Clear S.M.A.R.T. and UnFormat Fail(15)"},
    };
    for (const TextCase& c : cases) {
        TY6395Job job;
        c.setup(&job);
        EXPECT_EQ(c.text, LegacyResultText(&job, c.code)) << std::hex << c.code;
    }
}

TEST(LegacyResultText, PassRulesInOrder) {
    const auto fw = [](const char* t) {
        return [t](TY6395Job* j) { strncpy(j->FirmwareRevisionText, t, 15); };
    };
    const TextCase cases[] = {
        {0, [](TY6395Job* j) { j->UpdateISPJob = j->TesterUpdateMode = j->QCPassed = 1; },
         "Update Success!"},
        {0,
         [&](TY6395Job* j) {
             fw("TB12345678XYZ")(j);
             j->TesterUpdateMode = j->DramTestPassed = 1;
         },
         "Update Tester Pass FW:TB12345678"},
        {0,
         [](TY6395Job* j) {
             j->DramTestPassed = 1;
             j->QCPassed = 1;
         },
         "DRAM TEST Pass!"},
        {0,
         [](TY6395Job* j) {
             j->QCPassed = 1;
             j->ClearSMARTJob = 1;
         },
         "QC Pass!"},
        {0, [](TY6395Job* j) { j->ClearSMARTJob = j->ForceROMJob = 1; }, "Clear Success!"},
        {0, [](TY6395Job* j) { j->ForceROMJob = j->EraseSystemBlockJob = 1; },
         "Force ROM Code Success!"},
        {0, [](TY6395Job* j) { j->EraseSystemBlockJob = j->PretestBadExceeded = 1; },
         "Erase SysBlock Success!"},
        {0,
         [](TY6395Job* j) {
             j->PretestBadExceeded = 1;
             j->PretestBadOverTH[3 * 8 + 2] = 1;
             j->PretestBadOverTH[0 * 8 + 5] = 1;
         },
         "Pret Bad exceeds TH,CH/CE:2/3,5/0,"},
        {0, fw("S1234567890"), "Pass    Firmware: S1234567"},
        {0, fw("0ABCDEFG"), "Pass    Firmware: 0ABCDEFG"},
        {0, fw("ZZ990000"), "Pass    Firmware: ZZ990000"},
        {0, fw("s1234567"), "Pass! "},  // lower case lies above 'Z'
        {0, fw("[1234567"), "Pass! "},
        {0, fw(""), "Pass! "},
    };
    for (const TextCase& c : cases) {
        TY6395Job job;
        c.setup(&job);
        EXPECT_EQ(c.text, LegacyResultText(&job, c.code));
    }
    TY6395Job job;
    job.QCPassed = 1;
    EXPECT_EQ("QC Pass!", LegacyResultText(&job, 0));
    EXPECT_EQ(0, job.QCPassed) << "the QC pass is shown once";
}

class LegacyPortCellsTest : public mptest::StationTest {
protected:
    void SetUp() override {
        StationTest::SetUp();
        memcpy(saved_, g_ListColumnIndex, sizeof(saved_));
        for (int i = 0; i < 10; ++i) g_ListColumnIndex[i] = i;
        t_.Job.RowIndex = 3;
        t_.Job.PortList = &list_;
    }
    void TearDown() override {
        memcpy(g_ListColumnIndex, saved_, sizeof(saved_));
        StationTest::TearDown();
    }
    int saved_[10];
    mp::RecordingPortListSink list_;
    TY6395Test t_;
};

TEST_F(LegacyPortCellsTest, StatusAndResultColours) {
    t_.SetPortStatus("Initial");
    EXPECT_STREQ("Initial", t_.Job.StatusText);
    EXPECT_EQ("Initial", list_.CellAt(3, 2).text);
    EXPECT_EQ(BLACK, list_.CellAt(3, 2).fg);

    t_.Job.DramFailKind = 2;
    EXPECT_EQ(1, t_.ShowPortResult(0xA2, 0));
    EXPECT_EQ("DRAM TEST Fail(A2),DRAM Miss Compare", list_.CellAt(3, 2).text);
    EXPECT_EQ(RED, list_.CellAt(3, 2).fg);

    t_.Job.DramFailKind = 1;
    t_.Job.UpdateISPJob = 1;
    t_.ShowPortResult(0, 0);
    EXPECT_EQ("Update Success!,DRAM Training Fail", list_.CellAt(3, 2).text);
    EXPECT_EQ(BLUE, list_.CellAt(3, 2).fg);
    EXPECT_TRUE(messages_.Entries().empty());
}

TEST_F(LegacyPortCellsTest, HiddenColumnsAreNeverWritten) {
    for (int hidden : {0, -1}) {
        g_ListColumnIndex[COL_STATUS] = hidden;
        g_ListColumnIndex[COL_CAPACITY] = hidden;
        g_ListColumnIndex[COL_SERIAL] = 4;
        g_ListColumnIndex[COL_BADBLOCK] = hidden;
        list_.ClearCalls();
        t_.SetPortStatus("Initial");
        t_.ShowPortResult(0x51, 0);
        t_.ShowPortColumns();
        EXPECT_EQ(std::vector<std::string>{"text 3 4 "}, list_.Calls()) << hidden;
    }
}

TEST_F(LegacyPortCellsTest, ColumnsShowCapacitySerialAndBadBlocks) {
    t_.Job.CapacitySectors = 2048 * 1000 + 2047;                    // truncated to whole MiB
    memset(t_.Job.SerialNumber, 'S', sizeof(t_.Job.SerialNumber));  // no terminator in the field
    t_.Job.BadBlockCount = 37;
    EXPECT_EQ(1, t_.ShowPortColumns());
    EXPECT_EQ("1000 MB", list_.CellAt(3, 3).text);
    EXPECT_EQ(std::string(20, 'S'), list_.CellAt(3, 4).text);
    EXPECT_EQ("37", list_.CellAt(3, 7).text);
}

TEST_F(LegacyPortCellsTest, WithoutListTheResultGoesToAMessage) {
    t_.Job.PortList = nullptr;
    t_.Job.DramFailKind = 2;
    t_.SetPortStatus("Initial");
    EXPECT_EQ(1, t_.ShowPortResult(0x51, 0));
    EXPECT_EQ(1, t_.ShowPortColumns());
    const auto e = messages_.Entries();
    ASSERT_EQ(1u, e.size());
    EXPECT_EQ("DiskIdx[3] , Error String is :Reset Fail(51)\r\n", e[0].text);
    EXPECT_EQ("", e[0].caption);
    EXPECT_TRUE(list_.Calls().empty());
}

}  // namespace
