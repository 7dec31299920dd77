/*
 * Turns the bench configuration into the bytes a finished pretest leaves to be read. The result
 * code selects the layout of the failure area and which extra reply bytes are set, while the
 * defect list feeds two bitmaps, one by logical and one by physical position. The parser fills the
 * list of failing positions that the failure data and the reply both draw on, so the two agree.
 * Nothing is kept between calls: the same configuration gives the same bytes each time.
 */
#include "sim/sim_legacy_pretest_data.h"

#include <cstdio>
#include <cstring>
#include <sstream>

#include "sim/sim_drive.h"
#include "sim/sim_legacy.h"

namespace sim {

namespace {

constexpr size_t kFailDataBytes = 0x40000;
// Each block takes 32 bytes, four for each of 8 CEs, so the area holds 8192 blocks.
constexpr int kWindowBlocks = kFailDataBytes / 32;
constexpr size_t kRetryTableBytes = 1024;

// The logical index of a physical channel or CE under a mask of those in use, -1 for none.
int Logical(uint8_t mask, int physical) {
    // The range test comes first to keep the shift valid. Mask 0Dh maps physical 2 to 1 and
    // physical 1 to -1.
    if (physical < 0 || physical > 7 || !(mask >> physical & 1)) return -1;
    int n = 0;
    for (int i = 0; i < physical; ++i) n += mask >> i & 1;
    return n;
}

// Each pass clears the lowest set bit, so B0h takes three.
int BitCount(uint8_t v) {
    int n = 0;
    for (; v; v &= v - 1) ++n;
    return n;
}

// The training values of every logical CE and channel in use; the failing positions get a
// closed window, a fail pattern and the address they failed at.
void TrainingFailData(const LegacyConfig& g, uint8_t* d) {
    const int channels = BitCount(g.pretestMaps[0] & 0x0F), ces = BitCount(g.pretestMaps[1]);
    for (int ch = 0; ch < 4; ++ch)
        for (int ce = 0; ce < 8; ++ce) {
            if (ch >= channels || ce >= ces) continue;
            const int i = ce + 8 * ch;
            // Open windows run from 20h to 3Fh, so they never look like the 0 of a closed one.
            d[i] = static_cast<uint8_t>(0x20 + i);
        }
    for (const auto& [ch, ce] : g.pretestFailAt) {
        if (ch < 0 || ch > 3 || ce < 0 || ce > 7) continue;
        // Channel 1, CE 2 is i = 10: byte 10 becomes 0, byte 42 AFh, and bytes 104..107 hold
        // 1A000h as 00 A0 01 00.
        const int i = ce + 8 * ch;
        d[i] = 0;
        d[32 + i] = static_cast<uint8_t>(0xA5 ^ i);
        const uint32_t address = 0x00010000u + 0x1000u * static_cast<uint32_t>(ch * 8 + ce);
        for (int k = 0; k < 4; ++k)
            d[64 + 4 * (ch * 8 + ce) + k] = static_cast<uint8_t>(address >> 8 * k);
    }
}

void BadBlockWindow(const DriveConfig& c, uint8_t* d) {
    const uint8_t channelMask = c.legacy.pretestMaps[0] & 0x0F, ceMask = c.legacy.pretestMaps[1];
    for (const Defect& f : c.pretest.defects) {
        const int ch = Logical(channelMask, f.channel), ce = Logical(ceMask, f.ce);
        if (ch < 0 || ce < 0 || f.block >= kWindowBlocks) continue;
        // Block 2, logical CE 1, logical channel 3, plane 1 sets 20h in byte 69. OR keeps the
        // other planes and channels sharing the byte.
        d[4 * (8 * f.block + ce) + ch / 2] |= static_cast<uint8_t>(1 << (f.plane + 4 * (ch & 1)));
    }
}

}  // namespace

bool ParseLegacyFailAt(const std::string& text, LegacyConfig* g) {
    g->pretestFailAt.clear();
    std::istringstream in(text);
    std::string token;
    while (in >> token) {
        int ch = -1, ce = -1;
        char tail = 0;
        // The extra %c catches trailing text: 1/2x converts three fields and is refused. Empty
        // text is valid and leaves the list empty.
        if (std::sscanf(token.c_str(), "%d/%d%c", &ch, &ce, &tail) != 2 || ch < 0 || ch > 3 ||
            ce < 0 || ce > 7)
            return false;
        g->pretestFailAt.emplace_back(ch, ce);
    }
    return true;
}

std::vector<uint8_t> LegacyPretestFailData(const DriveConfig& c) {
    const LegacyConfig& g = c.legacy;
    std::vector<uint8_t> d(kFailDataBytes, 0);
    const uint8_t code = g.pretestResult;
    if (code == 0x11) {
        TrainingFailData(g, d.data());
        return d;
    }
    if (code == 0x15) {
        // Byte 26 is in row 1, upper half, column 2: 4 + 80h + 2 = 86h. Sums past FFh wrap.
        for (size_t i = 0; i < kRetryTableBytes; ++i)
            d[i] = static_cast<uint8_t>(i / 16 * 4 + (i % 16 < 8 ? 0 : 0x80) + i % 8);
        return d;
    }
    if (!g.pretestData.empty()) {
        for (size_t i = 0; i < d.size(); ++i) d[i] = g.pretestData[i % g.pretestData.size()];
        return d;
    }
    if (code == 0x13 || code == 0x20) {
        BadBlockWindow(c, d.data());
    } else if (!g.pretestFailAt.empty()) {
        d[0] = static_cast<uint8_t>(g.pretestFailAt.front().first);
        d[1] = static_cast<uint8_t>(g.pretestFailAt.front().second);
    }
    return d;
}

void LegacyPretestFailReply(const DriveConfig& c, uint8_t* r) {
    const LegacyConfig& g = c.legacy;
    if (g.pretestFailAt.empty()) return;
    if (g.pretestResult == 0x15) {
        r[14] = static_cast<uint8_t>(g.pretestFailAt.front().first);
        r[15] = static_cast<uint8_t>(g.pretestFailAt.front().second);
    }
    // Failing CEs of one channel gather in one byte: CEs 0 and 2 add 05h.
    if (g.pretestResult == 0x14)
        for (const auto& [ch, ce] : g.pretestFailAt)
            if (ch >= 0 && ch < 4 && ce >= 0 && ce < 8)
                r[572 + ch] |= static_cast<uint8_t>(1 << ce);
}

// Physical CE 3, channel 1, plane 0 sets 10h in byte 6. The output is cleared first, so a false
// return leaves 16 zeros; the index relies on CEs below 8 and channels below 4.
bool LegacyOriginalBadFromDefects(const DriveConfig& c, int block, uint8_t* bytes16) {
    std::memset(bytes16, 0, 16);
    bool any = false;
    for (const Defect& f : c.pretest.defects) {
        if (f.block != block) continue;
        bytes16[2 * f.ce + f.channel / 2] |=
            static_cast<uint8_t>(1 << (f.plane + 4 * (f.channel & 1)));
        any = true;
    }
    return any;
}

}  // namespace sim
