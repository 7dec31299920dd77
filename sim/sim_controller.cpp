// The simulated controller: vendor-mode arming by the guard reads, command blocks and their
// data phases at the command LBA, the ATA-command variant, and the firmware stages with their
// transitions. It checks what it receives (block class and sector count against the data
// phase, the order of downloads and activations) and rejects what a real controller would.
#include <algorithm>
#include <cstdio>
#include <cstring>

#include "device/vendor_protocol.h"
#include "platform/clock.h"
#include "sim/sim_drive.h"

namespace sim {

namespace {

constexpr uint32_t kMpPackageAddress = 0x40040000;
constexpr uint32_t kIspAddress = 0x80000000;
constexpr uint32_t kChipVersionAddress = 0x5000000B;
// The controller's data RAM, the one area of device memory the station may write.
constexpr uint32_t kSramAddress = 0x00000000;
constexpr uint32_t kSramBytes = 512u << 10;
constexpr uint16_t kSuperBlockTable = kSystemTableBlock;
constexpr const uint16_t* kIspCopyBlocks = kIspCopyBlockNumbers;

// What a command expects of its data phase.
enum Length : uint8_t {
    kNone,    // no data (length 0)
    kSector,  // one sector, or none (the no-data forms of 2Ch)
    kOne,     // exactly 512
    kTwo,     // exactly 1024
    kAny,     // any multiple of 512 up to 65536, at least one sector
};
enum CountRule : uint8_t { kZero, kOneSector, kLength };

struct Spec {
    uint8_t cls, sub;
    Length length;
    CountRule count;
};

constexpr Spec kSpecs[] = {
    {0xF0, 0x04, kAny, kLength},    {0xF0, 0x06, kAny, kLength},    {0xF0, 0x0A, kAny, kLength},
    {0xF0, 0x0C, kOne, kOneSector}, {0xF0, 0x0D, kOne, kOneSector}, {0xF0, 0x12, kAny, kLength},
    {0xF0, 0x19, kOne, kOneSector}, {0xF1, 0x19, kOne, kZero},      {0xF0, 0x1E, kAny, kLength},
    {0xF0, 0x20, kAny, kLength},    {0xF1, 0x27, kAny, kZero},      {0xF1, 0x28, kOne, kZero},
    {0xF0, 0x2A, kAny, kLength},    {0xF1, 0x2B, kAny, kLength},    {0xF0, 0x2C, kSector, kZero},
    {0xF1, 0x37, kTwo, kZero},      {0xF0, 0x3E, kOne, kOneSector}, {0xF0, 0x3F, kOne, kOneSector},
    {0xF0, 0x60, kOne, kZero},      {0xF0, 0x61, kOne, kZero},      {0xF1, 0x63, kOne, kZero},
    {0xF0, 0x64, kOne, kZero},      {0xF0, 0x66, kNone, kZero},     {0xF0, 0x6F, kOne, kZero},
    {0xF0, 0x70, kOne, kZero},      {0xF0, 0xBC, kAny, kLength},    {0xF0, 0xBD, kAny, kLength},
    {0xF0, 0xBE, kAny, kLength},    {0xF0, 0xBF, kAny, kLength},    {0xF0, 0xC1, kOne, kOneSector},
    {0xF0, 0xC2, kOne, kOneSector}, {0xF0, 0xC3, kOne, kOneSector}, {0xF0, 0xC4, kAny, kLength},
    {0xF1, 0xCC, kOne, kZero},      {0xF0, 0xCD, kOne, kZero},      {0xF0, 0xDE, kAny, kLength},
    {0xF0, 0xDF, kAny, kLength},    {0xF0, 0xF0, kOne, kOneSector}, {0xF1, 0xF1, kAny, kLength},
    {0xF0, 0x32, kAny, kLength},    {0xF0, 0x33, kAny, kLength},    {0xF1, 0x11, kAny, kZero},
    {0xF1, 0x6B, kOne, kZero},      {0xF0, 0x26, kOne, kOneSector}, {0xF1, 0x10, kOne, kOneSector},
    {0xF0, 0x4A, kAny, kLength},
};

const Spec* FindSpec(uint8_t cls, uint8_t sub) {
    for (const auto& s : kSpecs)
        if (s.cls == cls && s.sub == sub) return &s;
    return nullptr;
}

bool LengthFits(Length rule, uint32_t length) {
    switch (rule) {
        case kNone:
            return length == 0;
        case kSector:
            return length == 0 || length == 512;
        case kOne:
            return length == 512;
        case kTwo:
            return length == 1024;
        case kAny:
            return length >= 512 && length <= 65536 && length % 512 == 0;
    }
    return false;
}

uint32_t Le32(const uint8_t* p) { return p[0] | p[1] << 8 | p[2] << 16 | uint32_t(p[3]) << 24; }
uint32_t Be32(const uint8_t* p) { return uint32_t(p[0]) << 24 | p[1] << 16 | p[2] << 8 | p[3]; }

uint8_t PageCode(int pageKiB) {
    switch (pageKiB) {
        case 4:
            return 1;
        case 8:
            return 2;
        case 32:
            return 8;
        default:
            return 4;
    }
}

// The blocks of each plane of each die: the capacity in single-plane blocks and the spare pool
// beyond it, spread over the array, and never fewer than 1024.
int ArrayBlocks(const DriveConfig& c, uint64_t capacitySectors) {
    const uint64_t blockSectors = static_cast<uint64_t>(c.pageKiB) * 2 * c.pagesPerBlock;
    const uint64_t units = static_cast<uint64_t>(c.planes) * c.ces * c.channels;
    if (!blockSectors || !units) return 1024;
    const uint64_t needed = capacitySectors / blockSectors + kSparePoolBlocks;
    return static_cast<int>(std::clamp<uint64_t>((needed + units - 1) / units, 1024, 0xFFFF));
}

uint8_t BlockCode(int pagesPerBlock) {
    switch (pagesPerBlock) {
        case 128:
            return 0x10;
        case 256:
            return 0x20;
        case 192:
            return 0x40;
        case 258:
            return 0x80;
        default:
            return 0;  // 64, or 512 with byte 47 bit 7
    }
}

}  // namespace

uint8_t FlashPageByte(uint32_t block, uint32_t page, uint8_t position, uint32_t i) {
    uint32_t h = block * 0x9E3779B1u ^ page * 0x85EBCA77u ^ position * 0xC2B2AE3Du;
    h ^= h >> 15;
    h *= 0x2C1B3C6Du;
    h ^= h >> 12;
    return static_cast<uint8_t>((h ^ h >> 8 ^ h >> 16 ^ h >> 24) + i);
}

bool SimDrive::Vendor() const {
    return config_.index > 0 && config_.attach != Attach::kUsbDisk &&
           config_.attach != Attach::kLed;
}

int SimDrive::Stage() const {
    std::lock_guard<std::mutex> g(lock_);
    return stage_;
}

void SimDrive::SetStage(int stage) {
    std::lock_guard<std::mutex> g(lock_);
    stage_ = stage;
    dirty_ = true;
}

std::vector<uint8_t> SimDrive::SfrPage() const {
    std::lock_guard<std::mutex> g(lock_);
    std::vector<uint8_t> page(512);
    FillSfrPage(page.data());
    return page;
}

std::vector<uint8_t> SimDrive::WproRegisters() const {
    std::lock_guard<std::mutex> g(lock_);
    return wpro_;
}

void SimDrive::FillSfrPage(uint8_t* out512) const {
    // The register page at 5000_0000h: a fixed pattern with the chip version in its register.
    for (int i = 0; i < 512; ++i) out512[i] = static_cast<uint8_t>(i * 13 + 0x5A);
    out512[kChipVersionAddress & 0x1FF] = static_cast<uint8_t>(config_.ssdInfo.chipVersion);
}

std::vector<std::string> SimDrive::ControllerLog() const {
    std::lock_guard<std::mutex> g(lock_);
    return std::vector<std::string>(log_.begin(), log_.end());
}

void SimDrive::Log(const std::string& line) {
    if (log_.size() >= 1024) log_.pop_front();
    log_.push_back(line);
}

void SimDrive::BuildFlashInfoReply(uint8_t* reply) const {
    std::lock_guard<std::mutex> g(lock_);
    FillReply(reply);
}

void SimDrive::FillReply(uint8_t* r) const {
    std::memset(r, 0, 1024);
    const DriveConfig& c = config_;
    const bool isp = stage_ == 2 || stage_ == 4;
    // Sectors of one page over all planes, as the result pages check it against planes x page
    // size; ROM code knows no page.
    r[3] = stage_ == 0 ? 0 : static_cast<uint8_t>(c.pageKiB * 2 * c.planes);
    r[4] = static_cast<uint8_t>(stage_);
    r[11] = static_cast<uint8_t>(((c.ces - 1) & 7) << 3 | ((c.channels - 1) & 7));
    const uint64_t cap = ReportedCapacity();
    const int blocks =
        c.flashBlocks >= 0 ? c.flashBlocks : ArrayBlocks(c, std::max(cap, c.capacity));
    r[16] = static_cast<uint8_t>(blocks >> 8);
    r[17] = static_cast<uint8_t>(blocks);
    r[20] = (cap >> 24) & 0xFF;
    r[21] = (cap >> 16) & 0xFF;
    r[22] = (cap >> 8) & 0xFF;
    r[23] = cap & 0xFF;
    r[24] = (cap >> 32) & 0xFF;
    std::memcpy(r + 32, c.flashId, 6);
    r[42] = c.cell == 'T' ? 0x80 : c.cell == 'M' ? 0x40 : 0;
    r[43] = static_cast<uint8_t>(PageCode(c.pageKiB) | BlockCode(c.pagesPerBlock));
    r[45] = static_cast<uint8_t>(((c.planes - 1) & 7) << 5);
    if (c.pagesPerBlock == 512) r[47] |= 0x80;
    for (int ce = 0; ce < c.ces && ce < 8; ++ce)
        for (int ch = 0; ch < c.channels && ch < 4; ++ch) {
            std::memcpy(r + 48 + ce * 32 + ch * 8, c.flashId, 6);
            r[704 + ce * 4 + ch] = 1;
        }
    r[480] = psidStatus_ ? psidStatus_ : signedStatus_;
    if (ispStored_) {
        // Information block copies, and the ISP block copies that were stored.
        r[9] = static_cast<uint8_t>(0x03 | (ispCopies_ & 3) << 2 | (isp ? 0x80 : 0));
        for (int i = 0; i < 4; ++i) {
            r[560 + 2 * i] = static_cast<uint8_t>(kIspCopyBlocks[i] >> 8);
            r[561 + 2 * i] = static_cast<uint8_t>(kIspCopyBlocks[i]);
        }
    }
    if (isp) r[9] |= 0x80;  // the info and ISP blocks are in use while the ISP runs
    r[571] = static_cast<uint8_t>(c.lastSystemBlock);
    const int spare = std::max(0, kSparePoolBlocks - c.badBlocks);
    r[608] = static_cast<uint8_t>(spare >> 8);
    r[609] = static_cast<uint8_t>(spare);
    r[610] = r[608];
    r[611] = r[609];
    if (isp) std::memcpy(r + vendor::kReplyModelOffset, vendor::kSignatureOwn, 6);
    ApplyPretestToReply(c, pretestDone_, flashReset_, r);
    FlashToolsReply(r);
    DetailReply(r);
    RdtReply(r);
    QcGeometryReply(r);
    DiagnosisReply(r);
    RestoreReply(r);
    SsdInfoReply(r);
    PeTestReply(r);
    ApplyPageChanges(PageChange::kFlashInfo, r, 1024);
}

void SimDrive::ParameterImage(uint8_t* data) const {
    // All bad blocks at 54, the original ones at 70.
    const int bad = config_.badBlocks;
    const int all = bad + config_.side.runtimeBad;
    data[54] = all & 0xFF;
    data[55] = (all >> 8) & 0xFF;
    data[70] = bad & 0xFF;
    data[71] = (bad >> 8) & 0xFF;
    data[32] = kSuperBlockTable & 0xFF;
    data[33] = kSuperBlockTable >> 8;
    data[129] = 1;
    RdtParameterPage(data);
    QcCapacityParameter(data);
    FlashToolsParameterPage(data);
    SystemParameterPage(data);
    DiagnosisParameterPage(data);
    DetailParameterPage(data);
}

bool SimDrive::ReturnDue(uint64_t nowMs) {
    uint64_t due = returnAtMs_.load();
    if (due == 0 || nowMs < due) return false;
    return returnAtMs_.compare_exchange_strong(due, 0);
}

bool SimDrive::ControllerTestUnitReady() {
    if (notReadyTries_ > 0) {
        --notReadyTries_;
        return false;
    }
    away_ = false;
    return true;
}

void SimDrive::Reset(int stage) {
    ApplyIdentityUpdate();
    stage_ = stage;
    armStep_ = 0;
    armed_ = false;
    haveBlock_ = false;
    moveBytes_ = 0;
    moveStart_ = moveNext_ = 0;
    notReadyTries_ = config_.resetAwayTries;
    sram_.clear();  // the data RAM does not survive a restart
    dirty_ = true;
}

SimDrive::Answer SimDrive::ControllerRead(uint64_t lba, uint32_t count, uint8_t* out) {
    if (!Vendor() || config_.neverArms) return kNotMine;
    if (RestoreCheckReadFails(lba, count)) return kRejected;
    if (away_ && legacyCheckRead_ && lba == vendor::kCommandLba && count == 1) {
        // The older controller's reset answers the check read that closes its command first.
        legacyCheckRead_ = false;
        return kNotMine;
    }
    if (AwayAfterReset()) return kRejected;  // still restarting after a reset
    if (haveBlock_ && !Legacy() && count == 1 && lba == vendor::kGuardLba[0]) {
        // A block waits for its data phase: a second sequence arming now would take the first
        // one's reply as its own.
        Log("rejected: another sequence inside a data phase");
        return kRejected;
    }
    armed_ = false;
    if (lba == vendor::kCommandLba) {
        if (haveBlock_) return Execute(out, count * 512, false) ? kDone : kRejected;
        if (armStep_ == 4 && count == 1) {
            // Armed: the command sector shows the controller's model name.
            armStep_ = 0;
            armed_ = true;
            std::memset(out, 0, 512);
            const std::string& sig = config_.wrongSignature ? "TY9999" : config_.signature;
            std::memcpy(out + vendor::kSignatureOffset, sig.data(),
                        std::min<size_t>(sig.size(), 8));
            // The stage follows a 6-character name; an 8-character name's revision sits there.
            if (sig.size() == 6) out[52] = static_cast<uint8_t>(stage_);
            return kDone;
        }
        armStep_ = 0;
        return kNotMine;
    }
    if (count == 1 && armStep_ < 4 && lba == vendor::kGuardLba[armStep_])
        ++armStep_;
    else
        armStep_ = count == 1 && lba == vendor::kGuardLba[0] ? 1 : 0;
    return kNotMine;
}

SimDrive::Answer SimDrive::ControllerWrite(uint64_t lba, uint32_t count, const uint8_t* data) {
    if (!Vendor()) return kNotMine;
    if (AwayAfterReset()) return kRejected;
    armStep_ = 0;
    const bool wasArmed = armed_;
    armed_ = false;
    if (lba != vendor::kCommandLba) return kNotMine;
    if (haveBlock_)
        return Execute(const_cast<uint8_t*>(data), count * 512, true) ? kDone : kRejected;
    if (!wasArmed || count != 1 || config_.storesAsData) return kNotMine;
    std::memcpy(block_, data, 512);
    haveBlock_ = true;
    return kDone;
}

bool SimDrive::ControllerAtaVendor(const uint8_t* regs, mp::DataDirection dir, uint8_t* data,
                                   uint32_t length) {
    if (!Vendor()) return false;
    // Maintenance commands of the Clear SMART tool.
    if (regs[6] == vendor::kAtaMaintOpcode) return MaintenanceCommand(regs, dir, data, length);
    if (regs[6] != vendor::kAtaVendorOpcode || regs[2] != vendor::kAtaLbaLow ||
        regs[3] != vendor::kAtaLbaMid || regs[4] != vendor::kAtaLbaHigh ||
        regs[5] != vendor::kAtaDevice)
        return false;
    if (regs[0] == vendor::kAtaCommandFeatures) {
        if (regs[1] != 1 || dir != mp::DataDirection::kOut || length != 512) return false;
        if (haveBlock_) {
            Log("rejected: command block inside another sequence's data phase");
            return false;
        }
        std::memcpy(block_, data, 512);
        haveBlock_ = true;
        return true;
    }
    // A data phase names its sub-command and sector count.
    if (!haveBlock_ || regs[0] != block_[1] || regs[1] != static_cast<uint8_t>(length / 512)) {
        Log("ATA data phase without a matching command block");
        haveBlock_ = false;
        return false;
    }
    if (!Execute(data, length, dir == mp::DataDirection::kOut)) return false;
    // A vendor ATA command leaves vendor mode armed: the next read of the command LBA shows
    // the controller's signature without the guard reads (the signed-mode scan reads it so).
    armStep_ = 4;
    return true;
}

bool SimDrive::Execute(uint8_t* data, uint32_t length, bool dataOut) {
    if (Legacy()) return LegacyExecute(data, length, dataOut);
    haveBlock_ = false;
    const uint8_t cls = block_[0], sub = block_[1];
    char line[96];
    std::snprintf(line, sizeof(line), "%02X %02X len=%u stage=%d", cls, sub, length, stage_);
    Log(line);
    ++executed_[uint16_t(cls << 8 | sub)];
    if (const Answer a = RestoreCommand(data, length, dataOut); a != kNotMine) return a == kDone;
    if (const Answer a = FlashArrayCommand(data, length, dataOut); a != kNotMine) return a == kDone;
    const Spec* spec = FindSpec(cls, sub);
    if (!spec) {
        Log("rejected: unknown command");
        return false;
    }
    if (Refuses(sub)) {
        Log("rejected: the bench refuses this command");
        return false;
    }
    // The class names the direction; byte 11 the sector count of the data phase.
    const bool classOut = cls == vendor::kClassWrite;
    const uint8_t expectCount = spec->count == kZero        ? 0
                                : spec->count == kOneSector ? 1
                                                            : static_cast<uint8_t>(length / 512);
    if ((length && classOut != dataOut) || !LengthFits(spec->length, length) ||
        block_[11] != expectCount) {
        Log("rejected: data phase does not match the block");
        return false;
    }
    return dataOut ? ExecuteOut(data, length) : ExecuteIn(data, length);
}

bool SimDrive::Activate(uint32_t address) {
    if (moveBytes_ == 0 || moveStart_ != address) {
        Log("rejected: nothing moved to the start address");
        return false;
    }
    return true;
}

bool SimDrive::ExecuteOut(const uint8_t* data, uint32_t length) {
    const uint8_t sub = block_[1];
    if (const Answer a = ResultPageWrite(data, length); a != kNotMine) return a == kDone;
    switch (sub) {
        case 0x19:
        case 0xCC:
        case 0x37:
            return IdentityWrite(sub, data, length);
        case 0x27:
            return MoveCode(Le32(block_ + 6), data, length);
        case 0x28:  // start the Shim
            return StartShim(Le32(block_ + 6));
        case 0x63:
            return EfuseCommand(sub, data);
        case 0x2B: {
            // Address high byte first, the bytes to write less one in 6-7 (high byte first).
            const uint32_t bytes = (uint32_t(block_[6]) << 8 | block_[7]) + 1;
            return WriteMemory(Be32(block_ + 2), data, std::min(bytes, length));
        }
        case 0xF1:
            vendorArea_.assign(data, data + length);
            return true;
        case 0x10:  // the write-protect registers
            wpro_.assign(data, data + length);
            return true;
        default:
            Log("rejected: write sub-command without a handler");
            return false;
    }
}

bool SimDrive::WriteMemory(uint32_t address, const uint8_t* data, uint32_t length) {
    if (address < kSramAddress || address - kSramAddress > kSramBytes - length) {
        Log("rejected: device memory write outside the data RAM");
        return false;
    }
    if (sram_.empty()) sram_.assign(kSramBytes, 0);
    std::memcpy(sram_.data() + (address - kSramAddress), data, length);
    return true;
}

void SimDrive::ReadMemory(uint32_t address, uint8_t* data, uint32_t length) const {
    if (address == kChipVersionAddress) data[0] = static_cast<uint8_t>(config_.ssdInfo.chipVersion);
    if (pretestDone_) ReadBadPlaneMap(config_, address, data, length);
    DetailMemory(address, data, length);
    if (sram_.empty() || address < kSramAddress || address - kSramAddress >= kSramBytes) return;
    const uint32_t offset = address - kSramAddress;
    std::memcpy(data, sram_.data() + offset, std::min(length, kSramBytes - offset));
}

bool SimDrive::FlashPage(uint8_t* data, uint32_t length) {
    // Block big-endian in bytes 2-3, page in 4 (low) and 7 (high), the plane in the read mode's
    // top bits, channel and CE packed in byte 10; a page carries its data (at most the page of
    // every plane, the sectors per page of the flash information) and one sector of spare.
    const uint32_t block = block_[2] << 8 | block_[3];
    const uint32_t page = block_[7] << 8 | block_[4];
    const int channel = block_[10] & 7, ce = block_[10] >> 3 & 7, plane = block_[8] >> 6;
    if (channel >= config_.channels || ce >= config_.ces || plane >= config_.planes ||
        page >= static_cast<uint32_t>(config_.pagesPerBlock) ||
        length > static_cast<uint32_t>(config_.pageKiB * config_.planes) * 1024 + 512) {
        Log("rejected: flash page outside the flash array");
        return false;
    }
    const uint8_t position = static_cast<uint8_t>((block_[10] & 0x3F) | plane << 6);
    for (uint32_t i = 0; i < length; ++i) data[i] = FlashPageByte(block, page, position, i);
    return true;
}

bool SimDrive::ExecuteIn(uint8_t* data, uint32_t length) {
    const uint8_t sub = block_[1];
    if (data && length) std::memset(data, 0, length);
    if (const Answer a = PeTestCommand(sub, data, length); a != kNotMine) return a == kDone;
    if (const Answer a = DiagnosisCommand(sub, data, length); a != kNotMine) return a == kDone;
    if (const Answer a = ResultPageRead(sub, data, length); a != kNotMine) return a == kDone;
    if (const Answer a = AssemblyRead(sub, data, length); a != kNotMine) return a == kDone;
    if (const Answer a = DetailRead(sub, data, length); a != kNotMine) return a == kDone;
    if (const Answer a = SsdInfoCommand(sub, data, length); a != kNotMine) return a == kDone;
    if (const Answer a = RdtCommand(sub, data, length); a != kNotMine) return a == kDone;
    if (const Answer a = EngineeringRead(data, length); a != kNotMine) return a == kDone;
    switch (sub) {
        case 0x20: {
            if (flashIdRefused_ < config_.flashIdFails) {
                ++flashIdRefused_;
                Log("rejected: flash information read (bench fault)");
                return false;
            }
            uint8_t reply[1024];
            FillReply(reply);
            std::memcpy(data, reply, std::min<uint32_t>(length, 1024));
            return true;
        }
        case 0x04:
            ParameterImage(data);
            return true;
        case 0x12: {  // ISP block pages: the super-block bad table marks the bad blocks
            const int block = block_[2] << 8 | block_[3];
            if (block == kSuperBlockTable)
                for (int i = 0; i < config_.badBlocks && i < 69 * 8; ++i)
                    data[i / 8] |= static_cast<uint8_t>(1 << (i % 8));
            // Page 0 of each ISP copy holds the stored ISP's CID block; page 2 of the table
            // block the MP parameter area.
            SystemBlockPage(block, block_[9] << 8 | block_[10], data, length);
            MaintenancePage(block, block_[9] << 8 | block_[10], data, length);
            return true;
        }
        case 0x0A:  // a flash page: a pattern of where it lies
            return FlashPage(data, length);
        case 0x19:
        case 0xCD:
        case 0x3F:
            return IdentityRead(sub, data);
        case 0x3E: {  // SMART: only SMART READ DATA (D0h) is answered
            if (block_[3] != 0xD0) {
                Log("rejected: SMART sub-command other than READ DATA");
                return false;
            }
            FillSmartDataPage(config_.smart.empty() ? DefaultSmartTable() : config_.smart, data);
            return true;
        }
        case 0x2A:
            ReadMemory(Be32(block_ + 2), data, length);
            return true;
        case 0xC2:  // hard reset of the flash; the controller reads the IDs again
            flashReset_ = true;
            return true;
        case 0xC1:
            data[0] = ispCopies_;
            return true;
        case 0x2C:
            if (block_[2] == 1) {
                if (config_.ignoresForce) {
                    Log("force ROM code ignored");
                    return true;
                }
                Log("force ROM code");
                Reset(0);
            } else {
                // The drive goes away and comes back running the stored ISP (ROM code when
                // none was stored, or when the ISP fails to come up).
                Log("reset CPU");
                Reset(ispStored_ && config_.stageFail != "ISP" ? config_.ispVariant : 0);
                away_ = true;
                resetAtMs_ = mp::TickMs();
                if (!config_.resetReturn.empty()) {
                    // The device leaves the system; the bench brings back what comes in its
                    // place once the reset's time has passed.
                    Log("reset CPU: the device leaves, " + config_.resetReturn);
                    ++powerLosses_;
                    present_ = false;
                    returnAtMs_ = resetAtMs_ + std::max<uint64_t>(config_.resetAwayMs, 1);
                }
            }
            return true;
        case 0x60: {  // start downloaded code
            const uint32_t address = Le32(block_ + 6);
            if (address == kMpPackageAddress && stage_ == 3) return StartMpPackage(address);
            // The MP package writes the ISP copies.
            if (address == kIspAddress && stage_ == 1) return StartIsp(address);
            Log("rejected: start in the wrong stage or at the wrong address");
            return false;
        }
        case 0x66:  // signed starts
            return StartSigned(Le32(block_ + 6));
        case 0x61:  // the pretest scans the flash
            if (stage_ != 1) return false;
            RunPretestScan(config_);
            pretestDone_ = true;
            dirty_ = true;
            return true;
        case 0x64:
        case 0x6F:
            return EfuseCommand(sub, nullptr);
        case 0x0C:
            return EraseSystemBlock(static_cast<uint16_t>(block_[2] << 8 | block_[3]));
        case 0x0D:
            return ClearSmartValue(block_[2]);
        case 0x26:
            FillSfrPage(data);
            return true;
        case 0xF0:  // the vendor area F1 F1 wrote
            if (!vendorArea_.empty())
                std::memcpy(data, vendorArea_.data(), std::min<size_t>(length, vendorArea_.size()));
            return true;
        case 0x06:
            EraseCountList(data, length);
            return true;
        case 0x70:
        case 0xBC:
        case 0xBD:
        case 0xBE:
        case 0xBF:
        case 0xC3:
            return true;  // reads whose content the station only stores or shows: zeros
        default:
            Log("rejected: read sub-command without a handler");
            return false;
    }
}

}  // namespace sim
