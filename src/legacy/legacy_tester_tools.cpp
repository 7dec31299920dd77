/*
 * Cycles a port's power through test-board commands and judges readiness from the 512-byte status
 * reply. The cycle switches off, waits 3 s, then polls up to six times with 5 s before each poll,
 * so the waits alone can reach 33 s.
 */
#include "legacy/legacy_tester_tools.h"

#include "device/legacy_engine_record.h"
#include "device/legacy_transport.h"
#include "platform/clock.h"

bool LegacyPortStatusValid(const uint8_t* status) {
    return status[30] == 0xAA && status[31] == 0x55;
}

bool LegacyPortReady(const uint8_t* status) {
    return LegacyPortStatusValid(status) && status[11] == 1;
}

int TY6395Test::ForceIDPowerCycle() {
    SetPortStatus("ForceID Power Off");
    const uint8_t powerOff[16] = {0xF1, 0x81, 0x01, 0x06};
    SendCDBIn(this, powerOff, nullptr, 0, 0);  // the board may drop the link: the polls decide
    mp::SleepMs(kLegacyPowerOffWaitMs);
    SetPortStatus("ForceID Power On");
    uint8_t status[16] = {0xF0, 0x83};
    status[6] = status[7] = status[15] = 1;
    for (int poll = 0; poll < kLegacyPortPolls; ++poll) {
        mp::SleepMs(kLegacyPortPollWaitMs);
        // Cleared for each poll, so the marker and ready byte of an earlier reply cannot count
        // again.
        uint8_t reply[512] = {};
        if (!SendCDBIn(this, status, reply, sizeof(reply), 0)) continue;
        if (LegacyPortReady(reply)) return 1;
    }
    // Six polls without a ready port, whether the board answered validly or not.
    return 0;
}

int TY6395Test::SendTesterCommand3() {
    const uint8_t block[16] = {0xF1, 0x81, 0x01, 0x03, 0x01};
    const int result = SCSICommandRead(this, block, nullptr, 0);
    // The pause follows a failed command too.
    mp::SleepMs(kLegacyTesterCommandWaitMs);
    return result;
}
