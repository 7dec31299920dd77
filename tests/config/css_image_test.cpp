/*
 * Checks the image head, the section records and the digest update on small images built in
 * memory, without files or a composer. TwoSectionImage lays out a head and two sections with known
 * lengths, and UpdateSectionDigests then fills the table entries from the lengths it finds there.
 * The expected digests are computed separately over the same ranges. Spoiled copies show that a
 * bad entry ends the update with 0 while the entries before it keep their digests.
 */
#include "config/css_image.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "config/sha256.h"

namespace {

// A two-section image: a 64-byte header and 100 image bytes at 1024, a 32-byte header and 40
// image bytes behind it; every byte of the sections is distinct so a digest over the wrong
// range shows.
std::vector<uint8_t> TwoSectionImage() {
    // 1260 bytes in all: the first section is 164 bytes at 1024, the second 72 bytes at 1188.
    std::vector<uint8_t> img(kCssHeadSize + 64 + 100 + 32 + 40);
    CSSImage::InitHead(img.data());
    // Has to come before the records are written, or it would overwrite them. Since 7 is odd, the
    // pattern repeats only after 256 bytes.
    for (size_t i = kCssHeadSize; i < img.size(); ++i) img[i] = static_cast<uint8_t>(i * 7);
    SectionLayout a;
    a.headerLen = 64;
    a.imageSize = 100;
    PutSectionLayout(a, img.data() + 1024);
    SectionLayout b;
    b.headerLen = 32;
    b.imageSize = 40;
    PutSectionLayout(b, img.data() + 1024 + 164);
    CSSImage::SetEntry(img.data(), 0, kCssCid, 1024);
    CSSImage::SetEntry(img.data(), 1, kCssIsp, 1024 + 164);
    return img;
}

std::vector<uint8_t> Digest(const uint8_t* p, uint32_t n) {
    std::vector<uint8_t> d(32);
    SHA256Digest(p, n, d.data());
    return d;
}

// Copies the 32 bytes out of the table, so the result stays valid when the image changes later.
std::vector<uint8_t> EntryDigest(const std::vector<uint8_t>& img, int i) {
    const uint8_t* d = CSSImage::EntryDigest(img.data(), i);
    return {d, d + 32};
}

TEST(CssImage, DigestsCoverEachSectionAndUnusedEntriesStayFF) {
    auto img = TwoSectionImage();
    EXPECT_EQ(EntryDigest(img, 0), std::vector<uint8_t>(32, 0));  // fresh: zero digests
    ASSERT_EQ(UpdateSectionDigests(img.data(), img.size()), 1);
    // A digest covers header and body together: 64 + 100 bytes here, 32 + 40 for the next entry.
    EXPECT_EQ(EntryDigest(img, 0), Digest(img.data() + 1024, 164));
    EXPECT_EQ(EntryDigest(img, 1), Digest(img.data() + 1024 + 164, 72));
    for (int i = 2; i < kCssTableEntries; ++i) {
        EXPECT_EQ(CSSImage::EntryType(img.data(), i), kCssUnused);
        EXPECT_EQ(EntryDigest(img, i), std::vector<uint8_t>(32, 0xFF));
    }
    // Head bytes outside the table are untouched.
    EXPECT_EQ(img[655], 0);
    // The bytes checked lie on either side of the table, at 655 and 992.
    EXPECT_EQ(img[992], 0xFF);
}

TEST(CssImage, FirstEntryUnusedLeavesTheImageAsItIs) {
    // The non-zero filler would reveal a write anywhere behind the head. An empty table counts as
    // success.
    std::vector<uint8_t> img(2048, 0x5A);
    CSSImage::InitHead(img.data());
    const auto before = img;
    EXPECT_EQ(UpdateSectionDigests(img.data(), img.size()), 1);
    EXPECT_EQ(img, before);
}

// A head that names a section outside the real image never reads past it: the update stops at
// that entry and reports it.
TEST(CssImage, SectionsOutsideTheImageAreRefused) {
    struct Case {
        const char* what;
        void (*spoil)(std::vector<uint8_t>&);
    };
    // The huge values also catch sums that wrap in 32 bits: 32 + 0xFFFFFFF0 would become 0x10 and
    // seem to fit. The cut image misses by one byte, 1259 against the 1260 needed.
    const Case cases[] = {
        {"image cut inside the second section",
         [](std::vector<uint8_t>& i) { i.resize(i.size() - 1); }},
        {"ImageSize beyond the end",
         [](std::vector<uint8_t>& i) { PutLe32(i.data() + 1024 + 164 + 4, 0xFFFFFFF0); }},
        {"HeaderLen beyond the end",
         [](std::vector<uint8_t>& i) { PutLe32(i.data() + 1024 + 164, 0xFFFFFFFF); }},
        {"offset beyond the end",
         [](std::vector<uint8_t>& i) { CSSImage::SetEntry(i.data(), 1, kCssIsp, 0xFFFFFFFC); }},
        {"offset leaves no room for the header words",
         [](std::vector<uint8_t>& i) {
             // Leaves 4 bytes, enough for the HeaderLen word but not for ImageSize behind it.
             CSSImage::SetEntry(i.data(), 1, kCssIsp, static_cast<uint32_t>(i.size() - 4));
         }},
    };
    for (const Case& c : cases) {
        auto img = TwoSectionImage();
        c.spoil(img);
        EXPECT_EQ(UpdateSectionDigests(img.data(), img.size()), 0) << c.what;
        EXPECT_EQ(EntryDigest(img, 0), Digest(img.data() + 1024, 164)) << c.what;
        // Zero is what SetEntry left, so nothing was stored for the refused section.
        EXPECT_EQ(EntryDigest(img, 1), std::vector<uint8_t>(32, 0)) << c.what;
    }
    std::vector<uint8_t> shortHead(kCssHeadSize - 1, 0);
    EXPECT_EQ(UpdateSectionDigests(shortHead.data(), shortHead.size()), 0);
}

TEST(CssImage, LayoutRecordIsEightLittleEndianWords) {
    SectionLayout l;
    l.headerLen = 0x200;
    l.imageSize = 0x12345;
    l.addr = 0x80001000;
    l.mpispSize = 7;
    l.pretSize = 9;
    // Left uninitialised, so the comparison also proves that all 32 bytes are written, including
    // the words that have no value here.
    uint8_t rec[32];
    PutSectionLayout(l, rec);
    // 0x12345 becomes 45 23 01 00. The array's unlisted last 8 bytes are zero.
    const uint8_t expect[32] = {0x00, 0x02, 0, 0, 0x45, 0x23, 0x01, 0, 0x00, 0x10, 0x00, 0x80,
                                0,    0,    0, 0, 7,    0,    0,    0, 9,    0,    0,    0};
    EXPECT_EQ(memcmp(rec, expect, 32), 0);
    SectionLayout back = GetSectionLayout(rec);
    EXPECT_EQ(back.addr, l.addr);
    EXPECT_EQ(back.pretSize, 9u);
}

}  // namespace
