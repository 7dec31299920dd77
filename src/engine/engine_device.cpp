// The sequencer's own drive calls.
#include "engine/engine_steps.h"

// Until the vendor transport is part of the build the test board is not started and the
// flash information cannot be read (the convert path then ends with its read failure).
void SendTesterStartCommand(TYXTest*) {}

int ReadFlashInfoReply(TYXTest*, uint8_t*, int* errorClass) {
    *errorClass = 4;
    return 0;
}
