// Drive-free pieces of the engineering window's flash maintenance and test tools.
#include "engineering/view_cid_flash_tools.h"

#include <cctype>
#include <cstdio>
#include <cstring>

#include "device/utilities.h"
#include "platform/file_io.h"
#include "platform/msvc_rand.h"
#include "platform/profile.h"

namespace {

// Steps flash addresses, packs and unpacks option bytes, fills test buffers, builds 16-byte
// commands and formats the chunk report, all on memory the caller passes in. Apart from the
// settings and pattern files nothing outside is read, and no command is sent from here. For the
// chunk report, ChunkGeometryOf yields the counts that size the command in BuildChunkStatusBlock
// and that ChunkReportPage uses to walk the reply, so all three must agree on its layout.
// CopyCmpPattern::Build works from what LoadCopyCmpSettings returns and remembers its last table
// entry between calls.
constexpr uint32_t kBlockLimit = 0x4000;
constexpr size_t kPatternFileMax = 64u << 20;
constexpr const char* kCopyCmpSetting = "CopyCmpSetting";
constexpr const char* kCopyCmpPattern = "CopyCmpPattern";
// Used as the profile default, so that an absent key can be told from one that is present but
// empty.
constexpr const char* kMissing = "\x01";

// The format must take exactly one integer, and text beyond 15 characters is cut.
std::string Hex(unsigned value, const char* format = "%X") {
    char text[16];
    std::snprintf(text, sizeof text, format, value);
    return text;
}

}  // namespace

// Changes one field of the address bytes in place and returns its new hexadecimal text. The fields
// treat their ends differently, as noted at each case.
std::string StepFlashAddr(uint8_t* a, StepField field, bool next) {
    switch (field) {
        case kStepPage: {
            // The page's low byte is a[2] and its high byte a[5]: stepping on from 00FFh stores
            // 00h and 01h and returns "100". It wraps at 16 bits in both directions.
            uint16_t page = static_cast<uint16_t>(a[5] << 8 | a[2]);
            page = static_cast<uint16_t>(next ? page + 1 : page - 1);
            a[2] = static_cast<uint8_t>(page);
            a[5] = static_cast<uint8_t>(page >> 8);
            return Hex(page);
        }
        case kStepChunk:
            // Next goes from 15 back to 0, but previous stops at 0 and does not wrap.
            if (next)
                a[3] = a[3] + 1 >= 16 ? 0 : static_cast<uint8_t>(a[3] + 1);
            else if (a[3] > 0)
                --a[3];
            return Hex(a[3]);
        case kStepRetry:
            // Next relies on the byte overflowing from 255 to 0; previous stops at 0.
            if (next)
                ++a[4];
            else if (a[4] > 0)
                --a[4];
            return Hex(a[4]);
        case kStepBlock: {
            uint32_t block = uint32_t(a[0]) << 8 | a[1];
            block = (next ? block + 1 : block - 1) & 0xFFFF;
            // Catches both ends: next from 4000h gives 4001h and so 0, and previous from 0 gives
            // FFFFh and so 0 again.
            if (block > kBlockLimit) block = 0;
            a[0] = static_cast<uint8_t>(block >> 8);
            a[1] = static_cast<uint8_t>(block);
            char text[8];
            std::snprintf(text, sizeof text, "%02X%02X", a[0], a[1]);
            return text;
        }
    }
    return "";
}

DebugSettingRecord DebugSettingFromBytes(uint8_t intlv, uint8_t gp, uint8_t option) {
    DebugSettingRecord r;
    r.channel = gp & 7;
    r.ce = gp >> 3 & 7;
    r.scramble = intlv & 1;
    // Stored inverted: a set bit 1 means ECC is off. DebugSettingToBytes inverts it back.
    r.eccEnable = (intlv & 2) ? 0 : 1;
    r.forceOnePlane = intlv >> 2 & 1;
    r.strongPage = intlv >> 4 & 1;
    r.planeBits = intlv & 0xC0;
    r.noOrphanTable = option >> 1 & 1;
    // Bit 2 decides whether there is a mode at all and bit 0 then selects it: option 4 gives 1,
    // option 5 gives 3, and option 1 gives 0.
    r.programMode = !(option & 4) ? 0 : (option & 1) ? 3 : 1;
    return r;
}

void DebugSettingToBytes(const DebugSettingRecord& r, uint8_t* intlv, uint8_t* gp,
                         uint8_t* option) {
    *gp = static_cast<uint8_t>((r.channel & 7) + 8 * (r.ce & 7));
    // Only bits that have a field in the record survive a round trip; bits 3 and 5 are dropped, so
    // FFh comes back as D7h.
    uint8_t i = r.planeBits & 0xC0;
    if (r.forceOnePlane) i |= 4;
    if (!r.eccEnable) i |= 2;
    if (r.strongPage) i |= 0x10;
    if (r.scramble) i |= 1;
    *intlv = i;
    uint8_t o = r.noOrphanTable ? 2 : 0;
    if (r.programMode == 1) o |= 4;
    if (r.programMode == 3) o |= 5;
    *option = o;
}

