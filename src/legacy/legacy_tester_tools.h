// The older engine's test-board toolbox: the port power cycle that waits for the board to report
// the port ready again, and the board's command 03. No job runs them.
#pragma once

#include <cstdint>

constexpr uint32_t kLegacyPowerOffWaitMs = 3000;
constexpr uint32_t kLegacyPortPollWaitMs = 5000;
constexpr int kLegacyPortPolls = 6;
constexpr uint32_t kLegacyTesterCommandWaitMs = 500;

// Whether a 512-byte port status reply is valid (AAh 55h at bytes 30..31) and reports the port
// ready (byte 11 = 1).
bool LegacyPortStatusValid(const uint8_t* status512);
bool LegacyPortReady(const uint8_t* status512);
