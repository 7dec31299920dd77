/*
 * Computes SHA-256 digests with one of two block engines that give the same result.
 * Sha256DigestWith asks EngineBlocks for a block function, runs it over the whole blocks of the
 * input, then over one or two padding blocks, and stores the state as big-endian bytes. The
 * portable engine calls Sha256Transform per block; the other uses the x86 SHA instructions and may
 * run only after DetectHardware has confirmed them. The working state lives on the caller's stack,
 * and the one thing kept between calls is the detection result.
 */
#include "config/sha256.h"

#include <cstddef>
#include <cstring>

#include "device/utilities.h"

#if defined(__x86_64__) || defined(__i386__)
#include <cpuid.h>
#include <immintrin.h>
#define MP_SHA256_X86 1
#endif

namespace {

// Quad reads four constants at a time with an aligned load, which can fault if the table loses its
// 16-byte alignment.
alignas(16) constexpr uint32_t kRound[64] = {
    0x428a2f98, 0x71374491, 0xb5c0fbcf, 0xe9b5dba5, 0x3956c25b, 0x59f111f1, 0x923f82a4, 0xab1c5ed5,
    0xd807aa98, 0x12835b01, 0x243185be, 0x550c7dc3, 0x72be5d74, 0x80deb1fe, 0x9bdc06a7, 0xc19bf174,
    0xe49b69c1, 0xefbe4786, 0x0fc19dc6, 0x240ca1cc, 0x2de92c6f, 0x4a7484aa, 0x5cb0a9dc, 0x76f988da,
    0x983e5152, 0xa831c66d, 0xb00327c8, 0xbf597fc7, 0xc6e00bf3, 0xd5a79147, 0x06ca6351, 0x14292967,
    0x27b70a85, 0x2e1b2138, 0x4d2c6dfc, 0x53380d13, 0x650a7354, 0x766a0abb, 0x81c2c92e, 0x92722c85,
    0xa2bfe8a1, 0xa81a664b, 0xc24b8b70, 0xc76c51a3, 0xd192e819, 0xd6990624, 0xf40e3585, 0x106aa070,
    0x19a4c116, 0x1e376c08, 0x2748774c, 0x34b0bcb5, 0x391c0cb3, 0x4ed8aa4a, 0x5b9cca4f, 0x682e6ff3,
    0x748f82ee, 0x78a5636f, 0x84c87814, 0x8cc70208, 0x90befffa, 0xa4506ceb, 0xbef9a3f7, 0xc67178f2};

constexpr uint32_t kInitial[8] = {0x6a09e667, 0xbb67ae85, 0x3c6ef372, 0xa54ff53a,
                                  0x510e527f, 0x9b05688c, 0x1f83d9ab, 0x5be0cd19};

using BlocksFn = void (*)(uint32_t state[8], const uint8_t* data, size_t blocks);

void PortableBlocks(uint32_t state[8], const uint8_t* data, size_t blocks) {
    for (size_t i = 0; i < blocks; ++i) Sha256Transform(state, data + i * kSha256BlockSize);
}

#ifdef MP_SHA256_X86

// Four rounds on the SHA extensions. cur holds message words 4g..4g+3; with kMsg2 the next
// schedule quad is finished from it, with kMsg1 the quad before it is started for later use.
template <bool kMsg2, bool kMsg1>
__attribute__((target("sha,sse4.1,ssse3"), always_inline)) inline void Quad(
    __m128i& abef, __m128i& cdgh, const __m128i& cur, __m128i& prev, __m128i& next, int g) {
    // The two-round instruction uses only the low two words of msg. Its first call writes the new
    // ABEF into cdgh, while the old abef now serves as CDGH; the second call swaps the roles back,
    // so both names are right again after four rounds.
    __m128i msg =
        _mm_add_epi32(cur, _mm_load_si128(reinterpret_cast<const __m128i*>(kRound + 4 * g)));
    cdgh = _mm_sha256rnds2_epu32(cdgh, abef, msg);
    if (kMsg2) {
        // The alignr picks the words seven places back. When next is to become W16..W19, prev
        // holds W8..W11 and cur W12..W15, which gives W9..W12. next must already have been through
        // the msg1 step of an earlier quad.
        next = _mm_add_epi32(next, _mm_alignr_epi8(cur, prev, 4));
        next = _mm_sha256msg2_epu32(next, cur);
    }
    // Moves the upper two words down for rounds three and four.
    msg = _mm_shuffle_epi32(msg, 0x0E);
    abef = _mm_sha256rnds2_epu32(abef, cdgh, msg);
    // This has to stay last, because the kMsg2 step above still needs the unchanged words of prev.
    if (kMsg1) prev = _mm_sha256msg1_epu32(prev, cur);
}

// The target attribute lets this function use the instructions without a compiler flag for the
// whole file. It must match the one on Quad, which is forced inline here, and calling it on a CPU
// without them is an illegal instruction.
__attribute__((target("sha,sse4.1,ssse3"))) void HardwareBlocks(uint32_t state[8],
                                                                const uint8_t* data,
                                                                size_t blocks) {
    // Reverses the bytes inside each 32-bit word: input bytes 01 02 03 04 become the word
    // 0x01020304.
    const __m128i byteSwap = _mm_set_epi64x(0x0c0d0e0f08090a0bULL, 0x0405060700010203ULL);
    // The round instructions keep the state as ABEF and CDGH.
    __m128i dcba = _mm_loadu_si128(reinterpret_cast<const __m128i*>(state));
    __m128i hgfe = _mm_loadu_si128(reinterpret_cast<const __m128i*>(state + 4));
    // The variable names list the words from the highest lane to the lowest. The load puts a in
    // the lowest lane, hence dcba, and these four shuffles regroup the eight words without
    // changing a value.
    __m128i cdab = _mm_shuffle_epi32(dcba, 0xB1);
    __m128i efgh = _mm_shuffle_epi32(hgfe, 0x1B);
    __m128i abef = _mm_alignr_epi8(cdab, efgh, 8);
    __m128i cdgh = _mm_blend_epi16(efgh, cdab, 0xF0);

    for (; blocks > 0; --blocks, data += kSha256BlockSize) {
        const __m128i abefSaved = abef, cdghSaved = cdgh;
        const __m128i* in = reinterpret_cast<const __m128i*>(data);
        __m128i m0 = _mm_shuffle_epi8(_mm_loadu_si128(in + 0), byteSwap);
        __m128i m1 = _mm_shuffle_epi8(_mm_loadu_si128(in + 1), byteSwap);
        __m128i m2 = _mm_shuffle_epi8(_mm_loadu_si128(in + 2), byteSwap);
        __m128i m3 = _mm_shuffle_epi8(_mm_loadu_si128(in + 3), byteSwap);

        // The four registers rotate as a window over the 64 schedule words. Quads 0 to 3 use the
        // message itself; quad 3 finishes W16..W19 in m0, and quad 14 finishes the last four
        // words, W60..W63, in m3. The msg1 step stops after quad 12 because no later words need
        // it, so the flags cannot be made uniform at the ends without extra work.
        Quad<false, false>(abef, cdgh, m0, m3, m1, 0);
        Quad<false, true>(abef, cdgh, m1, m0, m2, 1);
        Quad<false, true>(abef, cdgh, m2, m1, m3, 2);
        Quad<true, true>(abef, cdgh, m3, m2, m0, 3);
        Quad<true, true>(abef, cdgh, m0, m3, m1, 4);
        Quad<true, true>(abef, cdgh, m1, m0, m2, 5);
        Quad<true, true>(abef, cdgh, m2, m1, m3, 6);
        Quad<true, true>(abef, cdgh, m3, m2, m0, 7);
        Quad<true, true>(abef, cdgh, m0, m3, m1, 8);
        Quad<true, true>(abef, cdgh, m1, m0, m2, 9);
        Quad<true, true>(abef, cdgh, m2, m1, m3, 10);
        Quad<true, true>(abef, cdgh, m3, m2, m0, 11);
        Quad<true, true>(abef, cdgh, m0, m3, m1, 12);
        Quad<true, false>(abef, cdgh, m1, m0, m2, 13);
        Quad<true, false>(abef, cdgh, m2, m1, m3, 14);
        Quad<false, false>(abef, cdgh, m3, m2, m0, 15);

        abef = _mm_add_epi32(abef, abefSaved);
        cdgh = _mm_add_epi32(cdgh, cdghSaved);
    }

    // Undoes the regrouping, so the caller gets the state back in the order a to h and can go on
    // with either engine.
    __m128i feba = _mm_shuffle_epi32(abef, 0x1B);
    __m128i dchg = _mm_shuffle_epi32(cdgh, 0xB1);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(state), _mm_blend_epi16(feba, dchg, 0xF0));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(state + 4), _mm_alignr_epi8(dchg, feba, 8));
}

