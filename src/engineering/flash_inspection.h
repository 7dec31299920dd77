// The arithmetic of the engineering window's flash inspection and block tools, kept apart from
// the window so every rule can be checked without a drive: the geometry a flash information
// reply gives, the records of the spare and fail-ECC dumps, the G.P stepping, the erase-count
// report, the page ranges of "Write Block" and "Cmp TLC", the pieces a word line is moved in
// and the runs of changed bytes "Write RAM" sends.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// Sub-commands only these tools send.
constexpr uint8_t VSC_READ_TLC_TABLE = 0x22;
constexpr uint8_t VSC_TRANSLATE_LBA = 0x32;
constexpr uint8_t VSC_READ_SPARE = 0x33;

// The spare dumps read a page through one 64 KiB buffer.
constexpr int kSpareReadBuffer = 65536;
// The fail-ECC table holds this many records of 16 bytes.
constexpr int kFailEccRecords = 512;
// The erase-count list and the report buffer.
constexpr int kEraseCountBytes = 65536;
constexpr size_t kEraseReportBytes = 131072;
// The TLC word-line table (F0 22) and the pieces controller memory is written in.
constexpr int kTlcTableBytes = 4096;
constexpr uint32_t kMemoryPieceBytes = 65536;
constexpr uint32_t kRamWriteBytes = 16384;

inline uint32_t Be32At(const uint8_t* p) {
    return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3];
}
inline uint16_t Be16At(const uint8_t* p) { return static_cast<uint16_t>(p[0] << 8 | p[1]); }
inline uint16_t Le16At(const uint8_t* p) { return static_cast<uint16_t>(p[0] | p[1] << 8); }
inline uint32_t Le32At(const uint8_t* p) {
    return p[0] | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}
inline void PutBe16(uint8_t* p, uint32_t v) {
    p[0] = static_cast<uint8_t>(v >> 8);
    p[1] = static_cast<uint8_t>(v);
}
inline void PutBe32(uint8_t* p, uint32_t v) {
    PutBe16(p, v >> 16);
    PutBe16(p + 2, v);
}

// Geometry from a flash information reply.
// Pages per block: byte 43 bit 4 128, bit 5 256, bit 6 192, bit 7 258, else byte 47 bit 7
// 512, else 64.
int PagesPerBlockOfReply(const uint8_t* reply);
// Chunks per page: byte 43 bit 0 4, bit 1 8, bit 2 16, bit 3 32, else 0.
int ChunksPerPageOfReply(const uint8_t* reply);
// Data sectors of a spare-dump page read: 2 << (byte 43 AND 0Fh).
int SpareDumpSectors(const uint8_t* reply);
// Planes: (byte 45 >> 5) + 1.
int PlanesOfReply(const uint8_t* reply);
// CEs per channel and channels from byte 11.
int CesOfReply(const uint8_t* reply);
int ChannelsOfReply(const uint8_t* reply);
// Sectors per block (M, bytes 604..607).
uint32_t SectorsPerBlockOfReply(const uint8_t* reply);

// A spare-dump page read of s data sectors plus its spare sector fits the read buffer and the
// count byte.
bool SpareReadFits(int s);

// The 16-byte spare record: bytes 2..11 and 26..31 of a page's spare sector.
void SpareRecordOf(const uint8_t* spareSector, uint8_t* record16);

// The ECC status of one chunk against its plane: the plane's mask (plane 0 1, 1 2, 2 4, 3 8,
// a higher plane the mask of plane 3), the low-half and high-half failures.
struct EccVerdict {
    bool low = false, high = false;
    bool Failed() const { return low || high; }
};
EccVerdict EccChunkVerdict(uint8_t status, int plane);
// The 16-byte fail-ECC record.
void FailEccRecordOf(uint8_t status, const EccVerdict& v, int channel, int ce, int plane,
                     uint16_t block, uint16_t page, int chunk, uint8_t* record16);

// G.P stepping over T = pages per block x CEs x channels (16 bits).
uint16_t GlobalPagesOfReply(const uint8_t* reply);
uint16_t StepGlobalPage(uint16_t value, uint16_t total, bool next);

// What "Save EC" reads from the drive.
struct EraseCountInputs {
    bool tlc = false;
    uint64_t hostSectors = 0;   // H
    uint32_t erase = 0;         // E1
    uint32_t blockSectors = 0;  // M
    uint32_t tlcErase = 0;      // E2
    int first = 0, end = 0, bad = 0, maxSpare = 0;
    uint32_t base0 = 0, base1 = 0;
    uint32_t split = 0;
    const uint8_t* counts = nullptr;  // the erase-count list, kEraseCountBytes bytes
};
// Reads First, End, Bad and MaxSpare from the parameter page and the trailer from the list.
// false when the trailer at End would lie outside the list.
bool TakeEraseCountList(const uint8_t* parameter512, const uint8_t* list, EraseCountInputs* in);
// The report text (no padding).
std::string EraseCountReport(const EraseCountInputs& in);
// The file name "Save EC" writes: the path cut at the first "." after the last "/", + ".txt".
std::string EraseCountFileName(const std::string& chosen);

// The pages of one block "SvPgToF" saves, from bits 3..5 of reply byte 11 (0 64, 1 128,
// 2 256, 4 192); 0 for another code.
int PageFilePageCount(uint8_t byte11);

// "Cmp TLC" on a TLC block: 0 (or 3 x Start + 3) up to 3 x End + 5.
void TlcCompareIndexes(int start, int end, int* first, int* last);

// One F1 2B piece of a word line moved into controller memory: its data offset and bytes, the
// sectors it sends (byte 11) and its address.
struct MemoryPiece {
    uint32_t offset = 0, bytes = 0, sectors = 0, address = 0;
};
std::vector<MemoryPiece> WordLinePieces(uint32_t address, uint32_t length);
// The F1 2B block: address high byte first in 2-5, length - 1 high byte first in 6-7, the
// sector count in 11.
void BuildWriteMemoryBlock(uint32_t address, uint32_t length, uint32_t sectors, uint8_t* cmd512);

// A run of changed bytes "Write RAM" sends: from pos, count bytes (at most kRamWriteBytes; a
// longer run goes as several).
struct RamRun {
    uint32_t pos = 0, count = 0;
};
std::vector<RamRun> ChangedRuns(const uint8_t* before, const uint8_t* after, size_t length);
