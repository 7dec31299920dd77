// The reads of the PE Test Result page on a PE-tested drive: its geometry in the flash
// information, the loop blocks' pages and extra sectors through F0 33 (read mode 05h, plus 10h
// on strong pages, the plane in the top two bits, byte 13 = 2), and the serial number on page 1
// of block 0 (F0 0A).
#include "sim/sim_pe_test.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sstream>

#include "platform/profile.h"
#include "sim/sim_drive.h"

namespace sim {

namespace {

constexpr uint32_t kSerialAt = 5932, kSerialBytes = 20;

// The SplitMix64 step: unsigned arithmetic that wraps, so a given input yields the same value on
// every platform. Changing a constant or a shift changes the result bytes that tests work out for
// themselves.
uint64_t Mix(uint64_t x) {
    x += 0x9E3779B97F4A7C15ull;
    x = (x ^ (x >> 30)) * 0xBF58476D1CE4E5B9ull;
    x = (x ^ (x >> 27)) * 0x94D049BB133111EBull;
    return x ^ (x >> 31);
}

// Splits text into exactly count integers. Bit i of hexMask makes field i hexadecimal: mask 2
// reads 1000/1F as 1000 and 31. On failure, out may already hold some of the fields.
bool ParseInts(const std::string& text, char sep, int* out, int count, unsigned hexMask) {
    std::string rest = text;
    for (int i = 0; i < count; ++i) {
        const size_t at = rest.find(sep);
        // The separator must be missing at the last field and present at the ones before it, which
        // refuses both too few and too many fields.
        if ((at == std::string::npos) != (i == count - 1)) return false;
        const std::string part = rest.substr(0, at);
        char* end = nullptr;
        out[i] = static_cast<int>(std::strtol(part.c_str(), &end, (hexMask >> i & 1) ? 16 : 10));
        // An empty part needs its own test, because strtol then stops at the terminator and looks
        // as if it had read everything.
        if (part.empty() || *end) return false;
        rest = at == std::string::npos ? "" : rest.substr(at + 1);
    }
    return true;
}

}  // namespace

// Depends on its arguments alone, so a read of any page gives the same bytes in any order. The top
// two bits tell the kind: 11 uncorrectable, 01 erase fail, 10 program fail, 00 a bit count.
uint8_t PeResultByte(uint32_t seed, int block, uint64_t offset) {
    const uint64_t h = Mix(uint64_t(seed) << 48 ^ uint64_t(uint32_t(block)) << 36 ^ offset);
    // The low 12 bits choose the kind by rising limits out of 4096: 2 uncorrectable, 1 erase fail,
    // 1 program fail, 14 over a threshold, and the rest small. The value comes from the bits
    // above, so it doesn't follow from the kind.
    const unsigned pick = h & 0xFFF;
    if (pick < 2) return static_cast<uint8_t>(0xC0 | ((h >> 12) % 8));  // uncorrectable
    if (pick < 3) return 0x40 | ((h >> 12) & 0x3F);                     // erase fail
    if (pick < 4) return 0x80 | ((h >> 12) & 0x3F);                     // program fail
    // Gives 10 to 39, which stays below 0x40 and so can't be mistaken for a fail mark.
    if (pick < 18) return static_cast<uint8_t>(10 + (h >> 12) % 30);    // over a threshold
    return static_cast<uint8_t>((h >> 12) % 8);
}

bool ParsePeTestKeys(const std::string& f, const std::string& sec, DriveConfig* c,
                     std::string* error) {
    PeTestConfig& p = c->peTest;
    const char* s = sec.c_str();
    const std::string geometry = mp::ProfileString(f, s, "PETEST", "");
    // Without PETEST the other PE keys aren't read and enabled stays as it was.
    if (geometry.empty()) return true;
    int g[2];
    if (!ParseInts(geometry, '/', g, 2, 2) || g[0] <= 0 || g[0] > 0xFFFF || g[1] < 0 ||
        g[1] > 0xFFFF) {
        *error = sec + ": PETEST needs <blocks>/<hex highest system block>";
        return false;
    }
    p.blocks = g[0];
    p.highestSystemBlock = g[1];
    p.enabled = true;
    p.strongPage = mp::ProfileInt(f, s, "PESTRONG", 0) != 0;
    p.eccCode = mp::ProfileInt(f, s, "PEECC", 3) & 7;
    p.seed = static_cast<uint32_t>(mp::ProfileInt(f, s, "PESEED", 1));
    p.dataPages = mp::ProfileInt(f, s, "PEPAGES", -1);
    std::istringstream loops(mp::ProfileString(f, s, "PELOOPS", ""));
    for (std::string item; loops >> item;) {
        int v[2];
        if (!ParseInts(item, ':', v, 2, 1) || v[1] < 0 || v[1] > 255) {
            *error = sec + ": PELOOPS needs <hex block>:<loop 0-255> items";
            return false;
        }
        // A block listed twice keeps its last loop number; two blocks may carry the same number.
        p.loopBlocks[v[0]] = v[1];
    }
    const std::string fail = mp::ProfileString(f, s, "PEFAILREAD", "");
    if (!fail.empty()) {
        int v[3];
        // Only the block is hexadecimal here. Without this key failBlock stays -1, which no
        // command's block can equal.
        if (!ParseInts(fail, '/', v, 3, 1)) {
            *error = sec + ": PEFAILREAD needs <hex block>/<page index>/<plane>";
            return false;
        }
        p.failBlock = v[0];
        p.failPage = v[1];
        p.failPlane = v[2];
    }
    const std::string serial = mp::ProfileString(f, s, "PESERIAL", "");
    p.serialFails = serial == "FAIL";
    if (!p.serialFails) p.serial = serial;
    return true;
}

// Lays the PE geometry over a reply that is already filled, keeping the other bits of bytes 10 and
// 45. It writes up to byte 575, and does nothing on a drive without PETEST.
void SimDrive::PeTestReply(uint8_t* r) const {
    const PeTestConfig& p = config_.peTest;
    if (!p.enabled) return;
    r[10] = static_cast<uint8_t>((r[10] & ~0x20) | (p.strongPage ? 0x20 : 0));
    // High byte first: 1000 blocks are 03 E8.
    r[16] = static_cast<uint8_t>(p.blocks >> 8);
    r[17] = static_cast<uint8_t>(p.blocks);
    r[45] = static_cast<uint8_t>((r[45] & ~7) | p.eccCode);
    // The system block numbers: the highest one first, the others below it.
    for (int i = 0; i < 8; ++i) {
        // Held at 0 when the list runs out: a highest block of 3 gives 3, 2, 1, 0 and then zeros.
        const int b = std::max(0, p.highestSystemBlock - i);
        r[560 + 2 * i] = static_cast<uint8_t>(b >> 8);
        r[561 + 2 * i] = static_cast<uint8_t>(b);
    }
}

// kNotMine means the command isn't a PE read, kRejected that it is one but is refused, and kDone
// that it succeeded. Both reads take the block from bytes 2 and 3, high byte first.
SimDrive::Answer SimDrive::PeTestCommand(uint8_t sub, uint8_t* data, uint32_t length) {
    const PeTestConfig& p = config_.peTest;
    if (!p.enabled) return kNotMine;
    const int block = block_[2] << 8 | block_[3];
    if (sub == 0x0A) {
        if (block != 0 || block_[4] != 1) return kNotMine;
        if (p.serialFails) {
            Log("rejected: serial number page (bench fault)");
            return kRejected;
        }
        // A read too short to reach the serial succeeds with data untouched.
        if (length < kSerialAt + kSerialBytes) return kDone;
        char serial[kSerialBytes];
        std::memset(serial, ' ', sizeof serial);
        const std::string& text = p.serial.empty() ? config_.serial : p.serial;
        std::memcpy(serial, text.data(), std::min<size_t>(text.size(), kSerialBytes));
        // The characters of each pair are swapped, as in ATA identify strings: AB12 is stored as
        // BA21. The text was padded with spaces to 20 characters, so the last pair is complete
        // too.
        for (uint32_t k = 0; k < kSerialBytes; k += 2) {
            data[kSerialAt + k] = static_cast<uint8_t>(serial[k + 1]);
            data[kSerialAt + k + 1] = static_cast<uint8_t>(serial[k]);
        }
        return kDone;
    }
    if (sub != 0x33 || block_[13] != 2) return kNotMine;
    const int sectors = config_.pageKiB * 2, plane = block_[8] >> 6;
    const int page = block_[9] << 8 | block_[10];
    // The count has to include the extra sector: a 16 KiB page is 32 sectors, so byte 11 must be
    // 33. The plane is checked separately because it shares byte 8 with the read mode.
    if ((block_[8] & 0x3F) != (p.strongPage ? 0x15 : 0x05) || plane >= config_.planes ||
        block_[11] != sectors + 1 || block >= p.blocks) {
        Log("rejected: PE result read mode, plane, sector count or block");
        return kRejected;
    }
    if (block == p.failBlock && page == p.failPage && plane == p.failPlane) {
        Log("rejected: PE result read (bench fault)");
        return kRejected;
    }
    const uint32_t planeBytes = uint32_t(sectors) * 512;
    // Done before the tag lookup, so an untagged block, or a page at or past PEPAGES, reads as FF
    // throughout, with no LOOP in its extra sector.
    std::memset(data, 0xFF, length);  // erased
    const auto tagged = p.loopBlocks.find(block);
    if (tagged == p.loopBlocks.end()) return kDone;
    if (p.dataPages >= 0 && page >= p.dataPages) return kDone;
    // The loop's stream runs through all planes of a page before the next page. With 16 KiB pages
    // and 2 planes, page 3 plane 1 starts at 3 * 32768 + 16384 = 114688. The 64-bit cast comes
    // first so that the product can't overflow 32 bits.
    const uint64_t at =
        uint64_t(page) * planeBytes * uint32_t(config_.planes) + uint64_t(plane) * planeBytes;
    for (uint32_t i = 0; i < planeBytes; ++i) data[i] = PeResultByte(p.seed, block, at + i);
    uint8_t* extra = data + planeBytes;
    // The other bytes of the extra sector stay FF from the fill above.
    extra[3] = static_cast<uint8_t>(tagged->second);
    std::memcpy(extra + 4, "LOOP", 4);
    return kDone;
}

}  // namespace sim
