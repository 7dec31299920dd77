// The self-test (RDT) result as the Self Test Result page reads it: the result record and its
// failing-block entries, the RDT settings of the CID page, the texts, figures, rows and grid
// the page shows, the sort of its list, the report files it saves, and the retry information
// of drives that ran the self test with retry. Pure functions over the bytes read.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

// One failing block of the record.
struct RdtBadBlockEntry {
    int block = 0, page = 0, reason = 0, eccBits = 0, ce = 0, channel = 0;
    uint32_t timeTenths = 0;
    int plane = 0, mode = 0, lun = 0, slcLoop = 0xFF, tlcLoop = 0xFF;
};

// The reply of F0 BC, one flash page.
struct RdtResultRecord {
    bool hasSignature = false;  // "RDT" at byte 12; without it the drive holds no result
    uint32_t runTenths = 0;
    int eccCount = 0, programCount = 0, eraseCount = 0, totalCount = 0;
    uint8_t flags = 0;
    int temperature = 0;
    // The entries that lie inside the page read, in record order (ECC, program, erase).
    std::vector<RdtBadBlockEntry> entries;
    // The counts name more entries than the page holds.
    bool truncated = false;
};
RdtResultRecord ParseRdtResult(const uint8_t* page, uint32_t bytes);
// 0 ECC, 1 program, 2 erase: the kind of entry i by its position.
int RdtEntryKind(const RdtResultRecord& record, int i);

// The settings the RDT firmware ran with (CID page, 2048 bytes or more).
struct RdtSettings {
    int tlcEccBits = 0, slcEccBits = 0, eccFail = 0, programFail = 0, eraseFail = 0, totalFail = 0,
        temperature = 255;
    int slcLoops = 0, tlcLoops = 0, mt1In = 0, mt1Delta = 0;
    int flashClock = 0, systemClock = 0, ldpcClock = 0;
    bool retry = false, throttling = false, writeAllThenRead = false;
};
RdtSettings ParseRdtSettings(const uint8_t* cid);

// The reason text of a fail reason code ("Unknown Fail" for codes above 6).
const char* RdtReasonText(int code);

enum RdtRegion { kRdtSlc = 1, kRdtMlc = 2, kRdtTlc = 3 };
// SLC below the TLC start block; above it SLC only when the error bits lie strictly between
// the SLC and the TLC threshold, else TLC (MLC on IntelL06B stations).
int RdtRegionOf(int block, int eccBits, int tlcStartBlock, int slcEccBits, int tlcEccBits,
                bool intelL06B);
const char* RdtRegionName(int region);

// The result text by the flags byte and the temperature threshold; fail is the page's fail
// mark (red text).
struct RdtVerdictText {
    std::string text;
    bool fail = false;
};
RdtVerdictText RdtResultText(uint8_t flags, int temperatureThreshold);
inline constexpr const char* kRdtNoResultText = "RDT Info is not exist !";

// One list row's data, in record order.
struct RdtListEntry {
    int kind = 0, block = 0, page = 0, reason = 0, eccBits = 0, channel = 0, ce = 0, lun = 0,
        plane = 0;
    uint32_t seconds = 0;
    int mode = 0, region = kRdtSlc;
};
std::vector<RdtListEntry> RdtListEntries(const RdtResultRecord& record, int tlcStartBlock,
                                         const RdtSettings& settings, bool intelL06B);

using RdtRow = std::vector<std::string>;
inline constexpr int kRdtColumns = 12;
// The list's twelve columns per entry, numbered within each kind. After a sort, "Lun" reads
// "N/A" and "Mode" the digits 1 to 4 of its set bits 0 to 3.
std::vector<RdtRow> RdtListRows(const std::vector<RdtListEntry>& entries, bool afterSort);
// A click on column 1 to 11: each kind sorted by itself, ascending and stable; the erase
// entries keep their order for the Page column. Other columns give the entries unchanged.
std::vector<RdtListEntry> SortRdtEntries(const std::vector<RdtListEntry>& entries, int column);

