// Plain sector reads and writes of the older engine's disk tests: READ(10) / WRITE(10) through
// the drive handle, and wrappers that split a long transfer into 64 KiB pieces.
//
// Ten-byte CDBs carry a 32-bit address, so a transfer whose last sector lies beyond
// 2^32 - 1 is refused before anything is sent: the drive would otherwise be written at the
// wrapped-around address. A byte count of 0 sends nothing and succeeds.
#pragma once

#include <cstdint>

#include "device/legacy_engine_record.h"

constexpr uint32_t kLegacySectorPiece = 65536;  // bytes per command
constexpr uint32_t kLegacySectorTimeout = 60;   // seconds per command

// One command each (opcode 28h reads, 2Ah writes), byte count a multiple of 512 up to 128
// sectors. 1 when the command succeeded.
int TYXWriteSectorC2(TY6395Test* t, uint64_t lba, const uint8_t* data, uint32_t byteCount,
                     uint8_t opcode);
int TYXReadSectorC2(TY6395Test* t, uint64_t lba, uint8_t* data, uint32_t byteCount, uint8_t opcode);

// Whether [lba, lba + byteCount / 512) can be addressed by a ten-byte CDB.
bool LegacySectorRangeFits(uint64_t lba, uint32_t byteCount);
