/*
 * Decodes raw device replies into flash geometry, packs spare and ECC records, formats the
 * erase-count report and prepares memory transfers. The functions keep no state and work only on
 * the buffers passed in, which the caller must make long enough for the fixed offsets read or
 * written. For erase counts, TakeEraseCountList fills the inputs from which EraseCountReport later
 * builds its text.
 */
#include "engineering/flash_inspection.h"

#include <algorithm>
#include <cinttypes>
#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "device/flash_info.h"

// The first set bit wins, and byte 47 matters only when the high nibble of byte 43 is clear. A
// byte 43 of 0x24 means 256 pages here, while its low nibble makes ChunksPerPageOfReply return 16.
int PagesPerBlockOfReply(const uint8_t* reply) {
    const uint8_t b = reply[43];
    if (b & 0x10) return 128;
    if (b & 0x20) return 256;
    if (b & 0x40) return 192;
    if (b & 0x80) return 258;
    if (reply[47] & 0x80) return 512;
    return 64;
}

int ChunksPerPageOfReply(const uint8_t* reply) {
    const uint8_t b = reply[43];
    if (b & 0x01) return 4;
    if (b & 0x02) return 8;
    if (b & 0x04) return 16;
    if (b & 0x08) return 32;
    return 0;
}

// The low nibble is used as a shift count, not as separate flags: 4 gives 2 << 4 = 32 sectors.
int SpareDumpSectors(const uint8_t* reply) { return 2 << (reply[43] & 0x0F); }

int PlanesOfReply(const uint8_t* reply) { return ((reply[45] >> 5) & 7) + 1; }

int CesOfReply(const uint8_t* reply) { return ReplyCeCount(reply); }

int ChannelsOfReply(const uint8_t* reply) { return ReplyChannelCount(reply); }

uint32_t SectorsPerBlockOfReply(const uint8_t* reply) { return Be32At(reply + 604); }

bool SpareReadFits(int s) { return s + 1 <= 255 && (s + 1) * 512 <= kSpareReadBuffer; }

// Joins bytes 2 to 11 and 26 to 31 of the sector into 16 contiguous bytes, so the source needs at
// least 32 readable bytes.
void SpareRecordOf(const uint8_t* spareSector, uint8_t* record16) {
    std::memcpy(record16, spareSector + 2, 10);
    std::memcpy(record16 + 10, spareSector + 26, 6);
}

EccVerdict EccChunkVerdict(uint8_t status, int plane) {
    // Planes above 3 keep the mask of plane 3.
    const int mask = 1 << std::min(plane, 3);
    // Each plane owns one bit in each nibble. For plane 1 the masks are 0x02 and 0x20, so a status
    // of 0x20 sets only high.
    EccVerdict v;
    v.low = (status & 0x0F & mask) != 0;
    v.high = (status & 0xF0 & (mask << 4)) != 0;
    return v;
}

void FailEccRecordOf(uint8_t status, const EccVerdict& v, int channel, int ce, int plane,
                     uint16_t block, uint16_t page, int chunk, uint8_t* r) {
    std::memset(r, 0, 16);
    r[0] = status;
    r[1] = v.low ? 1 : 0;
    r[2] = v.high ? 1 : 0;
    r[3] = static_cast<uint8_t>(channel);
    r[4] = static_cast<uint8_t>(ce);
    r[5] = static_cast<uint8_t>(plane);
    PutBe16(r + 6, block);
    PutBe16(r + 8, page);
    r[10] = static_cast<uint8_t>(chunk);
}

// The product is cut to 16 bits, so exactly 65536 pages become 0, which StepGlobalPage accepts as
// a total.
uint16_t GlobalPagesOfReply(const uint8_t* reply) {
    return static_cast<uint16_t>(PagesPerBlockOfReply(reply) * CesOfReply(reply) *
                                 ChannelsOfReply(reply));
}

