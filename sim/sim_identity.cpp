// The simulated controller's identity commands: the ID-table update (taken when its digest
// holds, applied by the firmware at the next reset), the TCG PSID/MSID sector (refused by
// firmware without TCG), the PPID sector, the erase of system blocks and the clear-SMART
// command. What they set survives in the drive's saved state.
#include "sim/sim_identity.h"

#include <openssl/sha.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sstream>

#include "platform/file_io.h"
#include "platform/profile.h"
#include "sim/sim_drive.h"

namespace sim {

namespace {

constexpr int kCidRecordInPage = 384;  // the 128-byte CID record in page 0 of the CID block
// Byte 384 + 36 = 420 of the page.
constexpr int kCidTcgByte = kCidRecordInPage + 36;
constexpr uint8_t kCidTcgBit = 0x10;

// The cast to unsigned char matters: toupper is undefined for the negative values a plain char can
// hold.
std::string UpperText(std::string s) {
    for (char& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return s;
}

// Compares whole blank-separated words, case included, so "MODEL" is not found in "IGNOREMODEL".
bool HasWord(const std::string& list, const char* word) {
    std::istringstream in(list);
    std::string w;
    while (in >> w)
        if (w == word) return true;
    return false;
}

// IDENTIFY strings keep the first character of each 16-bit word in its high byte, so "AB12"
// becomes "BA21". With an odd n the last byte stays where it is.
void SwapPairs(uint8_t* p, int n) {
    for (int i = 0; i + 1 < n; i += 2) std::swap(p[i], p[i + 1]);
}

bool AllBytes(const uint8_t* p, size_t n, uint8_t value) {
    return std::all_of(p, p + n, [value](uint8_t b) { return b == value; });
}

// The PSID/MSID sector: 32 PSID bytes as they are, the MSID's printable characters (at most
// 32) from byte 32 without a terminator, and FFh in every byte behind them.
bool PsidSectorWellFormed(const uint8_t* sector) {
    constexpr int kPsidBytes = 32, kMsidMax = 32;
    int msid = 0;
    // Ends at the first FFh or after 32 characters. An MSID of 20 characters leaves 512 - 32 - 20
    // = 460 bytes, from byte 52 on, that must be FFh; an empty MSID passes too.
    while (msid < kMsidMax && sector[kPsidBytes + msid] != 0xFF) {
        const uint8_t c = sector[kPsidBytes + msid];
        if (c < 0x20 || c > 0x7E) return false;
        ++msid;
    }
    return AllBytes(sector + kPsidBytes + msid, 512 - kPsidBytes - msid, 0xFF);
}

// The PPID sector: 24 PPID bytes, blanks behind them.
constexpr int kPpidBytes = 24;
// The PPID bytes themselves may hold anything; just the 488 bytes behind them are checked.
bool PpidSectorWellFormed(const uint8_t* sector) {
    return AllBytes(sector + kPpidBytes, 512 - kPpidBytes, ' ');
}

// The IDENTIFY words a bench may set.
bool SettableWord(int w) {
    return (w >= 76 && w <= 79) || (w >= 82 && w <= 88) || w == 128 || w == 222;
}

// "83:4400" sets word 83 to 0x4400. A word given twice keeps its last value, an empty text is
// valid, and after a failure the map still holds the entries read before the bad one.
bool ParseIdWords(const std::string& text, std::map<int, uint16_t>* out) {
    std::istringstream in(text);
    std::string token;
    while (in >> token) {
        int word = 0;
        unsigned value = 0;
        char tail = 0;
        // The trailing %c catches leftovers: "83:4400x" converts three fields instead of two and
        // is refused.
        if (std::sscanf(token.c_str(), "%d:%x%c", &word, &value, &tail) != 2 ||
            !SettableWord(word) || value > 0xFFFF)
            return false;
        (*out)[word] = static_cast<uint16_t>(value);
    }
    return true;
}

// Takes entries such as "9:100:100:1F4" in their given order, with the same check for leftover
// characters as the IDENTIFY words. An id given twice is kept twice.
bool ParseSmart(const std::string& text, std::vector<SmartAttribute>* out) {
    std::istringstream in(text);
    std::string token;
    while (in >> token) {
        unsigned id = 0, current = 0, worst = 0;
        unsigned long long raw = 0;
        char tail = 0;
        // The limits are those of the data page: one byte each for id, current and worst, six
        // bytes for the raw value and room for 30 entries. The size test runs before the push, so
        // the 31st entry fails.
        if (std::sscanf(token.c_str(), "%u:%u:%u:%llx%c", &id, &current, &worst, &raw, &tail) !=
                4 ||
            id == 0 || id > 255 || current > 255 || worst > 255 || raw > 0xFFFFFFFFFFFFull ||
            out->size() == 30)
            return false;
        out->push_back({static_cast<uint8_t>(id), static_cast<uint8_t>(current),
                        static_cast<uint8_t>(worst), raw});
    }
    return true;
}

}  // namespace

uint16_t DefaultIdentifyWord(int word) {
    switch (word) {
        case 76:
            return 0x070E;  // Gen1 to Gen3, NCQ, host power requests, Phy event counters
        case 77:
            // The speed sits in bits 1 to 3, so generation 3 is 3 << 1 = 6.
            return 0x0006;  // negotiated Gen3
        case 78:
            return 0x0048;  // device-initiated power management, settings preservation
        case 79:
            return 0x0040;  // settings preservation enabled
        case 82:
            return 0x706B;  // SMART, security, power management, caches, buffers, NOP
        case 83:
            // Bit 10 is the 48-bit feature. Bit 14 set with bit 15 clear is how ATA marks the word
            // as valid, and words 84 and 87 carry the same pair.
            return 0x4400;  // 48-bit addressing
        case 84:
            return 0x4163;  // SMART logging and self-test, GPL, FUA, WWN
        case 85:
            return 0x3069;  // SMART, power management, write cache, look-ahead enabled
        case 86:
            return 0x3400;  // 48-bit addressing, FLUSH CACHE (EXT)
        case 87:
            return 0x4163;
        case 88:
            // Bits 0 to 6 list the supported modes; the high byte repeats the selected one, mode 6
            // being bit 8 + 6 = 14.
            return 0x407F;  // UDMA 0 to 6, mode 6 selected
        case 128:
            return 0x0021;  // security and enhanced erase supported
        case 222:
            return 0x107F;  // serial, ATA8-AST to SATA Rev 3.1
        default:
            return 0;
    }
}

std::vector<SmartAttribute> DefaultSmartTable() {
    return {{1, 100, 100, 0},     {5, 100, 100, 0},      {9, 100, 100, 0x1F4},
            {12, 100, 100, 0x2A}, {177, 100, 100, 0x10}, {194, 67, 55, 0x21}};
}

// Bytes not written here, such as those of unused entries, keep what the caller had in the page
// and count in the checksum, so the page should come in zeroed.
void FillSmartDataPage(const std::vector<SmartAttribute>& table, uint8_t* page) {
    page[0] = 0x10;  // revision
    for (size_t i = 0; i < table.size() && i < 30; ++i) {
        uint8_t* e = page + 2 + 12 * i;
        e[0] = table[i].id;
        e[1] = 0x32;  // flags: online collection, event count
        e[3] = table[i].current;
        e[4] = table[i].worst;
        // The raw value is stored low byte first: 0x1F4 becomes F4 01 00 00 00 00.
        for (int b = 0; b < 6; ++b) e[5 + b] = (table[i].raw >> (8 * b)) & 0xFF;
    }
    // Comes last because the checksum covers everything written above.
    SetSectorChecksum(page);
}

void SetSectorChecksum(uint8_t* sector) {
    uint8_t sum = 0;
    for (int i = 0; i < 511; ++i) sum = static_cast<uint8_t>(sum + sector[i]);
    // If the first 511 bytes sum to 5Ah modulo 256, this byte becomes A6h, and the two add up to
    // 100h.
    sector[511] = static_cast<uint8_t>(-sum);
}

void SealIdentify(uint8_t* id) {
    // The signature is one of the summed bytes, so it has to be in place before the checksum is
    // taken. A later change to the page needs a new seal.
    id[510] = 0xA5;
    SetSectorChecksum(id);
}

// Fills the configuration key by key and stops at the first malformed one, leaving the earlier
// keys set. Rejected sub-commands are appended, so the configuration should start with an empty
// list.
bool ParseIdentityKeys(const std::string& f, const std::string& sec, DriveConfig* c,
                       std::string* error) {
    const char* s = sec.c_str();
    // -1 means the bench did not say; TcgSupported then decides from the CID block.
    c->tcg = mp::ProfileInt(f, s, "TCG", -1);
    std::istringstream reject(mp::ProfileString(f, s, "REJECT", ""));
    std::string token;
    while (reject >> token) {
        char* end = nullptr;
        const unsigned long sub = std::strtoul(token.c_str(), &end, 16);
        // A token must be used up by the conversion and fit one byte: "CC" passes, "3G" stops at
        // the G and "1FF" is too large.
        if (*end != 0 || sub > 0xFF) {
            *error = sec + ": REJECT needs hexadecimal sub-commands";
            return false;
        }
        c->rejectSubs.push_back(static_cast<uint8_t>(sub));
    }
    c->lastSystemBlock = mp::ProfileInt(f, s, "LASTSYSBLOCK", 9) & 0xFF;
    if (!ParseIdWords(mp::ProfileString(f, s, "IDWORDS", ""), &c->idWords)) {
        *error = sec + ": IDWORDS needs <word>:<hex value> of words 76-79, 82-88, 128, 222";
        return false;
    }
    if (!ParseSmart(mp::ProfileString(f, s, "SMART", ""), &c->smart)) {
        *error = sec + ": SMART needs at most 30 <id>:<current>:<worst>:<hex raw> entries";
        return false;
    }
    // Upper case here lets the bench file use either case, as later lookups compare exactly.
    c->identityFaults = UpperText(mp::ProfileString(f, s, "IDFAULT", ""));
    std::istringstream words(c->identityFaults);
    while (words >> token) {
        // An unknown word is an error, so a misspelt fault cannot pass for a drive without faults.
        if (token != "IGNOREUPDATE" && token != "IGNOREMODEL" && token != "HALFMODEL" &&
            token != "PSIDSTATUS" && token != "KEEPOLDPSID" && token != "PPIDCORRUPT") {
            *error = sec + ": unknown IDFAULT " + token;
            return false;
        }
    }
    return true;
}

void SealIdUpdate(uint8_t* block) {
    // The 32 digest bytes land right behind the hashed ones, 992 + 32 = 1024. Changing the block
    // afterwards breaks the seal.
    SHA256(block, kIdUpdateDigestOffset, block + kIdUpdateDigestOffset);
}

bool SimDrive::Refuses(uint8_t sub) const {
    return std::find(config_.rejectSubs.begin(), config_.rejectSubs.end(), sub) !=
           config_.rejectSubs.end();
}

// The bench's TCG key wins over the stored CID block: 0 is no, another non-negative value is yes.
bool SimDrive::TcgSupported() const {
    if (config_.tcg >= 0) return config_.tcg != 0;
    // Not set by the bench: what the stored CID block says, TCG when there is none.
    const std::vector<uint8_t>& cid = CidBlockBytes();
    if (cid.size() <= static_cast<size_t>(kCidTcgByte)) return true;
    return (cid[kCidTcgByte] & kCidTcgBit) != 0;
}

// Makes the CID page that is read back agree with TcgSupported, changing just that one bit. A page
// that ends before byte 420 is left alone.
void SimDrive::ShowTcgInCid(uint8_t* page, uint32_t length) const {
    if (length <= static_cast<uint32_t>(kCidTcgByte)) return;
    if (TcgSupported())
        page[kCidTcgByte] |= kCidTcgBit;
    else
        page[kCidTcgByte] &= static_cast<uint8_t>(~kCidTcgBit);
}

// Returns false for a refused or unknown sub-command. The length is checked for the ID-table
// update alone, so the caller must bring 512 bytes for the PSID/MSID and PPID sectors.
bool SimDrive::IdentityWrite(uint8_t sub, const uint8_t* data, uint32_t length) {
    switch (sub) {
        case 0x37: {  // ID-table update
            // The MP package and the ISP take it; ROM code and the Shim do not.
            if (stage_ == 0 || stage_ == 3 || length != kIdUpdateSize) {
                Log("rejected: ID table update in ROM code or the Shim");
                return false;
            }
            uint8_t digest[SHA256_DIGEST_LENGTH];
            SHA256(data, kIdUpdateDigestOffset, digest);
            // On a mismatch an update taken earlier stays pending.
            if (std::memcmp(digest, data + kIdUpdateDigestOffset, sizeof digest) != 0) {
                Log("rejected: ID table digest");
                return false;
            }
            // The firmware takes the table now and applies it when it starts again.
            identity_.pendingUpdate.assign(data, data + kIdUpdateSize);
            dirty_ = true;
            return true;
        }
        case 0xCC:  // PSID/MSID
            if (stage_ == 0 || stage_ == 3 || !TcgSupported()) {
                Log("rejected: PSID/MSID without TCG firmware");
                return false;
            }
            if (!PsidSectorWellFormed(data)) {
                Log("rejected: PSID/MSID sector layout");
                return false;
            }
            // The write is still acknowledged; the trouble shows in the status value and in the
            // unchanged sector.
            if (HasWord(config_.identityFaults, "PSIDSTATUS")) {
                psidStatus_ = 1;
                return true;
            }
            // A well-formed write clears the status an earlier one left. This comes before the
            // KEEPOLDPSID test, so that fault shows only when the sector is read back.
            psidStatus_ = 0;
            if (HasWord(config_.identityFaults, "KEEPOLDPSID")) return true;
            std::memcpy(identity_.psid, data, 512);
            identity_.havePsid = true;
            dirty_ = true;
            return true;
        // Unlike the two writes above, this one depends on neither the stage nor TCG support.
        case 0x19:  // PPID
            if (!PpidSectorWellFormed(data)) {
                Log("rejected: PPID sector layout");
                return false;
            }
            std::memcpy(identity_.ppid, data, 512);
            identity_.havePpid = true;
            dirty_ = true;
            return true;
        default:
            return false;
    }
}

bool SimDrive::IdentityRead(uint8_t sub, uint8_t* data) {
    switch (sub) {
        case 0xCD:
            // With no sector stored the command still succeeds and the buffer keeps what the
            // caller put there.
            if (identity_.havePsid) std::memcpy(data, identity_.psid, 512);
            return true;
        case 0x19:
            if (identity_.havePpid) std::memcpy(data, identity_.ppid, 512);
            // Flips the lowest bit of byte 7 in the answer, so 41h reads as 40h; the stored sector
            // stays intact.
            if (HasWord(config_.identityFaults, "PPIDCORRUPT")) data[7] ^= 0x01;
            return true;
        case 0x3F:
            SystemIdentify(data);
            return true;
        default:
            return false;
    }
}

// Puts the updated serial, model and WWN over words 10, 27 and 108 (bytes 20, 54 and 216), in
// stages 2 and 4 only. They are stored in reading order and swapped here. As this changes summed
// bytes, the page must be sealed after it.
void SimDrive::OverlayIdentity(uint8_t* identify) const {
    if (stage_ != 2 && stage_ != 4) return;
    if (identity_.haveSerial) {
        std::memcpy(identify + 20, identity_.serial, 20);
        SwapPairs(identify + 20, 20);
    }
    if (identity_.haveModel) {
        std::memcpy(identify + 54, identity_.model, 40);
        SwapPairs(identify + 54, 40);
    }
    if (identity_.haveWwn) {
        std::memcpy(identify + 216, identity_.wwn, 16);
        SwapPairs(identify + 216, 16);
    }
}

// Each flag bit in byte 0 brings in its own field and the others keep their values: 0x13 sets
// serial, model and WWN, 0x01 the serial alone. Without a pending block of full size nothing
// happens.
void SimDrive::ApplyIdentityUpdate() {
    if (identity_.pendingUpdate.size() != kIdUpdateSize) return;
    const uint8_t* u = identity_.pendingUpdate.data();
    if (HasWord(config_.identityFaults, "IGNOREUPDATE")) {
        Log("ID table update not applied");
    } else {
        if (u[0] & 0x01) {
            identity_.haveSerial = true;
            std::memcpy(identity_.serial, u + 16, 20);
        }
        if ((u[0] & 0x02) && !HasWord(config_.identityFaults, "IGNOREMODEL")) {
            identity_.haveModel = true;
            std::memcpy(identity_.model, u + 48, 40);
            // The flag stays set, so the drive reports the half model as its own.
            if (HasWord(config_.identityFaults, "HALFMODEL"))
                std::memset(identity_.model + 20, ' ', 20);
        }
        if (u[0] & 0x10) {
            identity_.haveWwn = true;
            std::memcpy(identity_.wwn, u + 160, 16);
        }
        Log("ID table update applied");
    }
    // Dropped even when the update was ignored, so a block gets one chance and is not tried again
    // at the next reset.
    identity_.pendingUpdate.clear();
    dirty_ = true;
}

bool SimDrive::EraseSystemBlock(uint16_t block) {
    // Recorded for every block number, whether or not it held an ISP copy.
    identity_.erasedBlocks.push_back(block);
    // The ISP copies live in system blocks: without them the controller starts in ROM code,
    // and the identity the ISP carried goes with them.
    for (uint16_t b : kIspCopyBlockNumbers)
        if (b == block && ispStored_) {
            // Losing one of the four blocks counts as losing all copies. Clearing the flag also
            // keeps the rest of the loop, and a later erase of another copy block, from doing this
            // again.
            ispStored_ = false;
            ispCopies_ = 0;
            cidImage_.clear();
            // The PSID/MSID and PPID sectors are not touched by the erase.
            identity_.haveSerial = identity_.haveModel = identity_.haveWwn = false;
            identity_.pendingUpdate.clear();
            Log("ISP copies erased");
        }
    dirty_ = true;
    return true;
}

bool SimDrive::ClearSmart() {
    // Only a flag is set; the configured attribute table stays as it is.
    identity_.smartCleared = true;
    dirty_ = true;
    return true;
}

// Returns a copy made under the lock, so the caller can read it while another thread sends
// commands.
IdentityState SimDrive::Identity() const {
    std::lock_guard<std::mutex> g(lock_);
    return identity_;
}

namespace {

// The file's presence stands for the "have" flag, so a sector the drive does not have must lose
// its old file, or the next load would bring it back.
void SaveSector(const std::string& path, bool have, const uint8_t* sector) {
    if (have)
        mp::WriteFileAtomic(path, sector, 512);
    else
        std::remove(path.c_str());
}

bool LoadSector(const std::string& path, uint8_t* sector) {
    std::vector<uint8_t> bytes;
    // A file that cannot be read or is not exactly 512 bytes counts as no sector, and the buffer
    // stays unchanged.
    if (mp::ReadFileBytes(path, &bytes, 4096) != mp::ReadResult::kOk || bytes.size() != 512)
        return false;
    std::memcpy(sector, bytes.data(), 512);
    return true;
}

}  // namespace

bool SimDrive::SaveIdentity(const std::string& base) const {
    const IdentityState& id = identity_;
    // One record: flags, serial, model, WWN; then the pending update when there is one.
    std::vector<uint8_t> rec(1 + 20 + 40 + 16);
    // These bits are the record's own: the WWN is 4 here but 0x10 in an update block.
    rec[0] = static_cast<uint8_t>((id.haveSerial ? 1 : 0) | (id.haveModel ? 2 : 0) |
                                  (id.haveWwn ? 4 : 0) | (id.smartCleared ? 8 : 0));
    std::memcpy(rec.data() + 1, id.serial, 20);
    std::memcpy(rec.data() + 21, id.model, 40);
    std::memcpy(rec.data() + 61, id.wwn, 16);
    // The record is 77 bytes without a pending update and 77 + 1024 = 1101 with one; loading tells
    // the two apart by size. The list of erased blocks is not saved.
    rec.insert(rec.end(), id.pendingUpdate.begin(), id.pendingUpdate.end());
    SaveSector(base + ".psid", id.havePsid, id.psid);
    SaveSector(base + ".ppid", id.havePpid, id.ppid);
    return mp::WriteFileAtomic(base + ".identity", rec.data(), rec.size());
}

// The two sectors load independently of the record. If the record is absent or of another size,
// the remaining fields keep their present values.
void SimDrive::LoadIdentity(const std::string& base) {
    IdentityState& id = identity_;
    id.havePsid = LoadSector(base + ".psid", id.psid);
    id.havePpid = LoadSector(base + ".ppid", id.ppid);
    std::vector<uint8_t> rec;
    if (mp::ReadFileBytes(base + ".identity", &rec, 4096) != mp::ReadResult::kOk ||
        (rec.size() != 77 && rec.size() != 77 + kIdUpdateSize))
        return;
    id.haveSerial = rec[0] & 1;
    id.haveModel = rec[0] & 2;
    id.haveWwn = rec[0] & 4;
    id.smartCleared = rec[0] & 8;
    std::memcpy(id.serial, rec.data() + 1, 20);
    std::memcpy(id.model, rec.data() + 21, 40);
    std::memcpy(id.wwn, rec.data() + 61, 16);
    // For a 77-byte record this range is empty, which clears a pending update held in memory.
    id.pendingUpdate.assign(rec.begin() + 77, rec.end());
}

}  // namespace sim
