// The check of the controller's RDT self-test result: the result block, the erase counts, the
// setting page with the pass limits and the two halves of the information block's bad-block
// table area. In its normal mode the check stores the raw data in "Log file\RDTINFO" and writes
// the day's RDT result report into "Log file\RDT".
#pragma once

#include <cstdint>
#include <string>

#include "device/legacy_engine_record.h"

constexpr uint32_t kLegacyBadTableBytes = 262144;   // one half of the table area at most
constexpr uint32_t kLegacyEraseCountBytes = 32768;  // 8192 little-endian 32-bit counts
constexpr uint32_t kLegacyEraseCountEntries = 8192;
constexpr uint32_t kLegacyMarkBadBytes = 4096;  // the head of the result block kept on file
constexpr uint32_t kLegacyRdtRecordBytes = 32;

// What the RDT steps take from the flash information reply.
struct LegacyRdtGeometry {
    int ces = 1, channels = 1, planes = 1;
    int blocks = 0;
    int pageKiB = 0;  // 4, 8, 16 or 32; 0 when byte 43 names none
    bool readMode = false;
    uint16_t infoBlock = 0, systemBlock = 0;
    int resultSectors() const { return pageKiB * 2 * planes; }
};
LegacyRdtGeometry LegacyRdtGeometryOf(const uint8_t* reply1024);

// A vendor read: class and sub-command, block address in bytes 2..3, bytes 4, 8 and 11, into a
// zeroed buffer of `length` bytes. 1 when the transfer succeeded.
int LegacyVendorRead(TY6395Test* t, uint8_t cls, uint8_t sub, uint16_t block, uint8_t byte4,
                     uint8_t byte8, uint8_t byte11, void* buffer, uint32_t length);

// What the RDT checks take from a result block, and the setting page's pass test (a limit of 0
// is off).
struct LegacyRdtVerdict {
    uint32_t run = 0;  // seconds; 0: no RDT result
    int tag = 0;       // "RDT" at bytes 12..14
    uint32_t ecc = 0, program = 0, erase = 0, temperature = 0;
    int Passes(const uint8_t* settingPage) const;
};
LegacyRdtVerdict LegacyRdtVerdictOf(const uint8_t* result);

// Reads table pages of the information block: pages first + from .. first + from + count - 1,
// `sectors` of each kept (the trailing sector of every read dropped), one after another into
// out, split into two half reads (byte 8 11h, then 91h) when split is set. Refuses (before any
// read) an area larger than outBytes. 1 when every read succeeded.
int LegacyReadTablePages(TY6395Test* t, uint16_t block, uint8_t byte8, int first, int from,
                         int count, int sectors, bool split, uint8_t* out, uint32_t outBytes);

// One half of the table area (0: the original table, 1: the run-time table) into a
// kLegacyBadTableBytes buffer; block0 reads the area of block 0. 0 with SubErrorCode 1, 3, 4 or 5.
int LegacyReadBadTable(TY6395Test* t, uint8_t* out, int half, int block0);
// "<serial>_OriBad.bad", "<serial>_MarkBad.bin" and "<serial>_EraseCnt.bin" in
// "Log file\RDTINFO". ErrorCode 7Ch; 0 when a file cannot be created.
int LegacyWriteRDTInfoFiles(TY6395Test* t, const uint8_t* result, const uint8_t* eraseCounts,
                            const uint8_t* originalBad);
// The RDT check: mode 0 writes the files and the report, mode 1 only checks.
int LegacyCheckRDT(TY6395Test* t, int mode);

// The day's report "Log file\RDT\RDTResult_yyyymmdd.txt", replacing the day's earlier report.
// 0 when a failure record meets a cell that is not 0 (nothing written) or the file cannot be
// written.
struct LegacyRdtReportInput {
    const uint8_t* result = nullptr;  // the result block (its records as the counts say)
    uint32_t resultBytes = 0;
    const uint8_t* eraseCounts = nullptr;  // kLegacyEraseCountBytes
    const uint8_t* originalBad = nullptr;  // kLegacyBadTableBytes
    int ces = 1, channels = 1, planes = 1, blocks = 0;
    int tag = 0, pass = 0;
    uint32_t eraseCountEntries = kLegacyEraseCountEntries;  // counts the erase table holds
    // The older check's report: no plane column, and the two-plane masks whatever the planes.
    bool noPlane = false;
};
// The report's text in the file's form (CR CR LF line ends); false when a failure record
// meets a nonzero cell or lies outside the table.
bool LegacyRdtReportText(const LegacyRdtReportInput& in, std::string* text);
int LegacyWriteRDTResultReport(TY6395Test* t, const LegacyRdtReportInput& in);

// The bytes as a text-mode write puts them on disk: every LF becomes CR LF.
std::string LegacyTextMode(const char* data, size_t length);

// A status text, then the serial number into the row's serial cell when that column is shown.
void LegacyStatusWithSerial(TY6395Test* t, const char* text);
