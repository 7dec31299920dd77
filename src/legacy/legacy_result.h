// The older engine's result codes and the texts the operator sees for them, and the three
// writers of the port's row in its owner's list.
#pragma once

#include <string>

#include "device/legacy_engine_record.h"

// LEGACY_ERROR_CODE: one byte, 0 = pass, else the failing step or check. Only the codes the
// engine itself sets by name are listed; the steps use the numbers of the result table.
enum LEGACY_ERROR_CODE : int {
    LEGACY_PASS = 0x00,
    LEGACY_DEVICE_INITIAL_FAIL = 0x01,
    LEGACY_UPDATE_TESTER_FAIL = 0x13,
    LEGACY_PRETEST_BAD_OVER_TH = 0x38,
    LEGACY_RUN_ISP_FAIL = 0x50,
    LEGACY_RESET_FAIL = 0x51,
    LEGACY_TIMEOUT_FAIL = 0x90,
    LEGACY_FORMAT_FAIL = 0xA6,
};

// printf into a string, for the engine's texts (at most 511 characters).
std::string LegacyText(const char* fmt, ...) __attribute__((format(printf, 1, 2)));

// The result text of a run: the failure text of a nonzero code (with its appended detail), or
// the first pass rule that applies for code 0. Building the QC pass text clears QCPassed.
std::string LegacyResultText(TY6395Job* job, int code);
