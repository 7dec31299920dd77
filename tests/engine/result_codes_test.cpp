/*
 * Checks the operator-facing line that FormatTestResult builds from a ResultTextInput. A failure
 * line is the step's text with the step code in hex, followed by the sub code's part, which may
 * also carry the error class or a value from another input field. A pass line is built from the
 * mode flags and the firmware revision instead. The tables hold plain numbers and full literal
 * strings, so a changed code, spelling or space in the formatter fails here. The tests share
 * nothing but the Fail helper, so their order does not matter.
 */
#include "engine/result_codes.h"

#include <gtest/gtest.h>

namespace {

// Builds a fresh input with the three codes set and the other fields left at their defaults. A
// test that needs a text, a timer or a mode flag sets it afterwards on the returned copy.
ResultTextInput Fail(int step, int sub, int errorClass = 0) {
    ResultTextInput in;
    in.stepCode = step;
    in.subCode = sub;
    in.errorClass = errorClass;
    return in;
}

// Sub code 0 adds no text, so what is compared here is the step part alone.
TEST(ResultText, EveryStepCodeText) {
    const struct {
        // Decimal here, while the expected text shows the same number in uppercase hex with at
        // least two digits: 17 gives (11), 240 gives (F0) and 996 gives (3E4).
        int code;
        const char* text;
    } cases[] = {
        {1, "Create TY7300 debug log fail(01)"},
        {2, "Get Device Info fail(02)"},
        {3, "Flash ID Mismatch with Database(03)"},
        {4, "Flash CE is not balance(04)"},
        {5, "Erase System Block(05)"},
        {6, "Clear Smart And Un-format(06)"},
        {7, "Check if Flash Mixed(07)"},
        {16, "ForceRom Fail(10)"},
        {17, "Check RDT Fail(11)"},
        {32, "Download Shim Fail(20)"},
        {33, "Download MP Package Fail(21)"},
        {34, "Check Flash ID Change(22)"},
        {35, "Check Intel Flash(23)"},
        {36, "Check B16/B17 Flash(24)"},
        {38, "Download DramSet(26)"},
        {48, "Run Pretest Fail(30)"},
        {49, "Check Pretest Fail(31)"},
        {64, "Download ISP Fail(40)"},
        {65, "Program efuse Fail(41)"},
        {66, "Download MPISP Fail(42)"},
        {67, "Find Info Block Fail(43)"},
        {68, "Check Download ISP Fail(44)"},
        {69, "SN Changer Fail(45)"},
        {70, "PSID Changer Fail(46)"},
        {80, "Reset CPU Fail(50)"},
        {81, "Run ISP Fail(51)"},
        {82, "Read ISP Fail(52)"},
        {83, "Write PPID Fail(53)"},
        {84, "Backup Cap Test Fail(54)"},
        {96, "Verify DiskSize Fail(60)"},
        {112, "Copy Compare Fail(70)"},
        {113, "Clean Copy Compare Fail(71)"},
        {128, "QC Fail(80)"},
        {240, "TimeOut Fail(F0)"},
        // Codes without a text of their own, the convert path's among them.
        {0, "Unkown Fail(00)"},
        {8, "Unkown Fail(08)"},
        {160, "Unkown Fail(A0)"},
        {161, "Unkown Fail(A1)"},
        {996, "Unkown Fail(3E4)"},
    };
    // EXPECT_EQ lets the loop go on after a mismatch, so one run reports all wrong rows, and the
    // streamed code tells which row each belongs to.
    for (const auto& c : cases) {
        EXPECT_EQ(FormatTestResult(Fail(c.code, 0)), c.text) << c.code;
    }
    // Codes 998 and 999 stand outside the table because their text has a second number, taken from
    // dllResult.
    ResultTextInput convert = Fail(998, 0);
    convert.dllResult = 5;
    EXPECT_EQ(FormatTestResult(convert), "Convert Info Fail(3E6), DLL(5)");
    convert.stepCode = 999;
    // Three hex digits come out whole, and the 5 above came out as a single digit: the DLL number
    // is neither cut nor padded, unlike the step code with its two-digit minimum.
    convert.dllResult = 0x1AB;
    EXPECT_EQ(FormatTestResult(convert), "Convert Info(C) Fail(3E7), DLL(1AB)");
}

TEST(ResultText, EverySubCodeText) {
    // Step code 3 in front of each; the error class 3 shows only in the command texts.
    const struct {
        // Shown in hex after a slash. Command texts add the class after a dash, so 170 with class
        // 3 gives (AA-3). Code 54 adds it too, but padded to two digits: (36-03). Rows such as 161
        // expect the bracketed numbers with no words after them. Codes 43 and 53 are left out
        // because their texts need further input fields; the next test covers them.
        int code;
        const char* text;
    } cases[] = {
        {1, "/(01) Not RomCode Mode"},
        {2, "/(02) Not Shim Mode"},
        {3, "/(03) Not MPISP Mode"},
        {5, "/(05) Not ISP Mode"},
        {6, "/(06) Card Size Fail"},
        {7, "/(07) Device Flash ID Mismatch with User Select"},
        {8, "/(08) Flash ID Compare Fail"},
        {9, "/(09) Intel FlashID Different"},
        {10, "/(0A) Flash CE Layout Fail"},
        {11, "/(0B) Not Rom Code Fail"},
        {12, "/(0C) Not ISP Code Fail"},
        {13, "/(0D) This FW not support Fail"},
        {14, "/(0E) Device is not 4CH Fail"},
        {15, "/(0F) Device doesn't support 1CH, 3CH or CE Unbalance Fail"},
        {16, "/(10) Allocate Read/Write Buffer Fail"},
        {17, "/(11) Allocate Customized Buffer Fail"},
        {18, "/(12) Open Customized File Fail"},
        {19, "/(13) Allocate Pattern Buffer Fail"},
        {20, "/(14) Write Fail"},
        {21, "/(15) Read Fail"},
        {22, "/(16) Compare Fail"},
        {23, "/(17) Compare N Bytes Fail"},
        {24, "/(18) Modify SN Fail"},
        {25, "/(19) Modify WWN Fail"},
        {26, "/(1A) Modify Model Name Fail"},
        {32, "/(20) Read ISP1 Compare Fail"},
        {33, "/(21) Read ISP2 Compare Fail"},
        {34, "/(22) No RDT Info Fail"},
        {35, "/(23) RDT Result Fail"},
        {36, "/(24) Channel or Die Num = 0"},
        {37, "/(25) Download ISP 0 & 1 Fail"},
        {38, "/(26) Download ISP 0 Fail"},
        {39, "/(27) Download ISP 1 Fail"},
        {40, "/(28) Authentication Offset No Value Fail"},
        {41, "/(29) Authentication Offset Value Mismatch"},
        {42, "/(2A) PPID Value Mismatch"},
        {48, "/(30) IDTable Mismatch with File"},
        {49, "/(31) Model Name Mismatch"},
        {50, "/(32) Vendor Specific Mismatch"},
        {51, "/(33) SN Mismatch"},
        {52, "/(34) FW Version Mismatch"},
        {54, "/(36-03) WWN Value Mismatch"},
        {55, "/(37) Dram Size Mismatch"},
        {56, "/(38) Dual Dram Mismatch"},
        {57, "/(39) Dram Vendor Mismatch"},
        {58, "/(3A) Dram Clock Mismatch"},
        {64, "/(40) PSID Mismatch"},
        {65, "/(41) MSID Mismatch"},
        {66, "/(42) Disk Size Mismatch"},
        {67, "/(43) Form Factor Mismatch"},
        {68, "/(44) ISP Version Mismatch"},
        {69, "/(45) Pretest Option Mismatch"},
        {70, "/(46) Enable Dram ECC Mismatch"},
        {71, "/(47) Force Dram ECC Mismatch"},
        {72, "/(48) Disk Type Mismatch"},
        {73, "/(49) SN Length Mismatch"},
        {112, "/(70) Flash Mixed Different Grade"},
        {160, "/(A0-3) Get FW status fail"},
        {161, "/(A1-3)"},
        {162, "/(A2-3) Move Code fail"},
        {163, "/(A3-3) Active Shim fail"},
        {164, "/(A4-3) Active Code fail"},
        {165, "/(A5-3)"},
        {166, "/(A6-3) Get pretest Result fail"},
        {168, "/(A8-3)"},
        {169, "/(A9-3) Test Unit Ready fail"},
        {170, "/(AA-3) Read FlashID fail"},
        {171, "/(AB-3) Read IDTable fail"},
        {172, "/(AC-3) Download eFuse key fail"},
        {173, "/(AD-3) Write eFuse key fail"},
        {174, "/(AE-3) Write product flag fail"},
        {175, "/(AF-3) Read Param fail"},
        {176, "/(B0-3) Read Flash fail"},
        {177, "/(B1-3) Read RDT Result fail"},
        {178, "/(B2-3) Find Info Block fail"},
        {179, "/(B3-3) Read Erase Count fail"},
        {180, "/(B4-3) Read System Block Page fail"},
        {181, "/(B5-3) Check ISP Download Status fail"},
        {182, "/(B6-3) Micron/Intel Hard Reset CMD fail"},
        {183, "/(B7-3) Check Intel Flash is L06B or B0KB CMD fail"},
        {184, "/(B8-3) Erase Flash fail"},
        {185, "/(B9-3) Clear Smart fail"},
        {186, "/(BA-3) Get Super Block Bad Number fail"},
        {187, "/(BB-3) Write FW Authentication Offset fail"},
        {188, "/(BC-3) Read Write FW Authentication Status fail"},
        {189, "/(BD-3) Write PPID fail"},
        {190, "/(BE-3) Read PPID fail"},
        {191, "/(BF-3) Check Micron B16 fail"},
        {192, "/(C0-3) Check Intel B16 fail"},
        {193, "/(C1-3) Run Backup Cap Test CMD fail"},
        {194, "/(C2-3) Get Backup Cap Result CMD fail"},
        {197, "/(C5-3) Write PSID/MSID fail"},
        {198, "/(C6-3) Updated PSID/MSID fail"},
        {199, "/(C7-3) Get PSID/MSID fail"},
        {200, "/(C8-3) Modified ID Table fail"},
        {201, "/(C9-3) Get CID fail"},
        {202, "/(CA-3) Not Support TCG fail"},
        // Codes without a text add nothing.
        {0, ""},
        {27, ""},
        {167, ""},
        {195, ""},
        {203, ""},
    };
    for (const auto& c : cases) {
        // The expected prefix is spelled out, so this also ties STEP_COMPARE_FLASH_ID to the value
        // 3.
        EXPECT_EQ(FormatTestResult(Fail(STEP_COMPARE_FLASH_ID, c.code, 3)),
                  std::string("Flash ID Mismatch with Database(03)") + c.text)
            << c.code;
    }
}

// For these sub codes the formatter takes part of the text from another field of the input, so the
// table above cannot cover them.
TEST(ResultText, SubCodesWithTextsFromTheEngine) {
    ResultTextInput in = Fail(STEP_CHECK_PRETEST, SUB_PRETEST_RESULT);
    // The caller's text is appended as it stands, so it has to bring its own slash and bracketed
    // code.
    in.pretestText = "/(04) Pretest fail 100%";
    EXPECT_EQ(FormatTestResult(in), "Check Pretest Fail(31)/(04) Pretest fail 100%");

    in = Fail(STEP_DL_ISP, SUB_SIGNED_STATUS);
    // The input was rebuilt by Fail just before, so the pretest text of the previous case is gone
    // and cannot leak into this one.
    in.signedStatusText = "/(80) Signature Fail";
    EXPECT_EQ(FormatTestResult(in), "Download ISP Fail(40)/(80) Signature Fail");

    in = Fail(STEP_QC, SUB_CID_MISMATCH, 0x1A);
    // The class prints in hex, 0x1A as 1A, and the option name lands between angle brackets at the
    // end.
    in.cidOptionName = "NCQ";
    EXPECT_EQ(FormatTestResult(in), "QC Fail(80)/(35-1A) CID Mismatch<NCQ>");

    in = Fail(STEP_BACKUP_CAP_TEST, SUB_BACKUP_CAP_RESULT, 7);
    // The timer prints in decimal with its unit. The error class 7 is set on purpose: the expected
    // text shows that this sub code leaves it out.
    in.capTimerMs = 1234;
    EXPECT_EQ(FormatTestResult(in), "Backup Cap Test Fail(54)/(2B) Result Fail, CapTimer = 1234ms");

    // The worked examples: a failed copy-compare write, a vanished drive in the disk-size check.
    EXPECT_EQ(FormatTestResult(Fail(STEP_COPY_COMPARE, SUB_WRITE, 0)),
              "Copy Compare Fail(70)/(14) Write Fail");
    // The sub code constant is 170, hence AA, and the class 3 follows it.
    EXPECT_EQ(FormatTestResult(Fail(STEP_VERIFY_DISK_SIZE, SUB_READ_FLASH_ID, 3)),
              "Verify DiskSize Fail(60)/(AA-3) Read FlashID fail");

    // An over-long pretest text is cut to the sub part's 511 characters.
    in = Fail(STEP_CHECK_PRETEST, SUB_PRETEST_RESULT);
    // 700 characters are well past the limit. The limit covers the sub part alone: the 22
    // characters of the step text stay whole in front, so the line is 533 characters long.
    in.pretestText = std::string(700, 'x');
    EXPECT_EQ(FormatTestResult(in), "Check Pretest Fail(31)" + std::string(511, 'x'));
}

// The QC flag wins over the SN changer flag when both are set, and the card initialisation flag
// suppresses the SN changer wording. The two blanks after the exclamation mark stay even when no
// revision follows.
TEST(ResultText, PassTexts) {
    const struct {
        int qcOnly, snChanger, initCard;
        const char* revision;
        const char* text;
    } cases[] = {
        {0, 0, 0, "", "Pass!  "},
        {0, 0, 0, "SBFM61.3", "Pass!  Firmware: SBFM61.3"},
        {0, 1, 0, "", "SN Changer Pass!  "},
        {0, 1, 1, "", "Pass!  "},
        {1, 1, 0, "", "QC Pass!  "},
        {1, 0, 0, "R1", "QC Pass!  Firmware: R1"},
    };
    for (const auto& c : cases) {
        // A sub code left over from an earlier step never shows after a pass.
        ResultTextInput in = Fail(STEP_PASS, SUB_READ_FLASH_ID, 2);
        in.qcOnly = c.qcOnly;
        in.snChangerMode = c.snChanger;
        in.initCardWithSNChanger = c.initCard;
        // An empty revision drops the whole firmware part, label included.
        in.firmwareRevision = c.revision;
        EXPECT_EQ(FormatTestResult(in), c.text);
    }
}

}  // namespace
