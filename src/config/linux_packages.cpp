// Signed packages for the separate Linux download tool: one package per firmware stage built
// from the delivered pieces, two signed command packages, the file of public keys to fuse and
// a command sector per stage, all under "\File For Linux Tool\RSABin".
#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "config/css_image.h"
#include "config/parameter_page.h"
#include "config/sha256.h"
#include "config/signing.h"
#include "device/utilities.h"
#include "platform/file_io.h"
#include "platform/message_sink.h"
#include "platform/paths.h"

namespace {

constexpr size_t kHeaderSize = kRsaBlockSize;
constexpr size_t kHeaderSignedBytes = kRsaBlockSignatureOffset;  // header bytes 0..767
// The largest package is one header plus a whole signed ISP image; the smaller stages fill only
// the front of the same buffer.
constexpr size_t kPackageBufferSize = kSignedIspSize + kHeaderSize;
constexpr size_t kPretestPieceSize = 0x23600;
// Counted from the payload, after the header. The boot image overlays the pretest piece from here,
// with 0x23600 - 0x20000 = 0x3600 bytes left before the end of the digested and written range.
constexpr size_t kBootInPretest = 0x20000;
constexpr size_t kMpIspPieceSize = 0x1D000;
constexpr size_t kDramSetPieceSize = 0x1C00;
// Counted from the start of the package, header included. The DRAM setting piece lies between the
// header and this offset, and the package ends at 0x2000 + 0x1D000 = 0x1F000.
constexpr size_t kMpIspPackageOffset = 0x2000;
constexpr size_t kIspCidPart = 1024;
// Counted from the start of the piece: the 0x400 bytes of the CID part plus the 0x20000 of
// kIdentifyIspOffset.
constexpr size_t kIspIdentifyOffset = 0x20400;
constexpr size_t kIspCidPageOffset = 0x90000;
constexpr size_t kCommandSectorSize = 512;

struct StageFiles {
    int type;
    const char* package;
    const char* command;
    const char* piece;
    // Upper bound of the read from the delivered piece, so it must not exceed the kSignedIspSize
    // image buffer that BuildRSAPackage reads into.
    size_t capacity;
};
constexpr StageFiles kStages[] = {
    {11, "PRETPKG_RSA.bin", "PRETH_RSA.bin", "PTEST4810.bin", kPretestPieceSize},
    {2, "MPISPPKG_RSA.bin", "MPISPH_RSA.bin", "MPISP4810.bin", kMpIspPieceSize},
    {5, "ISPPKG_RSA.bin", "ISPH_RSA.bin", "ISP4810.bin", kSignedIspSize},
    {7, "RDTPKG_RSA.bin", "RDTISPH_RSA.bin", "ISP_SelfTest.bin", kSignedIspSize},
};

// Returns a pointer into the constant table, or null for a type without a stage, such as the
// command packages 12 and 13.
const StageFiles* StageOf(int type) {
    for (const StageFiles& s : kStages)
        if (s.type == type) return &s;
    return nullptr;
}

// Covers the four stages and the two command packages; null for any other type, which
// CheckRSAPackageID turns into a failure.
const char* PackageFileName(int type) {
    if (const StageFiles* s = StageOf(type)) return s->package;
    if (type == 12) return "UnlockAccess.bin";
    if (type == 13) return "SetInvalidKeyFlag.bin";
    return nullptr;
}

// Also reports files that could not be written, not just those that could not be read. A path too
// long for the buffer is cut off in the message.
void CannotOpen(const std::string& path) {
    char text[600];
    snprintf(text, sizeof text, "Cannot Open %s", path.c_str());
    mp::ShowMessage(text, "WARNNING", mp::MB_OK | mp::MB_ICONWARNING);
}

std::string RsaBinPath(const char* name) {
    return mp::ProgramPath(std::string("\\File For Linux Tool\\RSABin\\") + name);
}

// Writes one file of the set; a file that cannot be written fails the set.
int WriteRsaBinFile(const char* name, const void* data, size_t length) {
    mp::MakeFolders(mp::ProgramPath("\\File For Linux Tool\\RSABin"));
    const std::string path = RsaBinPath(name);
    if (!WriteBufferToFile(path.c_str(), data, length)) {
        CannotOpen(path);
        return 0;
    }
    return 1;
}

void Digest(const uint8_t* data, size_t length, uint8_t* out) {
    SHA256Digest(data, static_cast<uint32_t>(length), out);
}

// A command sector: the MoveCode command block with the RAM address the stage goes to.
void CommandSector(uint8_t* sector, uint32_t address) {
    // Clearing comes first, so whatever a caller does not fill in stays zero. Callers put their
    // payload at byte 16 or later, behind the address in bytes 6..9; 0x80020000 is stored there as
    // 00 00 02 80.
    memset(sector, 0, kCommandSectorSize);
    sector[0] = 0xF0;
    sector[1] = 0x27;
    PutLe32(sector + 6, address);
}

// Returns 1 when the build may go on with the stored configuration. Answering yes also sets
// m_Saved, so the question does not come up again while that flag stays set; any other answer
// stops the build before a file is touched.
int ConfirmStoredConfig(CParameterPage& page) {
    if (page.m_Saved) return 1;
    if (mp::ShowMessage(
            "You didn't save new config setting.\r\nDo you want to use old config setting?",
            "QUESTION", mp::MB_YESNO) != mp::IDYES) {
        mp::ShowMessage("Please click [Save Config] first.", "TIPS");
        return 0;
    }
    page.m_Saved = 1;
    return 1;
}

}  // namespace

