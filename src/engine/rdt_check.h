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
// Reads both ISP copies through plain flash-page reads into setting.readBackIsp and compares
// each with the ISP image from its data on (at most 768 KiB, at most the image). A copy that
// differs: sub code 32 or 33, "ISP_ori.bin" and "ReadISP_<n>_Mismatch.bin" in
// "<program folder>\Log file\4810", result 0; an equal one is kept as "ReadISP_<n>.bin".
int Read_ISP(TYXTest* engine);
// The super-block page of the bad-block table (block at parameter bytes 32-33, page at byte
// 129), 1024 bytes. The command's result.
int ReadSuperBlockPage(TransportStatus* status, DriveHandle handle, const uint8_t* parameterPage,
                       uint8_t* out1024);
// Writes "<program folder>\RDT File\<serial>.rdt": the later-bad blocks of the result's entries
// for every enabled channel and CE. Only entries inside resultBytes are read. 1 when written.
int WriteRdtReport(const void* ignored, const uint8_t* rdtResult, uint32_t resultBytes,
                   uint8_t channelMask, uint8_t ceMask, int planeCount, const char* serial);
