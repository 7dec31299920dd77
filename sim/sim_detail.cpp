/*
 * Turns the failure-analysis keys of a drive's bench section into a DetailConfig and answers the
 * simulated drive's reads from it. ParseDetailKeys has to run first, since the SimDrive methods
 * take their values from config_.detail. DetailReply, DetailParameterPage and DetailMemory lay a
 * few bytes over a buffer they are handed, while DetailRead answers a read sub-command or returns
 * kNotMine. The failure record appears only once pretestDone_ is set, and the total-bad pages only
 * once ispStored_ is. DefectBitmap builds its map afresh from the pretest's defect list on each
 * call.
 */
#include "sim/sim_detail.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <sstream>

#include "platform/profile.h"
#include "sim/sim_drive.h"

namespace sim {

namespace {

// "a/b" of two numbers in the base given; false when malformed.
bool ParsePair(const std::string& text, int base, int* a, int* b) {
    char* end = nullptr;
    *a = static_cast<int>(std::strtol(text.c_str(), &end, base));
    // With no digits strtol leaves end at the start of the text, so "/3" fails here, as does a
    // number followed by something other than the slash.
    if (end == text.c_str() || *end != '/') return false;
    const char* second = end + 1;
    *b = static_cast<int>(std::strtol(second, &end, base));
    // The second number must exist and reach the end of the text: "2/" and "2/3x" both fail. The
    // outputs may already have been written by then.
    return end != second && *end == 0;
}

// "ce/channel" or "ce/channel:value" entries separated by blanks or commas.
bool ParseDies(const std::string& text, bool withValue, std::vector<DetailConfig::DieValue>* out) {
    // Commas become blanks so that one stream extraction splits both styles; empty text gives no
    // tokens and succeeds.
    std::string spaced = text;
    std::replace(spaced.begin(), spaced.end(), ',', ' ');
    std::istringstream in(spaced);
    std::string token;
    while (in >> token) {
        DetailConfig::DieValue d{0, 0, 0};
        std::string die = token;
        if (withValue) {
            const size_t colon = token.find(':');
            if (colon == std::string::npos) return false;
            die = token.substr(0, colon);
            char* end = nullptr;
            const std::string value = token.substr(colon + 1);
            d.value = static_cast<int>(std::strtol(value.c_str(), &end, 16));
            // The grade has to fit one byte: "1/2:1F" gives CE 1, channel 2, value 31, while 100
            // (256) is refused.
            if (value.empty() || *end || d.value < 0 || d.value > 255) return false;
        }
        // These limits keep a die inside the 8 CE by 4 channel tables that the replies index
        // without a further check.
        if (!ParsePair(die, 10, &d.ce, &d.channel) || d.ce < 0 || d.ce > 7 || d.channel < 0 ||
            d.channel > 3)
            return false;
        out->push_back(d);
    }
    return true;
}

// A custom layout has one channel mask per CE, so a mask of 5 means channels 0 and 2; otherwise
// the dies form a full rectangle of ces by channels.
bool Populated(const DriveConfig& c, int ce, int channel) {
    return c.pretest.customLayout ? (c.pretest.ceMasks[ce] >> channel & 1) != 0
                                  : ce < c.ces && channel < c.channels;
}

// Size of the failure record of a verdict, 0 for a verdict without one.
uint32_t RecordBytes(uint8_t verdict) {
    // The size doubles as the test for a record: DetailReply and DetailMemory both do nothing for
    // a verdict that yields 0.
    switch (verdict) {
        case 0x0F:
        case 0x10:
        case 0x11:
        case 0x21:
        case 0x41:
        case 0x44:
            return 512;
        case 0x15:
            return 1024;
        default:
            return 0;
    }
}

}  // namespace

// An absent key leaves the defaults of DetailConfig alone. The first bad key stops the parse with
// false, and values stored up to that point stay in the config.
bool ParseDetailKeys(const std::string& f, const std::string& sec, DriveConfig* c,
                     std::string* error) {
    const char* s = sec.c_str();
    DetailConfig& d = c->detail;
    const std::string masks = mp::ProfileString(f, s, "CHCEMASK", "");
    if (!masks.empty() && (!ParsePair(masks, 16, &d.channelMask, &d.ceMask) || d.channelMask < 0 ||
                           d.channelMask > 0xFF || d.ceMask < 0 || d.ceMask > 0xFF)) {
        *error = sec + ": CHCEMASK needs two hexadecimal masks \"<channels>/<CEs>\"";
        return false;
    }
    const std::string die = mp::ProfileString(f, s, "FAILDIE", "");
    if (!die.empty() && (!ParsePair(die, 10, &d.failChannel, &d.failCe) || d.failChannel < 0 ||
                         d.failChannel > 255 || d.failCe < 0 || d.failCe > 255)) {
        *error = sec + ": FAILDIE needs \"<channel>/<ce>\"";
        return false;
    }
    const std::string pages = mp::ProfileString(f, s, "TOTALBAD", "");
    // The order of the two pages is not checked here; an area whose half-length is not positive
    // makes DetailRead return kNotMine.
    if (!pages.empty() &&
        (!ParsePair(pages, 10, &d.totalBadFirst, &d.totalBadEnd) || d.totalBadFirst < 0 ||
         d.totalBadFirst > 255 || d.totalBadEnd < 0 || d.totalBadEnd > 255)) {
        *error = sec + ": TOTALBAD needs \"<first page>/<end page>\", each 0 to 255";
        return false;
    }
    if (!ParseDies(mp::ProfileString(f, s, "DIEGRADE", ""), true, &d.grades) ||
        !ParseDies(mp::ProfileString(f, s, "GRADEDIFF", ""), false, &d.gradeDiff)) {
        *error = sec + ": DIEGRADE and GRADEDIFF need \"<ce>/<channel>\" dies";
        return false;
    }
    // The timer is kept as 16 bits because the reply carries it in two bytes.
    d.capTimerMs = static_cast<uint16_t>(mp::ProfileInt(f, s, "CAPTIMER", 0));
    d.capStatus = static_cast<uint8_t>(
        std::strtol(mp::ProfileString(f, s, "CAPSTATUS", "0").c_str(), nullptr, 16));
    return true;
}

std::vector<uint8_t> DefectBitmap(const DriveConfig& c, uint32_t bytes) {
    std::vector<uint8_t> map(bytes, 0);
    for (const Defect& d : c.pretest.defects) {
        // Block 3, CE 2, channel 3, plane 1 lands in byte (3 * 8 + 2) * 4 + 1 = 105, bit 1 + 4 =
        // 5. The 64-bit sum cannot wrap for a large block, so the bound test below drops what lies
        // past the map.
        const uint64_t at = (static_cast<uint64_t>(d.block) * 8 + d.ce) * 4 + d.channel / 2;
        if (at < bytes) map[at] |= static_cast<uint8_t>(1 << (d.plane + d.channel % 2 * 4));
    }
    return map;
}

// Needs the verdict in r[1] before the call, because that byte decides whether the record fields
// are filled in. The grade bytes are cleared in either case; the highest one is 704 + 7 * 4 + 3 =
// 735.
void SimDrive::DetailReply(uint8_t* r) const {
    const DetailConfig& d = config_.detail;
    for (const auto& die : d.gradeDiff) r[704 + die.ce * 4 + die.channel] = 0;
    if (!pretestDone_ || RecordBytes(r[1]) == 0) return;
    r[14] = static_cast<uint8_t>(d.failChannel);
    r[15] = static_cast<uint8_t>(d.failCe);
    // The record's address goes out high byte first, so a host that reads it back reaches the
    // range DetailMemory serves.
    r[20] = kPretestRecordAddress >> 24;
    r[21] = (kPretestRecordAddress >> 16) & 0xFF;
    r[22] = (kPretestRecordAddress >> 8) & 0xFF;
    r[23] = kPretestRecordAddress & 0xFF;
}

void SimDrive::DetailParameterPage(uint8_t* page) const {
    const DetailConfig& d = config_.detail;
    if (d.totalBadFirst < 0) return;
    page[128] = static_cast<uint8_t>(d.totalBadFirst);
    page[129] = static_cast<uint8_t>(d.totalBadEnd);
}

void SimDrive::DetailMemory(uint32_t address, uint8_t* data, uint32_t length) const {
    const DetailConfig& d = config_.detail;
    if (address == kChannelCeConfigAddress && length >= 512) {
        int channels = 0, ces = 0;
        // A channel or CE counts as enabled when at least one die uses it. Two channels by four
        // CEs without a custom layout give the masks 03h and 0Fh.
        for (int ce = 0; ce < 8; ++ce)
            for (int ch = 0; ch < 4; ++ch)
                if (Populated(config_, ce, ch)) channels |= 1 << ch, ces |= 1 << ce;
        // Zero is a valid mask from CHCEMASK, so only a negative value falls back to the layout.
        data[24] = static_cast<uint8_t>(d.channelMask >= 0 ? d.channelMask : channels);
        data[25] = static_cast<uint8_t>(d.ceMask >= 0 ? d.ceMask : ces);
    }
    if (!pretestDone_) return;
    const uint8_t verdict = PretestVerdict(config_);
    const uint32_t bytes = RecordBytes(verdict);
    // The lower bound is tested before the subtraction, which is unsigned and would wrap for an
    // address below the record.
    if (bytes == 0 || address < kPretestRecordAddress || address - kPretestRecordAddress >= bytes)
        return;
    // The record as the pretest leaves it; channel and CE are logical numbers.
    std::vector<uint8_t> record(bytes, 0);
    const int channels = config_.channels, ces = config_.ces;
    switch (verdict) {
        // Channel 1, CE 2 is byte 1 * 8 + 2 = 10 with the value 4Ah; dies outside the drive's
        // counts stay 0.
        case 0x11:  // the AdjTrain value of every die
            for (int ch = 0; ch < 4; ++ch)
                for (int ce = 0; ce < 8; ++ce)
                    if (ch < channels && ce < ces) record[ch * 8 + ce] = 0x40 + ch * 8 + ce;
            break;
        case 0x15:  // the read-retry table of the failing die
            for (uint32_t i = 0; i < bytes; ++i) record[i] = static_cast<uint8_t>(i * 7 + 3);
            break;
        // Each die has two bytes and only the first is set: channel 1, CE 2 puts 150 - 8 - 2 = 140
        // in byte 20.
        case 0x44:  // the write speed of every die, MB/s
            for (int ch = 0; ch < 4; ++ch)
                for (int ce = 0; ce < 8; ++ce)
                    if (ch < channels && ce < ces) record[2 * (ch * 8 + ce)] = 150 - ch * 8 - ce;
            break;
        default:  // the failing die
            record[0] = static_cast<uint8_t>(d.failChannel);
            record[1] = static_cast<uint8_t>(d.failCe);
            break;
    }
    const uint32_t offset = address - kPretestRecordAddress;
    // A read may start inside the record or run past it. Starting 256 bytes into a 512-byte
    // record, at most 256 bytes are copied and the rest of data is left as it was.
    std::memcpy(data, record.data() + offset, std::min(length, bytes - offset));
}

SimDrive::Answer SimDrive::DetailRead(uint8_t sub, uint8_t* data, uint32_t length) {
    const DetailConfig& d = config_.detail;
    if (sub == 0x1E) {
        // The timer is stored low byte first, so 300 ms (012Ch) reads as 2C 01. A shorter buffer
        // is left alone but still answered with kDone.
        if (length >= 4) {
            data[0] = d.capStatus;
            data[2] = d.capTimerMs & 0xFF;
            data[3] = d.capTimerMs >> 8;
        }
        return kDone;
    }
    if (sub == 0xDE || sub == 0xDF) {
        // Entry of CE e and channel c at 16 + e * 32 + c * 8: the die map's five bytes, or the
        // die grade in its first byte (1 unless DIEGRADE says otherwise).
        for (int ce = 0; ce < 8; ++ce)
            for (int ch = 0; ch < 4; ++ch) {
                // CE 1, channel 2 starts at 16 + 32 + 16 = 64. Entries of absent dies, and those
                // whose five bytes would not fit, are skipped and keep the buffer's content.
                const uint32_t at = 16 + ce * 32 + ch * 8;
                if (!Populated(config_, ce, ch) || at + 5 > length) continue;
                if (sub == 0xDE) {
                    const uint8_t entry[5] = {static_cast<uint8_t>(0x10 + ce),
                                              static_cast<uint8_t>(0x20 + ch), 0x30, 0x40, 0x50};
                    std::memcpy(data + at, entry, 5);
                } else {
                    data[at] = 1;
                    // The search does not stop at a match, so the last of several DIEGRADE entries
                    // for one die wins.
                    for (const auto& g : d.grades)
                        if (g.ce == ce && g.channel == ch) data[at] = static_cast<uint8_t>(g.value);
                }
            }
        return kDone;
    }
    // The total-bad pages of the info block: plane block_[5] of page block_[9..10], its
    // sectors of the bitmap and one sector of the next plane's place.
    if (sub != 0x12 || d.totalBadFirst < 0 || !ispStored_) return kNotMine;
    const int block = block_[2] << 8 | block_[3];
    const int page = block_[9] << 8 | block_[10];
    const int plane = block_[5];
    // Only the second half of the area is served. With first 10 and end 18, n is 4 and pages 14 to
    // 17 give p = 0 to 3; an earlier page makes p negative and is not answered here.
    const int n = (d.totalBadEnd - d.totalBadFirst) / 2;
    const int p = page - (d.totalBadFirst + n);
    if (block != kIspCopyBlockNumbers[0] || n <= 0 || p < 0 || p >= n) return kNotMine;
    // The plane is checked before the copy because it scales the offset into the bitmap, which
    // holds config_.planes planes per page.
    if (plane >= config_.planes) {
        Log("rejected: total-bad page of a plane the flash does not have");
        return kRejected;
    }
    // The last 512 bytes of a read do not belong to the plane. A length of 16896 leaves 16384
    // bitmap bytes; the guard keeps the unsigned subtraction from wrapping.
    const uint32_t planeBytes = length > 512 ? length - 512 : 0;
    const uint32_t pageBytes = planeBytes * static_cast<uint32_t>(config_.planes);
    // The bitmap spans n pages of all planes end to end. With two planes of 16384 bytes, p = 1 and
    // plane 1 start at 32768 + 16384 = 49152.
    const std::vector<uint8_t> bitmap = DefectBitmap(config_, pageBytes * static_cast<uint32_t>(n));
    std::memcpy(data, bitmap.data() + p * pageBytes + plane * planeBytes, planeBytes);
    std::memset(data + planeBytes, 0xEE, length - planeBytes);  // not part of this plane
    return kDone;
}

}  // namespace sim