int ReadOriginalPiece(const char* name, uint8_t* buffer, size_t capacity) {
    const std::string path = mp::ProgramPath(std::string("\\Firmware\\4810\\OriginalFW\\") + name);
    // Only a negative read result counts as a failure below, so the buffer is cleared first: bytes
    // that a shorter piece does not fill are then zeros and the digests stay repeatable.
    memset(buffer, 0, capacity);
    if (ReadFileToBuffer(path.c_str(), buffer, capacity) < 0) {
        CannotOpen(path);
        return 0;
    }
    return 1;
}

int CParameterPage::GenerateRSABin() {
    if (!ConfirmStoredConfig(*this)) return 0;
    ReloadConfig();  // the stored configuration, not unsaved edits
    if (!CheckFlashRecordForBuild()) return 0;
    // Forces the configured pair to be imported anew, whatever an earlier build left behind.
    m_KeyPairImported = 0;
    // The build replaces the library's key pair; no other signer may run meanwhile.
    std::lock_guard<std::mutex> hold(SigningLock());
    // Type 11 has to come first. It imports pair A for the boot image, then the configured pair if
    // that is another one, and the later packages sign with whatever is imported by then. With key
    // number 0 nothing else imports a pair, so types 2, 5 and 7 rely on pair A from this step. A
    // failure ends the set, but files already written stay.
    for (int type : {11, 2, 5, 7})
        if (!BuildRSAPackage(type)) return 0;
    // These use the public key that the stage packages left in g_SignBuffers, so they cannot be
    // built ahead of them.
    for (int type : {12, 13})
        if (!BuildRSACommandPackage(type)) return 0;
    if (!BuildEfuseKeyPackage()) return 0;
    return VerifyRSAPackages();
}

