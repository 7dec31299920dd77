// The sequencer's own drive calls.
#include "device/transport.h"
#include "engine/engine_steps.h"

void SendTesterStartCommand(TYXTest* engine) {
    // The maker's test board starts its port's test sequence on this command; what the board
    // then does is its own business, so the answer is not looked at.
    const uint8_t cdb[16] = {0xF1, 0x81, 0x01, 0x04, 0x00, 0x00, 0x01};
    TransportStatus status = {};
    SPTISSD_ReadCMD(&status, cdb, sizeof cdb, 0, nullptr, 30, engine->setting.drive);
}

// Until the vendor sub-commands are part of the build the flash information cannot be read
// (the convert path then ends with its read failure).
int ReadFlashInfoReply(TYXTest*, uint8_t*, int* errorClass) {
    *errorClass = ERRCLASS_OTHER;
    return 0;
}