// Failing blocks by channel (0 to 3) and CE (0 to 7); entries outside the grid are not counted.
using RdtGrid = std::array<std::array<int, 8>, 4>;
RdtGrid RdtGridCounts(const std::vector<RdtBadBlockEntry>& entries);

// The page's read-only fields.
struct RdtFigures {
    std::string startBlock, runTime, ecc, program, erase, total, temperature;
};
RdtFigures RdtFiguresOf(const RdtResultRecord& record, int tlcStartBlock);

// The threshold labels: tlc, slc, ecc, program, erase, comp, temperature, total, start block.
inline constexpr int kRdtThresholdLabels = 9;
std::array<std::string, kRdtThresholdLabels> RdtBareThresholdLabels(bool intelL06B);
std::array<std::string, kRdtThresholdLabels> RdtThresholdLabels(const RdtSettings& settings,
                                                                bool intelL06B);
// The settings field's text, lines ending in CR LF.
std::string RdtSettingsText(const RdtSettings& settings);

// The FlashInfoReply figures the page uses.
struct RdtDriveGeometry {
    int sectorsPerPage = 0;  // byte 3
    int fwMode = 0;          // byte 4
    int pageSectors = 0;     // byte 43, lowest of bits 0 to 3: 8, 16, 32, 64 sectors
    int planes = 1;          // byte 45 bits 5 to 7, plus 1
    int blockCount = 0;      // bytes 16-17, big-endian
    int ispBlock = 0;        // bytes 564-565, big-endian
    int tlcStartBlock = 0;   // bytes 636-637, big-endian
};
RdtDriveGeometry RdtGeometryOf(const uint8_t* flashInfo);

// The text report of one drive (Save RDT Result): the record as read (bytes long), the
// erase-count table (16384 counts), the CID page, the block count (at most 16384 are listed).
std::string BuildRdtResultReport(const uint8_t* record, uint32_t bytes, const uint8_t* eraseCounts,
                                 const uint8_t* cid, int blockCount, int tlcStartBlock,
                                 bool intelL06B);

// The serial that names a drive's files: the serial its ID table holds (20 characters, the
// words' bytes already swapped) cut at the first blank and made safe for a file name;
// "SerialNumber__Port%02d" when nothing is left.
std::string RdtDriveFileSerial(const char* identifySerial20, int port);
// The same for the serial the last scan read on the port.
std::string RdtPortFileSerial(int port);

// Whether a drive's report may be written to path (named to the operator as shown, the path
// under the program folder). A file that already holds the report of another drive of the
// same save (two drives reporting one serial), or the port's stand-in file of a drive whose
// serial cannot be read while such a file exists, may be another drive's: the operator is asked
// (default No) before it is replaced. Ask only once the drive has been let go: the box waits.
bool MayReplaceDriveReport(int port, const std::string& path, const std::string& shown,
                           bool namedByDrive, bool anotherDriveOfThisSave);
// The line that names a drive of a save whose report was not written.
std::string ReportNotSavedText(int port);
std::string RdtFolder();
struct RdtReportPaths {
    std::string text, record, eraseCounts;
};
RdtReportPaths RdtReportPathsFor(const std::string& serial);

// Retry information (F0 BF): one 9216-byte record per channel, CE and plane.
inline constexpr uint32_t kRdtRetryRecordBytes = 9216;
// The firmware answered with the command block: it does not know the sub-command.
bool RdtRetryUnsupported(const uint8_t* record);
struct RdtRetryDie {
    int channel = 0, ce = 0;
};
// The dies whose flash maker code is 98h, in flash-ID entry order (entry n: CE n / 4,
// channel n mod 4).
std::vector<RdtRetryDie> RdtRetryDies(const uint8_t* flashInfo);
// The count row and one row per graded block (six columns).
std::vector<RdtRow> RdtRetryRows(int channel, int ce, int plane, const uint8_t* record);
// The list file: the heading, the rule and every row.
std::string RdtRetryListText(const std::vector<RdtRow>& rows);
std::string RdtRetryFolder();
std::string RdtRetryRawPath(const std::string& serial, int channel, int ce, int plane);
std::string RdtRetryListPath(const std::string& serial);
