// Per-drive patches of a port's image copy, the writers of the shared ISP image in "\CSS\",
// and the stage headers of the signed-firmware mode.
#include <sys/stat.h>

#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

#include "config/css_compose.h"
#include "config/css_image.h"
#include "config/parameter_page.h"
#include "device/drive_handle.h"
#include "device/flash_info.h"
#include "device/run_globals.h"
#include "device/utilities.h"
#include "device/vendor_commands.h"
#include "platform/file_io.h"
#include "platform/paths.h"

namespace {

bool Inside(size_t offset, size_t length, size_t size) {
    return offset <= size && length <= size - offset;
}

// Calls cid on the CID block of every CID section and identify on the IDENTIFY block of every
// ISP section (either may be null). 0 when a section of that kind does not hold its block.
template <typename Cid, typename Identify>
int ForIdentityBlocks(uint8_t* image, size_t size, Cid cid, Identify identify) {
    if (!image || size < kCssHeadSize) return 0;
    int ok = 1;
    for (int i = 0; i < kCssTableEntries; ++i) {
        const uint32_t type = CSSImage::EntryType(image, i);
        if (type != kCssCid && type != kCssIsp) continue;
        const size_t off = CSSImage::EntryOffset(image, i);
        if (!Inside(off, kCssLayoutRecordSize, size)) {
            ok = 0;
            continue;
        }
        const size_t body = off + GetSectionLayout(image + off).headerLen;
        if (type == kCssCid) {
            if (!Inside(body, kCidBlockBytes, size))
                ok = 0;
            else
                cid(image + body);
        } else {
            if (!Inside(body + kIdentifyIspOffset, kIdentifyBytes, size))
                ok = 0;
            else
                identify(image + body + kIdentifyIspOffset);
        }
    }
    return ok;
}

void NoBlock(uint8_t*) {}

// A text field of n bytes copied as it stands, bounded: the bytes before the first zero, zeros
// after them.
void PutField(uint8_t* out, size_t n, const char* text) {
    const size_t len = text ? strnlen(text, n) : 0;
    memset(out, 0, n);
    if (len) memcpy(out, text, len);
}

// Several ports store the shared ISP image; one at a time, each replacing the file whole.
std::mutex& SharedIspLock() {
    static std::mutex lock;
    return lock;
}

// Guards the page fields that the pretest-header build reads and writes back while workers
// build headers at once.
std::mutex& PageFieldsLock() {
    static std::mutex lock;
    return lock;
}

// The shared ISP files hold the last drive's PSID and MSID: owner-only.
bool WriteSecretFile(const std::string& path, const void* data, size_t length) {
    if (!mp::WriteFileAtomic(path, data, length, 0600)) return false;
    chmod(mp::NativePath(path).c_str(), 0600);
    return true;
}

constexpr const char* kCssIspPath = "\\CSS\\ISP4810.bin";

}  // namespace

int CParameterPage::PatchSerialNumber(uint8_t* image, size_t size, const char* serial) {
    const char* text = serial ? serial : "";
    return ForIdentityBlocks(
        image, size, [&](uint8_t* cid) { PutAtaString(cid + 268, 20, text); },
        [&](uint8_t* id) { PutAtaString(id + 20, 20, text); });
}

int CParameterPage::PatchWWN(uint8_t* image, size_t size, const char* wwn) {
    // At most 16 bytes of hexadecimal pairs; the conversion stops at the first pair that is
    // not hexadecimal and leaves zeros after it.
    char text[33] = {};
    if (wwn) memcpy(text, wwn, strnlen(wwn, 32));
    uint8_t bytes[16] = {};
    HexStrToBytes(text, bytes);
    return ForIdentityBlocks(
        image, size, [](uint8_t* cid) { cid[kCidOptionOffset + 76] |= 0x40; },
        [&](uint8_t* id) {
            for (int i = 0; i < 16; i += 2) {
                id[216 + i] = bytes[i + 1];
                id[217 + i] = bytes[i];
            }
        });
}

