/*
 * Turns a bench's list of bad planes into what a simulated pretest reports. ParsePretestKeys
 * expands the ranges into single defects and fills the pretest settings; the later functions only
 * read that configuration. The defects are counted per CE and channel, and those counts give both
 * the drive's bad block total and the verdict. ApplyPretestToReply puts the verdict into the reply
 * and, when there are too many bad blocks, the address of the bad plane map. ReadBadPlaneMap
 * answers at that address only under the same verdict.
 */
#include "sim/sim_pretest.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <cstring>
#include <set>
#include <sstream>
#include <tuple>

#include "platform/clock.h"
#include "platform/profile.h"
#include "sim/bench.h"
#include "sim/sim_detail.h"
#include "sim/sim_drive.h"

namespace sim {

namespace {

// A bench of ranges must not turn into millions of entries.
constexpr size_t kMaxDefects = 1 << 20;

// "a" or "a-b" within lo..hi.
bool ParseRange(const std::string& text, int lo, int hi, int* first, int* last) {
    char* end = nullptr;
    const long a = std::strtol(text.c_str(), &end, 10);
    // A single number counts as a range of one, so the check at the end serves both forms.
    long b = a;
    if (end == text.c_str()) return false;
    if (*end == '-') {
        const char* start = end + 1;
        b = std::strtol(start, &end, 10);
        if (end == start) return false;
    }
    // Refuses trailing characters and reversed ranges such as 9-5. With a <= b, testing a against
    // lo and b against hi bounds both, so the casts below lose nothing.
    if (*end || a < lo || b > hi || a > b) return false;
    *first = static_cast<int>(a);
    *last = static_cast<int>(b);
    return true;
}

// Entries are separated by spaces or commas, and each is expanded into every combination of its
// four ranges: 10-12/0/0-1/0 gives 3 * 2 = 6 defects.
bool ParseDefects(const std::string& text, std::vector<Defect>* out) {
    std::string spaced = text;
    std::replace(spaced.begin(), spaced.end(), ',', ' ');
    std::istringstream in(spaced);
    std::string token;
    while (in >> token) {
        std::string field[4];
        std::istringstream parts(token);
        int n = 0;
        while (n < 4 && std::getline(parts, field[n], '/')) ++n;
        std::string rest;
        // The extra getline catches a fifth field, which would otherwise be ignored.
        if (n != 4 || std::getline(parts, rest)) return false;
        int lo[4], hi[4];
        static constexpr int kMax[4] = {65535, 7, 3, 3};
        for (int i = 0; i < 4; ++i)
            if (!ParseRange(field[i], 0, kMax[i], &lo[i], &hi[i])) return false;
        for (int b = lo[0]; b <= hi[0]; ++b)
            for (int ce = lo[1]; ce <= hi[1]; ++ce)
                for (int ch = lo[2]; ch <= hi[2]; ++ch)
                    for (int p = lo[3]; p <= hi[3]; ++p) {
                        // Tested before each push, since one entry with full ranges would make
                        // 65536 * 8 * 4 * 4 = 8388608 defects. On failure, out keeps those added
                        // so far.
                        if (out->size() >= kMaxDefects) return false;
                        out->push_back({b, ce, ch, p});
                    }
    }
    return true;
}

// The n-th mask belongs to CE n, and bit ch stands for channel ch: F 3 gives CE 0 four channels
// and CE 1 channels 0 and 1. CEs without a mask keep the value they had. Text with no mask in it
// fails.
bool ParseMasks(const std::string& text, uint8_t* masks) {
    std::istringstream in(text);
    std::string token;
    int n = 0;
    while (in >> token) {
        char* end = nullptr;
        const unsigned long v = std::strtoul(token.c_str(), &end, 16);
        if (*end || v > 15 || n >= 8) return false;
        masks[n++] = static_cast<uint8_t>(v);
    }
    return n > 0;
}

// Bad blocks per CE and channel.
void CountPerPosition(const PretestConfig& p, int counts[8][4]) {
    // The plane isn't part of the key, so a block that is bad on several planes counts once:
    // 10/0/0/0-3 is four defects but one bad block.
    std::set<std::tuple<int, int, int>> seen;
    // The size is spelled out because counts is a pointer here, and sizeof counts would give only
    // a pointer's size.
    std::memset(counts, 0, sizeof(int) * 8 * 4);
    for (const Defect& d : p.defects)
        if (seen.insert({d.ce, d.channel, d.block}).second) ++counts[d.ce][d.channel];
}

}  // namespace

bool ParsePretestKeys(const std::string& file, const std::string& section, DriveConfig* c,
                      std::string* error) {
    const char* s = section.c_str();
    PretestConfig& p = c->pretest;
    if (!ParseDefects(mp::ProfileString(file, s, "DEFECTS", "", 65535), &p.defects)) {
        *error = section + ": DEFECTS needs block/ce/channel/plane entries in range";
        return false;
    }
    p.badLimit = mp::ProfileInt(file, s, "BADLIMIT", 100);
    // Negative times become 0 before the cast, which would otherwise turn them into very long
    // waits.
    p.durationMs = static_cast<uint32_t>(std::max(0, mp::ProfileInt(file, s, "PRETESTMS", 0)));
    const std::string masks = mp::ProfileString(file, s, "CEMASKS", "");
    if (!masks.empty()) {
        if (!ParseMasks(masks, p.ceMasks)) {
            *error = section + ": CEMASKS needs up to eight hexadecimal masks 0 to F";
            return false;
        }
        p.customLayout = true;
    }
    std::string after = mp::ProfileString(file, s, "IDAFTERRESET", "");
    if (!after.empty()) {
        for (char& ch : after) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
        // For none, no ID is parsed and idAfterReset keeps its initial bytes; the change on reset
        // is switched on all the same.
        if (after != "none" && !ParseFlashId(after, p.idAfterReset)) {
            *error = section + ": IDAFTERRESET needs six hexadecimal bytes or none";
            return false;
        }
        p.idChangesOnReset = true;
    }
    // A BADBLOCKS key in the bench file wins; the total is derived from the defects only without
    // one.
    if (mp::ProfileString(file, s, "BADBLOCKS", "").empty() && !p.defects.empty())
        c->badBlocks = DefectBadBlocks(p);
    return true;
}

int DefectBadBlocks(const PretestConfig& p) {
    int counts[8][4];
    CountPerPosition(p, counts);
    int total = 0;
    for (auto& row : counts)
        for (int n : row) total += n;
    return total;
}

// A result set on the bench overrides the count. Otherwise the limit applies to each CE and
// channel position, not to the total: with a limit of 100, 100 bad blocks pass and 101 fail.
uint8_t PretestVerdict(const DriveConfig& c) {
    if (c.pretestResult != 0) return static_cast<uint8_t>(c.pretestResult);
    int counts[8][4];
    CountPerPosition(c.pretest, counts);
    for (auto& row : counts)
        for (int n : row)
            if (n > c.pretest.badLimit) return kVerdictTooMuchBad;
    return 0;
}

void RunPretestScan(const DriveConfig& c) {
    // Blocks the calling thread for the whole duration; 0 skips the sleep.
    if (c.pretest.durationMs) mp::SleepMs(c.pretest.durationMs);
}

void ApplyPretestToReply(const DriveConfig& c, bool pretestDone, bool flashReset, uint8_t* r) {
    const PretestConfig& p = c.pretest;
    const bool changed = flashReset && p.idChangesOnReset;
    const uint8_t* id = changed ? p.idAfterReset : c.flashId;
    // An ID of six zero bytes stands for no chip, so the entries all stay zero even where the
    // layout has one.
    const bool anyChip = std::any_of(id, id + 6, [](uint8_t b) { return b != 0; });
    for (int ce = 0; ce < 8; ++ce)
        for (int ch = 0; ch < 4; ++ch) {
            const bool chip =
                p.customLayout ? (p.ceMasks[ce] >> ch & 1) != 0 : ce < c.ces && ch < c.channels;
            // One 8-byte entry per CE and channel, from byte 48 to 303: CE 1 channel 2 is at 48 +
            // 32 + 16 = 96. Clearing it first removes whatever the reply held for positions
            // without a chip.
            uint8_t* entry = r + 48 + ce * 32 + ch * 8;
            std::memset(entry, 0, 8);
            if (chip && anyChip) std::memcpy(entry, id, 6);
        }
    if (changed) std::memcpy(r + 32, id, 6);
    r[1] = pretestDone ? PretestVerdict(c) : 0;
    // The map address is written high byte first, and only for this verdict; otherwise bytes 20 to
    // 23 are left alone.
    if (r[1] == kVerdictTooMuchBad) {
        r[20] = kBadPlaneMapAddress >> 24;
        r[21] = (kBadPlaneMapAddress >> 16) & 0xFF;
        r[22] = (kBadPlaneMapAddress >> 8) & 0xFF;
        r[23] = kBadPlaneMapAddress & 0xFF;
    }
}

bool ReadBadPlaneMap(const DriveConfig& c, uint32_t address, uint8_t* out, uint32_t length) {
    // The engine reads the first 1024 blocks; the whole bitmap holds 8192.
    if (address < kBadPlaneMapAddress || address - kBadPlaneMapAddress >= kBadPlaneBitmapBytes)
        return false;
    // The map can be read only under the verdict that makes the reply announce its address.
    if (PretestVerdict(c) != kVerdictTooMuchBad) return false;
    const uint32_t offset = address - kBadPlaneMapAddress;
    const std::vector<uint8_t> map = DefectBitmap(c, kBadPlaneBitmapBytes);
    // A read that runs past the end of the bitmap is cut short: 512 bytes asked for 100 bytes
    // before the end copy 100, leave the rest of out untouched and still return true.
    std::memcpy(out, map.data() + offset, std::min(length, kBadPlaneBitmapBytes - offset));
    return true;
}

}  // namespace sim