// Leaf 1 reports SSSE3 and SSE4.1 in ECX, leaf 7 the SHA extensions in EBX. A CPU without one of
// these leaves counts as having no support.
bool DetectHardware() {
    unsigned a, b, c, d;
    if (!__get_cpuid(1, &a, &b, &c, &d)) return false;
    const bool ssse3 = c & (1u << 9), sse41 = c & (1u << 19);
    if (!__get_cpuid_count(7, 0, &a, &b, &c, &d)) return false;
    const bool sha = b & (1u << 29);
    return ssse3 && sse41 && sha;
}

#else

// Exists so that EngineBlocks compiles on other processors; with DetectHardware false it is not
// selected.
void HardwareBlocks(uint32_t state[8], const uint8_t* data, size_t blocks) {
    PortableBlocks(state, data, blocks);
}
bool DetectHardware() { return false; }

#endif

BlocksFn EngineBlocks(mp::Sha256Engine engine) {
    // Detection runs once, on the first call; C++ makes the initialization of a local static safe
    // between threads.
    static const bool hardware = DetectHardware();
    if (engine == mp::Sha256Engine::kPortable || !hardware) return PortableBlocks;
    return HardwareBlocks;
}

void StoreBigEndian32(uint8_t* out, uint32_t v) {
    out[0] = static_cast<uint8_t>(v >> 24);
    out[1] = static_cast<uint8_t>(v >> 16);
    out[2] = static_cast<uint8_t>(v >> 8);
    out[3] = static_cast<uint8_t>(v);
}

}  // namespace

