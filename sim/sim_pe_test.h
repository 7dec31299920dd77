// A drive whose firmware ran a program/erase (PE) test: after its highest system block, one
// block per loop carries the loop's result bytes (one per tested position) in its pages, and
// every such page's extra sector says "LOOP" with the loop number in byte 3. The result bytes
// come from a seeded generator that tests share, so they can work out what an analysis must
// find without running it. Keys of a bench drive section:
//   PETEST=<blocks>/<hex highest system block>  a PE-tested drive of that many blocks (the
//                            flash information's block count and system block numbers);
//                            channels, CEs, planes, page size and pages per block are the
//                            drive's own
//   PESTRONG=0|1             the strong-page flag (flash information byte 10 bit 5) [0]
//   PEECC=<code>             the ECC code 0 to 7 (byte 45 bits 0 to 2) [3]
//   PELOOPS=<hex block>:<loop> ...  the blocks tagged "LOOP" and their loop numbers; a loop
//                            number given twice is a duplicated tag
//   PESEED=<n>               the generator's seed [1]
//   PEPAGES=<n>              page indexes per loop whose extra sector says "LOOP" [all]
//   PEFAILREAD=<hex block>/<page index>/<plane>  that plane-page read is refused
//   PESERIAL=<text>|FAIL     the serial number at block 0 page 1, or its read refused [SERIAL]
#pragma once

#include <cstdint>
#include <map>
#include <string>

namespace sim {

struct DriveConfig;

struct PeTestConfig {
    bool enabled = false;
    int blocks = 0, highestSystemBlock = 0;
    bool strongPage = false;
    int eccCode = 3;
    std::map<int, int> loopBlocks;  // block -> loop number
    uint32_t seed = 1;
    int dataPages = -1;  // -1: every page index
    int failBlock = -1, failPage = 0, failPlane = 0;
    bool serialFails = false;
    std::string serial;  // empty: the drive's SERIAL
};

bool ParsePeTestKeys(const std::string& file, const std::string& section, DriveConfig* config,
                     std::string* error);

// The result byte at offset (within the loop's stream) of a loop block: mostly a few
// correctable bits, about one byte in 300 over the usual thresholds, and about one in 2000 an
// erase fail, program fail or uncorrectable byte.
uint8_t PeResultByte(uint32_t seed, int block, uint64_t offset);

}  // namespace sim
