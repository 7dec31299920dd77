// The engineering window's signed downloads against the simulated signed controller: the
// packages as built and saved (a fixed stand-in signer makes them byte-exact), where they go,
// what fails before the drive is touched, and with the station's own signing library and test
// keys the controller's verdict on each package.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

#include "config/sha256.h"
#include "config/signing.h"
#include "device/run_globals.h"
#include "platform/dynlib.h"
#include "platform/file_io.h"
#include "platform/paths.h"
#include "sim/signing_check.h"
#include "support/hex_lines.h"
#include "support/signing_keys.h"
#include "support/stage_view.h"

namespace {

using Bytes = std::vector<uint8_t>;
using mptest::StageView;

uint32_t Le32(const uint8_t* p) { return p[0] | p[1] << 8 | p[2] << 16 | uint32_t(p[3]) << 24; }

Bytes Pattern(size_t size, int mul, int add) {
    Bytes b(size);
    for (size_t i = 0; i < size; ++i) b[i] = static_cast<uint8_t>(i * mul + add);
    return b;
}

Bytes Sha(const uint8_t* data, size_t length) {
    Bytes d(32);
    SHA256Digest(data, static_cast<uint32_t>(length), d.data());
    return d;
}

// The stand-in signer: the digest spread over 256 bytes, so every signature is fixed and tells
// what was signed.
Bytes FakeSignatureOf(const Bytes& digest) {
    Bytes s(256);
    for (size_t i = 0; i < s.size(); ++i) s[i] = digest[i % 32] ^ static_cast<uint8_t>(i / 32);
    return s;
}
int FakeSign(unsigned char* digest, unsigned char* signature) {
    const Bytes s = FakeSignatureOf(Bytes(digest, digest + 32));
    std::memcpy(signature, s.data(), s.size());
    return 0;
}
int RefusingSign(unsigned char*, unsigned char*) { return 1; }
// The station's library through a signer that changes one byte of every signature it gives.
SIGN_HASH g_realSign = nullptr;
int TamperingSign(unsigned char* digest, unsigned char* signature) {
    const int result = g_realSign(digest, signature);
    signature[100] ^= 0x01;
    return result;
}

// The signed packages: name, saved file, and the button that builds it.
struct SignedButton {
    const char* name;
    const char* file;
    void (ViewCidCore::*button)();
};
const SignedButton kButtons[] = {
    {"DL DramSet", "Fennix_Dramset.bin", &ViewCidCore::OnButtonDLDramSet},
    {"DL MPISP", "Fennix_MPISP.bin", &ViewCidCore::OnButtonDLMPISP},
    {"DL Pretest", "Fennix_Pretest.bin", &ViewCidCore::OnButtonDLPretest},
    {"Download ISP", "Fennix_ISP.bin", &ViewCidCore::OnButtonDownloadISP},
};

class ViewCidSignedTest : public mptest::StageBenchTest {
protected:
    void SetUp() override {
        StageBenchTest::SetUp();
        g_Fennix = 1;
        // The sample station's signed configuration, read by a holder of the window's own; its
        // key files go, so only what PutInputs writes is there.
        CopySampleStation();
        std::filesystem::remove_all(Home() + "/RSAKey");
        snprintf(g_ConfigName, sizeof g_ConfigName, "%s", "SSD512_M2_Secure");
        PutInputs();
        dll_SIGN_HASH = &FakeSign;
    }
    // The pieces and key A's public key, as every case starts.
    void PutInputs() {
        // The pieces: MPISP and pretest of 100,000 bytes, so both leave a zero tail.
        PutPiece("MPISP4810.bin", Pattern(100000, 5, 3));
        PutPiece("DRAMSET7300.bin", Pattern(4096, 9, 0x5A));
        PutPiece("BootISP4810.bin", Pattern(0x3600, 13, 1));
        PutPiece("PTEST4810.bin", Pattern(100000, 11, 7));
        PutPiece("ISP4810.bin", Pattern(600000, 3, 1));
        // Key A's public key file alone: the window must not need the private one.
        const Bytes key = Pattern(256, 7, 1);
        Put("RSAKey/A/public.bin", std::string(key.begin(), key.end()));
        std::memcpy(g_SignBuffers.publicKey, key.data(), key.size());
    }
    void TearDown() override {
        dll_IMPORT_PRIVATEKEY = nullptr;
        dll_DESTORY_PRIVATE_PUBLIC_KEYPAIR = nullptr;
        dll_SIGN_HASH = nullptr;
        g_SignBuffers = {};
        g_Fennix = 0;
        std::memset(g_ConfigName, 0, sizeof g_ConfigName);
        StageBenchTest::TearDown();
    }
    void PutPiece(const std::string& name, const Bytes& bytes) {
        Put("Firmware/4810/OriginalFW/" + name, std::string(bytes.begin(), bytes.end()));
    }
    Bytes Saved(const std::string& name) {
        Bytes out;
        const std::string path = mp::ProgramPath("\\File For Linux Tool\\" + name);
        if (mp::ReadFileBytes(path, &out, 1u << 20) != mp::ReadResult::kOk) out.clear();
        return out;
    }
    // Runs one button on a fresh window; its messages.
    std::vector<std::string> Press(void (ViewCidCore::*button)()) {
        messages_.Clear();
        StageView v;
        (v.*button)();
        return Texts();
    }
};

// A reset drive answers again after 100 ms, within the window's 500 ms wait after the ISP reset.
constexpr const char* kQuickReset = "RESETMS=100\n";

TEST_F(ViewCidSignedTest, PackagesAndPretestHeaderMatchTheGoldenFile) {
    Scan("ROM", kQuickReset);
    // The stand-in signatures do not verify: the drive reports 42h for each package, and each
    // package is kept all the same.
    const std::vector<std::vector<std::string>> expect = {
        {"Download DramSet Fail 0x42"},
        {"Download MPISP Fail 0x42", "Error: it's not MPISP"},
        {"Download Pretest Fail 0x42"},
        {"Download ISP Fail 0x42", "Not ISP fail"},
    };
    for (size_t i = 0; i < std::size(kButtons); ++i)
        EXPECT_EQ(Press(kButtons[i].button), expect[i]) << kButtons[i].name;
    EXPECT_EQ(messages_.Entries()[0].caption, "WARNNING");

    // Sizes, whole-file digests, every header, the boot ISP's and the ISP's signature blocks.
    std::string actual;
    const auto add = [&](const std::string& name, const Bytes& f, size_t from, size_t count) {
        ASSERT_LE(from + count, f.size()) << name;
        actual += name + " @" + std::to_string(from) + "\n" + mptest::HexLines(&f[from], count);
    };
    for (const char* name : {"Fennix_Dramset.bin", "Fennix_MPISP.bin", "Fennix_Pretest.bin",
                             "Fennix_ISP.bin", "Fennix_PretestHeader.bin"}) {
        const Bytes f = Saved(name);
        actual += std::string(name) + " " + std::to_string(f.size()) + " sha256 " +
                  mptest::HexLines(Sha(f.data(), f.size()).data(), 32);
    }
    for (const char* name :
         {"Fennix_Dramset.bin", "Fennix_MPISP.bin", "Fennix_Pretest.bin", "Fennix_ISP.bin"})
        add(name, Saved(name), 0, 1024);
    add("Fennix_Pretest.bin", Saved("Fennix_Pretest.bin"), 1024 + 0x20000 + 0x1800, 1024);
    add("Fennix_ISP.bin", Saved("Fennix_ISP.bin"), 1024 + 0xB8000, 1024);
    add("Fennix_PretestHeader.bin", Saved("Fennix_PretestHeader.bin"), 0, 512);
    const std::string golden =
        mptest::SourceFolder() + "/tests/engineering/golden/signed_packages.txt";
    if (getenv("MP_UPDATE_GOLDEN")) std::ofstream(golden, std::ios::binary) << actual;
    std::ifstream f(golden, std::ios::binary);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(f), {}), actual);
}

