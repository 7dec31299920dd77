// The reads of the SSD Information dialog on the simulated drive: the IO setting page, page 2
// of an information block (the parameter image at its start, the pretest header at 2640), the
// die count of the flash information, the identity text of ISP page 0 and the test board's
// date and version pages.
#include "sim/sim_ssd_info.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sstream>

#include "platform/profile.h"
#include "sim/sim_drive.h"

namespace sim {

namespace {

constexpr int kInfoPage = 2;
constexpr uint32_t kPretestHeaderAt = 2640, kPretestHeaderBytes = 320;
constexpr uint8_t kSystemReadMode = 0x11;
constexpr uint32_t kIspVersionAt = 8, kFlashNameAt = 704, kFlashNameBytes = 64;

bool Empty(const uint8_t* p, uint32_t n) {
    return std::all_of(p, p + n, [](uint8_t b) { return b == 0; });
}

bool InfoBlock(int block) {
    return block == kIspCopyBlockNumbers[0] || block == kIspCopyBlockNumbers[1];
}

}  // namespace

bool ParseSsdInfoKeys(const std::string& f, const std::string& sec, DriveConfig* c,
                      std::string* error) {
    SsdInfoConfig& s = c->ssdInfo;
    const char* section = sec.c_str();
    s.chipVersion = mp::ProfileInt(f, section, "CHIPVERSION", s.chipVersion) & 0xFF;
    const std::string io = mp::ProfileString(f, section, "IOSETTING", "");
    if (io == "ECHO" || io == "echo") {
        s.ioEcho = true;
    } else if (!io.empty()) {
        std::istringstream in(io);
        std::string word;
        int n = 0;
        for (; n < 9 && in >> word; ++n) {
            char* end = nullptr;
            const unsigned long v = std::strtoul(word.c_str(), &end, 16);
            if (*end || v > 0xFFFF || n == 8) {
                n = -1;
                break;
            }
            s.ioWords[n] = static_cast<uint16_t>(v);
        }
        if (n != 8) {
            *error = sec + ": IOSETTING needs ECHO or eight hexadecimal words";
            return false;
        }
    }
    s.ispVersion = mp::ProfileString(f, section, "ISPVERSION", s.ispVersion.c_str());
    const std::string date = mp::ProfileString(f, section, "BOARDDATE", "");
    if (!date.empty()) {
        char* end = nullptr;
        const unsigned long year = std::strtoul(date.c_str(), &end, 10);
        if (*end != '/' || year > 255 || std::strlen(end + 1) != 4) {
            *error = sec + ": BOARDDATE needs <year byte>/<4 characters>";
            return false;
        }
        s.boardYear = static_cast<uint8_t>(year);
        s.boardDate = end + 1;
    }
    s.boardVersion = mp::ProfileString(f, section, "BOARDVERSION", s.boardVersion.c_str());
    return true;
}

void SimDrive::SsdInfoReply(uint8_t* r) const {
    const int dies = config_.ces * config_.channels;
    r[638] = static_cast<uint8_t>(dies >> 8);
    r[639] = static_cast<uint8_t>(dies);
}

void SimDrive::SsdInfoCidPage(uint8_t* data, uint32_t length) const {
    // What the stored ISP's CID block leaves empty: its version and the flash part name.
    const std::string& v = config_.ssdInfo.ispVersion;
    if (length >= kIspVersionAt + 8 && Empty(data + kIspVersionAt, 8))
        std::memcpy(data + kIspVersionAt, v.data(), std::min<size_t>(v.size(), 8));
    const std::string& name = config_.flashName;
    if (length >= kFlashNameAt + kFlashNameBytes && Empty(data + kFlashNameAt, kFlashNameBytes))
        std::memcpy(data + kFlashNameAt, name.data(),
                    std::min<size_t>(name.size(), kFlashNameBytes));
}

SimDrive::Answer SimDrive::SsdInfoCommand(uint8_t sub, uint8_t* data, uint32_t length) const {
    if (sub == 0xC4) {
        if (config_.ssdInfo.ioEcho) {
            std::memcpy(data, block_, std::min<uint32_t>(length, 16));
            return kDone;
        }
        for (int w = 0; w < 8 && static_cast<uint32_t>(2 * w + 1) < length; ++w) {
            data[2 * w] = static_cast<uint8_t>(config_.ssdInfo.ioWords[w]);
            data[2 * w + 1] = static_cast<uint8_t>(config_.ssdInfo.ioWords[w] >> 8);
        }
        return kDone;
    }
    // Page 2 of an information block, by the system read (F0 12) or the flash page read
    // (F0 0A, page in byte 4), both in read mode 11h.
    int block = -1, page = -1;
    if (sub == 0x12 && block_[8] == kSystemReadMode) {
        block = block_[2] << 8 | block_[3];
        page = block_[9] << 8 | block_[10];
    } else if (sub == 0x0A && block_[8] == kSystemReadMode) {
        block = block_[2] << 8 | block_[3];
        page = block_[7] << 8 | block_[4];
    }
    if (!ispStored_ || !InfoBlock(block) || page != kInfoPage) return kNotMine;
    InfoPageImage(data, length);
    return kDone;
}

void SimDrive::InfoPageImage(uint8_t* data, uint32_t length) const {
    if (!ispStored_) return;
    if (length >= 512) {
        std::memset(data, 0, 512);
        ParameterImage(data);
    }
    if (length > kPretestHeaderAt) {
        const size_t header = std::min<size_t>(length - kPretestHeaderAt, kPretestHeaderBytes);
        std::memset(data + kPretestHeaderAt, 0, header);
        std::memcpy(data + kPretestHeaderAt, mpArea_.data(), std::min(header, mpArea_.size()));
    }
}

SimDrive::Answer SimDrive::TesterVersionPage(const uint8_t* cdb, uint8_t* data, uint32_t length) {
    if (config_.attach != Attach::kBoard || cdb[0] != 0xF0 || (cdb[1] != 0xFA && cdb[1] != 0x04))
        return kNotMine;
    // Raw 16-byte blocks: F0 FA 01 or F0 04, byte 11 = 01h, the rest zero, 512 bytes in.
    uint8_t expect[16] = {0xF0, cdb[1], static_cast<uint8_t>(cdb[1] == 0xFA ? 1 : 0)};
    expect[11] = 1;
    if (length != 512 || std::memcmp(cdb, expect, 16) != 0) {
        Log("rejected: tester version page with another layout");
        return kRejected;
    }
    const SsdInfoConfig& s = config_.ssdInfo;
    if (cdb[1] == 0xFA) {
        data[11] = s.boardYear;
        std::memcpy(data + 12, s.boardDate.data(), std::min<size_t>(s.boardDate.size(), 4));
    } else {
        std::memcpy(data + 404, s.boardVersion.data(), std::min<size_t>(s.boardVersion.size(), 16));
    }
    return kDone;
}

}  // namespace sim
