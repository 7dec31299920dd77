/*
 * Writes settings text to RAR_UD/Setting.set, runs the loader over it and checks the global
 * switches, the page and frame members and the message boxes that come out. The loader's return
 * value is part of what is tested: 1 lets start-up go on, even after a warning, and 0 reports a
 * fatal conflict. Because the switches are globals, they are reset before each test and again
 * between loads inside a test.
 */
#include "app/switch_block.h"

#include <gtest/gtest.h>

#include "support/station_fixture.h"

namespace {

using mptest::StationTest;

class SwitchBlockTest : public StationTest {
protected:
    void SetUp() override {
        StationTest::SetUp();
        ResetSwitchBlock();
    }
    // Empty text writes no file, which is how the defaults test reaches the loader without
    // settings of its own.
    int Load(const std::string& settings) {
        if (!settings.empty()) Put("RAR_UD/Setting.set", settings);
        return LoadSwitchBlock(&page_, &frame_);
    }
    MainPageSettingMembers page_;
    FrameSettingMembers frame_;
};

TEST_F(SwitchBlockTest, MissingFileGivesDefaults) {
    ASSERT_EQ(1, Load(""));
    EXPECT_EQ(6, g_CheckFlashIdCount);
    EXPECT_EQ(1, g_SaveLogFile);
    EXPECT_STREQ("0", g_IcVersionText);
    // The number goes with the default version text "0"; the next test gets 2424 from RT4810AA01.
    EXPECT_EQ(2423, g_ControllerIcVersion);
    EXPECT_EQ("C", page_.portInfoRootPath);
    EXPECT_EQ(0, g_ENABLESORTUSB);
    EXPECT_EQ(0, g_Fennix);
    EXPECT_TRUE(messages_.Entries().empty());
}

TEST_F(SwitchBlockTest, ReadsSwitchesAndFrameValues) {
    ASSERT_EQ(1, Load("[CONTROLLER]\r\nICVersion=RT4810AA01\r\n"
                      "[OPTION]\r\nFennix=1\r\nTITLEBARSTR=" +
                      std::string(60, 'T') +
                      "\r\nOpenMP=1\r\nSN16=3\r\nSaveLogFile=0\r\n"
                      "[FUNCTION]\r\nenablesortusb=1\r\nENABLELEDFIXTURE=1\r\nENPROGRAMEFUSE=1\r\n"
                      "[FIXUSBPORT]\r\nPortInfo_RootPath=D\r\n"));
    EXPECT_EQ(2424, g_ControllerIcVersion);
    EXPECT_EQ(1, g_Fennix);
    // Sixty characters are given and 34 are kept, so the title suffix is cut rather than refused.
    EXPECT_EQ(34u, frame_.titleBarSuffix.size());
    EXPECT_EQ(1, g_OpenMP);
    EXPECT_EQ(3, g_SN16);
    EXPECT_EQ(0, g_SaveLogFile);
    // The file spells this key in lower case, so key lookup must ignore case.
    EXPECT_EQ(1, g_ENABLESORTUSB);
    // The switch survives among these settings, while the same line alone in a file loads as 0 in
    // the next test.
    EXPECT_EQ(1, g_ENABLELEDFIXTURE);
    EXPECT_EQ(1, page_.enProgramEfuse);
    EXPECT_EQ("D", page_.portInfoRootPath);
}

// Each case loads one small file and reads one global through its pointer. The flash ID count is
// held to 3 through 6: 9 becomes 6, while 1 and -4 become 3.
TEST_F(SwitchBlockTest, ClampsForcedOffAndGatedSwitches) {
    struct Case {
        std::string file;
        int* value;
        int expected;
    } cases[] = {
        {"[OPTION]\nCheckFlashIdCount=9\n", &g_CheckFlashIdCount, 6},
        {"[OPTION]\nCheckFlashIdCount=1\n", &g_CheckFlashIdCount, 3},
        {"[OPTION]\nCheckFlashIdCount=-4\n", &g_CheckFlashIdCount, 3},
        {"[OPTION]\nShowDownloadSPI=1\n", &g_ShowDownloadSPI, 0},
        {"[OPTION]\nShowShortStroke=1\n", &g_ShowShortStroke, 0},
        {"[OPTION]\nShowTestWritePerformance=1\n", &g_ShowTestWritePerformance, 0},
        {"[FUNCTION]\nENABLELEDFIXTURE=1\n", &g_ENABLELEDFIXTURE, 0},
        {"[OPTION]\nShowSetMID=1\n", &g_ShowSetMID, 0},
        {"[OPTION]\nENABLECLEARSMARTTOOL=1\nShowSetMID=1\n", &g_ShowSetMID, 1},
        {"[OPTION]\nShowPPID=1\n", &g_ENABLEBARCODEWWN, 1},
        {"[OPTION]\nShowBarcodePSID=1\n", &g_ENABLEBARCODEWWN, 1},
    };
    for (const auto& c : cases) {
        // Without the reset, a value left by one case could satisfy the next; the last two both
        // expect g_ENABLEBARCODEWWN to be 1.
        ResetSwitchBlock();
        ASSERT_EQ(1, Load(c.file)) << c.file;
        EXPECT_EQ(c.expected, *c.value) << c.file;
    }
}

TEST_F(SwitchBlockTest, WarningsLetStartUpGoOn) {
    ASSERT_EQ(1, Load("[OPTION]\nShowNandPECycle=1\nShowNandPECycle_SLCTLC=1\n"));
    auto m = messages_.Entries();
    ASSERT_EQ(1u, m.size());
    EXPECT_EQ("WARNNING", m[0].caption);
    EXPECT_EQ(
        "Setting.set ShowNandPECycle = 1 and ShowNandPECycle_SLCTLC = 1\nPleasde check "
        "these option, only one can be 1",
        m[0].text);
}

TEST_F(SwitchBlockTest, FatalConflictsUseBitwiseAnd) {
    EXPECT_EQ(0, Load("[OPTION]\nShowPPID=1\nShowBarcodePSID=1\n"));
    auto m = messages_.Entries();
    ASSERT_EQ(1u, m.size());
    EXPECT_EQ("ERROR", m[0].caption);
    EXPECT_EQ(
        "Please Check Setting.set Conflict. Just one setting can be enable. \r\n\r\n "
        "[OPTION]\r\n ShowPPID=1\r\n ShowBarcodePSIDMSID=1\r\n ShowBarcodePSID=1",
        m[0].text);

    messages_.Clear();
    ResetSwitchBlock();
    // Both values are nonzero, but 1 & 2 is 0, so this pair passes where 1 & 1 above is fatal.
    EXPECT_EQ(1, Load("[OPTION]\nShowPPID=1\nShowBarcodePSID=2\n"));
    EXPECT_TRUE(messages_.Entries().empty());

    ResetSwitchBlock();
    EXPECT_EQ(0, Load("[FUNCTION]\nENABLEBARCODE=1\nENABLEBARCODEWWN=1\n"));
    EXPECT_NE(std::string::npos, messages_.Entries()[0].text.find(" ENABLEBARCODE=1"));
}

TEST_F(SwitchBlockTest, JunkSettingsFileIsHarmless) {
    // The length is explicit because the first byte is NUL and would end a C string at once; 24
    // covers the 23 bytes written out and the literal's closing NUL.
    std::string junk("\x00\xff\xfe[OPTION\x00]\nOpenMP=\x01\x02\n", 24);
    // The valid section follows a line of 70000 characters, so reading OpenScan as 1 shows that
    // parsing carries on past it.
    junk += std::string(70000, 'z') + "\n[OPTION]\nOpenScan=1\n";
    ASSERT_EQ(1, Load(junk));
    EXPECT_EQ(1, g_OpenScan);
    EXPECT_EQ(6, g_CheckFlashIdCount);
}

}  // namespace
