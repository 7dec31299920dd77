// Signed firmware: the binding of the signing library (loaded at run time from the program
// folder), the RSA key files, and the signature blocks that signed images and package headers
// carry.
//
// The library holds one imported key pair for the whole process and signs a 32-byte SHA-256
// digest into a 256-byte signature. Its entries, with the C calling convention, each give 0
// on success:
//   Import_PrivateKey(private key 256 bytes, public key 256 bytes)  the pair that signs
//   Destory_Private_Public_Keypair()                                drops the imported pair
//   Sign_Hash(digest 32 bytes, out signature 256 bytes)
//
// Key files: program folder + "\RSAKey\A\", "\B\", "\C\" (key numbers 0, 1, 2; any other
// number means A), each holding "public.bin" and "private.bin" of 256 bytes, passed to the
// library exactly as read.
//
// A signature block is 1024 bytes at a base offset B of the signed object; the object is
// signed over all its bytes before B + 0x300:
//   B + 0x1F0  256  the public key of the pair       B + 0x2F4    1  key select 1 << key number
//   B + 0x2F0    4  marker AA CC BB DD               B + 0x2F5   11  0xFF
//   B + 0x300  256  the signature, written by the caller
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <string>

#include "platform/dynlib.h"

using IMPORT_PRIVATEKEY = int (*)(unsigned char* privateKey, unsigned char* publicKey);
using DESTORY_PRIVATE_PUBLIC_KEYPAIR = int (*)();
using SIGN_HASH = int (*)(unsigned char* digest, unsigned char* signature);

// The bound entries, null until InitSignDll found them. They point into the loaded library,
// which the frame window keeps loaded for the life of the process.
extern std::atomic<IMPORT_PRIVATEKEY> dll_IMPORT_PRIVATEKEY;
extern std::atomic<DESTORY_PRIVATE_PUBLIC_KEYPAIR> dll_DESTORY_PRIVATE_PUBLIC_KEYPAIR;
extern std::atomic<SIGN_HASH> dll_SIGN_HASH;

constexpr size_t kRsaKeySize = 256;
constexpr size_t kRsaDigestSize = 32;
constexpr size_t kRsaBlockSize = 1024;
constexpr size_t kRsaBlockKeyOffset = 0x1F0;
constexpr size_t kRsaBlockMarkerOffset = 0x2F0;
constexpr size_t kRsaBlockSelectOffset = 0x2F4;
constexpr size_t kRsaBlockSignatureOffset = 0x300;

// The key buffers every signer of the process shares: the public key of the pair the
// signature blocks carry, and the private key between reading its file and importing it
// (the importers wipe it as soon as the library holds the pair).
struct SignBuffers {
    uint8_t publicKey[kRsaKeySize];
    uint8_t privateKey[kRsaKeySize];
};
extern SignBuffers g_SignBuffers;

// Held by whoever imports a pair and signs with it, so no import changes the key under a
// signer on another thread.
std::mutex& SigningLock();

// Looks the three entries up by name in order and stores each one found: 0 when all were
// found, else 1 (Import_PrivateKey), 2 (Destory_Private_Public_Keypair) or 3 (Sign_Hash) for
// the first missing one, whose "Null dll_...\n" text goes to the debug output; the later
// ones are not looked up and stay null.
int GetSignDllProcs(const mp::DynLib& module);
// Called once after the library is loaded: the result of GetSignDllProcs.
int InitSignDll(const mp::DynLib& module);

// Reads the pair's two key files (public first, then private) into the 256-byte buffers.
// A file that is missing or longer than 256 bytes shows "Cannot Open <path>" (caption
// "WARNNING") and gives 0; a shorter file leaves zeros after its bytes.
int LoadRSAKeyPair(int keyNumber, uint8_t* publicKey, uint8_t* privateKey);
// Reads the pair's public key file alone, for a caller that only puts the key into a signature
// block: the private key file is not opened. Missing or too long: the same box, 0.
int LoadRSAPublicKey(int keyNumber, uint8_t* publicKey);
// The key select byte of a key number: 1 << number for 0..2; any other number reads the A
// files, so it selects A.
uint8_t RsaKeySelect(int keyNumber);

// Calls through the bound entries. An entry that is not bound fails (-1) instead of being
// called.
int SignImportPrivateKey(uint8_t* privateKey, uint8_t* publicKey);
// What the operator reads when the library refuses a pair: either half can be the bad one (a
// public key of another pair is refused as much as a wrong private key), so both are named,
// with the folder of the key set (0 A, 1 B, 2 C) they were read from.
std::string KeyPairRefusedText(int code, int keyNumber);
int SignDestroyKeyPair();
int SignHashDigest(const uint8_t* digest, uint8_t* signature);

// Wipes a buffer that held a private key so the compiler cannot drop the stores.
void WipeSecret(void* data, size_t length);

// Reads a delivered piece ("\Firmware\4810\OriginalFW\" + name) into a zeroed buffer of its
// capacity. A missing piece, or one larger than the capacity, shows "Cannot Open <path>"
// (caption "WARNNING", warning icon) and gives 0.
int ReadOriginalPiece(const char* name, uint8_t* buffer, size_t capacity);

// Package header (1024 bytes) of the Linux download tool's packages: filled with 0xFF, then
// the fields of the package type, the digests and value given (null: left 0xFF), and the
// signature block at 0 (public key when given, marker, key select) except the signature.
void BuildRSAHeader(uint8_t* header, int type, const uint8_t* digestA, const uint8_t* digestB,
                    const uint8_t* valueC, const uint8_t* publicKey, int keyNumber);
// The boot ISP image (0x3600 bytes, block at 0x1800): the 32-byte SATA PHY block at 0x19B0
// (or, without one, the 11 default bytes there), the SHA-256 of bytes 0x1C00..0x35FF at
// 0x19D0, the block's key, marker, select and 0xFF bytes, then the 32-byte values D at 0x35D0
// and E at 0x35F0 when given (so the digest does not cover them); only the first 16 bytes of E
// fit before the end of the image.
constexpr size_t kBootIspSize = 0x3600;
constexpr size_t kBootIspBlockBase = 0x1800;
void FillBootISPRSAHeader(uint8_t* bootImage, const uint8_t* phyBlock, const uint8_t* publicKey,
                          int keyNumber, const uint8_t* valueD, const uint8_t* valueE);
// The ISP image (0xB8400 bytes): the block's key, marker, select and 0xFF bytes at 0xB8000.
constexpr size_t kSignedIspSize = 0xB8400;
constexpr size_t kSignedIspBlockBase = 0xB8000;
void FillISPRSAHeader(uint8_t* ispImage, const uint8_t* publicKey, int keyNumber);

// Signs an object whose block sits at base: SHA-256 of its bytes before base + 0x300, signed
// by the library; on success (0) the signature goes to base + 0x300. Returns the library's
// result.
int SignRSABlock(uint8_t* object, size_t base);
