// What the information pages read from a drive beyond production: the record of the
// firmware's long-term self test (LTS, F0 BE), the flash-interface training record on page 2
// of the info block (F0 0A, read mode 11h), and the controller's SATA PHY registers behind a
// small register window in its memory (F0 2A / F1 2B at 0x50000000).
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace sim {

struct DriveConfig;

struct ResultPagesConfig {
    // LTS record: kept or not (not kept: F0 BE answers zeros), the result byte, the run time
    // in tenths of a second and whether the "LTS" signature is there.
    bool ltsKept = false;
    uint8_t ltsResult = 0;
    int32_t ltsTenths = 0;
    bool ltsSignature = true;
    // The training window values, channel-major (channel ch, CE ce at ch * 8 + ce).
    std::vector<uint8_t> training;  // 32 bytes; empty: 00h to 1Fh
    // PHY registers the drive powers up with (register -> value; the others read 0).
    std::map<uint16_t, uint16_t> phyRegisters;
    // The n-th command on the register window (counted from 1 since power-on) is refused;
    // 0: none.
    int windowFail = 0;
};

// One access of a PHY register through the window, for tests.
struct PhyAccess {
    bool write = false;
    uint16_t reg = 0;
    uint16_t value = 0;
};

// The register window: 1024 bytes at its base; a write that reaches the control byte at 6Ah
// acts on it: 18h latches the register address from 68h-69h, 14h latches the data, 12h puts
// the latched register's value at 68h-69h, 11h writes the latched data to the register.
struct PhyRegisterFile {
    static constexpr uint32_t kBase = 0x50000000;
    static constexpr uint32_t kBytes = 1024;
    std::vector<uint8_t> window;  // empty until first touched
    std::map<uint16_t, uint16_t> registers;
    uint16_t latchedAddress = 0, latchedData = 0;
    std::vector<PhyAccess> log;
    int windowCommands = 0;
};

// LTS, TRAINING, PHYREGS and PHYFAIL of a bench drive section:
//   LTS=<result byte> <run time in tenths> [NOSIG]   an LTS record (NOSIG: no signature)
//   TRAINING=<32 hexadecimal bytes>                  the training window values
//   PHYREGS=<reg>=<value> ...                        PHY registers, hexadecimal
//   PHYFAIL=<n>                                      the n-th register-window command fails
// false with *error set when a key is malformed.
bool ParseResultPageKeys(const std::string& file, const std::string& section, DriveConfig* config,
                         std::string* error);

}  // namespace sim