// Steps wrap at both ends: with a total of 1024, next after 1023 is 0 and previous before 0 is
// 1023.
uint16_t StepGlobalPage(uint16_t value, uint16_t total, bool next) {
    // A total of 0 (65536 pages wrapped to 16 bits) steps through the whole 16-bit range.
    const uint32_t t = total ? total : 0x10000u;
    if (next) return static_cast<uint16_t>((uint32_t(value) + 1) % t);
    return static_cast<uint16_t>(value == 0 ? t - 1 : value - 1);
}

// The fields in p are little-endian, those at the end of the list big-endian. On false, the first
// four fields are already overwritten but the bases, split and counts are not. Only the list
// pointer is stored, so the list must outlive the use of in.
bool TakeEraseCountList(const uint8_t* p, const uint8_t* list, EraseCountInputs* in) {
    in->first = Le16At(p + 48);
    in->end = Le16At(p + 64);
    in->bad = Le16At(p + 70);
    in->maxSpare = Le16At(p + 74);
    // Base0, Base1 and Split: ten bytes at the list end.
    if (in->end + 10 > kEraseCountBytes) return false;
    in->base0 = Be32At(list + in->end);
    in->base1 = Be32At(list + in->end + 4);
    in->split = Be16At(list + in->end + 8);
    in->counts = list;
    return true;
}

namespace {

void Append(std::string* out, const char* format, ...) __attribute__((format(printf, 2, 3)));

void Append(std::string* out, const char* format, ...) {
    char line[256];
    va_list args;
    va_start(args, format);
    const int n = std::vsnprintf(line, sizeof line, format, args);
    va_end(args);
    // vsnprintf returns the length the full text would have had, so it is capped at the 255
    // characters the buffer can hold.
    if (n > 0) out->append(line, std::min<size_t>(static_cast<size_t>(n), sizeof line - 1));
}

int AsInt(uint32_t v) { return static_cast<int>(static_cast<int32_t>(v)); }

}  // namespace

std::string EraseCountReport(const EraseCountInputs& in) {
    std::string text;
    uint32_t slcTotal = 0, tlcTotal = 0, total = 0;
    int n = 0;
    for (int b = in.first; b < in.end; ++b) {
        const uint8_t c = in.counts[b];
        if (c == 0xFE) continue;  // not counted
        uint32_t value;
        // With base0 = 100, base1 = 1000 and split = 20, a stored count of 3 becomes 1003 for
        // block 5 and goes to the SLC total, but 103 for block 30 and goes to the TLC total.
        if (in.tlc && static_cast<uint32_t>(b) < in.split) {
            value = c + in.base1;
            slcTotal += value;
        } else if (in.tlc) {
            value = c + in.base0;
            tlcTotal += value;
        } else {
            value = c + in.base0;
            total += value;
        }
        Append(&text, "       %X        %d ", n, AsInt(value));
        text += "\r\n";
        // Advances only for printed blocks, so the hex number at the start of a line is a running
        // index, not the block number.
        ++n;
    }
    text += "-------------------------------------------\r\n";
    Append(&text, "-MAX spare counts #------------------------%d\r\n", in.maxSpare);
    Append(&text, "-Bad #-------------------------------------%d\r\n", in.bad);
    if (in.tlc) {
        Append(&text, "-Total Erase Count(part of SLC) #-----------------------%d\r\n",
               AsInt(slcTotal));
        Append(&text, "-Total Erase Count(part of TLC) #-----------------------%d\r\n",
               AsInt(tlcTotal));
    } else {
        Append(&text, "-Total Erase Count #-----------------------%d\r\n", AsInt(total));
    }
    const int64_t h = static_cast<int64_t>(in.hostSectors);
    Append(&text, "-Host Write Sector Count(since Power-On) #-0x%-" PRIx64 "(%-" PRId64 ")\r\n",
           in.hostSectors, h);
    // W.A.I.: erased sectors over host sectors, as a real quotient (0 without host writes).
    const uint32_t erase = in.tlc ? in.tlcErase : in.erase;
    // The product is formed in 64 bits so that it cannot wrap at 32. Ten erases of 4096 sectors
    // over 20480 host sectors give 2.0.
    const double wai = in.hostSectors
                           ? static_cast<double>(uint64_t(erase) * in.blockSectors) / in.hostSectors
                           : 0.0;
    if (in.tlc)
        Append(&text, "-W.A.I.(since Power-On) with TLC block #------------------%16.12f\r\n", wai);
    else
        Append(&text, "-W.A.I.(since Power-On) #------------------%16.12f\r\n", wai);
    const uint64_t e = erase;
    const int64_t es = static_cast<int64_t>(e);
    if (in.tlc)
        Append(&text,
               "-Total Erase Count(since Power-On) with TLC block #-------0x%-" PRIx64 "(%-" PRId64
               ")\r\n",
               e, es);
    else
        Append(&text, "-Total Erase Count(since Power-On) #-------0x%-" PRIx64 "(%-" PRId64 ")\r\n",
               e, es);
    return text;
}

