/*
 * Checks the wording that LegacyResultText builds from a code and a job's fields, and the way
 * TY6395Test puts such texts into a port list. The text tests are table driven: a setup function
 * prepares a fresh job, the code is turned into text, and the result is compared character for
 * character. The cell tests run against a recording list, so they can look at text, colour and the
 * calls made. They share the global g_ListColumnIndex, which decides where a field lands, so their
 * fixture saves it, gives it known values and puts it back.
 */
#include "legacy/legacy_result.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <set>
#include <string>

#include "device/run_globals.h"
#include "platform/ui_bridge.h"
#include "support/station_fixture.h"

namespace {

// One row of a table. The setup is a std::function and not a plain function pointer because some
// rows use lambdas that capture, which a pointer could not hold.
struct TextCase {
    int code;
    std::function<void(TY6395Job*)> setup;
    const char* text;
};

// Covers the codes whose text depends on more than the code. A detail with no wording of its own
// is dropped or shown as a bare number: sub code 9 under 3Dh gives "/(09)", while reason 01h under
// 73h adds nothing. For D0h a QCErrorCode of zero leaves the suffix out, so "QC Fail(D0)" and "QC
// Fail(D0)/(1C)" are both valid.
TEST(LegacyResultText, CodesWithDetails) {
    // A lambda that does nothing, because the loop calls setup unconditionally and calling an
    // empty std::function throws.
    const auto none = [](TY6395Job*) {};
    const TextCase cases[] = {
        {0x31, [](TY6395Job* j) { strcpy(j->FailDetailText, " CH0 CE1"); },
         "Chk PreTest Fail(31) CH0 CE1"},
        // Channels outer, CEs inner: channel 0 CE 2 comes before channel 1 CE 0.
        {0x38,
         [](TY6395Job* j) {
             // The index is CE * 8 + channel, so this is channel 1, CE 0, and the next line, index
             // 16, is channel 0, CE 2. The higher index is printed first, which a plain walk
             // through the array would get wrong.
             j->PretestBadOverTH[0 * 8 + 1] = 1;
             j->PretestBadOverTH[2 * 8 + 0] = 1;
         },
         "Pretest Bad exceeds TH, CH/CE: 0/2, 1/0,"},
        {0x3D, [](TY6395Job* j) { j->SubErrorCode = 2; },
         "Download Shim FW Fail(3D)/(02) Write Code Fail"},
        {0x3D, [](TY6395Job* j) { j->SubErrorCode = 5; },
         "Download Shim FW Fail(3D)/(05) It's not Shim state"},
        {0x3D, [](TY6395Job* j) { j->SubErrorCode = 9; }, "Download Shim FW Fail(3D)/(09)"},
        {0x73, [](TY6395Job* j) { j->ErrorReason = 0x20; },
         "Check RDT Fail(73) / RDT Test Unfinish"},
        {0x73, [](TY6395Job* j) { j->ErrorReason = 0x8A; },
         "Check RDT Fail(73) / Get Original Bad Count from Block0 fail"},
        {0x73, [](TY6395Job* j) { j->ErrorReason = 0x01; }, "Check RDT Fail(73)"},
        {0x9D, [](TY6395Job* j) { j->ErrorReason = 0x0A; },
         "Dump ISP fail(9D) / Read Parameter Info fail"},
        {0x9D, [](TY6395Job* j) { j->ErrorReason = 0x9C; },
         "Dump ISP fail(9D) / Allocate memory fail"},
        {0x9F, [](TY6395Job* j) { j->ErrorReason = 0x25; },
         "Update ISP fail(9F) / PageNum exceed 129"},
        {0xA2, [](TY6395Job* j) { j->DramNotROM = 1; },
         "It's not ROM code mode when DRAM testing!"},
        {0xA2, none, "DRAM TEST Fail(A2)"},
        {0xD0, none, "QC Fail(D0)"},
        {0xD0, [](TY6395Job* j) { j->QCErrorCode = 0x1C; }, "QC Fail(D0)/(1C)"},
        {0xD3, [](TY6395Job* j) { j->QCErrorCode = 0x07; }, "QC Check CID Fail(D3)/(07)"},
        // Codes without a text: the maintenance jobs name their own failure, in rule order.
        {0x7C, [](TY6395Job* j) { j->ClearSMARTJob = j->ForceROMJob = 1; }, "Clear Fail!"},
        {0x21, [](TY6395Job* j) { j->ForceROMJob = j->EraseSystemBlockJob = 1; },
         "Force ROM Code Fail!"},
        {0x29, [](TY6395Job* j) { j->EraseSystemBlockJob = 1; }, "Erase SysBlock Fail!"},
    };
    for (const TextCase& c : cases) {
        // A new job for each row, so that flags set by one row cannot choose the text of the next.
        TY6395Job job;
        c.setup(&job);
        // The code is added in hexadecimal so that a failure can be matched to its row in the
        // table.
        EXPECT_EQ(c.text, LegacyResultText(&job, c.code)) << std::hex << c.code;
    }
}

// The codes whose text is the code in a fixed frame; every other code without a detail of its
// own reads "Unknown Fail".
TEST(LegacyResultText, EveryPlainCodeAndTheRest) {
    struct Plain {
        int code;
        const char* text;
    };
    // Spaces count in the comparison, so the doubled ones before "Fail" in 35h, 36h and 37h are
    // part of the expected text. The rows BEh, BFh and C1h read just as the fallback would.
    const Plain plain[] = {
        {0x01, "Device Initial Fail(01)"},
        {0x02, "Read FlashID Fail(02)"},
        {0x03, "Compare Flash Fail(03)"},
        {0x04, "Flash Connect Fail(04)"},
        {0x05, "Flash Management Fail(05)"},
        {0x06, "SWAP ISP Fail(06)"},
        {0x09, "Read ID Table Fail(09)"},
        {0x0A, "Read Parameter Info Fail(0A)"},
        {0x0D, "Firmware version mismatch(0D)"},
        {0x10, "Prescan Fail(10)"},
        {0x11, "Prescan Fail(11)"},
        {0x12, "Check Prescan Fail(12)"},
        {0x13, "Update Tester Fail(13)"},
        {0x14, "Update Tester SD Fail(14)"},
        {0x15, "Clear S.M.A.R.T. and UnFormat Fail(15)"},
        {0x17, "Erase System Block Fail(17)"},
        {0x18, "Not ISP mode(18)"},
        {0x19, "Force ROM Code Fail(19)"},
        {0x30, "PreTest Fail(30)"},
        {0x32, "Check PreTest Fail(32)"},
        {0x33, "Check PreTest Fail(33)"},
        {0x34, "Check PreTest Fail(34)"},
        {0x35, "Download SATA Link ISP  Fail(35)"},
        {0x36, "Download MPISP  Fail(36)"},
        {0x37, "DRAMSET  Fail(37)"},
        {0x39, "RestoreBad Fail(39)"},
        {0x3A, "Get Bad Block Table Fail(3A)"},
        {0x3B, "Force ROM code Fail(3B)"},
        {0x3C, "SPIROM read compare/download Fail(3C)"},
        {0x40, "Write CID Fail(40)"},
        {0x41, "Download ISP Fail(41)"},
        {0x42, "Download ISP Fail(42)"},
        {0x43, "Download ISP Fail(43)"},
        {0x44, "Download ISP Fail(44)"},
        {0x45, "Download ISP Fail(45)"},
        {0x46, "Download ISP Fail(46)"},
        {0x47, "Download ISP Fail(47)"},
        {0x48, "Update ISP SN Fail(48)"},
        {0x50, "Run ISP Fail(50)"},
        {0x51, "Reset Fail(51)"},
        {0x52, "Check ISP Fail(52)"},
        {0x53, "Check ISP Fail(53)"},
        {0x54, "Check ISP Fail(54)"},
        {0x55, "Check ISP Fail(55)"},
        {0x56, "Check ISP Fail(56)"},
        {0x57, "Read Flash ID Retry Fail(57)"},
        {0x58, "SCSI CMD TestUnitReady Fail(58)"},
        {0x60, "Check Size Fail(60)"},
        {0x70, "Write IDTable Fail(70)"},
        {0x71, "Check IDTable Fail(71)"},
        {0x72, "Check S/N Fail(72)"},
        {0x74, "SAVE RDT File Fail(74)"},
        {0x75, "Check LTS Fail(75)"},
        {0x76, "SAVE LTS File Fail(76)"},
        {0x77, "SAVE LOG File Fail(77)"},
        {0x78, "RDT Info not exist(78)"},
        {0x79, "Modify S/N Fail(79)"},
        {0x7A, "Keep ID Table Fail(7A)"},
        {0x7B, "Dump Original Bad to file Fail(7B)"},
        {0x7D, "Write IDTable WWN Fail(7D)"},
        {0x7E, "RDT Reuslt is fail(7E)"},
        {0x7F, "Dump Total RUN Time Bad Fail(7F)"},
        {0x80, "CopyCompare Fail(80)"},
        {0x81, "LTS Info no exist(81)"},
        {0x82, "RDT Config fail(82)"},
        {0x83, "RDT NEWBad TH1 fail(83)"},
        {0x84, "RDT NEWBad TH2 fail(84)"},
        {0x85, "RDT Summation Bad TH1 fail(85)"},
        {0x86, "RDT Summation Bad TH2 fail(86)"},
        {0x88, "Read LTS Info fail(88)"},
        {0x89, "Check RDT Fail Count fail(89)"},
        {0x90, "Timeout Fail(90)"},
        {0x91, "P21 not Pull high when AES enable(91)"},
        {0x98, "Create 'TY7296MLC.log' file Fail(98)"},
        {0x99, "Write Log to Disk Fail(99)"},
        {0x9B, "Not ISP Code Fail(9B)"},
        {0x9E, "Erase ISP fail(9E)"},
        {0xA0, "Erase ISP block Fail(A0)"},
        {0xA1, "Erase Info block Fail(A1)"},
        {0xA3, "Swap ID Table Fail(A3)"},
        {0xA6, "Format Fail(A6)"},
        {0xA7, "Trim Device Fail(A7)"},
        {0xA8, "Send Standby to Device Fail(A8)"},
        {0xBE, "Unknown Fail(BE)"},
        {0xBF, "Unknown Fail(BF)"},
        {0xC1, "Unknown Fail(C1)"},
        {0xC8, "SCSIWrite Fail(C8)"},
        {0xD1, "QC Check ISP1 block Fail(D1)"},
        {0xD2, "QC Check ISP2 block Fail(D2)"},
        {0xD5, "QC Check File System Fail(D5)"},
        {0xD7, "QC Form Factor Fail(D7)"},
        {0xD8, "QC Max Interleave Fail(D8)"},
        {0xD9, "QC Spare Ratio Fail(D9)"},
        {0xDA, "QC SN Length Fail(DA)"},
        {0xDC, "QC ID Table Fail(DC)"},
        {0xDD, "QC ADJ Training Fail(DD)"},
        {0xDE, "QC Check New BAD Fail(DE)"},
        {0xDF, "QC Check Initial BAD Fail(DF)"},
        {0xE0, "QC EQA S/N Fail(E0)"},
        {0xE1, "QC EQA Model name Fail(E1)"},
        {0xE2, "QC EQA Firmware Version Fail(E2)"},
        {0xE3, "QC Check I2C Fail(E3)"},
        {0xE4, "QC Check Production String Fail(E4)"},
        {0xE5, "QC Minimum Spare block Fail(E5)"},
        {0xE6, "QC Flash Management again Fail(E6)"},
        {0xE7, "QC Check First 50MB Fail(E7)"},
    };
    // Starts with the codes of the details test; the loop below adds the plain ones. What is left
    // must give the fallback text, so a code that gains its own wording has to be entered in one
    // of the two places or the last loop fails.
    std::set<int> known = {0x31, 0x38, 0x3D, 0x73, 0x9D, 0x9F, 0xA2, 0xD0, 0xD3};
    for (const Plain& p : plain) {
        TY6395Job job;
        job.ClearSMARTJob = 1;  // a job's own failure text never hides a code's text
        EXPECT_EQ(p.text, LegacyResultText(&job, p.code));
        known.insert(p.code);
    }
    // Zero is left out because it means a pass and follows the rules of the next test.
    for (int code = 1; code < 256; ++code) {
        if (known.count(code)) continue;
        // No job flag is set here. With ClearSMARTJob on, a code without a text, such as 7Ch,
        // would read "Clear Fail!" and not the fallback.
        TY6395Job job;
        char text[32];
        // Two upper-case digits with a leading zero, so code 7 reads "Unknown Fail(07)".
        snprintf(text, sizeof(text), "Unknown Fail(%02X)", code);
        EXPECT_EQ(text, LegacyResultText(&job, code));
    }
}

// Pins the order in which the pass rules are tried. The rows for the job flags also set a flag of
// a lower rule, so swapping two neighbours changes a text: with TesterUpdateMode and
// DramTestPassed both on, the tester text must win. Firmware and the bare "Pass! " come last.
TEST(LegacyResultText, PassRulesInOrder) {
    const auto fw = [](const char* t) {
        // The lambda keeps only the pointer, which is fine for string literals. The longest text
        // used has 13 characters, so strncpy with a limit of 15 still writes the terminator.
        return [t](TY6395Job* j) { strncpy(j->FirmwareRevisionText, t, 15); };
    };
    const TextCase cases[] = {
        {0, [](TY6395Job* j) { j->UpdateISPJob = j->TesterUpdateMode = j->QCPassed = 1; },
         "Update Success!"},
        {0,
         [&](TY6395Job* j) {
             // Thirteen characters go in and the text shows the first ten, "TB12345678".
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
             // Index 26 is channel 2, CE 3, printed as "2/3"; index 5 on the next line is channel
             // 5, CE 0. Again the channel decides the order. The spacing differs from the text of
             // code 38h.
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
    // The firmware rows probe the first character: '0', 'S' and 'Z' show the firmware, while '[',
    // the character right after 'Z', gives the bare pass. The text holds eight characters at most,
    // so "S1234567890" becomes "S1234567".
    for (const TextCase& c : cases) {
        TY6395Job job;
        c.setup(&job);
        EXPECT_EQ(c.text, LegacyResultText(&job, c.code));
    }
    // Done outside the table because the job must be looked at afterwards. Asking for the text
    // changes the job, so a second call with the same job would fall through to a later rule.
    TY6395Job job;
    job.QCPassed = 1;
    EXPECT_EQ("QC Pass!", LegacyResultText(&job, 0));
    EXPECT_EQ(0, job.QCPassed) << "the QC pass is shown once";
}

// Binds a test object to row 3 of a recording list. The list is declared before the test object
// and so is destroyed after it, which keeps the job's pointer to it valid.
class LegacyPortCellsTest : public mptest::StationTest {
protected:
    void SetUp() override {
        StationTest::SetUp();
        memcpy(saved_, g_ListColumnIndex, sizeof(saved_));
        // Field i is shown in list column i. That is why the tests look for the status in column
        // 2, capacity in 3, serial number in 4 and bad blocks in 7.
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

    // The DRAM kind appends a suffix to the cell text: 2 gives "DRAM Miss Compare" and 1 gives
    // "DRAM Training Fail".
    t_.Job.DramFailKind = 2;
    EXPECT_EQ(1, t_.ShowPortResult(0xA2, 0));
    EXPECT_EQ("DRAM TEST Fail(A2),DRAM Miss Compare", list_.CellAt(3, 2).text);
    EXPECT_EQ(RED, list_.CellAt(3, 2).fg);

    // The colour follows the code alone: code 0 is shown in blue even though a DRAM suffix is
    // attached.
    t_.Job.DramFailKind = 1;
    t_.Job.UpdateISPJob = 1;
    t_.ShowPortResult(0, 0);
    EXPECT_EQ("Update Success!,DRAM Training Fail", list_.CellAt(3, 2).text);
    EXPECT_EQ(BLUE, list_.CellAt(3, 2).fg);
    EXPECT_TRUE(messages_.Entries().empty());
}

TEST_F(LegacyPortCellsTest, HiddenColumnsAreNeverWritten) {
    // Both zero and a negative index mean hidden, so a column must have a positive index to be
    // written.
    for (int hidden : {0, -1}) {
        g_ListColumnIndex[COL_STATUS] = hidden;
        g_ListColumnIndex[COL_CAPACITY] = hidden;
        // One column stays visible, so the single recorded call proves that ShowPortColumns ran
        // and skipped just the hidden ones.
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
    // 2048 sectors make one MiB; 2050047 / 2048 gives 1000, and one sector more would give 1001.
    t_.Job.CapacitySectors = 2048 * 1000 + 2047;                    // truncated to whole MiB
    memset(t_.Job.SerialNumber, 'S', sizeof(t_.Job.SerialNumber));  // no terminator in the field
    t_.Job.BadBlockCount = 37;
    EXPECT_EQ(1, t_.ShowPortColumns());
    EXPECT_EQ("1000 MB", list_.CellAt(3, 3).text);
    // Twenty characters and no more: the copy has to stop at the end of the field, as no
    // terminator stops it.
    EXPECT_EQ(std::string(20, 'S'), list_.CellAt(3, 4).text);
    EXPECT_EQ("37", list_.CellAt(3, 7).text);
}

TEST_F(LegacyPortCellsTest, WithoutListTheResultGoesToAMessage) {
    t_.Job.PortList = nullptr;
    // The suffix belongs to the list cell. The message below carries the text of code 51h without
    // it.
    t_.Job.DramFailKind = 2;
    t_.SetPortStatus("Initial");
    EXPECT_EQ(1, t_.ShowPortResult(0x51, 0));
    EXPECT_EQ(1, t_.ShowPortColumns());
    const auto e = messages_.Entries();
    // Of the three calls only ShowPortResult may raise a message. ASSERT ends the test here, since
    // the next lines read the first entry.
    ASSERT_EQ(1u, e.size());
    EXPECT_EQ("DiskIdx[3] , Error String is :Reset Fail(51)\r\n", e[0].text);
    EXPECT_EQ("", e[0].caption);
    EXPECT_TRUE(list_.Calls().empty());
}

}  // namespace
