// The QC Tool capacity check: the geometry rule, the "IDEMA" and "Default" lists against the
// pretest header, and "Auto" against the flash geometry.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>

#include "tools/qc_tool.h"

namespace {

constexpr uint64_t N = 2097152;

// The three buffers of one drive.
struct Drive {
    uint8_t f[1024] = {};
    uint8_t p[1024] = {};
    uint8_t h[512] = {};
    // a x b from F[11]; F[3] sectors per page; pages per block from F[43] / F[47].
    Drive(int a, int b, int sectorsPerPage, uint8_t f43 = 0, uint8_t f47 = 0x80) {
        f[11] = static_cast<uint8_t>((a - 1) | (b - 1) << 3);
        f[3] = static_cast<uint8_t>(sectorsPerPage);
        f[43] = f43;
        f[47] = f47;
    }
    uint32_t Pages() const {
        if (f[43]) return f[43] & 0x10 ? 128 : f[43] & 0x20 ? 256 : f[43] & 0x40 ? 192 : 258;
        return f[47] & 0x80 ? 512 : 64;
    }
    uint32_t Unit() const { return ((f[11] & 7) + 1) * ((f[11] >> 3 & 7) + 1) * Pages() * f[3]; }
    void Geometry(uint16_t blocks) {
        f[13] |= 1;
        f[16] = blocks >> 8;
        f[17] = blocks & 0xFF;
    }
    void Reported(uint32_t v) {
        for (int i = 0; i < 4; ++i) p[76 + i] = static_cast<uint8_t>(v >> (8 * i));
    }
    void Header(uint32_t v) {
        for (int i = 0; i < 4; ++i) h[21 + i] = static_cast<uint8_t>(v >> (24 - 8 * i));
    }
    void BlockValue(uint16_t v) {
        f[18] = v >> 8;
        f[19] = v & 0xFF;
    }
    int Check(int capacity, int type) const {
        return CQCToolPage::CheckCapacity(capacity, type, f, p, h);
    }
};

TEST(QcToolCapacity, GeometryRule) {
    // raw = blocks x unit, the unit a x b x pages per block x F[3].
    struct Case {
        int a, b, sectorsPerPage;
        uint8_t f43, f47;
        uint64_t rawInN;  // raw / N
        uint64_t expected;
    } cases[] = {
        {2, 1, 128, 0, 0x80, 1100, 1953525168},  // 1000 GB, IDEMA rule
        {3, 1, 128, 0, 0x80, 48, 87765811},      // odd a x b: 45 GB, 93 %
        {1, 1, 128, 0, 0x80, 64, 58510540},      // exactly 64 N: 30 GB
        {1, 1, 128, 0, 0x80, 65, 117231408},     // above 64 N: 60 GB
        {2, 2, 64, 0x10, 0, 130, 234441648},     // 128 pages: 120 GB
        {4, 2, 32, 0x20, 0, 300, 488397168},     // 256 pages: 250 GB
        {2, 2, 64, 0x40, 0, 600, 976773168},     // 192 pages: 500 GB
        {1, 2, 64, 0x80, 0, 800, 1465149168},    // 258 pages: 750 GB
        {1, 1, 64, 0, 0, 16, 29255270},          // 64 pages: 15 GB (raw x 15 / 16)
    };
    for (const Case& c : cases) {
        Drive d(c.a, c.b, c.sectorsPerPage, c.f43, c.f47);
        // Whole blocks just reaching the raw size (above it by less than a block).
        const uint64_t blocks = (c.rawInN * N + d.Unit() - 1) / d.Unit();
        ASSERT_LT(blocks, 65536u);
        if (c.rawInN == 64) {
            ASSERT_EQ(c.rawInN * N, blocks * d.Unit());
        }
        d.Geometry(static_cast<uint16_t>(blocks));
        d.Reported(static_cast<uint32_t>(c.expected));
        EXPECT_EQ(1, d.Check(0, 0)) << c.rawInN;
        d.Reported(static_cast<uint32_t>(c.expected + 1));
        EXPECT_EQ(0, d.Check(0, 0)) << c.rawInN;
        // The setting's own size plays no part.
        d.Reported(static_cast<uint32_t>(c.expected));
        EXPECT_EQ(1, d.Check(7, 1)) << c.rawInN;
    }
}

TEST(QcToolCapacity, HeaderLists) {
    Drive d(1, 1, 32);
    struct Case {
        int type, capacity;
        uint32_t header;
    } cases[] = {
        {1, 1, 61500000},  // 32 GB, not the rule's 62,533,296
        {1, 0, 31277232},     {1, 13, 1000215216}, {0, 3, 4194304},  // 2 GB
        {0, 1, 1048576},                                             // 512 MB
        {0, 12, 2147483648u}, {2, 7, 250069680},  // any type but 0 reads the IDEMA list
    };
    for (const Case& c : cases) {
        d.Header(c.header);
        EXPECT_EQ(1, d.Check(c.capacity, c.type)) << c.type << " " << c.capacity;
        d.Header(c.header - 1);
        EXPECT_EQ(0, d.Check(c.capacity, c.type)) << c.type << " " << c.capacity;
    }
    d.Header(62533296);
    EXPECT_EQ(0, d.Check(1, 1));
    // Outside the lists the expected count is 0; 2048 GB matches no 32-bit header.
    d.Header(0);
    EXPECT_EQ(1, d.Check(14, 1));
    EXPECT_EQ(1, d.Check(14, 0));
    EXPECT_EQ(0, d.Check(13, 0));
}

TEST(QcToolCapacity, AutoAndShift) {
    Drive d(2, 2, 32);
    const uint32_t unit = d.Unit();
    d.Reported(unit * 1000 + 5);
    d.BlockValue(1000);
    EXPECT_EQ(1, d.Check(0, 0));
    d.BlockValue(999);
    EXPECT_EQ(0, d.Check(0, 0));
    // Header bit 0 halves the block value.
    d.BlockValue(2000);
    d.h[12] = 1;
    EXPECT_EQ(1, d.Check(0, 0));
    d.h[12] = 0;
    // No sectors per page: the unit is 0 and the check fails instead of dividing.
    Drive zero(2, 2, 0);
    EXPECT_EQ(0, zero.Check(0, 0));

    // P[62] shifts a only with F[10] bit 0: a = 2 << 2 = 8, the unit four times larger.
    d.BlockValue(250);
    d.p[62] = 2;
    EXPECT_EQ(0, d.Check(0, 0));
    d.f[10] = 1;
    EXPECT_EQ(1, d.Check(0, 0));
    // A shift of 32 or more fails the item without shifting.
    for (uint8_t shift : {32, 40, 255}) {
        d.p[62] = shift;
        EXPECT_EQ(0, d.Check(0, 0)) << int(shift);
    }
}

}  // namespace
