// Synthetic firmware pieces for the simulated bench and the sample station: deterministic
// files with the structure the image composer and the patches read (piece headers, the CID
// block of the ISP pieces with its version, tag and SATA signal bytes), and the layout file
// that describes them. No byte comes from real firmware.
//
// Every piece starts with a 32-byte header: "MPFW", a 4-character piece id, the version, the
// piece length and the load address (32-bit little-endian), then the file name. The ISP
// pieces start with a 1024-byte CID block instead. The rest is rows of 16 bytes: the piece id,
// the row's offset in the piece, the version and the offset inverted, so a byte taken from the
// wrong place of a piece shows where it came from.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace mpsim {

struct FirmwarePiece {
    std::string name;  // file name in "OriginalFW"
    std::vector<uint8_t> bytes;
};

// The pieces of the sample station, in a fixed order.
std::vector<FirmwarePiece> MakeFirmwarePieces();

// The layout file CSSDef.SET that matches the pieces (CRLF lines).
std::string MakeFirmwareLayout();

// Writes CSSDef.SET into folder and the pieces into folder/OriginalFW. False on a write error.
bool WriteFirmwareFolder(const std::string& folder);

// Offsets of the fields the ISP pieces carry in their CID block.
constexpr size_t kCidVersionOffset = 8;       // 8 characters
constexpr size_t kCidTagOffset = 160;         // 8 characters: firmware package tag
constexpr size_t kCidSataSignalOffset = 464;  // 6 bytes, and one more at 479

// Synthetic images of the older controller. The ISP image is its 1024-byte CID page (the CID
// settings block at 384..511, "MPINFO" and the flash name at 768, at 1020..1023 the big-endian
// byte sum of everything behind the page) and the firmware: a piece header ("MPFW", "I639", the
// version, the firmware's length and load address), rows, and the drive's IDENTIFY page at
// image offset 20400h. The MPISP image is a 32-byte command template (F1h 27h, the load address
// in bytes 6..9, little-endian) and the body moved to that address, which starts with a piece
// header ("MPFW", "M639").
constexpr size_t kLegacyIdentifyOffset = 0x20400;
constexpr size_t kLegacyFirmwareHeader = 1024;  // where the ISP image's piece header sits
constexpr uint32_t kLegacyMpispAddress = 0x00200000;
constexpr uint32_t kLegacyIspAddress = 0x00300000;
std::vector<uint8_t> MakeLegacyIspImage(size_t firmwareBytes = 0x24000,
                                        uint64_t capacitySectors = 250069680);
std::vector<uint8_t> MakeLegacyMpispImage(size_t bodyBytes = 0x18000);
// The DRAM-test image: a 32-byte header (F1h 27h, the load address in bytes 6..9, byte 11 with
// bits of its own set) and a payload of payloadBytes (at least 32) that starts with a piece
// header ("MPFW", "D639").
constexpr uint32_t kLegacyDramTestAddress = 0x00400000;
std::vector<uint8_t> MakeLegacyDramTestImage(size_t payloadBytes = 0x6000);
// The older controller's pretest image: the 32-byte template (F1h 27h, load address) and a body
// whose piece header names "P639", long enough for the flash tables patched into it.
constexpr uint32_t kLegacyPretestAddress = 0x00500000;
std::vector<uint8_t> MakeLegacyPretestImage(size_t bodyBytes = 0x11000);
// The byte sum the CID page carries at 1020..1023: every byte from 1024 on.
uint32_t LegacyIspSum(const uint8_t* image, size_t length);
// Writes "MPISP6395.bin" and "ISP6395.bin" into folder. False on a write error.
bool WriteLegacyFirmwareFolder(const std::string& folder);
// A flash table file of the older controller: records of 1024 bytes, record r starting with the
// tag (up to 8 characters) and r as two decimal digits, the rest (tagSeed + r * 7 + i) & FFh.
std::vector<uint8_t> MakeLegacyTableFile(const std::string& tag, int records, int tagSeed);
// Writes the flash tables of the pretest ("StrongPageTable.bin", "WeakPageTable.bin",
// "retry_table_6395.bin") into folder6395 and the TLC tables ("ProgOrder2WordLine.bin",
// "ProgOrder2WLOrder.bin", "TLCSeedTable.bin") into folder7296, 8 records each.
bool WriteLegacyTableFiles(const std::string& folder6395, const std::string& folder7296);

}  // namespace mpsim