// The named entries get values above 255 so that they cannot be confused with a plain byte, which
// is read as hexadecimal.
int PatternEntryValue(const std::string& text) {
    if (text == "0-255") return 256;
    if (text == "Customize1") return 257;
    if (text == "Customize2") return 258;
    if (text == "Customize3") return 259;
    return HexTextToInt(text.c_str());
}

CopyCmpSettings LoadCopyCmpSettings(const std::string& file) {
    CopyCmpSettings s;
    s.schedule = mp::ProfileString(file, kCopyCmpSetting, "CCSCHEDULE", "", 259);
    auto hex = [&](const char* key) {
        return static_cast<uint32_t>(
            HexTextToInt(mp::ProfileString(file, kCopyCmpSetting, key, "0", 127).c_str()));
    };
    s.startBlock = hex("STARTBLOCK");
    s.endBlock = hex("ENDBLOCK");
    s.startPage = hex("STARTPAGE");
    s.endPage = hex("ENDPAGE");
    s.loops = mp::ProfileInt(file, kCopyCmpSetting, "TESTLOOP", 1);
    for (int n = 0; n < 64; ++n) {
        const std::string text =
            mp::ProfileString(file, kCopyCmpPattern, std::to_string(n).c_str(), kMissing, 63);
        // The list ends at the first absent number, so entries after a gap are not read.
        if (text == kMissing) break;
        s.table[n] = PatternEntryValue(text);
    }
    for (int k = 0; k < 3; ++k)
        s.customize[k] = mp::ProfileString(file, kCopyCmpPattern,
                                           ("Customize" + std::to_string(k + 1)).c_str(), "", 255);
    return s;
}

// Fills the 512-byte buffer for one schedule character, in either case. False means that a
// customized file could not be used; the buffer is then left as it was.
bool CopyCmpPattern::Build(char ch, const CopyCmpSettings& s) {
    const char up = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
    if (up == '0') {
        if (s.table[0] == 256)
            for (int i = 0; i < 512; ++i) buffer_[i] = static_cast<uint8_t>(i % 255);
        return true;
    }
    if (up >= '9' && up <= 'B') {
        // '9', 'A' and 'B' select customized files 0, 1 and 2.
        const int k = up == '9' ? 0 : up - 'A' + 1;
        std::vector<uint8_t> file;
        if (s.customize[k].empty() ||
            mp::ReadFileBytes(s.customize[k], &file, kPatternFileMax) != mp::ReadResult::kOk ||
            file.empty())
            return false;
        // A short file is repeated: with 200 bytes, buffer byte 200 is file byte 0 again. An empty
        // file is refused above because its size is the divisor here.
        for (size_t i = 0; i < 512; ++i) buffer_[i] = file[i % file.size()];
        return true;
    }
    // lastEntry_ outlives the call, which is what lets a later character repeat this choice.
    if (up >= '1' && up <= '8') lastEntry_ = up - '0';
    if (up == 'C') lastEntry_ = 12;
    // Another character repeats the entry last chosen; before any, the buffer stays as it is.
    if (lastEntry_ >= 0) std::memset(buffer_, s.table[lastEntry_] & 0xFF, sizeof buffer_);
    return true;
}

std::vector<uint8_t> FillPatternData(const std::string& text, size_t length) {
    std::vector<uint8_t> out(length);
    if (text.empty()) {
        for (auto& b : out) b = static_cast<uint8_t>(mp::Rand());
        return out;
    }
    // One or two characters fill every byte with the same value; longer text alternates the high
    // and low byte of a 16-bit value, so "1234" gives 12h 34h 12h 34h.
    const int value = HexTextToInt(text.c_str());
    for (size_t i = 0; i < length; ++i)
        out[i] = text.size() <= 2 ? static_cast<uint8_t>(value)
                                  : static_cast<uint8_t>(i % 2 ? value : value >> 8);
    return out;
}

