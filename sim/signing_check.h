// The controller's check of signed firmware: what the ROM code does before it starts a signed
// stage. It knows the public keys fused into the chip (the efuse key file), finds the
// signature block of a signed object, and verifies its RSA signature with the scheme of the
// station's signing library (RSA-2048, public exponent 65537, PKCS #1 v1.5 over a SHA-256
// digest).
//
// A signature block is 1024 bytes at a base offset B of the signed object:
//   B + 0x1F0  256 bytes  public key (the modulus, big-endian)
//   B + 0x2F0    4 bytes  marker AA CC BB DD
//   B + 0x2F4    1 byte   key select: 0x01 key A, 0x02 key B, 0x04 key C
//   B + 0x300  256 bytes  signature of the SHA-256 digest of the object's bytes 0 .. B + 0x2FF
#pragma once

#include <cstddef>
#include <cstdint>

namespace sim {

constexpr size_t kRsaKeyBytes = 256;
constexpr size_t kSignBlockBytes = 1024;
constexpr size_t kSignKeyOffset = 0x1F0;
constexpr size_t kSignMarkerOffset = 0x2F0;
constexpr size_t kSignSelectOffset = 0x2F4;
constexpr size_t kSignSignatureOffset = 0x300;
constexpr uint8_t kSignMarker[4] = {0xAA, 0xCC, 0xBB, 0xDD};

// The efuse key file: byte 0 = 7 (all three keys), then keys A, B and C at 4, 260 and 516.
constexpr size_t kEfuseKeyFileBytes = 1024;

enum class SignCheck {
    kOk,
    kTooShort,      // the object cannot hold what its header or block says
    kNoMarker,      // no signature block marker
    kBadKeySelect,  // the key select names no single key
    kUnknownKey,    // the block's public key is not the fused key it selects
    kBadSignature,  // the signature does not verify
    kBadDigest,     // a payload digest in a package header does not match
    kBadHeader,     // a package header field is not what its type requires
};
const char* SignCheckText(SignCheck result);

struct FusedKeys {
    bool present[3] = {false, false, false};
    uint8_t key[3][kRsaKeyBytes] = {};
};
// Reads the efuse key file; false when it is too short or its first byte is not 7.
bool ParseEfuseKeyFile(const uint8_t* file, size_t size, FusedKeys* out);

// True when signature is the scheme's signature of the 32-byte digest under publicKey.
bool VerifyDigestSignature(const uint8_t* publicKey, const uint8_t* digest,
                           const uint8_t* signature);

// Checks the signature block at base of an object of size bytes. With fused keys the block's
// key must be the fused key its select names; without them any well-formed key is taken.
SignCheck CheckSignatureBlock(const uint8_t* object, size_t size, size_t base,
                              const FusedKeys* fused);

// Checks a package of the Linux download tool as the controller receives it: the header's
// own block, the header's type fields, its payload digests and, for the pretest and ISP
// packages, the signature blocks inside the payload (the boot ISP image and the ISP's bottom
// block). Command packages (types 12 and 13) are a header alone.
// The engineering window's packages of kind 1 carry one piece right behind the header: the MP
// firmware alone (second type 2) or a DRAM setting alone (no second type).
SignCheck CheckSignedPackage(const uint8_t* package, size_t size, const FusedKeys* fused);
// True for a kind-1 header without a second type: a DRAM setting alone.
bool IsDramSettingPackage(const uint8_t* package, size_t size);

}  // namespace sim
