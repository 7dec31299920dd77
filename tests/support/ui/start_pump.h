// Waiting for a start of the production page to end: a start hands its file work to a thread
// beside the window and goes on from the queued calls that bring the results back, so a test
// handles events until the start has begun its run or was refused.
#pragma once

#include "app/ui/main_page.h"
#include "support/ui/pump.h"

namespace mptest {

// True when the page's start in hand (if any) has ended within limitMs.
inline bool PumpUntilStartEnded(CMainPage* page, int limitMs = 120000) {
    return PumpUntil([page] { return !page->RunControl().Starting(); }, limitMs);
}

}  // namespace mptest
