// The older engine's maintenance jobs (force ROM code, clear SMART and unformat, erase the
// system blocks, rewrite the serial number inside the stored ISP) and the small commands they
// share: the CPU reset, the readiness poll after it and the controller register that sends the
// next jump to ROM code. The jobs are members of TY6395Test (device/legacy_engine_record.h).
// Nothing is rolled back after a failure: a drive left with the ROM bit set, erased blocks or a
// partly written ISP stays so, and a later production run recovers it.
#pragma once

#include "device/legacy_engine_record.h"

// The register whose bit 6 (first byte) sends the next jump to ROM code.
constexpr uint32_t kLegacyForceROMRegister = 0x5000000C;
constexpr int kLegacyResetWaitMs = 3000;
constexpr int kLegacyReadyTries = 200;
constexpr int kLegacyReadyPauseMs = 1000;

// Polls TEST UNIT READY after a reset: up to 200 tries 1 s apart. 1 at the first ready answer;
// 0 after the last try, with SubErrorCode 58h.
int LegacyTestUnitReadyLoop(TY6395Test* t);

// The step table's entries.
int LegacyResetCPUStep(TY6395Test* t);
int LegacyForceROMCodeStep(TY6395Test* t);
int LegacyClearSMARTAndUnformatStep(TY6395Test* t);
int LegacyEraseSystemBlockStep(TY6395Test* t);
int LegacyUpdateISPSerialnumberStep(TY6395Test* t);
