// Two short checks after the drive runs its ISP: the disk size (the controller's capacity, the
// IDENTIFY page's LBA count and the capacity the configuration asks for agree) and, with AES
// on in the CID file, the strap P21 that the controller must see pulled high.
#pragma once

#include <cstdint>

#include "device/legacy_engine_record.h"

// The vendor command that reads the controller's straps; reply byte 0 bit 1 is P21.
constexpr uint8_t kLegacyStrapRead[3] = {0xF0, 0xCC, 0xC1};
constexpr uint8_t kLegacyStrapP21 = 0x02;

// The controller's capacity in sectors: flash information reply bytes 20..23, big-endian.
uint32_t LegacyReplyCapacity(const uint8_t* reply1024);

// The LBA count an IDENTIFY page reports: words 100..103 with 48-bit addressing (word 83 bit
// 10), else words 60..61.
uint64_t LegacyIdentifyLbaCount(const uint8_t* page512);

// The step table's entries.
int LegacyVerifyDiskSizeStep(TY6395Test* t);
int LegacyCheckAESPinStep(TY6395Test* t);
