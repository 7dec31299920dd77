/*
 * Builds the text that explains the result of one device row: a step line chosen by the main code,
 * an error line chosen by the sub code, and then an analysis section that the sub code selects.
 * The sections that need device data go through WithDrive, whose callback does the reads and
 * appends its own message when one fails. The longer sections copy the data out first and format
 * it after the access has ended. The pretest tables turn logical channels and CEs into physical
 * ones through channelMap and ceMap, so ReadChannelCeMap has to succeed before they are printed.
 * The configuration path has to be set beforehand as well, because the die grade layout and the
 * write speed requirement depend on it.
 */
#include "results/device_detail.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <vector>

#include "app/run_settings.h"
#include "device/device_tables.h"
#include "device/flash_info.h"
#include "device/run_globals.h"
#include "device/switch_block.h"
#include "device/utilities.h"
#include "device/vendor_commands.h"
#include "engine/too_much_bad.h"
#include "platform/paths.h"
#include "platform/profile.h"

namespace {

constexpr const char* kOpenFail = "Open handle fail. \r\nCan't analysis error condition.";
constexpr const char* kFlashIdFail = "Read FlashID fail. \r\nCan't analysis error condition.";
constexpr const char* kDramFail =
    "Fail to read DRAM Data. \r\nCan't more analysis error condition.";

// The controller RAM that holds the enabled physical channels (byte 24) and CEs (byte 25).
constexpr uint32_t kChannelCeConfigAddress = 0x10000000;
// The largest failure record: the 256 KB bad-plane bitmap of failure 13h.
constexpr int kRecordBytes = 256 * 1024;
constexpr int kRecordBlocks = kRecordBytes / kBadPlaneMapBytesPerBlock;  // 8192
// ReadDeviceMemoryChunked asks for no more than this in one command. 128 sectors are 64 KB, so the
// 512-sector record of failure 13h takes four reads.
constexpr int kMaxPieceSectors = 128;

// printf onto the report.
void Add(std::string* report, const char* format, ...) __attribute__((format(printf, 2, 3)));
void Add(std::string* report, const char* format, ...) {
    char line[512];
    va_list args;
    va_start(args, format);
    // vsnprintf returns the length the whole text needed, which may exceed what was stored. The
    // append below is therefore capped at 511 bytes, so a longer line is cut, and a negative
    // result adds nothing.
    const int n = std::vsnprintf(line, sizeof line, format, args);
    va_end(args);
    if (n > 0) report->append(line, std::min<size_t>(static_cast<size_t>(n), sizeof line - 1));
}

// A map entry as a signed number: FFh (no such channel or CE) prints -1, as does a logical
// number beyond the map.
int Mapped(const uint8_t* map, int size, int logical) {
    if (logical < 0 || logical >= size) return -1;
    // With the map 01 03 FF FF, logical 1 gives 3 and logical 2 gives -1.
    return static_cast<signed char>(map[logical]);
}

// Reads a big-endian word, so the bytes 10 00 02 00 give 0x10000200. The first byte is widened
// before its shift because a value of 80h or more moved up by 24 bits does not fit a signed int;
// the other three fit.
uint32_t Be32(const uint8_t* p) {
    return static_cast<uint32_t>(p[0]) << 24 | p[1] << 16 | p[2] << 8 | p[3];
}

// The text is itself a printf format and has to hold exactly one integer conversion, which
// receives the code.
struct StepLine {
    int code;
    const char* text;
};
// DetailStepLine scans this table from the top, so the order is free (42h sits beside 21h), but of
// two entries with the same code only the first would be used.
constexpr StepLine kStepLines[] = {
    {0x02, "STEP : Get Device Info  (0x%02X)\r\n"},
    {0x03, "STEP : Compare Device Flash ID with Database  (0x%02X)\r\n"},
    {0x04, "STEP : Check Flash is Balance or not  (0x%02X)\r\n"},
    {0x05, "STEP : Erase System Block  (0x%02X)\r\n"},
    {0x06, "STEP : Clear Smart and Un-format  (0x%02X)\r\n"},
    {0x07, "STEP : Check if Flash Mixed  (0x%02X)\r\n"},
    {0x10, "STEP : Force Rom Code  (0x%02X)\r\n"},
    {0x11, "STEP : Check RDT content  (0x%02X)\r\n"},
    {0x20, "STEP : Download Shim  (0x%02X)\r\n"},
    {0x21, "STEP : Download MPISP  (0x%02X)\r\n"},
    {0x42, "STEP : Download MPISP  (0x%02X)\r\n"},
    {0x22, "STEP : Check if Flash ID is Changed  (0x%02X)\r\n"},
    {0x23, "STEP : Check Intel Flash is L06B or B0KB  (0x%02X)\r\n"},
    {0x24, "STEP : Check B16/B17 Flash is the same grade  (0x%02X)\r\n"},
    {0x25, "STEP : Authentication Unlock  (0x%02X)\r\n"},
    {0x26, "STEP : Download DramSet  (0x%02X)\r\n"},
    {0x30, "STEP : Pretest Procedure  (0x%02X)\r\n"},
    {0x31, "STEP : Pretest Procedure  (0x%02X)\r\n"},
    {0x40, "STEP : Download ISP  (0x%02X)\r\n"},
    {0x41, "STEP : Progream eFuse  (0x%02X)\r\n"},
    {0x44, "STEP : Check Download ISP Success  (0x%02X)\r\n"},
    {0x45, "STEP : SN Changer  (0x%02X)\r\n"},
    {0x46, "STEP : PSID Changer  (0x%02X)\r\n"},
    {0x50, "STEP : Reset device  (0x%02X)\r\n"},
    {0x51, "STEP : Check ISP mode  (0x%02X)\r\n"},
    {0x52, "STEP : Read ISP back to Compare  (0x%02X)\r\n"},
    {0x53, "STEP : Write PPID  (0x%02X)\r\n"},
    {0x54, "STEP : Backup Cap Test  (0x%02X)\r\n"},
    {0x60, "STEP : Verify Disksize  (0x%02X)\r\n"},
    {0x70, "STEP : Copy Compare Procedure  (0x%02X)\r\n"},
    {0x71, "STEP : Clean Copy Compare Procedure  (0x%02X)\r\n"},
    {0x80, "STEP : QC Procedure  (0x%02X)\r\n"},
    {0xF0, "Case : Rivten TimeOut Setting  (0x%02X)\r\n"},
};

// Shared by two tables that use the text differently. Entries of kErrorTexts are plain text
// printed through %s, while entries of kPretestTexts are printf formats that take the code.
struct ErrorText {
    int code;
    const char* text;
};
// A text here also decides which analysis runs. A code without an entry, such as 2Ch, makes
// AppendErrorText print the total bad-block tables instead of an error line, so adding an entry
// for it takes those tables away.
constexpr ErrorText kErrorTexts[] = {
    {0x01, "Not RomCode Mode"},
    {0x02, "Not Shim Mode"},
    {0x03, "Not MPISP Mode"},
    {0x04, "Find error from DRAM data"},
    {0x05, "Not ISP Mode"},
    {0x06, "Check CardSize Mismatch"},
    {0x07, "Device Flash ID Mismatch with User Select"},
    {0x08, "Device Flash ID is Changed and Mismatch with User Selection"},
    {0x09, "Intel Flash ID is Different with User Selection"},
    {0x0A, "Flash CE has no Balance!Please Check Flash ID Layout"},
    {0x0B, "Device is not rom code"},
    {0x0C, "Device is not ISP code"},
    {0x0D, "This FW not support"},
    {0x0E, "Device is not 4CH!Please Check Flash ID Layout"},
    {0x0F, "Device doesn't support 1CH, 3CH or CE Unbalance!Please Check Flash ID Layout"},
    {0x10, "Copy Compare Allocate Read/Write Buffer Fail"},
    {0x11, "Copy Compare Allocate Customized Buffer Fail"},
    {0x12, "Copy Compare Open Customized File Fail"},
    {0x13, "Copy Compare Allocate Pattern Buffer Fail"},
    {0x14, "Copy Compare Write Fail"},
    {0x15, "Copy Compare Read Fail"},
    {0x16, "Copy Compare Compare Fail"},
    {0x17, "Copy Compare N Bytes Fail"},
    {0x20, "Read ISP1 to compare has mismatch"},
    {0x21, "Read ISP2 to compare has mismatch"},
    {0x22, "No RDT Info Block"},
    {0x23, "RDT Result Fail"},
    {0x24, "Channel or Die Num = 0"},
    {0x25, "Download ISP 0 & 1 Fail"},
    {0x26, "Download ISP 0 Fail"},
    {0x27, "Download ISP 1 Fail"},
    {0x28, "Authentication Offset No Value Fail"},
    {0x29, "Authentication Offset Value Mismatch"},
    {0x2A, "PPID Value Mismatch"},
    {0x2B, "Backup Cap Test Result is Fail"},
    {0x2D, "Unlock State is Not Requested State"},
    {0x30, "IDTable Mismatch with File"},
    {0x31, "Model Name Mismatch"},
    {0x32, "Vendor Specific Mismatch"},
    {0x33, "SN Mismatch"},
    {0x34, "FW Version Mismatch"},
    {0x35, "CID Mismatch"},
    {0x36, "WWN Value Mismatch"},
    {0x37, "Dram Size Mismatch"},
    {0x38, "Dual Dram Mismatch"},
    {0x39, "Dram Vendor Mismatch"},
    {0x3A, "Dram Clock Mismatch"},
    {0x40, "PSID Mismatch"},
    {0x41, "MSID Mismatch"},
    {0x42, "Disk Size Mismatch"},
    {0x43, "Form Factor Mismatch"},
    {0x44, "ISP Version Mismatch"},
    {0x45, "Pretest Option Mismatch"},
    {0x46, "Enable Dram ECC Mismatch"},
    {0x47, "Force Dram ECC Mismatch"},
    {0x48, "Disk Type Mismatch"},
    {0x49, "SN Length Mismatch"},
    {0x70, "Flash Mixed Different Grade"},
    {0xA0, "Get FW Status Fail"},
    {0xA2, "Move Code Fail"},
    {0xA3, "Active Shim Fail"},
    {0xA4, "Active Code Fail"},
    {0xA5, "Get pretest Result Fail"},
    {0xA8, "Reset CPU Fail"},
    {0xA9, "Test Unit Ready Fail"},
    {0xAA, "Read FlashID CMD Fail"},
    {0xAB, "Read IDTable Fail"},
    {0xAC, "Download eFuse key Fail"},
    {0xAD, "Write eFuse key Fail"},
    {0xAE, "Write product flag Fail"},
    {0xAF, "Read Parameter Fail"},
    {0xB0, "Read Flash Fail"},
    {0xB1, "Read RDT Result Fail"},
    {0xB2, "Find Info Block Fail"},
    {0xB3, "Read Erase Count Fail"},
    {0xB4, "Read System Block Page Fail"},
    {0xB5, "Check ISP Download Status Fail"},
    {0xB6, "Micron/Intel Hard Reset Fail"},
    {0xB7, "Check Intel Flash  Fail"},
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
    {0xC2, "Get Backup Cap Result CMD Fail"},
    {0xC3, "Get Challenge Data CMD Fail"},
    {0xC4, "Authentication Unlock CMD Fail"},
};
// Stops the build when an entry is added or lost without the count being changed with it.
static_assert(std::size(kErrorTexts) == 92, "the sub-code table holds 92 texts");

// Each text is used as a format with the failure code as its one argument. The texts of 0Fh and
// 10h have no line break because AppendPretestAnalysis continues the same line with the channel
// and CE.
constexpr ErrorText kPretestTexts[] = {
    {0x01, "(0x%02X) : DRAM Training Fail! \r\n\r\n"},
    {0x02, "(0x%02X) : DRAM Miss Compare! \r\n\r\n"},
    {0x03, "(0x%02X) : Zero Channel Number! \r\n\r\n"},
    {0x04, "(0x%02X) : Database Tag Fail! \r\n\r\n"},
    {0x05, "(0x%02X) : Database No Bank! \r\n\r\n"},
    {0x06, "(0x%02X) : Database Page Size Fail! \r\n\r\n"},
    {0x07, "(0x%02X) : Database Flash Type Fail! \r\n\r\n"},
    {0x08, "(0x%02X) : No Plane In Database! \r\n\r\n"},
    {0x09, "(0x%02X) : EnMPModeBut1Plane! \r\n\r\n"},
    {0x0A, "(0x%02X) : Flash No Sync! \r\n\r\n"},
    {0x0B, "(0x%02X) : SLC But Program MSB! \r\n\r\n"},
    {0x0C, "(0x%02X) : Too Much Bank! \r\n\r\n"},
    {0x0D, "(0x%02X) : No check Defect Bad Rule! \r\n\r\n"},
    {0x0E, "(0x%02X) : ECC Level Error! \r\n\r\n"},
    {0x0F, "(0x%02X) : TrainADJ WCmdQHalt fail."},
    {0x10, "(0x%02X) : TrainADJ RCmdQHalt fail."},
    {0x11, "(0x%02X) : TrainADJ Fail! \r\n\r\n"},
    {0x12, "(0x%02X) : DRAM size is not enough! \r\n\r\n"},
    {0x13, "(0x%02X) : Too Much Bad! \r\n\r\n"},
    {0x14, "(0x%02X) : IM N.F. Not Support SLC mode. \r\n\r\n"},
    {0x15, "(0x%02X) : Hynix Read Retry Table Fail. \r\n\r\n"},
    {0x16, "(0x%02X) : Cache0 Too Small. \r\n\r\n"},
    {0x17, "(0x%02X) : Data bus Error at Ch0. \r\n\r\n"},
    {0x18, "(0x%02X) : Data bus Error at Ch1. \r\n\r\n"},
    {0x19, "(0x%02X) : Data bus Error at Ch2. \r\n\r\n"},
    {0x1A, "(0x%02X) : Data bus Error at Ch3. \r\n\r\n"},
    {0x1B, "(0x%02X) : Too Much SLC Bad. \r\n\r\n"},
    {0x1C, "(0x%02X) : Database Page Num = 0. \r\n\r\n"},
    {0x1D, "(0x%02X) : SLC Block Region Error. \r\n\r\n"},
    {0x1E, "(0x%02X) : No Info Page. \r\n\r\n"},
    {0x1F, "(0x%02X) : Dual Dram Mismatch. \r\n\r\n"},
    {0x20, "(0x%02X) : Pretest Bad exceeds TH. \r\n\r\n"},
    {0x21, "(0x%02X) : Particular Slot Empty. \r\n\r\n"},
    {0x22, "(0x%02X) : ECC Engine Error. \r\n\r\n"},
    {0x23, "(0x%02X) : RAM Test Fail. \r\n\r\n"},
    {0x25, "(0x%02X) : PP Capacitor is failed. \r\n\r\n"},
    {0x30, "(0x%02X) : SPI Read Compare Fail. \r\n\r\n"},
    {0x31, "(0x%02X) : Full Capacity Card Size Fail. \r\n\r\n"},
    {0x40, "(0x%02X) : Dram ECC Fail. \r\n\r\n"},
    {0x41, "(0x%02X) : Program Verify Fail. \r\n\r\n"},
    {0x42, "(0x%02X) : POR Check Info Block Fail. \r\n\r\n"},
    {0x43, "(0x%02X) : Reliable Pin GPIO25 Fail. \r\n\r\n"},
    {0x44, "(0x%02X) : Test Write Performance not achieved! \r\n\r\n"},
};
static_assert(std::size(kPretestTexts) == 43, "the pretest table holds 43 texts");

// A linear search that returns the first match, or nullptr when the code has no text; the callers
// have to test for that.
const char* Lookup(const ErrorText* table, size_t size, int code) {
    for (size_t i = 0; i < size; ++i)
        if (table[i].code == code) return table[i].text;
    return nullptr;
}

// One physical table of channels 0..3 by CEs 0..7, as the total bad-block analysis prints it.
void AddChannelTable(std::string* report, const bool present[4][8], const int cell[4][8]) {
    // The rows are CEs and the columns are channels, while both arrays are indexed by channel
    // first. A position without a die prints dashes, which keeps it apart from a die with zero bad
    // blocks.
    for (int e = 0; e < 8; ++e) {
        Add(report, "CE%d    ", e);
        for (int c = 0; c < 4; ++c) {
            if (present[c][e])
                Add(report, "%03d   ", cell[c][e]);
            else
                report->append("---    ");
        }
        report->append("\r\n");
    }
}

constexpr uint8_t kMarkNote[] = {0xA1, 0xB0};  // the reference mark of the notes

// Takes the first byte of a flash ID entry. AppendDieGradeAnalysis picks its read command by these
// same three values, so a maker added here needs a branch there too.
bool IsDieMaker(uint8_t maker) { return maker == 0x89 || maker == 0x2C || maker == 0xB5; }

// The CE comes before the channel here, the reverse of the channel-first arrays used in most of
// the tables.
const uint8_t* IdEntry(const uint8_t* reply, int ce, int channel) {
    return ReplyFlashIdEntry(reply, ce, channel);
}

}  // namespace

