/*
 * Holds the fixed texts for four separate code spaces and serves them as a raw table, a title, a
 * column heading or a ready-made grid of 256 rows. The caller picks the space with an
 * ErrorCodeTable value, and the same number means different things in each: 0x04 is "Flash CE is
 * not balance" as a main code, "Pretest Has Fail" as another sub code and "Data Base Tag Fail" as
 * a pretest sub code. ErrorCodeRows builds on ErrorCodeTexts, so a new entry in a table reaches
 * the grid without further code. The tables are constant and nothing here changes them after
 * start-up.
 */
#include "results/error_codes.h"

#include <cstdio>

namespace {

// MP_ERROR_CODE (code 0x00 has no text).
const std::vector<ErrorCodeText> kMpErrorCode = {
    {0x01, "Create Debug Log File Fail"},
    {0x02, "Get Device Info Fail"},
    {0x03, "Flash ID Mismatch with Flash Database"},
    {0x04, "Flash CE is not balance"},
    {0x05, "Erase System Block"},
    {0x06, "Clear SMART and Un-Format"},
    {0x07, "Check if Flash Mixed"},
    {0x10, "Force Rom Code Fail"},
    {0x11, "Check RDT Fail"},
    {0x20, "Download Shim Fail"},
    {0x21, "Download MPISP Fail"},
    {0x22, "Check Flash ID Change"},
    {0x23, "Check Intel Flash"},
    {0x24, "Check B16/B17 Flash"},
    {0x30, "Run Pretest Fail"},
    {0x31, "Check Pretest Fail"},
    {0x40, "Download ISP Fail"},
    {0x41, "Program eFuse Fail"},
    {0x42, "Download MPISP Fail"},
    {0x43, "Find INFO Block Fail"},
    {0x44, "Check Download ISP Fail"},
    {0x45, "SN Changer Fail"},
    {0x46, "PSID Changer Fail"},
    {0x50, "Reset CPU Fail"},
    {0x51, "Check ISP Fail"},
    {0x52, "Read ISP Fail"},
    {0x53, "Write PPID Fail"},
    {0x54, "Backup Cap Test Fail"},
    {0x60, "Check Card Size Fail"},
    {0x70, "Copy Test Fail"},
    {0x71, "Clean Copy Test Fail"},
    {0x80, "QC Fail"},
    {0xF0, "Rivten Fail Timeout Fail"},
};

// MP_SUB_ERROR_CODE.
const std::vector<ErrorCodeText> kMpSubErrorCode = {
    {0x01, "Not Rom Code Fail"},
    {0x02, "Not Shim Code Fail"},
    {0x03, "Not MPISP Fail"},
    {0x04, "Pretest Has Fail"},
    {0x05, "Not ISP Code Fail"},
    {0x06, "Verify Card Size Fail"},
    {0x07, "Device Flash ID Mismatch with User Select"},
    {0x08, "Device Flash ID is Changed and Mismatch with User Selection"},
    {0x09, "Intel Flash ID is different with User Selection"},
    {0x0A, "Flash CE has no Balance"},
    {0x0B, "Not ROM CODE"},
    {0x0C, "Not ISP CODE"},
    {0x0D, "This FW Not Support"},
    {0x0E, "Device is not 4CH"},
    {0x0F, "L06B not support 1CH, 3CH or CE Unbalance Fail"},
    {0x10, "Copy Test Allocate Memory Fail"},
    {0x11, "Copy Test Allocate CUSTOMIZE Fail"},
    {0x12, "Copy Test Open CUSTOMIZE File Fail"},
    {0x13, "Copy Test Allocate Write Pattern Fail"},
    {0x14, "Copy Test Write Fail"},
    {0x15, "Copy Test Read Fail"},
    {0x16, "Copy Test Compare Fail"},
    {0x17, "Copy Test Compare N Bytes Fail"},
    {0x20, "Read ISP1 to Compare Fail"},
    {0x21, "Read ISP2 to Compare Fail"},
    {0x22, "No RDT Info Fail"},
    {0x23, "RDT Result Fail"},
    {0x24, "Channel or Die Num = 0 Fail"},
    {0x25, "Download ISP 0 & 1 Fail"},
    {0x26, "Download ISP 0 Fail"},
    {0x27, "Download ISP 1 Fail"},
    {0x28, "Authentication Offset No Value Fail"},
    {0x29, "Authentication Offset Value Mismatch"},
    {0x2A, "PPID Value Mismatch"},
    {0x2B, "Backup Cap Test Result is Fail"},
    {0x30, "QC: IDTable Mismatch with File"},
    {0x31, "QC: Model Name Mismatch"},
    {0x32, "QC: Vendor Specific Mismatch"},
    {0x33, "QC: SN Mismatch"},
    {0x34, "QC: FW Version Mismatch"},
    {0x35, "QC: CID Mismatch"},
    {0x36, "QC: WWN Value Mismatch"},
    {0x37, "QC: Dram Size Mismatch"},
    {0x38, "QC: Dual Dram Mismatch"},
    {0x39, "QC: Dram Vendor Mismatch"},
    {0x3A, "QC: Dram Clock Mismatch"},
    {0x40, "QC: PSID Mismatch"},
    {0x41, "QC: MSID Mismatch"},
    {0x42, "QC: Disk Size Mismatch"},
    {0x43, "QC: Form Factor Mismatch"},
    {0x44, "QC: ISP Version Mismatch"},
    {0x45, "QC: Pretest Option Mismatch"},
    {0x46, "QC: Enable Dram ECC Mismatch"},
    {0x47, "QC: Force Dram ECC Mismatch"},
    {0x48, "QC: Disk Type Mismatch"},
    {0x49, "QC: SN Length Mismatch"},
    {0x70, "Flash Mixed Different Grade"},
    {0xA0, "Read Flash ID CMD Fail"},
    {0xA1, "Force Rom Code CMD Fail"},
    {0xA2, "Move Code CMD Fail"},
    {0xA3, "Run Shim CMD Fail"},
    {0xA4, "Active MPISP CMD Fail"},
    {0xA5, "Do Pretest CMD Fail"},
    {0xA6, "Check Pretest Result Fail"},
    {0xA8, "Reset CPU CMD Fail"},
    {0xA9, "Test Unit Ready CMD Fail"},
    {0xAA, "Read Flash ID CMD Fail"},
    {0xAB, "Read IDTable CMD Fail"},
    {0xAC, "Download eFuse Key Fail"},
    {0xAD, "Write eFuse Key Fail"},
    {0xAE, "Write Product Flag Fail"},
    {0xAF, "Read Para CMD Fail"},
    {0xB0, "Read Flash CMD Fail"},
    {0xB1, "Read RDT Result CMD Fail"},
    {0xB2, "Find Info Block CMD Fail"},
    {0xB3, "Get Erase Count CMD Fail"},
    {0xB4, "Read System Block Page CMD Fail"},
    {0xB5, "Check ISP Download Status CMD Fail"},
    {0xB6, "Micron/Intel Hard Reset CMD Fail"},
    {0xB7, "Check Intel Flash is L06B or B0KB Fail"},
    {0xB8, "Erase Flash Fail"},
    {0xB9, "Clear Smart Fail"},
    {0xBA, "Get Super Block Bad Number Fail"},
    {0xBB, "Write FW Authentication Offset Fail"},
    {0xBC, "Read Write FW Authentication Status Fail"},
    {0xBD, "Write PPID Fail"},
    {0xBE, "Read PPID Fail"},
    {0xBF, "Check Micron B16 Fail"},
    {0xC0, "Check Intel B16 Fail"},
    {0xC1, "Run Backup Cap Test CMD Fail"},
    {0xC2, "Get Backup Cap Test Result CMD Fail"},
};

// PRETEST_SUB_ERROR_CODE.
const std::vector<ErrorCodeText> kPretestSubErrorCode = {
    {0x01, "Dram Training Fail"},
    {0x02, "Dram Miss Compare Fail"},
    {0x03, "Channel Num is 0 Fail"},
    {0x04, "Data Base Tag Fail"},
    {0x05, "Data Base No Bank Fail"},
    {0x06, "Data Base Page Size Fail"},
    {0x07, "Data Base Flash Type Fail"},
    {0x08, "No Plane in Data Base Fail"},
    {0x09, "EnMPModeBut1Plane Fail"},
    {0x0A, "Flash No Sync Fail"},
    {0x0B, "SLC but Program MSB Fail"},
    {0x0C, "Too Much Bank Fail"},
    {0x0D, "No Check defect Bad Rule Fail"},
    {0x0E, "Ecc Level Error Fail"},
    {0x0F, "TrainADJWCmdQHalt Fail"},
    {0x10, "TrainADJRCmdQHalt Fail"},
    {0x11, "TrainADJFail Fail"},
    {0x12, "Dram Too Small Fail"},
    {0x13, "Too Much Bad Fail"},
    {0x14, "No Support IM20nm SLC"},
    {0x15, "Hynix RR Table Fail"},
    {0x16, "Cache0 Too Small Fail"},
    {0x17, "Data Bus Err Ch0 Fail"},
    {0x18, "Data Bus Err Ch1 Fail"},
    {0x19, "Data Bus Err Ch2 Fail"},
    {0x1A, "Data Bus Err Ch3 Fail"},
    {0x1B, "Too Much SLC Bad Fail"},
    {0x1C, "Data Base Page Num Fail"},
    {0x1D, "SLC Block Region Error Fail"},
    {0x1E, "No Info Page Fail"},
    {0x1F, "Dual DRAM MisMatch Fail"},
    {0x20, "Bad Count Over TH Fail"},
    {0x21, "Particular Slot Empty Fail"},
    {0x22, "ECC Engine Error Fail"},
    {0x23, "RAM Test Fail"},
    {0x25, "PP Capacitor Fail"},
    {0x30, "SPI Read Compare Fail"},
    {0x31, "Full Capacity Card Size Fail"},
    {0x40, "Dram ECC Fail"},
    {0x41, "Program Verify Fail"},
    {0x42, "POR Check Info Block Fail"},
    {0x43, "Reliable Pin GPIO25 Fail"},
    {0x44, "Test Write Performance not achieved"},
};

// QC_CID_SUB_ERROR_CODE.
const std::vector<ErrorCodeText> kQcCidSubErrorCode = {
    {0x02, "NCQ"},
    {0x03, "Program Fail Handle"},
    {0x04, "Enable Early Move and Retire"},
    {0x09, "Cache Program"},
    {0x0A, "Return UNC"},
    {0x0B, "Standby Mode"},
    {0x0C, "DIPM"},
    {0x0D, "HIPM"},
    {0x0E, "Partial to Slumber"},
    {0x11, "Output UART"},
    {0x12, "Max SATA Speed"},
    {0x18, "Ignore Erase Fail Status"},
    {0x39, "ATA Write Cache"},
    {0x54, "Thermal Throttling Stage1"},
    {0x55, "Thermal Throttling Stage2"},
    {0x56, "Device Category"},
    {0x57, "Nand PE Cycle"},
    {0x62, "Pyrite"},
    {0x63, "Opalite"},
    {0x67, "AES"},
    {0x68, "Opal"},
    {0x69, "eDrive"},
    {0x6A, "Enable Belvortex Security"},
    {0x6B, "Enable SMART"},
    {0x73, "HW Write Protect"},
    {0x74, "Output Drive Strength"},
    {0x75, "Early Move Threshold"},
    {0x76, "Early Retire Threshold"},
    {0x8A, "Fix Device Temperature"},
    {0x8E, "Set Peak Temperature"},
    {0x8F, "Disable Smart C7"},
    {0x90, "Smart C7 Be 0"},
    {0x91, "Flash Interface Speed"},
    {0x96, "SCT"},
    {0x97, "PHY Event"},
    {0x99, "WWN/WWN16"},
    {0x9B, "Support DEVSLP"},
    {0x9C, "Disable Smart Temperature"},
    {0x9D, "Toggle DASP"},
    {0x9E, "Disable SSC"},
    {0xA1, "Flush Dram as SPOR"},
    {0xA2, "DEVSLP without Slumber"},
    {0xA3, "Read Retry Iteration"},
    {0xA4, "Smart Vendor ID"},
    {0xA5, "SATA TX Pre-emphasis GEN1"},
    {0xA6, "SATA TX Pre-emphasis GEN2"},
    {0xA7, "SATA TX Pre-emphasis GEN3"},
    {0xA8, "SATA TX Amplitude GEN1"},
    {0xA9, "SATA TX Amplitude GEN2"},
    {0xAA, "SATA TX Amplitude GEN3"},
    {0xB2, "Early Retire PE"},
    {0xB3, "SATA PHY RX EQ"},
    {0xB6, "TMP102 Addr90"},
    {0xB7, "TMP10X Addr"},
    {0xC0, "Enable ODT and Diff. Clock"},
    {0xC1, "Force IM Set Feature"},
    {0xC4, "Disable L06B Direct Write"},
    {0xC5, "Enable LED Low Active"},
    {0xCC, "Adjust Temperature +/-"},
    {0xCD, "Adjust Tempeature Value"},
    {0xD0, "SSC Range"},
    {0xD1, "Flash Interface Setting"},
    {0xD2, "Extend Erase Interval"},
    {0xD3, "Smart 0x5 Disable Mark Bad Count"},
    {0xD4, "Smart 0xC4 Reallocation Event Count"},
    {0xD5, "Smart 0xC3 Hardware ECC Recovered"},
    {0xD6, "SLC Cache Size 1.5GB"},
    {0xD7, "SLC Cache Size 3GB"},
    {0xD8, "SLC Cache Size 6GB"},
    {0xDA, "Enable Thermal Throttling"},
    {0xDB, "SLC Cache Size Default"},
    {0xDD, "Flash Interface Setting"},
};

}  // namespace

