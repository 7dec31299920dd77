// The signing library binding, the key files, the station's own signing library and the
// signature blocks, checked with the simulated controller's verifier.
#include "config/signing.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "config/parameter_page.h"
#include "config/sha256.h"
#include "sim/signing_check.h"
#include "support/signing_keys.h"
#include "support/station_fixture.h"

namespace {

using Bytes = std::vector<uint8_t>;

// Binds signing libraries and works with the three test key pairs. The bound entry points are
// globals that outlive a test, so TearDown() clears them before lib_ is destroyed; otherwise a
// later test that expects nothing to be bound would start with old pointers.
class SigningTest : public mptest::StationTest {
protected:
    void TearDown() override {
        dll_IMPORT_PRIVATEKEY = nullptr;
        dll_DESTORY_PRIVATE_PUBLIC_KEYPAIR = nullptr;
        dll_SIGN_HASH = nullptr;
        StationTest::TearDown();
    }
    // Loads a built library and binds it.
    int Bind(const char* path) {
        // The check only records a load failure, with the loader's own text, and the binding is
        // tried anyway: an ASSERT macro cannot be used in a function that returns a value.
        EXPECT_TRUE(lib_.Load(path)) << lib_.Error();
        return InitSignDll(lib_);
    }
    // Flattens the recorded message boxes to "caption: text" in the order they appeared, so one
    // comparison checks their number, order and wording.
    std::vector<std::string> Texts() const {
        std::vector<std::string> out;
        for (const auto& e : messages_.Entries()) out.push_back(e.caption + ": " + e.text);
        return out;
    }
    // Pairs 0, 1 and 2 are the ones stored in folders A, B and C. The result is a copy, which lets
    // a test pass it to calls that take a mutable pointer.
    Bytes Key(int pair, bool priv) const {
        const auto& p = mptest::TestKeyPair(pair);
        const uint8_t* k = priv ? p.privateKey : p.publicKey;
        return Bytes(k, k + 256);
    }

