// Composition of the downloadable firmware images from the delivered firmware pieces, as the
// layout file "\Firmware\4810\CSSDef.SET" describes them, and the copies of the images into
// "\CSS\" and "\File For Linux Tool\".
//
// Sizes, header lengths and offsets come from files, so each is checked before it is used:
// a header longer than its 1024-byte buffer, a piece larger than the work buffer, or a layout
// that takes bytes past the end of a piece fails with a message box, and the image being
// built is removed, so no half-built image is left where a good one is expected.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "config/css_image.h"

// Image kinds: the argument of the build and patch functions.
enum CssImageKind {
    kCssKindShim = 0,
    kCssKindMp = 1,
    kCssKindIsp = 2,
    kCssKindSelfTest = 3,
    kCssKindMpDebug = 4,
    kCssKindSpi = 5,
};

constexpr size_t kCssWorkBufferSize = 1u << 20;
constexpr size_t kCssSpiImageSize = 2u << 20;
// The boot ISP piece is laid over the pretest part at this offset of the work buffer (the
// pretest part starts at buffer offset 32, so this is its offset 0x1D800).
constexpr size_t kCssBootIspBufferOffset = 0x1D820;
// Zero bytes appended to every ISP image.
constexpr size_t kCssIspTrailer = 992;

// File name of an image kind in "\Firmware\4810\" and "\CSS\" ("Shim4810.bin" ...), or null.
const char* CssImageFileName(int kind);
// Layout-file section of a section type ("SHIM" ...), or null for a type without one.
const char* CssSectionName(uint32_t type);

// Everything composition needs besides the files, and what it remembers for the pages.
class CssComposer {
public:
    // [TEST] Run2Plane of the loaded configuration: the MP images take the 2-plane pretest.
    int run2Plane = 0;
    // Tool setting [OPTION] ShowDownloadSPI: CombineAllFWBin also builds the SPI image.
    int showDownloadSpi = 0;
    // The delivered SATA signal values (ISP piece bytes 464..469, then byte 479), remembered
    // whenever the ISP image is composed; sataSignalKnown is set then.
    uint8_t sataSignal[7] = {};
    int sataSignalKnown = 0;

    // Fills the layout record of a section type from CSSDef.SET. HeaderLen, ImageSize, Addr
    // (not for the ISP section) and, for the MPISP section, MPISPSize and PRETSize; each value
    // "0x" and hexadecimal digits. An empty value, or a HeaderLen over 1024, is reported.
    int ReadSectionLayout(uint32_t type, SectionLayout* out) const;

    // Builds one image into "\Firmware\4810\" using buffer (size bytes) as work space.
    int CombineFWBin(int kind, uint8_t* buffer, size_t size);

    // Builds kinds 0, 1, 4, 2, 3 in this order, stopping at the first failure, then the SPI
    // image when showDownloadSpi is on. 1 when all were built.
    int CombineAllFWBin();
};

// Copies the composed images from "\Firmware\4810\" into "\CSS\": Shim, MP, ISP, self-test,
// debug MP and, with withSpi, the SPI image. A failed copy shows "<step>.Can't copy file ..."
// (step is 1 for the copy before a patch run, 2 for the window-less build) and gives 0.
int CopyImagesToCss(int step, int withSpi);

// Copies the images the Linux download tool takes from "\CSS\" into "\File For Linux Tool\",
// then the self-test image once more as "RDT4810.bin". Stops at the first failed copy.
void CopyImagesForLinuxTool();

// The IM flash kinds among the flash type codes (1 "B27A", 2 "B27B").
inline bool IsImFlashType(int flashType) { return flashType == 1 || flashType == 2; }

// Checks that a firmware package tag (8 characters from the CID block) suits the selected
// flash. Shows "Not support this FW Tag", "This package just support Non-IM flash" or "This
// package just support IM flash" and gives 0 when it does not; 1 without a message when it
// does.
int CheckFirmwareTag(std::string_view tag, int flashType);