void BuildSmartUpdateBlock(const std::string& idText, const std::string& valueText,
                           uint8_t* block16) {
    std::memset(block16, 0, 16);
    block16[0] = 0xF0;
    block16[1] = 0x3E;
    block16[3] = 0xFF;
    // Starts at 0 because sscanf leaves it alone when the text holds no number.
    unsigned id = 0;
    std::sscanf(idText.c_str(), "%x", &id);
    block16[4] = static_cast<uint8_t>(id);
    std::string value = valueText.substr(0, 12);
    // The cut to 12 characters must come first or this count would underflow. Padding on the left
    // keeps the value right-aligned: "1F" ends up as 1Fh in byte 10, with zeros in bytes 5 to 9.
    value.insert(0, 12 - value.size(), '0');
    for (int i = 0; i < 6; ++i)
        block16[5 + i] = static_cast<uint8_t>(HexPairToInt(value[2 * i], value[2 * i + 1]));
    block16[11] = 1;
}

ChunkGeometry ChunkGeometryOf(const uint8_t* r) {
    ChunkGeometry g;
    const uint8_t b43 = r[43];
    // The lowest set bit of the four wins; with none set there are no chunks.
    g.chunks = (b43 & 1) ? 4 : (b43 & 2) ? 8 : (b43 & 4) ? 16 : (b43 & 8) ? 32 : 0;
    g.reads = r[8];
    g.planes = (r[45] >> 5 & 7) + 1;
    // Each read returns, per plane, one byte for each chunk and one for the spare. With 16 chunks,
    // 2 planes and 20 reads that is 17 * 2 * 20 = 680 bytes, rounded up to 1024.
    uint32_t bytes = uint32_t(g.chunks + 1) * g.planes * g.reads;
    if (bytes % 512) bytes += 512 - bytes % 512;
    g.replyBytes = bytes;
    return g;
}

void BuildChunkStatusBlock(uint16_t block, uint16_t page, int channel, int ce, uint32_t replyBytes,
                           uint8_t* b) {
    std::memset(b, 0, 16);
    b[0] = 0xF0;
    b[1] = 0x4A;
    b[2] = static_cast<uint8_t>(block >> 8);
    b[3] = static_cast<uint8_t>(block);
    b[4] = static_cast<uint8_t>(page);
    b[7] = static_cast<uint8_t>(page >> 8);
    b[10] = static_cast<uint8_t>(ce << 3 | (channel & 7));
    // Expects the rounded size from ChunkGeometryOf: 1024 gives 2. The largest geometry, 33 * 8 *
    // 255 bytes, rounds to 132 sectors and still fits the byte.
    b[11] = static_cast<uint8_t>(replyBytes / 512);
}

std::string ChunkReportPage(uint16_t block, uint16_t page, const ChunkGeometry& g,
                            const uint8_t* reply) {
    char text[64];
    std::snprintf(text, sizeof text, "Block : %04X, Page : %03X \r\n", block, page);
    std::string out = text;
    out += "Chunk : ";
    for (int q = 0; q < g.planes; ++q) {
        for (int c = 0; c < g.chunks; ++c) out += Hex(c, "%3X");
        out += Hex(q, "  Spr%1d");
    }
    out += "\r\n";
    // k runs straight through the reply in the order reads, planes, chunks, then spare, so the
    // reply must hold (chunks + 1) * planes * reads bytes. The column widths match the heading's,
    // three characters per chunk and six per spare.
    size_t k = 0;
    for (int i = 0; i < g.reads; ++i) {
        std::snprintf(text, sizeof text, " RR%2d : ", i);
        out += text;
        for (int q = 0; q < g.planes; ++q) {
            for (int c = 0; c < g.chunks; ++c) out += Hex(reply[k++], "%3x");
            out += Hex(reply[k++], "   %3x");
        }
        out += "\r\n";
    }
    return out;
}

// "run.TXT" is returned unchanged, while "run.log" becomes "run.log.txt".
std::string ChunkReportPath(const std::string& chosen) {
    const size_t slash = chosen.find_last_of("\\/");
    const std::string name = slash == std::string::npos ? chosen : chosen.substr(slash + 1);
    if (name.size() >= 4) {
        std::string tail = name.substr(name.size() - 4);
        for (auto& c : tail) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        if (tail == ".txt") return chosen;
    }
    return chosen + ".txt";
}

// Compares only the first two characters of each text, as a hexadecimal pair. The positions
// returned count from 1: "10", "20", "10" gives later 3 and earlier 1. Without a repeat the
// outputs are not written.
bool FindRepeatedOffset(const std::vector<std::string>& texts, int* later, int* earlier) {
    auto value = [&](size_t i) {
        const std::string& t = texts[i];
        return HexPairToInt(t.size() > 0 ? t[0] : '0', t.size() > 1 ? t[1] : '\0');
    };
    for (size_t i = 1; i < texts.size(); ++i)
        for (size_t j = 0; j < i; ++j)
            if (value(i) == value(j)) {
                *later = static_cast<int>(i + 1);
                *earlier = static_cast<int>(j + 1);
                return true;
            }
    return false;
}
