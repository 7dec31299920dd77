/*
 * Gets a drive that its test board reports as needing a restart back into use, over either of two
 * transports. RecoverTestBoardDrive and RecoverTestBoardDriveNewer each fill a RecoveryCommands
 * with calls bound to one handle, and RecoveryLoop runs the same sequence for both: ask the board,
 * attempt the entry, cycle the unit, poll, ask again. The handle is borrowed from the caller and
 * is not closed here.
 */
#include "device/board_recovery.h"

#include <cstdint>
#include <functional>

#include "device/legacy_transport.h"
#include "device/vendor_protocol.h"
#include "device/vendor_tunnel.h"
#include "platform/clock.h"

namespace {

constexpr int kAttempts = 5;
constexpr int kReadyPolls = 10;
constexpr uint32_t kStopStartPauseMs = 4000;
constexpr uint32_t kSector = 512;
constexpr uint8_t kRead10 = 0x28;
constexpr uint32_t kNewerTimeoutSeconds = 60;

int SendCdb(DriveHandle handle, const uint8_t* cdb16, void* buffer, uint32_t length) {
    return SendCDBInByHandle(0, nullptr, nullptr, 0, 0, 0, handle, buffer, length, cdb16);
}

// The sector's data is dropped on return, so callers learn only whether the read succeeded.
int ReadSector(DriveHandle handle, uint32_t lba) {
    uint8_t sector[kSector] = {};
    return TYXReadSector(0, nullptr, nullptr, 0, 0, 0, handle, lba, sector, kSector, kRead10);
}

// The guard reads of the vendor-mode entry, without looking for a signature.
int GuardReadsPass(DriveHandle handle) {
    // The first failed read ends the check, so the command LBA is read only after every guard LBA
    // has passed, in table order.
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

// How one transport generation sends the recovery's commands.
struct RecoveryCommands {
    std::function<int()> asksRestart;
    std::function<int(uint8_t byte4)> startStopUnit;
    std::function<int()> testUnitReady;
    // Brings the drive back into vendor mode; 1 ends the recovery.
    std::function<int()> attempt;
};

// When the first query finds no request, 1 is returned before any other command goes out. If all
// five attempts fail, the pauses alone hold the calling thread for 5 x 4000 = 20000 ms.
int RecoveryLoop(const RecoveryCommands& c) {
    if (!c.asksRestart()) return 1;
    for (int attempt = 0; attempt < kAttempts; ++attempt) {
        if (c.attempt()) return 1;
        c.startStopUnit(0x02);
        mp::SleepMs(kStopStartPauseMs);
        c.startStopUnit(0x00);
        for (int poll = 0; poll < kReadyPolls; ++poll) {
            // A ready drive ends the polling without a status query; otherwise a board that has
            // stopped asking ends it. There is no pause between polls.
            if (c.testUnitReady() || !c.asksRestart()) break;
        }
        // Readiness alone does not end the recovery: while the board still asks, the next attempt
        // follows.
        if (!c.asksRestart()) return 1;
    }
    return 0;
}

// A no-data CDB or a 512-byte status read on the newer transport.
int SendNewer(DriveHandle handle, const uint8_t* cdb16, void* buffer, uint32_t length) {
    TransportStatus status{};
    return SPTISSD_ReadCMD(&status, cdb16, 16, length, buffer, kNewerTimeoutSeconds, handle);
}

// The board's status query (F0 83, byte 11 = 1) through one transport's send.
int StatusAsksRestart(const std::function<int(const uint8_t*, void*, uint32_t)>& send) {
    uint8_t cdb[16] = {0xF0, 0x83};
    cdb[11] = 1;
    uint8_t reply[kSector] = {};
    // The send's result is ignored. The reply starts zeroed, so a query that fails without filling
    // it gives 0. A byte 12 of 03h gives 1, 02h gives 0.
    send(cdb, reply, kSector);
    return reply[12] & 1;
}

}  // namespace

int TestBoardAsksRestart(DriveHandle handle) {
    return StatusAsksRestart([handle](const uint8_t* cdb, void* reply, uint32_t length) {
        return SendCdb(handle, cdb, reply, length);
    });
}

int TestBoardAsksRestartNewer(DriveHandle handle) {
    return StatusAsksRestart([handle](const uint8_t* cdb, void* reply, uint32_t length) {
        return SendNewer(handle, cdb, reply, length);
    });
}

int RecoverTestBoardDrive(DriveHandle handle) {
    RecoveryCommands c;
    c.asksRestart = [handle] { return TestBoardAsksRestart(handle); };
    c.startStopUnit = [handle](uint8_t byte4) { return StartStopUnit(handle, byte4); };
    c.testUnitReady = [handle] { return TestUnitReady(handle); };
    c.attempt = [handle] {
        if (!GuardReadsPass(handle)) return 0;
        // The result of this read does not count; the guard reads have already decided the
        // attempt.
        ReadSector(handle, 0);
        return 1;
    };
    return RecoveryLoop(c);
}

int RecoverTestBoardDriveNewer(DriveHandle handle, uint8_t transportType) {
    RecoveryCommands c;
    c.asksRestart = [handle] { return TestBoardAsksRestartNewer(handle); };
    c.startStopUnit = [handle](uint8_t byte4) {
        uint8_t cdb[16] = {0x1B};
        cdb[4] = byte4;
        return SendNewer(handle, cdb, nullptr, 0);
    };
    c.testUnitReady = [handle] {
        const uint8_t cdb[16] = {};
        return SendNewer(handle, cdb, nullptr, 0);
    };
    // Only the entry needs transportType; the other commands go by the handle alone.
    c.attempt = [handle, transportType] {
        TransportStatus status{};
        if (!TYX_CMD_START(&status, handle, transportType)) return 0;
        TestBoardAsksRestartNewer(handle);
        return 1;
    };
    return RecoveryLoop(c);
}