void Sha256Init(uint32_t state[8]) { memcpy(state, kInitial, sizeof(kInitial)); }

void Sha256Transform(uint32_t state[8], const uint8_t* block) {
    uint32_t w[64];
    for (int i = 0; i < 16; ++i) w[i] = ReadBigEndian32(block + 4 * i);
    // Each further word mixes the words 2, 7, 15 and 16 places back, so the loop must run upwards.
    for (int i = 16; i < 64; ++i)
        w[i] = Sha256SmallSigma1(w[i - 2]) + w[i - 7] + Sha256SmallSigma0(w[i - 15]) + w[i - 16];

    uint32_t a = state[0], b = state[1], c = state[2], d = state[3];
    uint32_t e = state[4], f = state[5], g = state[6], h = state[7];
    for (int i = 0; i < 64; ++i) {
        const uint32_t t1 = h + Sha256BigSigma1(e) + Sha256Ch(e, f, g) + kRound[i] + w[i];
        const uint32_t t2 = Sha256BigSigma0(a) + Sha256Maj(a, b, c);
        h = g;
        g = f;
        f = e;
        e = d + t1;
        d = c;
        c = b;
        b = a;
        a = t1 + t2;
    }
    // Adding to the old state instead of replacing it chains the blocks; sums wrap at 32 bits as
    // the algorithm requires.
    state[0] += a;
    state[1] += b;
    state[2] += c;
    state[3] += d;
    state[4] += e;
    state[5] += f;
    state[6] += g;
    state[7] += h;
}

namespace mp {

bool Sha256HardwareAvailable() { return EngineBlocks(Sha256Engine::kHardware) != PortableBlocks; }

void Sha256DigestWith(Sha256Engine engine, const void* data, uint32_t length, uint8_t* digest) {
    const BlocksFn blocks = EngineBlocks(engine);
    const uint8_t* in = static_cast<const uint8_t*>(data);
    uint32_t state[8];
    Sha256Init(state);

    // Whole blocks straight from the caller's buffer; only the end is copied for padding.
    const size_t whole = length / kSha256BlockSize;
    // With length 0 neither this call nor the copy below touches data, which is why it may be
    // null.
    if (whole) blocks(state, in, whole);
    const size_t rest = length % kSha256BlockSize;

    uint8_t block[kSha256BlockSize] = {};
    if (rest) memcpy(block, in + whole * kSha256BlockSize, rest);
    block[rest] = 0x80;
    // The 0x80 mark and the 8 length bytes must fit after the data. A rest of 55 just fits, with
    // the mark at 55 and the length at 56; a rest of 56 needs the second block.
    if (rest >= kSha256BlockSize - 8) {
        // No room for the length: it goes into one more block of zeros.
        blocks(state, block, 1);
        memset(block, 0, sizeof(block));
    }
    // Widened before the multiplication: 0x20000000 bytes are 2^32 bits, which would wrap to 0 in
    // 32 bits.
    const uint64_t bits = static_cast<uint64_t>(length) * 8;
    StoreBigEndian32(block + 56, static_cast<uint32_t>(bits >> 32));
    StoreBigEndian32(block + 60, static_cast<uint32_t>(bits));
    blocks(state, block, 1);

    for (int i = 0; i < 8; ++i) StoreBigEndian32(digest + 4 * i, state[i]);
}

}  // namespace mp

void SHA256Digest(const void* data, uint32_t length, uint8_t* digest) {
    mp::Sha256DigestWith(mp::Sha256Engine::kAuto, data, length, digest);
}
