/*
 * Turns a flash information reply into one channel mask per CE and judges whether such a set of
 * masks is usable. BuildChannelMasks fills the array, and the three checks read it without
 * changing it. Each check skips empty CEs, so a layout with no chips passes all of them.
 */
#include "device/ce_layout.h"

namespace {

// The single differing masks that the firmware balances against CE 0's mask (bit x set: mask
// x is allowed). CE 0 masks with no entry allow none; 0 and values above 15 allow any.
uint32_t AllowedSubsets(uint32_t m0) {
    switch (m0) {
        case 3:
        case 5:
        case 9:
            return 1u << 1;
        case 7:
        case 11:
            return 1u << 1 | 1u << 3;
        case 13:
            return 1u << 1 | 1u << 5;
        case 15:
            return 1u << 1 | 1u << 3 | 1u << 7;
        default:
            return 0;
    }
}

bool OneOrThreeChannels(uint32_t mask) {
    switch (mask) {
        case 1:
        case 2:
        case 4:
        case 7:
        case 8:
        case 11:
        case 13:
        case 14:
            return true;
        default:
            return false;
    }
}

}  // namespace

void BuildChannelMasks(const uint8_t* reply, uint32_t masks[kCeMaskCount]) {
    for (int ce = 0; ce < kCeMaskCount; ++ce) {
        masks[ce] = 0;
        for (int channel = 0; channel < 4; ++channel) {
            // The table starts at byte 48, with 32 bytes per CE and 8 per channel: CE 2, channel 1
            // is at 48 + 64 + 8 = 120.
            const uint8_t* entry = reply + 48 + ce * 32 + channel * 8;
            if (entry[0] != 0x00 && entry[1] != 0xFF) masks[ce] |= 1u << channel;
        }
    }
}

int IsCEMaskConsistent(const uint32_t masks[kCeMaskCount]) {
    const uint32_t m0 = masks[0];
    int differing = 0;
    uint32_t x = 0;
    for (int ce = 1; ce < kCeMaskCount; ++ce) {
        if (masks[ce] != 0 && masks[ce] != m0) {
            ++differing;
            // Differing CEs are counted, not distinct masks, so two CEs that share the same other
            // mask already fail below.
            x = masks[ce];
        }
    }
    if (differing == 0) return 1;
    if (differing >= 2) return 0;
    if (m0 == 0 || m0 > 15) return 1;
    // The bound keeps the shift within 32 bits. With CE 0 at 7 the allowed set is 0Ah: mask 1
    // passes, mask 2 does not.
    return x < 32 && (AllowedSubsets(m0) >> x & 1) ? 1 : 0;
}

int IsCEMaskSupported(const uint32_t masks[kCeMaskCount]) {
    for (int ce = 0; ce < kCeMaskCount; ++ce) {
        const uint32_t m = masks[ce];
        if (m == 0) continue;
        // With CE 0 empty, a populated later CE fails here, as its mask cannot equal 0.
        if (OneOrThreeChannels(m) || m != masks[0]) return 0;
    }
    return 1;
}

int IsCEMask4CH(const uint32_t masks[kCeMaskCount]) {
    for (int ce = 0; ce < kCeMaskCount; ++ce)
        if (masks[ce] != 0 && masks[ce] != 15) return 0;
    return 1;
}
