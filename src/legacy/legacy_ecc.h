// The ECC error-bit statistics that the RDT firmware leaves in the flash: the per-channel and
// per-CE dumps of every block's error-bit data with their histograms, copied unchanged into
// "RDT File", and the summary of every block's highest ECC bit count.
#pragma once

#include <cstdint>
#include <string>

#include "device/legacy_engine_record.h"

constexpr uint32_t kLegacyEccBytesPerBlockPlane = 120;
constexpr uint32_t kLegacyEccHistogramBytes = 276;

// The geometry the ECC dumps take from the flash information reply.
struct LegacyEccGeometry {
    int pageKiB = 4;  // 4, 8, 16 or 32; 4 when byte 43 names none
    int blocks = 0, planes = 1, channels = 1, ces = 1;
    int pagesPerBlock = 64;
    uint32_t dumpBytes() const { return uint32_t(blocks) * planes * kLegacyEccBytesPerBlockPlane; }
    uint32_t pageBytes() const { return uint32_t(pageKiB) * planes * 1024; }
    int pageSectors() const { return pageKiB * 2 * planes; }
    // Pages the dump takes: the last one may be partly used.
    uint32_t dumpReads() const { return (dumpBytes() + pageBytes() - 1) / pageBytes(); }
};
LegacyEccGeometry LegacyEccGeometryOf(const uint8_t* reply1024);

// The serial number of the drive's IDENTIFY page: bytes 20..39, each pair swapped, 20
// characters. 1 when the page was read.
int LegacyIdentifySerial(TY6395Test* t, char serial[21]);

// Copies the error-bit dump and the histogram of every channel and CE into
// "RDT File\<serial>_BKEccErrorBit_CH<c>CE<e>.bin" and "..._EccErrorBitHISTOGRAM_CH<c>CE<e>.bin".
// Returns the result of the last page read. ErrorCode 7Ch when the result block cannot be read,
// 78h when it holds no RDT result, 74h when a file cannot be written (or the serial cannot name
// one); other failures leave ErrorCode as it was.
int LegacyDumpECCErrorBits(TY6395Test* t);

// Scans the pages of every block from the parameter page's start block on and writes the
// highest ECC bit count of each block into "Log file\<serial>_MaxEccErrorBit.txt". ErrorCode
// 16h. 1 when the summary was written whole.
int LegacyParsingECCInfo(TY6395Test* t);
