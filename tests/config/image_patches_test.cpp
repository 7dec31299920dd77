// Per-drive patches of a port's image copy, the shared ISP image in "\CSS\" and the stage
// headers, on the sample station's composed images.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "config/css_compose.h"
#include "config/css_image.h"
#include "config/parameter_page.h"
#include "config/sha256.h"
#include "device/run_globals.h"
#include "device/switch_block.h"
#include "platform/file_io.h"
#include "support/hex_lines.h"
#include "support/station_fixture.h"

namespace {

using Bytes = std::vector<uint8_t>;

// These fixed offsets hold only for the image composed from the sample station; a change in
// section order or header length moves them.
constexpr size_t kCid = 0x600;                 // CID block of the composed ISP image
constexpr size_t kIdentify = 0xC00 + 0x20000;  // IDENTIFY block of its ISP section

// Composes the sample images once per test and keeps them as untouched originals next to a page
// filled with known values. Tests patch copies and compare them with these originals.
class ImagePatchesTest : public mptest::StationTest {
protected:
    void SetUp() override {
        StationTest::SetUp();
        ResetSwitchBlock();
        CopySampleStation();
        Bytes work(kCssWorkBufferSize);
        // The work buffer is scratch space for the composer; the tests read the finished images
        // back from disk.
        ASSERT_EQ(1, page_.CombineFWBin(kCssKindIsp, work.data(), work.size()));
        ASSERT_EQ(1, page_.CombineFWBin(kCssKindMp, work.data(), work.size()));
        isp_ = File("Firmware/4810/ISP4810.bin");
        mp_ = File("Firmware/4810/MP4810.bin");
        // The fixed CID and IDENTIFY offsets depend on this section order, so a changed layout
        // stops the setup here instead of failing later with confusing byte differences.
        ASSERT_EQ(kCssCid, CSSImage::EntryType(isp_.data(), 0));
        ASSERT_EQ(kCssIsp, CSSImage::EntryType(isp_.data(), 1));
        // A page as a loaded configuration leaves it.
        ConfigValues& c = page_.cfg;
        // Exactly 32 characters, which fills the PSID field with no room for a terminator.
        strcpy(c.PSID, "PSID0123456789ABCDEFGHIJKLMNOPQR");
        strcpy(c.MSID, "MSID-secure-id");
        strcpy(c.SERIALBEGIN, "AA00000000000001");
        strcpy(c.MODELSTRING, "SSD 512GB M.2");
        c.WWN = 1;
        strcpy(c.WWNStr, "5001B44A1234ABCD");
        c.RDTAccessMethod = 1;
        c.DoRDT = 1;
        c.DoLTS = 0;
        // The RDT settings are all different, so two swapped fields in the header would show up.
        c.RDTHours = 2;
        c.RDTTempFailTH = 60;
        c.LTSSetupTime = 3;
        c.LTSTestTime = 4;
        c.RDTECCFailTH = 5;
        c.RDTEraseFailTH = 6;
        c.RDTProgramFailTH = 7;
        c.RDTLoops = 8;
        c.RDTErrCntTH = 9;
        c.RDTSLCErrBitsTH = 10;
        c.CAPACITYTYPE = 1;
        c.DISKSIZE = 9;
        c.DRAMSetting = 3;
        c.DRAMSize = 5;
        c.DUALDRAM = 1;
        c.DRAMVENDOR = 2;
        c.DRAMCLOCK = 1;
        c.MaxSATAspeed = 2;
        c.PhyLossLevel = 9;
        // Stepping by three makes neighbouring bytes differ, so a copy shifted by one is noticed.
        // Byte 64 is set after this loop, which would otherwise leave 192 there.
        for (size_t i = 0; i < FlashInfoRecord::kSize; ++i)
            page_.m_FlashRecord.bytes[i] = static_cast<uint8_t>(i * 3);
        page_.m_FlashRecord.bytes[64] = 0x98;  // a maker the drive-strength rule knows
    }
    void TearDown() override {
        ResetSwitchBlock();
        // The bar-code WWN is a global, so a value left here would reach later tests.
        memset(g_BarcodeWWN, 0, sizeof g_BarcodeWWN);
        StationTest::TearDown();
    }
    Bytes File(const std::string& rel) {
        const std::string s = Read(rel);
        return Bytes(s.begin(), s.end());
    }
    // What a port's worker does with its copy of the ISP image.
    static Bytes PatchForDrive(const Bytes& image, const std::string& serial,
                               const std::string& wwn, const std::string& model,
                               const std::string& psid, const std::string& msid) {
        // Works on its own copy and leaves the original alone, so several threads can patch from
        // one image. The digests come last because they cover the bytes the five patches change.
        Bytes img = image;
        EXPECT_EQ(1, CParameterPage::PatchSerialNumber(img.data(), img.size(), serial.c_str()));
        EXPECT_EQ(1, CParameterPage::PatchWWN(img.data(), img.size(), wwn.c_str()));
        EXPECT_EQ(1, CParameterPage::PatchModelName(img.data(), img.size(), model.c_str()));
        EXPECT_EQ(1, CParameterPage::PatchPSID(img.data(), img.size(), psid.c_str()));
        EXPECT_EQ(1, CParameterPage::PatchMSID(img.data(), img.size(), msid.c_str()));
        EXPECT_EQ(1, CParameterPage::UpdateSectionDigests(img.data(), img.size()));
        return img;
    }

