// Signed packages for the Linux download tool, built from the sample station's pieces with
// the station's signing library and checked as the simulated controller checks them.
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "config/css_image.h"
#include "config/parameter_page.h"
#include "config/sha256.h"
#include "config/signing.h"
#include "device/run_globals.h"
#include "device/switch_block.h"
#include "platform/file_io.h"
#include "platform/profile.h"
#include "sim/signing_check.h"
#include "support/hex_lines.h"
#include "support/signing_keys.h"
#include "support/station_fixture.h"

namespace {

using Bytes = std::vector<uint8_t>;

const char* const kPackages[] = {"PRETPKG_RSA.bin", "MPISPPKG_RSA.bin", "ISPPKG_RSA.bin",
                                 "RDTPKG_RSA.bin",  "UnlockAccess.bin", "SetInvalidKeyFlag.bin"};

class LinuxPackagesTest : public mptest::StationTest {
protected:
    void SetUp() override {
        StationTest::SetUp();
        ResetSwitchBlock();
        g_Fennix = 1;
        CopySampleStation();
        mptest::PutTestKeys(Home());
        mptest::PutSignedStagePieces(Home());
        page_.BuildFilePaths();
        snprintf(g_ConfigName, sizeof g_ConfigName, "%s", "SSD512_M2_Secure");
        ASSERT_TRUE(lib_.Load(SIGN_LIBRARY));
        ASSERT_EQ(0, InitSignDll(lib_));
    }
    void TearDown() override {
        dll_IMPORT_PRIVATEKEY = nullptr;
        dll_DESTORY_PRIVATE_PUBLIC_KEYPAIR = nullptr;
        dll_SIGN_HASH = nullptr;
        memset(g_ConfigName, 0, sizeof g_ConfigName);
        ResetSwitchBlock();
        StationTest::TearDown();
    }
    void SetPublicKey(int number) {
        WritePrivateProfileString("Others", "PublicKey", std::to_string(number).c_str(),
                                  (Home() + "/Config/SSD512_M2_Secure.ini").c_str());
    }
    Bytes File(const std::string& name) {
        const std::string s = Read(kRsaBin + name);
        return Bytes(s.begin(), s.end());
    }
    sim::FusedKeys Fused() {
        sim::FusedKeys keys;
        const Bytes efuse = File("DownloadefuseKey.bin");
        EXPECT_TRUE(sim::ParseEfuseKeyFile(efuse.data(), efuse.size(), &keys));
        return keys;
    }
    std::vector<std::string> Texts() const {
        std::vector<std::string> out;
        for (const auto& e : messages_.Entries()) out.push_back(e.caption + ": " + e.text);
        return out;
    }
    static Bytes PublicKey(int pair) {
        const uint8_t* k = mptest::TestKeyPair(pair).publicKey;
        return Bytes(k, k + 256);
    }

