// Where the self-test (RDT) firmware keeps its figures: the result block it answers to F0 BC
// (one flash page, little-endian fields), the 32-byte failing-block entries that follow its
// head, and the RDT settings in page 0 of the ISP block. The engine's report and the result
// page's read both go through these; each keeps its own text layout.
#pragma once

#include <algorithm>
#include <cstdint>

namespace rdt {

// Head of the result block.
inline constexpr int kRunTenths = 0;  // 4 bytes, tenths of a second
inline constexpr int kEccFailCount = 4;
inline constexpr int kProgramFailCount = 6;
inline constexpr int kEraseFailCount = 8;
inline constexpr int kTotalFailCount = 10;
inline constexpr int kSignature = 12;  // "RDT"
inline constexpr int kFlags = 15;
inline constexpr int kHighestTemperature = 31;
inline constexpr int kFirstEntry = 64;
inline constexpr int kEntryBytes = 32;

// One failing-block entry, offsets within it.
inline constexpr int kEntryBlock = 2;  // 2 bytes
inline constexpr int kEntryPage = 4;   // 2 bytes
inline constexpr int kEntryReason = 6;
inline constexpr int kEntryEccBits = 7;
inline constexpr int kEntryCe = 8;
inline constexpr int kEntryChannel = 9;
inline constexpr int kEntryTimeTenths = 10;  // 4 bytes
inline constexpr int kEntryPlane = 16;
inline constexpr int kEntryMode = 22;  // 2 bytes
inline constexpr int kEntryLun = 24;
inline constexpr int kEntrySlcLoop = 26;  // FFh: none
inline constexpr int kEntryTlcLoop = 27;  // FFh: none

// RDT settings in page 0 of the ISP block (the CID page).
inline constexpr int kCidThermalThrottling = 392;  // bit 4
inline constexpr int kCidMt1In = 403;
inline constexpr int kCidMt1Delta = 404;
inline constexpr int kCidMt1SystemClock = 414;  // 2 bytes
inline constexpr int kCidMt1LdpcClock = 416;    // 2 bytes
inline constexpr int kCidMt1FlashClock = 433;   // 2 bytes
inline constexpr int kCidSlcLoops = 435;
inline constexpr int kCidRdtHours = 440;
inline constexpr int kCidTemperatureThreshold = 441;  // 255: don't care
inline constexpr int kCidEccFailThreshold = 445;      // 0: don't care (so are the next three)
inline constexpr int kCidEraseFailThreshold = 446;
inline constexpr int kCidProgramFailThreshold = 447;
inline constexpr int kCidTlcLoops = 450;
inline constexpr int kCidTlcEccBitThreshold = 451;
inline constexpr int kCidRdtMode = 458;  // bit 1: write all blocks, then read
inline constexpr int kCidTotalFailThreshold = 459;
inline constexpr int kCidRetry = 483;  // bit 5: retry enabled
inline constexpr int kCidSlcEccBitThreshold = 491;

inline int Le16(const uint8_t* p) { return p[0] | p[1] << 8; }
inline uint32_t Le32(const uint8_t* p) {
    return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 |
           static_cast<uint32_t>(p[2]) << 16 | static_cast<uint32_t>(p[3]) << 24;
}

// The number of entries the head names, cut to those that lie inside resultBytes.
inline int EntriesInside(const uint8_t* result, uint32_t resultBytes) {
    if (resultBytes < static_cast<uint32_t>(kFirstEntry)) return 0;
    const int named = Le16(result + kEccFailCount) + Le16(result + kProgramFailCount) +
                      Le16(result + kEraseFailCount);
    const int inside = static_cast<int>((resultBytes - kFirstEntry) / kEntryBytes);
    return std::min(named, inside);
}

inline const uint8_t* Entry(const uint8_t* result, int i) {
    return result + kFirstEntry + kEntryBytes * i;
}

}  // namespace rdt
