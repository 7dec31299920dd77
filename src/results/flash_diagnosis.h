// What the Flash Diagnosis page does beneath its widgets: the read geometry of the bad-block
// pages, the two bitmap halves of the info block (BadBlockBin), their counting per CE and
// channel, the run-time list (MarkBadRecord) by position and by cause, the ".Bad" and ".txt"
// name rules, and the erase-count reports. The drive actions read through the drive-id open of
// result_access.h with older-generation command blocks and show their message once the drive
// is closed; the page saves files after the drive is closed.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "device/flash_info.h"
#include "device/transport.h"
#include "results/result_access.h"

inline constexpr size_t kBadBlockBinBytes = 262144;
inline constexpr size_t kEraseReportBytes = 131072;
inline constexpr uint32_t kEraseTableBytes = 65536;

// The read geometry: p sectors per page, P planes, S sectors per read (p x 2^floor(P/2), or
// p x P for the Original view); pages of S >= 128 are read in parts of 64 sectors.
struct DiagGeometry {
    int p = 0, planes = 0, s = 0;
    int parts = 1;
    std::array<uint8_t, 4> partBits = {0, 0, 0, 0};  // added to byte 8 per part
    int readSectors = 0;                             // byte 11: S + 1, or 41h for a part
    size_t keepBytes = 0;                            // S x 512, or 32,768 for a part
};
DiagGeometry DiagGeometryOf(const FlashInfoReply& reply, bool originalView);

// The pages of the bitmaps: c = end - first in 8 bits; the original half is pages first to
// first + c/2 - 1, the original + new half first + c/2 to first + c - 1.
struct PageRange {
    int first = 0, count = 0;
};
PageRange BadPageRange(int firstPage, int endPage, bool originalNewHalf);

// The F0 33 block of one read: info block in bytes 2-3, byte 8 = 11h + the part's plane bits,
// the page in bytes 9-10 (high first), byte 11 the sectors read.
void BuildBadPageReadBlock(uint8_t block16[16], int infoBlock, int page, const DiagGeometry& g,
                           int part);

// Counts per CE (row) and channel (column).
using BadGrid = std::array<std::array<int, 8>, 8>;
// Counts of the 4 causes (ECC, program, erase, early retire) per CE and channel.
using CauseGrid = std::array<std::array<std::array<int, 4>, 8>, 8>;

// The set bits of the low / high nibble masks of each byte (1, 2, 4 planes; other: nothing).
BadGrid CountBadBlockBin(const uint8_t* image, size_t bytes, int planes);
int CountSetBits(uint32_t value);
// The first count entries of the record inside `bytes`; CE or channel of 8 or more skipped.
BadGrid CountRunTimeRecord(const uint8_t* record, size_t bytes);
CauseGrid CountRecordByCause(const uint8_t* record, size_t bytes);
int GridTotal(const BadGrid& grid);

// The file name rules: unless the name (without folder) has at least 4 characters and ends in
// the extension (".Bad" / ".txt", any case), the extension is appended to the whole path.
std::string WithExtensionRule(const std::string& path, const char* extension);

// The page's actions that read the drive.
enum class DiagAction {
    kOriginalView,     // 1483
    kOriginalNewView,  // 1484
    kRunTimeView,      // 1485
    kByCauseView,      // 1553
    kSaveOriginal,     // 1448
    kSaveOriginalNew,  // 1450
};

// What an action read: the image of a bitmap action, the record of a run-time action.
struct DiagRead {
    bool ok = false;
    std::vector<uint8_t> data;
    int planes = 0;
};
// Open, flash information, info-block check, geometry, PARA page (page 2 on the 977h
// controller, else page 1), then the bitmap half or the record; close. Failures show the
// action's message after the close.
DiagRead RunDiagRead(DiagAction action, int port, AccessTrigger trigger,
                     ResultDriveAccess& access = StationDriveAccess());

// The messages of a bitmap save after the reads.
const char* DiagSaveFailText(DiagAction action);
const char* DiagSaveDoneText(DiagAction action);

// The inputs of an erase-count report.
struct EraseCountInputs {
    FlashInfoReply reply = {};
    std::vector<uint8_t> parameter;  // 512 bytes; empty (all four values 0) off the 977h
    std::vector<uint8_t> table;      // 65,536 bytes
};
// The report area: the text, then zeros up to 131,072 bytes (the text stops at the end).
std::vector<uint8_t> BuildEraseCountReport(const EraseCountInputs& in, bool allBlocks);
// The W.A.I. (x * m) / h with the product in 64 bits; 0 when h is 0.
double WriteAmplification(uint32_t x, uint32_t m, uint64_t h);

// Reads the three replies of the erase-count report. false after a message ("Open drive fail
// !!", or a failed read: nothing to save).
bool ReadEraseCountInputs(int port, AccessTrigger trigger, EraseCountInputs* in,
                          ResultDriveAccess& access = StationDriveAccess());

// "Select Flash": reads the drive's flash information, takes the first flash-ID entry that
// IsValidFlashID accepts and matches it against the flash database; at most 20 names are kept.
// false when the drive could not be read ("Open drive fail !!" or "Read Flash ID Fail !!").
inline constexpr int kMaxDiagFlashNames = 20;
bool LookUpDriveFlash(int port, AccessTrigger trigger, const std::string& dbPath, int useBeta,
                      std::vector<std::string>* names);
