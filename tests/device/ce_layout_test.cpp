#include "device/ce_layout.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace {

struct MaskCase {
    std::vector<uint32_t> masks;  // CE 0.. ; the rest are 0
    int consistent, supported, fourChannel;
};

TEST(CeLayout, ChecksJudgeLayouts) {
    const MaskCase cases[] = {
        {{15, 15, 15, 7}, 1, 0, 0},  // 7 is an allowed subset of 15
        {{15, 7, 7}, 0, 0, 0},       // two CEs differ
        {{15, 15, 15, 5}, 0, 0, 0},  // 5 is not allowed for 15
        {{0, 3}, 1, 0, 0},           // CE 0 empty: any single other layout
        {{3, 3, 0, 3}, 1, 1, 0},     // empty CEs are skipped
        {{15, 15, 15, 15}, 1, 1, 1},
        {{7, 7, 7, 7}, 1, 0, 0},  // three channels: not for the IntelL06B firmware
        {{3, 5}, 0, 0, 0},        // 5 is no subset of 3
        {{13, 5}, 1, 0, 0},
        {{2, 1}, 0, 0, 0},       // a one-channel CE 0 allows nothing
        {{16, 9}, 1, 0, 0},      // CE 0 out of range allows any
        {{15, 0x101}, 0, 0, 0},  // a value far above 15 is no allowed subset
        {{}, 1, 1, 1},           // nothing populated
    };
    for (const auto& c : cases) {
        uint32_t m[kCeMaskCount] = {};
        for (size_t i = 0; i < c.masks.size(); ++i) m[i] = c.masks[i];
        SCOPED_TRACE(::testing::PrintToString(c.masks));
        EXPECT_EQ(IsCEMaskConsistent(m), c.consistent);
        EXPECT_EQ(IsCEMaskSupported(m), c.supported);
        EXPECT_EQ(IsCEMask4CH(m), c.fourChannel);
    }
}

TEST(CeLayout, MasksFromTheFlashIdTable) {
    uint8_t reply[1024] = {};
    auto entry = [&](int ce, int ch) { return reply + 48 + ce * 32 + ch * 8; };
    const uint8_t id[6] = {0x98, 0x3C, 0x98, 0xB3, 0x76, 0xF2};
    for (int ch = 0; ch < 4; ++ch) memcpy(entry(0, ch), id, 6);
    memcpy(entry(1, 0), id, 6);
    memcpy(entry(1, 2), id, 6);
    entry(2, 1)[0] = 0xFF;  // FFh maker with a plain second byte still counts as a chip
    entry(3, 0)[0] = 0x98;
    entry(3, 0)[1] = 0xFF;  // FFh second byte: no chip
    uint32_t masks[kCeMaskCount];
    BuildChannelMasks(reply, masks);
    EXPECT_EQ(std::vector<uint32_t>(masks, masks + 8),
              (std::vector<uint32_t>{15, 5, 2, 0, 0, 0, 0, 0}));
}

}  // namespace
