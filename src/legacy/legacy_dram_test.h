// The DRAM-test job of the older engine: with the drive in ROM code, the DRAM-test image is
// loaded into the controller's memory with the configuration's DRAM settings patched into its
// header, started, and its verdict read from the flash information reply. A test board keeps
// its busy timer running meanwhile.
//
// The image is a 32-byte header (the vendor command block of the load: F1h 27h, the load
// address in bytes 6..9, little-endian) and the payload. Nothing in the station loads an image
// into DramTestBuffer: the owner of a DRAM-test job supplies it.
#pragma once

#include <cstdint>

#include "device/legacy_engine_record.h"

constexpr int kLegacyDramHeaderSize = 32;
constexpr uint32_t kLegacyDramPiece = 65536;

// Header byte 18 as the DRAM settings make it: bit 0 DRAMSetting, bits 1..3 the vendor (5 and 6
// count as 0), bits 4..7 the size.
uint8_t LegacyDramSettingsByte(int dramSetting, int dramVendor, int dramSize);

// The step table's entry.
int LegacyDRAMTestStep(TY6395Test* t);