// Formats the matching table text with the code itself, so 0x40 ends its line with (0x40).
std::string DetailStepLine(int mainCode) {
    for (const StepLine& s : kStepLines) {
        if (s.code != mainCode) continue;
        std::string line;
        Add(&line, s.text, mainCode);
        return line;
    }
    // A code without an entry yields an empty string, and ShowStepAndError then starts directly
    // with the error part.
    return {};
}

// Returns nullptr for a code without a text, including 0 for a passed port. AppendErrorText relies
// on that to tell the two kinds of report apart.
const char* DetailErrorText(int subCode) {
    return Lookup(kErrorTexts, std::size(kErrorTexts), subCode);
}

DeviceDetailReport::DeviceDetailReport(int row, int mainCode, int subCode,
                                       ResultDriveAccess& access)
    : row_(row), mainCode_(mainCode), subCode_(subCode), access_(access) {
    // FFh means "not mapped". Until ReadChannelCeMap succeeds, Mapped gives -1 for each number and
    // the loops that test for a channel below 4 and a CE below 8 copy nothing.
    std::memset(channelMap, 0xFF, sizeof channelMap);
    std::memset(ceMap, 0xFF, sizeof ceMap);
}

// Uses g_ConfigName as it is at the time of the call, so this has to be called again after another
// configuration is chosen.
void DeviceDetailReport::BuildConfigPath() {
    SetConfigPath(mp::ProgramFolder() + "\\Config\\" + g_ConfigName + ".ini");
}

