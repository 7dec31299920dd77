// A test board's port power and the status form of F0h 83h that tells whether the port is ready.
#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "sim/sim_drive.h"

namespace sim {

namespace {

constexpr size_t kSdHalf = 65536;
constexpr size_t kBridgeFlash = 0xE000;
constexpr size_t kBridgeConfig = 0xDF00;

// Byte 2 = 1 keeps this apart from the SD image write, which is also F1 81 but needs byte 2 = 0.
bool IsPortPowerOff(const uint8_t* cdb) {
    return cdb[0] == 0xF1 && cdb[1] == 0x81 && cdb[2] == 0x01 && cdb[3] == 0x06;
}

bool IsPortStatus(const uint8_t* cdb) {
    return cdb[0] == 0xF0 && cdb[1] == 0x83 && cdb[6] == 1 && cdb[7] == 1 && cdb[15] == 1;
}

}  // namespace

// Routes by attachment: a bridge's commands all go to BridgeFlashCommand, and a board's are
// offered to TesterFirmwareCommand first, then tried as port power off and port status. kNotMine
// means that none of them recognised the command.
SimDrive::Answer SimDrive::TesterPortCommand(const uint8_t* cdb, uint8_t* data, uint32_t length) {
    if (config_.attach == Attach::kBridge) return BridgeFlashCommand(cdb, data, length);
    if (config_.attach != Attach::kBoard) return kNotMine;
    if (const Answer a = TesterFirmwareCommand(cdb, data, length); a != kNotMine) return a;
    if (IsPortPowerOff(cdb)) {
        // The power off carries no data, and one that does is refused before a counter changes.
        if (length) return kRejected;
        ++portPowerOffs_;
        ++powerLosses_;
        // Readiness is counted from the last power off, so the port has to come up again.
        portStatusReads_ = 0;
        Log("board port power off");
        return kDone;
    }
    if (!IsPortStatus(cdb)) return kNotMine;
    if (length < 512 || !data) return kRejected;
    const LegacyConfig& g = config_.legacy;
    if (g.boardStatusFault == 1) return kRejected;
    std::memset(data, 0, length);
    // A read refused by fault 1 does not count, while one answered with zeros under fault 2 does.
    ++portStatusReads_;
    if (g.boardStatusFault == 2) return kDone;
    data[30] = 0xAA;
    data[31] = 0x55;
    // With boardPortReady = 3 the first two reads give 0 and the third and later ones 1; with 0 or
    // less the port never gets ready.
    data[11] = g.boardPortReady > 0 && portStatusReads_ >= g.boardPortReady ? 1 : 0;
    return kDone;
}

// The board's EEPROM (F1 0E / F0 0E, sectors in byte 11), its settings reply (F0 02 with byte 8
// = 20h) and its SD image in two 64 KiB halves (F1 81 / F0 80, half in byte 10, 80h in byte 11).
SimDrive::Answer SimDrive::TesterFirmwareCommand(const uint8_t* cdb, uint8_t* data,
                                                 uint32_t length) {
    const LegacyConfig& g = config_.legacy;
    const size_t eepromSize = static_cast<size_t>(g.boardEepromSize);
    // A changed boardEepromSize drops the old contents and starts again from zeros.
    if (boardEeprom_.size() != eepromSize) boardEeprom_.assign(eepromSize, 0);
    if (boardSd_.size() != 2 * kSdHalf) boardSd_.assign(2 * kSdHalf, 0);
    if (cdb[0] == 0xF0 && cdb[1] == 0x02 && cdb[8] == 0x20) {
        if (length < 512 || !data) return kRejected;
        std::memset(data, 0, length);
        const std::string& id = g.boardIdentity;
        data[0xA2] = static_cast<uint8_t>(id.size() + 2);
        // Characters take even offsets from A4h on, so "AB" lands at A4h and A6h with a zero after
        // each. The flags at 497 and 511 are odd offsets, which even a long identity cannot
        // overwrite.
        for (size_t i = 0; i < id.size() && 0xA4 + 2 * i < 511; ++i)
            data[0xA4 + 2 * i] = static_cast<uint8_t>(id[i]);
        data[497] = config_.fastIo ? 8 : 0;
        data[511] = config_.featureByte ? 1 : 0;
        return kDone;
    }
    if ((cdb[0] == 0xF1 || cdb[0] == 0xF0) && cdb[1] == 0x0E) {
        // Two sectors in byte 11 demand a length of exactly 1024. Transfers start at EEPROM offset
        // 0, so checking the size alone keeps the copy inside the buffer.
        const size_t bytes = cdb[11] * 512u;
        if (!data || length != bytes || bytes > eepromSize) {
            Log("rejected: EEPROM transfer of the wrong size");
            return kRejected;
        }
        if (cdb[0] == 0xF1)
            std::memcpy(boardEeprom_.data(), data, bytes);
        else
            std::memcpy(data, boardEeprom_.data(), bytes);
        return kDone;
    }
    const bool sdWrite = cdb[0] == 0xF1 && cdb[1] == 0x81 && cdb[2] == 0 && cdb[11] == 0x80;
    const bool sdRead = cdb[0] == 0xF0 && cdb[1] == 0x80 && cdb[11] == 0x80;
    if (!sdWrite && !sdRead) return kNotMine;
    if (!data || length != kSdHalf || cdb[10] > 1) return kRejected;
    uint8_t* half = boardSd_.data() + cdb[10] * kSdHalf;
    if (sdWrite) {
        // Refused before the copy, so the half keeps its former contents; reads of it still work.
        if (cdb[10] == g.testerFailPiece) {
            Log("rejected: the bench fails this SD half");
            return kRejected;
        }
        std::memcpy(half, data, kSdHalf);
    } else {
        std::memcpy(data, half, kSdHalf);
    }
    return kDone;
}

// The bridge's serial flash: E4 (read) and E5 (program) of 64 bytes at h, l; F3 the flash's own
// commands, of which F3 09 C7 erases the whole chip. A program only clears bits, as on the part.
SimDrive::Answer SimDrive::BridgeFlashCommand(const uint8_t* cdb, uint8_t* data, uint32_t length) {
    if (bridgeFlash_.empty()) {
        // Filled with zeros, not FFh: since a program only clears bits, new data takes hold only
        // after a chip erase. The configuration bytes run from C0h to FFh.
        bridgeFlash_.assign(kBridgeFlash, 0);
        for (size_t i = 0; i < 64; ++i)
            bridgeFlash_[kBridgeConfig + i] = static_cast<uint8_t>(0xC0 + i);
    }
    if (cdb[0] == 0xE4 || cdb[0] == 0xE5) {
        const size_t at = static_cast<size_t>(cdb[2]) << 8 | cdb[3];
        // Any start up to DFC0h is taken, aligned or not, as long as the 64 bytes end inside the
        // flash.
        if (cdb[4] != 0x40 || length != 64 || !data || at + 64 > kBridgeFlash) return kRejected;
        if (cdb[0] == 0xE4) {
            std::memcpy(data, bridgeFlash_.data() + at, 64);
            return kDone;
        }
        // Pieces count in 64-byte steps, so a program at DF00h is piece 892.
        if (static_cast<int>(at / 64) == config_.legacy.testerFailPiece) {
            Log("rejected: the bench fails this flash piece");
            return kRejected;
        }
        // A stored F0h programmed with 3Ch becomes 30h.
        for (size_t i = 0; i < 64; ++i) bridgeFlash_[at + i] &= data[i];
        return kDone;
    }
    if (cdb[0] != 0xF3) return kNotMine;
    if (cdb[1] == 0x09 && cdb[2] == 0xC7) {
        // This takes the configuration bytes too, and they do not come back by themselves, as the
        // fill above runs only on an empty buffer.
        std::fill(bridgeFlash_.begin(), bridgeFlash_.end(), 0xFF);
        Log("bridge flash chip erase");
    }
    if (data && length && cdb[1] != 0x02 && cdb[1] != 0x04) std::memset(data, 0, length);
    return kDone;
}

// Returns a copy made under the lock, so the caller must not already hold lock_. It can be empty
// before a board command has sized the buffer.
std::vector<uint8_t> SimDrive::BoardEeprom() const {
    std::lock_guard<std::mutex> g(lock_);
    return boardEeprom_;
}

std::vector<uint8_t> SimDrive::BoardSd() const {
    std::lock_guard<std::mutex> g(lock_);
    return boardSd_;
}

std::vector<uint8_t> SimDrive::BridgeFlash() const {
    std::lock_guard<std::mutex> g(lock_);
    return bridgeFlash_;
}

int SimDrive::PortPowerOffs() const {
    std::lock_guard<std::mutex> g(lock_);
    return portPowerOffs_;
}

}  // namespace sim
