// What the Mark BAD Info page does beneath its widgets: the per-plane read of the blocks the
// firmware marked bad in operation (MarkBadRecord), its rows, and the walk of the drive's LBA
// translation table for uncorrectable (UNC) pages. The drive actions read through the drive-id
// open of result_access.h and show their message once the drive is closed.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "device/flash_info.h"
#include "device/transport.h"
#include "results/result_access.h"

// One entry of the MarkBadRecord (32 bytes, little-endian).
struct MarkBadEntry {
    int block = 0, page = 0, reason = 0, eccBits = 0, ce = 0, channel = 0, plane = 0;
    uint32_t eraseCount = 0, hours = 0;
};
// The record: bytes 0-1 the entry count, entries of 32 bytes from offset 0 (entry 0 starts
// with the count). Only the entries inside `bytes` are listed.
struct MarkBadList {
    int count = 0;
    std::vector<MarkBadEntry> entries;
};
MarkBadList ParseMarkBadRecord(const uint8_t* record, size_t bytes);

// The reason text of the page: the self-test table, with code 4 "Pattern 0xFF".
const char* MarkBadReasonText(int code);

// The nine cells of a row ("Block" to "Time Stamp(Hrs)"), with an empty "UNC Page Addr" cell
// first when uncColumn is set.
std::vector<std::string> MarkBadRowCells(const MarkBadEntry& entry, bool uncColumn);

// The geometry of the per-plane read: page size in sectors (byte 43, lowest set code bit; 8
// when none is set) and planes (byte 45).
struct MarkBadGeometry {
    int pageSectors = 8, planes = 1, sectorsPerPage = 0;
};
MarkBadGeometry MarkBadGeometryOf(const FlashInfoReply& reply);

// The F0 33 block of one plane: block in bytes 2-3, byte 8 = 15h with the plane in bits 6-7,
// the page in bytes 9 (high) and 10 (low), byte 11 = page size + 1.
void BuildMarkBadReadBlock(uint8_t block16[16], int markBadBlock, int plane, int page,
                           int pageSectors);

// Reads `page` of the marked-bad block (reply bytes 560-561) plane after plane into `result`
// (sectors per page x 512 bytes, the planes in order). 1 ok; 0 with *message set.
// Planes x page size above the sectors-per-page byte is refused ("Sector per page count fail
// !!"): the planes would not fit the result.
int ReadPlaneRecord(DriveHandle handle, const FlashInfoReply& reply, int page, const char* failText,
                    std::vector<uint8_t>* result, std::string* message);

// Show Result: flash information, PARA page, the record. true when the record was read.
bool ReadMarkBadForShow(int port, AccessTrigger trigger, MarkBadList* list);

// The self-test page's run-time read: the same per-plane read of the page given.
int ReadRunTimeBadInfo(DriveHandle handle, int page, std::vector<uint8_t>* result,
                       const FlashInfoReply& reply, std::string* message);

// A translation entry (4 bytes) names a UNC page: bit 7 of byte 0 set, bytes 0 and 1 not FFh.
bool IsUncEntry(const uint8_t* entry4);

// One UNC row: "0x%X" of the logical page (low 32 bits), block, page.
struct UncRow {
    std::string logicalPage, block, page;
};

// The F0 32 block: start LBA (low 32 bits) big-endian in bytes 2-5, byte 11 = 20h.
void BuildTranslateBlock(uint8_t block16[16], uint64_t lba);

// The rows of one 16,384-byte translation reply for the walk step starting at `lba`.
void AppendUncRows(const uint8_t* reply16k, uint64_t lba, int sectorsPerPage,
                   std::vector<UncRow>* rows);

// The result of the UNC walk.
struct UncWalk {
    bool opened = false;
    bool started = false;    // the list is to be emptied: the first translation read was sent
    bool completed = false;  // every reply read
    std::vector<UncRow> rows;
    std::string status;  // status field text after the walk ("" when none)
};
// UNC Page: flash information through the older generation, then the translation replies
// from LBA 0 in steps of sectors per page x 4096 while below the capacity. The rows found
// before a failed read stay. A capacity of 2^32 sectors or more is walked as far as the 32-bit
// start LBA reaches; the status then says so.
UncWalk WalkUncPages(int port, AccessTrigger trigger);

inline constexpr const char* kUncNoPageText = "There are no any UNC page existing!!";
inline constexpr const char* kUncDoneStatus = "Read UNC page info completely!\n";
inline constexpr const char* kUncReadingStatus =
    "It is reading UNC page info, please wait a moment!\n";