// Keeps the path and the flag derived from it in step. The flag is worked out only here, so a
// later edit of the file does not reach it, whereas the minimum write speed is read from the file
// each time it is printed.
void DeviceDetailReport::SetConfigPath(const std::string& path) {
    configPath_ = path;
    flashIsB16B17 = ConfigFlashIsB16B17(configPath_);
}

// Runs the reads on the port of this row, where row 0 is port 1. A true result says only that the
// access took place: the callback returns nothing, so a caller that formats data afterwards needs
// its own flag to know that the reads succeeded. In the other cases one message is appended and
// false is returned.
bool DeviceDetailReport::WithDrive(std::string* report, const char* openFailText,
                                   const std::function<void(const ResultDrive&)>& reads) {
    switch (WithPortDrive(row_ + 1, AccessTrigger::kAutomatic, reads, access_)) {
        case AccessResult::kDone:
            return true;
        case AccessResult::kRunActive:
            report->append(kDetailRunActiveLine);
            return false;
        case AccessResult::kBusy:
            report->append(kDetailBusyLine);
            return false;
        // Any other outcome gets the text of the caller, since AppendFlashIdContent words this
        // failure differently from the analysis sections.
        default:
            report->append(openFailText);
            return false;
    }
}

std::string DeviceDetailReport::ShowStepAndError() {
    std::string report = DetailStepLine(mainCode_);
    AppendErrorText(&report);
    return report;
}

