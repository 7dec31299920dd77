// Checks of a drive after its test firmware ran: the serial number in its IDENTIFY page, the
// result of the controller's long-term self test (LTS) with its small report, and the copy of
// the original bad-block table of the information block into "Log file\ORIBAD".
#pragma once

#include <cstdint>

#include "device/legacy_engine_record.h"

constexpr int kLegacyLtsReportBytes = 512;            // the report buffer before CR LF expansion
constexpr uint32_t kLegacyOriginalBadBytes = 262144;  // the original-bad file, always this long

// The identify page's serial (bytes 20..39, pairs swapped) against the job's serial: only as
// many characters as the job's serial has. ErrorCode 72h. 1 when they match.
int LegacyCheckSN(TY6395Test* t);
// Reads the LTS record (F1h BEh) and writes the LTS report. ErrorCode 75h, 76h when the passed
// check's report cannot be written. 1 when the LTS passed and its report was written.
int LegacyCheckLTS(TY6395Test* t);
// "<program>\Log file\LTS\<serial>_lts.txt": the two report lines in a zero-filled 512-byte
// buffer, written in text mode (514 bytes). 0 when the serial cannot name a file or the file
// cannot be written (the folder is not created here).
int LegacyWriteLTSReport(TY6395Test* t, uint32_t runSeconds, int tag, int pass);
// The original half of the table area of the information block into
// "<program>\Log file\ORIBAD\<serial>_OriBad.bad". ErrorCode 7Bh.
int LegacySaveOriginalBad(TY6395Test* t);
// The same copy for the older layout of the flash information reply (no job runs it).
int LegacyDumpOriginalBadFile(TY6395Test* t);
