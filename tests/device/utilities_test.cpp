/*
 * Runs the device helpers for names, number texts, dumps, byte shuffling and files, and pins their
 * results on good and bad input. Most tests place files under Home() with Put, pass a path or
 * buffer to a helper, then compare its return value with what it left in the buffer, a global
 * table or a file. Message boxes and debug lines are captured in lists that keep growing within a
 * test, so the expected counts depend on the order of the calls.
 */
#include "device/utilities.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>

#include "support/station_fixture.h"

namespace {

using mptest::StationTest;

class UtilitiesTest : public StationTest {};

TEST_F(UtilitiesTest, ProgramFolderHasNoTrailingSeparator) {
    char buf[520];
    GetProgramFolder(buf, sizeof(buf));
    EXPECT_EQ(Home(), buf);
    char tiny[4];
    GetProgramFolder(tiny, sizeof(tiny));  // does not fit: empty, never a cut path
    EXPECT_STREQ("", tiny);
}

TEST_F(UtilitiesTest, ConfigNameListSortsCutsAndSkipsFolders) {
    // The order ignores case: by byte value, Line1 and Zeta would come before alpha. Names are cut
    // at the first dot, so Line1.old.ini becomes Line1.
    Put("Config/Zeta.ini", "");
    Put("Config/alpha.INI", "");
    Put("Config/Line1.old.ini", "");
    Put("Config/notes.txt", "");
    // Creates a folder whose own name ends in .ini, so the extension alone must not qualify an
    // entry.
    Put("Config/dir.ini/x", "");
    ASSERT_EQ(1, LoadConfigNameList());
    ASSERT_EQ(3, g_ConfigNameCount);
    EXPECT_STREQ("alpha", g_ConfigNames[0]);
    EXPECT_STREQ("Line1", g_ConfigNames[1]);
    EXPECT_STREQ("Zeta", g_ConfigNames[2]);
    EXPECT_TRUE(messages_.Entries().empty());
}

TEST_F(UtilitiesTest, ConfigNameListLimitsAndFailures) {
    ASSERT_EQ(0, LoadConfigNameList());  // no folder
    Put("Config/readme.txt", "");
    ASSERT_EQ(0, LoadConfigNameList());  // no .ini
    auto m = messages_.Entries();
    ASSERT_EQ(2u, m.size());
    EXPECT_EQ("Fail to find Config folder", m[0].text);
    EXPECT_EQ("Not find any *.ini files of Config folder", m[1].text);
    EXPECT_EQ("ERROR", m[1].caption);
    // Names run from c1000 to c1104 with equal width, so text order is number order: entry 99 is
    // c1099 and the last five are dropped without failing the call.
    for (int i = 0; i < 105; ++i) Put("Config/c" + std::to_string(1000 + i) + ".ini", "");
    ASSERT_EQ(1, LoadConfigNameList());
    EXPECT_EQ(100, g_ConfigNameCount);  // the table's size
    EXPECT_STREQ("c1099", g_ConfigNames[99]);
}

TEST_F(UtilitiesTest, HexParsers) {
    int v = -1;
    EXPECT_EQ(1, ParseHexString("1aF", &v));
    EXPECT_EQ(431, v);
    // Parsing stops at Z but still stores the digits before it: 0x12 is 18.
    EXPECT_EQ(0, ParseHexString("12Z4", &v));
    EXPECT_EQ(18, v);
    EXPECT_EQ(1, ParseHexString("", &v));
    EXPECT_EQ(0, v);

    uint8_t bytes[16] = {};
    EXPECT_EQ(1, HexStrToBytes("00112233445566778899AABBCCDDEEFF", bytes));
    for (int i = 0; i < 16; ++i) EXPECT_EQ(i * 0x11, bytes[i]);
    // The fill shows how far the parser wrote: pairs 00 and 11 are stored, and the pair Z2 ends it
    // with the third byte untouched.
    memset(bytes, 0xEE, sizeof(bytes));
    EXPECT_EQ(0, HexStrToBytes("0011Z233445566778899AABBCCDDEEFF", bytes));
    EXPECT_EQ(0x00, bytes[0]);
    EXPECT_EQ(0x11, bytes[1]);
    EXPECT_EQ(0xEE, bytes[2]);

    EXPECT_EQ(60, HexPairToInt('3', 'C'));
    EXPECT_EQ(0x1A, HexPairToInt('1', 'a'));
    EXPECT_EQ(0xFF, HexPairToInt('f', 'F'));
    EXPECT_EQ(0x1F, HexTextToInt("1f"));
    EXPECT_EQ(0, HexTextToInt("xyz"));
    EXPECT_EQ(-12, DecTextToInt("-12abc"));
    EXPECT_EQ(0, DecTextToInt(""));
    const uint8_t be[] = {0x12, 0x34, 0x56, 0x78};
    EXPECT_EQ(0x12345678u, ReadBigEndian32(be));
    EXPECT_EQ(0x1234u, ReadBigEndian16(be));
}

TEST_F(UtilitiesTest, DumpAndClockTexts) {
    const uint8_t b[] = {1, 171};
    EXPECT_EQ("0x01 0xAB \r\n", DumpHexBytes(b, 2, 0));
    ASSERT_EQ(1u, debug_.Lines().size());
    EXPECT_STREQ("100MHz", GetFlashClockText(288));
    EXPECT_STREQ("400MHz", GetFlashClockText(32));
    EXPECT_STREQ("400MHz", GetFlashClockText(19));
    EXPECT_STREQ("400MHz", GetFlashClockText(406));
    EXPECT_STREQ("28.125MHz", GetFlashClockText(402));
}

TEST_F(UtilitiesTest, RandomByteOrderIsAPermutation) {
    uint8_t out[300];
    MakeRandomByteOrder(300, 300, out);
    // A reordering of 0..255 followed by 0..43: each value 0..43 twice, the rest once.
    int counts[256] = {};
    for (uint8_t b : out) counts[b]++;
    // With 300 bytes over 256 values, a cap of two forces at least 44 values to appear twice.
    for (int v = 0; v < 256; ++v) EXPECT_LE(counts[v], 2) << v;
    // A zero second argument must write nothing, even though the first is 10.
    uint8_t sentinel[4] = {9, 9, 9, 9};
    MakeRandomByteOrder(10, 0, sentinel);
    EXPECT_EQ(9, sentinel[0]);
}

TEST_F(UtilitiesTest, FileHelpers) {
    // A file larger than the buffer is refused whole, with no partial read.
    Put("f3000.bin", std::string(3000, 'q'));
    std::vector<char> buf(2048, 'u');
    EXPECT_EQ(-1, ReadFileToBuffer((Home() + "\\f3000.bin").c_str(), buf.data(), buf.size()));
    EXPECT_EQ('u', buf[0]);
    EXPECT_EQ(-1, ReadFileToBuffer((Home() + "\\f3000.bin").c_str(), nullptr, 4096));
    std::vector<char> big(4096);
    EXPECT_EQ(3000, ReadFileToBuffer((Home() + "\\f3000.bin").c_str(), big.data(), big.size()));

    EXPECT_EQ(0, ReadWholeFile((Home() + "\\missing.bin").c_str(), big.data(), 1));
    ASSERT_EQ(1u, messages_.Entries().size());
    EXPECT_EQ("Can't open " + Home() + "\\missing.bin, please check.",
              messages_.Entries()[0].text);
    // The last argument decides whether a failed open is reported: with 0 the message count stays
    // at one.
    EXPECT_EQ(0, ReadWholeFile((Home() + "\\missing.bin").c_str(), big.data(), 0));
    EXPECT_EQ(1u, messages_.Entries().size());

    EXPECT_EQ(1, WriteBufferToFile((Home() + "\\out.bin").c_str(), "abc", 3));
    EXPECT_EQ(1, AppendTextToFile((Home() + "\\out.bin").c_str(), "de"));
    EXPECT_EQ("abcde", Read("out.bin"));
    // Appending returns 1 even when the folder does not exist, so its result does not prove the
    // text was stored; WriteBufferToFile returns 0 for the same path.
    EXPECT_EQ(1, AppendTextToFile((Home() + "\\no\\such\\dir.txt").c_str(), "x"));
    EXPECT_EQ(0, WriteBufferToFile((Home() + "\\no\\such\\dir.txt").c_str(), "x", 1));
}

}  // namespace
