// Patching the composed images with the production configuration: the MP firmware's parameter
// area, the DRAM setting bytes and the read-retry marker of the MP images, and the CID block,
// CID page and IDENTIFY block of the ISP images.
//
// An ImagePatcher works on its own copy of everything it reads (configuration, switches, flash
// record, identity values), so builders on several threads never share its state; the
// Parameter page makes one from its fields for each patch and takes the results back.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "config/config_file.h"
#include "config/capacity_table.h"
#include "config/config_switches.h"
#include "config/flash_database.h"

// Where the blocks sit.
constexpr size_t kMpAreaSectionOffset = 32;  // parameter area in the MPISP section
constexpr size_t kMpAreaFlashOffset = 176;   // area byte of flash record byte 64
constexpr size_t kMpAreaMinBytes = 307;      // the fill writes area bytes up to 306
constexpr size_t kMpDefaultBlockBytes = 256;
constexpr size_t kRetryMarkerPretestOffset = 0x1C800;
constexpr size_t kCidOptionOffset = 384;
constexpr size_t kCidBlockBytes = 992;
constexpr size_t kCidPageFileOffset = 0x7E420;
constexpr size_t kCidPageBytes = 1024;
constexpr size_t kIdentifyIspOffset = 0x20000;
constexpr size_t kIdentifyBytes = 512;
constexpr const char* kRetryTableMarker = "TYXSSDRetryTable";
constexpr const char* kCidPageMarker = "TY4810AA CIDPAGE";

class ImagePatcher {
public:
    // Inputs.
    ConfigValues cfg{};
    ConfigSwitches sw;
    FlashInfoRecord flash{};                           // the parsed part; bytes 0..63 its name
    char flashName[kFlashNameSize] = {};               // the page's flash name field
    char flashInfoKept[kFlashInfoKeepChars + 1] = {};  // first 0xE0 characters of its line
    char serial[21] = {};                              // the page's current serial number
    uint8_t wwn16[16] = {};                            // the 16-byte WWN from the WWN list
    int commandLineBuild = 0;                          // the console build is running

    // Results (and state carried between patches, as the page keeps it).
    uint64_t capacity = 0;  // sectors
    uint32_t slcCache = 0;
    uint8_t sataSignal[7] = {};  // option bytes 80..85 and 95 of the last CID block filled
    int sataSignalKnown = 0;
    char cidFirmwareVersion[9] = {};  // CID bytes 8..15 of the last ISP image patched
    char firmwareTag[9] = {};         // CID bytes 160..167 of the last ISP image (kind 2)

    // Sets capacity and slcCache from CAPACITYTYPE, DISKSIZE, MANUALCAP, TCG, SLCCACHESIZE.
    void ComputeCapacity();
    // Fills the option bytes of an MP parameter area (at least kMpAreaMinBytes) and updates
    // the flash record's drive strength, ODT and mode bytes with their mirrors in the area.
    void FillMPISPParamBlock(uint8_t* area);
    // The CID block of an ISP image (kCidBlockBytes from its start).
    void PatchCIDBlock(uint8_t* cid);
    void FillCIDOptionBlock(uint8_t* option);
    void PatchCIDFlashInfo(uint8_t* cid);
    void FillCIDPage(uint8_t* page);
    void FillIdentifyBlock(uint8_t* block);
    static int ClockCode(int position);
    // The flash interface speed code of a [CID] FlashDDRSpeed value.
    static uint8_t FlashSpeedCode(int speed);

    // Patches one composed image of the given kind (css_compose.h) held in memory. Every
    // block must lie inside the image; one that does not is reported and the result is 0.
    // The section digests are recomputed.
    int PatchImage(int kind, uint8_t* image, size_t size);
};

// Text helpers of the identity fields: n bytes padded with blanks (or zeros), pair-swapped.
void PutAtaString(uint8_t* out, size_t n, const char* text, bool zeroPadded = false);