// Works from the inside out: inner images are patched and signed, then digested, then the digests
// go into the package header, which is signed last. Changing a payload byte after its digest, or a
// header byte after the signature, would make the package inconsistent. The command sector is
// written only once the package itself is on disk.
int CParameterPage::BuildRSAPackage(int type) {
    const StageFiles* stage = StageOf(type);
    if (!stage) return 0;
    std::vector<uint8_t> image(kSignedIspSize, 0);
    std::vector<uint8_t> package(kPackageBufferSize, 0);
    if (!ReadOriginalPiece(stage->piece, image.data(), stage->capacity)) return 0;

    const int keyNumber = cfg.PublicKey;
    uint8_t digestA[kRsaDigestSize] = {}, digestB[kRsaDigestSize] = {};
    std::vector<uint8_t> dram, boot;
    if (type == 2) {
        dram.assign(kDramSetPieceSize, 0);
        if (!ReadOriginalPiece("DRAMSET7300.bin", dram.data(), dram.size())) return 0;
        Digest(dram.data(), dram.size(), digestA);
    }
    if (type == 11) {
        boot.assign(kBootIspSize, 0);
        if (!ReadOriginalPiece("BootISP4810.bin", boot.data(), boot.size())) return 0;
        uint8_t phy[32] = {};
        BuildSataPhyParam(phy);
        // The boot image is always signed with pair A.
        const int loaded = LoadRSAKeyPair(0, g_SignBuffers.publicKey, g_SignBuffers.privateKey);
        if (!loaded) {
            // The private key is wiped on the failure path too, since the load may have filled
            // part of the buffer.
            WipeSecret(g_SignBuffers.privateKey, kRsaKeySize);
            mp::ShowMessage("Load Public Key A fail!!", "Error");
            return 0;
        }
        const int replaced = ReplaceKeyPair(g_SignBuffers.publicKey, g_SignBuffers.privateKey, 0);
        WipeSecret(g_SignBuffers.privateKey, kRsaKeySize);
        if (!replaced) return 0;
        // With key number 1, for example, this makes the block below import pair 1 over pair A;
        // with key number 0 that block is skipped and pair A goes on signing.
        m_KeyPairImported = 0;  // pair A is imported now, not the configured one
        FillBootISPRSAHeader(boot.data(), phy, g_SignBuffers.publicKey, 0, nullptr, nullptr);
        if (SignRSABlock(boot.data(), kBootIspBlockBase) != 0) {
            mp::ShowMessage("Boot ISP Sign hash fail!!", "Error");
            return 0;
        }
    }

    // The configured pair signs everything else; imported once per set.
    if (keyNumber != 0 && !m_KeyPairImported) {
        const int loaded =
            LoadRSAKeyPair(keyNumber, g_SignBuffers.publicKey, g_SignBuffers.privateKey);
        // The import is skipped when the load failed, yet the wipe after it runs in both cases.
        const int replaced =
            loaded && ReplaceKeyPair(g_SignBuffers.publicKey, g_SignBuffers.privateKey, keyNumber);
        WipeSecret(g_SignBuffers.privateKey, kRsaKeySize);
        if (!replaced) return 0;
        m_KeyPairImported = 1;
    }
    // Holds the configured public key, or that of pair A when the key number is 0; it must match
    // the imported private key, because the headers carry it.
    const uint8_t* publicKey = g_SignBuffers.publicKey;

    uint8_t* header = package.data();
    size_t packageSize = 0;
    uint8_t pretestHeader[kPretestHeaderSize] = {};
    uint8_t dramHeader[2] = {};
    if (type == 2) {
        // Digest A covers the DRAM setting piece and digest B the MPISP piece, each over its full
        // fixed size, including any zero fill.
        Digest(image.data(), kMpIspPieceSize, digestB);
        BuildRSAHeader(header, 2, digestA, digestB, nullptr, publicKey, keyNumber);
        memcpy(package.data() + kHeaderSize, dram.data(), dram.size());
        memcpy(package.data() + kMpIspPackageOffset, image.data(), kMpIspPieceSize);
        packageSize = kMpIspPackageOffset + kMpIspPieceSize;
        BuildDramSetHeader(dramHeader);
    } else if (type == 11) {
        // Goes into the command sector, not into the package. The call also stores the derived
        // flash record, capacity and SLC cache size back in the page.
        BuildPretestHeader(pretestHeader);
        uint8_t* payload = package.data() + kHeaderSize;
        memcpy(payload, image.data(), kPretestPieceSize);
        memcpy(payload + kBootInPretest, boot.data(), boot.size());
        // Taken after the signed boot image is in place, so that the digest covers the payload as
        // it is written.
        Digest(payload, kPretestPieceSize, digestA);
        BuildRSAHeader(header, 11, digestA, nullptr, nullptr, publicKey, keyNumber);
        packageSize = kHeaderSize + kPretestPieceSize;
    } else {
        uint8_t* piece = image.data();
        // The delivered values must be saved before the patcher overwrites the CID block. The SATA
        // signal bytes are option bytes 80..85 and 95: 384 + 80 = 464 and 384 + 95 = 479.
        memcpy(m_CidFirmwareVersion, piece + 8, 8);
        m_CidFirmwareVersion[8] = '\0';
        memcpy(m_SataSignalDelivered, piece + 464, 6);
        m_SataSignalDelivered[6] = piece[479];
        m_SataSignalKnown = 1;
        ImagePatcher patcher = MakeImagePatcher();
        if (patcher.sw.FennixUpdateOptionToBin) {
            patcher.PatchCIDBlock(piece);
            patcher.FillIdentifyBlock(piece + kIspIdentifyOffset);
        }
        // The CID page is filled whatever the switch says; only the CID and IDENTIFY blocks depend
        // on it.
        patcher.FillCIDPage(piece + kIspCidPageOffset);
        m_FlashRecord = patcher.flash;
        memcpy(m_SataSignalDelivered, patcher.sataSignal, sizeof m_SataSignalDelivered);
        m_SataSignalKnown = patcher.sataSignalKnown;
        FillISPRSAHeader(piece, publicKey, keyNumber);
        if (SignRSABlock(piece, kSignedIspBlockBase) != 0) {
            mp::ShowMessage("ISP bottom Sign hash fail!!", "Error");
            return 0;
        }
        // The header and signature of the piece are already in it here, so both digests cover
        // them. Together they span the whole piece: bytes 0..1023 in A, the rest in B.
        Digest(piece, kIspCidPart, digestA);
        Digest(piece + kIspCidPart, kSignedIspSize - kIspCidPart, digestB);
        BuildRSAHeader(header, type, digestA, digestB, nullptr, publicKey, keyNumber);
        memcpy(package.data() + kHeaderSize, piece, kSignedIspSize);
        packageSize = kHeaderSize + kSignedIspSize;
    }
    if (SignRSABlock(header, 0) != 0) {
        mp::ShowMessage(
            type == 2 || type == 11 ? "Sign hash fail!!" : "ISP header Sign hash fail!!", "Error");
        return 0;
    }
    if (!WriteRsaBinFile(stage->package, package.data(), packageSize)) return 0;
    if (type == 11) return WritePretestHeaderCommand(pretestHeader);
    if (type == 2) return WriteMPISPHeaderCommand(dramHeader);
    return WriteISPHeaderCommand(type);
}