    CParameterPage page_{false};
    Bytes isp_, mp_;
};

TEST_F(ImagePatchesTest, IdentityFieldsInCidAndIdentify) {
    Bytes img = isp_;
    const std::string model = "ABCD" + std::string(36, ' ');
    CParameterPage::PatchSerialNumber(img.data(), img.size(), "SN01");
    CParameterPage::PatchWWN(img.data(), img.size(), "0123456789ABCDEF");
    CParameterPage::PatchModelName(img.data(), img.size(), model.c_str());
    CParameterPage::PatchPSID(img.data(), img.size(), "P");
    CParameterPage::PatchMSID(img.data(), img.size(), std::string(32, 'M').c_str());
    const uint8_t* cid = img.data() + kCid;
    const uint8_t* id = img.data() + kIdentify;
    // Here the serial is left-aligned: "SN01" is swapped to "NS10" and the spaces follow it. Both
    // blocks hold the same text.
    EXPECT_EQ("NS10" + std::string(16, ' '), std::string(cid + 268, cid + 288));
    EXPECT_EQ("NS10" + std::string(16, ' '), std::string(id + 20, id + 40));
    // The 16 hex digits become eight bytes, swapped in pairs, and the other eight bytes of the
    // 16-byte field are cleared.
    EXPECT_EQ(Bytes({0x23, 0x01, 0x67, 0x45, 0xAB, 0x89, 0xEF, 0xCD}), Bytes(id + 216, id + 224));
    EXPECT_EQ(Bytes(8, 0), Bytes(id + 224, id + 232));
    // The patches also set bit 0x40 of this byte and must keep its other bits as composed.
    EXPECT_EQ(isp_[kCid + 460] | 0x40, cid[460]);
    EXPECT_EQ("BADC" + std::string(36, ' '), std::string(cid + 296, cid + 336));
    EXPECT_EQ("BADC" + std::string(36, ' '), std::string(id + 54, id + 94));
    // PSID and MSID are stored in plain order and padded with zeros, unlike the swapped,
    // space-padded serial and model.
    EXPECT_EQ("P" + std::string(31, '\0'), std::string(cid + 53, cid + 85));
    EXPECT_EQ(std::string(32, 'M'), std::string(cid + 101, cid + 133));
    // Nothing else moved.
    Bytes restored = img;
    // Puts the original bytes back over every range a patch may touch; any stray write then makes
    // the final comparison fail. The digests were not recomputed here, so the head can be compared
    // too.
    for (auto [at, n] : std::vector<std::pair<size_t, size_t>>{{kCid + 268, 20},
                                                               {kIdentify + 20, 20},
                                                               {kIdentify + 216, 16},
                                                               {kCid + 460, 1},
                                                               {kCid + 296, 40},
                                                               {kIdentify + 54, 40},
                                                               {kCid + 53, 32},
                                                               {kCid + 101, 32}})
        memcpy(restored.data() + at, isp_.data() + at, n);
    EXPECT_TRUE(restored == isp_);
}

// Outside text never writes past its field, and a malformed image is left alone.
TEST_F(ImagePatchesTest, OverlongAndMalformedFieldsAreBounded) {
    Bytes img = isp_;
    const std::string longText(300, 'X');
    CParameterPage::PatchSerialNumber(img.data(), img.size(), "ABCDEFGHIJKLMNOPQRSTUVWXYZ");
    CParameterPage::PatchModelName(img.data(), img.size(), longText.c_str());
    CParameterPage::PatchPSID(img.data(), img.size(), longText.c_str());
    CParameterPage::PatchMSID(img.data(), img.size(), longText.c_str());
    const uint8_t* cid = img.data() + kCid;
    // The 26 letters are cut to 20, A to T, before the last pair is swapped to "TS".
    EXPECT_EQ("BADCFEHGJILKNMPORQTS", std::string(cid + 268, cid + 288));
    // The first byte after each field must be untouched: 268 + 20 = 288, 296 + 40 = 336, 53 + 32 =
    // 85 and 101 + 32 = 133.
    EXPECT_EQ(isp_[kCid + 288], cid[288]);
    EXPECT_EQ(isp_[kCid + 336], cid[336]);
    EXPECT_EQ(isp_[kCid + 85], cid[85]);
    EXPECT_EQ(isp_[kCid + 133], cid[133]);

    // Forty digits would be 20 bytes and are capped at 16. In "12G456" reading stops at the G, so
    // only 0x12 is kept and the pair swap moves it to the second byte. The rows share one image,
    // so the later ones also prove that the 0xFF bytes of the first are cleared.
    const struct {
        std::string wwn;
        Bytes identify;  // bytes 216..231
    } wwns[] = {
        {std::string(40, 'F'), Bytes(16, 0xFF)},  // 16 bytes at most
        {"12G456", {0x00, 0x12, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}},
        {"", Bytes(16, 0)},
    };
    for (const auto& w : wwns) {
        CParameterPage::PatchWWN(img.data(), img.size(), w.wwn.c_str());
        EXPECT_EQ(w.identify, Bytes(img.begin() + kIdentify + 216, img.begin() + kIdentify + 232))
            << w.wwn;
    }
    EXPECT_EQ(isp_[kIdentify + 232], img[kIdentify + 232]);

    // A section table that names blocks past the end, and an image shorter than its head.
    Bytes bad(isp_.begin(), isp_.begin() + 0x20000);
    EXPECT_EQ(0, CParameterPage::PatchSerialNumber(bad.data(), bad.size(), "SN01"));
    // The buffer is larger than 512 bytes, so the refusal must come from the size passed in.
    EXPECT_EQ(0, CParameterPage::PatchWWN(bad.data(), 512, "01"));
    // An offset this close to the 32-bit limit wraps when a header length is added: 0xFFFFFFF0 +
    // 0x200 would become 0x1F0 and look valid. PatchPSID is used because it needs the CID entry.
    CSSImage::SetEntry(bad.data(), 0, kCssCid, 0xFFFFFFF0);
    EXPECT_EQ(0, CParameterPage::PatchPSID(bad.data(), bad.size(), "P"));
    EXPECT_EQ(0, CParameterPage::PatchPSID(nullptr, 0, "P"));
}

TEST_F(ImagePatchesTest, SataPhyBlockAndDramHeader) {
    uint8_t phy[12];
    page_.BuildSataPhyParam(phy);
    // With both switches off the signal bytes have fixed values; byte 1 is still the loss level 9,
    // and byte 10 is the speed setting plus one, 2 as 3.
    EXPECT_EQ(Bytes({0x80, 0x09, 0x15, 0x15, 0x15, 0x54, 0x54, 0x60, 0x00, 0x00, 0x03, 0x00}),
              Bytes(phy, phy + 12));
    g_ShowSSCRange = 1;
    g_ShowSataSignalAdjustment = 1;
    ConfigValues& c = page_.cfg;
    c.DisableSSC = 1;
    c.SSCRange = 0x85;
    strcpy(c.SataTxPreEmphasisGen1, "1");
    strcpy(c.SataTxPreEmphasisGen2, "2");
    strcpy(c.SataTxPreEmphasisGen3, "3");
    strcpy(c.SataTxAmplitudeGen1, "40");
    strcpy(c.SataTxAmplitudeGen2, "50");
    strcpy(c.SataTxAmplitudeGen3, "255");
    c.SataRxEqualizer = 7;
    c.PhyAdjustLevel = 2;
    c.MaxSATAspeed = 0;
    c.SataIPM = 1;
    page_.BuildSataPhyParam(phy);
    // With the switches on the signal texts are read as decimal, 255 being the most a byte can
    // hold. Disabling SSC removes the top bit of the range, 0x85 to 0x05, and speed 0 is stored as
    // 1.
    EXPECT_EQ(Bytes({0x05, 0x09, 1, 2, 3, 40, 50, 255, 7, 2, 1, 1}), Bytes(phy, phy + 12));

    uint8_t dram[2];
    page_.BuildDramSetHeader(dram);
    // The first byte is the DRAM setting. The DRAM size 5 sits in the low bits here, whereas the
    // parameter area keeps it in the high half of its byte.
    EXPECT_EQ(Bytes({0x03, 0x5 | 0x08 | 0x20 | 0x80}), Bytes(dram, dram + 2));
}

TEST_F(ImagePatchesTest, PretestHeaderFields) {
    uint8_t h[CParameterPage::kPretestHeaderSize] = {};
    page_.BuildPretestHeader(h);
    const FlashInfoRecord& r = page_.m_FlashRecord;
    // Record bytes 64..370 are copied 112 bytes further on, the same shift as in the parameter
    // area. The 307 bytes end at 483 and zeros fill the rest up to 512.
    EXPECT_EQ(Bytes(r.bytes + 64, r.bytes + 371), Bytes(h + 176, h + 483));
    EXPECT_EQ(Bytes(29, 0), Bytes(h + 483, h + 512));
    EXPECT_EQ(std::string(page_.cfg.PSID), std::string(h + 512, h + 544));
    // The identity texts in this header are in plain order and padded with zeros, so the swapping
    // used in the images must not be applied here.
    EXPECT_EQ("MSID-secure-id" + std::string(18, '\0'), std::string(h + 544, h + 576));
    EXPECT_EQ("AA00000000000001" + std::string(4, '\0'), std::string(h + 576, h + 596));
    // The WWN bytes keep their text order too, 50 01 B4 4A and so on.
    EXPECT_EQ(Bytes({0x50, 0x01, 0xB4, 0x4A, 0x12, 0x34, 0xAB, 0xCD}), Bytes(h + 596, h + 604));
    EXPECT_EQ(Bytes(8, 0), Bytes(h + 604, h + 612));
    EXPECT_EQ("SSD 512GB M.2" + std::string(27, '\0'), std::string(h + 612, h + 652));
    // Some settings are stored shifted: the temperature threshold 60 as 79, the error-count
    // threshold 9 as 10 and the SLC error-bit threshold 10 as 11. Hours, setup and test times and
    // loops are stored as they are.
    EXPECT_EQ(Bytes({0x06, 2, 79, 3, 4, 0, 5, 6, 7, 8, 10, 8, 11}), Bytes(h + 652, h + 665));
    EXPECT_NE(0u, page_.m_Capacity);  // the fill's capacity stays with the page

    // Temperature threshold 0 means none; the 16-byte WWN stands in without a WWN text.
    uint8_t h2[CParameterPage::kPretestHeaderSize] = {};
    page_.cfg.RDTTempFailTH = 0;
    page_.cfg.WWN = 0;
    page_.cfg.WWN16 = 1;
    // Sixteen different values make a cut or reordered copy visible; the full 16 bytes are
    // expected, not just the eight a WWN text gives.
    for (int i = 0; i < 16; ++i) page_.m_Wwn16[i] = static_cast<uint8_t>(0xE0 + i);
    page_.BuildPretestHeader(h2);
    EXPECT_EQ(0xFF, h2[654]);
    EXPECT_EQ(Bytes(page_.m_Wwn16, page_.m_Wwn16 + 16), Bytes(h2 + 596, h2 + 612));
}

// The per-drive writers and the stage headers against the golden file
// (MP_UPDATE_GOLDEN=1 rewrites it).
TEST_F(ImagePatchesTest, PatchedImageAndHeadersMatchTheGoldenFile) {
    const Bytes img =
        PatchForDrive(isp_, "SN-PORT-07", "5001B44A99887766",
                      "SSD 512GB M.2" + std::string(27, ' '), "PSID-port-7", "MSID-port-7");
    uint8_t digest[32];
    SHA256Digest(img.data(), static_cast<uint32_t>(img.size()), digest);
    uint8_t pretest[CParameterPage::kPretestHeaderSize] = {}, dram[2], phy[12];
    page_.BuildPretestHeader(pretest);
    page_.BuildDramSetHeader(dram);
    page_.BuildSataPhyParam(phy);
    // The digest covers the whole image, while the dumps show the parts most likely to differ. If
    // only the digest line changes, the difference lies outside the dumped blocks.
    std::string actual =
        "ISP image " + std::to_string(img.size()) + " " + mptest::HexLines(digest, 32);
    actual += "CID block 0..511\n" + mptest::HexLines(img.data() + kCid, 512);
    actual += "IDENTIFY block\n" + mptest::HexLines(img.data() + kIdentify, 512);
    actual += "Pretest header\n" + mptest::HexLines(pretest, sizeof pretest);
    actual += "DRAM setting header\n" + mptest::HexLines(dram, 2);
    actual += "SATA PHY block\n" + mptest::HexLines(phy, 12);
    const std::string golden = mptest::SourceFolder() + "/tests/config/golden/per_drive.txt";
    // The temporary stream closes at the end of this statement, so the file is complete before it
    // is read back. In this mode the comparison is with the text just written and proves nothing;
    // the changed golden file has to be checked by hand.
    if (getenv("MP_UPDATE_GOLDEN")) std::ofstream(golden, std::ios::binary) << actual;
    std::ifstream f(golden, std::ios::binary);
    // A golden file that is absent reads as empty text, so the test fails rather than being
    // skipped.
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(f), {}), actual);
}