// Prints the error line and then the analysis that belongs to the sub code. The sections append
// their own failure messages, so nothing is returned or checked here.
void DeviceDetailReport::AppendErrorText(std::string* report) {
    const char* text = DetailErrorText(subCode_);
    if (text) {
        Add(report, "ERROR : %s.  (0x%02X)\r\n\r\n", text, subCode_);
        switch (subCode_) {
            case 0x04:
                AppendPretestAnalysis(report);
                break;
            case 0x2B:
            case 0x2D:
                AppendBackupCapTimer(report);
                break;
            case 0x70:
                AppendDieGradeAnalysis(report);
                break;
            default:
                break;
        }
    } else {
        // A passed port (sub code 0), a code above C4h, or one without a text.
        AppendTotalBadAnalysis(report);
    }
    // Sub code 0 has no text, so a passed port already has its total bad-block tables by now, and
    // the die grades follow them when g_B16 is set.
    if (g_B16 && subCode_ == 0) AppendDieGradeAnalysis(report);
}

// ---- Pretest and prescan failures ----

int DeviceDetailReport::ReadDeviceMemoryChunked(const ResultDrive& drive, uint32_t address,
                                                int sectors, uint8_t* buffer) {
    // Reads sectors of 512 bytes in pieces, moving the device address and the buffer on together;
    // 300 sectors become 128, 128 and 44. The buffer has to hold all of them. The first failed
    // piece ends the loop with 0 and leaves the earlier pieces in the buffer. A count of zero or
    // less reads nothing and returns 1.
    uint32_t done = 0;
    while (sectors > 0) {
        const int piece = sectors > kMaxPieceSectors ? kMaxPieceSectors : sectors;
        TransportStatus status = {};
        if (!ReadDeviceMemory(&status, drive.handle, address + done, buffer + done,
                              static_cast<uint32_t>(piece) * 512, drive.transport))
            return 0;
        done += static_cast<uint32_t>(piece) * 512;
        sectors -= piece;
    }
    return 1;
}

// Turns the two enable masks into lists from logical to physical number: the n-th set bit becomes
// logical entry n. A channel byte of 0Ah gives 01 03 FF FF, so logical channel 1 is physical
// channel 3. If the read fails, the maps keep their former content.
int DeviceDetailReport::ReadChannelCeMap(const ResultDrive& drive) {
    uint8_t sector[512] = {};
    if (!ReadDeviceMemoryChunked(drive, kChannelCeConfigAddress, 1, sector)) return 0;
    std::memset(channelMap, 0xFF, sizeof channelMap);
    int next = 0;
    // Only the low four bits count as channels, so next cannot run past the four entries; the CE
    // loop below is bounded in the same way by eight.
    for (int i = 0; i < 4; ++i)
        if (sector[24] >> i & 1) channelMap[next++] = static_cast<uint8_t>(i);
    std::memset(ceMap, 0xFF, sizeof ceMap);
    next = 0;
    for (int i = 0; i < 8; ++i)
        if (sector[25] >> i & 1) ceMap[next++] = static_cast<uint8_t>(i);
    return 1;
}

// The table text is the format string and takes the code as its argument, so the fallback has to
// carry one integer conversion as well.
void DeviceDetailReport::AppendPretestSubCodeText(int code, std::string* report) {
    const char* text = Lookup(kPretestTexts, std::size(kPretestTexts), code);
    Add(report, text ? text : "(0x%02X) : Unknow Fail. \r\n\r\n", code);
}

// Explains sub code 04h. The flash ID reply names the failure in byte 1 and the address of its
// record in bytes 20 to 23. The callback fetches both, and the switch after it formats the local
// copies.
void DeviceDetailReport::AppendPretestAnalysis(std::string* report) {
    if (mainCode_ == 0x30 || mainCode_ == 0x31)
        report->append("<<<<< Pretest ERROR Analysis >>>>> \r\n\r\n");
    else if (mainCode_ == 0x10 || mainCode_ == 0x12)
        report->append("<<<<< Prescan ERROR Analysis >>>>> \r\n\r\n");

    uint8_t reply[1024] = {};
    // Sized for the largest record and zeroed, so whatever a shorter read does not fill is zero.
    std::vector<uint8_t> record(kRecordBytes, 0);
    bool complete = false;
    const bool ran = WithDrive(report, kOpenFail, [&](const ResultDrive& drive) {
        TransportStatus status = {};
        if (!ReadFlashID(&status, drive.handle, reply, sizeof reply, drive.transport)) {
            report->append(kFlashIdFail);
            return;
        }
        // Written before the remaining reads, so the report still names the failure when one of
        // them goes wrong.
        AppendPretestSubCodeText(reply[1], report);
        // The tables and CH/CE lines below need the maps, so a failure here ends the analysis.
        if (!ReadChannelCeMap(drive)) {
            report->append(kDramFail);
            return;
        }
        // The sizes follow what the formatters consume: 256 KB for the bitmap of 13h, 1024 bytes
        // for the 64 dump lines of 15h, and one sector for the rest, whose tables take less than
        // 64 bytes. A formatter that looks further into its record needs a larger count here.
        const int sectors = reply[1] == 0x13 ? 512 : reply[1] == 0x15 ? 2 : 1;
        if (!ReadDeviceMemoryChunked(drive, Be32(reply + 20), sectors, record.data())) {
            report->append(kDramFail);
            return;
        }
        complete = true;
    });
    // The reason has already been appended, either by WithDrive or by the callback.
    if (!ran || !complete) return;

    const uint8_t* d = record.data();
    switch (reply[1]) {
        case 0x0F:
        case 0x10:
        case 0x21:
            Add(report, "  CH:%d, CE:%d \r\n\r\n", Mapped(channelMap, 4, d[0]),
                Mapped(ceMap, 8, d[1]));
            break;
        case 0x11:
            AppendAdjTrainTable(d, report);
            break;
        case 0x13:
            AppendPlaneBadCounts(d, reply, report);
            AppendTooMuchBadTable(d, report);
            break;
        case 0x15:
            // For this failure the die comes from the reply, because the record is filled by the
            // retry table itself.
            Add(report, "Fail Die : CH=%d, CE=%d \r\n\r\n", Mapped(channelMap, 4, reply[14]),
                Mapped(ceMap, 8, reply[15]));
            AppendRetryTableDump(d, report);
            break;
        case 0x41:
            report->append(
                "Maybe swich mode fail!\r\nPlease turn on 'Force IM Set Feature' option then MP "
                "again!\r\n");
            break;
        case 0x44:
            AppendWriteSpeedTable(d, report);
            break;
        default:
            break;
    }
}