    const std::string kPieces = "Firmware/4810/OriginalFW/";
    const std::string kRsaBin = "File For Linux Tool/RSABin/";
    CParameterPage page_{false};
    mp::DynLib lib_;
};

// Key C signs everything but the boot image, which pair A always signs; every package passes
// the controller's check against the fused keys and a changed byte anywhere fails it.
TEST_F(LinuxPackagesTest, SignedSetPassesTheControllerCheck) {
    SetPublicKey(2);
    ASSERT_EQ(1, page_.GenerateRSABin()) << ::testing::PrintToString(Texts());
    EXPECT_TRUE(messages_.Entries().empty());
    const sim::FusedKeys fused = Fused();
    EXPECT_EQ(PublicKey(0), Bytes(fused.key[0], fused.key[0] + 256));
    EXPECT_EQ(PublicKey(2), Bytes(fused.key[2], fused.key[2] + 256));

    const size_t sizes[] = {0x23A00, 0x1F000, 0xB8800, 0xB8800, 1024, 1024};
    for (int i = 0; i < 6; ++i) {
        const Bytes p = File(kPackages[i]);
        ASSERT_EQ(sizes[i], p.size()) << kPackages[i];
        EXPECT_EQ(sim::SignCheck::kOk, sim::CheckSignedPackage(p.data(), p.size(), &fused))
            << kPackages[i];
        EXPECT_EQ(0x04, p[0x2F4]) << kPackages[i];
        EXPECT_EQ(PublicKey(2), Bytes(p.begin() + 0x1F0, p.begin() + 0x2F0)) << kPackages[i];
        for (size_t at : {size_t{40}, p.size() - 1, p.size() / 2}) {
            Bytes tampered = p;
            tampered[at] ^= 0x10;
            EXPECT_NE(sim::SignCheck::kOk,
                      sim::CheckSignedPackage(tampered.data(), tampered.size(), &fused))
                << kPackages[i] << " byte " << at;
        }
    }
    const Bytes pret = File("PRETPKG_RSA.bin");
    const uint8_t* boot = pret.data() + 0x20400;
    EXPECT_EQ(0x01, boot[0x1AF4]);
    EXPECT_EQ(PublicKey(0), Bytes(boot + 0x19F0, boot + 0x1AF0));
    const Bytes isp = File("ISPPKG_RSA.bin");
    EXPECT_EQ(0x04, isp[1024 + 0xB82F4]);
    // Fused keys that do not hold key C refuse the set.
    sim::FusedKeys other = fused;
    memcpy(other.key[2], fused.key[1], 256);
    EXPECT_EQ(sim::SignCheck::kUnknownKey, sim::CheckSignedPackage(isp.data(), isp.size(), &other));
}

TEST_F(LinuxPackagesTest, KeyPairAWithoutFurtherImport) {
    SetPublicKey(0);
    ASSERT_EQ(1, page_.GenerateRSABin());
    EXPECT_EQ(0, page_.m_KeyPairImported);
    const sim::FusedKeys fused = Fused();
    for (const char* name : kPackages) {
        const Bytes p = File(name);
        EXPECT_EQ(0x01, p[0x2F4]) << name;
        EXPECT_EQ(sim::SignCheck::kOk, sim::CheckSignedPackage(p.data(), p.size(), &fused)) << name;
    }
}

// Header fields, digests and command sectors against the golden file (MP_UPDATE_GOLDEN=1
// rewrites it); keys and signatures change with every key pair and stay out of it.
TEST_F(LinuxPackagesTest, HeadersAndCommandSectorsMatchTheGoldenFile) {
    ASSERT_EQ(1, page_.GenerateRSABin());
    std::string actual;
    for (const char* name : kPackages) {
        Bytes p = File(name);
        // Digests over a signed part (the boot image, the ISP's bottom block) change with the
        // key pair: zeroed here, checked by the controller check above.
        const std::string n = name;
        if (n == "PRETPKG_RSA.bin") memset(p.data() + 48, 0, 32);
        if (n == "ISPPKG_RSA.bin" || n == "RDTPKG_RSA.bin") memset(p.data() + 96, 0, 32);
        actual += n + " " + std::to_string(p.size()) + "\n" + mptest::HexLines(p.data(), 160);
    }
    for (const char* name :
         {"PRETH_RSA.bin", "MPISPH_RSA.bin", "ISPH_RSA.bin", "RDTISPH_RSA.bin"}) {
        const Bytes c = File(name);
        actual += std::string(name) + " " + std::to_string(c.size()) + "\n" +
                  mptest::HexLines(c.data(), c.size());
    }
    const Bytes efuse = File("DownloadefuseKey.bin");
    actual += "DownloadefuseKey.bin " + std::to_string(efuse.size()) + "\n" +
              mptest::HexLines(efuse.data(), 4);
    const std::string golden = mptest::SourceFolder() + "/tests/config/golden/rsa_packages.txt";
    if (getenv("MP_UPDATE_GOLDEN")) std::ofstream(golden, std::ios::binary) << actual;
    std::ifstream f(golden, std::ios::binary);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(f), {}), actual);
}

TEST_F(LinuxPackagesTest, PackageContents) {
    ASSERT_EQ(1, page_.GenerateRSABin());
    // The DRAM settings piece is 0x1000 bytes: zeros up to 0x1C00, the MP firmware at 0x2000.
    const Bytes mp = File("MPISPPKG_RSA.bin");
    EXPECT_EQ(Bytes(0x1000, 0x5A), Bytes(mp.begin() + 1024, mp.begin() + 1024 + 0x1000));
    EXPECT_EQ(Bytes(0xC00, 0), Bytes(mp.begin() + 1024 + 0x1000, mp.begin() + 0x2000));
    EXPECT_EQ(0, memcmp(mp.data() + 0x2000, "MPFW", 4));
    // Without FennixUpdateOptionToBin the CID and IDENTIFY blocks are the delivered ones; the
    // CID page is filled in any case.
    const std::string delivered = Read(kPieces + "ISP4810.bin");
    const Bytes isp = File("ISPPKG_RSA.bin");
    EXPECT_EQ(0, memcmp(isp.data() + 1024, delivered.data(), 992));
    EXPECT_EQ(0, memcmp(isp.data() + 1024 + 0x20400, delivered.data() + 0x20400, 512));
    EXPECT_EQ("TY4810AA CIDPAGE", std::string(isp.begin() + 1024 + 0x90000 + 1008,
                                              isp.begin() + 1024 + 0x90000 + 1024));
    // The unlock package carries the PSID.
    const Bytes unlock = File("UnlockAccess.bin");
    EXPECT_EQ("TESTPSID0000000000000000000000AB",
              std::string(unlock.begin() + 128, unlock.begin() + 160));
    // The pretest command sector holds the pretest header in pieces.
    uint8_t header[CParameterPage::kPretestHeaderSize] = {};
    page_.BuildPretestHeader(header);
    const Bytes preth = File("PRETH_RSA.bin");
    EXPECT_EQ(Bytes({0xF0, 0x27, 0, 0, 0, 0, 0x00, 0x00, 0x02, 0x80}),
              Bytes(preth.begin(), preth.begin() + 10));
    EXPECT_EQ(Bytes(header, header + 240), Bytes(preth.begin() + 16, preth.begin() + 256));
    EXPECT_EQ(Bytes(header + 512, header + 652), Bytes(preth.begin() + 256, preth.begin() + 396));
    EXPECT_EQ(Bytes(header + 652, header + 665), Bytes(preth.begin() + 396, preth.begin() + 409));
    EXPECT_EQ(Bytes(header + 240, header + 320), Bytes(preth.begin() + 432, preth.end()));

    // With the option on, the configuration goes into the CID block and IDENTIFY block.
    g_FennixUpdateOptionToBin = 1;
    ASSERT_EQ(1, page_.GenerateRSABin());
    const Bytes patched = File("ISPPKG_RSA.bin");
    EXPECT_EQ(0, memcmp(patched.data() + 1024 + 53, "TESTPSID", 8));
    EXPECT_NE(0, memcmp(patched.data() + 1024 + 0x20400, delivered.data() + 0x20400, 512));
}