// The package is a signed header with no payload, so the digest field is filled with 0xFF. Only
// type 12 carries the PSID.
int CParameterPage::BuildRSACommandPackage(int type) {
    const char* name = PackageFileName(type);
    if (type != 12 && type != 13) return 0;
    uint8_t header[kHeaderSize];
    uint8_t digestA[kRsaDigestSize];
    memset(digestA, 0xFF, sizeof digestA);
    uint8_t psid[32] = {};
    memcpy(psid, cfg.PSID, 32);
    BuildRSAHeader(header, type, digestA, nullptr, type == 12 ? psid : nullptr,
                   g_SignBuffers.publicKey, cfg.PublicKey);
    int ok = 1;
    if (SignRSABlock(header, 0) != 0) {
        // The file is still written, with a zero signature; the set stops here.
        memset(header + kHeaderSignedBytes, 0, kRsaKeySize);
        mp::ShowMessage("Sign hash fail!!", "Error");
        ok = 0;
    }
    // The write stands on the left of the && so that it runs even when signing failed; the result
    // is 1 only if both worked.
    return WriteRsaBinFile(name, header, sizeof header) && ok;
}

// Needs all three key pairs, whichever one is configured, and stores only their public halves,
// back to back from byte 4: pair 2 starts at 4 + 2 * kRsaKeySize.
int CParameterPage::BuildEfuseKeyPackage() {
    uint8_t file[1024] = {};
    file[0] = 7;
    for (int key = 0; key < 3; ++key) {
        uint8_t publicKey[kRsaKeySize], privateKey[kRsaKeySize];
        const int loaded = LoadRSAKeyPair(key, publicKey, privateKey);
        WipeSecret(privateKey, sizeof privateKey);
        if (!loaded) return 0;
        memcpy(file + 4 + key * kRsaKeySize, publicKey, kRsaKeySize);
    }
    return WriteRsaBinFile("DownloadefuseKey.bin", file, sizeof file);
}

