// The texts of the SSD Information dialog: the small formats (clock codes, PLL, chip version,
// capacity, identity fields, tester versions, the Display All boxes) and the two reports,
// byte for byte against golden files.
#include "results/ssd_info_text.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "results/golden_file.h"

namespace {

TEST(SsdInformationText, ClockCodes) {
    const struct {
        uint16_t code;
        const char* text;
    } cases[] = {{18, "225 MHz"},    {44, "550 MHz"},     {162, "212.5 MHz"},
                 {288, "100 MHz"},   {402, "28.125 MHz"}, {408, "37.5 MHz"},
                 {146, "112.5 MHz"}, {274, "56.25 MHz"},  {404, "31.25 MHz"}};
    for (const auto& c : cases) {
        char text[20] = "keep";
        EXPECT_EQ(1, FormatClockCode(c.code, text)) << c.code;
        EXPECT_STREQ(c.text, text) << c.code;
    }
    for (const uint16_t code : {406, 0, 17, 19, 46, 418, 512}) {
        char text[20] = "keep";
        EXPECT_EQ(0, FormatClockCode(code, text)) << code;
        EXPECT_STREQ("keep", text) << code;
    }
}

TEST(SsdInformationText, PllChipVersionAndCapacity) {
    EXPECT_EQ("Flash PLL Frequency is 25.0MHz\r\n", FormatFlashPllText(8));
    EXPECT_EQ("Flash PLL Frequency is 100.0MHz\r\n", FormatFlashPllText(38));
    EXPECT_EQ("Unknow PLL Frequency\r\n", FormatFlashPllText(39));
    EXPECT_EQ("Unknow PLL Frequency\r\n", FormatFlashPllText(7));
    EXPECT_EQ("AA", ChipVersionText(0));
    EXPECT_EQ("AD", ChipVersionText(3));
    EXPECT_EQ("7, Unknown or new version", ChipVersionText(7));
    uint8_t reply[1024] = {};
    reply[24] = 0x01;
    EXPECT_EQ(4294967296ull, SsdTotalLba(reply, true));
    EXPECT_EQ(0ull, SsdTotalLba(reply, false));
    reply[20] = 0xFF;
    reply[23] = 0x01;
    EXPECT_EQ(0x1FF000001ull, SsdTotalLba(reply, true));
    EXPECT_EQ(0xFF000001ull, SsdTotalLba(reply, false));
}

TEST(SsdInformationText, IdentityFieldsDropZeroBytes) {
    // Pairs are stored swapped: "AB" is held as 'B' 'A'.
    const uint8_t full[] = {'B', 'A', 'D', 'C'};
    EXPECT_EQ("ABCD", SwappedPairText(full, 4));
    // A zero first shown character drops its pair; a zero second drops only itself.
    const uint8_t holes[] = {'B', 0, 0, 'C', 'F', 'E'};
    EXPECT_EQ("CEF", SwappedPairText(holes, 6));
    const uint8_t version[] = {'V', 0, '1', '.', 0, 0, '2', 0};
    EXPECT_EQ("V1.2", ByteCharsText(version, 8));
    uint8_t name[64] = {};
    std::memcpy(name, "TOSHIBA TLC", 11);
    EXPECT_EQ("TOSHIBA TLC", FlashPartName(name));
    name[0] = '"';
    EXPECT_EQ("", FlashPartName(name));
    EXPECT_EQ("\"OSHIBA TLC", FlashNameField(name));
    std::memset(name, 'x', 64);
    EXPECT_EQ(64u, FlashPartName(name).size());
    EXPECT_EQ("1.5Gb/S, Gen1", CurrentSataText(0x02));
    EXPECT_EQ("6Gb/S, Gen3", CurrentSataText(0x06));
    EXPECT_EQ(" - ", CurrentSataText(0x08));
    EXPECT_EQ("1.5Gb/S, Gen1", CidSataText(0x0C));
    EXPECT_EQ("3Gb/S, Gen2", CidSataText(0x08));
    EXPECT_EQ("6Gb/S, Gen3", CidSataText(0x00));
}

TEST(SsdInformationText, TesterVersions) {
    uint8_t reply[512] = {};
    std::memcpy(reply + 32, "R1.5", 4);
    EXPECT_EQ("R1.5", BridgeVersionText(reply));
    std::memset(reply, 0, sizeof reply);
    // Year byte below 75: the date begins with "-".
    reply[11] = 74;
    std::memcpy(reply + 12, "0612", 4);
    EXPECT_EQ("-06-12", BoardDateText(reply));
    reply[11] = 'O';  // 79 - 26 = '5'
    EXPECT_EQ("2015-06-12", BoardDateText(reply));
    reply[13] = 0;
    EXPECT_EQ("2015-0-12", BoardDateText(reply));
    std::memcpy(reply + 404, "TB-1.02.003 more", 16);
    EXPECT_EQ("TB-1.02.00", BoardVersionText(reply));
}

TEST(SsdInformationText, DisplayAllBoxes) {
    std::vector<uint8_t> reply(1024, 0);
    const std::string zeroLine = "00, 00, 00, 00, 00, 00 \r\n";
    std::string eightZeros;
    for (int i = 0; i < 8; ++i) eightZeros += zeroLine;
    for (int ch = 0; ch < 4; ++ch) EXPECT_EQ(eightZeros, FlashIdsText(reply.data(), ch));
    // CE 3 of channel 2 at 48 + 96 + 16; an empty position (FFh) is shown as it is.
    const uint8_t id[8] = {0x98, 0x3C, 0x98, 0xB3, 0x76, 0xF2, 0xAA, 0xAA};
    std::memcpy(reply.data() + 48 + 96 + 16, id, 8);
    std::memset(reply.data() + 48 + 7 * 32, 0xFF, 8);
    const std::string ch2 = FlashIdsText(reply.data(), 2);
    EXPECT_EQ(zeroLine + zeroLine + zeroLine + "98, 3C, 98, B3, 76, F2 \r\n" + zeroLine + zeroLine +
                  zeroLine + zeroLine,
              ch2);
    EXPECT_NE(std::string::npos, FlashIdsText(reply.data(), 0).find("FF, FF, FF, FF, FF, FF \r\n"));
}

struct CardModeInput {
    std::vector<uint8_t> p = std::vector<uint8_t>(1024, 0), io = std::vector<uint8_t>(512, 0),
                         h = std::vector<uint8_t>(4096, 0);
    std::string Report(const std::string& name) const {
        return BuildCardModeReport(p.data(), io.data(), h.data(), name);
    }
};

TEST(SsdInformationText, CardModeGoldens) {
    CardModeInput zero;
    zero.io[0] = 0xF0;  // the command block echoed: no ODT & Driving or IO Setting section
    zero.io[1] = 0xC4;
    const std::string zeroText = zero.Report("");
    EXPECT_EQ(mptest::ResultsGolden("cardmode_zero_echo.txt", zeroText), zeroText);

    CardModeInput all;
    std::fill(all.p.begin(), all.p.begin() + 512, 0xFF);  // P[62] = FFh: ways clamped
    for (int i = 0; i < 320; ++i) all.h[2640 + i] = static_cast<uint8_t>(i);
    const uint16_t words[8] = {0x44, 2, 8, 0x0D, 3, 1, 5, 0xBEEF};
    for (int w = 0; w < 8; ++w) {
        all.io[2 * w] = static_cast<uint8_t>(words[w]);
        all.io[2 * w + 1] = static_cast<uint8_t>(words[w] >> 8);
    }
    const std::string allText = all.Report("TOSHIBA BiCS3 TLC 256Gb");
    EXPECT_EQ(mptest::ResultsGolden("cardmode_all_bits.txt", allText), allText);
}

TEST(SsdInformationText, CardModeRules) {
    CardModeInput in;
    // Internal interleave without CardMode0 bit 0 is 1 whatever P[62] holds.
    in.p[62] = 3;
    EXPECT_NE(std::string::npos, in.Report("").find("1 Way Internal Interleave"));
    in.p[10] = 0x01;
    in.p[11] = 0x01;  // 2 external ways
    EXPECT_NE(std::string::npos, in.Report("").find("16 Way Interleave\r\n8 Way Internal"));
    // Any page-count bit suppresses "Page %d".
    in.p[58] = 0x00;
    in.p[59] = 0x01;
    EXPECT_NE(std::string::npos, in.Report("").find("Page 256 \r\n"));
    in.p[27] = 0x40;
    EXPECT_EQ(std::string::npos, in.Report("").find("Page 256 \r\n"));
    EXPECT_NE(std::string::npos, in.Report("").find("Page 192\r\n"));
    // ASIC to flash ODT 5, 7, 9 are not named; the driving word is printed as it is.
    for (const uint8_t w6 : {5, 7, 9}) {
        in.io[12] = w6;
        in.io[14] = 0x0A;
        const std::string t = in.Report("");
        EXPECT_NE(std::string::npos,
                  t.find("ASIC to Flash ODT : unknown(000" + std::to_string(w6) + ") \r\n"));
        EXPECT_NE(std::string::npos, t.find("ASIC to Flash Driving : A \r\n"));
    }
    // Only the first byte of an echo decides; the pretest dump is always there.
    in.io[0] = 0xF0;
    EXPECT_EQ(std::string::npos, in.Report("").find("ODT & Driving"));
    EXPECT_NE(std::string::npos, in.Report("").find("Pretest Header"));
    EXPECT_EQ(std::string::npos, in.Report("\"x").find("MP Flash Select"));
}

TEST(SsdInformationText, CidSettingGoldens) {
    uint8_t cid[128] = {};
    const std::string zeroText = BuildCidSettingReport(cid, nullptr);
    EXPECT_EQ(mptest::ResultsGolden("cid_setting_zero.txt", zeroText), zeroText);

    // Early move disabled, early retire automatic; fixed and peak temperature; the 0x90 sensor;
    // DDR-200 without a bit; speed 3; an unnamed SSC range; TCG with a PSID group that ends at
    // a zero byte; clock codes with and without a text.
    cid[0] = 0x14;
    cid[2] = 0x0C;
    cid[36] = 0x10;
    cid[42] = 0xFF;
    cid[43] = 0;
    cid[93] = 0x10;
    cid[94] = 0x27;
    cid[74] = 0x11;
    cid[106] = 0x85;
    cid[97] = 0x90;
    cid[108] = 9;
    cid[30] = 18;    // 225 MHz
    cid[32] = 0x96;  // 406: no text
    cid[33] = 0x01;
    cid[49] = 0x92;  // 402: 28.125 MHz
    cid[50] = 0x01;
    cid[111] = 0x80;
    cid[13] = 70;
    cid[16] = 0xB8;
    cid[17] = 0x0B;
    cid[54] = 0x1A;
    cid[57] = 0xFF;
    uint8_t ids[512] = {};
    std::memcpy(ids, "ABCDEFGH", 8);
    std::memcpy(ids + 8, "IJ\0LMNOPQRSTUVWXYZ012345", 24);  // group 3 ends after "IJ"
    std::memcpy(ids + 32, "MSID0123456789AB", 16);
    const std::string tcgText = BuildCidSettingReport(cid, ids);
    EXPECT_EQ(mptest::ResultsGolden("cid_setting_tcg.txt", tcgText), tcgText);
    EXPECT_NE(std::string::npos, tcgText.find("PSID:" + std::string(26, '*') + "2345\r\n"));
    EXPECT_EQ(std::string::npos, tcgText.find("ABCD"));
    EXPECT_NE(std::string::npos, tcgText.find("Fix Device Temperature as : 5 \xA1\x43"
                                              "C \r\n"));
    EXPECT_NE(std::string::npos, tcgText.find("Peak Temperature - 5 \xA1\x43"
                                              "C \r\n"));
    EXPECT_EQ(std::string::npos, tcgText.find("Device Temperature Offset"));
    EXPECT_NE(std::string::npos, tcgText.find("RDT MT1 LDPC clock: \r\n"));
}

TEST(SsdInformationText, CidSettingRows) {
    const struct {
        int at;
        uint8_t value;
        uint8_t cid96;
        const char* present;  // nullptr: none of the I2C lines
    } cases[] = {
        {97, 0x92, 0, "Enable I2C TMP102, I2C Address = 0x92\r\n"},
        {97, 0xE1, 0, "Enable I2C TMP103, I2C Address = 0xE1\r\n"},
        {97, 0x00, 0x04, "Enable I2C TMP102, I2C Address = 0x90\r\n"},
        {97, 0x00, 0, "Disable I2C TMP102, I2C Address = 0x90\r\n"},
        {97, 0x91, 0x04, nullptr},
    };
    for (const auto& c : cases) {
        uint8_t cid[128] = {};
        cid[c.at] = c.value;
        cid[96] = c.cid96;
        const std::string t = BuildCidSettingReport(cid, nullptr);
        if (c.present)
            EXPECT_NE(std::string::npos, t.find(c.present)) << c.present;
        else
            EXPECT_EQ(std::string::npos, t.find("I2C")) << int(c.value);
    }
    const struct {
        uint8_t cid109;
        const char* line;
    } ddr[] = {{0, "DDR-200"},    {1, "DDR-200"},    {0x06, "DDR-400"},
               {0x0B, "DDR-325"}, {0xC0, "DDR-525"}, {0x40, "DDR-387.5"}};
    for (const auto& d : ddr) {
        uint8_t cid[128] = {};
        cid[109] = d.cid109;
        EXPECT_NE(std::string::npos, BuildCidSettingReport(cid, nullptr)
                                         .find(std::string("Enable Flash ") + d.line + "\r\n"))
            << d.line;
    }
    // Device offset sign by bit 7 of byte 106; peak default when the offset is 0.
    uint8_t cid[128] = {};
    cid[106] = 0x03;
    EXPECT_NE(std::string::npos,
              BuildCidSettingReport(cid, nullptr).find("Device Temperature Offset + 3 "));
    cid[74] = 0x10;
    cid[106] = 0x80;
    EXPECT_NE(std::string::npos,
              BuildCidSettingReport(cid, nullptr).find("Peak Temperature Offset : Default\r\n"));
}

TEST(SsdInformationText, Cp950Conversion) {
    EXPECT_EQ(
        "Fix 5 \xE3\x80\x82"
        "C \r\n",
        Cp950ToUtf8("Fix 5 \xA1\x43"
                    "C \r\n"));
    EXPECT_EQ("plain", Cp950ToUtf8("plain"));
    EXPECT_EQ("a?", Cp950ToUtf8("a\xFF"));
}

}  // namespace
