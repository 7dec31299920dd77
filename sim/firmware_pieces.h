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

}  // namespace mpsim
