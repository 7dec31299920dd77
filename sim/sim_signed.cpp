// The simulated controller's signed starts. In signed-firmware mode the controller starts
// nothing it cannot verify: the package moved into RAM must carry a valid signature under the
// key fused into the chip, digests that match its payload, a type the current stage may start
// and the load address of that type. The verdict is the status byte (480) of the next flash
// information; 0 means the stage was started.
#include <cstdlib>
#include <cstring>
#include <vector>

#include "platform/file_io.h"
#include "platform/profile.h"
#include "sim/sim_drive.h"

namespace sim {

namespace {

constexpr uint32_t kMpPackageAddress = 0x40040000;
constexpr uint32_t kSignedStageAddress = 0x80020000;
constexpr size_t kPackageHeader = 1024;
constexpr uint32_t kKindMp = 1, kKindIsp = 4, kKindPretest = 11;

// The status codes of the controller's signed-start check.
constexpr uint8_t kPublicKeyCompareFail = 0x41;
constexpr uint8_t kRsaVerifyFail = 0x42;
constexpr uint8_t kImageTypeInvalid = 0x45;
constexpr uint8_t kHashVerifyFail = 0x46;
constexpr uint8_t kPubkeyIndicatorFail = 0x4E;
constexpr uint8_t kImageBaseAddressFail = 0x50;

// Where the start command carries the pretest header's pieces the controller keeps: the MP
// parameter block (header bytes 0..239 and 240..319), the serial number (576..595) and the model
// (612..651).
constexpr size_t kParamBlock = 16;
constexpr size_t kParamBlockHead = 240;
constexpr size_t kParamBlockTail = 432;
constexpr size_t kParamBlockTailBytes = 80;
constexpr size_t kHeaderSerial = 320;
constexpr size_t kHeaderModel = 356;
// Where the MP package's start command carries the DRAM setting header: byte 0 the setting,
// byte 1 the DRAM configuration as the parameter page keeps it.
constexpr size_t kDramHeaderConfig = 17;
// The ISP piece behind the package header starts with its CID block; its IDENTIFY block lies
// at piece offset 0x20400.
constexpr size_t kPackageCidBlock = kPackageHeader;
constexpr size_t kPackageIdentify = kPackageHeader + 0x20400;

uint32_t Le32(const uint8_t* p) { return p[0] | p[1] << 8 | p[2] << 16 | uint32_t(p[3]) << 24; }

uint8_t StatusOf(SignCheck check) {
    switch (check) {
        case SignCheck::kOk:
            return 0;
        case SignCheck::kUnknownKey:
            return kPublicKeyCompareFail;
        case SignCheck::kBadSignature:
            return kRsaVerifyFail;
        case SignCheck::kNoMarker:
        case SignCheck::kBadKeySelect:
            return kPubkeyIndicatorFail;
        case SignCheck::kBadHeader:
            return kImageTypeInvalid;
        case SignCheck::kTooShort:
        case SignCheck::kBadDigest:
            return kHashVerifyFail;
    }
    return kRsaVerifyFail;
}

// An identity text of the header (blank or zero padded) into IDENTIFY words, ATA string order.
void PutIdentityText(uint8_t* identify, size_t at, size_t length, const uint8_t* text) {
    if (text[0] == 0) return;  // not given: the ISP's own text stays
    for (size_t i = 0; i < length; ++i) {
        const uint8_t c = text[i] == 0 ? ' ' : text[i];
        identify[at + (i ^ 1)] = c;
    }
}

}  // namespace

bool ParseSigningKeys(const std::string& f, const std::string& sec, DriveConfig* c,
                      std::string* error) {
    const char* s = sec.c_str();
    const std::string status = mp::ProfileString(f, s, "SIGNSTATUS", "");
    if (!status.empty()) {
        char* end = nullptr;
        const unsigned long value = std::strtoul(status.c_str(), &end, 16);
        if (*end != 0 || value == 0 || value > 0xFF) {
            *error = sec + ": SIGNSTATUS needs a hexadecimal status byte";
            return false;
        }
        c->signStatus = static_cast<uint8_t>(value);
    }
    std::string keys = mp::ProfileString(f, s, "EFUSEKEYS", "");
    if (keys.empty()) return true;
    if (keys[0] != '/') {
        const size_t slash = f.find_last_of('/');
        keys = (slash == std::string::npos ? std::string(".") : f.substr(0, slash)) + "/" + keys;
    }
    std::vector<uint8_t> file;
    if (mp::ReadFileBytes(keys, &file, kEfuseKeyFileBytes) != mp::ReadResult::kOk ||
        !ParseEfuseKeyFile(file.data(), file.size(), &c->fusedKeys)) {
        *error = sec + ": EFUSEKEYS names no efuse key file";
        return false;
    }
    c->keysFused = true;
    return true;
}

bool SimDrive::StartSigned(uint32_t address) {
    if (!Activate(address)) return false;
    moveBytes_ = 0;
    const uint32_t kind = ram_.size() >= kPackageHeader ? Le32(ram_.data() + 32) : 0;
    uint8_t status = config_.signStatus;
    if (status == 0 && kind != kKindMp && kind != kKindPretest && kind != kKindIsp)
        status = kImageTypeInvalid;  // not a stage this sequence can start
    if (status == 0) {
        const FusedKeys* fused = config_.keysFused ? &config_.fusedKeys : nullptr;
        status = StatusOf(CheckSignedPackage(ram_.data(), ram_.size(), fused));
    }
    if (status == 0 && address != (kind == kKindMp ? kMpPackageAddress : kSignedStageAddress))
        status = kImageBaseAddressFail;
    signedStatus_ = status;
    // The command itself completes; a refused image only leaves its status.
    if (status != 0) return true;
    const bool fromRom = stage_ == 0 || stage_ == 3;
    if ((kind == kKindMp && !fromRom) || (kind != kKindMp && stage_ != 1)) {
        Log("rejected: signed start in the wrong stage");
        return false;
    }

    if (kind == kKindMp && IsDramSettingPackage(ram_.data(), ram_.size())) {
        // The DRAM setting runs from ROM code and hands back to it: the stage stays.
        Log("DRAM setting started");
        return true;
    }
    if (kind == kKindMp) {
        // The signed MP package is not patched per configuration: the DRAM configuration comes
        // with its start command.
        dramByte_ = block_[kDramHeaderConfig];
        stage_ = 1;
    } else if (kind == kKindPretest) {
        // The pretest keeps the settings of its header: the MP parameter area (with the
        // configured capacity) and the drive's identity, which the ISP reports once it runs.
        const uint8_t* param = block_ + kParamBlock;
        mpArea_.assign(param, param + kParamBlockHead);
        mpArea_.insert(mpArea_.end(), block_ + kParamBlockTail,
                       block_ + kParamBlockTail + kParamBlockTailBytes);
        mpCapacity_ = 0;
        if (param[1] & 0x02)
            for (int i = 4; i >= 0; --i) mpCapacity_ = mpCapacity_ << 8 | param[8 + i];
        std::memcpy(headerSerial_, block_ + kHeaderSerial, sizeof headerSerial_);
        std::memcpy(headerModel_, block_ + kHeaderModel, sizeof headerModel_);
        RunPretestScan(config_);
        pretestDone_ = true;
    } else {
        ispIdentify_.assign(512, 0);
        if (ram_.size() >= kPackageIdentify + 512)
            ispIdentify_.assign(ram_.begin() + kPackageIdentify,
                                ram_.begin() + kPackageIdentify + 512);
        PutIdentityText(ispIdentify_.data(), 20, sizeof headerSerial_, headerSerial_);
        PutIdentityText(ispIdentify_.data(), 54, sizeof headerModel_, headerModel_);
        StoreIspCopies(kPackageCidBlock);
        ispCapacity_ = UserCapacity(mpCapacity_);
    }
    dirty_ = true;
    return true;
}

}  // namespace sim
