/*
 * Checks the SHA-256 code in three ways: fixed vectors run once per engine, the two engines run
 * against each other, and the one-shot call compared with its own building blocks. Digests go
 * through Hex() before they are compared, so a failure prints readable text instead of raw bytes.
 * The vectors pin the absolute result, while the engine comparison covers many more lengths and
 * addresses without needing stored digests.
 */
#include "config/sha256.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

namespace {

// Each byte becomes two digits; b holds those two and the terminator that snprintf adds. The bytes
// are unsigned, so 0xE3 prints as "e3" and is not sign-extended.
std::string Hex(const uint8_t* d) {
    std::string s;
    char b[3];
    for (int i = 0; i < kSha256DigestSize; ++i) {
        snprintf(b, sizeof(b), "%02x", d[i]);
        s += b;
    }
    return s;
}

std::string DigestHex(mp::Sha256Engine engine, const std::string& m) {
    uint8_t d[kSha256DigestSize];
    mp::Sha256DigestWith(engine, m.data(), static_cast<uint32_t>(m.size()), d);
    return Hex(d);
}

class Sha256EngineTest : public ::testing::TestWithParam<mp::Sha256Engine> {};

TEST_P(Sha256EngineTest, StandardVectorsAndPaddingBoundaries) {
    struct Case {
        std::string message;
        const char* digest;
    };
    // Padding adds one 0x80 byte and an 8-byte length. With 55 bytes that makes 55 + 1 + 8 = 64,
    // exactly one block; 56 bytes no longer fit and need a second one. 119 is the same edge one
    // block later: 119 + 9 = 128.
    const std::vector<Case> cases = {
        {"", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
        {"abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
        {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
         "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
        {"abcdefghbcdefghicdefghijdefghijkefghijklfghijklmghijklmnhijklmnoijklmnopjklmnopqklmnopqr"
         "lmnopqrsmnopqrstnopqrstu",
         "cf5b16a778af8380036ce59e7b0492370b249b11e8f07a51afac45037afee9d1"},
        // Around the block boundaries: the length fits, just misses, and needs a block of its own.
        {std::string(55, 'a'), "9f4390f8d30c2dd92ec9f095b65e2b9ae9b0a925a5258e241c9f1e910f734318"},
        {std::string(56, 'a'), "b35439a4ac6f0948b6d6f9e3c6af0f5f590ce20f1bde7090ef7970686ec6738a"},
        {std::string(63, 'a'), "7d3e74a05d7db15bce4ad9ec0658ea98e3f06eeecf16b4c6fff2da457ddc2f34"},
        {std::string(64, 'a'), "ffe054fe7ae0cb6dc65c3af9b61d5209f439851db43d0ba5997337df154668eb"},
        {std::string(65, 'a'), "635361c48bb9eab14198e76ea8ab7f1a41685d6ad62aa9146d301d4f17eb0ae0"},
        {std::string(119, 'a'), "31eba51c313a5c08226adf18d4a359cfdfd8d2e816b13f4af952f7ea6584dcfb"},
        {std::string(128, 'a'), "6836cf13bac400e9105071cd6af47084dfacad4e5e302c94bfed24e013afb73e"},
        {std::string(1000000, 'a'),
         "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(DigestHex(GetParam(), c.message), c.digest) << "length " << c.message.size();
}

INSTANTIATE_TEST_SUITE_P(Engines, Sha256EngineTest,
                         ::testing::Values(mp::Sha256Engine::kPortable,
                                           mp::Sha256Engine::kHardware));

// The two engines agree on every length over several blocks and at unaligned addresses, so the
// hardware rounds and the schedule hand-over between quads are checked beyond the vectors.
TEST(Sha256, EnginesAgreeOnAnyLengthAndAlignment) {
    if (!mp::Sha256HardwareAvailable()) GTEST_SKIP() << "CPU without SHA extensions";
    std::vector<uint8_t> data(600);
    uint32_t x = 12345;
    // The seed is fixed and unsigned arithmetic wraps, so every run hashes the same bytes. The
    // shift takes bits 16 to 23, because the low bits of such a generator repeat after short
    // periods.
    for (auto& b : data) b = static_cast<uint8_t>((x = x * 1103515245 + 12345) >> 16);
    for (uint32_t offset = 0; offset < 4; ++offset) {
        // Lengths run from 0 to 595 at each offset, 86 in all. As 7 and 64 share no factor, every
        // remainder modulo the 64-byte block occurs, and offset plus length stays inside the 600
        // bytes.
        for (uint32_t len = 0; len + offset <= data.size(); len += 7) {
            uint8_t a[32], b[32];
            mp::Sha256DigestWith(mp::Sha256Engine::kPortable, data.data() + offset, len, a);
            mp::Sha256DigestWith(mp::Sha256Engine::kHardware, data.data() + offset, len, b);
            ASSERT_EQ(Hex(a), Hex(b)) << "offset " << offset << " length " << len;
        }
    }
}

TEST(Sha256, OneShotMatchesTheIncrementalSteps) {
    // One block by hand: "abc" padded, through Sha256Init and Sha256Transform.
    uint8_t block[64] = {'a', 'b', 'c', 0x80};
    // The message length in bits, 3 * 8 = 24, stored big-endian in the last eight bytes. The
    // initializer has already zeroed the other seven.
    block[63] = 24;
    uint32_t state[8];
    Sha256Init(state);
    Sha256Transform(state, block);
    uint8_t viaOneShot[32];
    SHA256Digest("abc", 3, viaOneShot);
    for (int i = 0; i < 8; ++i) {
        // The digest holds each state word with its high byte first: ba 78 16 bf is the word
        // 0xba7816bf.
        const uint32_t word = (uint32_t(viaOneShot[4 * i]) << 24) |
                              (uint32_t(viaOneShot[4 * i + 1]) << 16) |
                              (uint32_t(viaOneShot[4 * i + 2]) << 8) | viaOneShot[4 * i + 3];
        EXPECT_EQ(state[i], word) << i;
    }
    // A null pointer is accepted together with length 0 and gives the digest of the empty message.
    SHA256Digest(nullptr, 0, viaOneShot);
    EXPECT_EQ(Hex(viaOneShot), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
}

}  // namespace
