// The rules of the flash inspection and block tools as tables: geometry from the flash
// information, the ECC plane masks, G.P stepping, the pieces of a word line, the runs "Write
// RAM" sends and the names "Save EC" writes.
#include "engineering/flash_inspection.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

// The reply is zeroed apart from bytes 43 and 47, so each expected number comes from those two. In
// the rows the high digit of byte 43 selects the pages per block, and 0x80 in byte 47 raises the
// 0x00 code from 64 to 512 pages.
TEST(FlashInspection, GeometryOfTheReply) {
    struct Case {
        uint8_t b43, b47;
        int pages, chunks, spareSectors;
        bool fits;
    };
    // The spare sectors in the rows equal 2 shifted left by the low digit of byte 43: 4 gives 32
    // and 5 gives 64. The chunk count follows the lowest set bit of that digit, so 0x25 gives 4
    // chunks, not 16.
    const Case cases[] = {
        {0x24, 0x00, 256, 16, 32, true},  // 16 KiB page: 33 sectors per spare read
        {0x10, 0x00, 128, 0, 2, true},    // no chunk bit: nothing to scan
        {0x41, 0x00, 192, 4, 4, true},     {0x82, 0x00, 258, 8, 8, true},
        {0x00, 0x80, 512, 0, 2, true},     {0x00, 0x00, 64, 0, 2, true},
        {0x36, 0x00, 128, 8, 128, false},   // 129 sectors overrun the 64 KiB read buffer
        {0x28, 0x00, 256, 32, 512, false},  // 32 KiB page code: 513 sectors
        {0x25, 0x00, 256, 4, 64, true},     // 65 sectors fit
    };
    for (const Case& c : cases) {
        uint8_t reply[1024] = {};
        reply[43] = c.b43;
        reply[47] = c.b47;
        EXPECT_EQ(PagesPerBlockOfReply(reply), c.pages) << int(c.b43);
        EXPECT_EQ(ChunksPerPageOfReply(reply), c.chunks) << int(c.b43);
        EXPECT_EQ(SpareDumpSectors(reply), c.spareSectors) << int(c.b43);
        // The fit is judged with one sector more than the dump size: 64 + 1 sectors are 33,280
        // bytes, while 128 + 1 are 66,048 and pass 65,536.
        EXPECT_EQ(SpareReadFits(SpareDumpSectors(reply)), c.fits) << int(c.b43);
    }
}

TEST(FlashInspection, EccFailuresCountOnlyTheReadPlanesBits) {
    struct Case {
        uint8_t status;
        int plane;
        bool low, high;
    };
    // Each plane has one bit in the low digit and the matching bit in the high digit: plane 1
    // looks at 0x02 and 0x20. Plane 5 is judged by 0x08, the bit of plane 3.
    const Case cases[] = {
        {0x01, 0, true, false},  {0x02, 0, false, false}, {0x10, 0, false, true},
        {0x20, 0, false, false}, {0x02, 1, true, false},  {0x22, 1, true, true},
        {0x04, 2, true, false},  {0x80, 3, false, true},  {0x08, 5, true, false},
        {0x07, 3, false, false}, {0xFF, 1, true, true},   {0x00, 0, false, false},
    };
    for (const Case& c : cases) {
        const EccVerdict v = EccChunkVerdict(c.status, c.plane);
        EXPECT_EQ(v.low, c.low) << int(c.status) << " plane " << c.plane;
        EXPECT_EQ(v.high, c.high) << int(c.status) << " plane " << c.plane;
    }
    // The record starts uninitialized, so the five zeros at its end have to come from the call.
    // The 16-bit values are stored high byte first: 0x1A2B becomes 0x1A, 0x2B.
    uint8_t record[16];
    FailEccRecordOf(0x22, EccChunkVerdict(0x22, 1), 3, 1, 1, 0x1A2B, 0x0105, 7, record);
    EXPECT_EQ(
        std::vector<uint8_t>(record, record + 16),
        (std::vector<uint8_t>{0x22, 1, 1, 3, 1, 1, 0x1A, 0x2B, 0x01, 0x05, 7, 0, 0, 0, 0, 0}));
}

TEST(FlashInspection, GlobalPageSteppingWraps) {
    uint8_t reply[1024] = {};
    reply[43] = 0x20;          // 256 pages
    reply[11] = 0x3 << 3 | 1;  // 4 channels, 2 CEs
    // Byte 11 has 3 in bits 3 and 4 for 4 channels and 1 in its low bits for 2 CEs, so 256 x 4 x 2
    // gives 2048.
    EXPECT_EQ(GlobalPagesOfReply(reply), 2048);
    EXPECT_EQ(StepGlobalPage(0, 2048, false), 0x07FF);
    EXPECT_EQ(StepGlobalPage(0x07FF, 2048, true), 0);
    EXPECT_EQ(StepGlobalPage(5, 2048, true), 6);
    EXPECT_EQ(StepGlobalPage(5, 2048, false), 4);
    // A zero reply: 64 pages, one CE, one channel.
    uint8_t zero[1024] = {};
    EXPECT_EQ(StepGlobalPage(0, GlobalPagesOfReply(zero), false), 63);
    // More than 65,535 pages wrap to 16 bits: the whole range.
    EXPECT_EQ(StepGlobalPage(0, 0, false), 0xFFFF);
}

