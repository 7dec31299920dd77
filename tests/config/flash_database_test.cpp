#include "config/flash_database.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "config/config_globals.h"
#include "config/parameter_page.h"
#include "device/run_globals.h"
#include "device/switch_block.h"
#include "platform/paths.h"
#include "platform/profile.h"
#include "support/station_fixture.h"

namespace {

class FlashDatabaseTest : public mptest::StationTest {
protected:
    void TearDown() override {
        memset(g_RefFlashId, 0, sizeof g_RefFlashId);
        memset(g_ConfigName, 0, sizeof g_ConfigName);
        StationTest::TearDown();
    }
    // A page over the database text given (or the sample station's with db = nullptr).
    void UseDatabase(CParameterPage* page, const char* db) {
        if (db)
            Put("FlashDB/4810/Flash.SET", db);
        else
            CopySampleStation();
        page->BuildFilePaths();
    }
    std::vector<std::string> Names(const CParameterPage& page) {
        std::vector<std::string> out;
        for (const auto& e : page.m_FoundFlash) out.push_back(e.name);
        return out;
    }
    std::string LastMessage() {
        auto e = messages_.Entries();
        return e.empty() ? "" : e.back().text;
    }
};

// 71 tokens whose values show where each one lands.
std::string NumberedLine() {
    std::string line;
    for (int i = 0; i < kFlashInfoTokens; ++i) {
        std::string t = std::to_string(i + 1);
        if (i == 46) t = "2";
        if (i == 47) t = "50";
        if (i == 48) t = "3";
        if (i == 67) t = "1";
        if (i == 68) t = "5";
        if (i == 69) t = "2";
        line += t + (i % 3 == 0 ? ", " : (i % 3 == 1 ? "\t" : "  "));
    }
    return line;
}

TEST_F(FlashDatabaseTest, InfoLineFillsTheRecordColumnByColumn) {
    FlashInfoRecord r = {};
    ParseFlashInfoLine(&r, NumberedLine().c_str(), 0);
    // Hex tokens read "1".."6" as hex, decimal ones as decimal; the value is kept in the
    // field's width, low byte first.
    const struct {
        size_t offset, width;
        uint64_t value;
    } fields[] = {
        {64, 1, 0x1},   {69, 1, 0x6},   {70, 1, 7},     {71, 1, 8},     {72, 4, 9},
        {76, 4, 10},    {80, 2, 11},    {82, 4, 12},    {86, 4, 13},    {90, 4, 0x14},
        {94, 1, 15},    {95, 1, 16},    {96, 1, 17},    {97, 1, 18},    {98, 1, 0x19},
        {99, 1, 20},    {100, 1, 0x21}, {101, 1, 22},   {102, 1, 0x23}, {103, 1, 0x24},
        {104, 2, 0x25}, {106, 1, 0x26}, {108, 1, 0x28}, {109, 1, 29},   {115, 1, 35},
        {116, 1, 0x36}, {119, 1, 0x39}, {120, 1, 40},   {121, 1, 41},   {122, 1, 42},
        {123, 1, 0x43}, {126, 1, 0x46}, {127, 2, 2500}, {129, 1, 0x50}, {131, 1, 0x52},
        {176, 1, 0x53}, {178, 1, 0x55}, {179, 1, 0x56}, {186, 1, 0x63}, {187, 2, 0x64},
        {189, 1, 0x65}, {190, 1, 0x66}, {191, 1, 0x67}, {192, 2, 105},  {194, 1, 0x71},
    };
    for (const auto& f : fields) {
        uint64_t got = 0;
        for (size_t i = 0; i < f.width; ++i) got |= uint64_t{r.bytes[f.offset + i]} << (8 * i);
        EXPECT_EQ(f.value, got) << "offset " << f.offset;
    }
    for (size_t i : {size_t{0}, size_t{63}, size_t{132}, size_t{175}, size_t{195}, size_t{879}})
        EXPECT_EQ(0, r.bytes[i]) << i;
    // The geometry of the last full parse.
    EXPECT_EQ(8, g_FlashGeometry.valueA);
    EXPECT_EQ(11, g_FlashGeometry.valueB);
    EXPECT_EQ(88u, g_FlashGeometry.aTimesB);
    EXPECT_EQ(12u * 16u, g_FlashGeometry.dTimesC);
    EXPECT_EQ(15u, g_FlashGeometry.valueE);
    EXPECT_EQ(40u, g_FlashGeometry.valueF);
}

TEST_F(FlashDatabaseTest, InfoLineEdgeCases) {
    // Tokens after the 71st are ignored.
    FlashInfoRecord longer = {}, exact = {};
    ParseFlashInfoLine(&exact, NumberedLine().c_str(), 0);
    ParseFlashInfoLine(&longer, (NumberedLine() + " 99 99 99 99 99 99 99 99 99").c_str(), 0);
    EXPECT_EQ(0, memcmp(exact.bytes, longer.bytes, sizeof exact.bytes));

    // A short line fills what it has; ID only stops after the six ID bytes and keeps the
    // geometry of the previous full parse.
    g_FlashGeometry = {};
    FlashInfoRecord r = {};
    ParseFlashInfoLine(&r, "0x2c,,C4  e8\t32 A6 00 5 7", 1);
    EXPECT_EQ(0, memcmp(r.bytes + 64, "\x2c\xc4\xe8\x32\xa6\x00", 6));
    EXPECT_EQ(0, r.bytes[70]);
    EXPECT_EQ(0, g_FlashGeometry.valueA);

    // Values wider than their field keep their low-order bytes; junk reads as 0; negative
    // decimals wrap; a wild exponent in a scaled value gives 0 instead of undefined results.
    std::string line = "1FF zz 3 4 5 6 -1 7 70000";
    for (int i = 9; i < 46; ++i) line += " 0";
    line += " 9 9 400";
    r = {};
    ParseFlashInfoLine(&r, line.c_str(), 0);
    EXPECT_EQ(0xFF, r.bytes[64]);
    EXPECT_EQ(0, r.bytes[65]);
    EXPECT_EQ(0xFF, r.bytes[70]);
    EXPECT_EQ(70000u, r.U32(72));
    EXPECT_EQ(0, r.U16(127));

    // A line far longer than any database line is harmless.
    r = {};
    ParseFlashInfoLine(&r, std::string(100000, '7').c_str(), 0);
    ParseFlashInfoLine(&r, "", 0);
}

TEST_F(FlashDatabaseTest, SectionIsNamedOnTheTagLine) {
    CParameterPage page;
    const struct {
        const char* db;
        int result;
        const char* section;
    } cases[] = {
        {"[TY4810-DataBase]\r\nA0=X\r\n", 1, "TY4810-DataBase"},
        {"; db\r\n\r\nDB=[FlashList] TY4810-DataBase\r\n[FlashList]\r\n", 1, "FlashList"},
        {"[Other]\r\nA0=X\r\n", 0, ""},
        {"TY4810-DataBase]\r\n", 0, ""},  // no '[': no name, refused
    };
    for (const auto& c : cases) {
        messages_.Clear();
        UseDatabase(&page, c.db);
        std::string section;
        EXPECT_EQ(c.result, page.GetFlashDBSection(&section)) << c.db;
        EXPECT_EQ(c.section, section) << c.db;
        if (!c.result) {
            EXPECT_EQ("It's not TY4810 flash database.\r\nCan't find  TY4810-DataBase  string at " +
                          mp::NativePath(page.m_FlashDbPath) + " file.",
                      LastMessage());
            EXPECT_EQ("ERROR", messages_.Entries().back().caption);
        }
    }
    page.m_FlashDbPath = Home() + "/FlashDB/none.SET";
    std::string section;
    EXPECT_EQ(0, page.GetFlashDBSection(&section));
    EXPECT_EQ("Can't find " + mp::NativePath(page.m_FlashDbPath) + " file, please check.",
              LastMessage());
    page.SearchAllFlashList(1);
    EXPECT_TRUE(page.m_FoundFlash.empty());
}

TEST_F(FlashDatabaseTest, ListingSkipsGapsStopsAtEndAndCutsNames) {
    const std::string longName(70, 'N');
    const std::string db =
        "[TY4810-DataBase]\r\n"
        "A1=PartOne\r\n"
        "A2=\r\n"
        "A3=" +
        longName +
        "\r\n"
        "A5=[END]\r\n"
        "A6=AfterEnd\r\n"
        "B0=BetaPart\r\n"
        "PartOne=2C 84 64 3C A5 04\r\n" +
        longName + "=AD DE 14 AB 42 4A\r\n";
    CParameterPage page;
    UseDatabase(&page, db.c_str());
    page.SearchAllFlashList(1);
    ASSERT_EQ((std::vector<std::string>{"PartOne", longName.substr(0, 63)}), Names(page));
    EXPECT_EQ(1, page.m_FoundFlash[0].index);
    EXPECT_EQ(3, page.m_FoundFlash[1].index);

    // The cut name no longer matches its key: the selection is refused, the record cleared.
    page.OnSelchangeFlashName(1);
    EXPECT_EQ("Flash Name is mismatch", LastMessage());
    EXPECT_EQ(0, page.m_FlashRecord.bytes[0]);

    page.m_UseBetaDataBase = 1;
    page.SearchAllFlashList(1);
    EXPECT_EQ((std::vector<std::string>{"BetaPart"}), Names(page));
}

TEST_F(FlashDatabaseTest, AutoSearchKeepsThePartsOfTheScannedFlashId) {
    CParameterPage page;
    UseDatabase(&page, nullptr);
    ASSERT_EQ(6, page.SearchFlashManual());

    const uint8_t b27b[6] = {0x2C, 0xC3, 0x08, 0x32, 0xE6, 0x00};
    memcpy(g_RefFlashId, b27b, 6);
    EXPECT_EQ(1, page.SearchFlashAuto());
    EXPECT_EQ((std::vector<std::string>{"MICRON B27B TLC 512Gb"}), Names(page));
    EXPECT_TRUE(messages_.Entries().empty());

    // No drive scanned: only all-zero IDs would match.
    memset(g_RefFlashId, 0, 6);
    EXPECT_EQ(0, page.SearchFlashAuto());
    EXPECT_EQ("WARNING!! Please Connect Your Device or Your Flash doesn't Support Now",
              LastMessage());
    EXPECT_EQ(-1, page.m_FlashListPos);

    // Two parts with one ID: the operator is asked to choose.
    UseDatabase(&page,
                "[TY4810-DataBase]\r\nA0=P1\r\nA1=P2\r\nA2=P3\r\n"
                "P1=2C C3 08 32 E6 00 1\r\nP2=2C C3 08 32 E6 00 2\r\nP3=\r\n");
    memcpy(g_RefFlashId, b27b, 6);
    EXPECT_EQ(2, page.SearchFlashAuto());
    EXPECT_EQ("Found 2 Flash, Please Select Your Flash", LastMessage());
    EXPECT_EQ(mp::kApplicationName, messages_.Entries().back().caption);
}

TEST_F(FlashDatabaseTest, ChoosingAPartStoresItsLineAndParsesIt) {
    CParameterPage page;
    UseDatabase(&page, nullptr);
    snprintf(g_ConfigName, sizeof g_ConfigName, "SSD256_25inch");
    page.BuildConfigPath();
    WritePrivateProfileString("TEST", "FLASHDBINFO", "stale", page.m_ConfigPath.c_str());

    page.LoadFlashName();
    ASSERT_EQ("KIOXIA BiCS4 TLC 256Gb", std::string(page.m_FlashName));
    EXPECT_EQ(0, page.m_FlashListPos);
    page.OnSelchangeFlashName(3);  // SAMSUNG V5 TLC 256Gb
    EXPECT_STREQ("SAMSUNG V5 TLC 256Gb", page.m_FlashRecord.Name());
    EXPECT_EQ(0, memcmp(page.m_FlashRecord.Id(), "\xEC\x3C\xA9\x03\x7E\x00", 6));
    EXPECT_EQ(2500, page.m_FlashRecord.U16(127));
    // The line is kept for the images and the save; the choice alone writes nothing.
    EXPECT_EQ(0u, std::string(page.m_FlashInfoKept).find("EC 3C A9 03 7E 00 2 2 16384"));
    EXPECT_EQ("stale", mp::ProfileString(page.m_ConfigPath, "TEST", "FLASHDBINFO", "", 2047));

    // A line longer than 0xE0 characters is kept cut for the CID block.
    std::string longLine;
    for (int i = 0; i < 80; ++i) longLine += "0x1234 ";
    UseDatabase(&page, ("[TY4810-DataBase]\r\nA0=Long\r\nLong=" + longLine + "\r\n").c_str());
    page.SearchAllFlashList(1);
    page.OnSelchangeFlashName(0);
    EXPECT_EQ(0xE0u, strlen(page.m_FlashInfoKept));
    EXPECT_EQ(longLine.substr(0, 0xE0), page.m_FlashInfoKept);
    EXPECT_TRUE(messages_.Entries().empty());
}

TEST_F(FlashDatabaseTest, AFailedChoiceReportsAndWritesNothing) {
    CParameterPage page;
    UseDatabase(&page, "[TY4810-DataBase]\r\nA0=NoLine\r\nA1=Gone\r\n");
    snprintf(g_ConfigName, sizeof g_ConfigName, "Cfg");
    page.BuildConfigPath();
    page.SearchAllFlashList(1);
    ASSERT_EQ(2u, page.m_FoundFlash.size());

    page.OnSelchangeFlashName(0);
    EXPECT_EQ("Can't find flash information for NoLine at " + mp::NativePath(page.m_FlashDbPath) +
                  " file",
              LastMessage());
    EXPECT_EQ(0, page.m_FlashRecord.bytes[0]);

    // The database changed between listing and choosing.
    Put("FlashDB/4810/Flash.SET", "[TY4810-DataBase]\r\nA0=NoLine\r\n");
    page.OnSelchangeFlashName(1);
    EXPECT_EQ("Can't find Tag=A1 at " + mp::NativePath(page.m_FlashDbPath) + " file",
              LastMessage());
    EXPECT_EQ("", Read("Config/Cfg.ini"));  // FLASHDBINFO only after a whole look-up
}

TEST_F(FlashDatabaseTest, ConsoleLoaderTakesNameAndLineFromTheConfiguration) {
    CopySampleStation();
    CParameterPage page(false);
    // [TEST] Run2Plane=1 counts only under [OPTION] ShowRun2Plane, as every image build reads it.
    EXPECT_EQ(0, page.LoadFlashInfoFromConfig("SSD512_M2_Secure.ini"));
    g_ShowRun2Plane = 1;
    EXPECT_EQ(1, page.LoadFlashInfoFromConfig("SSD512_M2_Secure.ini"));
    g_ShowRun2Plane = 0;
    EXPECT_STREQ("SK HYNIX V4 TLC 512Gb", page.m_FlashRecord.Name());
    EXPECT_EQ(0, memcmp(page.m_FlashRecord.Id(), "\xAD\xDE\x14\xA7\x42\x4A", 6));
    EXPECT_EQ(4, g_FlashGeometry.valueA);
    EXPECT_EQ(4096u * 4u, g_FlashGeometry.aTimesB);
    EXPECT_EQ(0, page.LoadFlashInfoFromConfig("SSD256_25inch.ini"));
    EXPECT_STREQ("KIOXIA BiCS4 TLC 256Gb", page.m_FlashRecord.Name());

    // A command-line name that would leave "\Config\" reads nothing.
    EXPECT_EQ(0, page.LoadFlashInfoFromConfig("../FlashDB/4810/Flash.SET"));
    EXPECT_TRUE(page.m_ConfigPath.empty());
    EXPECT_EQ(0, page.m_FlashRecord.bytes[64]);
}

TEST_F(FlashDatabaseTest, DriveStrengthFollowsFlashNameAndMaker) {
    EXPECT_EQ(1, CParameterPage::DriveStrengthListFor("X_B27A_Y").flashTypeCode);
    EXPECT_EQ(3u, CParameterPage::DriveStrengthListFor("B27B").entries.size());
    EXPECT_EQ(4, CParameterPage::DriveStrengthListFor("BICS5_512").flashTypeCode);
    EXPECT_EQ(3, CParameterPage::DriveStrengthListFor("").flashTypeCode);
    EXPECT_EQ(3, CParameterPage::DriveStrengthValue(3, 0x2C));
    EXPECT_EQ(6, CParameterPage::DriveStrengthValue(1, 0x98));
    EXPECT_EQ(2, CParameterPage::DriveStrengthValue(3, 0xAD));

    CParameterPage page;
    strcpy(page.m_FlashName, "B27B_TLC");
    page.m_FlashRecord.bytes[64] = 0xEC;
    page.cfg.OutputDriveStrength = 1;  // "Default (02h)", item 2
    page.UpdateOutputDriveStrength();
    EXPECT_EQ(4, page.cfg.ODS_VALUE);
    page.cfg.OutputDriveStrength = 3;  // no such entry in this list
    page.UpdateOutputDriveStrength();
    EXPECT_EQ(0, page.cfg.ODS_VALUE);
}

}  // namespace
