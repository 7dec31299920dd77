// Protocol constants that the controller firmware fixes: where command sectors go, the guard
// reads that arm vendor mode, the controller signatures, and the bytes of the vendor ATA
// commands. The station and the simulated controller both take them from here, so the two
// can never drift apart.
#pragma once

#include <cstdint>

namespace vendor {

// The sector at which command blocks are written and the data phase runs.
constexpr uint32_t kCommandLba = 0x00A5;
// Read in this order, then the command LBA, to arm vendor mode.
constexpr uint32_t kGuardLba[4] = {0x0100, 0x0211, 0x0322, 0x0433};

// Controller model names that the command sector carries at byte 46 while vendor mode is
// armed. The first is this station's own controller, the one ISP firmware reports.
constexpr int kSignatureOffset = 46;
constexpr int kSignatureLength = 6;
constexpr char kSignatureOwn[7] = "TY4810";
constexpr char kSignatureOther[7] = "TY7300";
// The older transport generation also accepts two 8-character signatures of older
// controllers: a 6-character model name followed by a 2-character revision.
constexpr int kLegacySignatureLength = 8;
constexpr char kLegacySignatures8[2][9] = {"TY6395A1", "TY6390B2"};
// Where ISP firmware puts its controller model text in the flash information reply.
constexpr int kReplyModelOffset = 679;

// Generation codes left in g_ControllerGeneration.
constexpr int kGenerationOld = 2423;
constexpr int kGenerationNew = 2424;

// Vendor command block classes.
constexpr uint8_t kClassRead = 0xF0;   // data in or no data
constexpr uint8_t kClassWrite = 0xF1;  // data out

// The ATA-command variant of the tunnel (signed-firmware mode).
constexpr uint8_t kAtaVendorOpcode = 0xF0;
constexpr uint8_t kAtaCommandFeatures = 0xC5;  // FEATURES of the command phase
constexpr uint8_t kAtaLbaLow = 0x54;           // fixed in every phase
constexpr uint8_t kAtaLbaMid = 0x59;
constexpr uint8_t kAtaLbaHigh = 0x58;
constexpr uint8_t kAtaDevice = 0xE0;

// The vendor ATA commands of the Clear SMART tool: one opcode, a sub-command in FEATURES.
constexpr uint8_t kAtaMaintOpcode = 0xFA;
constexpr uint8_t kAtaMaintLock = 0x01;
constexpr uint8_t kAtaMaintSetMid = 0x02;
constexpr uint8_t kAtaMaintReadInfo = 0x03;

}  // namespace vendor
