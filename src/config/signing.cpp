/*
 * Puts RSA keys, markers and signatures into firmware images and headers, with the private-key
 * work done by a separately loaded signing library. GetSignDllProcs must fill the three entry
 * pointers first; then a key pair is read from its folder and imported, the block around the
 * signature is filled, and SignRSABlock hashes and signs it. Signing passes no key, so it depends
 * on the pair imported before. That makes the key state shared by the process: SigningLock hands
 * out the mutex for it, but the functions here do not take it themselves.
 */
#include "config/signing.h"

#include <cstdio>
#include <cstring>
#include <string>

#include "config/css_image.h"
#include "config/parameter_page.h"
#include "config/sha256.h"
#include "device/utilities.h"
#include "platform/message_sink.h"
#include "platform/paths.h"

std::atomic<IMPORT_PRIVATEKEY> dll_IMPORT_PRIVATEKEY{nullptr};
std::atomic<DESTORY_PRIVATE_PUBLIC_KEYPAIR> dll_DESTORY_PRIVATE_PUBLIC_KEYPAIR{nullptr};
std::atomic<SIGN_HASH> dll_SIGN_HASH{nullptr};
SignBuffers g_SignBuffers = {};

namespace {

constexpr uint8_t kMarker[4] = {0xAA, 0xCC, 0xBB, 0xDD};

// The block of a signature at base, without the signature.
void FillBlock(uint8_t* block, const uint8_t* publicKey, int keyNumber) {
    // A null key leaves the key bytes of the block as they are; marker, select byte and the 0xFF
    // fill are still written.
    if (publicKey) memcpy(block + kRsaBlockKeyOffset, publicKey, kRsaKeySize);
    memcpy(block + kRsaBlockMarkerOffset, kMarker, sizeof kMarker);
    block[kRsaBlockSelectOffset] = RsaKeySelect(keyNumber);
    memset(block + kRsaBlockSelectOffset + 1, 0xFF,
           kRsaBlockSignatureOffset - kRsaBlockSelectOffset - 1);
}

}  // namespace

std::mutex& SigningLock() {
    static std::mutex lock;
    return lock;
}

// Returns 0, or 1 to 3 for the first symbol that is absent. Entries found before it stay set:
// after a 2, importing is possible, but destroying and signing give -1.
int GetSignDllProcs(const mp::DynLib& module) {
    // A library loaded again must not leave entries of the previous one behind.
    dll_IMPORT_PRIVATEKEY = nullptr;
    dll_DESTORY_PRIVATE_PUBLIC_KEYPAIR = nullptr;
    dll_SIGN_HASH = nullptr;
    auto* importKey = reinterpret_cast<IMPORT_PRIVATEKEY>(module.Symbol("Import_PrivateKey"));
    if (!importKey) {
        mp::DebugOutput("Null dll_IMPORT_PRIVATEKEY\n");
        return 1;
    }
    dll_IMPORT_PRIVATEKEY = importKey;
    auto* destroy = reinterpret_cast<DESTORY_PRIVATE_PUBLIC_KEYPAIR>(
        module.Symbol("Destory_Private_Public_Keypair"));
    if (!destroy) {
        mp::DebugOutput("Null dll_DESTORY_PRIVATE_PUBLIC_KEYPAIR\n");
        return 2;
    }
    dll_DESTORY_PRIVATE_PUBLIC_KEYPAIR = destroy;
    auto* sign = reinterpret_cast<SIGN_HASH>(module.Symbol("Sign_Hash"));
    if (!sign) {
        mp::DebugOutput("Null dll_SIGN_HASH\n");
        return 3;
    }
    dll_SIGN_HASH = sign;
    return 0;
}

int InitSignDll(const mp::DynLib& module) { return GetSignDllProcs(module); }

uint8_t RsaKeySelect(int keyNumber) {
    // One bit per key set: 0, 1 and 2 give 1, 2 and 4. Another number gives 1, matching KeyFolder,
    // which falls back to set A.
    return static_cast<uint8_t>(keyNumber >= 0 && keyNumber <= 2 ? 1 << keyNumber : 1);
}

