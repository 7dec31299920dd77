/*
 * Turns the numeric outcome of a run into the single line of text shown to the operator. Two
 * constant tables pair codes with printf formats, the lookup functions search them, and
 * FormatTestResult picks a format and supplies its arguments. A pass takes an early exit that
 * ignores the sub code and the failure texts; otherwise the step text, the sub text and the step's
 * own detail are joined in that order. The formats and the arguments passed to them must change
 * together.
 */
#include "engine/result_codes.h"

#include <cstdio>

namespace {

struct CodeText {
    int code;
    const char* format;
};

// Apart from the two convert rows at the end, a row holds a single %.2X for the step code. Those
// two also hold a %X for dllResult, so FormatTestResult singles them out by code. The precision is
// a minimum of two digits, so 998 still prints in full as 3E6.
constexpr CodeText kStepTexts[] = {
    {STEP_CREATE_LOG, "Create TY7300 debug log fail(%.2X)"},
    {STEP_GET_DEVICE_INFO, "Get Device Info fail(%.2X)"},
    {STEP_COMPARE_FLASH_ID, "Flash ID Mismatch with Database(%.2X)"},
    {STEP_CE_BALANCE, "Flash CE is not balance(%.2X)"},
    {STEP_ERASE_SYSTEM_BLOCK, "Erase System Block(%.2X)"},
    {STEP_CLEAR_SMART, "Clear Smart And Un-format(%.2X)"},
    {STEP_CHECK_FLASH_MIXED, "Check if Flash Mixed(%.2X)"},
    {STEP_FORCE_ROM, "ForceRom Fail(%.2X)"},
    {STEP_CHECK_RDT, "Check RDT Fail(%.2X)"},
    {STEP_DL_SHIM, "Download Shim Fail(%.2X)"},
    {STEP_DL_MP_PACKAGE, "Download MP Package Fail(%.2X)"},
    {STEP_CHECK_FLASH_ID_CHANGE, "Check Flash ID Change(%.2X)"},
    {STEP_CHECK_INTEL_FLASH, "Check Intel Flash(%.2X)"},
    {STEP_CHECK_B16_FLASH, "Check B16/B17 Flash(%.2X)"},
    {STEP_DL_DRAMSET, "Download DramSet(%.2X)"},
    {STEP_RUN_PRETEST, "Run Pretest Fail(%.2X)"},
    {STEP_CHECK_PRETEST, "Check Pretest Fail(%.2X)"},
    {STEP_DL_ISP, "Download ISP Fail(%.2X)"},
    {STEP_PROGRAM_EFUSE, "Program efuse Fail(%.2X)"},
    {STEP_DL_MPISP, "Download MPISP Fail(%.2X)"},
    {STEP_FIND_INFO_BLOCK, "Find Info Block Fail(%.2X)"},
    {STEP_CHECK_DL_ISP, "Check Download ISP Fail(%.2X)"},
    {STEP_SN_CHANGER, "SN Changer Fail(%.2X)"},
    {STEP_PSID_CHANGER, "PSID Changer Fail(%.2X)"},
    {STEP_RESET_CPU, "Reset CPU Fail(%.2X)"},
    {STEP_RUN_ISP, "Run ISP Fail(%.2X)"},
    {STEP_READ_ISP, "Read ISP Fail(%.2X)"},
    {STEP_WRITE_PPID, "Write PPID Fail(%.2X)"},
    {STEP_BACKUP_CAP_TEST, "Backup Cap Test Fail(%.2X)"},
    {STEP_VERIFY_DISK_SIZE, "Verify DiskSize Fail(%.2X)"},
    {STEP_COPY_COMPARE, "Copy Compare Fail(%.2X)"},
    {STEP_CLEAN_COPY_COMPARE, "Clean Copy Compare Fail(%.2X)"},
    {STEP_QC, "QC Fail(%.2X)"},
    {STEP_TIMEOUT, "TimeOut Fail(%.2X)"},
    {STEP_CONVERT_INFO, "Convert Info Fail(%.2X), DLL(%X)"},
    {STEP_CONVERT_INFO_C, "Convert Info(C) Fail(%.2X), DLL(%X)"},
};
// Has one conversion, like an ordinary step row, so the one-argument call also suits an unlisted
// code: 160 prints as Unkown Fail(A0).
constexpr const char* kUnknownStep = "Unkown Fail(%.2X)";

// The general branch of FormatTestResult passes the sub code and then the error class, both as
// int, so a row may use only those, in that order. Rows 43 and 53 print a timer and a string
// instead and have their own branches; a new row with other conversions needs one too.
constexpr CodeText kSubTexts[] = {
    {1, "/(%.2X) Not RomCode Mode"},
    {2, "/(%.2X) Not Shim Mode"},
    {3, "/(%.2X) Not MPISP Mode"},
    {5, "/(%.2X) Not ISP Mode"},
    {6, "/(%.2X) Card Size Fail"},
    {7, "/(%.2X) Device Flash ID Mismatch with User Select"},
    {8, "/(%.2X) Flash ID Compare Fail"},
    {9, "/(%.2X) Intel FlashID Different"},
    {10, "/(%.2X) Flash CE Layout Fail"},
    {11, "/(%.2X) Not Rom Code Fail"},
    {12, "/(%.2X) Not ISP Code Fail"},
    {13, "/(%.2X) This FW not support Fail"},
    {14, "/(%.2X) Device is not 4CH Fail"},
    {15, "/(%.2X) Device doesn't support 1CH, 3CH or CE Unbalance Fail"},
    {16, "/(%.2X) Allocate Read/Write Buffer Fail"},
    {17, "/(%.2X) Allocate Customized Buffer Fail"},
    {18, "/(%.2X) Open Customized File Fail"},
    {19, "/(%.2X) Allocate Pattern Buffer Fail"},
    {20, "/(%.2X) Write Fail"},
    {21, "/(%.2X) Read Fail"},
    {22, "/(%.2X) Compare Fail"},
    {23, "/(%.2X) Compare N Bytes Fail"},
    {24, "/(%.2X) Modify SN Fail"},
    {25, "/(%.2X) Modify WWN Fail"},
    {26, "/(%.2X) Modify Model Name Fail"},
    {32, "/(%.2X) Read ISP1 Compare Fail"},
    {33, "/(%.2X) Read ISP2 Compare Fail"},
    {34, "/(%.2X) No RDT Info Fail"},
    {35, "/(%.2X) RDT Result Fail"},
    {36, "/(%.2X) Channel or Die Num = 0"},
    {37, "/(%.2X) Download ISP 0 & 1 Fail"},
    {38, "/(%.2X) Download ISP 0 Fail"},
    {39, "/(%.2X) Download ISP 1 Fail"},
    {40, "/(%.2X) Authentication Offset No Value Fail"},
    {41, "/(%.2X) Authentication Offset Value Mismatch"},
    {42, "/(%.2X) PPID Value Mismatch"},
    {43, "/(%.2X) Result Fail, CapTimer = %dms"},
    {48, "/(%.2X) IDTable Mismatch with File"},
    {49, "/(%.2X) Model Name Mismatch"},
    {50, "/(%.2X) Vendor Specific Mismatch"},
    {51, "/(%.2X) SN Mismatch"},
    {52, "/(%.2X) FW Version Mismatch"},
    {53, "/(%.2X-%.2X) CID Mismatch<%s>"},
    {54, "/(%.2X-%.2X) WWN Value Mismatch"},
    {55, "/(%.2X) Dram Size Mismatch"},
    {56, "/(%.2X) Dual Dram Mismatch"},
    {57, "/(%.2X) Dram Vendor Mismatch"},
    {58, "/(%.2X) Dram Clock Mismatch"},
    {64, "/(%.2X) PSID Mismatch"},
    {65, "/(%.2X) MSID Mismatch"},
    {66, "/(%.2X) Disk Size Mismatch"},
    {67, "/(%.2X) Form Factor Mismatch"},
    {68, "/(%.2X) ISP Version Mismatch"},
    {69, "/(%.2X) Pretest Option Mismatch"},
    {70, "/(%.2X) Enable Dram ECC Mismatch"},
    {71, "/(%.2X) Force Dram ECC Mismatch"},
    {72, "/(%.2X) Disk Type Mismatch"},
    {73, "/(%.2X) SN Length Mismatch"},
    {112, "/(%.2X) Flash Mixed Different Grade"},
    {160, "/(%.2X-%d) Get FW status fail"},
    {161, "/(%.2X-%d)"},
    {162, "/(%.2X-%d) Move Code fail"},
    {163, "/(%.2X-%d) Active Shim fail"},
    {164, "/(%.2X-%d) Active Code fail"},
    {165, "/(%.2X-%d)"},
    {166, "/(%.2X-%d) Get pretest Result fail"},
    {168, "/(%.2X-%d)"},
    {169, "/(%.2X-%d) Test Unit Ready fail"},
    {170, "/(%.2X-%d) Read FlashID fail"},
    {171, "/(%.2X-%d) Read IDTable fail"},
    {172, "/(%.2X-%d) Download eFuse key fail"},
    {173, "/(%.2X-%d) Write eFuse key fail"},
    {174, "/(%.2X-%d) Write product flag fail"},
    {175, "/(%.2X-%d) Read Param fail"},
    {176, "/(%.2X-%d) Read Flash fail"},
    {177, "/(%.2X-%d) Read RDT Result fail"},
    {178, "/(%.2X-%d) Find Info Block fail"},
    {179, "/(%.2X-%d) Read Erase Count fail"},
    {180, "/(%.2X-%d) Read System Block Page fail"},
    {181, "/(%.2X-%d) Check ISP Download Status fail"},
    {182, "/(%.2X-%d) Micron/Intel Hard Reset CMD fail"},
    {183, "/(%.2X-%d) Check Intel Flash is L06B or B0KB CMD fail"},
    {184, "/(%.2X-%d) Erase Flash fail"},
    {185, "/(%.2X-%d) Clear Smart fail"},
    {186, "/(%.2X-%d) Get Super Block Bad Number fail"},
    {187, "/(%.2X-%d) Write FW Authentication Offset fail"},
    {188, "/(%.2X-%d) Read Write FW Authentication Status fail"},
    {189, "/(%.2X-%d) Write PPID fail"},
    {190, "/(%.2X-%d) Read PPID fail"},
    {191, "/(%.2X-%d) Check Micron B16 fail"},
    {192, "/(%.2X-%d) Check Intel B16 fail"},
    {193, "/(%.2X-%d) Run Backup Cap Test CMD fail"},
    {194, "/(%.2X-%d) Get Backup Cap Result CMD fail"},
    {197, "/(%.2X-%d) Write PSID/MSID fail"},
    {198, "/(%.2X-%d) Updated PSID/MSID fail"},
    {199, "/(%.2X-%d) Get PSID/MSID fail"},
    {200, "/(%.2X-%d) Modified ID Table fail"},
    {201, "/(%.2X-%d) Get CID fail"},
    {202, "/(%.2X-%d) Not Support TCG fail"},
    {SUB_CC_LBA_COUNT, "/(%.2X) Copy Compare LBA Count Invalid"},
    {SUB_CC_EMPTY_FILE, "/(%.2X) Customized File Empty"},
    {SUB_CC_PATTERN, "/(%.2X) Copy Compare Pattern Invalid"},
    {SUB_RDT_NOT_SELFTEST_FW, "/(%.2X) Drive Not Running RDT Firmware"},
    {SUB_STEP_NOT_AVAILABLE, "/(%.2X) Step not available"},
};

// Taking the array by reference lets the compiler deduce N, so a new row needs no count updated.
// The first match wins: a second row with the same code would never be reached.
template <size_t N>
const char* Find(const CodeText (&table)[N], int code) {
    for (const CodeText& entry : table) {
        if (entry.code == code) return entry.format;
    }
    return nullptr;
}

// The texts are built in parts of at most 511 characters, as the Status cell shows them.
constexpr size_t kPartSize = 512;

}  // namespace

