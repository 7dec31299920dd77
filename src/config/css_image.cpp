/*
 * Encodes and decodes the head, section table and layout records of an image as little-endian
 * words in the caller's buffer. A builder blanks the head, then fills entries from index 0 without
 * gaps, because both table walks stop at the first unused entry. Digests come last, since they
 * cover each section's header and body.
 */
#include "config/css_image.h"

#include <cstring>

#include "config/sha256.h"

namespace {

uint8_t* Entry(uint8_t* head, int index) {
    return head + kCssTableOffset + static_cast<size_t>(index) * kCssEntrySize;
}
const uint8_t* Entry(const uint8_t* head, int index) {
    return head + kCssTableOffset + static_cast<size_t>(index) * kCssEntrySize;
}

}  // namespace

// Bytes 78 56 34 12 give 0x12345678 on any host; going byte by byte also lets p be unaligned.
uint32_t GetLe32(const uint8_t* p) {
    return uint32_t(p[0]) | (uint32_t(p[1]) << 8) | (uint32_t(p[2]) << 16) | (uint32_t(p[3]) << 24);
}

void PutLe32(uint8_t* p, uint32_t v) {
    p[0] = static_cast<uint8_t>(v);
    p[1] = static_cast<uint8_t>(v >> 8);
    p[2] = static_cast<uint8_t>(v >> 16);
    p[3] = static_cast<uint8_t>(v >> 24);
}

void PutSectionLayout(const SectionLayout& l, uint8_t* out) {
    // This word order must match the offsets in GetSectionLayout; out needs room for 32 bytes.
    const uint32_t words[8] = {l.headerLen, l.imageSize, l.addr,        l.word3,
                               l.mpispSize, l.pretSize,  l.reserved[0], l.reserved[1]};
    for (int i = 0; i < 8; ++i) PutLe32(out + 4 * i, words[i]);
}

SectionLayout GetSectionLayout(const uint8_t* in) {
    SectionLayout l;
    l.headerLen = GetLe32(in);
    l.imageSize = GetLe32(in + 4);
    l.addr = GetLe32(in + 8);
    l.word3 = GetLe32(in + 12);
    l.mpispSize = GetLe32(in + 16);
    l.pretSize = GetLe32(in + 20);
    l.reserved[0] = GetLe32(in + 24);
    l.reserved[1] = GetLe32(in + 28);
    return l;
}

void CSSImage::InitHead(uint8_t* head) {
    memset(head, 0, kCssTableOffset);
    // A blank entry's type reads back as 0xFFFFFFFF, not 0.
    memset(head + kCssTableOffset, 0xFF, kCssHeadSize - kCssTableOffset);
}

void CSSImage::SetEntry(uint8_t* head, int index, uint32_t type, uint32_t offset) {
    uint8_t* e = Entry(head, index);
    // Clearing first drops the old entry's contents, so a reused entry has to be digested again.
    memset(e, 0, kCssEntrySize);
    PutLe32(e, type);
    PutLe32(e + 4, offset);
}

uint32_t CSSImage::EntryType(const uint8_t* head, int index) { return GetLe32(Entry(head, index)); }

uint32_t CSSImage::EntryOffset(const uint8_t* head, int index) {
    return GetLe32(Entry(head, index) + 4);
}

const uint8_t* CSSImage::EntryDigest(const uint8_t* head, int index) {
    return Entry(head, index) + kCssEntryDigestOffset;
}

// Only the first entry of the type counts: if its bounds are bad the result is 0, with no search
// for a later one. The outputs are written only on success. The table is read before size is used,
// so the image must hold at least a full head.
int CSSImage::SectionBody(const uint8_t* image, size_t size, uint32_t type, size_t* body,
                          size_t* length) {
    for (int i = 0; i < kCssTableEntries; ++i) {
        const uint32_t entry = EntryType(image, i);
        if (entry == kCssUnused) break;
        if (entry != type) continue;
        const size_t offset = EntryOffset(image, i);
        // Testing offset > size first keeps the unsigned size - offset from wrapping.
        if (offset < kCssHeadSize || offset > size || size - offset < kCssLayoutRecordSize)
            return 0;
        const SectionLayout layout = GetSectionLayout(image + offset);
        if (layout.headerLen > kCssMaxHeaderLen || layout.headerLen > size - offset) return 0;
        *body = offset + layout.headerLen;
        *length = layout.imageSize;
        return 1;
    }
    return 0;
}

// A failure part way leaves the digests of earlier entries already rewritten.
int UpdateSectionDigests(uint8_t* image, size_t size) {
    if (!image || size < kCssHeadSize) return 0;
    for (int i = 0; i < kCssTableEntries; ++i) {
        if (CSSImage::EntryType(image, i) == kCssUnused) break;
        // Offsets and lengths come from the file: the section must lie inside the image, or the
        // digest would be taken over memory that is not the image's.
        const uint64_t offset = CSSImage::EntryOffset(image, i);
        // The two length words read next take 8 bytes.
        if (offset + 8 > size) return 0;
        // Header 0x400 and body 0x1000 give 0x1400 bytes to hash; the 64-bit sum keeps large
        // values from wrapping past the check below.
        const uint64_t length = uint64_t(GetLe32(image + offset)) + GetLe32(image + offset + 4);
        if (offset + length > size || length > UINT32_MAX) return 0;
        SHA256Digest(image + offset, static_cast<uint32_t>(length),
                     Entry(image, i) + kCssEntryDigestOffset);
    }
    return 1;
}