namespace {

// The folder of key set 0 (A), 1 (B) or 2 (C) under the program folder.
std::string KeyFolder(int keyNumber) {
    const char letter = keyNumber == 1 ? 'B' : keyNumber == 2 ? 'C' : 'A';
    return mp::ProgramPath(std::string("\\RSAKey\\") + letter);
}

int ReadKeyFile(int keyNumber, const char* name, uint8_t* out) {
    const std::string path = mp::NativePath(KeyFolder(keyNumber) + "\\" + name);
    // Cleared before the read, so a failed read does not leave the key of an earlier load in the
    // buffer.
    memset(out, 0, kRsaKeySize);
    if (ReadFileToBuffer(path.c_str(), out, kRsaKeySize) < 0) {
        char text[600];
        snprintf(text, sizeof text, "Cannot Open %s", path.c_str());
        mp::ShowMessage(text, "WARNNING", mp::MB_OK | mp::MB_ICONWARNING);
        return 0;
    }
    return 1;
}

}  // namespace

int LoadRSAKeyPair(int keyNumber, uint8_t* publicKey, uint8_t* privateKey) {
    // Stops at the first failure: without public.bin the private buffer is not touched and the
    // operator sees one message.
    return ReadKeyFile(keyNumber, "public.bin", publicKey) &&
           ReadKeyFile(keyNumber, "private.bin", privateKey);
}

int LoadRSAPublicKey(int keyNumber, uint8_t* publicKey) {
    return ReadKeyFile(keyNumber, "public.bin", publicKey);
}

int SignImportPrivateKey(uint8_t* privateKey, uint8_t* publicKey) {
    // The pointer is copied once, so the test and the call use the same value even if another
    // thread reloads the library. The -1 for a missing entry travels the same way as a refusal
    // code from the library. Note the order of arguments: private key first.
    IMPORT_PRIVATEKEY entry = dll_IMPORT_PRIVATEKEY;
    return entry ? entry(privateKey, publicKey) : -1;
}

std::string KeyPairRefusedText(int code, int keyNumber) {
    return "Import key pair fail! The signing library refused public.bin and private.bin of " +
           mp::NativePath(KeyFolder(keyNumber)) + " as one key pair (code " + std::to_string(code) +
           "): check both key files.";
}

int SignDestroyKeyPair() {
    DESTORY_PRIVATE_PUBLIC_KEYPAIR entry = dll_DESTORY_PRIVATE_PUBLIC_KEYPAIR;
    return entry ? entry() : -1;
}

int SignHashDigest(const uint8_t* digest, uint8_t* signature) {
    SIGN_HASH entry = dll_SIGN_HASH;
    if (!entry) return -1;
    // The library takes a writable digest; it gets a copy.
    uint8_t copy[kRsaDigestSize];
    memcpy(copy, digest, sizeof copy);
    return entry(copy, signature);
}

void WipeSecret(void* data, size_t length) {
    // Writes through a volatile pointer must be carried out; a plain memset on a buffer that is
    // not read again may be optimized away.
    volatile uint8_t* p = static_cast<volatile uint8_t*>(data);
    for (size_t i = 0; i < length; ++i) p[i] = 0;
}

// Returns 1 on success, while the library calls below use 0 for it. The old pair is destroyed
// before the new one is imported, so after a refused import the old one cannot be relied on for
// signing.
int CParameterPage::ReplaceKeyPair(uint8_t* publicKey, uint8_t* privateKey, int keyNumber) {
    if (SignDestroyKeyPair() != 0) {
        mp::ShowMessage("Delete original key pair fail!", "Error");
        return 0;
    }
    if (const int refused = SignImportPrivateKey(privateKey, publicKey); refused != 0) {
        mp::ShowMessage(KeyPairRefusedText(refused, keyNumber), "Error");
        return 0;
    }
    return 1;
}