TEST_F(ViewCidSignedTest, DigestsCoverTheZeroTailsAndSignaturesSitAtTheirOffsets) {
    Scan("ROM", kQuickReset);
    for (const SignedButton& b : kButtons) Press(b.button);
    struct Package {
        const char* file;
        size_t size;
        size_t digestLength;  // digest A over the image from its start
    } packages[] = {{"Fennix_Dramset.bin", 8192, 7168},
                    {"Fennix_MPISP.bin", 119808, 118784},
                    {"Fennix_Pretest.bin", 145920, 144896},
                    {"Fennix_ISP.bin", 755712, 1024}};
    for (const Package& p : packages) {
        const Bytes f = Saved(p.file);
        ASSERT_EQ(f.size(), p.size) << p.file;
        EXPECT_EQ(Bytes(f.begin() + 48, f.begin() + 80), Sha(&f[1024], p.digestLength)) << p.file;
        EXPECT_EQ(Bytes(f.begin() + 768, f.begin() + 1024), FakeSignatureOf(Sha(f.data(), 768)))
            << p.file;
    }
    // MPISP: the 100,000-byte piece and 18,784 zero bytes under digest A.
    const Bytes mp = Saved("Fennix_MPISP.bin");
    Bytes image = Pattern(100000, 5, 3);
    image.resize(118784, 0);
    EXPECT_EQ(Bytes(mp.begin() + 1024, mp.end()), image);
    // ISP: digest B over the rest, the ISP's own signature over its bytes 0..754,431.
    const Bytes isp = Saved("Fennix_ISP.bin");
    EXPECT_EQ(Bytes(isp.begin() + 96, isp.begin() + 128), Sha(&isp[2048], 753664));
    EXPECT_EQ(Bytes(isp.begin() + 1024 + 754432, isp.begin() + 1024 + 754688),
              FakeSignatureOf(Sha(&isp[1024], 754432)));
    // Pretest: the piece, zeros up to 131,071, then the boot ISP signed over its 6,912 bytes.
    const Bytes pre = Saved("Fennix_Pretest.bin");
    const uint8_t* pretest = &pre[1024];
    EXPECT_EQ(Bytes(pretest, pretest + 100000), Pattern(100000, 11, 7));
    EXPECT_EQ(Bytes(pretest + 100000, pretest + 131072), Bytes(31072, 0));
    const uint8_t* boot = pretest + 131072;
    const Bytes bootPiece = Pattern(0x3600, 13, 1);
    EXPECT_EQ(Bytes(boot, boot + 0x1800), Bytes(bootPiece.begin(), bootPiece.begin() + 0x1800));
    EXPECT_EQ(Bytes(boot + 0x19F0, boot + 0x1AF0), Pattern(256, 7, 1));  // key A
    EXPECT_EQ(Bytes(boot + 6912, boot + 6912 + 256), FakeSignatureOf(Sha(boot, 6912)));
    EXPECT_EQ(Bytes(boot + 0x1C00, boot + 0x3600),
              Bytes(bootPiece.begin() + 0x1C00, bootPiece.end()));
}

