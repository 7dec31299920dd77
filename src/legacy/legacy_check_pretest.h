// The older engine's check of the pretest's result: a pass must have left the information
// block tagged; a failure is decoded into its text, with reports per port in the log folder for
// the failures that carry data and the station's own bad-block threshold for code 20h.
#pragma once

#include <cstdint>
#include <string>

#include "device/legacy_engine_record.h"

// The failure text of a pretest code (the CH and CE printed where the text has them).
std::string LegacyPretestFailText(int code, int channel, int ce);

// The report texts as they are written before the text-mode conversion (LF line ends become
// CR LF on disk; their own CR LF then stores as CR CR LF).
std::string LegacyBadBlockWindowText(const int counts[8][8], int channels);
std::string LegacyHynixRetryTableText(const uint8_t* table1024, int channel, int ce);

int LegacyCheckPretestStep(TY6395Test* t);
