/*
 * Turns a job's result code and flags into the text the operator sees, and writes status, result
 * and drive data to the port's row in the list. LegacyResultText sends a nonzero code through
 * FailureText, which first builds the texts that need job details and then searches a table of
 * fixed ones; code 0 walks an ordered list of pass rules. The TY6395Test methods share the job's
 * PortList, its RowIndex and the global column numbers, where a column of 0 or less is not
 * written. ShowPortResult is the one that falls back to a message when there is no list.
 */
#include "legacy/legacy_result.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "device/run_globals.h"
#include "platform/message_sink.h"
#include "platform/ui_bridge.h"

// The text is cut at the buffer size, and the returned string ends at the first zero byte, so a
// zero passed for a %c shortens it.
std::string LegacyText(const char* fmt, ...) {
    char buf[512];
    va_list args;
    va_start(args, fmt);
    vsnprintf(buf, sizeof(buf), fmt, args);
    va_end(args);
    return buf;
}

namespace {

// The text is used as a format at run time, out of reach of the compiler's format check, so an
// entry needs exactly one conversion that takes an int. The ranges do not overlap, so their order
// does not matter.
struct CodeText {
    int first, last;   // a range of codes sharing one text
    const char* text;  // takes the code as its one "%.2X"
};

// Codes whose text is the code in a fixed frame. Codes with an appended detail are built below.
constexpr CodeText kCodeTexts[] = {
    {0x01, 0x01, "Device Initial Fail(%.2X)"},
    {0x02, 0x02, "Read FlashID Fail(%.2X)"},
    {0x03, 0x03, "Compare Flash Fail(%.2X)"},
    {0x04, 0x04, "Flash Connect Fail(%.2X)"},
    {0x05, 0x05, "Flash Management Fail(%.2X)"},
    {0x06, 0x06, "SWAP ISP Fail(%.2X)"},
    {0x09, 0x09, "Read ID Table Fail(%.2X)"},
    {0x0A, 0x0A, "Read Parameter Info Fail(%.2X)"},
    {0x0D, 0x0D, "Firmware version mismatch(%.2X)"},
    {0x10, 0x11, "Prescan Fail(%.2X)"},
    {0x12, 0x12, "Check Prescan Fail(%.2X)"},
    {0x13, 0x13, "Update Tester Fail(%.2X)"},
    {0x14, 0x14, "Update Tester SD Fail(%.2X)"},
    {0x15, 0x15, "Clear S.M.A.R.T. and UnFormat Fail(%.2X)"},
    {0x17, 0x17, "Erase System Block Fail(%.2X)"},
    {0x18, 0x18, "Not ISP mode(%.2X)"},
    {0x19, 0x19, "Force ROM Code Fail(%.2X)"},
    {0x30, 0x30, "PreTest Fail(%.2X)"},
    {0x32, 0x34, "Check PreTest Fail(%.2X)"},
    {0x35, 0x35, "Download SATA Link ISP  Fail(%.2X)"},
    {0x36, 0x36, "Download MPISP  Fail(%.2X)"},
    {0x37, 0x37, "DRAMSET  Fail(%.2X)"},
    {0x39, 0x39, "RestoreBad Fail(%.2X)"},
    {0x3A, 0x3A, "Get Bad Block Table Fail(%.2X)"},
    {0x3B, 0x3B, "Force ROM code Fail(%.2X)"},
    {0x3C, 0x3C, "SPIROM read compare/download Fail(%.2X)"},
    {0x40, 0x40, "Write CID Fail(%.2X)"},
    {0x41, 0x47, "Download ISP Fail(%.2X)"},
    {0x48, 0x48, "Update ISP SN Fail(%.2X)"},
    {0x50, 0x50, "Run ISP Fail(%.2X)"},
    {0x51, 0x51, "Reset Fail(%.2X)"},
    {0x52, 0x56, "Check ISP Fail(%.2X)"},
    {0x57, 0x57, "Read Flash ID Retry Fail(%.2X)"},
    {0x58, 0x58, "SCSI CMD TestUnitReady Fail(%.2X)"},
    {0x60, 0x60, "Check Size Fail(%.2X)"},
    {0x70, 0x70, "Write IDTable Fail(%.2X)"},
    {0x71, 0x71, "Check IDTable Fail(%.2X)"},
    {0x72, 0x72, "Check S/N Fail(%.2X)"},
    {0x74, 0x74, "SAVE RDT File Fail(%.2X)"},
    {0x75, 0x75, "Check LTS Fail(%.2X)"},
    {0x76, 0x76, "SAVE LTS File Fail(%.2X)"},
    {0x77, 0x77, "SAVE LOG File Fail(%.2X)"},
    {0x78, 0x78, "RDT Info not exist(%.2X)"},
    {0x79, 0x79, "Modify S/N Fail(%.2X)"},
    {0x7A, 0x7A, "Keep ID Table Fail(%.2X)"},
    {0x7B, 0x7B, "Dump Original Bad to file Fail(%.2X)"},
    {0x7D, 0x7D, "Write IDTable WWN Fail(%.2X)"},
    {0x7E, 0x7E, "RDT Reuslt is fail(%.2X)"},
    {0x7F, 0x7F, "Dump Total RUN Time Bad Fail(%.2X)"},
    {0x80, 0x80, "CopyCompare Fail(%.2X)"},
    {0x81, 0x81, "LTS Info no exist(%.2X)"},
    {0x82, 0x82, "RDT Config fail(%.2X)"},
    {0x83, 0x83, "RDT NEWBad TH1 fail(%.2X)"},
    {0x84, 0x84, "RDT NEWBad TH2 fail(%.2X)"},
    {0x85, 0x85, "RDT Summation Bad TH1 fail(%.2X)"},
    {0x86, 0x86, "RDT Summation Bad TH2 fail(%.2X)"},
    {0x88, 0x88, "Read LTS Info fail(%.2X)"},
    {0x89, 0x89, "Check RDT Fail Count fail(%.2X)"},
    {0x90, 0x90, "Timeout Fail(%.2X)"},
    {0x91, 0x91, "P21 not Pull high when AES enable(%.2X)"},
    {0x98, 0x98, "Create 'TY7296MLC.log' file Fail(%.2X)"},
    {0x99, 0x99, "Write Log to Disk Fail(%.2X)"},
    {0x9B, 0x9B, "Not ISP Code Fail(%.2X)"},
    {0x9E, 0x9E, "Erase ISP fail(%.2X)"},
    {0xA0, 0xA0, "Erase ISP block Fail(%.2X)"},
    {0xA1, 0xA1, "Erase Info block Fail(%.2X)"},
    {0xA3, 0xA3, "Swap ID Table Fail(%.2X)"},
    {0xA6, 0xA6, "Format Fail(%.2X)"},
    {0xA7, 0xA7, "Trim Device Fail(%.2X)"},
    {0xA8, 0xA8, "Send Standby to Device Fail(%.2X)"},
    {0xBE, 0xBF, "Unknown Fail(%.2X)"},
    {0xC1, 0xC1, "Unknown Fail(%.2X)"},
    {0xC8, 0xC8, "SCSIWrite Fail(%.2X)"},
    {0xD1, 0xD1, "QC Check ISP1 block Fail(%.2X)"},
    {0xD2, 0xD2, "QC Check ISP2 block Fail(%.2X)"},
    {0xD5, 0xD5, "QC Check File System Fail(%.2X)"},
    {0xD7, 0xD7, "QC Form Factor Fail(%.2X)"},
    {0xD8, 0xD8, "QC Max Interleave Fail(%.2X)"},
    {0xD9, 0xD9, "QC Spare Ratio Fail(%.2X)"},
    {0xDA, 0xDA, "QC SN Length Fail(%.2X)"},
    {0xDC, 0xDC, "QC ID Table Fail(%.2X)"},
    {0xDD, 0xDD, "QC ADJ Training Fail(%.2X)"},
    {0xDE, 0xDE, "QC Check New BAD Fail(%.2X)"},
    {0xDF, 0xDF, "QC Check Initial BAD Fail(%.2X)"},
    {0xE0, 0xE0, "QC EQA S/N Fail(%.2X)"},
    {0xE1, 0xE1, "QC EQA Model name Fail(%.2X)"},
    {0xE2, 0xE2, "QC EQA Firmware Version Fail(%.2X)"},
    {0xE3, 0xE3, "QC Check I2C Fail(%.2X)"},
    {0xE4, 0xE4, "QC Check Production String Fail(%.2X)"},
    {0xE5, 0xE5, "QC Minimum Spare block Fail(%.2X)"},
    {0xE6, 0xE6, "QC Flash Management again Fail(%.2X)"},
    {0xE7, 0xE7, "QC Check First 50MB Fail(%.2X)"},
};

// The channel/CE entries over the pretest threshold, channels outer and CEs inner.
std::string ChannelCeList(const TY6395Job& job, const char* entryFormat) {
    // The flags are stored with the CE as the outer index, while the list runs by channel. Flag 10
    // is CE 1, channel 2, and prints as "2/1,". The entry format must take the channel first, and
    // the comma after the last entry stays.
    std::string s;
    for (int ch = 0; ch < 8; ++ch)
        for (int ce = 0; ce < 8; ++ce)
            if (job.PretestBadOverTH[ce * 8 + ch]) s += LegacyText(entryFormat, ch, ce);
    return s;
}

// Sub codes without a detail give an empty string, so the caller can append the result without a
// test. The texts bring their own leading space.
const char* ShimDetail(int sub) {
    switch (sub) {
        case 1:
        case 2:
            return " Write Code Fail";
        case 3:
            return " Jump Code Fail";
        case 4:
            return " Read FlashID Fail";
        case 5:
            return " It's not Shim state";
        default:
            return "";
    }
}

// Like the two functions after it, this reads ErrorReason and brings its own " / " separator; an
// unlisted reason adds nothing to the text.
const char* RdtReason(int reason) {
    switch (reason) {
        case 0x02:
            return " / Read Flash ID fail";
        case 0x20:
            return " / RDT Test Unfinish";
        case 0x36:
            return " / Download MPISP fail";
        case 0x87:
            return " / Read RDT Result Fail";
        case 0x8A:
            return " / Get Original Bad Count from Block0 fail";
        default:
            return "";
    }
}

const char* DumpReason(int reason) {
    switch (reason) {
        case 0x0A:
            return " / Read Parameter Info fail";
        case 0x0C:
            return " / Read strong table fail";
        case 0x9C:
            return " / Allocate memory fail";
        default:
            return "";
    }
}

const char* UpdateReason(int reason) {
    switch (reason) {
        case 0x25:
            return " / PageNum exceed 129";
        case 0x26:
            return " / Strong pages too few";
        case 0x9C:
            return " / Allocate memory fail";
        default:
            return "";
    }
}

// The failure text of a code that has one; empty for codes without a text.
std::string FailureText(const TY6395Job& job, int code) {
    // These cases come before the table search, so a table entry for one of their codes would
    // never be used.
    switch (code) {
        case 0x31:
            // The detail text is joined without a separator, so it has to bring its own.
            return LegacyText("Chk PreTest Fail(%.2X)", code) + job.FailDetailText;
        case 0x38:
            // This text names the channels and CEs over the threshold instead of showing the code.
            return "Pretest Bad exceeds TH, CH/CE:" + ChannelCeList(job, " %d/%d,");
        case 0x3D:
            // Sub code 3 gives "Download Shim FW Fail(3D)/(03) Jump Code Fail".
            return LegacyText("Download Shim FW Fail(%.2X)/(%.2X)", code, job.SubErrorCode) +
                   ShimDetail(job.SubErrorCode);
        case 0x73:
            return LegacyText("Check RDT Fail(%.2X)", code) + RdtReason(job.ErrorReason);
        case 0x9D:
            return LegacyText("Dump ISP fail(%.2X)", code) + DumpReason(job.ErrorReason);
        case 0x9F:
            return LegacyText("Update ISP fail(%.2X)", code) + UpdateReason(job.ErrorReason);
        case 0xA2:
            // With DramNotROM at 1 the whole text is replaced and the code is not shown.
            return job.DramNotROM == 1 ? "It's not ROM code mode when DRAM testing!"
                                       : LegacyText("DRAM TEST Fail(%.2X)", code);
        case 0xD0:
            // The second number appears only when a QC code is set: 12h gives "QC Fail(D0)/(12)",
            // and 0 gives "QC Fail(D0)". Code D3h below shows it even when it is 0.
            return LegacyText("QC Fail(%.2X)", code) +
                   (job.QCErrorCode ? LegacyText("/(%.2X)", job.QCErrorCode) : std::string());
        case 0xD3:
            return LegacyText("QC Check CID Fail(%.2X)/(%.2X)", code, job.QCErrorCode);
        default:
            break;
    }
    // The actual code is printed, not the start of its range, so 33h reads "Check PreTest
    // Fail(33)".
    for (const CodeText& e : kCodeTexts)
        if (code >= e.first && code <= e.last) return LegacyText(e.text, code);
    // Empty is the signal for LegacyResultText to try the job flags and then the general text.
    return "";
}

}  // namespace