// The record holds one byte for each logical die at channel * 8 + CE, and the table is rebuilt by
// physical position. With logical channel 1 mapped to channel 3 and logical CE 1 to CE 1, byte 9
// lands under CH3, CE1.
void DeviceDetailReport::AppendAdjTrainTable(const uint8_t* d, std::string* report) const {
    report->append("--- AdjTrain value for each channel and ce ---\r\n\r\n");
    uint8_t table[4][8];
    // F0h fills the positions without a mapped die. The grid shows it as it is, and the list at
    // the end leaves out cells that hold it.
    std::memset(table, 0xF0, sizeof table);
    for (int ch = 0; ch < 4; ++ch)
        for (int ce = 0; ce < 8; ++ce)
            if (channelMap[ch] < 4 && ceMap[ce] < 8)
                table[channelMap[ch]][ceMap[ce]] = d[ch * 8 + ce];
    report->append(" CH     0      1      2       3 \r\n");
    for (int e = 0; e < 8; ++e) {
        Add(report, "CE%d  ", e);
        for (int c = 0; c < 4; ++c) Add(report, "0x%02X  ", table[c][e]);
        report->append("\r\n");
    }
    report->append("\r\n");
    report->append("--- AdjTrainFail channel and ce --- \r\n\r\n");
    for (int e = 0; e < 8; ++e)
        for (int c = 0; c < 4; ++c)
            if (table[c][e] != 0xF0)
                Add(report, "( Ch%d, Ce%d )  =  0x%02X\r\n", c, e, table[c][e]);
}

// Counts bad planes over the whole 256 KB bitmap, so d has to point at that many bytes. The bitmap
// is a run of 4-byte entries, one for each CE in turn, and eight entries make up one block. Within
// an entry each byte covers two logical channels, the even one in the low half and the odd one in
// the high half.
void DeviceDetailReport::AppendPlaneBadCounts(const uint8_t* d, const uint8_t* reply,
                                              std::string* report) const {
    // The top three bits hold the plane count less one, so 20h means two planes. Counts other than
    // 1, 2 and 4 leave both masks zero, and the table then shows only zeros.
    const int planes = (reply[45] >> 5 & 7) + 1;
    uint8_t low = 0, high = 0;
    if (planes == 1) low = 0x01, high = 0x10;
    if (planes == 2) low = 0x03, high = 0x30;
    if (planes == 4) low = 0x0F, high = 0xF0;
    int counts[8][8] = {};
    for (int k = 0; k < kRecordBytes / 4; ++k)
        for (int b = 0; b < 4; ++b) {
            // With two planes the masks are 03h and 30h, so a byte of 31h adds 1 to the even
            // channel and 2 to the odd one.
            const uint8_t byte = d[4 * k + b];
            counts[k % 8][2 * b] += CountBits(byte & low);
            counts[k % 8][2 * b + 1] += CountBits(byte & high);
        }
    // Moves the counts from logical to physical positions. Only the first four of the eight
    // counted channels are carried over, and a position without a mapped die stays at 0000.
    int table[8][8] = {};
    for (int ce = 0; ce < 8; ++ce)
        for (int ch = 0; ch < 4; ++ch)
            if (ceMap[ce] < 8 && channelMap[ch] < 4)
                table[ceMap[ce]][channelMap[ch]] = counts[ce][ch];
    report->append("--- Total Plane Bad Block numbers for each channel and ce ---\r\n\r\n");
    report->append(" CH      0        1       2        3 \r\n");
    for (int e = 0; e < 8; ++e) {
        Add(report, "CE%d   ", e);
        for (int c = 0; c < 4; ++c) Add(report, "%04d   ", table[e][c]);
        report->append("\r\n");
    }
}

void DeviceDetailReport::AppendTooMuchBadTable(const uint8_t* d, std::string* report) const {
    // Both settings are needed: the limit to compare with and the last block to count. That block
    // is included, hence the + 1 below: a front block of 100 counts 101 blocks, and 9000 is held
    // to 8192.
    if (g_AllowSLCNum == 0 || g_FrontBlockAddress == 0) return;
    // The record holds 8192 blocks; a front block beyond it counts them all.
    const int blocks = std::clamp(g_FrontBlockAddress + 1, 0, kRecordBlocks);
    int counts[kBadPlaneCounts] = {};
    std::string unused;
    // Only the counts are wanted here; the text this call produces is dropped.
    BuildTooMuchBadReport(d, blocks, counts, &unused, kRecordBlocks);
    // The table is printed only when at least one count has reached the limit, and equal already
    // qualifies.
    if (std::none_of(counts, counts + kBadPlaneCounts, [](int n) { return n >= g_AllowSLCNum; }))
        return;
    report->append("\r\n--- Total Plane Bad Block numbers for each channel and ce ---\r\n");
    Add(report, "Allow SLC Number = %d,  Front Block Address = %d\r\n", g_AllowSLCNum,
        g_FrontBlockAddress);
    report->append(" CH      0        1       2        3\r\n");
    // The counts lie in groups of eight CEs per channel, so CE2 of channel 1 is entry 10. The last
    // one used is 31.
    for (int e = 0; e < 8; ++e)
        Add(report, "CE%d   %.4d   %.4d   %.4d   %.4d\r\n", e, counts[e], counts[8 + e],
            counts[16 + e], counts[24 + e]);
}

