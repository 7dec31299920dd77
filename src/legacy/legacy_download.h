// The older engine's two firmware transfers: the MPISP stage image moved into the controller's
// RAM in 64 KiB pieces and started, and the ISP image programmed page by page into both ISP
// blocks and read back. The steps are members of TY6395Test (device/legacy_engine_record.h);
// the geometry and the buffer slots are here so they can be checked on their own.
#pragma once

#include <cstddef>
#include <cstdint>

#include "device/legacy_engine_record.h"

// The ISP download's view of the flash, from the flash information reply and byte 62 of the
// information page.
struct LegacyIspGeometry {
    int spp = 8;  // sectors per plane page
    int planes = 1;
    int sp = 8;               // sectors per write unit: spp * planes
    int ppb = 64;             // pages per block
    int a = 1, b = 1, u = 1;  // the two unit counts and units per page
    bool secondPageMode = false;
    bool pageTable = false;  // the page table is read and used
    bool noFiller = false;   // skipped pages get no filler write
    bool halfPage = false;   // the read-back reads half pages (SP of 128 or more)
};
LegacyIspGeometry LegacyIspGeometryOf(const uint8_t* reply1024, const uint8_t* infoPage512);

// The pages of a block that may hold ISP data, from the page list (F0h 1Bh: little-endian page
// numbers): its first 256 entries, the pages the writers use. Unused, every page holds data.
struct LegacyIspPageList {
    bool used = false;
    uint16_t pages[256] = {};
    void Take(const uint8_t* raw1024);
    bool Holds(int page) const;
};

// The buffer slot of the j-th data-carrying write of a block, for an image of `pages` pages
// and sp sectors per write unit. A write past the slot table gets slot 0.
int LegacyIspSlot(int j, int sp, int pages);

// The ISP image sizes the download takes: the CID page and at most 1 MiB behind it.
constexpr int kLegacyIspMinSize = 1024;
constexpr int kLegacyIspMaxSize = 1049600;
constexpr int kLegacyIspMaxPages = 129;

// Fills the pages that the page table leaves out. The default draws bytes from a generator
// seeded with the time of the call; tests put a fixed one in (nullptr restores the default).
using LegacyFillerGenerator = void (*)(uint8_t* buffer, size_t length);
void SetLegacyFillerGenerator(LegacyFillerGenerator generator);
// Fills a filler page through the current generator.
void LegacyFillPattern(uint8_t* buffer, size_t length);

// The step table's entries.
int LegacyDownloadMPISPStep(TY6395Test* t);
int LegacyDownloadISPStep(TY6395Test* t);
