// The engineering window's signed downloads. In the signed-firmware mode the controller starts
// only packages signed under a key fused into the chip, so each button builds its package from
// the delivered pieces (not from the composed images), signs it through the signing library,
// moves it into controller RAM, starts it and reports the status byte and stage the controller
// gives back. The package is then kept for the Linux download tool.
//
// Everything that can fail without the drive (reading the pieces, the key, the signatures)
// happens before the drive is opened, so such a failure sends nothing.
#include <cstdio>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

#include "config/config_globals.h"
#include "config/parameter_page.h"
#include "config/sha256.h"
#include "config/signing.h"
#include "device/flash_info.h"
#include "device/utilities.h"
#include "device/vendor_commands.h"
#include "engineering/view_cid_core.h"
#include "engineering/view_cid_stages.h"
#include "platform/clock.h"
#include "platform/file_io.h"
#include "platform/message_sink.h"
#include "platform/paths.h"

namespace {

constexpr size_t kHeaderSize = kRsaBlockSize;
constexpr size_t kMpIspPiece = 0x1D000;
constexpr size_t kDramSetPiece = 0x1C00;
constexpr size_t kPretestPiece = 0x23600;
constexpr size_t kBootInPretest = 0x20000;
constexpr size_t kIspCidPart = 1024;
constexpr uint32_t kMpIspAddress = 0x40040000;
constexpr uint32_t kStageAddress = 0x80020000;
constexpr size_t kStatusByte = 480;
constexpr uint32_t kIspResetWaitMs = 500;
constexpr size_t kPretestHeaderSaved = 512;
constexpr const char* kLinuxToolFolder = "\\File For Linux Tool";

enum SignedKind { kMpIsp, kDramSet, kPretest, kIsp };

struct SignedPackageDef {
    int type;                // BuildRSAHeader's package type
    const char* piece;       // in OriginalFW
    size_t capacity;         // the piece's room; the digests cover all of it
    const char* statusName;  // "Download <name> Fail 0x.."
    uint32_t address;        // download and start address
    const char* activeFail;
    const char* saveAs;
};
const SignedPackageDef kPackages[] = {
    {2, "MPISP4810.bin", kMpIspPiece, "MPISP", kMpIspAddress, "Active MPISP command fail",
     "Fennix_MPISP.bin"},
    {1, "DRAMSET7300.bin", kDramSetPiece, "DramSet", kMpIspAddress, "Active DramSet command fail",
     "Fennix_Dramset.bin"},
    {11, "PTEST4810.bin", kPretestPiece, "Pretest", kStageAddress, "Active MPISP command fail",
     "Fennix_Pretest.bin"},
    {5, "ISP4810.bin", kSignedIspSize, "ISP", kStageAddress, "Active ISP command fail",
     "Fennix_ISP.bin"},
};

// Signs the block at base of an object; "Sign hash fail!!" when the library refuses.
bool Sign(uint8_t* object, size_t base) {
    if (SignRSABlock(object, base) == 0) return true;
    mp::ShowMessage("Sign hash fail!!", "Error");
    return false;
}

void Digest(const uint8_t* data, size_t length, uint8_t* out) {
    SHA256Digest(data, static_cast<uint32_t>(length), out);
}

// The configuration's stage blocks come from the running page, or from a holder that loads the
// stored configuration when the window runs without one.
template <class Use>
void WithParameterPage(Use use) {
    if (g_ParameterPage) return use(*g_ParameterPage);
    CParameterPage holder(false);
    holder.BuildFilePaths();
    holder.ReloadConfig();
    use(holder);
}

// Lays the signed boot ISP over the end of the pretest piece. The boot ISP carries key A, read
// from its public key file alone: this window never needs the private key, which stays inside
// the signing library.
bool OverlayBootIsp(uint8_t* pretest, const uint8_t* phy) {
    std::vector<uint8_t> boot(kBootIspSize);
    if (!ReadOriginalPiece("BootISP4810.bin", boot.data(), boot.size())) return false;
    uint8_t publicKeyA[kRsaKeySize] = {};
    if (!LoadRSAPublicKey(0, publicKeyA)) {
        mp::ShowMessage("Load Public Key A fail!!", "Error");
        return false;
    }
    FillBootISPRSAHeader(boot.data(), phy, publicKeyA, 0, nullptr, nullptr);
    if (!Sign(boot.data(), kBootIspBlockBase)) return false;
    std::memcpy(pretest + kBootInPretest, boot.data(), boot.size());
    return true;
}

// Header + image, the header signed last. The public key and the pair the library signs with
// are the ones the main window set up at start.
bool BuildPackage(const SignedPackageDef& d, SignedKind kind, const uint8_t* phy,
                  std::vector<uint8_t>* package) {
    // No other signer may change the library's pair while this package is signed.
    std::lock_guard<std::mutex> hold(SigningLock());
    package->assign(kHeaderSize + d.capacity, 0);
    uint8_t* header = package->data();
    uint8_t* image = package->data() + kHeaderSize;
    if (!ReadOriginalPiece(d.piece, image, d.capacity)) return false;
    if (kind == kPretest && !OverlayBootIsp(image, phy)) return false;
    uint8_t digestA[kRsaDigestSize] = {}, digestB[kRsaDigestSize] = {};
    const uint8_t* b = nullptr;
    if (kind == kIsp) {
        FillISPRSAHeader(image, g_SignBuffers.publicKey, 0);
        if (!Sign(image, kSignedIspBlockBase)) return false;
        Digest(image, kIspCidPart, digestA);
        Digest(image + kIspCidPart, d.capacity - kIspCidPart, digestB);
        b = digestB;
    } else {
        Digest(image, d.capacity, digestA);
    }
    BuildRSAHeader(header, d.type, digestA, b, nullptr, g_SignBuffers.publicKey, 0);
    return Sign(header, 0);
}

// Keeps a file for the Linux download tool; a file that cannot be written is reported.
void SaveForLinuxTool(const char* name, const uint8_t* data, size_t length) {
    mp::MakeFolders(mp::ProgramPath(kLinuxToolFolder));
    const std::string path = mp::ProgramPath(std::string(kLinuxToolFolder) + "\\" + name);
    if (WriteBufferToFile(path.c_str(), data, length)) return;
    char text[600];
    std::snprintf(text, sizeof text, "Cannot Save %s", path.c_str());
    mp::ShowMessage(text, "WARNNING", mp::MB_OK | mp::MB_ICONWARNING);
}

void RunSignedDownload(ViewCidCore* w, SignedKind kind) {
    const SignedPackageDef& d = kPackages[kind];
    // The pretest's header and the boot ISP's SATA PHY block, from the configuration first.
    uint8_t pretestHeader[CParameterPage::kPretestHeaderSize] = {};
    uint8_t phy[32] = {};
    if (kind == kPretest)
        WithParameterPage([&](CParameterPage& page) {
            page.BuildPretestHeader(pretestHeader);
            page.BuildSataPhyParam(phy);
        });
    std::vector<uint8_t> package;
    if (!BuildPackage(d, kind, phy, &package)) return;

    if (!w->OpenDevice()) return;
    if (!DownloadInChunks(&w->m_Status, w->m_hDevice, w->m_TransportType, d.address, package.data(),
                          package.size())) {
        w->CloseDevice();
        return;
    }
    const int started = kind == kPretest ? ActivePretest(&w->m_Status, w->m_hDevice, d.address,
                                                         pretestHeader, w->m_TransportType)
                                         : ActiveSignedCode(&w->m_Status, w->m_hDevice, d.address,
                                                            w->m_TransportType);
    if (!started) ShowAppMessage(d.activeFail);
    uint8_t reply[1024] = {};
    if (!ReadFlashID(&w->m_Status, w->m_hDevice, reply, sizeof reply, w->m_TransportType)) {
        w->CloseDevice();
        return;
    }
    const uint8_t status = reply[kStatusByte];
    if (status != 0) {
        char text[64];
        std::snprintf(text, sizeof text, "Download %s Fail 0x%X", d.statusName, status);
        mp::ShowMessage(text, "WARNNING", mp::MB_OK | mp::MB_ICONWARNING);
    }
    switch (kind) {
        case kMpIsp:
            ShowAppMessage(reply[4] == FW_MODE_MPISP ? "Now it's MPISP" : "Error: it's not MPISP");
            break;
        case kDramSet:
            if (status == 0) ShowAppMessage("Download DramSet Success");
            break;
        case kPretest:
            if (status == 0) ShowAppMessage("Download Pretest Success");
            break;
        case kIsp:
            if (!ResetCPU(&w->m_Status, w->m_hDevice, w->m_TransportType))
                ShowAppMessage("Reset CPU command fail");
            mp::SleepMs(kIspResetWaitMs);
            if (!ReadFlashID(&w->m_Status, w->m_hDevice, reply, sizeof reply, w->m_TransportType)) {
                w->CloseDevice();
                return;
            }
            ShowAppMessage(reply[4] == FW_MODE_ISP ? "Now it's ISP" : "Not ISP fail");
            break;
    }
    w->CloseDevice();
    // The package does not depend on what the drive made of it: kept whatever the status.
    SaveForLinuxTool(d.saveAs, package.data(), package.size());
    if (kind == kPretest)
        SaveForLinuxTool("Fennix_PretestHeader.bin", pretestHeader, kPretestHeaderSaved);
}

}  // namespace

void ViewCidCore::DownloadSignedMPISP() { RunSignedDownload(this, kMpIsp); }

void ViewCidCore::DownloadSignedISP() { RunSignedDownload(this, kIsp); }

void ViewCidCore::OnButtonDLDramSet() {
    DeviceOp op(this);
    if (op.Granted()) RunSignedDownload(this, kDramSet);
}

void ViewCidCore::OnButtonDLPretest() {
    DeviceOp op(this);
    if (op.Granted()) RunSignedDownload(this, kPretest);
}

void ViewCidCore::TestRSAHeaderTypes() {
    uint8_t header[kHeaderSize] = {};
    for (int type : {2, 1, 5, 7, 11, 12})
        BuildRSAHeader(header, type, nullptr, nullptr, nullptr, nullptr, 0);
}
