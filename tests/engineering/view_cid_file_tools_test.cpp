// The engineering window's offline file tools: the command file, the checksum, the info-block
// conversion and both difference reports, against golden files where the bytes matter.
#include "engineering/view_cid_file_tools.h"

#include <gtest/gtest.h>

#include "platform/file_io.h"
#include "platform/profile.h"
#include "support/station_fixture.h"
#include "tools/bad_block_info_file.h"

namespace {

std::string Golden(const std::string& name) {
    std::string text;
    EXPECT_EQ(mp::ReadResult::kOk,
              mp::ReadFileText(mptest::SourceFolder() + "/tests/engineering/golden/" + name, &text,
                               1 << 20))
        << name;
    return text;
}

// An info-block image of n banks, every bitmap sector present and empty.
std::vector<uint8_t> InfoImage(int banks) {
    std::vector<uint8_t> image(2560 + 512 * static_cast<size_t>(banks), 0);
    image[0] = static_cast<uint8_t>(banks);
    return image;
}

std::string BadFile(const std::vector<std::string>& entries) {
    std::string text = "[BADBLOCK]\r\nTOTALBADBLOCK=" + std::to_string(entries.size()) + "\r\n";
    for (size_t i = 0; i < entries.size(); ++i)
        text += "Bad" + std::to_string(i) + "=" + entries[i] + "\r\n";
    return text;
}

class FileToolsTest : public mptest::StationTest {};

}  // namespace

TEST(FileTools, ExtensionIsAppendedUnlessPresentInAnyCase) {
    struct Case {
        const char* name;
        const char* expect;
    } cases[] = {{"map.BAD", "map.BAD"}, {"map.bad", "map.bad"}, {"map.bin", "map.bin.Bad"},
                 {"bad", "bad.Bad"},     {".bad", ".bad"},       {"x", "x.Bad"}};
    for (const Case& c : cases) EXPECT_EQ(c.expect, WithExtension(c.name, ".bad", ".Bad"));
    EXPECT_EQ("a.Cmd", WithExtension("a.Cmd", ".cmd", ".CMD"));
    EXPECT_EQ("a.CMD", WithExtension("a", ".cmd", ".CMD"));
}

TEST(FileTools, CheckSumAndSectorCount) {
    const uint8_t bytes[] = {0x01, 0x02, 0xFF};
    EXPECT_EQ(0x102u, ByteCheckSum(bytes, sizeof bytes));
    std::vector<uint8_t> big(0x01000000 / 256 * 256 + 1, 0xFF);  // wraps without a fault
    EXPECT_EQ(static_cast<uint32_t>(big.size() * 0xFFull), ByteCheckSum(big.data(), big.size()));
    struct Case {
        uint64_t size;
        const char *e10, *e11;
    } cases[] = {{1536, "0", "3"},
                 {511, "0", "0"},
                 {0x1FF * 512 + 100, "1", "FF"},
                 {0x12345ull * 512, "23", "45"}};
    for (const Case& c : cases) {
        std::string e10, e11;
        SectorCountTexts(c.size, &e10, &e11);
        EXPECT_EQ(c.e10, e10) << c.size;
        EXPECT_EQ(c.e11, e11) << c.size;
    }
}

TEST_F(FileToolsTest, CommandFileSavesAndLoadsTheSixteenEdits) {
    std::string texts[16];
    for (int i = 0; i < 16; ++i) texts[i] = std::to_string(i * 7 % 16);
    texts[0] = "F1";
    texts[15] = std::string(70, 'A');  // cut to 63
    std::string path = Put("old.CMD", "[OTHER]\r\nkept=no\r\n");
    ASSERT_TRUE(CmdFile::Save(path, texts));
    EXPECT_EQ(Golden("command.CMD"), Read("old.CMD"));
    std::string back[16];
    CmdFile::Load(path, back);
    EXPECT_EQ("F1", back[0]);
    EXPECT_EQ(std::string(63, 'A'), back[15]);

    CmdFile::Load(Put("none.cmd", "[ARG]\r\nCMD00=5\r\n"), back);
    for (const std::string& t : back) EXPECT_EQ("0", t);
}