std::string EraseCountFileName(const std::string& chosen) {
    // The search for a dot starts after the last slash so that a dot in a folder name is left
    // alone: /a.b/run.old.bin becomes /a.b/run.txt.
    const size_t slash = chosen.find_last_of('/');
    const size_t dot = chosen.find('.', slash == std::string::npos ? 0 : slash + 1);
    return (dot == std::string::npos ? chosen : chosen.substr(0, dot)) + ".txt";
}

int PageFilePageCount(uint8_t byte11) {
    // The codes are not a plain shift, since 4 means 192. The unlisted codes 3, 5, 6 and 7 return
    // 0, which callers must not take for a usable page count.
    switch ((byte11 >> 3) & 7) {
        case 0:
            return 64;
        case 1:
            return 128;
        case 2:
            return 256;
        case 4:
            return 192;
        default:
            return 0;
    }
}

// Ranges join without a gap: an end of 0 gives a last index of 5, and a start of 1 gives a first
// index of 6.
void TlcCompareIndexes(int start, int end, int* first, int* last) {
    *first = start == 0 ? 0 : 3 * start + 3;
    *last = 3 * end + 5;
}

std::vector<MemoryPiece> WordLinePieces(uint32_t address, uint32_t length) {
    std::vector<MemoryPiece> pieces;
    for (uint32_t offset = 0; offset < length; offset += kMemoryPieceBytes) {
        MemoryPiece p;
        p.offset = offset;
        p.bytes = std::min(kMemoryPieceBytes, length - offset);
        // A partial sector counts as one.
        p.sectors = p.bytes == kMemoryPieceBytes ? 0x80 : (p.bytes + 511) / 512;
        p.address = address;
        // Advances by whole sectors, not bytes: a final piece of 1000 bytes counts as 2 sectors
        // and moves the address by 1024.
        address += p.sectors * 512;
        pieces.push_back(p);
    }
    return pieces;
}

void BuildWriteMemoryBlock(uint32_t address, uint32_t length, uint32_t sectors, uint8_t* cmd) {
    std::memset(cmd, 0, 512);
    cmd[0] = 0xF1;
    cmd[1] = 0x2B;
    PutBe32(cmd + 2, address);
    // Storing the length less one lets 65536 bytes fit the 16-bit field as 0xFFFF; a length of 0
    // has no encoding, so it must be at least 1.
    PutBe16(cmd + 6, length - 1);
    cmd[11] = static_cast<uint8_t>(sectors);
}

std::vector<RamRun> ChangedRuns(const uint8_t* before, const uint8_t* after, size_t length) {
    std::vector<RamRun> runs;
    size_t pos = 0;
    while (pos < length) {
        if (before[pos] == after[pos]) {
            ++pos;
            continue;
        }
        // Extends the run to the first equal byte or the end of the buffers. If only bytes 1 and 2
        // of four differ, the single run has offset 1 and length 2.
        size_t end = pos;
        while (end < length && before[end] != after[end]) ++end;
        // One command carries at most kRamWriteBytes; a longer run goes on at its own address.
        for (size_t at = pos; at < end; at += kRamWriteBytes)
            runs.push_back({static_cast<uint32_t>(at),
                            static_cast<uint32_t>(std::min<size_t>(kRamWriteBytes, end - at))});
        pos = end;
    }
    return runs;
}