const char* MpStepCodeFormat(int stepCode) {
    const char* format = Find(kStepTexts, stepCode);
    return format != nullptr ? format : kUnknownStep;
}

// Hands the null of a failed search on, unlike the step lookup, which substitutes a text. A caller
// must test for it before printing.
const char* MpSubCodeFormat(int subCode) { return Find(kSubTexts, subCode); }

// For example, step code 0x40 with sub code 162 and error class 3 gives "Download ISP
// Fail(40)/(A2-3) Move Code fail"; the codes appear in hex and the error class in decimal.
std::string FormatTestResult(const ResultTextInput& in) {
    if (in.stepCode == STEP_PASS) {
        std::string text;
        // The order sets the priority: a QC-only run reports QC even when snChangerMode is 1. The
        // SN changer text needs a mode of exactly 1 and initCardWithSNChanger at 0.
        if (in.qcOnly) {
            text = "QC Pass!  ";
        } else if (in.snChangerMode == 1 && in.initCardWithSNChanger == 0) {
            text = "SN Changer Pass!  ";
        } else {
            text = "Pass!  ";
        }
        if (!in.firmwareRevision.empty()) text += "Firmware: " + in.firmwareRevision;
        return text;
    }

    char mainPart[kPartSize];
    const char* stepFormat = MpStepCodeFormat(in.stepCode);
    if (in.stepCode == STEP_CONVERT_INFO || in.stepCode == STEP_CONVERT_INFO_C) {
        snprintf(mainPart, sizeof mainPart, stepFormat, in.stepCode, in.dllResult);
    } else {
        snprintf(mainPart, sizeof mainPart, stepFormat, in.stepCode);
    }

    // Starts empty so that sub code 0, or a code without a text, leaves a valid string that adds
    // nothing to the line.
    char subPart[kPartSize] = "";
    const int sub = in.subCode;
    if (sub == SUB_PRETEST_RESULT) {
        // The engine's text is passed as data through %s, so a percent sign in it is printed and
        // not read as a conversion. snprintf cuts longer text to fit the buffer.
        snprintf(subPart, sizeof subPart, "%s", in.pretestText.c_str());
    } else if (sub == SUB_SIGNED_STATUS) {
        snprintf(subPart, sizeof subPart, "%s", in.signedStatusText.c_str());
    } else if (sub == SUB_CID_MISMATCH) {
        // The format is not tested for null here, so row 53 must stay in kSubTexts. Error class 2
        // with the option name ABC gives "/(35-02) CID Mismatch<ABC>".
        snprintf(subPart, sizeof subPart, MpSubCodeFormat(sub), sub, in.errorClass,
                 in.cidOptionName.c_str());
    } else if (sub == SUB_BACKUP_CAP_RESULT) {
        // Row 43 must stay in the table for the same reason. A timer of 250 gives "/(2B) Result
        // Fail, CapTimer = 250ms".
        snprintf(subPart, sizeof subPart, MpSubCodeFormat(sub), sub,
                 static_cast<int>(in.capTimerMs));
    } else if (const char* format = MpSubCodeFormat(sub); format != nullptr) {
        // The single-number texts ignore the second argument; the "-%d" and "-%.2X" texts
        // print the error class (or the detail number the step stored there).
        snprintf(subPart, sizeof subPart, format, sub, in.errorClass);
    }
    // The detail is joined as a std::string, so the size limit of the two parts does not shorten
    // it. It is added even when the sub part is empty.
    if (!in.failDetail.empty()) return std::string(mainPart) + subPart + ": " + in.failDetail;
    return std::string(mainPart) + subPart;
}
