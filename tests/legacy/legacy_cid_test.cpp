// Write CID: the CID page of the older controller's ISP image from the CID file, the
// configuration and the tool settings.
#include "legacy/legacy_cid.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "device/switch_block.h"
#include "legacy/legacy_golden.h"
#include "sim/firmware_pieces.h"
#include "support/hex_lines.h"
#include "support/station_fixture.h"

namespace {

using Bytes = std::vector<uint8_t>;

class LegacyCidTest : public mptest::StationTest {
protected:
    void SetUp() override {
        StationTest::SetUp();
        g_ENABLEQORMODE = g_ENABLEQORTALVIK = 0;
        isp_ = mpsim::MakeLegacyIspImage();
        Use(isp_);
    }
    void TearDown() override {
        g_ENABLEQORMODE = g_ENABLEQORTALVIK = 0;
        StationTest::TearDown();
    }
    void Use(Bytes& image) {
        t_.Job.ISPImage = image.data();
        t_.Job.ISPImageSize = static_cast<int>(image.size());
    }
    // A configuration "T" with the CID file's [CID] lines and a FLASHNAME.
    void Config(const std::string& cidLines, const std::string& flashName = "") {
        Put("CID/T.ini", "[CID]\n" + cidLines);
        Put("Config/T.ini", "[TEST]\nFLASHNAME=" + flashName + "\n");
        strcpy(t_.Job.ConfigName, "T");
    }
    Bytes isp_;
    TY6395Test t_;
};

TEST_F(LegacyCidTest, SampleConfigurationsGiveTheirGoldenPages) {
    CopySampleStation();
    for (const char* name : {"SSD256_25inch", "SSD512_M2_Secure"}) {
        SCOPED_TRACE(name);
        Bytes image = mpsim::MakeLegacyIspImage();
        Use(image);
        strcpy(t_.Job.ConfigName, name);
        snprintf(t_.Job.PSIDText, sizeof(t_.Job.PSIDText), "%s",
                 "PSID0123456789ABCDEFGHIJKLMNOPQR");
        t_.Job.WWNRuleSerial9 = std::string(name) == "SSD256_25inch";
        ASSERT_EQ(1, t_.WriteCID());
        EXPECT_EQ(0x40, t_.Job.ErrorCode);
        EXPECT_EQ("Write CID", std::string(t_.Job.StatusText));
        legacytest::ExpectGolden(std::string("cid_page_") + name + ".txt",
                                 mptest::HexLines(image.data(), 1024));
        // The rest of the image is the generator's, and the page sums it.
        EXPECT_EQ(0, memcmp(image.data() + 1024, isp_.data() + 1024, image.size() - 1024));
        const uint32_t sum = mpsim::LegacyIspSum(image.data(), image.size());
        EXPECT_EQ(sum, uint32_t(image[1020]) << 24 | uint32_t(image[1021]) << 16 |
                           uint32_t(image[1022]) << 8 | image[1023]);
    }
}

TEST_F(LegacyCidTest, EdgeCases) {
    struct Case {
        const char* name;
        std::string cid;
        int at;        // page byte checked
        uint8_t mask;  // bits of it checked
        uint8_t want;
    } cases[] = {
        {"empty: 385 bit 0", "", 385, 0x7F, 0x01},
        {"empty: MAXSATASPEED 0", "", 386, 0x0D, 0x04},
        {"empty: write cache on", "", 391, 0x10, 0x10},
        {"empty: early move off", "", 426, 0xFF, 0xFF},
        {"empty: early retire off", "", 427, 0xFF, 0xFF},
        {"empty: temperature limit", "", 441, 0xFF, 0xFF},
        {"empty: ECC threshold + 1", "", 451, 0xFF, 0x01},
        {"empty: 384 bits", "", 384, 0x17, 0x00},
        {"empty: 420 bits", "", 420, 0xF8, 0x00},
        {"empty: 460 bits", "", 460, 0x7F, 0x00},
        {"empty: 480 bits", "", 480, 0x8F, 0x00},
        {"MAXSATASPEED 1", "MAXSATASPEED=1\n", 386, 0x0C, 0x08},
        {"MAXSATASPEED 2", "MAXSATASPEED=2\n", 386, 0x0C, 0x00},
        {"RDTTEMPERATUREFAILTH 80", "RDTTEMPERATUREFAILTH=80\n", 441, 0xFF, 0x63},
        {"RDTTEMPERATUREFAILTH 255", "RDTTEMPERATUREFAILTH=255\n", 441, 0xFF, 0xFF},
        {"ADJUSTTEMPERATURE -5", "ADJUSTTEMPERATURE=-5\n", 459, 0xFF, 0x85},
        {"ADJUSTTEMPERATURE 5", "ADJUSTTEMPERATURE=5\n", 459, 0xFF, 0x05},
        {"EarlyRetirePE low", "EnableEarlyMoveAndretire=1\nEarlyRetirePE=300\n", 477, 0xFF, 0x2C},
        {"EarlyRetirePE high", "EnableEarlyMoveAndretire=1\nEarlyRetirePE=300\n", 478, 0xFF, 0x01},
        {"power-on swap 0 clears both", "POWERONSWAPACTIVEBLOCK=0\n", 389, 0x03, 0x00},
        {"power-on swap sets bit 1", "POWERONSWAPACTIVEBLOCK=1\n", 389, 0x02, 0x02},
        {"WWN key", "WWN=1\n", 460, 0x40, 0x40},
        {"ERASECOUNTTH big-endian", "BelvortexHalmir=1\nERASECOUNTTH=4660\n", 470, 0xFF, 0x12},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Bytes image = mpsim::MakeLegacyIspImage();
        Use(image);
        Config(c.cid);
        ASSERT_EQ(1, t_.WriteCID());
        EXPECT_EQ(c.want, image[c.at] & c.mask);
    }
}

TEST_F(LegacyCidTest, EmptyCidFileLeavesConditionalBytesAlone) {
    Config("");
    ASSERT_EQ(1, t_.WriteCID());
    const Bytes fresh = mpsim::MakeLegacyIspImage();
    for (int at : {53, 84, 397, 398, 432, 463, 470, 471, 472, 477, 478})
        EXPECT_EQ(fresh[at], isp_[at]) << at;
    for (int at : {440, 442, 443, 445, 446, 447, 450, 459, 462}) EXPECT_EQ(0, isp_[at]) << at;
    // 480 bit 5 is untouched without RDTCheckMode and cleared with it.
    EXPECT_EQ(fresh[480] & 0x20, isp_[480] & 0x20);
    t_.Job.RDTCheckMode = 1;
    ASSERT_EQ(1, t_.WriteCID());
    EXPECT_EQ(0, isp_[480] & 0x20);
}

TEST_F(LegacyCidTest, SwitchesJobFieldsAndFlashName) {
    // The QOR switches send the delays, the job's WWN rule sets 460 bit 6 (WWNFromBytes does
    // not), CIDByte3Bit0, the PSID with TCG, the tool setting into 480 bit 2.
    Config("DELAYTOREAD=7\nDELAYTOWRITE=9\nTCG=1\n", std::string(70, 'N'));
    Put("RAR_UD/Setting.set", "[OPTION]\nBELVORTEX_CID_TMP102GND=1\n");
    g_ENABLEQORTALVIK = 1;
    t_.Job.CIDByte3Bit0 = 1;
    t_.Job.WWNFromBytes = 1;
    strcpy(t_.Job.PSIDText, "ABCDEFGHIJKLMNOPQRSTUVWXYZ012345");
    ASSERT_EQ(1, t_.WriteCID());
    EXPECT_EQ(7, isp_[397]);
    EXPECT_EQ(9, isp_[398]);
    EXPECT_EQ(0, memcmp(isp_.data() + 53, t_.Job.PSIDText, 32));
    EXPECT_EQ(0x01, isp_[387] & 0x01);
    EXPECT_EQ(0x04, isp_[480] & 0x04);
    EXPECT_EQ(0x00, isp_[460] & 0x40);
    t_.Job.WWNRuleDate = 1;
    ASSERT_EQ(1, t_.WriteCID());
    EXPECT_EQ(0x40, isp_[460] & 0x40);
    // A 70-character name is cut to 64 bytes, without a terminator, after "MPINFO".
    EXPECT_EQ(0, memcmp(isp_.data() + 768, "MPINFO", 6));
    EXPECT_EQ(std::string(64, 'N'), std::string(reinterpret_cast<char*>(isp_.data()) + 774, 64));
    EXPECT_EQ(0, isp_[838]) << "the byte after the name is the generator's";
}

TEST_F(LegacyCidTest, ChecksumRerunAndShortImages) {
    CopySampleStation();
    strcpy(t_.Job.ConfigName, "SSD512_M2_Secure");
    // A 1024-byte image sums nothing.
    Bytes page(isp_.begin(), isp_.begin() + 1024);
    Use(page);
    ASSERT_EQ(1, t_.WriteCID());
    EXPECT_EQ(0, page[1020] | page[1021] | page[1022] | page[1023]);
    // A second run gives the same image.
    Use(isp_);
    ASSERT_EQ(1, t_.WriteCID());
    const Bytes once = isp_;
    ASSERT_EQ(1, t_.WriteCID());
    EXPECT_EQ(once, isp_);
    // The step clears C[36] bit 7 although the QC compares that bit with EnableSmart; the
    // firmware reads this page, so the bit stays as the page is defined.
    EXPECT_EQ(0, isp_[384 + 36] & 0x80);
    // No image, or one shorter than its CID page: 40h and nothing touched.
    Bytes shortImage(1023, 0xA5);
    Use(shortImage);
    EXPECT_EQ(0, t_.WriteCID());
    EXPECT_EQ(0x40, t_.Job.ErrorCode);
    EXPECT_EQ(Bytes(1023, 0xA5), shortImage);
    t_.Job.ISPImage = nullptr;
    EXPECT_EQ(0, t_.WriteCID());
    // A configuration name that is not a plain file name reads no file outside the station.
    Use(isp_);
    const Bytes kept = isp_;
    strcpy(t_.Job.ConfigName, "../SSD512_M2_Secure");
    EXPECT_EQ(0, t_.WriteCID());
    EXPECT_EQ(kept, isp_);
}

}  // namespace