TEST_F(FileToolsTest, InfoBlockImageBecomesBadBlockFile) {
    std::vector<uint8_t> image = InfoImage(4);
    image[32] = 0xFF;
    image[48] = 0x2C;  // first table byte neither 00h nor FFh
    image[2560 + 2 * 512] = 0x05;
    std::string out = Home() + "/map.bin.Bad";
    ASSERT_TRUE(ConvertInfoBlockImage(image, out));
    EXPECT_EQ(Golden("info_bank2.Bad"), Read("map.bin.Bad"));

    image[2560 + 3 * 512 + 1] = 0x80;  // block 15 of bank 3
    image[48] = 0x00;
    image[160] = 0x98;  // no table byte: the byte at 160
    ASSERT_TRUE(ConvertInfoBlockImage(image, out));
    EXPECT_EQ("300f", mp::ProfileString(out, "BADBLOCK", "Bad2"));
    EXPECT_EQ(3, mp::ProfileInt(out, "BADBLOCK", "TOTALBADBLOCK", -1));
    EXPECT_EQ("98", mp::ProfileString(out, "BADBLOCK", "FlashMakerID"));

    // 64 banks (beyond the window's 34,816-byte buffer) convert whole; a bank past the end of
    // a short image is left out.
    std::vector<uint8_t> wide = InfoImage(64);
    wide[2560 + 63 * 512 + 127] = 0x80;  // block 1023 of bank 63
    wide[2560] = 0x01;
    ASSERT_TRUE(ConvertInfoBlockImage(wide, Home() + "/wide.Bad"));
    EXPECT_EQ("00", mp::ProfileString(Home() + "/wide.Bad", "BADBLOCK", "FlashMakerID"));
    EXPECT_EQ("3f3ff", mp::ProfileString(Home() + "/wide.Bad", "BADBLOCK", "Bad1"));
    wide.resize(wide.size() - 1);
    ASSERT_TRUE(ConvertInfoBlockImage(wide, Home() + "/short.Bad"));
    EXPECT_EQ(1, mp::ProfileInt(Home() + "/short.Bad", "BADBLOCK", "TOTALBADBLOCK", -1));
}

TEST_F(FileToolsTest, DifferenceReportListsEveryEntryOfOneFileOnly) {
    struct Case {
        const char* name;
        std::vector<std::string> a, b;
        BadCompareMode mode;
        std::string expect;
    } cases[] = {
        {"one missing in A",
         {"1001", "1005"},
         {"1001", "1003", "1005"},
         BadCompareMode::kFull,
         "B.bad + 1003\r\n"},
        {"longer tail of B",
         {"1001"},
         {"1001", "1003", "2004", "300a"},
         BadCompareMode::kFull,
         "B.bad + 1003\r\nB.bad + 2004\r\nB.bad + 300a\r\n"},
        {"longer tail of A",
         {"0001", "1003", "2004"},
         {"0001"},
         BadCompareMode::kFull,
         "A.bad + 1003\r\nA.bad + 2004\r\n"},
        {"case ignored", {"100a", "2ffe"}, {"100A", "2FFE"}, BadCompareMode::kFull, ""},
        {"plane fields full",
         {"10010F000F00"},
         {"10010F0F0F00"},
         BadCompareMode::kFull,
         "A.bad + 10010F000F00\r\nB.bad + 10010F0F0F00\r\n"},
        {"plane bits ignored",
         {"10011F000F00"},
         {"10010F001F00"},
         BadCompareMode::kIgnorePlaneBits,
         ""},
        {"plane bits differ in low digit",
         {"10010F000F00"},
         {"10010E000F00"},
         BadCompareMode::kIgnorePlaneBits,
         "B.bad + 10010E000F00\r\nA.bad + 10010F000F00\r\n"},
        {"address only",
         {"10010F000F00", "1002AB"},
         {"10010E0E0000", "10020F"},
         BadCompareMode::kAddressOnly,
         ""},
        {"address only differs",
         {"10010F000F00"},
         {"10020F000F00"},
         BadCompareMode::kAddressOnly,
         "A.bad + 10010F000F00\r\nB.bad + 10020F000F00\r\n"},
        {"both empty", {}, {}, BadCompareMode::kFull, ""},
        // Banks from 16 up have two digits: numbers, not texts, give the list order.
        {"bank 16 after bank 2",
         {"2000", "10000", "10001"},
         {"10000", "1f3ff"},
         BadCompareMode::kFull,
         "A.bad + 2000\r\nA.bad + 10001\r\nB.bad + 1f3ff\r\n"},
    };
    for (const Case& c : cases) {
        std::string a = Put("A.bad", BadFile(c.a)), b = Put("B.bad", BadFile(c.b));
        EXPECT_EQ(c.expect, CompareBadFiles(a, b, c.mode)) << c.name;
    }
}

