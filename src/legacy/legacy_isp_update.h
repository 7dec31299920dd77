// The ISP update job: the ISP stored in the drive's first ISP block is dumped, its identity
// (model name, firmware version, vendor-specific text, serial number, CID settings block) is
// patched into the CID page and into the IDENTIFY page the firmware carries, and the image is
// written back into both ISP blocks; the drive is then reset into it and the identity it
// reports is shown. The steps are members of TY6395Test (device/legacy_engine_record.h).
#pragma once

#include <cstdint>

#include "device/legacy_engine_record.h"

// The update's view of the flash, from the flash information reply and the information page.
struct LegacyUpdateGeometry {
    int u = 8;         // page unit: sectors of one plane page
    int L = 64;        // page limit
    int a = 1, e = 1;  // channels and CEs
    int pl = 1;        // planes
    bool S = false;    // strong-page mode: only the strong-page table's pages hold data
    bool A = false;    // the alternate page mode
    bool N = false;    // filler pages are not written
};
LegacyUpdateGeometry LegacyUpdateGeometryOf(const uint8_t* reply1024, const uint8_t* infoPage512);
// Sectors per plane page from reply byte 43: bit 0 8, bit 1 16, bit 2 32, bit 3 64 (first set
// bit wins), 8 when none is set.
int LegacyPageUnit(const uint8_t* reply1024);

// Where the identity texts sit in the ISP image's CID page and in its IDENTIFY page.
constexpr int kLegacyIspVendorOffset = 0xC0;
constexpr int kLegacyIspSerialOffset = 0x10C;
constexpr int kLegacyIspModelOffset = 0x128;
constexpr int kLegacyIspFirmwareOffset = 0x158;
constexpr int kLegacyIspCidOffset = 0x180;
constexpr int kLegacyIspIdentifyOffset = 0x20400;
constexpr int kLegacyIdSerialOffset = 20;
constexpr int kLegacyIdFirmwareOffset = 46;
constexpr int kLegacyIdModelOffset = 54;
constexpr int kLegacyIdVendorOffset = 258;

// Writes text into both places in ATA byte order: padded to width with pad, the two bytes of
// every pair exchanged. The image's byte sum (CID page bytes 1020..1023, over everything behind
// the CID page) is kept true for the IDENTIFY page's change. isp must hold the IDENTIFY page.
void LegacyPatchIdentityText(uint8_t* isp, int ispOffset, int identifyOffset, const char* text,
                             int width, uint8_t pad);
// Reads width bytes of text in ATA byte order back into out: the two bytes of every pair
// exchanged. out is not terminated.
void LegacyAtaText(const uint8_t* field, int width, char* out);

// The writes per ISP block an image of size bytes takes with w bytes per write (the CID page
// counts as one).
int LegacyUpdateWriteCount(int size, int bytesPerWrite);

// The step table's entries.
int LegacyUpdateISPStep(TY6395Test* t);
int LegacyCardResetStep(TY6395Test* t);
int LegacyShowIdentifyFieldsStep(TY6395Test* t);
