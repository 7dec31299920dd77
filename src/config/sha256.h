// SHA-256 (FIPS 180-4) for every digest the station computes: image section digests, signed
// images and packages, the hashes handed to the signing library and the ID-table check.
//
// Callers use the one-shot SHA256Digest. It sits on the path of every image write, so on a CPU
// with the SHA extensions the blocks go through them; elsewhere the portable rounds below run.
// No state is shared between calls: several threads may hash at once.
#pragma once

#include <cstdint>

constexpr int kSha256DigestSize = 32;
constexpr int kSha256BlockSize = 64;

// Hashes length bytes at data (0 is allowed; data may then be null) into digest[32], the first
// state word first, most significant byte first. Cannot fail.
void SHA256Digest(const void* data, uint32_t length, uint8_t* digest);

// The incremental steps behind SHA256Digest.
void Sha256Init(uint32_t state[8]);
// Processes one 64-byte block with the portable rounds.
void Sha256Transform(uint32_t state[8], const uint8_t* block);

inline uint32_t Sha256Rotr(uint32_t x, int n) { return (x >> n) | (x << (32 - n)); }
inline uint32_t Sha256Ch(uint32_t x, uint32_t y, uint32_t z) { return (x & y) ^ (~x & z); }
inline uint32_t Sha256Maj(uint32_t x, uint32_t y, uint32_t z) {
    return (x & y) ^ (x & z) ^ (y & z);
}
inline uint32_t Sha256BigSigma0(uint32_t x) {
    return Sha256Rotr(x, 2) ^ Sha256Rotr(x, 13) ^ Sha256Rotr(x, 22);
}
inline uint32_t Sha256BigSigma1(uint32_t x) {
    return Sha256Rotr(x, 6) ^ Sha256Rotr(x, 11) ^ Sha256Rotr(x, 25);
}
inline uint32_t Sha256SmallSigma0(uint32_t x) {
    return Sha256Rotr(x, 7) ^ Sha256Rotr(x, 18) ^ (x >> 3);
}
inline uint32_t Sha256SmallSigma1(uint32_t x) {
    return Sha256Rotr(x, 17) ^ Sha256Rotr(x, 19) ^ (x >> 10);
}

namespace mp {

// Which block engine a digest runs on. kAuto picks the SHA extensions when the CPU reports
// them; the others exist so both engines can be checked on a machine that has the extensions.
enum class Sha256Engine { kAuto, kPortable, kHardware };

// True when the CPU reports the SHA extensions (with SSSE3 and SSE4.1, which they need).
bool Sha256HardwareAvailable();

// SHA256Digest on a chosen engine; kHardware falls back to the portable rounds when the CPU
// lacks the extensions.
void Sha256DigestWith(Sha256Engine engine, const void* data, uint32_t length, uint8_t* digest);

}  // namespace mp
