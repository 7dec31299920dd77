// The controller's self-test (RDT) firmware as the simulated drive runs it: the result block it
// keeps, the erase counts and the setting page with the thresholds the test ran with.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace sim {

struct DriveConfig;

// One listed failure of the self test.
struct RdtFail {
    uint16_t block = 0, page = 0;
    uint8_t source = 0;  // 0 ECC, 1 program, 2 erase, 3.. other kinds
    uint8_t eccBits = 0, ce = 0, channel = 0, plane = 0;
    uint16_t mode = 1;
    uint8_t lun = 0, slcLoop = 0xFF, tlcLoop = 0xFF;  // FFh: no fail loop
    uint32_t stampTenths = 0;
};

// Retry figures of one channel, CE and plane: its total and the graded blocks.
struct RdtRetryDie {
    int channel = 0, ce = 0, plane = 0;
    uint32_t total = 0;
    std::vector<std::pair<int, uint8_t>> grades;  // block -> grade
};

struct RdtConfig {
    // kOff: the drive does not run the self-test firmware.
    enum Outcome { kOff, kPass, kFail, kNoResult };
    Outcome outcome = kOff;
    int32_t runTenths = 36125;  // run time in tenths of a second
    uint8_t temperature = 61;
    uint16_t totalFails = 0;  // the drive's own total (printed only)
    std::vector<RdtFail> ecc, program, erase;
    uint16_t listedBlocks = 8;     // blocks whose erase counts the reply lists
    uint16_t tlcStartBlock = 100;  // blocks below it are SLC
    uint16_t cidBlock = 0x20;      // block of the setting page with the thresholds
    uint8_t failSub = 0;           // a vendor sub-command the drive rejects (0: none)
    uint8_t failFlags = 0x01;      // result flags of a failed test
    // The sectors-per-page byte of the FlashInfoReply disagrees with planes x page size.
    bool pageMismatch = false;
    // Retry records (F0 BF): kNoRetry answers zeros; kEcho answers the command block (firmware
    // that does not know the sub-command).
    enum Retry { kNoRetry, kRetry, kEcho };
    Retry retry = kNoRetry;
    std::vector<RdtRetryDie> retryDies;  // dies without an entry count 0 and grade nothing
    // Threshold bytes of the setting page: offset -> value.
    std::vector<std::pair<int, uint8_t>> thresholds = {{441, 0xFF}, {445, 10}, {446, 11}, {447, 12},
                                                       {451, 40},   {459, 50}, {491, 20}};
};

// The RDT* keys of a bench drive section. false with *error set when a key is malformed.
bool ParseRdtKeys(const std::string& file, const std::string& section, DriveConfig* config,
                  std::string* error);

// The result block of the configured outcome, `bytes` long (the drive's multi-plane page).
std::vector<uint8_t> BuildRdtResult(const RdtConfig& rdt, uint32_t bytes);
// Erase count of block b: a fixed pattern the tests can recompute.
uint32_t RdtEraseCount(uint32_t block);

}  // namespace sim
