// Pieces of the older engine that no job runs: the RDT CSV summary writers, the RDT check for
// the older layout of the flash information reply with its per-drive report, and the firmware
// version check.
#pragma once

#include <cstdint>
#include <cstdio>

#include "device/legacy_engine_record.h"

constexpr uint32_t kLegacyOldEraseCountBytes = 65536;  // 16384 little-endian 32-bit counts
constexpr uint32_t kLegacyOldResultBytes = 4096;

// The CSV header line for nCH channels, nCE CEs and nP planes, one write per field into a
// stream the caller opened. 1 when the last write succeeded.
int LegacyWriteRDTCsvHeader(std::FILE* file, int channels, int ces, int planes);

// One CSV row. originalBad is indexed [CE][channel][plane]; the four count arrays
// [(channel * nCE + CE) * nP + plane]. A missing array (null) writes 0 for each of its fields,
// and so does a cell outside the original-bad array's 8 x 8 x 4. 1 when the last write
// succeeded.
int LegacyWriteRDTCsvRow(TY6395Test* t, std::FILE* file, int channels, int ces, int planes,
                         const char* modelName, const char* serialNumber, int firstOriginalBad,
                         const int (*originalBad)[8][4], int maxEcc, const int* eccTH1,
                         const int* eccTH2, const int* programFail, const int* eraseFail);

// The RDT check on the older reply layout (F1h BDh erase counts, F1h BCh result block), without
// thresholds; in its end writes the info files and "Log file\RDT\<serial>_rdt.txt". ErrorCode
// 73h; 78h no result or no tag, 7Eh a failed result, 74h when the report cannot be written.
int LegacyCheckRDTOld(TY6395Test* t);
// The report of one drive, replacing its earlier one. 0 when a failure record meets a nonzero
// cell or lies outside the table, the serial cannot name a file or the file cannot be written.
int LegacyWriteRDTReportOld(TY6395Test* t, const uint8_t* result, const uint8_t* eraseCounts,
                            const uint8_t* originalBad, int ces, int channels, int blocks, int tag,
                            int pass);

// Compares the job's firmware version, in the drive's form, with bytes 8..12 of
// FirmwareRevisionText. ErrorCode 0Dh. 1 when they match.
int LegacyCheckFirmwareVersion(TY6395Test* t);
// The five characters the drive shows for a firmware version ("S2B01" -> "21101").
void LegacyExpectedFirmwareVersion(const char* firmwareVersion, char out[5]);
