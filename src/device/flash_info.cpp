/*
 * Decodes fields of the flash information reply and judges flash IDs taken from it. The
 * FlashInfoReply methods read fixed offsets of their own bytes, while the free functions take a
 * raw pointer or a single code, so the caller must supply enough bytes. Both ID checks rest on the
 * same maker list.
 */
#include "device/flash_info.h"

namespace {
constexpr uint8_t kKnownMakers[] = {0xEC, 0x98, 0xC1, 0x45, 0xAD, 0x2C,
                                    0x20, 0x89, 0x07, 0xB5, 0xC8, 0x9B};
}

bool IsKnownFlashMaker(uint8_t maker) {
    for (uint8_t m : kKnownMakers)
        if (m == maker) return true;
    return false;
}

uint64_t FlashInfoReply::CapacitySectors(bool allModes) const {
    uint64_t cap = static_cast<uint64_t>(bytes[20]) << 24 | static_cast<uint64_t>(bytes[21]) << 16 |
                   static_cast<uint64_t>(bytes[22]) << 8 | bytes[23];
    // Byte 24 supplies bits 32-39, so a value of 1 there adds 2^32 sectors.
    if (allModes || IsIspMode()) cap += static_cast<uint64_t>(bytes[24]) << 32;
    return cap;
}

int FlashInfoReply::PageSectors() const {
    const uint8_t code = bytes[43] & 0x0F;
    // The lowest set bit wins: code 3 gives 8 sectors, not 16.
    if (code & 1) return 8;
    if (code & 2) return 16;
    if (code & 4) return 32;
    if (code & 8) return 64;
    return 0;
}

int FlashInfoReply::PagesPerBlock() const {
    const uint8_t b = bytes[43];
    if (b & 0x10) return 128;
    if (b & 0x20) return 256;
    if (b & 0x40) return 192;
    if (b & 0x80) return 258;
    // With the high four bits of byte 43 clear, bit 7 of byte 47 decides between 512 and 64.
    return bytes[47] & 0x80 ? 512 : 64;
}

const uint8_t* FlashInfoReply::FirstKnownFlashId() const {
    for (int ce = 0; ce < 8; ++ce)
        for (int ch = 0; ch < 4; ++ch) {
            const uint8_t* e = FlashIdEntry(ce, ch);
            if (e[0] == 0x00 || e[0] == 0xFF) continue;
            if (IsKnownFlashMaker(e[0])) return e;
        }
    return nullptr;
}

int FlashInfoReply::SystemBlock(int i) const {
    // The range test comes first, so the shift and the offsets below only see 0-3; block 2 is read
    // from bytes 564 and 565.
    if (i < 0 || i > 3 || !(bytes[9] & (1 << i))) return -1;
    return bytes[560 + 2 * i] << 8 | bytes[561 + 2 * i];
}

int IsValidFlashID(const uint8_t* id) {
    if (!IsKnownFlashMaker(id[0])) return 0;
    for (int i = 1; i < 6; ++i)
        if (id[i] == 0xFF) return 0;
    return 1;
}

int CountFlashIdEntries(const uint8_t* reply) {
    int n = 0;
    for (int i = 0; i < 32; ++i)
        if (reply[48 + i * 8] != 0) ++n;
    return n;
}

int CountChannelMaskBits(uint8_t mask) {
    switch (mask) {
        case 0x01:
            return 1;
        case 0x03:
            return 2;
        case 0x07:
            return 3;
        case 0x0F:
            return 4;
        case 0xFF:
            return 8;
        case 0x00:
            return 0;
        default: {
            int n = 0;
            for (int b = 0; b < 4; ++b) n += (mask >> b) & 1;
            return n;
        }
    }
}

int PageSizeCodeToKB(uint8_t code) {
    // Only a single set bit matches here, so code 3 gives 0, unlike in PageSectors.
    switch (code & 0x0F) {
        case 1:
            return 4;
        case 2:
            return 8;
        case 4:
            return 16;
        case 8:
            return 32;
        default:
            return 0;
    }
}