// Dumps 64 lines of 16 bytes, exactly the two sectors AppendPretestAnalysis reads for failure 15h,
// so the two sizes have to change together. The label is the byte offset in hex: the fourth line
// starts with 0030.
void DeviceDetailReport::AppendRetryTableDump(const uint8_t* d, std::string* report) {
    report->append("--- Fail Retry Table information for this die ---\r\n\r\n");
    report->append("OFT   00  01  02  03  04  05  06  07  :  08  09  0A  0B  0C  0D  0E  0F\r\n");
    report->append("=======================================================================\r\n");
    for (int line = 0; line < 64; ++line) {
        Add(report, "%04X", line * 16);
        for (int i = 0; i < 16; ++i) {
            if (i == 8) report->append("  :");
            Add(report, "  %02X", d[line * 16 + i]);
        }
        report->append("  \r\n");
    }
}

// Shows the required speed from the configuration above the measured values. Without a
// configuration path the requirement prints as 0.
void DeviceDetailReport::AppendWriteSpeedTable(const uint8_t* d, std::string* report) const {
    // The setting goes into a 4-byte buffer: at most three characters.
    const std::string speed =
        configPath_.empty() ? "0"
                            : mp::ProfileString(configPath_, "CID", "TestWriteMinSpeed", "0", 3);
    report->append("--- STEP: Pretest Fail (0x44) ---\r\n\r\n");
    report->append("Test Write Performance not achieved Fail (0x44)---\r\n\r\n");
    Add(report, "--- Test Speed requirment: %sMB/S ---\r\n\r\n", speed.substr(0, 3).c_str());
    report->append("--- Test Write Speed value for each Channel and CE ---\r\n\r\n");
    report->append(" CH     0      1      2       3 \r\n");
    for (int e = 0; e < 8; ++e) {
        Add(report, "CE%d  ", e);
        // Each die takes two bytes, ordered by channel and then CE, and the first of the two is
        // printed. Channel 1, CE2 is at 2 * (8 + 2) = 20.
        for (int c = 0; c < 4; ++c) Add(report, "%03d  ", d[2 * (c * 8 + e)]);
        report->append("\r\n");
    }
    report->append("\r\n");
}

// ---- Total bad blocks, die grades, capacitor ----

void DeviceDetailReport::AppendTotalBadAnalysis(std::string* report) {
    // Reads a bad-plane bitmap back from the info block of the flash, counts it by logical die and
    // prints it by physical position, first for all planes together and then plane by plane.
    // Nothing is formatted until each read has succeeded.
    int first = 0, end = 0;
    int planes = 0, pageSectors = 0;
    // These lists play the part of ceMap and channelMap but come from comparing flash IDs, so this
    // section does not need ReadChannelCeMap. FFh marks the unused tail.
    uint8_t ceList[8], channelList[4];
    std::memset(ceList, 0xFF, sizeof ceList);
    std::memset(channelList, 0xFF, sizeof channelList);
    std::vector<uint8_t> total;
    bool complete = false;
    const bool ran = WithDrive(report, kOpenFail, [&](const ResultDrive& drive) {
        TransportStatus status = {};
        uint8_t parameter[512] = {};
        if (!ReadParameter(&status, drive.handle, parameter, drive.transport)) {
            report->append("Read Parameter information Fail. \r\nCan't analysis error condition.");
            return;
        }
        // The page range that holds the table, with the end not included. Only its second half is
        // read further down.
        first = parameter[128];
        end = parameter[129];
        uint8_t r[1024] = {};
        if (!ReadFlashID(&status, drive.handle, r, sizeof r, drive.transport)) {
            report->append(kFlashIdFail);
            return;
        }
        // The run's reference flash ID names the populated dies; an all-zero reference (no
        // scan yet) names none, not the empty entries.
        const bool haveReference =
            std::any_of(g_RefFlashId, g_RefFlashId + 6, [](uint8_t b) { return b != 0; });
        // A CE is listed once, as soon as one of its channels carries the reference ID. The break
        // prevents duplicates, so the list stays in rising order and fits its eight entries. The
        // channel list below is built the same way with the loops swapped.
        int ces = 0, channels = 0;
        for (int e = 0; e < 8 && haveReference; ++e)
            for (int c = 0; c < 4; ++c)
                if (std::memcmp(IdEntry(r, e, c), g_RefFlashId, 6) == 0) {
                    ceList[ces++] = static_cast<uint8_t>(e);
                    break;
                }
        for (int c = 0; c < 4 && haveReference; ++c)
            for (int e = 0; e < 8; ++e)
                if (std::memcmp(IdEntry(r, e, c), g_RefFlashId, 6) == 0) {
                    channelList[channels++] = static_cast<uint8_t>(c);
                    break;
                }
        planes = (r[45] >> 5 & 7) + 1;
        int sectorsPerPage = 0;
        // The highest set bit of the low four decides: 8 sectors for bit 0 up to 64 for bit 3. A
        // value of 06h gives 32 sectors, or 16 KB. With none set the size stays 0 and the analysis
        // stops below, before it is used.
        for (int bit = 3; bit >= 0 && !sectorsPerPage; --bit)
            if (r[43] >> bit & 1) sectorsPerPage = 8 << bit;
        pageSectors = planes * sectorsPerPage;
        if (pageSectors == 0) {
            report->append(
                "Can't get SectorsPerPage information !!\r\nCan't analysis error condition.");
            return;
        }
        if (r[4] != 2) {
            report->append("It's not ISP mode !!\r\nCan't analysis error condition.");
            return;
        }
        // Half of the range, rounded toward zero. For first 10 and end 30 this is 10 pages, and
        // the reads then cover pages 20 to 29. Equal bounds give no pages at all and end in tables
        // of zeros.
        const int pages = (end - first) / 2;
        const int64_t pageBytes = int64_t{pageSectors} * 512;
        // Caps the buffer at 512 KB, since half of the total is compared with 256 KB. At 64 KB per
        // page over all planes, 8 pages pass and 9 are refused. The product is 64 bits wide so
        // that it cannot overflow first.
        if (pages < 0 || pageBytes * pages / 2 > 262144) {
            report->append("TotalBad array Size Fail!!\r\nCan't analysis error condition.");
            return;
        }
        // The spare 512 bytes take the extra sector that comes with the read of the last plane.
        std::vector<uint8_t> page(static_cast<size_t>(pageBytes) + 512);
        total.assign(static_cast<size_t>(pageBytes * pages), 0);
        // The number of the info block, high byte first.
        const uint16_t infoBlock = static_cast<uint16_t>(r[560] << 8 | r[561]);
        for (int p = 0; p < pages; ++p) {
            std::fill(page.begin(), page.end(), 0);
            // Each read brings one sector more than the page holds, and it lands where the next
            // plane begins. Reading the planes in rising order lets the next read overwrite it, so
            // the order must stay.
            for (int k = 0; k < planes; ++k) {
                status = {};
                if (!ReadISPBlock(
                        &status, drive.handle, infoBlock, static_cast<uint16_t>(first + pages + p),
                        static_cast<uint8_t>(k), 0x11, page.data() + k * sectorsPerPage * 512,
                        static_cast<uint32_t>(sectorsPerPage + 1) * 512, drive.transport)) {
                    report->append(
                        "Read TotalBad information Fail !!\r\nCan't analysis error condition.");
                    return;
                }
            }
            // Copies the page data alone, which leaves the extra sector of the last plane behind.
            std::memcpy(total.data() + p * pageBytes, page.data(), static_cast<size_t>(pageBytes));
        }
        complete = true;
    });
    if (!ran || !complete) return;

    // Counts per logical channel, CE and plane over the first 256 KB; planes beyond the four
    // a record byte holds are not counted.
    int count[4][8][4] = {};
    // The total can be as large as 512 KB, but a shorter one must not be read past its end.
    const size_t bytes = std::min<size_t>(kRecordBytes, total.size());
    const int countedPlanes = std::min(planes, 4);
    for (size_t k = 0; k < bytes / 4; ++k) {
        // The same 4-byte layout as in AppendPlaneBadCounts, of which the first two bytes cover
        // the four channels. A first byte of 21h counts plane 0 of channel 0 and plane 1 of
        // channel 1.
        const uint8_t* rec = total.data() + 4 * k;
        const int ce = static_cast<int>(k % 8);
        for (int b = 0; b < countedPlanes; ++b) {
            count[0][ce][b] += rec[0] >> b & 1;
            count[1][ce][b] += rec[0] >> (4 + b) & 1;
            count[2][ce][b] += rec[1] >> b & 1;
            count[3][ce][b] += rec[1] >> (4 + b) & 1;
        }
    }
    bool present[4][8] = {};
    int cellTotal[4][8] = {};
    int cellPlane[4][4][8] = {};  // [plane][channel][ce]
    for (int j = 0; j < 4; ++j)
        for (int i = 0; i < 8; ++i) {
            // FFh is the unused tail of a list. Each listed channel is paired with each listed CE,
            // so a position counts as present by its row and column and not by its own ID.
            if (channelList[j] == 0xFF || ceList[i] == 0xFF) continue;
            const int pc = channelList[j], pe = ceList[i];
            present[pc][pe] = true;
            for (int b = 0; b < 4; ++b) {
                cellTotal[pc][pe] += count[j][i][b];
                cellPlane[b][pc][pe] = count[j][i][b];
            }
        }
    report->append("<< Total bad block numbers for each channel and CE >>\r\n\r\n");
    report->append("         CH0  CH1   CH2   CH3   (All-Plane)\r\n");
    AddChannelTable(report, present, cellTotal);
    report->append("\r\n");
    // Four tables are printed whatever the plane count is; for planes the flash does not have, the
    // present dies show 000.
    for (int b = 0; b < 4; ++b) {
        Add(report, "         CH0  CH1   CH2   CH3   (Plane-%d)\r\n", b);
        AddChannelTable(report, present, cellPlane[b]);
        report->append("\r\n");
    }
}