TEST(FlashInspection, WordLinePiecesAndTheirBlocks) {
    struct Piece {
        uint32_t offset, bytes, sectors, address;
    };
    struct Case {
        uint32_t length;
        std::vector<Piece> pieces;
    };
    // A piece holds at most 65,536 bytes and the next address moves on by 0x10000. Exactly 65,536
    // bytes must give one piece with no empty one after it, and sectors round up: 700 bytes take
    // 2.
    const Case cases[] = {
        {49152, {{0, 49152, 96, 0x40000}}},  // k = 3, s = 32
        {98304, {{0, 65536, 0x80, 0x40000}, {65536, 32768, 64, 0x50000}}},
        {65536, {{0, 65536, 0x80, 0x40000}}},
        {66236, {{0, 65536, 0x80, 0x40000}, {65536, 700, 2, 0x50000}}},  // a partial sector
        {0, {}},
    };
    for (const Case& c : cases) {
        const std::vector<MemoryPiece> got = WordLinePieces(0x40000, c.length);
        ASSERT_EQ(got.size(), c.pieces.size()) << c.length;
        for (size_t i = 0; i < got.size(); ++i) {
            EXPECT_EQ(got[i].offset, c.pieces[i].offset) << c.length << " piece " << i;
            EXPECT_EQ(got[i].bytes, c.pieces[i].bytes) << c.length << " piece " << i;
            EXPECT_EQ(got[i].sectors, c.pieces[i].sectors) << c.length << " piece " << i;
            EXPECT_EQ(got[i].address, c.pieces[i].address) << c.length << " piece " << i;
        }
    }
    uint8_t cmd[512];
    // The length goes out less one, high byte first: 49,152 - 1 is 0xBFFF. In this form a full
    // piece of 65,536 bytes still fits two bytes, as 0xFFFF.
    BuildWriteMemoryBlock(0x12345678, 49152, 96, cmd);
    EXPECT_EQ(std::vector<uint8_t>(cmd, cmd + 16),
              (std::vector<uint8_t>{0xF1, 0x2B, 0x12, 0x34, 0x56, 0x78, 0xBF, 0xFF, 0, 0, 0, 96, 0,
                                    0, 0, 0}));
}

TEST(FlashInspection, ChangedRunsAreSplitAtTheCommandBuffer) {
    struct Case {
        const char* name;
        std::vector<uint32_t> changed;  // positions that differ
        size_t length;
        std::vector<std::pair<uint32_t, uint32_t>> runs;
    };
    std::vector<uint32_t> long_run;
    // These 20,000 neighbouring bytes exceed one run of 16,384, so the second run starts at 100 +
    // 16,384 = 16,484 and holds the other 3,616.
    for (uint32_t i = 100; i < 20100; ++i) long_run.push_back(i);
    const Case cases[] = {
        {"two runs", {10, 11, 12, 20}, 512, {{10, 3}, {20, 1}}},
        {"none", {}, 512, {}},
        {"first and last byte", {0, 511}, 512, {{0, 1}, {511, 1}}},
        {"20,000 bytes", long_run, 32768, {{100, 16384}, {16484, 3616}}},
    };
    for (const Case& c : cases) {
        std::vector<uint8_t> before(c.length, 0x55), after(before);
        for (uint32_t p : c.changed) after[p] = 0xAA;
        std::vector<std::pair<uint32_t, uint32_t>> got;
        for (const RamRun& r : ChangedRuns(before.data(), after.data(), c.length))
            got.push_back({r.pos, r.count});
        EXPECT_EQ(got, c.runs) << c.name;
    }
}

TEST(FlashInspection, SmallRules) {
    // The name is cut at its first dot, so a.b.c becomes a.txt, while a dot in the directory part
    // does not count.
    const std::pair<const char*, const char*> names[] = {
        {"/st/TotalFBlock_EraseCnt.log", "/st/TotalFBlock_EraseCnt.txt"},
        {"/st/report", "/st/report.txt"},
        {"/st.d/report", "/st.d/report.txt"},
        {"/st/a.b.c", "/st/a.txt"},
        {"report.txt", "report.txt"},
    };
    for (const auto& [chosen, written] : names) EXPECT_EQ(EraseCountFileName(chosen), written);

    // Bits 3 to 5 choose the page count and the low three bits are ignored, as 0x17 shows. A code
    // without a page count gives 0.
    const std::pair<uint8_t, int> codes[] = {{0x00, 64},  {0x08, 128}, {0x10, 256}, {0x20, 192},
                                             {0x17, 256}, {0x18, 0},   {0x28, 0},   {0x38, 0}};
    for (const auto& [byte11, pages] : codes)
        EXPECT_EQ(PageFilePageCount(byte11), pages) << int(byte11);

    // Index 0 covers entries 0 to 5 and a later index n covers 3n + 3 to 3n + 5, so 2..5 gives 9
    // to 20.
    const int ranges[][4] = {{0, 1, 0, 8}, {1, 1, 6, 8}, {2, 5, 9, 20}, {0, 0, 0, 5}};
    for (const auto& r : ranges) {
        int first = -1, last = -1;
        TlcCompareIndexes(r[0], r[1], &first, &last);
        EXPECT_EQ(first, r[2]) << r[0] << ".." << r[1];
        EXPECT_EQ(last, r[3]) << r[0] << ".." << r[1];
    }
}

}  // namespace
