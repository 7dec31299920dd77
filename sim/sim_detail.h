// What the simulated controller keeps for a failure analysis after the run: the channel and CE
// configuration in its RAM, the pretest's failure record, the total-bad bitmap of the info
// block, the die map and die grades, and the backup-capacitor timer.
//
// Bench-file keys of a [DRIVE<n>] section (see station/bench/bench16.ini):
//   CHCEMASK   the enabled physical channels and CEs at RAM 10000000h (bytes 24 and 25),
//              "<channel mask>/<CE mask>" in hexadecimal [those of the flash layout]
//   FAILDIE    the logical channel and CE of the failing die of a failure record,
//              "<channel>/<ce>" [0/0]
//   TOTALBAD   first and end page of the total-bad area of the info block (parameter bytes
//              128 and 129), "<first>/<end>"; the pages first + n .. first + 2n - 1
//              (n = (end - first) / 2) hold the total-bad bitmap of DEFECTS [not set]
//   DIEGRADE   die grades (F0 DF) of dies other than 1, "<ce>/<channel>:<grade hex>" ...
//   GRADEDIFF  dies whose flash-information grade byte (704 + ce * 4 + channel) is 0,
//              "<ce>/<channel>" ...
//   CAPTIMER   the backup-capacitor timer in milliseconds (F0 1E bytes 2-3) [0]
//   CAPSTATUS  its status byte (F0 1E byte 0), hexadecimal [0]
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace sim {

struct DriveConfig;

struct DetailConfig {
    int channelMask = -1, ceMask = -1;  // -1: from the flash layout
    int failChannel = 0, failCe = 0;
    int totalBadFirst = -1, totalBadEnd = -1;  // -1: parameter bytes 128 and 129 untouched
    struct DieValue {
        int ce, channel, value;
    };
    std::vector<DieValue> grades;
    std::vector<DieValue> gradeDiff;
    uint16_t capTimerMs = 0;
    uint8_t capStatus = 0;
};

// Where the pretest leaves a failure record other than the bad-plane bitmap.
constexpr uint32_t kPretestRecordAddress = 0x20200000;
// The controller's channel and CE configuration.
constexpr uint32_t kChannelCeConfigAddress = 0x10000000;
// The full bad-plane bitmap of a too-much-bad verdict: 8192 blocks of 32 bytes.
constexpr uint32_t kBadPlaneBitmapBytes = 256 * 1024;

bool ParseDetailKeys(const std::string& file, const std::string& section, DriveConfig* config,
                     std::string* error);

// The bad-plane bitmap record format of DEFECTS: record (block * 8 + ce), 4 bytes; byte
// channel / 2, bit plane + channel % 2 * 4. bytes long (zeros beyond the defects).
std::vector<uint8_t> DefectBitmap(const DriveConfig& config, uint32_t bytes);

}  // namespace sim