// Not a pure lookup: the job is changed when the QC pass text is built, so a second call with code
// 0 can return a different text.
std::string LegacyResultText(TY6395Job* job, int code) {
    // Only the low byte selects the text, so 138h is read as 38h.
    code &= 0xFF;
    if (code != 0) {
        std::string text = FailureText(*job, code);
        if (!text.empty()) return text;
        // The job kind is consulted only for codes without a text of their own; code 15h, for
        // example, keeps its table text even in a clear job.
        if (job->ClearSMARTJob) return "Clear Fail!";
        if (job->ForceROMJob) return "Force ROM Code Fail!";
        if (job->EraseSystemBlockJob) return "Erase SysBlock Fail!";
        // A code the table has no text for still reads as a failure and names itself.
        return LegacyText("Unknown Fail(%.2X)", code);
    }
    const char* fw = job->FirmwareRevisionText;
    // The first matching rule wins, so the order is part of the result: a job with both
    // UpdateISPJob and QCPassed set reports the update and leaves QCPassed set.
    if (job->UpdateISPJob) return "Update Success!";
    if (job->TesterUpdateMode)
        return LegacyText("Update Tester Pass FW:%c%c%c%c%c%c%c%c%c%c", fw[0], fw[1], fw[2], fw[3],
                          fw[4], fw[5], fw[6], fw[7], fw[8], fw[9]);
    if (job->DramTestPassed == 1) return "DRAM TEST Pass!";
    if (job->QCPassed) {
        // The flag is used up here, which keeps it from naming a later result of the same job
        // record.
        job->QCPassed = 0;
        return "QC Pass!";
    }
    if (job->ClearSMARTJob) return "Clear Success!";
    if (job->ForceROMJob) return "Force ROM Code Success!";
    if (job->EraseSystemBlockJob) return "Erase SysBlock Success!";
    // Threshold entries are reported on code 0 as well, but only after all the job-specific pass
    // texts above.
    if (job->PretestBadExceeded)
        return "Pret Bad exceeds TH,CH/CE:" + ChannelCeList(*job, "%d/%d,");
    // The revision is shown only when its first character lies between '0' and 'Z' in ASCII, which
    // takes in digits and capitals but leaves out a zero byte or a space; such a field gives the
    // plain pass text.
    if (fw[0] >= '0' && fw[0] <= 'Z')
        return LegacyText("Pass    Firmware: %c%c%c%c%c%c%c%c", fw[0], fw[1], fw[2], fw[3], fw[4],
                          fw[5], fw[6], fw[7]);
    return "Pass! ";
}