int CParameterPage::PatchModelName(uint8_t* image, size_t size, const char* model) {
    const char* text = model ? model : "";
    return ForIdentityBlocks(
        image, size, [&](uint8_t* cid) { PutAtaString(cid + 296, 40, text); },
        [&](uint8_t* id) { PutAtaString(id + 54, 40, text); });
}

int CParameterPage::PatchPSID(uint8_t* image, size_t size, const char* psid) {
    return ForIdentityBlocks(
        image, size, [&](uint8_t* cid) { PutField(cid + 53, 32, psid); }, NoBlock);
}

int CParameterPage::PatchMSID(uint8_t* image, size_t size, const char* msid) {
    return ForIdentityBlocks(
        image, size, [&](uint8_t* cid) { PutField(cid + 101, 32, msid); }, NoBlock);
}

void CParameterPage::PatchMPISPFromDevice(DriveHandle drive, uint8_t* image, size_t size) {
    const uint8_t type = QueryTransportType(drive);
    TransportStatus status{};
    FlashInfoReply reply{};
    std::vector<uint8_t> page(4096, 0);
    if (ReadFlashID(&status, drive, reply.bytes, kFlashInfoReplySize, type) &&
        reply.FirmwareMode() == FW_MODE_ISP_ALT) {
        // Page 0 of ISP block copy 1 holds the drive's current CID block.
        const uint16_t block = ReadBigEndian16(reply.bytes + 564);
        if (!ReadISPBlock(&status, drive, block, 0, 0, 0x11, page.data(), 4096, type))
            std::fill(page.begin(), page.end(), 0);
    }
    const uint8_t* s = page.data() + kCidOptionOffset;
    if (!image || size < kCssHeadSize) return;
    for (int i = 0; i < kCssTableEntries; ++i) {
        if (CSSImage::EntryType(image, i) != kCssMpIsp) continue;
        const size_t area = CSSImage::EntryOffset(image, i) + kMpAreaSectionOffset;
        if (!Inside(area, 37, size)) continue;
        uint8_t* m = image + area;
        m[32] = s[56];         // RDT hours
        m[33] = s[66];         // RDT loops
        m[34] = s[107];        // SLC error-bit threshold + 1
        m[35] = s[67];         // error-count threshold + 1
        m[36] = s[99] & 0x20;  // RDT retry
    }
}

int CParameterPage::PatchCSSISPWWN() {
    const std::string path = mp::ProgramPath(kCssIspPath);
    char wwn[18] = {};
    memcpy(wwn, g_BarcodeWWN[0], strnlen(g_BarcodeWWN[0], 17));
    std::lock_guard<std::mutex> hold(SharedIspLock());
    std::vector<uint8_t> image;
    if (mp::ReadFileBytes(path, &image, kCssWorkBufferSize) != mp::ReadResult::kOk) return 1;
    PatchWWN(image.data(), image.size(), wwn);
    UpdateSectionDigests(image.data(), image.size());
    WriteSecretFile(path, image.data(), image.size());
    return 1;
}

int CParameterPage::SaveCSSISPBin(const uint8_t* image, size_t size) {
    const std::string path = mp::ProgramPath(kCssIspPath);
    std::lock_guard<std::mutex> hold(SharedIspLock());
    // The file keeps its length; without a file the whole image is written. Never more than
    // the image holds.
    const long long current = mp::FileSize(path);
    size_t length = current < 0 ? size : static_cast<size_t>(current);
    if (length > size) length = size;
    WriteSecretFile(path, image, length);
    const std::string linuxTool = mp::ProgramPath("\\File For Linux Tool");
    if (mp::FolderExists(linuxTool)) WriteSecretFile(linuxTool + "/ISP4810.bin", image, length);
    return 1;
}

