/*
 * Decides whether a buffer in memory is properly signed and answers with a SignCheck value naming
 * the first test that failed. A package is taken from the outside in: CheckSignatureBlock proves
 * the header, the header's type then picks the expected layout, and SHA-256 digests in the header
 * tie the payload to it. Two package types end with a second CheckSignatureBlock on an image
 * inside the payload. No state is kept between calls; the caller passes in the keys that
 * ParseEfuseKeyFile filled.
 */
#include "sim/signing_check.h"

#include <openssl/core_names.h>
#include <openssl/evp.h>
#include <openssl/param_build.h>
#include <openssl/rsa.h>
#include <openssl/sha.h>

#include <cstring>

namespace sim {
namespace {

// The casts come before the shifts because a byte promotes to signed int, where 0xFF << 24 does
// not fit.
uint32_t Le32(const uint8_t* p) {
    return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 |
           static_cast<uint32_t>(p[2]) << 16 | static_cast<uint32_t>(p[3]) << 24;
}

// Builds an OpenSSL key from the bare big-endian modulus and the exponent 65537. The caller owns
// the result and frees it; null means that a step failed or the modulus has fewer than 2048
// significant bits, that is, its top bit is clear.
EVP_PKEY* PublicKeyOf(const uint8_t* modulus) {
    BIGNUM* n = BN_bin2bn(modulus, kRsaKeyBytes, nullptr);
    BIGNUM* e = BN_new();
    OSSL_PARAM_BLD* bld = OSSL_PARAM_BLD_new();
    OSSL_PARAM* params = nullptr;
    EVP_PKEY_CTX* ctx = EVP_PKEY_CTX_new_from_name(nullptr, "RSA", nullptr);
    EVP_PKEY* key = nullptr;
    // The order matters: the builder refers to n and e until OSSL_PARAM_BLD_to_param has run, so
    // both must live at least that long.
    if (n && e && bld && ctx && BN_set_word(e, RSA_F4) && BN_num_bits(n) == kRsaKeyBytes * 8 &&
        OSSL_PARAM_BLD_push_BN(bld, OSSL_PKEY_PARAM_RSA_N, n) &&
        OSSL_PARAM_BLD_push_BN(bld, OSSL_PKEY_PARAM_RSA_E, e) &&
        (params = OSSL_PARAM_BLD_to_param(bld)) != nullptr && EVP_PKEY_fromdata_init(ctx) > 0) {
        if (EVP_PKEY_fromdata(ctx, &key, EVP_PKEY_PUBLIC_KEY, params) <= 0) key = nullptr;
    }
    // Reached on success and failure alike; these free functions accept null, so a partly built
    // set needs no special path.
    OSSL_PARAM_free(params);
    OSSL_PARAM_BLD_free(bld);
    EVP_PKEY_CTX_free(ctx);
    BN_free(n);
    BN_free(e);
    return key;
}

void Digest(const uint8_t* data, size_t length, uint8_t out[32]) { SHA256(data, length, out); }

bool DigestIs(const uint8_t* data, size_t length, const uint8_t* expected) {
    uint8_t d[32];
    Digest(data, length, d);
    return memcmp(d, expected, 32) == 0;
}

// One bit stands for one slot of FusedKeys, so a combination such as 0x03 gives -1, as 0 does.
int SelectedKey(uint8_t select) {
    switch (select) {
        case 0x01:
            return 0;
        case 0x02:
            return 1;
        case 0x04:
            return 2;
        default:
            return -1;
    }
}

}  // namespace

const char* SignCheckText(SignCheck result) {
    switch (result) {
        case SignCheck::kOk:
            return "signature good";
        case SignCheck::kTooShort:
            return "signed object too short";
        case SignCheck::kNoMarker:
            return "no signature block";
        case SignCheck::kBadKeySelect:
            return "key select names no key";
        case SignCheck::kUnknownKey:
            return "public key is not the fused key";
        case SignCheck::kBadSignature:
            return "signature does not verify";
        case SignCheck::kBadDigest:
            return "payload digest does not match";
        case SignCheck::kBadHeader:
            return "package header does not fit its type";
    }
    // Reached only by a value outside the enumerators; the caller still gets a valid string.
    return "";
}

bool ParseEfuseKeyFile(const uint8_t* file, size_t size, FusedKeys* out) {
    *out = FusedKeys{};
    // The keys end at 4 + 3 * 256 = 772, so that is the shortest file taken. The output is cleared
    // before this test, so a refused file leaves no key present.
    if (!file || size < 4 + 3 * kRsaKeyBytes || file[0] != 7) return false;
    for (int i = 0; i < 3; ++i) {
        memcpy(out->key[i], file + 4 + i * kRsaKeyBytes, kRsaKeyBytes);
        out->present[i] = true;
    }
    return true;
}

bool VerifyDigestSignature(const uint8_t* publicKey, const uint8_t* digest,
                           const uint8_t* signature) {
    EVP_PKEY* key = PublicKeyOf(publicKey);
    if (!key) return false;
    EVP_PKEY_CTX* ctx = EVP_PKEY_CTX_new(key, nullptr);
    // The digest goes in as it is and is not hashed again; naming SHA-256 sets the algorithm
    // identifier expected inside the padding. Verify returns 0 for a mismatch and a negative value
    // for an error, hence the comparison with 1.
    const bool ok = ctx && EVP_PKEY_verify_init(ctx) > 0 &&
                    EVP_PKEY_CTX_set_rsa_padding(ctx, RSA_PKCS1_PADDING) > 0 &&
                    EVP_PKEY_CTX_set_signature_md(ctx, EVP_sha256()) > 0 &&
                    EVP_PKEY_verify(ctx, signature, kRsaKeyBytes, digest, 32) == 1;
    EVP_PKEY_CTX_free(ctx);
    EVP_PKEY_free(key);
    return ok;
}

SignCheck CheckSignatureBlock(const uint8_t* object, size_t size, size_t base,
                              const FusedKeys* fused) {
    // Testing base first keeps size - base from wrapping around. The block needs 0x300 + 256 =
    // 1024 bytes from base.
    if (!object || base > size || size - base < kSignSignatureOffset + kRsaKeyBytes)
        return SignCheck::kTooShort;
    const uint8_t* block = object + base;
    if (memcmp(block + kSignMarkerOffset, kSignMarker, 4) != 0) return SignCheck::kNoMarker;
    const int slot = SelectedKey(block[kSignSelectOffset]);
    if (slot < 0) return SignCheck::kBadKeySelect;
    const uint8_t* key = block + kSignKeyOffset;
    if (fused && (!fused->present[slot] || memcmp(fused->key[slot], key, kRsaKeyBytes) != 0))
        return SignCheck::kUnknownKey;
    uint8_t digest[32];
    // The digest runs from the start of the object, not of the block: with base 0x1800 it covers
    // 0x1B00 bytes, including the key, marker and key select.
    Digest(object, base + kSignSignatureOffset, digest);
    return VerifyDigestSignature(key, digest, block + kSignSignatureOffset)
               ? SignCheck::kOk
               : SignCheck::kBadSignature;
}

bool IsDramSettingPackage(const uint8_t* p, size_t size) {
    return p && size >= 1024 && Le32(p + 32) == 1 && Le32(p + 80) == 0xFFFFFFFF;
}

SignCheck CheckSignedPackage(const uint8_t* p, size_t size, const FusedKeys* fused) {
    constexpr size_t kHeader = 1024;
    if (!p || size < kHeader) return SignCheck::kTooShort;
    // The header's signature covers bytes 0 to 0x2FF, which include the type at 32 and the digests
    // at 48 and 96, so it is checked before those fields are used.
    const SignCheck header = CheckSignatureBlock(p, kHeader, 0, fused);
    if (header != SignCheck::kOk) return header;
    if (Le32(p) != kHeader) return SignCheck::kBadHeader;
    const uint32_t kind = Le32(p + 32);
    const uint8_t* payload = p + kHeader;
    const size_t payloadSize = size - kHeader;
    switch (kind) {
        case 11: {  // pretest with the boot ISP image at payload offset 0x20000
            constexpr size_t kPretest = 0x23600, kBoot = 0x20000, kBootBytes = 0x3600;
            if (payloadSize != kPretest) return SignCheck::kTooShort;
            if (!DigestIs(payload, kPretest, p + 48)) return SignCheck::kBadDigest;
            const uint8_t* boot = payload + kBoot;
            // The boot image carries the digest of its own code behind the signature block.
            if (!DigestIs(boot + 0x1C00, kBootBytes - 0x1C00, boot + 0x19D0))
                return SignCheck::kBadDigest;
            return CheckSignatureBlock(boot, kBootBytes, 0x1800, fused);
        }
        case 1: {  // MP package: DRAM settings at 1024, MP firmware at 0x2000
            constexpr size_t kDram = 0x1C00, kMpOffset = 0x2000, kMp = 0x1D000;
            // A DRAM setting alone (no second type) or the MP firmware alone, each right
            // behind the header with its digest in A: what the engineering window sends.
            if (IsDramSettingPackage(p, size))
                return payloadSize != kDram                ? SignCheck::kTooShort
                       : !DigestIs(payload, kDram, p + 48) ? SignCheck::kBadDigest
                                                           : SignCheck::kOk;
            if (Le32(p + 80) != 2 || Le32(p + 84) != kMpOffset || Le32(p + 88) != kMp)
                return SignCheck::kBadHeader;
            // With the MP firmware alone, the digest at 48 covers that firmware; with both pieces
            // it covers the DRAM settings and the firmware's digest is at 96.
            if (payloadSize == kMp)
                return DigestIs(payload, kMp, p + 48) ? SignCheck::kOk : SignCheck::kBadDigest;
            // The DRAM settings fill the gap exactly, 1024 + 0x1C00 = 0x2000, so the whole package
            // is 0x1F000 bytes.
            if (size != kMpOffset + kMp) return SignCheck::kTooShort;
            if (!DigestIs(payload, kDram, p + 48) || !DigestIs(p + kMpOffset, kMp, p + 96))
                return SignCheck::kBadDigest;
            return SignCheck::kOk;
        }
        case 4: {  // ISP or self-test ISP: CID part, ISP part, the ISP's own block at 0xB8000
            constexpr size_t kIsp = 0xB8400, kCid = 1024, kIspPart = 0xB8000;
            const uint32_t type = Le32(p + 80);
            // The 0x800 counts from the package start: 1024 bytes of header and 1024 of CID part.
            if ((type != 5 && type != 7) || Le32(p + 84) != 0x800 || Le32(p + 88) != kIspPart)
                return SignCheck::kBadHeader;
            if (payloadSize != kIsp) return SignCheck::kTooShort;
            if (!DigestIs(payload, kCid, p + 48) || !DigestIs(payload + kCid, kIspPart, p + 96))
                return SignCheck::kBadDigest;
            // The block is the last 1024 bytes of the payload, and its signature also covers the
            // CID part because the digest starts at payload offset 0.
            return CheckSignatureBlock(payload, kIsp, kIspPart, fused);
        }
        case 12:
        case 13:  // command packages: the header alone
            return payloadSize == 0 ? SignCheck::kOk : SignCheck::kBadHeader;
        default:
            return SignCheck::kBadHeader;
    }
}

}  // namespace sim
