// The older engine's pretest step: prepares the controller (erasing the old ISP and information
// blocks and resetting it when needed), downloads the pretest image with its parameter block and
// starts it; on a test board with the assisted pretest the board runs it and is polled until
// it has finished.
#pragma once

#include "device/legacy_engine_record.h"

// Test-board pretest commands (raw F0h 89h, byte 2 = 0 start, 1 poll). 1 when accepted.
int SendTesterPretestStart(DriveHandle handle);
int SendTesterPretestPoll(DriveHandle handle);

// Flash makers that the reset wait accepts (the device initial's list plus C8h).
bool LegacyPretestFlashMaker(uint8_t maker);

int LegacyPretestStep(TY6395Test* t);