int TY6395Test::SetPortStatus(const char* text) {
    // StatusText is updated even when there is no list or the column is hidden. Going through "%s"
    // keeps percent signs in the text literal, and a text that is too long is cut, so the list
    // shows the same cut copy.
    snprintf(Job.StatusText, sizeof(Job.StatusText), "%s", text);
    const int column = g_ListColumnIndex[COL_STATUS];
    if (column > 0 && Job.PortList) {
        Job.PortList->SetCellTextColor(BLACK, Job.RowIndex, column);
        Job.PortList->SetCellText(Job.RowIndex, column, Job.StatusText);
    }
    return 1;
}

// Builds the text once, even when the status column is hidden, because building it may clear
// QCPassed. StatusText is left alone, and the second parameter is not used.
int TY6395Test::ShowPortResult(int errorCode, int) {
    std::string text = LegacyResultText(&Job, errorCode);
    // Without a list the text goes out as a message together with the row number, and the DRAM
    // details below are not added.
    if (!Job.PortList) {
        mp::ShowMessage(
            LegacyText("DiskIdx[%d] , Error String is :%s\r\n", Job.RowIndex, text.c_str()), "");
        return 1;
    }
    // The DRAM detail is appended whatever the code is, so it can also follow a pass text.
    if (Job.DramFailKind == 1) text += ",DRAM Training Fail";
    if (Job.DramFailKind == 2) text += ",DRAM Miss Compare";
    const int column = g_ListColumnIndex[COL_STATUS];
    if (column > 0) {
        // The colour depends on errorCode as passed in: red for any nonzero value, blue for 0.
        Job.PortList->SetCellTextColor(errorCode ? RED : BLUE, Job.RowIndex, column);
        Job.PortList->SetCellText(Job.RowIndex, column, text);
    }
    return 1;
}

