// The sequencer's own drive calls.
#include "device/flash_info.h"
#include "device/transport.h"
#include "device/vendor_commands.h"
#include "engine/engine_steps.h"

void SendTesterStartCommand(TYXTest* engine) {
    // The maker's test board starts its port's test sequence on this command; what the board
    // then does is its own business, so the answer is not looked at.
    const uint8_t cdb[16] = {0xF1, 0x81, 0x01, 0x04, 0x00, 0x00, 0x01};
    TransportStatus status = {};
    SPTISSD_ReadCMD(&status, cdb, sizeof cdb, 0, nullptr, 30, engine->setting.drive);
}

int ReadFlashInfoReply(TYXTest* engine, uint8_t* reply, int* errorClass) {
    TransportStatus status = {};
    if (ReadFlashID(&status, engine->setting.drive, reply, kFlashInfoReplySize,
                    engine->transportType)) {
        return 1;
    }
    *errorClass = status.errorClass;
    return 0;
}
