// The drive's self-test (RDT) verdict and its report files under "RDT File", and the read-back
// of the ISP copies a drive carries.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "engine/mp_engine.h"

constexpr uint32_t kRdtEraseCountBytes = 65536;
constexpr int kRdtCidPageBytes = 2048;
constexpr size_t kRdtBinaryFileBytes = 32768;
constexpr int kIspReadBackHead = 1024;
constexpr int kIspReadBackData = 786432;

// The text report of a result block (see ReportRDTResult); listedBlocks is capped at 16384.
std::string BuildRDTReport(const uint8_t* result, uint32_t resultBytes, const uint8_t* eraseCounts,
                           const uint8_t* cidPage, int listedBlocks, int verdict,
                           int tlcStartBlock);
// The serial as it names the report files: cut at its first blank, at most 20 characters, and
// every character a file name cannot carry (separators, ':' and control characters) replaced
// by '_', so that a drive's serial never names a file outside the report folder.
std::string RdtFileSerial(const char* serial20);
// Reads the serial, writes "<serial>.txt" and "<serial>_RDT.bin" into "<toolFolder>\RDT File"
// (creating the folder). 1 when both were written.
int ReportRDTResult(TYXTest* engine, const uint8_t* result, uint32_t resultBytes,
                    const uint8_t* eraseCounts, const uint8_t* cidPage, int listedBlocks,
                    int verdict, int tlcStartBlock);

// Reads ISP copy ispCopy (1, else 2) of the drive into out (head of 1024 bytes and up to
// 786432 data bytes; out holds at least both) and writes "ReadISP<n>.bin" into
// "<program folder>\Log file\4810". 1 when every page was read.
int ReadISPFromDevice(DriveHandle handle, uint8_t* out, int ispCopy);
