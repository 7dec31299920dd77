// The simulated controller's pretest: the MP package scans the flash for the bad blocks of the
// bench file's defect map, judges them, and leaves its verdict in the flash information reply
// and, after a too-much-bad verdict, the bad-plane map in its memory. Also the flash-array
// faults a pretest bench needs: an unbalanced chip-enable layout and a flash whose ID changes
// after the hard reset of the flash.
//
// Bench-file keys of a [DRIVE<n>] section (see station/bench/bench16.ini):
//   DEFECTS      bad planes, "block/ce/channel/plane" separated by blanks or commas; each
//                number may be a range "a-b" ("100-199/0/1/0-1")
//   BADLIMIT     bad blocks one CE and channel may have before the verdict is 13h [100]
//   PRETESTMS    how long the pretest command runs, in platform milliseconds [0]
//   CEMASKS      the channel mask of each CE in hexadecimal ("F F F 5"); replaces the layout
//                of CHANNELS and CES in the flash-ID table
//   IDAFTERRESET the flash ID the chips report after the hard reset of the flash (six bytes;
//                "none": no chip answers)
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace sim {

struct DriveConfig;

struct Defect {
    int block, ce, channel, plane;
};

struct PretestConfig {
    std::vector<Defect> defects;
    int badLimit = 100;
    uint32_t durationMs = 0;
    bool customLayout = false;
    uint8_t ceMasks[8] = {};
    bool idChangesOnReset = false;
    uint8_t idAfterReset[6] = {};
};

// Reads the pretest keys of a drive's section into config->pretest. BADBLOCKS, when the file
// does not give it, becomes the number of bad blocks of the defect map. false with *error set
// when a key is malformed.
bool ParsePretestKeys(const std::string& file, const std::string& section, DriveConfig* config,
                      std::string* error);

// Where the controller leaves the bad-plane map (32 bytes per block, 1024 blocks).
constexpr uint32_t kBadPlaneMapAddress = 0x20100000;
constexpr uint32_t kBadPlaneMapSize = 1024 * 32;
constexpr uint8_t kVerdictTooMuchBad = 0x13;

// PRETESTRESULT when the bench sets one, else 13h when a CE and channel has more bad blocks
// than BADLIMIT, else 0.
uint8_t PretestVerdict(const DriveConfig& config);
// Bad blocks of the defect map: distinct blocks per CE and channel.
int DefectBadBlocks(const PretestConfig& pretest);
// The pretest's scan of the flash: it takes PRETESTMS on the platform clock.
void RunPretestScan(const DriveConfig& config);
// Fills what the pretest and the flash array decide in a flash information reply: the layout
// of the flash-ID table, the ID after a flash reset, the verdict byte and, after a too-much-bad
// verdict, the map's address in bytes 20..23.
void ApplyPretestToReply(const DriveConfig& config, bool pretestDone, bool flashReset,
                         uint8_t* reply1024);
// A device-memory read inside the bad-plane map after a too-much-bad verdict: fills out and
// returns true; false for any other address.
bool ReadBadPlaneMap(const DriveConfig& config, uint32_t address, uint8_t* out, uint32_t length);

}  // namespace sim