void BuildRSAHeader(uint8_t* h, int type, const uint8_t* digestA, const uint8_t* digestB,
                    const uint8_t* valueC, const uint8_t* publicKey, int keyNumber) {
    // Fields that the type does not set keep 0xFF, and so does the signature area until
    // SignRSABlock fills it.
    memset(h, 0xFF, kRsaBlockSize);
    const bool isp = type == 5 || type == 7;
    PutLe32(h, kRsaBlockSize);
    // Types 2, 5 and 7 store a different number here and their own at offset 80: type 7 writes 4
    // here and 7 there. The other types are stored unchanged.
    PutLe32(h + 32, type == 2 ? 1u : isp ? 4u : static_cast<uint32_t>(type));
    PutLe32(h + 36, type == 12 || type == 13 ? 0xFFFFFFFFu : kRsaBlockSize);
    if (type == 2) {
        PutLe32(h + 40, 0x1C00);
        PutLe32(h + 44, 0x40080000);
    } else if (isp) {
        PutLe32(h + 40, 0x400);
    } else if (type == 11) {
        PutLe32(h + 40, 0x23600);
        PutLe32(h + 44, 0x80020000);
    }
    if (digestA) memcpy(h + 48, digestA, kRsaDigestSize);
    if (type == 2 || isp) {
        PutLe32(h + 80, static_cast<uint32_t>(type));
        PutLe32(h + 84, type == 2 ? 0x2000 : 0x800);
        PutLe32(h + 88, type == 2 ? 0x1D000 : 0xB8000);
        PutLe32(h + 92, type == 2 ? 0x40042000 : 0x80020000);
    }
    if (digestB) memcpy(h + 96, digestB, kRsaDigestSize);
    if (type == 12 && valueC) memcpy(h + 128, valueC, 32);
    FillBlock(h, publicKey, keyNumber);
}

void FillBootISPRSAHeader(uint8_t* image, const uint8_t* phyBlock, const uint8_t* publicKey,
                          int keyNumber, const uint8_t* valueD, const uint8_t* valueE) {
    // BuildSataPhyParam's bytes with every switch off and the highest SATA speed.
    static const uint8_t kDefaultPhy[11] = {0x80, 0x09, 0x15, 0x15, 0x15, 0x54,
                                            0x54, 0x60, 0x00, 0x00, 0x03};
    // A given block replaces 32 bytes and ends at 0x19D0, where the digest below begins. The
    // default replaces only the first 11 bytes; the other 21 keep what the image holds.
    if (phyBlock)
        memcpy(image + 0x19B0, phyBlock, 32);
    else
        memcpy(image + 0x19B0, kDefaultPhy, sizeof kDefaultPhy);
    SHA256Digest(image + 0x1C00, kBootIspSize - 0x1C00, image + 0x19D0);
    FillBlock(image + kBootIspBlockBase, publicKey, keyNumber);
    if (valueD) memcpy(image + 0x35D0, valueD, 32);
    // E starts 16 bytes before the end of the image; what lies past the end is not written.
    if (valueE) memcpy(image + 0x35F0, valueE, kBootIspSize - 0x35F0);
}

void FillISPRSAHeader(uint8_t* image, const uint8_t* publicKey, int keyNumber) {
    FillBlock(image + kSignedIspBlockBase, publicKey, keyNumber);
}

// The digest runs from the start of object, not from base, up to the signature field. Everything
// before that field must therefore be final; a later change there makes the signature invalid. The
// result is that of SignHashDigest, 0 for success.
int SignRSABlock(uint8_t* object, size_t base) {
    uint8_t digest[kRsaDigestSize];
    SHA256Digest(object, static_cast<uint32_t>(base + kRsaBlockSignatureOffset), digest);
    // The library writes into a local buffer, so a failed signing leaves the object unchanged.
    uint8_t signature[kRsaKeySize];
    const int result = SignHashDigest(digest, signature);
    if (result == 0) memcpy(object + base + kRsaBlockSignatureOffset, signature, kRsaKeySize);
    return result;
}
