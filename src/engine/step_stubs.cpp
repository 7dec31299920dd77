// Steps that this build does not carry yet. Each fails with SUB_STEP_NOT_AVAILABLE so that a
// run on a real drive stops there with a clear Status text; none pretends to succeed. A step
// moves out of this file when its real body is written.
#include <cstring>

#include "engine/engine_steps.h"
#include "engine/result_codes.h"

#define MP_STEP_NOT_AVAILABLE(name) \
    int name(TYXTest* engine) { return StepNotAvailable(engine, #name); }

// The signed-firmware sequence: the run ends at once, failed, through the common end.
int FTY7300Thread(TYXTest* engine) {
    ResetTestResult(engine);
    StepNotAvailable(engine, "FTY7300Thread");
    EngineCommonEnd(engine);
    return 0;
}