// A package that cannot be kept is reported with the path it was meant for.
TEST_F(ViewCidSignedTest, FailedSaveNamesItsFile) {
    Scan("ROM");
    Put("File For Linux Tool", "a file where the folder belongs");
    const std::vector<std::string> texts = Press(&ViewCidCore::OnButtonDLDramSet);
    ASSERT_EQ(texts.size(), 2u);
    EXPECT_EQ(texts[0], "Download DramSet Fail 0x42");
    EXPECT_EQ(texts[1],
              "Cannot Save " + mp::ProgramPath("\\File For Linux Tool\\Fennix_Dramset.bin"));
    EXPECT_EQ(messages_.Entries()[1].caption, "WARNNING");
}

// A refused package on a drive whose MPISP runs already: the status and the stage, both.
TEST_F(ViewCidSignedTest, StatusAndStageAreBothReported) {
    Scan("MPISP", "SIGNSTATUS=3A\n");
    EXPECT_EQ(Press(&ViewCidCore::OnButtonDLMPISP),
              (std::vector<std::string>{"Download MPISP Fail 0x3A", "Now it's MPISP"}));
}

TEST_F(ViewCidSignedTest, MpIspPackageGoesInTwoCommandsAndStartsSigned) {
    Scan("ROM");
    StageView v;
    v.OnButtonDLMPISP();
    const auto moves = Calls(0xF1, 0x27);
    ASSERT_EQ(moves.size(), 2u);
    EXPECT_EQ(Le32(moves[0].block.data() + 6), 0x40040000u);
    EXPECT_EQ(moves[0].length, 128u * 512);
    EXPECT_EQ(Le32(moves[1].block.data() + 6), 0x40050000u);
    EXPECT_EQ(moves[1].length, 106u * 512);
    const auto starts = Calls(0xF0, 0x66);
    ASSERT_EQ(starts.size(), 1u);
    EXPECT_EQ(Le32(starts[0].block.data() + 6), 0x40040000u);
    // Signed mode builds from the pieces: nothing is composed, no Shim goes first.
    EXPECT_TRUE(v.composeHolders.empty());
    EXPECT_TRUE(Calls(0xF0, 0x2C).empty());
}