TEST_F(LinuxPackagesTest, FailuresStopTheSet) {
    // A pretest piece over its capacity.
    Put(kPieces + "PTEST4810.bin", std::string(0x23601, 'p'));
    EXPECT_EQ(0, page_.GenerateRSABin());
    // Key C whose private half belongs to pair B: the configured import fails.
    Put(kPieces + "PTEST4810.bin", std::string(0x23600, 'p'));
    SetPublicKey(2);
    Put("RSAKey/C/private.bin", Read("RSAKey/B/private.bin"));
    EXPECT_EQ(0, page_.GenerateRSABin());
    // No signing library bound.
    dll_IMPORT_PRIVATEKEY = nullptr;
    dll_DESTORY_PRIVATE_PUBLIC_KEYPAIR = nullptr;
    dll_SIGN_HASH = nullptr;
    EXPECT_EQ(0, page_.GenerateRSABin());
    EXPECT_EQ((std::vector<std::string>{
                  "WARNNING: Cannot Open " + Home() + "/" + kPieces + "PTEST4810.bin",
                  "Error: Import key pair fail! The signing library refused public.bin and "
                  "private.bin of " +
                      Home() + "/RSAKey/C as one key pair (code 2): check both key files.",
                  "Error: Delete original key pair fail!"}),
              Texts());
    EXPECT_FALSE(mp::FileExists(Home() + "/" + kRsaBin + "ISPPKG_RSA.bin"));
}

TEST_F(LinuxPackagesTest, CommandPackageWithoutAKeyPair) {
    // Nothing imported: the file is written with a zero signature and the set stops.
    ASSERT_EQ(0, SignDestroyKeyPair());
    EXPECT_EQ(0, page_.BuildRSACommandPackage(12));
    const Bytes unlock = File("UnlockAccess.bin");
    ASSERT_EQ(1024u, unlock.size());
    EXPECT_EQ(Bytes(256, 0), Bytes(unlock.begin() + 768, unlock.end()));
    EXPECT_EQ(std::vector<std::string>{"Error: Sign hash fail!!"}, Texts());
}

TEST_F(LinuxPackagesTest, IdCheckOfTheWrittenFiles) {
    ASSERT_EQ(1, page_.GenerateRSABin());
    Put(kRsaBin + "ISPPKG_RSA.bin", Read(kRsaBin + "RDTPKG_RSA.bin"));
    EXPECT_EQ(0, page_.VerifyRSAPackages());
    std::remove((Home() + "/" + kRsaBin + "SetInvalidKeyFlag.bin").c_str());
    EXPECT_EQ(0, page_.CheckRSAPackageID(13));
    EXPECT_EQ((std::vector<std::string>{"WARNNING: Check ISPPKG_RSA.bin ID fail ",
                                        "WARNNING: Check SetInvalidKeyFlag.bin ID fail "}),
              Texts());
}

TEST_F(LinuxPackagesTest, UnsavedConfigurationIsRefusedOnNo) {
    page_.m_Saved = 0;
    messages_.SetAnswer(mp::IDNO);
    EXPECT_EQ(0, page_.GenerateRSABin());
    EXPECT_EQ((std::vector<std::string>{
                  "QUESTION: You didn't save new config setting.\r\nDo you want to use old "
                  "config setting?",
                  "TIPS: Please click [Save Config] first."}),
              Texts());
    EXPECT_FALSE(mp::FileExists(Home() + "/" + kRsaBin + "PRETPKG_RSA.bin"));
}

// The page's "Create CSS File with All Parameter" in signed-firmware mode builds the signed set
// and no CSS images.
TEST_F(LinuxPackagesTest, CreateCssButtonBuildsTheSignedSet) {
    page_.OnButtonCreateCSS();
    EXPECT_EQ(
        std::vector<std::string>{
            ": All RSA bin file already created on .\\File For Linux Tool\\RSABin folder."},
        Texts());
    for (const char* name : kPackages)
        EXPECT_TRUE(mp::FileExists(Home() + "/" + kRsaBin + name)) << name;
    EXPECT_FALSE(mp::FileExists(Home() + "/CSS/ISP4810.bin"));
}

}  // namespace