void CParameterPage::BuildPretestHeader(uint8_t* h) {
    ImagePatcher patcher;
    {
        std::lock_guard<std::mutex> hold(PageFieldsLock());
        patcher = MakeImagePatcher();
    }
    patcher.FillMPISPParamBlock(h);
    memcpy(h + 176, patcher.flash.bytes + FlashInfoRecord::kImageOffset,
           FlashInfoRecord::kPretestBytes);
    const ConfigValues& c = patcher.cfg;
    PutField(h + 512, 32, c.PSID);
    PutField(h + 544, 32, c.MSID);
    PutField(h + 576, 20, patcher.serial);
    if (c.WWN) {
        uint8_t bytes[16] = {};
        HexStrToBytes(c.WWNStr, bytes);
        memcpy(h + 596, bytes, 8);
    } else if (c.WWN16) {
        memcpy(h + 596, patcher.wwn16, 16);
    }
    PutField(h + 612, 40, c.MODELSTRING);
    h[652] = static_cast<uint8_t>((h[652] & ~0x0E) | (c.RDTAccessMethod ? 0x02 : 0) |
                                  (c.DoRDT ? 0x04 : 0) | (c.DoLTS ? 0x08 : 0));
    h[653] = static_cast<uint8_t>(c.RDTHours);
    h[654] = c.RDTTempFailTH == 0 ? 0xFF : static_cast<uint8_t>(c.RDTTempFailTH + 19);
    h[655] = static_cast<uint8_t>(c.LTSSetupTime);
    h[656] = static_cast<uint8_t>(c.LTSTestTime);
    h[657] &= static_cast<uint8_t>(~0x01);
    h[658] = static_cast<uint8_t>(c.RDTECCFailTH);
    h[659] = static_cast<uint8_t>(c.RDTEraseFailTH);
    h[660] = static_cast<uint8_t>(c.RDTProgramFailTH);
    h[661] = static_cast<uint8_t>(c.RDTLoops);
    h[662] = static_cast<uint8_t>(c.RDTErrCntTH + 1);
    h[663] = static_cast<uint8_t>(c.RDTLoops);
    h[664] = static_cast<uint8_t>(c.RDTSLCErrBitsTH + 1);
    // The page keeps what the fill derived (capacity, drive strength bytes of the record).
    std::lock_guard<std::mutex> hold(PageFieldsLock());
    m_FlashRecord = patcher.flash;
    m_Capacity = patcher.capacity;
    m_SlcCache = patcher.slcCache;
}

void CParameterPage::BuildDramSetHeader(uint8_t* h) const {
    h[0] = static_cast<uint8_t>(cfg.DRAMSetting);
    h[1] = static_cast<uint8_t>((cfg.DRAMSize & 7) | cfg.DUALDRAM << 3 | (cfg.DRAMVENDOR & 7) << 4 |
                                cfg.DRAMCLOCK << 7);
}

void CParameterPage::BuildSataPhyParam(uint8_t* b) const {
    const ConfigSwitches sw = CurrentConfigSwitches();
    b[0] = cfg.DisableSSC ? 0x00 : 0x80;
    if (sw.ShowSSCRange) b[0] = static_cast<uint8_t>(b[0] | (cfg.SSCRange & 0x7F));
    b[1] = static_cast<uint8_t>(cfg.PhyLossLevel);
    if (sw.ShowSataSignalAdjustment) {
        const char* tx[] = {cfg.SataTxPreEmphasisGen1, cfg.SataTxPreEmphasisGen2,
                            cfg.SataTxPreEmphasisGen3, cfg.SataTxAmplitudeGen1,
                            cfg.SataTxAmplitudeGen2,   cfg.SataTxAmplitudeGen3};
        for (int i = 0; i < 6; ++i) b[2 + i] = static_cast<uint8_t>(atoi(tx[i]));
        b[8] = static_cast<uint8_t>(cfg.SataRxEqualizer);
    } else {
        static const uint8_t kDefaults[6] = {21, 21, 21, 84, 84, 96};
        memcpy(b + 2, kDefaults, sizeof kDefaults);
        b[8] = 0;
    }
    b[9] = static_cast<uint8_t>(cfg.PhyAdjustLevel);
    b[10] = static_cast<uint8_t>(cfg.MaxSATAspeed + 1);
    b[11] = static_cast<uint8_t>(cfg.SataIPM);
}
