// The too-much-bad report: when the pretest fails because too many blocks are bad, the
// controller leaves a map of the bad planes in its memory. The report turns it into a table of
// bad-plane counts per CE and channel followed by one line per bad plane.
#pragma once

#include <cstdint>
#include <string>

#include "engine/mp_engine.h"

// The controller's bad-plane map: 32 bytes per block, of which CE c owns bytes 4c (channel 0
// in bits 0-3, channel 1 in bits 4-7) and 4c + 1 (channels 2 and 3); bit p of a nibble marks
// plane p bad.
constexpr int kBadPlaneMapBlocks = 1024;
constexpr int kBadPlaneMapBytesPerBlock = 32;
constexpr int kBadPlaneMapSize = kBadPlaneMapBlocks * kBadPlaneMapBytesPerBlock;
// counts[channel * 8 + ce].
constexpr int kBadPlaneCounts = 32;
// The detail part stops growing once the text reaches this length.
constexpr size_t kTooMuchBadDetailLimit = 65536;

// Scans blocks 0 .. blockCount - 1 of the map, adds each bad plane to counts (which the caller
// clears) and to the detail lines appended to *text, then replaces *text with the whole report.
// mapBlocks is the number of blocks the map holds: blockCount never reaches beyond it.
void BuildTooMuchBadReport(const uint8_t* map, int blockCount, int counts[kBadPlaneCounts],
                           std::string* text, int mapBlocks = kBadPlaneMapBlocks);

// Reads the bad-plane map from the drive and writes "Log file\4810\Port<n>_<serial>_
// TooMuchBad_Full.txt" and, when [OPTION] FrontBlockAddress and AllowSLCNum ask for it, the
// check report "Log file\Port<n>_<serial>_TooMuchBad_Check.txt". 1, or 0 with sub code 170 and
// the error class when a device command failed. Files that cannot be written are skipped.
int DumpTooMuchBadData(TYXTest* engine);