// Lists the dies by grade in one of two forms, chosen by flashIsB16B17 from the configuration.
// Everything is formatted inside the callback, which is why the result of WithDrive is not needed.
void DeviceDetailReport::AppendDieGradeAnalysis(std::string* report) {
    WithDrive(report, kOpenFail, [&](const ResultDrive& drive) {
        TransportStatus status = {};
        uint8_t r[1024] = {};
        if (!ReadFlashID(&status, drive.handle, r, sizeof r, drive.transport)) {
            report->append(kFlashIdFail);
            return;
        }
        if (!flashIsB16B17) {
            report->append("Different Grade Die :\r\n");
            // The flags run through the four channels of CE0, then those of CE1 and so on, and
            // zero selects a die for the list. Entry 9 prints as CH1 CE2.
            for (int i = 0; i < 32; ++i)
                if (r[704 + i] == 0) Add(report, "CH%d CE%d\r\n", i % 4, i / 4);
            return;
        }
        uint8_t reference = 0;
        // The first die with a known maker byte, searched CE by CE, decides the read command and
        // the layout for the whole device. If there is none, the reference stays 0, nothing more
        // is read, and the short layout shows each position as F0.
        for (int i = 0; i < 32 && !reference; ++i)
            if (IsDieMaker(IdEntry(r, i / 4, i % 4)[0])) reference = IdEntry(r, i / 4, i % 4)[0];
        // A failed read leaves the table zero; the report shows it as it is.
        uint8_t q[512] = {};
        status = {};
        if (reference == 0x2C || reference == 0xB5) {
            // Clearing the buffer again drops whatever a failed read may have left in it.
            if (!ReadDieMap(&status, drive.handle, q, sizeof q, drive.transport))
                std::memset(q, 0, sizeof q);
        } else if (reference == 0x89) {
            if (!ReadDieGrade(&status, drive.handle, q, sizeof q, drive.transport))
                std::memset(q, 0, sizeof q);
        }
        char mark[8][4];
        for (int e = 0; e < 8; ++e)
            for (int c = 0; c < 4; ++c) mark[e][c] = IsDieMaker(IdEntry(r, e, c)[0]) ? 'O' : 'X';
        report->append("CH/CE Die Map :\r\n");
        report->append("      CH0    CH1   CH2   CH3\r\n");
        for (int e = 0; e < 8; ++e)
            Add(report, "CE%d   %c      %c      %c      %c\r\n", e, mark[e][0], mark[e][1],
                mark[e][2], mark[e][3]);
        report->append("\r\n");
        report->append("Different Grade Die :\r\n");
        // The two bytes have no terminating zero, so the length has to be passed.
        const std::string note(reinterpret_cast<const char*>(kMarkNote), sizeof kMarkNote);
        if (reference == 0x2C || reference == 0xB5) {
            report->append("        CH0              CH1               CH2               CH3\r\n");
            for (int e = 0; e < 8; ++e) {
                Add(report, "CE%d   ", e);
                for (int c = 0; c < 4; ++c) {
                    // The entries start after 16 bytes and take 8 bytes per die, with four
                    // channels to a CE. CE2 of channel 1 is at 16 + 64 + 8 = 88, and the first
                    // five bytes of the entry are printed.
                    const uint8_t* m = q + 16 + e * 32 + c * 8;
                    if (mark[e][c] == 'O')
                        Add(report, "%.2X%.2X%.2X%.2X%.2X    ", m[0], m[1], m[2], m[3], m[4]);
                    else
                        report->append("FFFFFFFFF0    ");
                }
                report->append("\r\n");
            }
            report->append("\r\n" + note + "FFFFFFFFF0 means CHx/CEx no flash\r\n");
        } else {
            report->append("      CH0    CH1   CH2   CH3\r\n");
            for (int e = 0; e < 8; ++e) {
                Add(report, "CE%d   ", e);
                for (int c = 0; c < 4; ++c) {
                    // Same layout as above, with only the first byte used. A grade other than 0
                    // and FFh prints in decimal with 46 added, so 1 shows as 47; those two print
                    // in hex.
                    const uint8_t grade = q[16 + e * 32 + c * 8];
                    if (mark[e][c] == 'X')
                        report->append("F0    ");
                    else if (grade != 0 && grade != 0xFF)
                        Add(report, "%d    ", grade + 46);
                    else
                        Add(report, "%.2X    ", grade);
                }
                report->append("\r\n");
            }
            report->append("\r\n" + note + "F0 means CHx/CEx no flash\r\n");
        }
    });
}