    mp::DynLib lib_;
};

TEST_F(SigningTest, BindingReportsTheFirstMissingEntry) {
    // The result is the position of the first entry that cannot be found, in the order import,
    // destroy, sign; 0 means that all three are bound.
    const struct {
        const char* library;
        int result;
        const char* debug;
    } cases[] = {
        {FAKE_SIGN_NO_IMPORT, 1, "Null dll_IMPORT_PRIVATEKEY\n"},
        {FAKE_SIGN_PARTIAL, 2, "Null dll_DESTORY_PRIVATE_PUBLIC_KEYPAIR\n"},
        {FAKE_SIGN_NO_HASH, 3, "Null dll_SIGN_HASH\n"},
        {SIGN_LIBRARY, 0, nullptr},
    };
    for (const auto& c : cases) {
        // The debug output collects over the whole test, so it is emptied for each library to
        // leave just the line of this binding.
        debug_.Clear();
        EXPECT_EQ(c.result, Bind(c.library)) << c.library;
        const auto lines = debug_.Lines();
        if (c.debug)
            EXPECT_EQ(std::vector<std::string>{c.debug}, lines);
        else
            EXPECT_TRUE(lines.empty());
        // The entries before the missing one are bound, it and the later ones are not.
        EXPECT_EQ(c.result != 1, dll_IMPORT_PRIVATEKEY.load() != nullptr);
        // Result 3 means that only the sign entry was missing, so the destroy entry is bound there
        // as well as on full success. With result 2 the import entry alone is bound.
        EXPECT_EQ(c.result == 0 || c.result == 3, dll_DESTORY_PRIVATE_PUBLIC_KEYPAIR != nullptr);
        EXPECT_EQ(c.result == 0, dll_SIGN_HASH.load() != nullptr);
    }
}

TEST_F(SigningTest, KeyFilesOfEachNumber) {
    mptest::PutTestKeys(Home());
    uint8_t pub[256], priv[256];
    for (int number : {0, 1, 2, 3, -1}) {
        const int pair = number == 1 || number == 2 ? number : 0;  // any other number means A
        ASSERT_EQ(1, LoadRSAKeyPair(number, pub, priv)) << number;
        EXPECT_EQ(Key(pair, false), Bytes(pub, pub + 256)) << number;
        EXPECT_EQ(Key(pair, true), Bytes(priv, priv + 256)) << number;
    }
    EXPECT_TRUE(messages_.Entries().empty());
    // The generated private files are owner-only.
    struct stat st;
    ASSERT_EQ(0, stat((Home() + "/RSAKey/B/private.bin").c_str(), &st));
    // The mask drops the file type bits that stat() also puts in st_mode. 0600 is read and write
    // for the owner and nothing for group and others.
    EXPECT_EQ(0600u, st.st_mode & 0777);
}

TEST_F(SigningTest, UnreadableKeyFiles) {
    mptest::PutTestKeys(Home());
    uint8_t pub[256], priv[256];
    // A public file over 256 bytes: its box only, the private file is not read.
    Put("RSAKey/A/public.bin", std::string(300, '\x02'));
    // With the private file gone too, a loader that went on after the refused public file would
    // raise a second box, and the list of texts at the end would show it.
    std::filesystem::remove(Home() + "/RSAKey/A/private.bin");
    EXPECT_EQ(0, LoadRSAKeyPair(0, pub, priv));
    // A missing private file of pair C.
    std::filesystem::remove(Home() + "/RSAKey/C/private.bin");
    EXPECT_EQ(0, LoadRSAKeyPair(2, pub, priv));
    // A short file leaves zeros behind its bytes, never the previous key.
    Put("RSAKey/B/public.bin", "\x01\x02");
    // The filler makes bytes the loader does not write visible: without the zero fill, 0x55 would
    // remain from the third byte on.
    memset(pub, 0x55, sizeof pub);
    EXPECT_EQ(1, LoadRSAKeyPair(1, pub, priv));
    EXPECT_EQ(Bytes({1, 2}), Bytes(pub, pub + 2));
    EXPECT_EQ(Bytes(254, 0), Bytes(pub + 2, pub + 256));
    EXPECT_EQ(
        (std::vector<std::string>{"WARNNING: Cannot Open " + Home() + "/RSAKey/A/public.bin",
                                  "WARNNING: Cannot Open " + Home() + "/RSAKey/C/private.bin"}),
        Texts());
    // The mask keeps the icon part of the message box style and ignores the button part in the low
    // four bits.
    EXPECT_EQ(mp::MB_ICONWARNING, messages_.Entries()[0].style & 0xF0);
}

// The station's library signs with the imported pair in the scheme the controller verifies.
TEST_F(SigningTest, LibrarySignsWhatTheControllerVerifies) {
    ASSERT_EQ(0, Bind(SIGN_LIBRARY));
    uint8_t digest[32], signature[256];
    SHA256Digest("firmware", 8, digest);
    EXPECT_NE(0, SignHashDigest(digest, signature));  // no pair imported yet

    Bytes pubA = Key(0, false), privA = Key(0, true), privB = Key(1, true);
    // The import takes the private half first and the public half second, the reverse of
    // LoadRSAKeyPair() and ReplaceKeyPair(). The refused attempt must not get in the way of the
    // correct one that follows.
    EXPECT_NE(0, SignImportPrivateKey(privB.data(), pubA.data()));  // halves of two pairs
    ASSERT_EQ(0, SignImportPrivateKey(privA.data(), pubA.data()));
    ASSERT_EQ(0, SignHashDigest(digest, signature));
    EXPECT_TRUE(sim::VerifyDigestSignature(pubA.data(), digest, signature));
    EXPECT_FALSE(sim::VerifyDigestSignature(Key(1, false).data(), digest, signature));
    // One flipped bit makes this a different digest while the signature stays the same, so even
    // the right public key must refuse it.
    digest[5] ^= 1;
    EXPECT_FALSE(sim::VerifyDigestSignature(pubA.data(), digest, signature));

    // Dropping the pair takes the library back to its state before the import: signing fails again
    // although it is still bound.
    EXPECT_EQ(0, SignDestroyKeyPair());
    EXPECT_NE(0, SignHashDigest(digest, signature));
}

// ReplaceKeyPair() first drops the old pair and then imports the new one. It returns 1 on success
// and 0 after showing one box, and the texts tell which of the two steps failed.
TEST_F(SigningTest, ReplaceKeyPairMessages) {
    CParameterPage page(false);
    Bytes pub = Key(2, false), priv = Key(2, true), wrong = Key(0, true);
    // Nothing bound: the drop already fails.
    EXPECT_EQ(0, page.ReplaceKeyPair(pub.data(), priv.data(), 2));
    ASSERT_EQ(0, Bind(SIGN_LIBRARY));
    // No pair has been imported into the library yet, but the box is about the import and not
    // about the delete, so dropping nothing counts as success. The private half is from pair A and
    // the public half from pair C.
    EXPECT_EQ(0, page.ReplaceKeyPair(pub.data(), wrong.data(), 2));
    EXPECT_EQ(1, page.ReplaceKeyPair(pub.data(), priv.data(), 2));
    // Three calls leave two boxes, since the successful one is silent. Key number 2 appears in the
    // text as folder C.
    EXPECT_EQ((std::vector<std::string>{
                  "Error: Delete original key pair fail!",
                  "Error: Import key pair fail! The signing library refused public.bin and "
                  "private.bin of " +
                      Home() + "/RSAKey/C as one key pair (code 2): check both key files."}),
              Texts());
}

TEST_F(SigningTest, PackageHeaderFieldsByType) {
    // Each digest gets its own fill byte, so a digest copied to the wrong place is noticed. The
    // key counts up from 0 to 255, which also reveals a copy that is shifted.
    uint8_t a[32], b[32], c[32], key[256];
    memset(a, 0xA1, 32);
    memset(b, 0xB2, 32);
    memset(c, 0xC3, 32);
    for (int i = 0; i < 256; ++i) key[i] = static_cast<uint8_t>(i);
    // The number in each word's name is its byte offset in the header, and 0xFFFFFFFF marks a word
    // that this type leaves unfilled. Types 5 and 7 share kind 4 and differ only in word 80, which
    // repeats the type.
    const struct {
        int type;
        uint32_t kind, word36, word40, word44, word80, word84, word88, word92;
    } cases[] = {
        {2, 1, 1024, 0x1C00, 0x40080000, 2, 0x2000, 0x1D000, 0x40042000},
        {5, 4, 1024, 0x400, 0xFFFFFFFF, 5, 0x800, 0xB8000, 0x80020000},
        {7, 4, 1024, 0x400, 0xFFFFFFFF, 7, 0x800, 0xB8000, 0x80020000},
        {11, 11, 1024, 0x23600, 0x80020000, 0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF},
        {12, 12, 0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF,
         0xFFFFFFFF},
    };
    for (const auto& t : cases) {
        // The buffer is deliberately not cleared here: the 0xFF areas checked below have to come
        // from BuildRSAHeader() itself.
        uint8_t h[1024];
        BuildRSAHeader(h, t.type, a, b, c, key, 1);
        EXPECT_EQ(1024u, GetLe32(h)) << t.type;
        EXPECT_EQ((std::vector<uint32_t>{t.kind, t.word36, t.word40, t.word44, t.word80, t.word84,
                                         t.word88, t.word92}),
                  (std::vector<uint32_t>{GetLe32(h + 32), GetLe32(h + 36), GetLe32(h + 40),
                                         GetLe32(h + 44), GetLe32(h + 80), GetLe32(h + 84),
                                         GetLe32(h + 88), GetLe32(h + 92)}))
            << t.type;
        EXPECT_EQ(Bytes(a, a + 32), Bytes(h + 48, h + 80));
        EXPECT_EQ(Bytes(b, b + 32), Bytes(h + 96, h + 128));
        // The third digest is stored for type 12 alone. For the other types its 32 bytes stay 0xFF
        // even though the caller passes one.
        EXPECT_EQ(t.type == 12 ? Bytes(c, c + 32) : Bytes(32, 0xFF), Bytes(h + 128, h + 160));
        EXPECT_EQ(Bytes(key, key + 256), Bytes(h + 0x1F0, h + 0x2F0));
        // The key select is one bit per key number: number 1 gives 1 << 1 = 0x02, and number 2 in
        // the next test gives 0x04.
        EXPECT_EQ(0x02, h[0x2F4]);
    }
}

TEST_F(SigningTest, CommandPackageHeaderWithoutDigests) {
    uint8_t h[1024];
    BuildRSAHeader(h, 13, nullptr, nullptr, nullptr, nullptr, 2);
    EXPECT_EQ(Bytes({0x00, 0x04, 0x00, 0x00}), Bytes(h, h + 4));
    EXPECT_EQ(Bytes({0x0D, 0x00, 0x00, 0x00}), Bytes(h + 32, h + 36));
    EXPECT_EQ(Bytes(4, 0xFF), Bytes(h + 36, h + 40));
    // These 112 bytes are the three digest places and the four words between the first two: 32 +
    // 16 + 32 + 32. A null digest leaves its place at 0xFF.
    EXPECT_EQ(Bytes(112, 0xFF), Bytes(h + 48, h + 160));
    EXPECT_EQ(Bytes({0xAA, 0xCC, 0xBB, 0xDD}), Bytes(h + 752, h + 756));
    EXPECT_EQ(0x04, h[756]);
    // 11 filler bytes run from 757 to 767, and the last 256 bytes, from 768 to 1023, are the place
    // of the signature.
    EXPECT_EQ(Bytes(11 + 256, 0xFF), Bytes(h + 757, h + 1024));  // no key given, no signature
    // A key number outside 0..2 reads the A files and selects A.
    BuildRSAHeader(h, 13, nullptr, nullptr, nullptr, nullptr, 7);
    EXPECT_EQ(0x01, h[756]);
}

TEST_F(SigningTest, BootImageBlock) {
    Bytes image(kBootIspSize);
    for (size_t i = 0; i < image.size(); ++i) image[i] = static_cast<uint8_t>(i * 7);
    // The block is written into the image itself, so the original is kept to show which bytes must
    // stay and what the digest was taken over.
    const Bytes before = image;
    uint8_t key[256], d[32], e[32];
    memset(key, 0x4B, 256);
    memset(d, 0xDD, 32);
    memset(e, 0xEE, 32);
    FillBootISPRSAHeader(image.data(), nullptr, key, 2, d, e);
    // Without a PHY block only 11 default bytes are written at 0x19B0. The next check shows that
    // the other 21 of the 32 keep what the image had there.
    EXPECT_EQ(Bytes({0x80, 0x09, 0x15, 0x15, 0x15, 0x54, 0x54, 0x60, 0x00, 0x00, 0x03}),
              Bytes(image.begin() + 0x19B0, image.begin() + 0x19BB));
    EXPECT_EQ(Bytes(before.begin() + 0x19BB, before.begin() + 0x19D0),
              Bytes(image.begin() + 0x19BB, image.begin() + 0x19D0));
    // The digest covers the code as it was before D and E went in.
    uint8_t digest[32];
    // The hashed range ends at 0x3600 and so includes 0x35D0, where D is stored. Writing D and E
    // before hashing would give another digest, so the order inside FillBootISPRSAHeader()
    // matters.
    SHA256Digest(before.data() + 0x1C00, 0x3600 - 0x1C00, digest);
    EXPECT_EQ(Bytes(digest, digest + 32), Bytes(image.begin() + 0x19D0, image.begin() + 0x19F0));
    EXPECT_EQ(Bytes(256, 0x4B), Bytes(image.begin() + 0x19F0, image.begin() + 0x1AF0));
    EXPECT_EQ(Bytes({0xAA, 0xCC, 0xBB, 0xDD, 0x04}),
              Bytes(image.begin() + 0x1AF0, image.begin() + 0x1AF5));
    EXPECT_EQ(Bytes(11, 0xFF), Bytes(image.begin() + 0x1AF5, image.begin() + 0x1B00));
    EXPECT_EQ(Bytes(32, 0xDD), Bytes(image.begin() + 0x35D0, image.begin() + 0x35F0));
    // E has 32 bytes but starts 16 bytes before the end of the image. Copying all of it would
    // write past the buffer.
    EXPECT_EQ(Bytes(16, 0xEE), Bytes(image.begin() + 0x35F0, image.end()));  // the rest is cut
    // A given PHY block takes all 32 bytes.
    uint8_t phy[32];
    memset(phy, 0x3C, 32);
    // The second call works on the image that already holds the default bytes, so the check also
    // shows that they are overwritten completely. Null is passed for D and E here.
    FillBootISPRSAHeader(image.data(), phy, key, 0, nullptr, nullptr);
    EXPECT_EQ(Bytes(32, 0x3C), Bytes(image.begin() + 0x19B0, image.begin() + 0x19D0));
}

// A signed object passes the controller's check; a changed byte, another key or a block the
// fused keys do not know is refused.
TEST_F(SigningTest, SignedIspImageAgainstTheControllerCheck) {
    ASSERT_EQ(0, Bind(SIGN_LIBRARY));
    mptest::PutTestKeys(Home());
    // The steps build on each other: load pair B into the shared buffers, import it, write the
    // header with the public key and its select, and sign last. SignRSABlock() is given no key and
    // uses the pair imported at that moment.
    ASSERT_EQ(1, LoadRSAKeyPair(1, g_SignBuffers.publicKey, g_SignBuffers.privateKey));
    ASSERT_EQ(0, SignImportPrivateKey(g_SignBuffers.privateKey, g_SignBuffers.publicKey));
    Bytes image(kSignedIspSize);
    for (size_t i = 0; i < image.size(); ++i) image[i] = static_cast<uint8_t>(i >> 4);
    FillISPRSAHeader(image.data(), g_SignBuffers.publicKey, 1);
    ASSERT_EQ(0, SignRSABlock(image.data(), kSignedIspBlockBase));

    Bytes efuse(1024, 0);
    efuse[0] = 7;
    for (int k = 0; k < 3; ++k) {
        const Bytes key = Key(k, false);
        // Each key takes 256 bytes after the first four, so they start at 4, 260 and 516 and end
        // at 772, well inside the 1024 bytes.
        std::copy(key.begin(), key.end(), efuse.begin() + 4 + 256 * k);
    }
    sim::FusedKeys fused;
    ASSERT_TRUE(sim::ParseEfuseKeyFile(efuse.data(), efuse.size(), &fused));
    auto check = [&](const Bytes& img) {
        return sim::CheckSignatureBlock(img.data(), img.size(), kSignedIspBlockBase, &fused);
    };
    EXPECT_EQ(sim::SignCheck::kOk, check(image));

    Bytes tampered = image;
    tampered[0x1234] ^= 0x01;
    EXPECT_EQ(sim::SignCheck::kBadSignature, check(tampered));
    // Key C is among the fused keys as well, so the refusal comes from the select and the carried
    // key not belonging together, not from a key that is absent.
    Bytes otherSelect = image;  // claims key C while carrying key B
    otherSelect[kSignedIspBlockBase + 0x2F4] = 0x04;
    EXPECT_EQ(sim::SignCheck::kUnknownKey, check(otherSelect));
    Bytes noMarker = image;
    // Clearing the first of the four marker bytes is enough for the block not to be recognized.
    noMarker[kSignedIspBlockBase + 0x2F0] = 0;
    EXPECT_EQ(sim::SignCheck::kNoMarker, check(noMarker));
    // Signed with pair A but carrying B's key and select: the signature fails.
    const Bytes pubA = Key(0, false);
    Bytes privA = Key(0, true);
    ASSERT_EQ(0, SignImportPrivateKey(privA.data(), const_cast<uint8_t*>(pubA.data())));
    // The copy still has B's header from the first signing. Only the signature is made again, now
    // with pair A, so the block names a fused key that does not match its signature.
    Bytes wrongKey = image;
    ASSERT_EQ(0, SignRSABlock(wrongKey.data(), kSignedIspBlockBase));
    EXPECT_EQ(sim::SignCheck::kBadSignature, check(wrongKey));
    // The image is the valid one and just the stated size is wrong: the block takes 0x400 bytes,
    // and this is one byte less.
    EXPECT_EQ(sim::SignCheck::kTooShort,
              sim::CheckSignatureBlock(image.data(), kSignedIspBlockBase + 0x3FF,
                                       kSignedIspBlockBase, &fused));
}

}  // namespace
