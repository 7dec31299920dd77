// The information pages' records on a simulated drive: the LTS record, the training record on
// page 2 of the info block, and the PHY register file behind the register window.
#include "sim/sim_result_pages.h"

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <sstream>

#include "platform/profile.h"
#include "sim/sim_drive.h"

namespace sim {

namespace {

constexpr uint32_t kLtsRecordBytes = 1024;
constexpr uint32_t kTrainingOffset = 2304;
constexpr uint8_t kTrainingReadMode = 0x11;
constexpr uint32_t kControlOffset = 0x6A, kDataOffset = 0x68;

uint32_t Be32(const uint8_t* p) { return uint32_t(p[0]) << 24 | p[1] << 16 | p[2] << 8 | p[3]; }
bool InWindow(uint32_t address) {
    // The unsigned subtraction wraps an address below the base to a huge number, so one comparison
    // tests both ends of the window.
    return address - PhyRegisterFile::kBase < PhyRegisterFile::kBytes;
}

bool ParseHexWord(const std::string& text, uint16_t* out) {
    if (text.empty() || text.size() > 4) return false;
    char* end = nullptr;
    const unsigned long v = std::strtoul(text.c_str(), &end, 16);
    if (*end) return false;
    *out = static_cast<uint16_t>(v);
    return true;
}

}  // namespace

bool ParseResultPageKeys(const std::string& f, const std::string& sec, DriveConfig* c,
                         std::string* error) {
    const char* s = sec.c_str();
    ResultPagesConfig& r = c->resultPages;
    const std::string lts = mp::ProfileString(f, s, "LTS", "");
    if (!lts.empty()) {
        std::istringstream in(lts);
        int result = 0;
        long long tenths = 0;
        std::string flag;
        // The third word may be absent; anything but NOSIG is refused. "1 36000 NOSIG" keeps
        // result 1 and a run time of 3600 seconds without the signature. tenths is wider than 32
        // bits so that a value outside the 32-bit range is refused, not cut.
        if (!(in >> result >> tenths) || result < 0 || result > 0xFF || tenths < INT32_MIN ||
            tenths > INT32_MAX || ((in >> flag) && flag != "NOSIG")) {
            *error = "[" + sec + "] LTS: <result byte> <run time in tenths> [NOSIG]";
            return false;
        }
        r.ltsKept = true;
        r.ltsResult = static_cast<uint8_t>(result);
        r.ltsTenths = static_cast<int32_t>(tenths);
        r.ltsSignature = flag != "NOSIG";
    }
    const std::string training = mp::ProfileString(f, s, "TRAINING", "");
    if (!training.empty()) {
        std::istringstream in(training);
        std::string byte;
        r.training.clear();
        uint16_t v = 0;
        while (in >> byte) {
            // A bad word ends the loop early, so the count falls short: a fault in the fifth byte
            // leaves four entries, and the check for 32 refuses the key.
            if (byte.size() > 2 || !ParseHexWord(byte, &v)) break;
            r.training.push_back(static_cast<uint8_t>(v));
        }
        if (r.training.size() != 32 || in >> byte) {
            *error = "[" + sec + "] TRAINING: 32 hexadecimal bytes";
            return false;
        }
    }
    std::istringstream regs(mp::ProfileString(f, s, "PHYREGS", ""));
    for (std::string pair; regs >> pair;) {
        const size_t eq = pair.find('=');
        uint16_t reg = 0, value = 0;
        if (eq == std::string::npos || !ParseHexWord(pair.substr(0, eq), &reg) ||
            !ParseHexWord(pair.substr(eq + 1), &value)) {
            *error = "[" + sec + "] PHYREGS: <register>=<value> in hexadecimal";
            return false;
        }
        r.phyRegisters[reg] = value;
    }
    r.windowFail = std::max(0, mp::ProfileInt(f, s, "PHYFAIL", 0));
    return true;
}

std::vector<PhyAccess> SimDrive::PhyLog() const {
    std::lock_guard<std::mutex> g(lock_);
    return phy_.log;
}

uint16_t SimDrive::PhyRegister(uint16_t reg) const {
    std::lock_guard<std::mutex> g(lock_);
    // The bench's presets move into phy_.registers with the first window command; until then they
    // are looked up in the configuration.
    if (phy_.window.empty()) {
        const auto& preset = config_.resultPages.phyRegisters;
        const auto it = preset.find(reg);
        return it == preset.end() ? 0 : it->second;
    }
    const auto it = phy_.registers.find(reg);
    return it == phy_.registers.end() ? 0 : it->second;
}

// Has to run before either handler touches phy_.window, because the first call creates it and
// copies in the register presets. The count is compared for equality, so one command fails and
// those after it pass.
bool SimDrive::WindowCommandFails() {
    if (phy_.window.empty()) {
        phy_.window.assign(PhyRegisterFile::kBytes, 0);
        // The chip-version register (CHIPVERSION, 1: AB).
        phy_.window[0x0B] = static_cast<uint8_t>(config_.ssdInfo.chipVersion);
        phy_.registers = config_.resultPages.phyRegisters;
    }
    if (++phy_.windowCommands != config_.resultPages.windowFail) return false;
    Log("rejected: register window command (bench fault)");
    return true;
}

SimDrive::Answer SimDrive::ResultPageRead(uint8_t sub, uint8_t* data, uint32_t length) {
    const ResultPagesConfig& r = config_.resultPages;
    if (sub == 0xBE) {
        if (!r.ltsKept) return kDone;  // no record: zeros
        if (length >= kLtsRecordBytes) {
            data[0] = r.ltsResult;
            for (int i = 0; i < 4; ++i)
                data[4 + i] = static_cast<uint8_t>(static_cast<uint32_t>(r.ltsTenths) >> (8 * i));
            if (r.ltsSignature) std::memcpy(data + 12, "LTS", 3);
        }
        return kDone;
    }
    if (sub == 0x0A) {
        // Page 2 of the info block, read mode 11h, channel 0 and CE 0: the training record.
        uint8_t reply[1024];
        // The block number comes from the drive's own reply, so this check follows whatever the
        // reply tells the station.
        FillReply(reply);
        const uint32_t infoBlock = reply[560] << 8 | reply[561];
        if ((block_[2] << 8 | block_[3]) != static_cast<int>(infoBlock) || block_[4] != 2 ||
            block_[7] != 0 || block_[8] != kTrainingReadMode || block_[10] != 0)
            return kNotMine;
        // The layers go on in this order because a later one overwrites what it covers: flash
        // content, then the page's image, then the training bytes.
        for (uint32_t i = 0; i < length; ++i) data[i] = FlashPageByte(infoBlock, 2, 0, i);
        InfoPageImage(data, length);  // the parameter image and the pretest header
        // The record takes bytes 2304 to 2335, so a read of 2048 bytes ends before it. Without the
        // key it is the counting pattern 0 to 31.
        for (uint32_t i = 0; i < 32 && kTrainingOffset + i < length; ++i)
            data[kTrainingOffset + i] =
                r.training.size() == 32 ? r.training[i] : static_cast<uint8_t>(i);
        return kDone;
    }
    if (sub == 0x2A && InWindow(Be32(block_ + 2))) {
        if (WindowCommandFails()) return kRejected;
        const uint32_t offset = Be32(block_ + 2) - PhyRegisterFile::kBase;
        // A read across the end of the window is clipped; the rest of data is left as it was.
        std::memcpy(data, phy_.window.data() + offset,
                    std::min(length, PhyRegisterFile::kBytes - offset));
        return kDone;
    }
    return kNotMine;
}

SimDrive::Answer SimDrive::ResultPageWrite(const uint8_t* data, uint32_t length) {
    if (block_[1] != 0x2B) return kNotMine;
    const uint32_t address = Be32(block_ + 2);
    // Another layout (the address least significant first) names no window address and is
    // refused by the data RAM's own check.
    if (!InWindow(address)) return kNotMine;
    // Address most significant first, payload length minus one in 6-7, two sectors of data.
    const uint32_t offset = address - PhyRegisterFile::kBase;
    // A field of 0002h means 3 bytes. offset is inside the window, so the room left after it
    // cannot wrap below zero in the check that follows.
    const uint32_t payload = (block_[6] << 8 | block_[7]) + 1u;
    bool zeros = block_[8] == 0 && block_[9] == 0 && block_[10] == 0;
    for (int i = 12; i < 512; ++i) zeros = zeros && block_[i] == 0;
    if (!zeros || block_[11] != 2 || length != 1024 || payload > PhyRegisterFile::kBytes - offset) {
        Log("rejected: register window write in another layout");
        return kRejected;
    }
    // Comes after the layout checks, so a malformed write does not use up a place in the count of
    // the bench fault.
    if (WindowCommandFails()) return kRejected;
    std::memcpy(phy_.window.data() + offset, data, payload);
    // The write acts on the register file only when it covers the control byte: 3 bytes at 68h
    // bring data and control together, while 2 bytes there only store the data word.
    if (offset > kControlOffset || offset + payload <= kControlOffset) return kDone;
    uint8_t* w = phy_.window.data();
    const uint16_t word = static_cast<uint16_t>(w[kDataOffset] | w[kDataOffset + 1] << 8);
    // A register write takes 18h with the address, 14h with the data, then 11h. A read takes 18h,
    // then 12h, which puts the value into the data word for a later window read. Other control
    // values are stored in the window and do nothing.
    switch (w[kControlOffset]) {
        case 0x18:
            phy_.latchedAddress = word;
            break;
        case 0x14:
            phy_.latchedData = word;
            break;
        case 0x12: {
            // operator[] adds an unknown register with value 0, so reading one gives 0.
            const uint16_t value = phy_.registers[phy_.latchedAddress];
            w[kDataOffset] = static_cast<uint8_t>(value);
            w[kDataOffset + 1] = static_cast<uint8_t>(value >> 8);
            phy_.log.push_back({false, phy_.latchedAddress, value});
            break;
        }
        case 0x11:
            phy_.registers[phy_.latchedAddress] = phy_.latchedData;
            phy_.log.push_back({true, phy_.latchedAddress, phy_.latchedData});
            break;
        default:
            break;
    }
    return kDone;
}

}  // namespace sim
