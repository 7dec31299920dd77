// The simulated controller's firmware stages: what it checks of the code moved into its RAM
// before it starts a stage, and what each stage leaves behind. ROM code starts a Shim whose
// piece header names the start address; the Shim starts an MP package image whose section
// digests hold; the MP package stores both copies of an ISP image whose digests hold, and
// takes the drive's capacity and identity from the images; a reset then runs the stored ISP.
// The eFuse commands burn the downloaded key only in their order.
#include <openssl/sha.h>

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "sim/sim_drive.h"

namespace sim {

namespace {

constexpr size_t kRamBytes = 4u << 20;
// The firmware image format: head, section table, section layout records.
constexpr size_t kHeadBytes = 1024;
constexpr size_t kTableOffset = 656;
constexpr size_t kEntryBytes = 48;
constexpr int kEntries = 7;
constexpr uint32_t kTypeDramSet = 1, kTypeMpIsp = 2, kTypeCid = 4, kTypeIsp = 5;
constexpr uint32_t kUnused = 0xFFFFFFFF;
// Where the stages keep what the station patched into them.
constexpr size_t kMpAreaOffset = 32;         // MP parameter area in the MPISP section
constexpr size_t kIdentifyOffset = 0x20000;  // IDENTIFY block in the ISP section's image
constexpr int kEfuseBytes = 68;
constexpr size_t kMpAreaBytes = 992;    // option bytes and the flash record behind them
constexpr size_t kCidBlockBytes = 992;  // identity texts, option block and flash information

uint32_t Le32(const uint8_t* p) { return p[0] | p[1] << 8 | p[2] << 16 | uint32_t(p[3]) << 24; }

// Checks the head and every section digest of a firmware image; the types present go into
// *types (bit per type). False, with the reason, when the image is not whole.
bool CheckImage(const std::vector<uint8_t>& img, uint32_t* types, std::string* why) {
    *types = 0;
    if (img.size() < kHeadBytes) {
        *why = "image shorter than its head";
        return false;
    }
    for (int i = 0; i < kEntries; ++i) {
        const uint8_t* e = img.data() + kTableOffset + i * kEntryBytes;
        const uint32_t type = Le32(e);
        if (type == kUnused) break;
        const uint64_t off = Le32(e + 4);
        if (off + 8 > img.size()) {
            *why = "section outside the image";
            return false;
        }
        const uint64_t len = uint64_t(Le32(img.data() + off)) + Le32(img.data() + off + 4);
        if (off + len > img.size()) {
            *why = "section longer than the image";
            return false;
        }
        uint8_t digest[SHA256_DIGEST_LENGTH];
        SHA256(img.data() + off, len, digest);
        if (std::memcmp(digest, e + 16, sizeof digest) != 0) {
            *why = "section digest mismatch";
            return false;
        }
        if (type < 32) *types |= 1u << type;
    }
    return true;
}

// Offset of the first section of a type, or 0.
size_t SectionOffset(const std::vector<uint8_t>& img, uint32_t type) {
    for (int i = 0; i < kEntries; ++i) {
        const uint8_t* e = img.data() + kTableOffset + i * kEntryBytes;
        if (Le32(e) == kUnused) break;
        if (Le32(e) == type) return Le32(e + 4);
    }
    return 0;
}

void PutLe(uint8_t* p, uint64_t v, int n) {
    for (int i = 0; i < n; ++i) p[i] = static_cast<uint8_t>(v >> (8 * i));
}

}  // namespace

bool SimDrive::MoveCode(uint32_t address, const uint8_t* data, uint32_t length) {
    if (address != moveNext_ || moveBytes_ == 0) {
        moveStart_ = address;
        moveBytes_ = 0;
        ram_.clear();
    }
    if (ram_.size() + length > kRamBytes) {
        Log("rejected: code larger than the controller's RAM");
        return false;
    }
    ram_.insert(ram_.end(), data, data + length);
    moveBytes_ += length;
    moveNext_ = address + length;
    return true;
}

bool SimDrive::StartShim(uint32_t address) {
    if (stage_ != 0 || !Activate(address)) return false;
    // The Shim piece names its own load address and length in its header.
    if (ram_.size() < 32 || std::memcmp(ram_.data(), "MPFW", 4) != 0 ||
        Le32(ram_.data() + 16) != address || Le32(ram_.data() + 12) > ram_.size()) {
        Log("rejected: no Shim at the start address");
        return false;
    }
    moveBytes_ = 0;
    if (config_.stageFail == "SHIM") return true;  // started, but ROM code stays
    stage_ = 3;
    return true;
}

bool SimDrive::StartMpPackage(uint32_t address) {
    if (stage_ != 3 || !Activate(address)) return false;
    uint32_t types = 0;
    std::string why;
    if (!CheckImage(ram_, &types, &why) || !(types & (1u << kTypeMpIsp)) ||
        !(types & (1u << kTypeDramSet))) {
        Log("rejected: MP package " + (why.empty() ? std::string("sections missing") : why));
        return false;
    }
    // The parameter area carries the configured capacity when byte 1 bit 1 is set.
    const size_t area = SectionOffset(ram_, kTypeMpIsp) + kMpAreaOffset;
    CaptureMpArea(area);
    mpCapacity_ = 0;
    if (area + 13 <= ram_.size() && (ram_[area + 1] & 0x02)) {
        for (int i = 4; i >= 0; --i) mpCapacity_ = mpCapacity_ << 8 | ram_[area + 8 + i];
    }
    dramByte_ = -1;  // the DRAM configuration follows this package's parameter area
    moveBytes_ = 0;
    if (config_.stageFail == "MPISP") return true;
    stage_ = 1;
    dirty_ = true;
    return true;
}

bool SimDrive::StartIsp(uint32_t address) {
    if (stage_ != 1 || !Activate(address)) return false;
    uint32_t types = 0;
    std::string why;
    if (!CheckImage(ram_, &types, &why) || !(types & (1u << kTypeIsp)) ||
        !(types & (1u << kTypeCid))) {
        Log("rejected: ISP image " + (why.empty() ? std::string("sections missing") : why));
        return false;
    }
    const size_t isp = SectionOffset(ram_, kTypeIsp);
    const size_t identify = isp + Le32(ram_.data() + isp) + kIdentifyOffset;
    if (identify + 512 <= ram_.size())
        ispIdentify_.assign(ram_.begin() + identify, ram_.begin() + identify + 512);
    else
        ispIdentify_.clear();
    moveBytes_ = 0;
    // The firmware's CID block travels in the ISP image's CID section, behind its header.
    const size_t cid = SectionOffset(ram_, kTypeCid);
    StoreIspCopies(cid != 0 && cid + 8 <= ram_.size() ? cid + Le32(ram_.data() + cid) : 0);
    ispCapacity_ = UserCapacity(mpCapacity_);
    return true;
}

void SimDrive::StoreIspCopies(size_t cidBlock) {
    ispCopies_ = static_cast<uint8_t>(3 & ~config_.ispCopyFail);
    ispFlash_ = ram_;
    ispStored_ = ispCopies_ != 0;
    CaptureCidBlock(cidBlock);
    dirty_ = true;
}

bool SimDrive::EfuseCommand(uint8_t sub, const uint8_t* data) {
    switch (sub) {
        case 0x63:  // the key block: byte 0 = 1, the key behind it
            if (data[0] != 1) {
                Log("rejected: key block without its marker");
                return false;
            }
            keyLoaded_ = true;
            return true;
        case 0x64: {  // burn the downloaded key
            const int offset = block_[2], length = block_[4];
            if (!keyLoaded_ || length == 0 || offset + length > kEfuseBytes) {
                Log("rejected: eFuse write without a key or outside the eFuse area");
                return false;
            }
            efuseWritten_ = true;
            dirty_ = true;
            return true;
        }
        default:  // 0x6F, the product flag, once the eFuses hold the key
            if (!efuseWritten_) {
                Log("rejected: product flag before the eFuse write");
                return false;
            }
            productFlag_ = true;
            dirty_ = true;
            return true;
    }
}

void SimDrive::CaptureMpArea(size_t area) {
    // What the MP firmware keeps of its parameter area: option bytes and the flash record.
    const size_t end = std::min(ram_.size(), area + kMpAreaBytes);
    mpArea_.assign(ram_.begin() + std::min(area, end), ram_.begin() + end);
}

void SimDrive::CaptureCidBlock(size_t start) {
    cidImage_.clear();
    if (start != 0 && start + kCidBlockBytes <= ram_.size())
        cidImage_.assign(ram_.begin() + start, ram_.begin() + start + kCidBlockBytes);
}

uint64_t SimDrive::ReportedCapacity() const {
    const bool isp = stage_ == 2 || stage_ == 4;
    return isp && ispCapacity_ ? ispCapacity_ : config_.capacity;
}

void SimDrive::IspIdentify(uint8_t* out) const {
    std::memcpy(out, ispIdentify_.data(), 512);
    const uint64_t lbas = config_.idCapacity ? config_.idCapacity : ReportedCapacity();
    PutLe(out + 120, std::min<uint64_t>(lbas, 0x0FFFFFFF), 4);
    PutLe(out + 166, 0x4400, 2);  // word 83: 48-bit addressing
    PutLe(out + 200, lbas, 8);
}

}  // namespace sim
