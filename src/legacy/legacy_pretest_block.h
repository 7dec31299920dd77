// The older controller's pretest parameter block: the 512-byte command sector with which the
// pretest image is downloaded and started. It begins with the image's 32-byte command
// template, carries the station's flash, DRAM, capacity and interface settings and a record
// tagged "TY6395PARA" that the controller keeps in its information block. Building it also
// patches the flash tables (strong and weak pages, read retry, TLC) into the pretest image.
#pragma once

#include <cstdint>

#include "device/legacy_engine_record.h"

// Block values taken from one configuration key unchanged (low byte, or 16 bits big-endian),
// so the QC comparison reads the stored block through the same table.
struct LegacyPretestField {
    const char* section;  // "TEST" or "CID" of the production configuration
    const char* key;
    int offset;
    int size;  // 1 or 2
};
const LegacyPretestField* LegacyPretestFields(int* count);

// Where the flash tables sit in the pretest image (offsets include the 32-byte template).
constexpr int kLegacyRetryTableAt = 0xF820;
constexpr int kLegacyStrongPageTableAt = 0xFF20;
constexpr int kLegacyWeakPageTableAt = 0x10320;
constexpr int kLegacyTlcTablesAt[3] = {0x10320, 0x10720, 0x10B20};
constexpr int kLegacyPretestTemplateSize = 32;

// Byte 20 of the block: the two nibbles with 0 standing for Fh.
uint8_t LegacyPretestByte20(int low, int high);
// Whether the flash information reply names Toshiba flash first (98h before any ECh).
bool LegacyToshibaFlashSeen(const uint8_t* reply1024);
