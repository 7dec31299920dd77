// What a simulated drive does when a saved bad-block file is written back into it: the two ISP
// blocks it reports in its flash information, their erase, the reset into ROM code, the MP ISP
// image downloaded into RAM and started, the table chunks and their commit. Key of a bench
// drive section:
//   RESTOREISP=<hex first>/<hex second>   the drive reports ISP blocks (reply byte 9 bit 7,
//                                         bytes 564-567); "none": the flag is clear
// A drive with the key checks every restore command it receives; one without it answers as
// before. Failures come from REJECT= (the sub-command) and FAULT keys; a refused MP ISP start
// (REJECT=28) also fails the check read that closes it. The erased ISP blocks and the committed
// table stay in the drive's saved state.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace sim {

struct DriveConfig;

struct RestoreConfig {
    bool enabled = false;
    bool ispFlag = false;
    uint16_t ispBlocks[2] = {0, 0};
};

// What the drive went through, for tests.
struct RestoreState {
    bool ispPresent = false;
    bool erased[2] = {false, false};
    bool busyTimer = false;    // the test board's busy timer was set
    std::vector<uint8_t> ram;  // the MP ISP body downloaded so far
    uint32_t loadAddress = 0;
    bool mpIspRunning = false;   // FW_MODE 1
    std::vector<uint8_t> table;  // the table chunks received, in order
    bool committed = false;      // reply byte 1 bit 0
    bool tableStored = false;    // a committed table replaced the bench's bitmap (kept)
    int commitByte19 = -1;
};

bool ParseRestoreKeys(const std::string& file, const std::string& section, DriveConfig* config,
                      std::string* error);

}  // namespace sim
