// What the older controller's pretest leaves behind for the station to read: the failure data
// in its RAM and the reply bytes of a failure, and after a pass the original bad-block table
// built from the bench's defect map.
//
// Positions: the failure data and the reply bytes count channels and CEs logically (the n-th
// channel or CE in use by the status sector's masks, LEGACYPRETESTMAPS); the defect map and the
// original bad-block table name them physically.
#pragma once

#include <cstdint>
#include <vector>

namespace sim {

struct DriveConfig;

// The 256 KiB of failure data a pretest that ended with the bench's code leaves at the RAM
// address of reply bytes 20..23:
//   0Fh, 10h, 21h  bytes 0 and 1: the failing position (LEGACYPRETESTFAILAT's first)
//   11h            bytes 0..31 the training window, 32..63 the fail pattern and 64..191 the
//                  fail addresses (32-bit little-endian) of each logical CE and channel
//   13h, 20h       the bad-block window of the defect map: block b and logical CE r in the
//                  four bytes 4 * (8b + r), the plane bits of logical channels 0 and 1 in the
//                  low and high half of the first, of channels 2 and 3 in the second
//   15h            1024 bytes: the read-retry table
// LEGACYPRETESTDATA, when the bench gives it, is repeated over the whole area instead, except
// for codes 11h and 15h.
std::vector<uint8_t> LegacyPretestFailData(const DriveConfig& config);

// The reply bytes a failed pretest sets besides its code: 14 and 15 (code 15h: the logical
// channel and CE of the read-retry table), 572..575 (code 14h: bit ce of byte 572 + ch for each
// failing logical position).
void LegacyPretestFailReply(const DriveConfig& config, uint8_t* reply1024);

// The 16 bytes of block b in the original bad-block table after a pass: two per physical CE,
// the first with the plane bits of channel 0 in its low and of channel 1 in its high half, the
// second those of channels 2 and 3. false when the defect map has no bad plane in the block.
bool LegacyOriginalBadFromDefects(const DriveConfig& config, int block, uint8_t* bytes16);

}  // namespace sim