TEST_F(FileToolsTest, WindowFileAgainstTheBadBlockDialogsFile) {
    // This window's file ("Save Info File", lower-case entries) ...
    std::vector<uint8_t> image = InfoImage(3);
    image[2560 + 1 * 512 + 1] = 0x04;     // block 10 of bank 1: "100a"
    image[2560 + 2 * 512 + 0x5F] = 0x40;  // block 2FEh of bank 2: "22fe"
    image[2560 + 2 * 512 + 0x7F] = 0x80;  // block 3FFh of bank 2: "23ff"
    const std::string window = Home() + "/window.Bad";
    ASSERT_TRUE(ConvertInfoBlockImage(image, window));
    EXPECT_EQ("100a", mp::ProfileString(window, "BADBLOCK", "Bad0"));

    // ... and the file the bad-block file dialog writes when it adds two blocks to it
    // (upper-case entries, drawn from the test clock's seed).
    BadBlockGenerator dialog;
    std::string error;
    ASSERT_TRUE(dialog.CheckFields({false, "3", "", "5"}, &error)) << error;
    ASSERT_TRUE(dialog.ReadSource(window, &error)) << error;
    ASSERT_TRUE(dialog.CheckFits(&error)) << error;
    dialog.Draw(nullptr);
    const std::string added = Home() + "/added.bad";
    ASSERT_TRUE(WriteBadBlockFile(added, dialog.Writes(nullptr), &error)) << error;
    EXPECT_NE(std::string::npos, Read("added.bad").find("=100A\r\n"));

    // Only the added blocks are reported, whatever the case of the shared ones.
    EXPECT_EQ(Golden("compare.dif"), CompareBadFiles(window, added, BadCompareMode::kFull));
}

TEST(FileTools, DmusReportPairsRepeatedValues) {
    std::vector<uint8_t> data(16 * 9, 0);
    auto put = [&](int record, uint8_t b3, uint8_t b4) {
        data[record * 16 + 3] = b3;
        data[record * 16 + 4] = b4;
    };
    put(0, 0xAB, 0xCD);  // record 0 is never compared
    put(2, 0x12, 0x34);
    put(5, 0xAB, 0xCD);
    put(7, 0x12, 0x34);
    data.resize(16 * 8 + 4);  // a partial last record: byte 4 reads as 0
    data[8 * 16 + 3] = 0x12;
    std::vector<int> progress;
    std::string report = DmusCompare(data, [&](int p) { progress.push_back(p); });
    EXPECT_EQ(Golden("dmus.dif"), report);
    EXPECT_EQ((std::vector<int>{0, 11, 22, 33, 44, 55, 66, 77}), progress);
}