// Reads the start of the written file back from disk. A missing file or one under 512 bytes fails
// like a wrong id. Type 2 expects 1 at byte 32 and 2 at byte 80; types 5 and 7 expect 4 and their
// own number; types 11, 12 and 13 have their number at byte 32 and byte 80 is not looked at.
int CParameterPage::CheckRSAPackageID(int type) {
    const char* name = PackageFileName(type);
    if (!name) return 0;
    uint8_t head[512] = {};
    std::ifstream in(mp::NativePath(RsaBinPath(name)), std::ios::binary);
    bool ok = in.read(reinterpret_cast<char*>(head), sizeof head).gcount() == sizeof head;
    if (ok) {
        const uint32_t kind = GetLe32(head + 32), second = GetLe32(head + 80);
        if (type == 2)
            ok = second == 2 && kind == 1;
        else if (type == 5 || type == 7)
            ok = second == static_cast<uint32_t>(type) && kind == 4;
        else
            ok = kind == static_cast<uint32_t>(type);
    }
    if (!ok) {
        char text[128];
        snprintf(text, sizeof text, "Check %s ID fail ", name);
        mp::ShowMessage(text, "WARNNING", mp::MB_OK | mp::MB_ICONWARNING);
        return 0;
    }
    return 1;
}

// Compares ids only and stops at the first mismatch, so one message appears at most.
int CParameterPage::VerifyRSAPackages() {
    for (int type : {2, 5, 7, 11, 12, 13})
        if (!CheckRSAPackageID(type)) return 0;
    return 1;
}

// Packs the used parts of the pretest header into one sector. Header bytes 0..319 do not fit in
// one run: 0..239 go to 16..255 and 240..319 to 432..511, ending exactly at the sector's end. The
// identity fields are 32 + 32 + 20 + 16 + 40 = 140 bytes, and the 13 RDT bytes are h[652] to
// h[664]. A field moved in BuildPretestHeader has to be moved here as well.
int CParameterPage::WritePretestHeaderCommand(const uint8_t* h) {
    uint8_t sector[kCommandSectorSize];
    CommandSector(sector, 0x80020000);
    memcpy(sector + 16, h, 240);
    memcpy(sector + 256, h + 512, 140);  // PSID, MSID, serial, WWN, model
    memcpy(sector + 396, h + 652, 13);   // the RDT bytes
    memcpy(sector + 432, h + 240, 80);
    return WriteRsaBinFile("PRETH_RSA.bin", sector, sizeof sector);
}

int CParameterPage::WriteMPISPHeaderCommand(const uint8_t* dramHeader) {
    uint8_t sector[kCommandSectorSize];
    CommandSector(sector, 0x40040000);
    memcpy(sector + 16, dramHeader, 2);
    return WriteRsaBinFile("MPISPH_RSA.bin", sector, sizeof sector);
}

int CParameterPage::WriteDramSetHeaderCommand(const uint8_t* dramHeader) {
    uint8_t sector[kCommandSectorSize];
    CommandSector(sector, 0x40040000);
    memcpy(sector + 16, dramHeader, 2);
    return WriteRsaBinFile("DRAMSetH_RSA.bin", sector, sizeof sector);
}

// Sends the address alone; the drive's settings are already inside the ISP image. The file name
// comes from the stage table, so types 5 and 7 get separate files.
int CParameterPage::WriteISPHeaderCommand(int type) {
    const StageFiles* stage = StageOf(type);
    if (!stage || (type != 5 && type != 7)) return 0;
    uint8_t sector[kCommandSectorSize];
    CommandSector(sector, 0x80020000);
    return WriteRsaBinFile(stage->command, sector, sizeof sector);
}

// Returns 1 only if the configured version matches both copies in the delivered piece, at bytes 8
// and 336. A version under 8 characters is padded with zeros, so "AB12" matches only if four zero
// bytes follow it there; longer ones are compared by their first 8. An unreadable file gives 0
// without a message.
int CParameterPage::CheckOriginalISPVersion() {
    std::vector<uint8_t> piece(kSignedIspSize, 0);
    const std::string path = mp::ProgramPath("\\Firmware\\4810\\OriginalFW\\ISP4810.bin");
    if (ReadFileToBuffer(path.c_str(), piece.data(), piece.size()) < 0) return 0;
    char version[8] = {};
    memcpy(version, cfg.FIRMWAREVERSION, strnlen(cfg.FIRMWAREVERSION, 8));
    return memcmp(version, piece.data() + 8, 8) == 0 && memcmp(version, piece.data() + 336, 8) == 0;
}
