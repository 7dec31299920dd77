// The system image of a produced drive as its firmware serves it: the parameter page with the
// DRAM configuration, page 0 of the CID block with the CID block of the stored ISP, page 2 of
// the system table block with the MP parameter area of the MP package (of the pretest header
// in signed mode, where the DRAM configuration comes with the MP package's start command), and
// the ID table of the stored ISP. All of them come from what the station downloaded, so a drive
// produced from a configuration reports that configuration back; page changes alter single bytes of
// them for tests of the checks that read them.
#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sstream>
#include <utility>

#include "platform/file_io.h"
#include "platform/profile.h"
#include "sim/sim_drive.h"

namespace sim {

namespace {

constexpr int kParamDramByte = 12;
constexpr int kMpParameterPage = 2;
constexpr size_t kMpAreaInPage = 2640;
// Option byte 36 bit 4 of the CID block: the firmware carries TCG, whose data store keeps
// sectors out of the user capacity.
constexpr size_t kCidTcgByte = 384 + 36;
constexpr uint8_t kCidTcgBit = 0x10;
constexpr uint64_t kTcgReservedSectors = 0x8A000;
constexpr int kMaxPageChanges = 16;
constexpr unsigned long kMaxIspImage = (1ul << 20) + 1024;
constexpr size_t kMaxSavedBlock = 4096;

void PutLe32(std::vector<uint8_t>* out, uint32_t v) {
    for (int i = 0; i < 4; ++i) out->push_back(static_cast<uint8_t>(v >> (8 * i)));
}

// A length-prefixed block of a saved record; false when the record ends early.
bool TakeBlock(const std::vector<uint8_t>& rec, size_t* at, std::vector<uint8_t>* out) {
    if (*at + 4 > rec.size()) return false;
    uint32_t n = 0;
    for (int i = 3; i >= 0; --i) n = n << 8 | rec[*at + i];
    *at += 4;
    if (n > kMaxSavedBlock || *at + n > rec.size()) return false;
    out->assign(rec.begin() + *at, rec.begin() + *at + n);
    *at += n;
    return true;
}

}  // namespace

bool ParsePageChanges(const std::string& f, const std::string& sec, std::vector<PageChange>* out,
                      std::string* error) {
    for (int n = 1; n <= kMaxPageChanges; ++n) {
        const std::string key = "CHANGE" + std::to_string(n);
        const std::string text = mp::ProfileString(f, sec.c_str(), key.c_str(), "");
        if (text.empty()) continue;
        std::istringstream in(text);
        std::string page, offset, value;
        PageChange c;
        bool ok = static_cast<bool>(in >> page >> offset >> value);
        for (char& ch : page) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
        if (page == "IDTABLE")
            c.page = PageChange::kIdTable;
        else if (page == "PARAMETER")
            c.page = PageChange::kParameter;
        else if (page == "CID")
            c.page = PageChange::kCidBlock;
        else if (page == "MPPAGE")
            c.page = PageChange::kMpParameter;
        else if (page == "FLASHINFO")
            c.page = PageChange::kFlashInfo;
        else if (page == "HEADER")
            c.page = PageChange::kPretestHeader;
        else if (page == "ISP1" || page == "ISP2")
            c.page = page == "ISP1" ? PageChange::kIspCopy1 : PageChange::kIspCopy2;
        else if (page == "STORED")
            c.page = PageChange::kStoredBlock;
        else
            ok = false;
        const bool isp = c.page == PageChange::kIspCopy1 || c.page == PageChange::kIspCopy2;
        char* end = nullptr;
        const unsigned long at = ok ? std::strtoul(offset.c_str(), &end, 10) : 0;
        ok = ok && *end == 0 && at < (isp ? kMaxIspImage : 65536);
        c.failRead = ok && isp && value == "FAIL";
        const bool flip = ok && value[0] == '^';
        const unsigned long v =
            ok && !c.failRead ? std::strtoul(value.c_str() + (flip ? 1 : 0), &end, 16) : 0;
        ok = ok && (c.failRead || *end == 0) && v <= 0xFF && !(flip && v == 0);
        if (!ok) {
            *error = sec + ": " + key +
                     " needs <IDTABLE|PARAMETER|CID|MPPAGE|FLASHINFO|HEADER|ISP1|ISP2|STORED> "
                     "<offset> <hex|^hex|FAIL>";
            return false;
        }
        c.offset = static_cast<uint32_t>(at);
        (flip ? c.flip : c.value) = static_cast<uint8_t>(v);
        out->push_back(c);
    }
    return true;
}

void SimDrive::AddPageChange(const PageChange& change) {
    std::lock_guard<std::mutex> g(lock_);
    config_.pageChanges.push_back(change);
}

void SimDrive::ClearPageChanges() {
    std::lock_guard<std::mutex> g(lock_);
    config_.pageChanges.clear();
}

void SimDrive::ApplyPageChanges(PageChange::Page page, uint8_t* data, uint32_t length) const {
    for (const PageChange& c : config_.pageChanges) {
        if (c.page != page || c.offset >= length) continue;
        data[c.offset] = c.flip ? static_cast<uint8_t>(data[c.offset] ^ c.flip) : c.value;
    }
}

const std::vector<uint8_t>& SimDrive::CidBlockBytes() const {
    // A CID block the bench gives stands in for the one the stored ISP brought.
    return config_.cidBlock.empty() ? cidImage_ : config_.cidBlock;
}

uint64_t SimDrive::UserCapacity(uint64_t configured) const {
    const bool tcg = cidImage_.size() > kCidTcgByte && (cidImage_[kCidTcgByte] & kCidTcgBit);
    return tcg && configured > kTcgReservedSectors ? configured - kTcgReservedSectors : configured;
}

void SimDrive::SystemParameterPage(uint8_t* page) const {
    if (dramByte_ >= 0) {
        page[kParamDramByte] = static_cast<uint8_t>(dramByte_);
    } else if (mpArea_.size() > 25) {
        // The DRAM configuration the MP package's parameter area set: area byte 24 holds the
        // clock (bits 0..2) and dual DRAM (bit 5), byte 25 the vendor (low half) and the size.
        const uint8_t a24 = mpArea_[24], a25 = mpArea_[25];
        page[kParamDramByte] = static_cast<uint8_t>((a25 >> 4 & 7) | (a24 >> 5 & 1) << 3 |
                                                    (a25 & 7) << 4 | (a24 & 1) << 7);
    }
    ApplyPageChanges(PageChange::kParameter, page, 512);
}

void SimDrive::SystemBlockPage(int block, int page, uint8_t* data, uint32_t length) const {
    const bool copyBlock = block >= kIspCopyBlockNumbers[0] && block <= kIspCopyBlockNumbers[3];
    if (ispStored_ && page == 0 && copyBlock) {
        const std::vector<uint8_t>& cid = CidBlockBytes();
        std::memcpy(data, cid.data(), std::min<size_t>(length, cid.size()));
        if (block == kIspCopyBlockNumbers[2]) ShowTcgInCid(data, length);
        SsdInfoCidPage(data, length);
        ApplyPageChanges(PageChange::kCidBlock, data, length);
    }
    if (block == kSystemTableBlock && page == kMpParameterPage) {
        if (length > kMpAreaInPage)
            std::memcpy(data + kMpAreaInPage, mpArea_.data(),
                        std::min<size_t>(length - kMpAreaInPage, mpArea_.size()));
        ApplyPageChanges(PageChange::kMpParameter, data, length);
    }
}

void SimDrive::SystemIdentify(uint8_t* identify) const {
    Identify(identify);
    OverlayIdentity(identify);
    // The firmware seals what it answers; a changed byte below then breaks the checksum.
    SealIdentify(identify);
    ApplyPageChanges(PageChange::kIdTable, identify, 512);
}

bool SimDrive::SaveSystemPages(const std::string& base) const {
    const std::string path = base + ".system";
    if (mpArea_.empty() && cidImage_.empty() && dramByte_ < 0) {
        std::remove(path.c_str());
        return true;
    }
    std::vector<uint8_t> dram;
    if (dramByte_ >= 0) dram.push_back(static_cast<uint8_t>(dramByte_));
    std::vector<uint8_t> rec;
    for (const std::vector<uint8_t>* block : {&mpArea_, &cidImage_, &std::as_const(dram)}) {
        PutLe32(&rec, static_cast<uint32_t>(block->size()));
        rec.insert(rec.end(), block->begin(), block->end());
    }
    return mp::WriteFileAtomic(path, rec.data(), rec.size());
}

void SimDrive::LoadSystemPages(const std::string& base) {
    std::vector<uint8_t> rec, dram;
    mpArea_.clear();
    cidImage_.clear();
    dramByte_ = -1;
    if (mp::ReadFileBytes(base + ".system", &rec, 2 * kMaxSavedBlock + 13) != mp::ReadResult::kOk)
        return;
    size_t at = 0;
    if (!TakeBlock(rec, &at, &mpArea_) || !TakeBlock(rec, &at, &cidImage_)) {
        mpArea_.clear();
        cidImage_.clear();
        return;
    }
    // Records of drives produced without a signed MP package end here.
    if (TakeBlock(rec, &at, &dram) && dram.size() == 1) dramByte_ = dram[0];
}

}  // namespace sim
