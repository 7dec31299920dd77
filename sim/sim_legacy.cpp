// The older controller of the simulated drive. Its commands reach it through the same command
// LBA and data phases as the newer controller's; the direction of a data phase comes from the
// command (a page program goes out whatever its class byte says, the self-test reads come in),
// and the controller checks every page program against its geometry before it stores it.
#include "sim/sim_legacy.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <sstream>

#include "device/vendor_protocol.h"
#include "platform/clock.h"
#include "platform/file_io.h"
#include "platform/profile.h"
#include "sim/firmware_pieces.h"
#include "sim/sim_drive.h"

namespace sim {

namespace {

constexpr size_t kMaxIsp = (1u << 20) + 1024;
constexpr size_t kMaxMpisp = 4u << 20;
constexpr int kNeverReady = 1 << 30;
// The register whose bit 6 sends the next jump to ROM code, and that bit.
constexpr uint32_t kRomRegister = 0x5000000C;
constexpr uint8_t kRomBit = 0x40;
// Clearing SMART takes the controller long: a caller that does not wait this long (seconds)
// would give up on a drive that is still working, so the command is refused then.
constexpr uint32_t kClearSmartSeconds = 30000;

uint32_t Le32(const uint8_t* p) { return p[0] | p[1] << 8 | p[2] << 16 | uint32_t(p[3]) << 24; }
uint32_t Be32(const uint8_t* p) { return uint32_t(p[0]) << 24 | p[1] << 16 | p[2] << 8 | p[3]; }

void PutBe16(uint8_t* p, uint32_t v) {
    p[0] = static_cast<uint8_t>(v >> 8);
    p[1] = static_cast<uint8_t>(v);
}

// Byte 43: the page size's bit (8, 16, 32, 64 sectors: bits 0..3) and the block size's bit
// (128, 256, 192, 258 pages: bits 4..7; none for 64 or 512).
uint8_t GeometryCode(int spp, int ppb) {
    const int blocks[4] = {128, 256, 192, 258};
    uint8_t code = static_cast<uint8_t>(spp / 8);
    for (int i = 0; i < 4; ++i)
        if (ppb == blocks[i]) code |= static_cast<uint8_t>(0x10 << i);
    return code;
}

bool Missing(const LegacyConfig& g, int page) {
    return g.pageTable && !g.secondPageMode &&
           std::find(g.missingPages.begin(), g.missingPages.end(), page) != g.missingPages.end();
}

int UnitsA(const LegacyConfig& g) { return g.unitsA << (g.unitShift ? g.unitShift : 0); }
int Units(const LegacyConfig& g) { return UnitsA(g) * g.unitsB; }

// The buffer slot of the j-th data-carrying write of a block whose image has `pages` pages.
int ExpectedSlot(int j, int sp, int pages) {
    if (j == 0) return 0;
    const int i = j - 1, low = 256 / sp;
    if (i >= 128) return -1;  // nothing to check past the table
    if (i < low) return i;
    return i <= pages - 2 ? i - low : 0;
}

std::vector<int> Numbers(const std::string& text, int base) {
    std::vector<int> out;
    std::istringstream in(text);
    std::string word;
    while (in >> word) out.push_back(static_cast<int>(std::strtol(word.c_str(), nullptr, base)));
    return out;
}

}  // namespace

bool IsLegacySignature(const std::string& signature) {
    for (const char* s : vendor::kLegacySignatures8)
        if (signature == s) return true;
    return false;
}

bool ParseLegacyKeys(const std::string& f, const std::string& section, DriveConfig* c,
                     std::string* error) {
    const char* s = section.c_str();
    LegacyConfig& g = c->legacy;
    g.sectorsPerPage = mp::ProfileInt(f, s, "LEGACYSPP", 16);
    g.planes = mp::ProfileInt(f, s, "LEGACYPLANES", 2);
    g.pagesPerBlock = mp::ProfileInt(f, s, "LEGACYPPB", 256);
    const std::vector<int> units = Numbers(mp::ProfileString(f, s, "LEGACYUNITS", "2 1"), 10);
    const std::vector<int> isp = Numbers(mp::ProfileString(f, s, "LEGACYISPBLOCKS", "2 3"), 16);
    std::vector<int> fail = Numbers(mp::ProfileString(f, s, "LEGACYFAILSUB", "0 0"), 16);
    if (fail.size() == 2) fail.push_back(1);
    const bool sppOk = g.sectorsPerPage == 8 || g.sectorsPerPage == 16 || g.sectorsPerPage == 32 ||
                       g.sectorsPerPage == 64;
    if (!sppOk || g.planes < 1 || g.planes > 8 || units.size() != 2 || units[0] < 1 ||
        units[0] > 8 || units[1] < 1 || units[1] > 8 || isp.size() != 2 || fail.size() != 3) {
        *error = section + ": bad legacy geometry keys";
        return false;
    }
    g.unitsA = units[0];
    g.unitsB = units[1];
    g.unitShift = mp::ProfileInt(f, s, "LEGACYUNITSHIFT", 0);
    g.pageTable = mp::ProfileInt(f, s, "LEGACYPAGETABLE", 0) != 0;
    g.missingPages = Numbers(mp::ProfileString(f, s, "LEGACYMISSINGPAGES", ""), 10);
    g.tableFill = static_cast<uint16_t>(
        std::strtol(mp::ProfileString(f, s, "LEGACYTABLEFILL", "FFFF").c_str(), nullptr, 16));
    g.secondPageMode = mp::ProfileInt(f, s, "LEGACYSECONDPAGE", 0) != 0;
    g.noFiller = mp::ProfileInt(f, s, "LEGACYNOFILLER", 0) != 0;
    g.byte42Bit7 = mp::ProfileInt(f, s, "LEGACYBYTE42BIT7", 0) != 0;
    const std::string b43 = mp::ProfileString(f, s, "LEGACYBYTE43", "");
    g.byte43 = b43.empty() ? -1 : static_cast<int>(std::strtol(b43.c_str(), nullptr, 16) & 0xFF);
    g.infoBlock = static_cast<uint16_t>(
        std::strtol(mp::ProfileString(f, s, "LEGACYINFOBLOCK", "4").c_str(), nullptr, 16));
    g.ispBlocks[0] = static_cast<uint16_t>(isp[0]);
    g.ispBlocks[1] = static_cast<uint16_t>(isp[1]);
    g.paramFlag = mp::ProfileInt(f, s, "LEGACYPARAMFLAG", 3) & 3;
    for (int e = 0; e < 32; ++e) {
        const std::string text =
            mp::ProfileString(f, s, ("LEGACYIDENTRY" + std::to_string(e)).c_str(), "");
        if (text.empty()) continue;
        const std::vector<int> bytes = Numbers(text, 16);
        if (bytes.empty() || bytes.size() > 8) {
            *error = section + ": bad LEGACYIDENTRY" + std::to_string(e);
            return false;
        }
        std::array<uint8_t, 8> entry{};
        for (size_t i = 0; i < bytes.size(); ++i) entry[i] = static_cast<uint8_t>(bytes[i]);
        g.idEntries[e] = entry;
    }
    g.failSub = static_cast<uint8_t>(fail[0]);
    g.failNth = fail[1];
    g.failCount = fail[2];
    g.flipProgram = mp::ProfileInt(f, s, "LEGACYFLIP", 0);
    g.refuseStart = mp::ProfileInt(f, s, "LEGACYREFUSESTART", 0) != 0;
    g.cutStart = mp::ProfileInt(f, s, "LEGACYCUTSTART", 0) != 0;
    g.neverReady = mp::ProfileInt(f, s, "LEGACYNEVERREADY", 0) != 0;
    g.boardNeverReady = mp::ProfileInt(f, s, "BOARDNEVERREADY", 0) != 0;
    g.straps = static_cast<uint8_t>(
        std::strtol(mp::ProfileString(f, s, "LEGACYSTRAPS", "0").c_str(), nullptr, 16));
    const int dram = mp::ProfileInt(f, s, "LEGACYDRAMRESULT", 0);
    if (dram < 0 || dram > 3) {
        *error = section + ": LEGACYDRAMRESULT must be 0..3";
        return false;
    }
    g.dramResult = static_cast<uint8_t>(dram);
    g.boardPortReady = mp::ProfileInt(f, s, "BOARDPORTREADY", 1);
    g.boardStatusFault = mp::ProfileInt(f, s, "BOARDSTATUSFAULT", 0);
    g.boardEepromSize = mp::ProfileInt(f, s, "BOARDEEPROMSIZE", 6144);
    if (g.boardEepromSize != 6144 && g.boardEepromSize != 8192) {
        *error = section + ": BOARDEEPROMSIZE must be 6144 or 8192";
        return false;
    }
    g.boardIdentity = mp::ProfileString(f, s, "BOARDIDENTITY", "TB01");
    g.testerFailPiece = mp::ProfileInt(f, s, "TESTERFAILPIECE", -1);
    g.pretestResult = static_cast<uint8_t>(
        std::strtol(mp::ProfileString(f, s, "LEGACYPRETESTRESULT", "0").c_str(), nullptr, 16));
    g.pretestMs = mp::ProfileInt(f, s, "LEGACYPRETESTMS", 0);
    g.bridgeFfIds = mp::ProfileInt(f, s, "LEGACYBRIDGEFFIDS", 0) != 0;
    {
        std::istringstream maps(mp::ProfileString(f, s, "LEGACYPRETESTMAPS", "0F 03"));
        std::string m;
        for (int i = 0; i < 2 && maps >> m; ++i)
            g.pretestMaps[i] = static_cast<uint8_t>(std::strtol(m.c_str(), nullptr, 16));
        std::istringstream bytes(mp::ProfileString(f, s, "LEGACYPRETESTDATA", ""));
        while (bytes >> m)
            g.pretestData.push_back(static_cast<uint8_t>(std::strtol(m.c_str(), nullptr, 16)));
        if (!ParseLegacyFailAt(mp::ProfileString(f, s, "LEGACYPRETESTFAILAT", "0/0"), &g)) {
            *error = section + ": LEGACYPRETESTFAILAT takes <channel>/<ce> entries (0..3/0..7)";
            return false;
        }
    }
    g.olderController = mp::ProfileInt(f, s, "OLDERCONTROLLER", 0) != 0;
    return ParseLegacyRdtKeys(f, section, c, error) && ParseLegacyEccKeys(f, section, c, error);
}

bool SimDrive::Legacy() const {
    return IsLegacySignature(config_.signature) || config_.legacy.olderController;
}

bool SimDrive::LegacyFlashPage(const SimFlash::Address& at, SimFlash::Page* out) const {
    std::lock_guard<std::mutex> g(lock_);
    const SimFlash::Page* p = flash_.Find(at);
    if (!p) return false;
    *out = *p;
    return true;
}

std::vector<uint8_t> SimDrive::LegacyBootedImage() const {
    std::lock_guard<std::mutex> g(lock_);
    return legacyBooted_;
}

// The board's readiness (F8h 00h): byte 7 bit 0, and "TYX" from a board of the second kind.
bool SimDrive::LegacyBoardReady(uint8_t* data, uint32_t length) const {
    std::memset(data, 0, length);
    uint8_t reply[16] = {};
    if (config_.boardKind == 1) std::memcpy(reply, "TYX", 3);
    reply[7] = config_.legacy.boardNeverReady ? 0 : 1;
    std::memcpy(data, reply, std::min<uint32_t>(length, sizeof reply));
    return true;
}

void SimDrive::LegacyInfoPage(uint8_t* page) const {
    std::memset(page, 0, 512);
    page[0x36] = static_cast<uint8_t>(config_.badBlocks);
    page[0x37] = static_cast<uint8_t>(config_.badBlocks >> 8);
    page[62] = static_cast<uint8_t>(config_.legacy.unitShift);
}

void SimDrive::LegacyReply(uint8_t* r) const {
    std::memset(r, 0, 1024);
    const DriveConfig& c = config_;
    const LegacyConfig& g = c.legacy;
    const bool isp = stage_ == 2 && !legacyBooted_.empty();
    r[3] = static_cast<uint8_t>(g.SectorsPerUnit());
    r[1] = legacyDramResult_;
    r[4] = static_cast<uint8_t>(stage_);
    r[9] = static_cast<uint8_t>((g.paramFlag & 3) | (isp ? 0x80 : 0));
    r[10] = g.unitShift ? 1 : 0;
    r[11] = static_cast<uint8_t>(((g.unitsA - 1) & 7) | ((g.unitsB - 1) & 7) << 3);
    // The capacity: what the running ISP's IDENTIFY page says, else the bench's.
    uint32_t cap = static_cast<uint32_t>(std::min<uint64_t>(c.capacity, 0xFFFFFFFF));
    if (isp) cap = Le32(legacyBooted_.data() + mpsim::kLegacyIdentifyOffset + 200);
    r[20] = static_cast<uint8_t>(cap >> 24);
    r[21] = static_cast<uint8_t>(cap >> 16);
    r[22] = static_cast<uint8_t>(cap >> 8);
    r[23] = static_cast<uint8_t>(cap);
    r[32] = c.flashId[0];
    r[42] = static_cast<uint8_t>((g.pageTable ? 0x40 : 0) | (g.byte42Bit7 ? 0x80 : 0));
    r[43] = g.byte43 >= 0 ? static_cast<uint8_t>(g.byte43)
                          : GeometryCode(g.sectorsPerPage, g.pagesPerBlock);
    r[44] = g.noFiller ? 0x10 : 0;
    r[45] = static_cast<uint8_t>(((g.planes - 1) & 7) << 5);
    r[47] =
        static_cast<uint8_t>((g.secondPageMode ? 0x02 : 0) | (g.pagesPerBlock == 512 ? 0x80 : 0));
    // The flash-ID table: empty entries read FFh in ROM code, 00h once firmware runs.
    std::memset(r + 48, stage_ == 0 ? 0xFF : 0x00, 256);
    if (g.idEntries.empty()) {
        for (int ce = 0; ce < c.ces && ce < 8; ++ce)
            for (int ch = 0; ch < c.channels && ch < 4; ++ch) {
                uint8_t* e = r + 48 + 32 * ce + 8 * ch;
                std::memset(e, 0, 8);
                std::memcpy(e, c.flashId, 6);
            }
    } else {
        for (const auto& [e, bytes] : g.idEntries)
            if (e >= 0 && e < 32) std::memcpy(r + 48 + 8 * e, bytes.data(), 8);
    }
    PutBe16(r + 560, g.infoBlock);
    PutBe16(r + 562, g.infoBlock + 1);
    PutBe16(r + 564, g.ispBlocks[0]);
    PutBe16(r + 566, g.ispBlocks[1]);
    PutBe16(r + 16, static_cast<uint16_t>(g.blocks));
    LegacyPretestReply(r);
}

bool SimDrive::LegacyExecute(uint8_t* data, uint32_t length, bool dataOut) {
    haveBlock_ = false;
    ++legacyCommands_;
    const uint8_t sub = block_[1];
    char line[96];
    std::snprintf(line, sizeof(line), "legacy %02X %02X len=%u stage=%d", block_[0], sub, length,
                  stage_);
    Log(line);
    const LegacyConfig& g = config_.legacy;
    const int nth = g.failSub == sub ? ++legacySubCounts_[sub] : 0;
    if (g.failSub && nth >= g.failNth && nth < g.failNth + g.failCount) {
        Log("rejected: the bench fails this command");
        return false;
    }
    if (length % 512 != 0 || length > 65536) {
        Log("rejected: data phase not in whole sectors");
        return false;
    }
    // The command names the direction, not its class byte.
    const bool out =
        sub == 0x0B || sub == 0x11 || sub == 0x27 || sub == 0x28 || sub == 0x2B || sub == 0x6B;
    if (length && out != dataOut) {
        Log("rejected: data phase in the wrong direction");
        return false;
    }
    return out ? LegacyWrite(sub, data, length) : LegacyRead(sub, data, length);
}

bool SimDrive::LegacyRead(uint8_t sub, uint8_t* data, uint32_t length) {
    if (data && length) std::memset(data, 0, length);
    bool answered = false;
    if (LegacyEccRead(sub, data, length, &answered)) return answered;
    if (LegacyRdtRead(sub, data, length, &answered)) return answered;
    if (sub == 0x3E) return LegacySmartRead(data, length);
    const bool read = LegacyReadAnswer(sub, data, length);
    if (read) LegacyQcChanges(sub, data, length);
    return read;
}

bool SimDrive::LegacyReadAnswer(uint8_t sub, uint8_t* data, uint32_t length) {
    const LegacyConfig& g = config_.legacy;
    switch (sub) {
        case 0x20: {
            uint8_t reply[1024];
            LegacyReply(reply);
            std::memcpy(data, reply, std::min<uint32_t>(length, 1024));
            return length > 0;
        }
        case 0x04: {
            uint8_t page[512];
            LegacyInfoPage(page);
            std::memcpy(data, page, std::min<uint32_t>(length, 512));
            return length > 0;
        }
        case 0x3F: {  // the running ISP's IDENTIFY page
            if (length == 0) return false;
            uint8_t page[512] = {};
            if (stage_ == 2 && !legacyBooted_.empty())
                std::memcpy(page, legacyBooted_.data() + mpsim::kLegacyIdentifyOffset, 512);
            else
                Identify(page);
            std::memcpy(data, page, std::min<uint32_t>(length, 512));
            return true;
        }
        case 0x0A: {  // a flash page: block, page, unit; byte 8 bit 6 second plane, bit 7 half
            if (length == 0 || length / 512 > block_[11]) {
                Log("rejected: page read longer than its sector count");
                return false;
            }
            const SimFlash::Address at{uint32_t(block_[2] << 8 | block_[3]),
                                       uint32_t(block_[7] << 8 | block_[4]), block_[10]};
            size_t offset = 0;
            if (block_[8] & 0x40) offset += size_t(g.sectorsPerPage) * 512;
            if (block_[8] & 0x80) offset += size_t(g.SectorsPerUnit()) * 512 / 2;
            if (!flash_.Programmed(at) && at.block == g.infoBlock && g.paramFlag) {
                uint8_t page[512];
                LegacyInfoPage(page);
                std::memcpy(data, page, std::min<uint32_t>(length, 512));
                return true;
            }
            flash_.Read(at, offset, data, length);
            return LegacyFlashReadChanges(at, offset, data, length);
        }
        case 0x1B: {  // the page table: the pages of a block that may hold ISP data
            if (length != 1024) return false;
            for (int i = 0; i < 512; ++i) {
                data[2 * i] = static_cast<uint8_t>(g.tableFill);
                data[2 * i + 1] = static_cast<uint8_t>(g.tableFill >> 8);
            }
            int n = 0;
            for (int p = 0; p < g.pagesPerBlock && n < 256; ++p)
                if (std::find(g.missingPages.begin(), g.missingPages.end(), p) ==
                    g.missingPages.end()) {
                    data[2 * n] = static_cast<uint8_t>(p);
                    data[2 * n + 1] = static_cast<uint8_t>(p >> 8);
                    ++n;
                }
            return true;
        }
        case 0x0C: {  // erase
            if (stage_ == 0) {
                Log("rejected: ROM code erases nothing");
                return false;
            }
            const uint16_t block = static_cast<uint16_t>(block_[2] << 8 | block_[3]);
            char line[32];
            std::snprintf(line, sizeof(line), "erase block %04X", block);
            Log(line);
            flash_.Erase(block);
            legacyBlockWrites_.erase(block);
            dirty_ = true;
            return length == 512;
        }
        case 0x2C:
            LegacyReset(block_[2] == 1 || (legacyRegister_[0] & kRomBit));
            return true;
        case 0x2A:  // controller memory: the register and the pretest's result data
            if (LegacyPretestMemory(Be32(block_ + 2), data, length)) return true;
            if (Be32(block_ + 2) == kRomRegister)
                std::memcpy(data, legacyRegister_, std::min<uint32_t>(length, 512));
            return length > 0;
        case 0xCC:  // the straps
            if (block_[2] != 0xC1 || block_[11] != 1 || length != 512) {
                Log("rejected: strap read of another shape");
                return false;
            }
            data[0] = g.straps;
            return true;
        case 0x33:
            return LegacySpareRead(data, length);
        case 0xBE: {  // the LTS record from the bench's LTS key, its run time in seconds
            const ResultPagesConfig& r = config_.resultPages;
            if (r.ltsKept && length >= 1024) {
                data[0] = r.ltsResult;
                const uint32_t seconds = static_cast<uint32_t>(r.ltsTenths) / 10;
                for (int i = 0; i < 4; ++i) data[4 + i] = static_cast<uint8_t>(seconds >> (8 * i));
                if (r.ltsSignature) std::memcpy(data + 12, "LTS", 3);
            }
            return length > 0;
        }
        case 0x0D:
            return LegacyClearSmart(length);
        default:  // reads whose content the station only stores or shows
            return true;
    }
}

bool SimDrive::LegacyWrite(uint8_t sub, const uint8_t* data, uint32_t length) {
    switch (sub) {
        case 0x0B:
            return LegacyProgram(data, length);
        case 0x27: {  // MPISP body, in order; ROM code and a running ISP both take it
            const uint32_t address = Le32(block_ + 6);
            if (length == 0) return false;
            if (legacyRam_.empty()) legacyLoadAddress_ = address;
            if (address != legacyLoadAddress_ + legacyRam_.size() ||
                legacyRam_.size() + length > kMaxMpisp) {
                Log("rejected: load out of order");
                legacyRam_.clear();
                return false;
            }
            legacyRam_.insert(legacyRam_.end(), data, data + length);
            return true;
        }
        case 0x2B: {
            const uint32_t count = uint32_t(block_[6]) << 8 | block_[7];
            if (length == 0 || count != length) return false;
            if (Be32(block_ + 2) == kRomRegister) {
                const bool was = legacyRegister_[0] & kRomBit;
                std::memcpy(legacyRegister_, data, std::min<uint32_t>(length, 512));
                const bool now = legacyRegister_[0] & kRomBit;
                if (was != now)
                    Log(now ? "register 5000000C bit 6 set" : "register 5000000C bit 6 cleared");
            }
            return true;
        }
        case 0x28: {
            if (length != 512) return false;
            const bool started = LegacyStart();
            return started && !config_.legacy.cutStart;
        }
        default:
            return LegacyRestoreWrite(sub, data, length);
    }
}

// The MPISP starts when its body was loaded whole at the start address; a DRAM-test image runs
// its test and leaves the drive in ROM code.
bool SimDrive::LegacyStart() {
    const uint32_t address = Le32(block_ + 6);
    if (LegacyPretestStart(address)) return true;
    const bool dram = legacyRam_.size() >= 32 && std::memcmp(legacyRam_.data(), "MPFW", 4) == 0 &&
                      std::memcmp(legacyRam_.data() + 4, "D639", 4) == 0;
    if (dram && !config_.legacy.refuseStart && stage_ == 0 && address == legacyLoadAddress_ &&
        Le32(legacyRam_.data() + 12) <= legacyRam_.size()) {
        legacyRam_.clear();
        ++legacyDram_.runs;
        legacyDram_.byte11 = block_[11];
        legacyDram_.byte18 = block_[18];
        legacyDram_.byte27 = block_[27];
        legacyDramResult_ = config_.legacy.dramResult;
        char line[80];
        std::snprintf(line, sizeof(line),
                      "DRAM test: byte11=%02X byte18=%02X byte27=%02X result=%d", block_[11],
                      block_[18], block_[27], legacyDramResult_);
        Log(line);
        return true;
    }
    const bool whole = legacyRam_.size() >= 32 && std::memcmp(legacyRam_.data(), "MPFW", 4) == 0 &&
                       Le32(legacyRam_.data() + 12) <= legacyRam_.size();
    if (config_.legacy.refuseStart || stage_ == 1 || address != legacyLoadAddress_ || !whole) {
        Log("rejected: MPISP start");
        // The controller reports the refusal on the check read that follows.
        Fault f;
        f.kind = Fault::kCheckCondition;
        f.atCommand = commands_ + 1;
        f.opcode = 0x28;
        f.senseKey = 0x05;
        f.asc = 0x26;
        faults_.push_back(f);
        return false;
    }
    legacyRam_.clear();
    stage_ = 1;
    dirty_ = true;
    Log("MPISP runs");
    return true;
}

bool SimDrive::LegacyProgram(const uint8_t* data, uint32_t length) {
    const LegacyConfig& g = config_.legacy;
    const int sp = g.SectorsPerUnit();
    const uint8_t* b = block_;
    const uint16_t block = static_cast<uint16_t>(b[2] << 8 | b[3]);
    const int page = b[7] << 8 | b[4], a = b[10] >> 3, u = b[10] & 7;
    // The update of the ISP sends its programs with class F0h and no sector count, and numbers
    // its buffer slots by the page count of the image it dumped.
    const bool update = b[0] == 0xF0;
    const auto reject = [this](const char* why) {
        Log(std::string("rejected: page program: ") + why);
        return false;
    };
    if (stage_ == 0) return reject("ROM code");
    if ((!update && b[11] != (sp & 0xFF)) || length != uint32_t(sp) * 512) return reject("length");
    if (b[8] != (g.secondPageMode ? 0x11 : 0x01)) return reject("page mode");
    if (a >= UnitsA(g) || u >= g.unitsB || page >= g.pagesPerBlock) return reject("address");
    for (int i = 256; i < 256 + 32 * g.planes; ++i)
        if (i != 257 && b[i] != 0xE4) return reject("spare records");
    // Data-carrying writes carry the buffer slot of their turn; a filler write (a page the
    // table leaves out) carries the next one's.
    const bool filler = Missing(g, page);
    LegacyBlockWrites& w = legacyBlockWrites_[block];
    if (!filler && w.writes == 1 && std::memcmp(data, "MPFW", 4) == 0)
        w.pages = static_cast<int>((Le32(data + 12) + sp * 512 - 1) / (sp * 512)) + 1;
    const int expected = ExpectedSlot(w.writes, sp, w.pages);
    if (!update && !filler && expected >= 0 && (w.writes < 2 || w.pages) && b[257] != expected)
        return reject("buffer slot");
    std::vector<uint8_t> stored(data, data + length);
    if (g.flipProgram && ++legacyPrograms_ == g.flipProgram) stored[100] ^= 0x01;
    if (!flash_.Program({block, uint32_t(page), b[10]}, stored.data(), length, b + 256,
                        32 * g.planes))
        return reject("page already programmed");
    if (!filler) ++w.writes;
    dirty_ = true;
    return true;
}

// Rebuilds the ISP stored in the first ISP block: the first page holds the CID page, the
// data-carrying writes after it the firmware, whose piece header gives its length. A half
// written or damaged image (a page missing, a wrong byte sum) boots nothing.
bool SimDrive::LegacyBoot(std::vector<uint8_t>* image) const {
    const LegacyConfig& g = config_.legacy;
    const uint32_t block = g.ispBlocks[0];
    const int units = Units(g);
    const SimFlash::Page* first = flash_.Find({block, 0, 0});
    if (!first || first->data.size() < 1024) return false;
    std::vector<uint8_t> img(first->data.begin(), first->data.begin() + 1024);
    size_t firmware = 0;
    for (int k = 1; k < g.pagesPerBlock * units; ++k) {
        const uint32_t page = k / units, unit = k % units;
        const uint32_t code = (unit / g.unitsB) * 8 + unit % g.unitsB;
        if (Missing(g, page)) continue;
        const SimFlash::Page* p = flash_.Find({block, page, code});
        if (!p) return false;
        if (firmware == 0) {
            if (std::memcmp(p->data.data(), "MPFW", 4) != 0) return false;
            firmware = Le32(p->data.data() + 12);
            if (firmware < 16 || firmware + 1024 > kMaxIsp) return false;
        }
        img.insert(img.end(), p->data.begin(), p->data.end());
        if (img.size() >= 1024 + firmware) break;
    }
    if (img.size() < 1024 + firmware) return false;
    img.resize(1024 + firmware);
    if (img.size() < mpsim::kLegacyIdentifyOffset + 512 ||
        mpsim::LegacyIspSum(img.data(), img.size()) != Be32(img.data() + 1020))
        return false;
    *image = std::move(img);
    return true;
}

// F0h 2Ch: back to ROM code, or a restart that runs the stored ISP (ROM code when none boots).
// Either way the drive is away for its reset tries.
void SimDrive::LegacyReset(bool toRom) {
    legacyBooted_.clear();
    legacyRam_.clear();
    stage_ = 0;
    if (!toRom && LegacyBoot(&legacyBooted_)) stage_ = 2;
    Log(stage_ == 2 ? "reset: ISP runs" : "reset: ROM code");
    armStep_ = 0;
    armed_ = false;
    haveBlock_ = false;
    // ROM code answers at once; a restart into the ISP keeps the drive away for its tries.
    notReadyTries_ = config_.legacy.neverReady ? kNeverReady
                     : stage_ == 2             ? config_.resetAwayTries
                                               : 0;
    away_ = notReadyTries_ > 0;
    resetAtMs_ = mp::TickMs();
    legacyCheckRead_ = away_;
    dirty_ = true;
}

// The i-th data-carrying write unit of a block in the order the ISP writers lay the image out:
// unit by unit within a page, pages the page table leaves out skipped.
bool SimDrive::LegacyDataUnit(uint32_t block, int index, SimFlash::Address* at) const {
    const LegacyConfig& g = config_.legacy;
    const int units = Units(g);
    int seen = 0;
    for (int k = 0; k < g.pagesPerBlock * units; ++k) {
        const int page = k / units, unit = k % units;
        if (Missing(g, page)) continue;
        if (seen++ == index) {
            *at = {block, uint32_t(page), uint32_t((unit / g.unitsB) * 8 + unit % g.unitsB)};
            return true;
        }
    }
    return false;
}

// F0h 33h: group (bytes 9..10) and way (byte 8 bits 6..7) of a system block, byte 11 sectors:
// the way's plane of that write unit, its spare bytes in the last sector.
bool SimDrive::LegacySpareRead(uint8_t* data, uint32_t length) {
    const LegacyConfig& g = config_.legacy;
    if (length == 0 || length / 512 != block_[11] || (block_[8] & 0x3F) != 0x11) {
        Log("rejected: spare read");
        return false;
    }
    SimFlash::Address at;
    const uint32_t block = uint32_t(block_[2]) << 8 | block_[3];
    const int way = block_[8] >> 6, group = block_[9] << 8 | block_[10];
    if (way >= g.planes || !LegacyDataUnit(block, group, &at)) return true;  // erased: FFh
    const uint32_t bytes = length - 512;
    flash_.Read(at, size_t(way) * g.sectorsPerPage * 512, data, bytes);
    if (const SimFlash::Page* p = flash_.Find(at))
        std::memcpy(data + bytes, p->spare.data(), std::min<size_t>(512, p->spare.size()));
    return true;
}

bool SimDrive::LegacyClearSmart(uint32_t length) {
    const bool isp = stage_ == 2 && !legacyBooted_.empty();
    if (!isp || length != 512 || records_.empty() ||
        records_.back().timeoutSeconds < kClearSmartSeconds) {
        Log("rejected: clear SMART");
        return false;
    }
    Log("SMART cleared, unformatted");
    return true;
}

// Stores an ISP image in both ISP blocks as the writers lay it out (the CID page alone in the
// first unit, then the firmware unit by unit) and runs it.
void SimDrive::LegacyStoreIsp(const std::vector<uint8_t>& image) {
    const LegacyConfig& g = config_.legacy;
    const size_t unitBytes = size_t(g.SectorsPerUnit()) * 512;
    const std::vector<uint8_t> spare(32 * g.planes, 0xE4);
    for (uint16_t block : g.ispBlocks) {
        flash_.Erase(block);
        size_t offset = 1024;
        for (int i = 0; i == 0 || offset < image.size(); ++i) {
            SimFlash::Address at;
            if (!LegacyDataUnit(block, i, &at)) break;
            std::vector<uint8_t> unit(unitBytes, 0);
            if (i == 0) {
                std::memcpy(unit.data(), image.data(), std::min<size_t>(1024, image.size()));
            } else {
                const size_t n = std::min(unitBytes, image.size() - offset);
                std::memcpy(unit.data(), image.data() + offset, n);
                offset += n;
            }
            flash_.Program(at, unit.data(), unit.size(), spare.data(), spare.size());
        }
    }
    stage_ = 2;
    legacyBooted_.clear();
    if (!LegacyBoot(&legacyBooted_)) stage_ = 0;
}

bool SimDrive::SaveLegacy(const std::string& base) const {
    const std::string path = base + ".flash";
    if (flash_.ProgrammedPages() == 0) {
        std::remove(path.c_str());
        return true;
    }
    const std::vector<uint8_t> blob = flash_.Serialize();
    return mp::WriteFileAtomic(path, blob.data(), blob.size());
}

void SimDrive::LoadLegacy(const std::string& base) {
    std::vector<uint8_t> blob;
    flash_.Clear();
    legacyBooted_.clear();
    if (mp::ReadFileBytes(base + ".flash", &blob, size_t(1) << 30) == mp::ReadResult::kOk)
        flash_.Deserialize(blob);
    if (Legacy() && stage_ == 2 && !LegacyBoot(&legacyBooted_)) stage_ = 0;
}

SimDrive::LegacyDramRun SimDrive::LegacyDramTest() const {
    std::lock_guard<std::mutex> g(lock_);
    return legacyDram_;
}

bool SimDrive::BoardBusyTimer(int* value) const {
    std::lock_guard<std::mutex> g(lock_);
    if (value) *value = busyTimerValue_;
    return busyTimer_;
}

}  // namespace sim
