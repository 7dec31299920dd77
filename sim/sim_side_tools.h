// What the side-page tools ask of a drive beyond production: the test board's drive status
// with its restart request, and the values the assembly check reads back (DDR PLL code,
// blocks marked bad at run time).
#pragma once

#include <string>

namespace sim {

struct DriveConfig;

struct SideToolConfig {
    // The board's status query (F0 83, byte 11 only) reports in byte 12 bit 0 that its drive
    // needs a restart. kRestartOff: never; n > 0: until n stop/start cycles have passed, the
    // guard reads failing meanwhile; kRestartAlways: never clears; kRestartAnswers: the bit
    // stays set but the drive answers every read.
    static constexpr int kRestartOff = 0, kRestartAlways = -1, kRestartAnswers = -2;
    int boardRestart = kRestartOff;
    int ddrPllCode = 0x21;  // byte 91 of the pretest header in the info page (175 MHz)
    int runtimeBad = 0;     // blocks marked bad at run time, on top of the original ones
    // Flash blocks behind each channel and CE (flash-information bytes 16..17); 0 leaves
    // them 0.
    int flashBlocks = 0;
};

// BOARDRESTART, DDRPLL, RUNTIMEBAD and FLASHBLOCKS of a bench drive section. false with *error set when a
// key is malformed.
bool ParseSideToolKeys(const std::string& file, const std::string& section, DriveConfig* config,
                       std::string* error);

}  // namespace sim
