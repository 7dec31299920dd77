// The flash checks that are not steps of a sequence.
#pragma once

#include "engine/mp_engine.h"

// Asks the controller whether its Intel parts are the B0KB or L06B kind the firmware expects
// and that all counted chips carry one ID. No sequence runs it; kept for the engineering tools.
int Check_Intel_Is_B0KB_Or_L06B(TYXTest* engine);
