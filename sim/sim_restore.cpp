/*
 * Plays the drive's side of a bad-block restore: erase of the ISP blocks, CPU reset, download and
 * start of an MP ISP image, then a table sent in chunks and committed. RestoreCommand checks each
 * step against restore_, so a start needs a download, and the table and the commit need a running
 * MP ISP. RestoreReply shows the resulting flags in the flash information reply. The commit
 * replaces config_.diag.bitmap, which SaveRestore writes to disk and LoadRestore brings back.
 * Without the RESTOREISP key the command handler declines and the reply stays unchanged.
 */
#include "sim/sim_restore.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "device/vendor_protocol.h"
#include "platform/file_io.h"
#include "platform/profile.h"
#include "sim/sim_drive.h"

namespace sim {

namespace {

constexpr uint32_t kMaxBody = 262144;
constexpr uint32_t kChunk = 65536;

uint32_t Le32(const uint8_t* p) { return p[0] | p[1] << 8 | p[2] << 16 | uint32_t(p[3]) << 24; }

bool HexBlock(const std::string& text, uint16_t* block) {
    char* end = nullptr;
    const unsigned long v = std::strtoul(text.c_str(), &end, 16);
    if (text.empty() || *end || v > 0xFFFF) return false;
    *block = static_cast<uint16_t>(v);
    return true;
}

}  // namespace

// Without the key nothing is enabled. "none" enables the checks with the flag clear and both
// blocks 0; "1A/1B" gives blocks 26 and 27. The flag is set last, so a malformed value does not
// set it.
bool ParseRestoreKeys(const std::string& f, const std::string& sec, DriveConfig* c,
                      std::string* error) {
    const std::string text = mp::ProfileString(f, sec.c_str(), "RESTOREISP", "", 256);
    if (text.empty()) return true;
    RestoreConfig& r = c->restore;
    r.enabled = true;
    if (text == "none") return true;
    const auto slash = text.find('/');
    if (slash == std::string::npos || !HexBlock(text.substr(0, slash), &r.ispBlocks[0]) ||
        !HexBlock(text.substr(slash + 1), &r.ispBlocks[1])) {
        *error = "[" + sec + "] RESTOREISP: <hex first>/<hex second> or none";
        return false;
    }
    r.ispFlag = true;
    return true;
}

RestoreState SimDrive::Restore() const {
    std::lock_guard<std::mutex> g(lock_);
    RestoreState s = restore_;
    // Until the first restore command arrives, restore_ has not taken over the configured flag, so
    // it is read from the configuration.
    if (!restoreStarted_) s.ispPresent = config_.restore.ispFlag;
    return s;
}

void SimDrive::RestoreReply(uint8_t* r) const {
    const RestoreConfig& c = config_.restore;
    if (!c.enabled) return;
    const bool isp = restoreStarted_ ? restore_.ispPresent : c.ispFlag;
    r[9] = static_cast<uint8_t>(isp ? r[9] | 0x80 : r[9] & 0x7F);
    for (int i = 0; i < 2; ++i) {
        r[564 + 2 * i] = static_cast<uint8_t>(c.ispBlocks[i] >> 8);
        r[565 + 2 * i] = static_cast<uint8_t>(c.ispBlocks[i]);
    }
    r[1] = static_cast<uint8_t>(restore_.committed ? r[1] | 1 : r[1] & 0xFE);
}

bool SimDrive::RestoreBoardCommand(const uint8_t* cdb, uint32_t length) {
    if (!config_.restore.enabled) return true;
    if (cdb[0] == 0xF1 && cdb[1] == 0x81 && cdb[2] == 0x01 && cdb[3] == 0x05 && length == 0) {
        restore_.busyTimer = true;
        return true;
    }
    if (cdb[0] == 0xF0 && cdb[1] == 0x83 && (cdb[6] != 1 || cdb[15] != 1)) {
        Log("rejected: board query without bytes 6 and 15");
        return false;
    }
    return true;
}

SimDrive::Answer SimDrive::RestoreCommand(uint8_t* data, uint32_t length, bool dataOut) {
    const RestoreConfig& c = config_.restore;
    const uint8_t cls = block_[0], sub = block_[1];
    if (!c.enabled) return kNotMine;
    const bool mine = (cls == 0xF0 && (sub == 0x0C || sub == 0x2C)) ||
                      (cls == 0xF1 && (sub == 0x27 || sub == 0x28 || sub == 0x11 || sub == 0x6B));
    if (!mine) return kNotMine;
    // The first restore command takes the configured ISP flag into the state; from here on
    // SaveRestore writes the state file instead of deleting it.
    if (!restoreStarted_) {
        restoreStarted_ = true;
        restore_.ispPresent = c.ispFlag;
    }
    // A controller that refuses to start the MP ISP stays where it was and fails the check
    // read that closes the start, even though the start's data phase may be cut short.
    const auto reject = [&](const char* why) {
        Log(why);
        if (sub == 0x28) restoreStartRefused_ = true;
        return kRejected;
    };
    if (Refuses(sub)) return reject("rejected: the bench refuses this command");
    RestoreState& s = restore_;
    const bool out = cls == 0xF1;
    // F1 commands must carry data to the drive and F0 commands from it, in whole sectors and never
    // without data.
    if ((length && out != dataOut) || length % 512 || length == 0) {
        return reject("rejected: data phase does not match the block");
    }
    switch (sub) {
        case 0x0C: {
            const uint16_t block = static_cast<uint16_t>(block_[2] << 8 | block_[3]);
            int which = -1;
            // Block 0 stands for an unset entry and must not match, or an erase of block 0 would
            // count as one of the two.
            for (int i = 0; i < 2; ++i)
                if (c.ispBlocks[i] && c.ispBlocks[i] == block) which = i;
            if (which < 0 || length != 512 || block_[5] || block_[6] || block_[11] != 1) {
                return reject("rejected: erase of a block that is no ISP block");
            }
            s.erased[which] = true;
            dirty_ = true;
            return kDone;
        }
        case 0x2C: {
            if (length != 512 || block_[11] != 1) {
                return reject("rejected: reset block");
            }
            // The stored ISP boots again unless every ISP block is gone: then ROM code.
            const bool gone = (!c.ispBlocks[0] || s.erased[0]) && (!c.ispBlocks[1] || s.erased[1]);
            if (gone) s.ispPresent = false;
            Log(s.ispPresent ? "reset CPU: ISP" : "reset CPU: ROM code");
            s.mpIspRunning = false;
            return kDone;
        }
        case 0x27: {
            const uint32_t address = Le32(block_ + 6);
            if (s.mpIspRunning || length > kChunk) {
                return reject("rejected: download while the MP ISP runs or chunk too long");
            }
            if (s.ram.empty()) s.loadAddress = address;
            // Chunks must follow each other without a gap: 65536 bytes loaded from address A make
            // A + 10000h the one address accepted next. Chunks are whole sectors, so 262144 bytes
            // is the largest body that passes. Clearing on a failure makes the next chunk a new
            // beginning with its own load address.
            if (address != s.loadAddress + s.ram.size() || s.ram.size() + length > kMaxBody + 511) {
                s.ram.clear();
                return reject("rejected: download out of order");
            }
            s.ram.insert(s.ram.end(), data, data + length);
            return kDone;
        }
        case 0x28:
            if (s.ram.empty() || Le32(block_ + 6) != s.loadAddress || length != 512) {
                return reject("rejected: start of nothing downloaded");
            }
            s.mpIspRunning = true;
            Log("MP ISP running (FW_MODE 1)");
            return kDone;
        case 0x11:
            // The chunk number in byte 2 must equal the number of chunks already held: after 65536
            // bytes only number 1 is taken, so a repeated or skipped chunk is refused.
            if (!s.mpIspRunning || length != kChunk ||
                block_[2] != static_cast<uint8_t>(s.table.size() / kChunk)) {
                return reject("rejected: table chunk out of order or without the MP ISP");
            }
            s.table.insert(s.table.end(), data, data + length);
            return kDone;
        case 0x6B: {
            if (!s.mpIspRunning || length != 512) {
                return reject("rejected: commit without the MP ISP");
            }
            // committed shows in the reply and is lost on a reload; tableStored is what makes
            // SaveRestore write the table, and it comes back with it.
            s.committed = true;
            s.tableStored = true;
            s.commitByte19 = block_[19];
            // The new table replaces the original half of the bitmap pages the diagnosis reads.
            config_.diag.bitmap.clear();
            for (size_t i = 0; i < s.table.size() && i < kMaxBody; ++i)
                if (s.table[i]) config_.diag.bitmap[static_cast<uint32_t>(i)] = s.table[i];
            dirty_ = true;
            return kDone;
        }
    }
    return kNotMine;
}

// Fails once: the first matching read clears the flag, so a repeated read passes. Reads of another
// address or of more than one sector leave the flag set.
bool SimDrive::RestoreCheckReadFails(uint64_t lba, uint32_t count) {
    if (!restoreStartRefused_ || lba != vendor::kCommandLba || count != 1) return false;
    restoreStartRefused_ = false;
    Log("rejected: check read of a refused MP ISP start");
    return true;
}

// What a restore changed in flash survives a power cycle: the ISP blocks it erased and the
// table it committed (which the diagnosis reads as the drive's bitmap). "<base>.restore" holds
// the ISP state, "<base>.badtable" the table.
bool SimDrive::SaveRestore(const std::string& base) const {
    const std::string ini = base + ".restore", table = base + ".badtable";
    const RestoreState& s = restore_;
    // Files of an earlier state must go, or LoadRestore would find the .restore file and take the
    // drive as already in a restore.
    if (!restoreStarted_) {
        std::remove(ini.c_str());
        std::remove(table.c_str());
        return true;
    }
    const std::string text = "[RESTORE]\r\nISP=" + std::to_string(s.ispPresent ? 1 : 0) +
                             "\r\nERASED=" + std::to_string(s.erased[0] ? 1 : 0) +
                             std::to_string(s.erased[1] ? 1 : 0) + "\r\n";
    if (s.tableStored) {
        std::vector<uint8_t> bytes(kMaxBody, 0);
        for (const auto& [at, value] : config_.diag.bitmap)
            if (at < kMaxBody) bytes[at] = value;
        // The table is written before the .restore file, which LoadRestore looks for first; if the
        // table fails, the state file is not touched.
        if (!mp::WriteFileAtomic(table, bytes.data(), bytes.size())) return false;
    } else {
        // LoadRestore takes a full-size table file as a committed table, so a stale one must not
        // remain.
        std::remove(table.c_str());
    }
    return mp::WriteFileAtomic(ini, text.data(), text.size());
}

void SimDrive::LoadRestore(const std::string& base) {
    const std::string ini = base + ".restore";
    restore_ = RestoreState{};
    restoreStarted_ = false;
    restoreStartRefused_ = false;
    if (!mp::FileExists(ini)) return;
    restoreStarted_ = true;
    restore_.ispPresent = mp::ProfileInt(ini, "RESTORE", "ISP", 0) != 0;
    const std::string erased = mp::ProfileString(ini, "RESTORE", "ERASED", "00");
    for (int i = 0; i < 2; ++i) restore_.erased[i] = erased.size() == 2 && erased[i] == '1';
    std::vector<uint8_t> bytes;
    // A missing table or one of another length leaves the bench's bitmap in place.
    if (mp::ReadFileBytes(base + ".badtable", &bytes, kMaxBody) != mp::ReadResult::kOk ||
        bytes.size() != kMaxBody)
        return;
    restore_.tableStored = true;
    config_.diag.bitmap.clear();
    for (uint32_t i = 0; i < kMaxBody; ++i)
        if (bytes[i]) config_.diag.bitmap[i] = bytes[i];
}

}  // namespace sim