// Hands out a reference to the table itself, not a copy, and it stays valid until the program
// ends. The tables are vectors filled during start-up, so an initialiser of a global object in
// another source file must not call this: it could run before they are built. The entries are
// sparse, so a position in the vector is not a code: in the main table position 7 holds 0x10,
// since nothing is listed for 0x08 to 0x0F. Callers have to compare the code field or go through
// ErrorCodeRows.
const std::vector<ErrorCodeText>& ErrorCodeTexts(ErrorCodeTable table) {
    switch (table) {
        case ErrorCodeTable::kPretestSub:
            return kPretestSubErrorCode;
        case ErrorCodeTable::kOtherSub:
            return kMpSubErrorCode;
        // Entries here name a configuration item, such as "NCQ" or "DIPM", rather than describing
        // a failure as the other tables mostly do. The title "QC Check CID Sub Error Code" gives
        // them their meaning, so a text shown on its own needs that context.
        case ErrorCodeTable::kCheckCidSub:
            return kQcCidSubErrorCode;
        // Sharing the label with default gives a value outside the four enumerators the main
        // table, so the function has a valid reference to return on every path.
        case ErrorCodeTable::kMain:
        default:
            return kMpErrorCode;
    }
}

// Returns string literals, which the caller must neither free nor modify and may keep for as long
// as it likes. The cases mirror those of ErrorCodeTexts, including the fall back to the main
// table. A new table needs a case in both switches, otherwise its codes would appear under the
// main title or with the main texts.
const char* ErrorCodeTitle(ErrorCodeTable table) {
    switch (table) {
        case ErrorCodeTable::kPretestSub:
            return "Pretest Sub Error Code";
        case ErrorCodeTable::kOtherSub:
            return "Other Sub Error Code";
        case ErrorCodeTable::kCheckCidSub:
            return "QC Check CID Sub Error Code";
        case ErrorCodeTable::kMain:
        default:
            return "Main Error Code";
    }
}