// Adds the timer only when the read succeeds and the first reply byte is 0; otherwise it adds
// nothing, and only a failure to get at the drive leaves a message. The value is stored low byte
// first, so F4h 01h prints 500 ms.
void DeviceDetailReport::AppendBackupCapTimer(std::string* report) {
    WithDrive(report, kOpenFail, [&](const ResultDrive& drive) {
        TransportStatus status = {};
        uint8_t reply[512] = {};
        if (ReadBackupCapTimer(&status, drive.handle, 1, reply, sizeof reply, drive.transport) &&
            reply[0] == 0)
            Add(report, "Cap Timer = %d ms", reply[2] | reply[3] << 8);
    });
}

// Prints the chosen flash settings beside the IDs the device reports, for a comparison by eye;
// nothing is judged here. The heading is written before the drive is opened, so it also stands
// above a failure message.
void DeviceDetailReport::AppendFlashIdContent(std::string* report) {
    static const char* const kMakers[] = {
        "Don't Care",     "Samsung (0xEC)",     "Toshiba (0x98)",    "Hynix (0xAD)",
        "STM (0x20)",     "Power Flash (0x07)", "Micron(0x2C/0xB5)", "Intel (0x89)",
        "Numonyx (0x20)", "SanDisk (0x45)"};
    report->append("<<<<< Flash ID Content Aanlysis >>>>> \r\n\r\n");
    WithDrive(report, "Open handle fail. \r\nCan't analysis FlashID buffer.\r\n",
              [&](const ResultDrive& drive) {
                  TransportStatus status = {};
                  uint8_t r[1024] = {};
                  if (!ReadFlashID(&status, drive.handle, r, sizeof r, drive.transport)) {
                      report->append("Read fail. \r\nCan't analysis FlashID buffer.\r\n");
                      return;
                  }
                  if (flashCheck.active) {
                      // Keeps the index inside the ten names. Entry 0 stands for no particular
                      // maker and prints no line.
                      if (flashCheck.maker > 0 && flashCheck.maker < 10)
                          Add(report, "Select Maker : %s\r\n", kMakers[flashCheck.maker]);
                      // Bits 0 to 7 select CEs and bits 8 to 11 channels, so 103h prints CE0, CE1
                      // and CH0. An empty mask prints neither line.
                      if (flashCheck.mask) {
                          report->append("Select CE : ");
                          for (int b = 0; b < 8; ++b)
                              if (flashCheck.mask >> b & 1) Add(report, "CE%d  ", b);
                          report->append("\r\n");
                          report->append("Select CH : ");
                          for (int b = 8; b < 12; ++b)
                              if (flashCheck.mask >> b & 1) Add(report, "CH%d  ", b - 8);
                          report->append("\r\n");
                      }
                  }
                  report->append("Select ID : ");
                  for (int i = 0; i < 6; ++i)
                      Add(report, "%s 0x%02X", i ? "," : "", g_SideFlashId[i]);
                  report->append("\r\n\r\n");
                  auto addId = [&](const uint8_t* id) {
                      for (int i = 0; i < 6; ++i) Add(report, "%s 0x%02X", i ? "," : "", id[i]);
                  };
                  for (int c = 0; c < 4; ++c) {
                      int valid = 0;
                      // Counts the entries IsValidFlashID accepts, while the lines below print all
                      // eight IDs of the channel, valid or not.
                      for (int e = 0; e < 8; ++e) valid += IsValidFlashID(IdEntry(r, e, c)) ? 1 : 0;
                      Add(report, "---- Channel %d,  Total CE count = %d ----\r\n", c, valid);
                      for (int e = 0; e < 8; e += 2) {
                          Add(report, " CE (%d-%d) : ", e, e + 1);
                          addId(IdEntry(r, e, c));
                          report->append(" -");
                          addId(IdEntry(r, e + 1, c));
                          report->append("\r\n");
                      }
                      report->append("\r\n");
                  }
              });
}

// Reduces a table of 32 entries to the one selected die: the value of entry 0 moves to ce * 8 +
// channel and the rest become zero. With CE 1 and channel 2 it ends up in entry 10. Without an
// active selection the table stays as it is.
void DeviceDetailReport::KeepSelectedDie(uint8_t table[32]) const {
    if (!dieSelection.active) return;
    const int at = dieSelection.ce * 8 + dieSelection.channel;
    // Saved before the table is cleared, which would otherwise wipe the value to be moved.
    const uint8_t keep = table[0];
    std::memset(table, 0, 32);
    // A selection outside the 32 entries writes nothing, and the table is left all zero.
    if (at >= 0 && at < 32) table[at] = keep;
}
