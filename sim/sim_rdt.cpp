// The self-test firmware's commands and the pages of the stored ISP copies. The result block
// can be larger than one command carries (up to 256 KiB): the station reads it in pieces and
// names the first sector of each in bytes 2-3 of the command block.
#include "sim/sim_rdt.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <cstring>
#include <sstream>

#include "platform/profile.h"
#include "sim/sim_drive.h"
#include "sim/sim_identity.h"

namespace sim {

namespace {

// IspCopyPage answers for these two blocks alone, and the parameter page names them at bytes 36
// and 38, so a reader that follows the page finds the copies.
constexpr uint16_t kIspCopy1Block = 4, kIspCopy2Block = 5;  // ISP copies in the reply
constexpr size_t kIspDataOffset = 2080;  // image bytes the copies' pages 1.. hold from
constexpr uint32_t kEraseCountBytes = 65536;

void PutLe16(uint8_t* p, uint32_t v) {
    p[0] = static_cast<uint8_t>(v);
    p[1] = static_cast<uint8_t>(v >> 8);
}

int PageBytes(const DriveConfig& c) { return c.pageKiB * 1024; }

// Numbers separated by sep ("12/0/3"); false when one is not a number. Missing ones keep
// their value in out.
bool Numbers(const std::string& text, char sep, int base, std::vector<long>* out) {
    size_t at = 0;
    // The loop also runs when at equals the length, so an empty text or a trailing separator
    // yields an empty part and is refused: "12/" fails at its second part.
    for (size_t i = 0; at <= text.size(); ++i) {
        const size_t end = std::min(text.find(sep, at), text.size());
        const std::string part = text.substr(at, end - at);
        char* stop = nullptr;
        const long v = std::strtol(part.c_str(), &stop, base);
        if (part.empty() || *stop || v < 0) return false;
        if (i < out->size())
            (*out)[i] = v;
        else
            out->push_back(v);
        at = end + 1;
    }
    return true;
}

// "block/page/reason/bits/ce/ch/plane/mode/lun/slcloop/tlcloop/stamp ..." (decimal; trailing
// fields may be left out).
bool ParseFails(const std::string& text, uint8_t reason, std::vector<RdtFail>* fails) {
    std::istringstream in(text);
    std::string token;
    while (in >> token) {
        // Defaults for the fields an entry leaves out: an RDTPROGRAM entry "12/3" gives block 12,
        // page 3, source 1, mode 1 and both loops FFh. Numbers appends fields beyond these twelve,
        // which is how the size check finds an entry that is too long.
        std::vector<long> v = {0, 0, reason, 0, 0, 0, 0, 1, 0, 0xFF, 0xFF, 0};
        if (!Numbers(token, '/', 10, &v) || v.size() > 12) return false;
        RdtFail f;
        f.block = static_cast<uint16_t>(v[0]);
        f.page = static_cast<uint16_t>(v[1]);
        f.source = static_cast<uint8_t>(v[2]);
        f.eccBits = static_cast<uint8_t>(v[3]);
        f.ce = static_cast<uint8_t>(v[4]);
        f.channel = static_cast<uint8_t>(v[5]);
        f.plane = static_cast<uint8_t>(v[6]);
        f.mode = static_cast<uint16_t>(v[7]);
        f.lun = static_cast<uint8_t>(v[8]);
        f.slcLoop = static_cast<uint8_t>(v[9]);
        f.tlcLoop = static_cast<uint8_t>(v[10]);
        f.stampTenths = static_cast<uint32_t>(v[11]);
        fails->push_back(f);
    }
    return true;
}

// "ch/ce/plane:total[:block=grade,block=grade] ..." or ON (every die zero) or ECHO.
bool ParseRetry(const std::string& text, RdtConfig* rdt) {
    if (text.empty()) return true;
    if (text == "ECHO" || text == "echo") {
        rdt->retry = RdtConfig::kEcho;
        return true;
    }
    rdt->retry = RdtConfig::kRetry;
    if (text == "ON" || text == "on") return true;
    std::istringstream in(text);
    std::string token;
    while (in >> token) {
        const size_t c1 = token.find(':');
        if (c1 == std::string::npos) return false;
        // In "0/1/0:300:12=3" c1 is 5 and c2 is 9, so the total is the three characters between
        // them; without a second colon the total runs to the end of the word.
        const size_t c2 = token.find(':', c1 + 1);
        std::vector<long> die, total;
        if (!Numbers(token.substr(0, c1), '/', 10, &die) || die.size() != 3 ||
            !Numbers(token.substr(c1 + 1, c2 == std::string::npos ? c2 : c2 - c1 - 1), '/', 10,
                     &total) ||
            total.size() != 1)
            return false;
        RdtRetryDie d{static_cast<int>(die[0]),
                      static_cast<int>(die[1]),
                      static_cast<int>(die[2]),
                      static_cast<uint32_t>(total[0]),
                      {}};
        if (c2 != std::string::npos) {
            std::istringstream grades(token.substr(c2 + 1));
            std::string g;
            while (std::getline(grades, g, ',')) {
                std::vector<long> bg;
                // RetryRecord writes a grade at byte 16 + block after checking for 16 + 8192 bytes
                // only, so a block of 8192 or more would land past the checked length.
                if (!Numbers(g, '=', 10, &bg) || bg.size() != 2 || bg[0] >= 8192) return false;
                d.grades.push_back({static_cast<int>(bg[0]), static_cast<uint8_t>(bg[1])});
            }
        }
        rdt->retryDies.push_back(d);
    }
    return true;
}

}  // namespace

uint32_t RdtEraseCount(uint32_t block) { return block * 7 + 3; }

// Writes each key into config->rdt as it goes, so a false return leaves the keys before the
// malformed one applied. An absent RDT leaves the outcome as it was, but the other keys are still
// checked.
bool ParseRdtKeys(const std::string& f, const std::string& sec, DriveConfig* c,
                  std::string* error) {
    const char* s = sec.c_str();
    RdtConfig& rdt = c->rdt;
    auto fail = [&](const std::string& text) {
        *error = "[" + sec + "] " + text;
        return false;
    };
    std::string outcome = mp::ProfileString(f, s, "RDT", "");
    for (char& ch : outcome) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
    if (outcome == "PASS")
        rdt.outcome = RdtConfig::kPass;
    else if (outcome == "FAIL")
        rdt.outcome = RdtConfig::kFail;
    else if (outcome == "NORESULT")
        rdt.outcome = RdtConfig::kNoResult;
    else if (!outcome.empty())
        return fail("RDT: PASS, FAIL or NORESULT");
    std::vector<long> flags = {1};
    const std::string flagText = mp::ProfileString(f, s, "RDTFLAGS", "01");
    if (!Numbers(flagText, ' ', 16, &flags) || flags.size() != 1 || flags[0] > 0xFF)
        return fail("RDTFLAGS: one hexadecimal byte");
    rdt.failFlags = static_cast<uint8_t>(flags[0]);
    // The reason becomes the source byte of entries that do not name one, so each key needs its
    // own.
    const struct {
        const char* key;
        uint8_t reason;
        std::vector<RdtFail>* list;
    } kLists[] = {
        {"RDTECC", 0, &rdt.ecc}, {"RDTPROGRAM", 1, &rdt.program}, {"RDTERASE", 2, &rdt.erase}};
    for (const auto& l : kLists)
        if (!ParseFails(mp::ProfileString(f, s, l.key, ""), l.reason, l.list))
            return fail(std::string(l.key) +
                        ": block/page/reason/bits/ce/ch/plane/mode/lun/"
                        "slcloop/tlcloop/stamp entries");
    rdt.runTenths = mp::ProfileInt(f, s, "RDTRUN", rdt.runTenths);
    rdt.temperature = static_cast<uint8_t>(mp::ProfileInt(f, s, "RDTTEMP", rdt.temperature));
    rdt.listedBlocks = static_cast<uint16_t>(mp::ProfileInt(f, s, "RDTBLOCKS", rdt.listedBlocks));
    rdt.tlcStartBlock = static_cast<uint16_t>(mp::ProfileInt(f, s, "RDTSTART", rdt.tlcStartBlock));
    rdt.totalFails = static_cast<uint16_t>(rdt.ecc.size() + rdt.program.size() + rdt.erase.size());
    std::istringstream settings(mp::ProfileString(f, s, "RDTSETTINGS", ""));
    std::string token;
    while (settings >> token) {
        std::vector<long> v;
        if (!Numbers(token, ':', 10, &v) || v.size() != 2 || v[0] < 392 || v[0] > 491 ||
            v[1] > 0xFF)
            return fail("RDTSETTINGS: <offset 392-491>:<value 0-255> entries");
        // Appended behind the defaults, and RdtCommand writes the pairs in order, so a bench entry
        // for offset 441 overrides the default FFh there.
        rdt.thresholds.push_back({static_cast<int>(v[0]), static_cast<uint8_t>(v[1])});
    }
    rdt.pageMismatch = mp::ProfileInt(f, s, "RDTPAGEMISMATCH", 0) != 0;
    if (!ParseRetry(mp::ProfileString(f, s, "RDTRETRY", ""), &rdt))
        return fail("RDTRETRY: ON, ECHO or <ch>/<ce>/<plane>:<total>[:<block>=<grade>,...]");
    return true;
}

std::vector<uint8_t> BuildRdtResult(const RdtConfig& rdt, uint32_t bytes) {
    std::vector<uint8_t> r(bytes, 0);
    // A test without a result leaves a block of zeros, without the "RDT" mark; a block under 64
    // bytes could not hold the header written below.
    if (rdt.outcome == RdtConfig::kNoResult || bytes < 64) return r;
    // Least significant byte first: 36125 tenths is 8D1Dh and is stored as 1D 8D 00 00.
    for (int i = 0; i < 4; ++i) r[i] = static_cast<uint8_t>(uint32_t(rdt.runTenths) >> (8 * i));
    PutLe16(&r[4], static_cast<uint32_t>(rdt.ecc.size()));
    PutLe16(&r[6], static_cast<uint32_t>(rdt.program.size()));
    PutLe16(&r[8], static_cast<uint32_t>(rdt.erase.size()));
    PutLe16(&r[10], rdt.totalFails);
    std::memcpy(&r[12], "RDT", 3);
    // The flags count for a failed test only; a passed one reports 0 even though failFlags
    // defaults to 1.
    r[15] = rdt.outcome == RdtConfig::kFail ? rdt.failFlags : 0;
    r[31] = rdt.temperature;
    // Entries of 32 bytes follow the 64-byte header, ECC first, then program, then erase, so entry
    // n (from 0) starts at 64 + 32n.
    size_t at = 64;
    for (const auto* list : {&rdt.ecc, &rdt.program, &rdt.erase})
        for (const RdtFail& f : *list) {
            // Entries that no longer fit are dropped while the header keeps the full counts: a
            // 128-byte block holds two entries at most, however long the lists are.
            if (at + 32 > r.size()) return r;
            PutLe16(&r[at + 2], f.block);
            PutLe16(&r[at + 4], f.page);
            r[at + 6] = f.source;
            r[at + 7] = f.eccBits;
            r[at + 8] = f.ce;
            r[at + 9] = f.channel;
            for (int i = 0; i < 4; ++i)
                r[at + 10 + i] = static_cast<uint8_t>(f.stampTenths >> (8 * i));
            r[at + 16] = f.plane;
            PutLe16(&r[at + 22], f.mode);
            r[at + 24] = f.lun;
            r[at + 26] = f.slcLoop;
            r[at + 27] = f.tlcLoop;
            at += 32;
        }
    return r;
}

void SimDrive::RdtReply(uint8_t* r) const {
    const RdtConfig& rdt = config_.rdt;
    // Only the self-test firmware answers so: the blocks it lists, the block of its settings and
    // its TLC start. Any other stage (a drive produced anew runs its normal ISP) answers with the
    // flash's own block count and system blocks.
    if (rdt.outcome == RdtConfig::kOff || stage_ != 4) return;
    r[16] = static_cast<uint8_t>(rdt.listedBlocks >> 8);
    r[17] = static_cast<uint8_t>(rdt.listedBlocks);
    r[564] = static_cast<uint8_t>(rdt.cidBlock >> 8);
    r[565] = static_cast<uint8_t>(rdt.cidBlock);
    r[636] = static_cast<uint8_t>(rdt.tlcStartBlock >> 8);
    r[637] = static_cast<uint8_t>(rdt.tlcStartBlock);
    // The self-test firmware keeps its result in one multi-plane page; the fault halves the
    // page it names.
    if (rdt.pageMismatch) r[3] = static_cast<uint8_t>(r[3] / 2);
}

void SimDrive::RdtParameterPage(uint8_t* p) const {
    if (!ispStored_) return;
    uint8_t code = 0;
    // Page size as one bit: 4 KiB gives 1, 8 gives 2, 16 gives 4 and 32 gives 8; any other size
    // leaves 0.
    for (int kib = 4, c = 1; kib <= 32; kib *= 2, c *= 2)
        if (kib == config_.pageKiB) code = static_cast<uint8_t>(c);
    // One bit per channel: 4 channels give 0Fh. The clamp to 8 keeps the mask within its byte.
    p[24] = static_cast<uint8_t>((1u << std::clamp(config_.channels, 0, 8)) - 1);
    p[27] = code;
    p[29] = static_cast<uint8_t>(((config_.planes - 1) & 7) << 5);
    PutLe16(&p[36], kIspCopy1Block);
    PutLe16(&p[38], kIspCopy2Block);
}

// Answers from block_, the command block, and hands back kNotMine for commands it does not handle.
// Outside stage 4 only the stored ISP copies and their page 2 header can be read here.
SimDrive::Answer SimDrive::RdtCommand(uint8_t sub, uint8_t* data, uint32_t length) const {
    const RdtConfig& rdt = config_.rdt;
    const bool rdtRuns = rdt.outcome != RdtConfig::kOff && stage_ == 4;
    // Tested before any handler, so failSub can refuse every sub-command, but only while the
    // self-test firmware runs; 0 switches it off.
    if (rdtRuns && rdt.failSub != 0 && sub == rdt.failSub) return kRejected;
    if (sub == 0xBF && rdtRuns) return RetryRecord(data, length);
    if ((sub == 0xBC || sub == 0xBD) && rdtRuns) {
        if (sub == 0xBD) {
            for (uint32_t b = 0; b < length / 4 && b * 4 < kEraseCountBytes; ++b)
                for (int i = 0; i < 4; ++i)
                    data[b * 4 + i] = static_cast<uint8_t>(RdtEraseCount(b) >> (8 * i));
            return kDone;
        }
        const uint32_t bytes =
            static_cast<uint32_t>(config_.pageKiB) * 1024u * static_cast<uint32_t>(config_.planes);
        // Bytes 2-3 hold a sector number, most significant byte first: 0080h is sector 128, offset
        // 65536, the second 64 KiB of a larger block.
        const uint32_t offset = static_cast<uint32_t>(block_[2] << 8 | block_[3]) * 512u;
        if (offset + length > bytes) return kRejected;  // beyond the result block
        const std::vector<uint8_t> result = BuildRdtResult(rdt, bytes);
        std::memcpy(data, result.data() + offset, length);
        return kDone;
    }
    if (sub == 0x0A) {
        // A plain flash read names the die by CE and channel in byte 10: the dies are numbered
        // channel first, as the blocks of the copies are spread over them.
        if (!ispStored_ || (block_[8] & 0x3F) != 0x11) return kNotMine;
        // Bytes 2-3 name the block within one die, which is turned into a number over all dies.
        // With 2 CEs and 4 channels, block 0 and byte 10 = 08h mean CE 1, channel 0, die 4, hence
        // block 4, the first copy.
        const int dies = config_.ces * config_.channels;
        const int die = (block_[10] >> 3 & 7) * config_.channels + (block_[10] & 7);
        const int block = (block_[2] << 8 | block_[3]) * dies + die;
        // The page's high byte is in byte 7 and its low byte in byte 4 here; sub-command 12h
        // carries the page in bytes 9-10.
        const int page = block_[7] << 8 | block_[4];
        return IspCopyPage(block, page, block_[8] >> 6, data, length) ? kDone : kNotMine;
    }
    if (sub != 0x12) return kNotMine;
    const int block = block_[2] << 8 | block_[3];
    const int page = block_[9] << 8 | block_[10];
    const int plane = block_[5];
    if (rdtRuns && block == rdt.cidBlock && page == 0) {
        for (const auto& [offset, value] : rdt.thresholds)
            if (static_cast<uint32_t>(offset) < length) data[offset] = value;
        return kDone;
    }
    // Page 2 of an information block holds the pretest header: the geometry and the copies.
    if (ispStored_ && page == 2 && block_[8] == 1 && length >= 512 &&
        (block == kIspCopyBlockNumbers[0] || block == kIspCopyBlockNumbers[1])) {
        RdtParameterPage(data);
        return kDone;
    }
    return IspCopyPage(block, page, plane, data, length) ? kDone : kNotMine;
}

SimDrive::Answer SimDrive::RetryRecord(uint8_t* data, uint32_t length) const {
    const RdtConfig& rdt = config_.rdt;
    if (rdt.retry == RdtConfig::kEcho) {
        // Firmware without the sub-command leaves the command block in the buffer.
        std::memcpy(data, block_, std::min<uint32_t>(length, 16));
        return kDone;
    }
    if (rdt.retry == RdtConfig::kNoRetry) return kDone;  // zeros
    const int channel = block_[4], ce = block_[5], plane = block_[6];
    // Only a die that exists on maker-98h flash, and a plane it has, keeps retry figures.
    if (channel >= config_.channels || ce >= config_.ces || plane >= config_.planes ||
        config_.flashId[0] != 0x98 || length < 16 + 8192)
        return kRejected;
    // There is no early exit: several entries for one die pool their grades, and the last total
    // stands. A die without an entry is still answered as done, with the buffer as it came.
    for (const RdtRetryDie& d : rdt.retryDies) {
        if (d.channel != channel || d.ce != ce || d.plane != plane) continue;
        for (int i = 0; i < 4; ++i) data[i] = static_cast<uint8_t>(d.total >> (8 * i));
        for (const auto& [block, grade] : d.grades) data[16 + block] = grade;
    }
    return kDone;
}

// Returns false for a block or page that is not its own and true for any page from 1 on, even one
// past the end of the image.
bool SimDrive::IspCopyPage(int block, int page, int plane, uint8_t* data, uint32_t length) const {
    if (!ispStored_ || page < 1 || (block != kIspCopy1Block && block != kIspCopy2Block))
        return false;
    // Pages 1.. of a copy hold the image from its data offset on, page by page, plane by plane.
    const size_t pageBytes = static_cast<size_t>(PageBytes(config_));
    // With 16 KiB pages and 4 planes, page 2, plane 1 starts (1 * 4 + 1) * 16384 + 2080 = 84000
    // bytes into the image.
    const size_t from =
        kIspDataOffset + (static_cast<size_t>(page - 1) * config_.planes + plane) * pageBytes;
    // The comparison comes before the subtraction because both values are unsigned: past the end,
    // size minus from would wrap to a huge count. There n is 0 and data stays untouched.
    const size_t n =
        from < ispFlash_.size()
            ? std::min({ispFlash_.size() - from, pageBytes, static_cast<size_t>(length)})
            : 0;
    if (n) std::memcpy(data, ispFlash_.data() + from, n);
    const int copy = block == kIspCopy1Block ? 1 : 2;
    // Changes the first byte in the buffer, not in ispFlash_. XOR with a nonzero value makes the
    // byte differ whatever it was, so this copy mismatches while the other still reads as stored.
    if (config_.ispCopyCorrupt == copy && page == 1 && plane == 0 && length) data[0] ^= 0x5A;
    return true;
}

}  // namespace sim