TEST_F(ImagePatchesTest, SharedIspImageInCss) {
    mp::MakeFolders(Home() + "/CSS");
    mp::MakeFolders(Home() + "/File For Linux Tool");
    // The file keeps its length; never more than the image holds.
    Put("CSS/ISP4810.bin", std::string(100, 'o'));
    const Bytes img = PatchForDrive(isp_, "S1", "01", "M", "P", "Q");
    EXPECT_EQ(1, page_.SaveCSSISPBin(img.data(), img.size()));
    EXPECT_EQ(Bytes(img.begin(), img.begin() + 100), File("CSS/ISP4810.bin"));
    EXPECT_EQ(File("CSS/ISP4810.bin"), File("File For Linux Tool/ISP4810.bin"));
    struct stat st;
    ASSERT_EQ(0, stat((Home() + "/CSS/ISP4810.bin").c_str(), &st));
    EXPECT_EQ(0600u, st.st_mode & 0777);  // it holds a drive's PSID and MSID
    Put("CSS/ISP4810.bin", std::string(isp_.size() + 10, 'o'));
    page_.SaveCSSISPBin(img.data(), img.size());
    EXPECT_TRUE(img == File("CSS/ISP4810.bin"));

    // The bar-code WWN of port 1 into the stored image, digests recomputed.
    Put("CSS/ISP4810.bin", std::string(isp_.begin(), isp_.end()));
    // Entry 0 belongs to port 1.
    strcpy(g_BarcodeWWN[0], "0123456789ABCDEF");
    EXPECT_EQ(1, page_.PatchCSSISPWWN());
    // The expected image is made with the same two calls, so equality shows that the stored file
    // gets the WWN and new digests and nothing else.
    Bytes expected = isp_;
    CParameterPage::PatchWWN(expected.data(), expected.size(), "0123456789ABCDEF");
    CParameterPage::UpdateSectionDigests(expected.data(), expected.size());
    EXPECT_TRUE(expected == File("CSS/ISP4810.bin"));
    std::remove((Home() + "/CSS/ISP4810.bin").c_str());
    // With no stored image the call still reports success, and it must neither create the file nor
    // raise a message.
    EXPECT_EQ(1, page_.PatchCSSISPWWN());
    EXPECT_FALSE(mp::FileExists(Home() + "/CSS/ISP4810.bin"));
    EXPECT_TRUE(messages_.Entries().empty());
}

