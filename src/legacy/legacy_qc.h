// The older engine's QC step: it reads back what the production run left on a drive that runs
// its ISP firmware (flash ID, firmware mode, capacity, IDENTIFY page, the pretest parameters
// stored in flash, a temperature reading, the DRAM training window, the ISP copies and their CID
// settings block) and compares it with what the job and the production settings expect. In its
// EQA mode (DoQCAfterMP) it also records serial, model and firmware mismatches in a per-drive
// log. The step and its checks are members of TY6395Test (device/legacy_engine_record.h).
#pragma once

#include <cstdint>
#include <string>

#include "device/legacy_engine_record.h"
#include "legacy/legacy_qc_checks.h"

// The codes the QC leaves in ErrorCode (the result texts name them).
constexpr int kLegacyQcFail = 0xD0;  // with SubErrorCode, or an item in QCErrorCode
constexpr int kLegacyQcCidFail = 0xD3;
constexpr int kLegacyQcFormFactorFail = 0xD7;
constexpr int kLegacyQcInterleaveFail = 0xD8;
constexpr int kLegacyQcSpareRatioFail = 0xD9;
constexpr int kLegacyQcSerialLengthFail = 0xDA;
constexpr int kLegacyQcIdentifyOnlyFail = 0xDC;
constexpr int kLegacyQcTrainingFail = 0xDD;
constexpr int kLegacyQcEqaSerialFail = 0xE0;  // + 1 model, + 2 firmware
constexpr int kLegacyQcI2CFail = 0xE3;
constexpr int kLegacyQcSpareBlocksFail = 0xE5;
constexpr int kLegacySaveLogFail = 0x77;

// The high nibble minus the low nibble, modulo 256 (25h gives FDh).
uint8_t NibbleSpan(uint8_t value);

// EQA log: when a file named path exists, path becomes the first free name "<path less its
// last 4 characters>_<n>.log" for n = 1..99; when all of them exist, the _99 name (which is
// then overwritten). A path of no existing file stays as it is.
void NextFreeLogName(std::string* path);

// The 2048-byte text of the EQA log, as the buffer holds it before it is written in text mode.
std::string LegacyEqaLogText(int serialFail, int modelFail, int firmwareFail);

// The step table's entry.
int LegacyQCProcedureStep(TY6395Test* t);
