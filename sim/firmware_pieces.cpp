/*
 * Builds firmware images from fixed formulas, so the same arguments give identical bytes on every
 * run, and writes them to disk. Two builders do the groundwork: Stage makes a headed piece and Isp
 * a piece behind a CID block, both ending in FillRows. The older controller's images reuse Stage
 * and then wrap, trim or patch its result, so later writes deliberately overwrite earlier ones and
 * checksums come last. The folder writers create their folders first and stop writing at the first
 * failure. Nothing here keeps state between calls.
 */
#include "sim/firmware_pieces.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "platform/file_io.h"

namespace mpsim {
namespace {

// Goes into piece headers and into every filler row; in the file it reads 10 08 04 01.
constexpr uint32_t kVersion = 0x01040810;

// Shifts rather than copying the integer, so the bytes come out little-endian on any host.
void Put32(uint8_t* p, uint32_t v) {
    for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(v >> (8 * i));
}

// Rows of 16 bytes from offset from to the end of the piece.
void FillRows(std::vector<uint8_t>& b, const char* id, size_t from) {
    // Offsets count from the start of the piece, not from the first row: the row at 0x20 of the
    // "SHIM" piece holds "SHIM", 20 00 00 00, 10 08 04 01, DF FF FF FF.
    for (size_t off = from; off < b.size(); off += 16) {
        uint8_t row[16];
        memcpy(row, id, 4);
        Put32(row + 4, static_cast<uint32_t>(off));
        Put32(row + 8, kVersion);
        Put32(row + 12, ~static_cast<uint32_t>(off));
        // The last row is cut when the size is not a multiple of 16, so nothing is written past
        // the end.
        memcpy(b.data() + off, row, std::min<size_t>(16, b.size() - off));
    }
}

// The length must be at least 32, because the header is written without a check. Bytes the header
// leaves unset stay zero from the vector's initialization.
FirmwarePiece Stage(const char* name, const char* id, size_t length, uint32_t loadAddr) {
    FirmwarePiece p{name, std::vector<uint8_t>(length)};
    uint8_t* h = p.bytes.data();
    memcpy(h, "MPFW", 4);
    memcpy(h + 4, id, 4);
    Put32(h + 8, kVersion);
    Put32(h + 12, static_cast<uint32_t>(length));
    Put32(h + 16, loadAddr);
    // The name field ends exactly at byte 32, where the rows begin. Longer names are cut without a
    // terminator: "DRAMSET4810.bin" is stored as "DRAMSET4810.".
    memcpy(h + 20, name, std::min<size_t>(strlen(name), 12));
    FillRows(p.bytes, id, 32);
    return p;
}

// An ISP piece: the CID block (1024 bytes) and the firmware behind it.
FirmwarePiece Isp(const char* name, const char* id, const char* version, size_t length) {
    FirmwarePiece p{name, std::vector<uint8_t>(length)};
    uint8_t* c = p.bytes.data();
    memcpy(c, "CID ", 4);
    memcpy(c + 4, id, 4);
    memcpy(c + kCidVersionOffset, version, 8);
    memcpy(c + kCidTagOffset, "NonIMTLC", 8);
    memset(c + 268, ' ', 20);  // serial number field, blank until a drive gets one
    memset(c + 296, ' ', 40);  // model name field
    const uint8_t sata[7] = {0x31, 0x32, 0x33, 0x34, 0x35, 0x36, 0x3F};
    memcpy(c + kCidSataSignalOffset, sata, 6);
    c[479] = sata[6];
    FillRows(p.bytes, id, 1024);
    return p;
}

}  // namespace

// Sizes here and in MakeFirmwareLayout must change together. For example, the ISP pieces are 1024
// + 0x94000 bytes, matching the [CID] ImageSize 0x400 plus the [ISP] ImageSize 0x94000.
std::vector<FirmwarePiece> MakeFirmwarePieces() {
    // The pretest pieces end before the boot ISP's place (0x1D820 of the work buffer), so the
    // composed pretest part has a gap of zeros between the two.
    return {
        Stage("Shim4810.bin", "SHIM", 0x2000, 0x00010000),
        Stage("DRAMSET4810.bin", "DRAM", 32 + 0x1000, 0x00020000),
        Stage("MPISP4810.bin", "MPSP", 32 + 0x10000, 0x00080000),
        Stage("MPISP_Debug.bin", "MPDB", 32 + 0x10000, 0x00080000),
        Stage("PTEST4810.bin", "PTST", 0x18000, 0x00090000),
        Stage("PTEST4810_2P.bin", "PT2P", 0x18000, 0x00090000),
        // The signed pretest holds at most 0x3600 bytes of boot ISP; the unsigned pretest part
        // (PRETSize) ends with it.
        Stage("BootISP4810.bin", "BOOT", 0x3600, 0x000AD800),
        // The same DRAM settings under the name both builds take first; the signed MP package
        // carries at most 0x1C00 bytes of it.
        Stage("DRAMSET7300.bin", "DRAM", 32 + 0x1000, 0x00020000),
        Isp("ISP4810.bin", "ISPF", "SB4810A1", 1024 + 0x94000),
        Isp("ISP_SelfTest.bin", "STFW", "ST4810A1", 1024 + 0x94000),
        Stage("SPI4810.bin", "SPI ", 0x10000, 0x00000000),
    };
}

// The [MPISP] ImageSize is the sum of its two parts: 0x10000 + 0x20E00 = 0x30E00.
std::string MakeFirmwareLayout() {
    return "; Firmware layout of the sample station's synthetic pieces\r\n"
           "[SHIM]\r\nHeaderLen=0x200\r\nImageSize=0x2000\r\nAddr=0x00010000\r\n\r\n"
           "[DRAMSET]\r\nHeaderLen=0x20\r\nImageSize=0x1000\r\nAddr=0x00020000\r\n\r\n"
           "[MPISP]\r\nHeaderLen=0x20\r\nImageSize=0x30E00\r\nAddr=0x00080000\r\n"
           "MPISPSize=0x10000\r\nPRETSize=0x20E00\r\n\r\n"
           "[CID]\r\nHeaderLen=0x200\r\nImageSize=0x400\r\nAddr=0x00000000\r\n\r\n"
           "[ISP]\r\nHeaderLen=0x200\r\nImageSize=0x94000\r\n\r\n"
           "[RDT]\r\nHeaderLen=0x200\r\nImageSize=0x8000\r\nAddr=0x00100000\r\n";
}

bool WriteFirmwareFolder(const std::string& folder) {
    const std::string layout = MakeFirmwareLayout();
    bool ok = mp::MakeFolders(folder + "/OriginalFW") &&
              mp::WriteFileBytes(folder + "/CSSDef.SET", layout.data(), layout.size());
    // Once a write fails, ok short-circuits the remaining ones; files already written stay in
    // place.
    for (const FirmwarePiece& p : MakeFirmwarePieces())
        ok = ok &&
             mp::WriteFileBytes(folder + "/OriginalFW/" + p.name, p.bytes.data(), p.bytes.size());
    return ok;
}

namespace {

// ATA strings are space padded and store each pair of characters swapped: "L6395A1" in width 8
// becomes "6L93A5 1". The width should be even, or the last byte stays unswapped.
void PutAtaText(uint8_t* out, const char* text, size_t width) {
    memset(out, ' ', width);
    memcpy(out, text, std::min(width, strlen(text)));
    for (size_t i = 0; i + 1 < width; i += 2) std::swap(out[i], out[i + 1]);
}

// The IDENTIFY page the older controller's ISP answers with.
void LegacyIdentify(uint8_t* out, uint64_t capacity) {
    memset(out, 0, 512);
    PutAtaText(out + 20, "LEGACY0000000001", 20);
    PutAtaText(out + 46, "L6395A1", 8);
    PutAtaText(out + 54, "TYX SSD 6395", 40);
    // Words 60-61 hold only a 28-bit sector count, so larger drives report 0x0FFFFFFF there and
    // their full count in words 100-103. The default 250069680 fits and appears in both.
    const uint32_t cap28 = capacity > 0x0FFFFFFF ? 0x0FFFFFFF : static_cast<uint32_t>(capacity);
    Put32(out + 120, cap28);
    // High byte of word 83: bit 14 marks the word as valid, bit 10 announces 48-bit addressing.
    out[167] = 0x44;
    for (int i = 0; i < 8; ++i) out[200 + i] = static_cast<uint8_t>(capacity >> (8 * i));
}

}  // namespace

// The sum wraps modulo 2^32 and is 0 for images of 1024 bytes or less. Skipping the CID page lets
// the result be stored there without changing it.
uint32_t LegacyIspSum(const uint8_t* image, size_t length) {
    uint32_t sum = 0;
    for (size_t i = 1024; i < length; ++i) sum += image[i];
    return sum;
}

std::vector<uint8_t> MakeLegacyIspImage(size_t firmwareBytes, uint64_t capacitySectors) {
    // Raises small requests to 0x20200 bytes, so the image reaches 0x20600 and the IDENTIFY page
    // at 0x20400 fits.
    firmwareBytes = std::max(firmwareBytes, kLegacyIdentifyOffset + 512 - 1024);
    FirmwarePiece p = Stage("ISP6395.bin", "I639", 1024 + firmwareBytes, kLegacyIspAddress);
    std::vector<uint8_t> b(1024, 0);
    // Only the first firmwareBytes of the staged piece are kept. Row offsets still count from the
    // piece's start, so the row marked 0x20 sits at image offset 0x420.
    b.insert(b.end(), p.bytes.begin(), p.bytes.begin() + firmwareBytes);
    // Stage recorded its own length, 1024 bytes more than was kept, so the header's length field
    // is corrected.
    Put32(b.data() + 1024 + 12, static_cast<uint32_t>(firmwareBytes));
    uint8_t* c = b.data();
    memcpy(c, "CID ", 4);
    memcpy(c + 4, "I639", 4);
    memcpy(c + kCidVersionOffset, "L6395A1 ", 8);
    for (int i = 384; i < 512; ++i) c[i] = static_cast<uint8_t>(i);
    memcpy(c + 0x158, "6395FW01", 8);  // the firmware revision the drive reports
    memcpy(c + 768, "MPINFO", 6);
    memcpy(c + 774, "TYXFLASH-B47R", 13);
    LegacyIdentify(b.data() + kLegacyIdentifyOffset, capacitySectors);
    // Must follow the length correction and the IDENTIFY page, since both lie in the summed range.
    const uint32_t sum = LegacyIspSum(b.data(), b.size());
    for (int i = 0; i < 4; ++i) c[1020 + i] = static_cast<uint8_t>(sum >> (24 - 8 * i));
    return b;
}

// An older-controller load image: the 32-byte header (F1h 27h, load address at byte 6) and the
// staged body.
static std::vector<uint8_t> LegacyLoadImage(const char* name, const char* tag, size_t bodyBytes,
                                            uint32_t address) {
    // The body needs at least 32 bytes for Stage's header; the result is 32 bytes longer than the
    // body.
    FirmwarePiece p = Stage(name, tag, bodyBytes, address);
    std::vector<uint8_t> b(32, 0);
    b[0] = 0xF1;
    b[1] = 0x27;
    Put32(b.data() + 6, address);
    b.insert(b.end(), p.bytes.begin(), p.bytes.end());
    return b;
}

std::vector<uint8_t> MakeLegacyMpispImage(size_t bodyBytes) {
    return LegacyLoadImage("MPISP6395.bin", "M639", bodyBytes, kLegacyMpispAddress);
}

std::vector<uint8_t> MakeLegacyDramTestImage(size_t payloadBytes) {
    std::vector<uint8_t> b = LegacyLoadImage(
        "DRAMTEST.bin", "D639", std::max<size_t>(payloadBytes, 32), kLegacyDramTestAddress);
    b[11] = 0x41;  // bits the test leaves alone
    return b;
}

std::vector<uint8_t> MakeLegacyPretestImage(size_t bodyBytes) {
    return LegacyLoadImage("PRETEST.bin", "P639", std::max<size_t>(bodyBytes, 32),
                           kLegacyPretestAddress);
}

bool WriteLegacyFirmwareFolder(const std::string& folder) {
    const std::vector<uint8_t> mpisp = MakeLegacyMpispImage(), isp = MakeLegacyIspImage();
    return mp::MakeFolders(folder) &&
           mp::WriteFileBytes(folder + "/MPISP6395.bin", mpisp.data(), mpisp.size()) &&
           mp::WriteFileBytes(folder + "/ISP6395.bin", isp.data(), isp.size());
}

std::vector<uint8_t> MakeLegacyTableFile(const std::string& tag, int records, int tagSeed) {
    std::vector<uint8_t> b(size_t(records) * 1024);
    for (int r = 0; r < records; ++r) {
        uint8_t* rec = b.data() + size_t(r) * 1024;
        // For seed 0x21, byte 8 is 0x29 in record 0 and 0x30 in record 1, so neighbouring records
        // differ beyond their heads too.
        for (int i = 0; i < 1024; ++i) rec[i] = static_cast<uint8_t>(tagSeed + r * 7 + i);
        char head[16];
        // At most 8 + 2 characters, so head always has room; the number starts again at 00 with
        // record 100.
        snprintf(head, sizeof(head), "%.8s%02d", tag.c_str(), r % 100);
        memcpy(rec, head, strlen(head));
    }
    return b;
}

bool WriteLegacyTableFiles(const std::string& folder6395, const std::string& folder7296) {
    const struct {
        const std::string* folder;
        const char* name;
        const char* tag;
    } files[] = {{&folder6395, "StrongPageTable.bin", "STRONG"},
                 {&folder6395, "WeakPageTable.bin", "WEAK"},
                 {&folder6395, "retry_table_6395.bin", "RETRY"},
                 {&folder7296, "ProgOrder2WordLine.bin", "P2WL"},
                 {&folder7296, "ProgOrder2WLOrder.bin", "P2WLORD"},
                 {&folder7296, "TLCSeedTable.bin", "TLCSEED"}};
    bool ok = mp::MakeFolders(folder6395) && mp::MakeFolders(folder7296);
    int seed = 0;
    for (const auto& f : files) {
        // The seed grows before each use, giving 0x21, 0x42 and so on up to 0xC6, so each file has
        // its own pattern. Reordering the list changes the contents.
        const std::vector<uint8_t> bytes = MakeLegacyTableFile(f.tag, 8, seed += 0x21);
        ok = ok && mp::WriteFileBytes(*f.folder + "/" + f.name, bytes.data(), bytes.size());
    }
    return ok;
}

}  // namespace mpsim
