#include "sim/sim_restore.h"

#include <cstdlib>
#include <cstring>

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
    if (!restoreStarted_) {
        restoreStarted_ = true;
        restore_.ispPresent = c.ispFlag;
    }
    if (Refuses(sub)) {
        Log("rejected: the bench refuses this command");
        return kRejected;
    }
    RestoreState& s = restore_;
    const bool out = cls == 0xF1;
    if ((length && out != dataOut) || length % 512 || length == 0) {
        Log("rejected: data phase does not match the block");
        return kRejected;
    }
    switch (sub) {
        case 0x0C: {
            const uint16_t block = static_cast<uint16_t>(block_[2] << 8 | block_[3]);
            int which = -1;
            for (int i = 0; i < 2; ++i)
                if (c.ispBlocks[i] && c.ispBlocks[i] == block) which = i;
            if (which < 0 || length != 512 || block_[5] || block_[6] || block_[11] != 1) {
                Log("rejected: erase of a block that is no ISP block");
                return kRejected;
            }
            s.erased[which] = true;
            return kDone;
        }
        case 0x2C: {
            if (length != 512 || block_[11] != 1) {
                Log("rejected: reset block");
                return kRejected;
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
                Log("rejected: download while the MP ISP runs or chunk too long");
                return kRejected;
            }
            if (s.ram.empty()) s.loadAddress = address;
            if (address != s.loadAddress + s.ram.size() || s.ram.size() + length > kMaxBody + 511) {
                Log("rejected: download out of order");
                s.ram.clear();
                return kRejected;
            }
            s.ram.insert(s.ram.end(), data, data + length);
            return kDone;
        }
        case 0x28:
            if (s.ram.empty() || Le32(block_ + 6) != s.loadAddress || length != 512) {
                Log("rejected: start of nothing downloaded");
                return kRejected;
            }
            s.mpIspRunning = true;
            Log("MP ISP running (FW_MODE 1)");
            return kDone;
        case 0x11:
            if (!s.mpIspRunning || length != kChunk ||
                block_[2] != static_cast<uint8_t>(s.table.size() / kChunk)) {
                Log("rejected: table chunk out of order or without the MP ISP");
                return kRejected;
            }
            s.table.insert(s.table.end(), data, data + length);
            return kDone;
        case 0x6B: {
            if (!s.mpIspRunning || length != 512) {
                Log("rejected: commit without the MP ISP");
                return kRejected;
            }
            s.committed = true;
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

}  // namespace sim
