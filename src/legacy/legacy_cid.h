// The CID page of the older controller's ISP image: the first 1024 bytes, which the firmware
// reads at start (feature switches, thresholds, identity). Write CID fills it in the engine's
// copy of the image from the CID file "\CID\<config>.ini" [CID], the configuration's [TEST]
// FLASHNAME and the tool settings, and re-sums the image behind it. The table of keys below is
// the one place that says where each setting lands, so the QC comparison reads the same table.
#pragma once

#include <cstdint>
#include <string>

#include "device/legacy_engine_record.h"

// How one entry of the CID page is made from its key (value v, read with default 0).
enum class LegacyCidRule {
    kBit,               // bit = v nonzero
    kBitWhenZero,       // bit set when v is 0, cleared otherwise
    kSetBit,            // bit always set (no key)
    kClearBit,          // bit always cleared (no key)
    kByte,              // low byte of v
    kBytePlusOne,       // low byte of v + 1
    kByteIfNonzero,     // low byte of v, only when v is nonzero
    kByteOrFF,          // low byte of v while the condition key is nonzero, else FFh
    kTemperatureLimit,  // FFh when v is 0 or 255, else low byte of v + 19
    kSignMagnitude,     // 80h + magnitude for a negative v, else the low byte
    kSataSpeed,         // bits 2..3 cleared; v 0 sets bit 2, 1 sets bit 3
    kPowerOnSwap,       // v nonzero sets bit 1; 0 clears bits 0 and 1
    kBigEndian16,       // two bytes, high first
    kLittleEndian16,    // two bytes, low first
    kJobCidByte3Bit0,   // bit = the job's CIDByte3Bit0 (no key)
    kJobRdtCheckMode,   // bit cleared when the job's RDTCheckMode is set (no key)
    kToolSettingBit,    // bit = the tool settings' [OPTION] key
    kWwnBit,            // bit = v nonzero or any WWN rule switch of the job but WWNFromBytes
    kQorByte,           // low byte of v, only with g_ENABLEQORMODE or g_ENABLEQORTALVIK
    kPsid,              // 32 bytes of the job's PSIDText while the key (TCG) is nonzero
};

struct LegacyCidField {
    const char* key;  // [CID] key (or [OPTION] key of the tool settings); null: none
    int pageByte;     // byte of the CID page (the settings block starts at 384)
    int bit;          // the bit for the bit rules
    LegacyCidRule rule;
    const char* condition;  // [CID] key that must be nonzero for the entry to apply; null: none
};

constexpr int kLegacyCidPageSize = 1024;
constexpr int kLegacyCidSettingsOffset = 384;
constexpr int kLegacyCidFlashNameOffset = 774;
constexpr int kLegacyCidFlashNameSize = 64;

// The entries in the order Write CID applies them (it matters where two touch one byte).
const LegacyCidField* LegacyCidFields(int* count);

// The WWN bit of the CID settings block (page byte 460 bit 6): [CID] WWN nonzero or any WWN rule
// switch of the job but WWNFromBytes. The QC expects the bit by the same rule.
bool LegacyCidWwnBit(const TY6395Job& job, int wwnKey);

// The CID file and the configuration file of a job: "\CID\<ConfigName>.ini" and
// "\Config\<ConfigName>.ini" under the program folder. 0 when ConfigName cannot name a file.
int LegacyCidFilePath(const TY6395Job& job, std::string* out);
int LegacyConfigFilePath(const TY6395Job& job, std::string* out);

// Big-endian 32-bit byte sum of image[1024 .. size - 1].
uint32_t LegacyCidChecksum(const uint8_t* image, int size);

int LegacyWriteCIDStep(TY6395Test* t);