// Sixteen workers patch their own copies, build their headers from the shared page and
// store the shared image at once; each copy comes out as a lone patch makes it.
TEST_F(ImagePatchesTest, SixteenWorkersAtOnce) {
    mp::MakeFolders(Home() + "/CSS");
    // Saving keeps the length of the existing file, so the file must start at full image size for
    // the final comparison with whole images to work.
    Put("CSS/ISP4810.bin", std::string(isp_.begin(), isp_.end()));
    auto identity = [](int port, const char* what) {
        return std::string(what) + std::to_string(port);
    };
    auto patch = [&](int port) {
        return PatchForDrive(isp_, identity(port, "SN"),
                             "5001B44A0000" + std::to_string(1000 + port), identity(port, "MODEL"),
                             identity(port, "PSID"), identity(port, "MSID"));
    };
    std::vector<Bytes> expected;
    // The expected images are made one after another before any thread starts, so they cannot be
    // affected by the parallel run.
    for (int port = 1; port <= 16; ++port) expected.push_back(patch(port));
    uint8_t header[CParameterPage::kPretestHeaderSize] = {};
    page_.BuildPretestHeader(header);
    const Bytes expectedHeader(header, header + sizeof header);

    // Both vectors get their full size first, so each worker writes to its own element and nothing
    // is reallocated while threads run.
    std::vector<Bytes> images(16), headers(16);
    std::vector<std::thread> workers;
    for (int port = 1; port <= 16; ++port)
        workers.emplace_back([&, port] {
            images[port - 1] = patch(port);
            uint8_t h[CParameterPage::kPretestHeaderSize] = {};
            page_.BuildPretestHeader(h);
            headers[port - 1].assign(h, h + sizeof h);
            page_.SaveCSSISPBin(images[port - 1].data(), images[port - 1].size());
        });
    // The results may be read only after every worker has finished.
    for (auto& w : workers) w.join();
    for (int i = 0; i < 16; ++i) {
        EXPECT_TRUE(images[i] == expected[i]) << "port " << i + 1;
        EXPECT_TRUE(headers[i] == expectedHeader) << "port " << i + 1;
    }
    // The shared file is one whole image of the sixteen, never a mix.
    const Bytes stored = File("CSS/ISP4810.bin");
    bool oneOfThem = false;
    // Whichever worker saves last decides the content, and that order is not fixed, so any of the
    // sixteen images is accepted.
    for (const Bytes& e : expected) oneOfThem |= stored == e;
    EXPECT_TRUE(oneOfThem);
}

}  // namespace