int TY6395Test::ShowPortColumns() {
    mp::PortListSink* list = Job.PortList;
    // Having no list is not an error for this method; there is simply nothing to fill.
    if (!list) return 1;
    // 2048 sectors of 512 bytes make one MB of 1048576 bytes, so 4194304 sectors show as "2048
    // MB"; a remainder is dropped.
    if (g_ListColumnIndex[COL_CAPACITY] > 0)
        list->SetCellText(Job.RowIndex, g_ListColumnIndex[COL_CAPACITY],
                          LegacyText("%d MB", Job.CapacitySectors / 2048));
    if (g_ListColumnIndex[COL_SERIAL] > 0) {
        char serial[sizeof(Job.SerialNumber)];
        // The precision stops the read one byte before the end of SerialNumber, so a field filled
        // without a terminator is not read past its end.
        snprintf(serial, sizeof(serial), "%.*s", int(sizeof(serial) - 1), Job.SerialNumber);
        list->SetCellText(Job.RowIndex, g_ListColumnIndex[COL_SERIAL], serial);
    }
    if (g_ListColumnIndex[COL_BADBLOCK] > 0)
        list->SetCellText(Job.RowIndex, g_ListColumnIndex[COL_BADBLOCK],
                          LegacyText("%d", Job.BadBlockCount));
    return 1;
}
