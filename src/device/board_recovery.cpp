#include "device/board_recovery.h"

#include <cstdint>

#include "device/legacy_transport.h"
#include "device/vendor_protocol.h"
#include "platform/clock.h"

namespace {

constexpr int kAttempts = 5;
constexpr int kReadyPolls = 10;
constexpr uint32_t kStopStartPauseMs = 4000;
constexpr uint32_t kSector = 512;
constexpr uint8_t kRead10 = 0x28;

int SendCdb(DriveHandle handle, const uint8_t* cdb16, void* buffer, uint32_t length) {
    return SendCDBInByHandle(0, nullptr, nullptr, 0, 0, 0, handle, buffer, length, cdb16);
}

int ReadSector(DriveHandle handle, uint32_t lba) {
    uint8_t sector[kSector] = {};
    return TYXReadSector(0, nullptr, nullptr, 0, 0, 0, handle, lba, sector, kSector, kRead10);
}

// The guard reads of the vendor-mode entry, without looking for a signature.
int GuardReadsPass(DriveHandle handle) {
    for (uint32_t lba : vendor::kGuardLba)
        if (!ReadSector(handle, lba)) return 0;
    return ReadSector(handle, vendor::kCommandLba);
}

int StartStopUnit(DriveHandle handle, uint8_t byte4) {
    uint8_t cdb[16] = {0x1B};
    cdb[4] = byte4;
    return SendCdb(handle, cdb, nullptr, 0);
}

int TestUnitReady(DriveHandle handle) {
    const uint8_t cdb[16] = {};
    return SendCdb(handle, cdb, nullptr, 0);
}

}  // namespace

int TestBoardAsksRestart(DriveHandle handle) {
    uint8_t cdb[16] = {0xF0, 0x83};
    cdb[11] = 1;
    uint8_t reply[kSector] = {};
    SendCdb(handle, cdb, reply, kSector);
    return reply[12] & 1;
}

int RecoverTestBoardDrive(DriveHandle handle) {
    if (!TestBoardAsksRestart(handle)) return 1;
    for (int attempt = 0; attempt < kAttempts; ++attempt) {
        if (GuardReadsPass(handle)) {
            ReadSector(handle, 0);
            return 1;
        }
        StartStopUnit(handle, 0x02);
        mp::SleepMs(kStopStartPauseMs);
        StartStopUnit(handle, 0x00);
        for (int poll = 0; poll < kReadyPolls; ++poll) {
            if (TestUnitReady(handle) || !TestBoardAsksRestart(handle)) break;
        }
        if (!TestBoardAsksRestart(handle)) return 1;
    }
    return 0;
}
