// The bad-block procedures of the older engine that no job runs: giving the controller back the
// run-time bad-block table an RDT run left in the information block, the new-bad check against
// the drive's limits, and small readers of the information block, table pages and result
// sectors.
#pragma once

#include <cstdint>

#include "device/legacy_engine_record.h"

constexpr uint32_t kLegacyRestorePieceBytes = 65536;

// Reads the run-time half of the table area of block 0 and restores it (RestoreBad). ErrorCode
// 39h; 7Fh when the table cannot be read.
int LegacyRestoreBadJob(TY6395Test* t);
// Sends the table to the MPISP in 64 KiB pieces (F1h 11h) and has it taken as the bad-block
// table (F1h 6Bh). ErrorCode 39h with SubErrorCode 1..8 (see the restore's sub codes).
int LegacyRestoreBad(TY6395Test* t, const uint8_t* table, uint32_t byteCount);
// 1 when page 1 of block 0 carries the information block's tag; else FailDetailText and
// ItemCode B3h.
int LegacyCheckInfoBlock(TY6395Test* t);
// Erases the system blocks of SystemBlockAddr that are not 0. 1 when every erase succeeded.
int LegacyEraseInfoBlocks(TY6395Test* t);
// The new, initial and per-cell run-time bad counts against the job's limits. ErrorCode DEh
// (new bad, and every failure before the limits), DFh (initial bad, per-cell run-time bad).
int LegacyCheckNewBad(TY6395Test* t);
// Page 1 of block 0: its first 512 bytes into page512, the 128 original-bad counts into
// counts[i][j][k] (j 0..3), InfoBlockText and SerialNumber.
int LegacyReadInfoBlockBadCounts(TY6395Test* t, int counts[8][8][4], uint8_t* page512);
// F0h 33h of the table page after the one byte 134 of page512 names, n sectors.
int LegacyReadTablePage(TY6395Test* t, const uint8_t* page512, uint8_t* out, int n);
// n sectors of the RDT result (F0h BCh) and of the LTS record (F0h BEh).
int LegacyReadRDTResultSectors(TY6395Test* t, uint8_t* out, int n);
int LegacyReadLTSInfoSectors(TY6395Test* t, uint8_t* out, int n);