TEST_F(ViewCidSignedTest, FailuresBeforeTheDriveSendNothingAndSaveNothing) {
    const std::string pieces = Home() + "/Firmware/4810/OriginalFW/";
    const std::string keyA = Home() + "/RSAKey/A/public.bin";
    struct Case {
        const char* name;
        std::function<void()> arrange;
        void (ViewCidCore::*button)();
        std::vector<std::string> texts;
    } cases[] = {
        {"DRAM setting larger than its room",
         [&] { PutPiece("DRAMSET7300.bin", Bytes(8000, 1)); },
         &ViewCidCore::OnButtonDLDramSet,
         {"Cannot Open " + pieces + "DRAMSET7300.bin"}},
        {"no ISP piece",
         [&] { std::remove((pieces + "ISP4810.bin").c_str()); },
         &ViewCidCore::OnButtonDownloadISP,
         {"Cannot Open " + pieces + "ISP4810.bin"}},
        {"no public key A",
         [&] { std::remove(keyA.c_str()); },
         &ViewCidCore::OnButtonDLPretest,
         {"Cannot Open " + keyA, "Load Public Key A fail!!"}},
    };
    for (const Case& c : cases) {
        Scan("ROM");
        c.arrange();
        EXPECT_EQ(Press(c.button), c.texts) << c.name;
        EXPECT_EQ(messages_.Entries()[0].caption, "WARNNING") << c.name;
        EXPECT_TRUE(Drive(1)->Commands().empty()) << c.name;
        PutInputs();
    }
    // The library refusing any of the signatures (a package's, the boot ISP's, the ISP's).
    for (const SignedButton& b : kButtons) {
        Scan("ROM");
        dll_SIGN_HASH = &RefusingSign;
        EXPECT_EQ(Press(b.button), std::vector<std::string>{"Sign hash fail!!"}) << b.name;
        EXPECT_EQ(messages_.Entries()[0].caption, "Error");
        EXPECT_TRUE(Drive(1)->Commands().empty()) << b.name;
        EXPECT_TRUE(Saved(b.file).empty()) << b.name;
    }
    // The header test builds every type and touches nothing.
    Scan("ROM");
    StageView v;
    v.TestRSAHeaderTypes();
    EXPECT_TRUE(Texts().empty());
    EXPECT_TRUE(Drive(1)->Commands().empty());
}

// With the station's signing library, the test key pair A imported as the main window does at
// start, and the three public keys fused into the simulated chip.
class ViewCidRealSignerTest : public ViewCidSignedTest {
protected:
    void SetUp() override {
        ViewCidSignedTest::SetUp();
        mptest::PutTestKeys(Home());
        ASSERT_TRUE(lib_.Load(SIGN_LIBRARY));
        ASSERT_EQ(0, InitSignDll(lib_));
        sim::TestKeyPair a = mptest::TestKeyPair(0);
        ASSERT_EQ(0, SignImportPrivateKey(a.privateKey, a.publicKey));
        std::memcpy(g_SignBuffers.publicKey, a.publicKey, 256);
        Bytes efuse(1024, 0);
        efuse[0] = 7;
        for (int k = 0; k < 3; ++k)
            std::memcpy(&efuse[4 + 256 * k], mptest::TestKeyPair(k).publicKey, 256);
        efuse_ = Put("efuse.bin", std::string(efuse.begin(), efuse.end()));
        ASSERT_TRUE(sim::ParseEfuseKeyFile(efuse.data(), efuse.size(), &fused_));
    }
    std::string Bench() const { return "EFUSEKEYS=" + efuse_ + "\n" + kQuickReset; }

    mp::DynLib lib_;
    std::string efuse_;
    sim::FusedKeys fused_;
};

TEST_F(ViewCidRealSignerTest, ControllerStartsEveryPackageAndRefusesAChangedOne) {
    Scan("ROM", Bench());
    const std::vector<std::vector<std::string>> good = {{"Download DramSet Success"},
                                                        {"Now it's MPISP"},
                                                        {"Download Pretest Success"},
                                                        {"Now it's ISP"}};
    for (size_t i = 0; i < std::size(kButtons); ++i)
        EXPECT_EQ(Press(kButtons[i].button), good[i]) << kButtons[i].name;
    // The saved packages verify as they are; a changed image byte fails its digest.
    for (const SignedButton& b : kButtons) {
        Bytes p = Saved(b.file);
        EXPECT_EQ(sim::CheckSignedPackage(p.data(), p.size(), &fused_), sim::SignCheck::kOk)
            << b.file;
        p[1024 + 5] ^= 0x01;
        EXPECT_EQ(sim::CheckSignedPackage(p.data(), p.size(), &fused_), sim::SignCheck::kBadDigest)
            << b.file;
    }

    // A good ISP package on a drive still in ROM code: the start is refused, the run goes on
    // to the reset and reports the stage.
    Scan("ROM", Bench());
    EXPECT_EQ(Press(&ViewCidCore::OnButtonDownloadISP),
              (std::vector<std::string>{"Active ISP command fail", "Not ISP fail"}));

    // One byte of each signature changed: the controller's status comes back in the message.
    Scan("ROM", Bench());
    g_realSign = dll_SIGN_HASH;
    dll_SIGN_HASH = &TamperingSign;
    const std::vector<std::vector<std::string>> bad = {
        {"Download DramSet Fail 0x42"},
        {"Download MPISP Fail 0x42", "Error: it's not MPISP"},
        {"Download Pretest Fail 0x42"},
        {"Download ISP Fail 0x42", "Not ISP fail"}};
    for (size_t i = 0; i < std::size(kButtons); ++i)
        EXPECT_EQ(Press(kButtons[i].button), bad[i]) << kButtons[i].name;
}

}  // namespace
