// What the simulated controller keeps of the Clear SMART tool's maintenance commands: the
// microcode image a DOWNLOAD MICROCODE sequence delivered, the clear-SMART value, the MID and
// the security lock, all saved with the drive's state; the firmware revision text the tool
// checks; and the faults of these commands that a bench file can ask for.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace sim {

struct DriveConfig;

// The microcode image the drive takes: 0xC0C00 bytes in 512-byte blocks.
constexpr uint32_t kMicrocodeBlocks = 0xC0C00 / 512;
// How long a reset drive stays away before it answers again on its own (TEST UNIT READY
// finds it back earlier); the bench's RESETMS sets it per drive.
constexpr uint64_t kResetReturnMs = 1500;

struct MaintenanceConfig {
    // ISPFWREV=P1206A: the text at bytes 8..13 of page 0 of the first system block of a drive
    // that runs its ISP (empty: those bytes are left as they are).
    std::string firmwareRevision;
    // MAINTFAULT=PIECE<n> SETMID LOCK LOCKOPEN: the n-th microcode piece (1..) is refused, set
    // MID is refused, the lock is refused, or the lock is accepted but the drive stays open (its
    // information read still answers).
    int refusePiece = 0;
    bool refuseSetMid = false;
    bool refuseLock = false;
    bool lockStaysOpen = false;
};

struct MaintenanceState {
    // DOWNLOAD MICROCODE sub-command 3 (other sub-commands are taken and not kept): the
    // blocks taken so far, in order.
    std::vector<uint8_t> pending;
    int pieces = 0;  // pieces of the download in progress
    // The last complete image (empty: none).
    std::vector<uint8_t> microcode;
    int microcodeDownloads = 0;
    int clearSmartValue = -1;  // value of the last clear SMART, -1: none
    bool haveMid = false;
    uint8_t mid[16] = {};
    bool locked = false;
};

bool ParseMaintenanceKeys(const std::string& file, const std::string& section, DriveConfig* config,
                          std::string* error);

}  // namespace sim