// The three sub code tables share one heading because the title already tells them apart. A
// further sub table needs no change here, since everything other than kMain takes the sub code
// wording.
const char* ErrorCodeColumn(ErrorCodeTable table) {
    return table == ErrorCodeTable::kMain ? "Error Code" : "Sub Error Code";
}

// Gives one row for each value a byte can hold, in numeric order, so that the row index equals the
// code. The first string is the code as text and the second its meaning. Codes without an entry
// keep their row with an empty meaning: for the main table row 0 is "0x00" with no text, and row
// 16 is "0x10" with "Force Rom Code Fail". The result is a fresh copy built on each call, which
// the caller may change freely.
std::vector<std::pair<std::string, std::string>> ErrorCodeRows(ErrorCodeTable table) {
    // Creating all the rows up front leaves both strings of each pair empty. That is what later
    // marks a code without a text, and it lets the texts be stored by index in whatever order the
    // table lists them.
    std::vector<std::pair<std::string, std::string>> rows(256);
    for (int n = 0; n < 256; ++n) {
        // The longest value, "0xFF", takes four characters and a terminator, so eight bytes hold
        // any code from 0 to 255. The two-digit padding keeps the codes equally wide, as in
        // "0x0A".
        char code[8];
        std::snprintf(code, sizeof code, "0x%02X", n);
        rows[n].first = code;
    }
    // The code is used directly as an unchecked index, so a table may only hold codes from 0x00 to
    // 0xFF. The highest one listed now is 0xF0 in the main table. A code entered twice would
    // silently keep the later text. The reverse does happen: one text can stand at two codes, as
    // "Download MPISP Fail" does at 0x21 and 0x42 in the main table, so a row's text cannot be
    // used to find its code.
    for (const ErrorCodeText& e : ErrorCodeTexts(table)) rows[e.code].second = e.text;
    return rows;
}
