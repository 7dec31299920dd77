// The test board's drive status and the assembly check's reads, as the side-page tools meet
// them. The board's identification query (F0 83 with bytes 6, 11 and 15 set) stays in
// BoardCommand; the status query names byte 11 only.
#include "sim/sim_side_tools.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <cstring>

#include "device/vendor_protocol.h"
#include "platform/profile.h"
#include "sim/sim_drive.h"

namespace sim {

namespace {

constexpr uint32_t kInfoPageBytes = 4608;
constexpr uint32_t kPretestHeaderOffset = 2558;
constexpr uint32_t kDdrPllByte = 91;
constexpr uint32_t kRdtInfoBytes = 2560;

bool IsGuardSector(uint64_t lba) {
    if (lba == vendor::kCommandLba) return true;
    for (uint32_t guard : vendor::kGuardLba)
        if (lba == guard) return true;
    return false;
}

}  // namespace

bool ParseSideToolKeys(const std::string& f, const std::string& sec, DriveConfig* c,
                       std::string* error) {
    const char* s = sec.c_str();
    SideToolConfig& side = c->side;
    std::string restart = mp::ProfileString(f, s, "BOARDRESTART", "");
    for (char& ch : restart) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
    if (restart == "ALWAYS") {
        side.boardRestart = SideToolConfig::kRestartAlways;
    } else if (restart == "ANSWERS") {
        side.boardRestart = SideToolConfig::kRestartAnswers;
    } else if (!restart.empty()) {
        char* end = nullptr;
        const long n = std::strtol(restart.c_str(), &end, 10);
        if (*end || n < 0) {
            *error = "[" + sec + "] BOARDRESTART: a cycle count, ALWAYS or ANSWERS";
            return false;
        }
        side.boardRestart = static_cast<int>(n);
    }
    const std::string ddr = mp::ProfileString(f, s, "DDRPLL", "");
    if (!ddr.empty()) {
        char* end = nullptr;
        const long code = std::strtol(ddr.c_str(), &end, 16);
        if (*end || code < 0 || code > 0xFF) {
            *error = "[" + sec + "] DDRPLL: one hexadecimal byte";
            return false;
        }
        side.ddrPllCode = static_cast<int>(code);
    }
    side.runtimeBad = std::max(0, mp::ProfileInt(f, s, "RUNTIMEBAD", 0));
    side.flashBlocks = mp::ProfileInt(f, s, "FLASHBLOCKS", 0);
    if (side.flashBlocks < 0 || side.flashBlocks > 0xFFFF) {
        *error = "[" + sec + "] FLASHBLOCKS: 0..65535";
        return false;
    }
    return true;
}

bool SimDrive::BoardAsksRestart() const {
    const int restart = config_.side.boardRestart;
    if (restart == SideToolConfig::kRestartAlways || restart == SideToolConfig::kRestartAnswers)
        return true;
    return restart > 0 && boardCycles_ < restart;
}

bool SimDrive::BoardStatusQuery(const uint8_t* cdb, uint8_t* data) const {
    if (config_.attach != Attach::kBoard || cdb[0] != 0xF0 || cdb[1] != 0x83) return false;
    if (cdb[11] != 1 || cdb[6] != 0 || cdb[15] != 0) return false;
    data[12] = BoardAsksRestart() ? 1 : 0;
    return true;
}

void SimDrive::BoardUnitCycle(uint8_t startStop) {
    if (config_.attach != Attach::kBoard) return;
    if (startStop == 0x02) {
        boardStopped_ = true;
    } else if (startStop == 0x00 && boardStopped_) {
        boardStopped_ = false;
        ++boardCycles_;
    }
}

bool SimDrive::BoardHoldsSector(uint64_t lba) const {
    return config_.side.boardRestart != SideToolConfig::kRestartAnswers && BoardAsksRestart() &&
           IsGuardSector(lba);
}

SimDrive::Answer SimDrive::AssemblyRead(uint8_t sub, uint8_t* data, uint32_t length) const {
    if (sub != 0x0A || (stage_ != 2 && stage_ != 4) || !ispStored_ || block_[8] != 0x11)
        return kNotMine;
    uint8_t reply[1024];
    FillReply(reply);
    const int block = block_[2] << 8 | block_[3];
    // The info page: the first information block's page with the pretest header.
    if (block == (reply[560] << 8 | reply[561]) && block_[4] == 1 && length == kInfoPageBytes) {
        uint8_t* header = data + kPretestHeaderOffset;
        RdtParameterPage(header);
        header[kDdrPllByte] = static_cast<uint8_t>(config_.side.ddrPllCode);
        QcPretestHeader(header);
        return kDone;
    }
    // The ISP buffer: the stored ISP's CID block (speed and NCQ options from byte 384), whose
    // first bytes carry the RDT information: the self-test firmware keeps its result header
    // there; the normal firmware leaves the text fields blank.
    if (block == (reply[564] << 8 | reply[565]) && block_[4] == 0 && length == kRdtInfoBytes) {
        const std::vector<uint8_t>& cid = CidBlockBytes();
        std::memcpy(data, cid.data(), std::min<size_t>(length, cid.size()));
        ApplyPageChanges(PageChange::kCidBlock, data, length);
        if (stage_ == 2) {
            std::memset(data, ' ', 16);
        } else {
            const std::vector<uint8_t> result = BuildRdtResult(config_.rdt, 64);
            std::memcpy(data, result.data(), result.size());
            std::memcpy(data + 12, "RDT", 3);
        }
        return kDone;
    }
    return kNotMine;
}

namespace {

// Sectors of one block row: channels x CEs x pages per block x sectors per page (the page of
// every plane, as the flash information's byte 3 gives it).
uint64_t BlockRowSectors(const DriveConfig& c) {
    return static_cast<uint64_t>(c.channels) * c.ces * c.pagesPerBlock * c.pageKiB * 2 * c.planes;
}

}  // namespace

void SimDrive::QcGeometryReply(uint8_t* r) const {
    const uint64_t unit = BlockRowSectors(config_);
    if (unit == 0) return;
    // The block value: the whole block rows of the capacity.
    const uint64_t value = std::min<uint64_t>(ReportedCapacity() / unit, 0xFFFF);
    r[18] = static_cast<uint8_t>(value >> 8);
    r[19] = static_cast<uint8_t>(value);
    // The block count only when the bench names one (the RDT report lists erase counts for it).
    if (config_.side.flashBlocks) {
        r[16] = static_cast<uint8_t>(config_.side.flashBlocks >> 8);
        r[17] = static_cast<uint8_t>(config_.side.flashBlocks);
    }
}

void SimDrive::QcCapacityParameter(uint8_t* p) const {
    const uint32_t cap = static_cast<uint32_t>(ReportedCapacity());
    for (int i = 0; i < 4; ++i) p[76 + i] = static_cast<uint8_t>(cap >> (8 * i));
}

void SimDrive::QcPretestHeader(uint8_t* h) const {
    const uint32_t cap = static_cast<uint32_t>(ReportedCapacity());
    for (int i = 0; i < 4; ++i) h[21 + i] = static_cast<uint8_t>(cap >> (24 - 8 * i));
    ApplyPageChanges(PageChange::kPretestHeader, h, 512);
}

}  // namespace sim
