// The Parameter page's save checks, the "Load Config from" copy and the serial and WWN
// settings, on the core page without a window.
#include <gtest/gtest.h>

#include <cstring>

#include "config/parameter_page.h"
#include "device/run_globals.h"
#include "device/switch_block.h"
#include "device/utilities.h"
#include "support/station_fixture.h"

namespace {

// Runs the page's checks directly and compares each result, 1 for pass and 0 for refusal, with
// what was shown to the operator. A test sets global switches, page fields or files first, calls
// the method, then reads the newest entry of messages_. Tests that need a configuration file write
// Config/A.ini, set g_ConfigName and call BuildFilePaths and BuildConfigPath before the check. The
// switches and g_ConfigName outlive a test, so the fixture resets them around it.
class ParameterChecksTest : public mptest::StationTest {
protected:
    void SetUp() override {
        StationTest::SetUp();
        ResetSwitchBlock();
    }
    void TearDown() override {
        ResetSwitchBlock();
        // SetUp does not clear the name, so without this a test that sets "A" would hand it to the
        // next one.
        memset(g_ConfigName, 0, sizeof g_ConfigName);
        StationTest::TearDown();
    }
    // The placeholder avoids calling back() on an empty list and makes a missing message readable
    // in a failed comparison. Messages pile up within a test, so the text may stem from an earlier
    // call; check the return value too, or clear the list first.
    std::string LastMessage() {
        auto e = messages_.Entries();
        return e.empty() ? "<none>" : e.back().text;
    }
    // Arguments alternate pre-emphasis and amplitude per gen, and swapped ones still compile. Gen3
    // defaults to values that pass, so a test can vary Gen1 and Gen2 alone.
    SataTxTexts Tx(const char* pre1, const char* amp1, const char* pre2, const char* amp2,
                   const char* pre3 = "21", const char* amp3 = "96") {
        SataTxTexts tx;
        tx.preEmphasis[0] = pre1;
        tx.amplitude[0] = amp1;
        tx.preEmphasis[1] = pre2;
        tx.amplitude[1] = amp2;
        tx.preEmphasis[2] = pre3;
        tx.amplitude[2] = amp3;
        return tx;
    }
};

TEST_F(ParameterChecksTest, SataTxChecksEachGenWhole) {
    CParameterPage page(false);
    // 79 and 127 pass in all three gens; the next call shows that 80 is already refused as
    // pre-emphasis.
    EXPECT_EQ(1, page.CheckSataTxAndSecurity(Tx("79", "127", "79", "127", "79", "127")));
    EXPECT_EQ(0, page.CheckSataTxAndSecurity(Tx("21", "84", "80", "84")));
    EXPECT_EQ("Sata Tx PreEmphasis > 80!", LastMessage());
    // Gen1's amplitude is refused before Gen2's pre-emphasis is looked at.
    EXPECT_EQ(0, page.CheckSataTxAndSecurity(Tx("21", "200", "80", "84")));
    EXPECT_EQ("Sata Tx Amplitude > 128!", LastMessage());
}

TEST_F(ParameterChecksTest, BarcodePsidNeedsAesAndTcgInTheFile) {
    g_ShowBarcodePSIDMSID = 1;
    Put("Config/A.ini", "[CID]\nAES=1\nTCG=0\n");
    snprintf(g_ConfigName, sizeof g_ConfigName, "A");
    CParameterPage page(false);
    page.BuildFilePaths();
    page.BuildConfigPath();
    // These values pass the Sata Tx part, so the refusals below come from the AES and TCG
    // settings.
    const SataTxTexts ok = Tx("21", "84", "21", "84");
    EXPECT_EQ(0, page.CheckSataTxAndSecurity(ok));
    EXPECT_EQ("Please check Opal because you turn on ShowBarcodePSIDMSID!", LastMessage());
    // The file changes under the same page with no paths rebuilt, so the check has to read AES and
    // TCG from the file at each call.
    Put("Config/A.ini", "[CID]\nAES=0\nTCG=1\n");
    EXPECT_EQ(0, page.CheckSataTxAndSecurity(ok));
    EXPECT_EQ("Please check AES because you turn on ShowBarcodePSIDMSID!", LastMessage());
    Put("Config/A.ini", "[CID]\nAES=1\nTCG=1\n");
    EXPECT_EQ(1, page.CheckSataTxAndSecurity(ok));
}

TEST_F(ParameterChecksTest, RdtFirmwareNeedsRdtOrLts) {
    CParameterPage page(false);
    // Of the flags tried, only 1, 1, 0, 0 is refused: turning on the fourth or turning off the
    // first or second makes it pass. The third stays 0 throughout.
    EXPECT_EQ(0, page.CheckRdtFirmwareChoice(1, 1, 0, 0));
    EXPECT_EQ("Please check do RDT or do LTS because download RDT FW!", LastMessage());
    EXPECT_EQ(1, page.CheckRdtFirmwareChoice(1, 1, 0, 1));
    EXPECT_EQ(1, page.CheckRdtFirmwareChoice(1, 0, 0, 0));
    EXPECT_EQ(1, page.CheckRdtFirmwareChoice(0, 1, 0, 0));
}

TEST_F(ParameterChecksTest, ThermalStages) {
    CParameterPage page(false);
    // The passing rows sit on the limits: 85/100/120 at the top for stages 2 and 3, and 20/20/20
    // at the bottom, where equal stages are allowed. In 60/70/65 all values are in range, but
    // stage 3 lies below stage 2.
    struct Case {
        const char *s1, *s2, *s3;
        int ok;
    } cases[] = {
        {"85", "100", "120", 1}, {"20", "20", "20", 1},   {"85", "80", "120", 0},
        {"19", "50", "60", 0},   {"50", "101", "110", 0}, {"50", "60", "121", 0},
        {"60", "70", "65", 0},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.ok, page.CheckThermalStages(1, c.s1, c.s2, c.s3)) << c.s1 << c.s2 << c.s3;
    // Left by the last row, 60/70/65. One text covers both range and order errors.
    EXPECT_EQ(
        "Stage1/Stage2 value must 20~100;Stage3 value must 20~120\nStage2 >= Stage1 and "
        "Stage3 >= Stage1/Stage2!",
        LastMessage());
    // With the first argument 0 the stages are not judged: 1, 2 and 3 are all below 20 and still
    // pass.
    EXPECT_EQ(1, page.CheckThermalStages(0, "1", "2", "3"));
}

TEST_F(ParameterChecksTest, FieldRanges) {
    struct Case {
        // Changes the settings of a fresh page, so the page's default values must themselves pass
        // all the range checks.
        std::function<void(ConfigValues&)> set;
        const char* message;  // null: passes
        const char* caption;
    } cases[] = {
        {[](ConfigValues& v) { v.AdjustTemperatureValue = -99; }, nullptr, ""},
        {[](ConfigValues& v) { v.AdjustTemperatureValue = 128; },
         "Please Check Adjust Temperature Value(Only support -99 ~ 127) !!\n", "ERROR"},
        {[](ConfigValues& v) { v.EraseCountThreshold = 65536; },
         "Please Check EraseCntTH Value(Only support 0 ~ 65535) !!\n", "ERROR"},
        {[](ConfigValues& v) { v.ValidSpareBlockThreshold = -1; },
         "Please Check ValidSprBkTh Value(Only support 0 ~ 255) !!\n", "ERROR"},
        {[](ConfigValues& v) { v.MaxEraseCountStep = 70000; },
         "Please Check MaxEraseCntStep Value(Only support 0 ~ 65535) !!\n", "ERROR"},
        {[](ConfigValues& v) { v.AvgEraseCountStep = -5; },
         "Please Check AvgEraseCntStep Value(Only support 0 ~ 65535) !!\n", "ERROR"},
        {[](ConfigValues& v) {
             v.CAPACITYTYPE = 2;
             // A text of zeros counts as size 0; the next case shows that an empty text is refused
             // the same way.
             strcpy(v.MANUALCAP, "000");
         },
         "Manual Disk Size, it must > 0 !!\n", "ERROR"},
        {[](ConfigValues& v) {
             v.CAPACITYTYPE = 3;
             strcpy(v.MANUALCAP, "");
         },
         "Manual Disk Size, it must > 0 !!\n", "ERROR"},
        {[](ConfigValues& v) {
             v.CAPACITYTYPE = 2;
             strcpy(v.MANUALCAP, "-5");
         },
         nullptr, ""},
    };
    for (const Case& c : cases) {
        // A new page per case keeps an out-of-range value from one case out of the next.
        CParameterPage page(false);
        c.set(page.cfg);
        messages_.Clear();
        EXPECT_EQ(c.message ? 0 : 1, page.CheckFieldRanges());
        if (c.message) {
            // Exactly one message per refusal; the assert also guards the index below.
            ASSERT_EQ(1u, messages_.Entries().size());
            EXPECT_EQ(c.message, messages_.Entries()[0].text);
            EXPECT_EQ(c.caption, messages_.Entries()[0].caption);
        }
    }
}

TEST_F(ParameterChecksTest, NandPeAndDriveStrengthFollowTheirSwitches) {
    CParameterPage page(false);
    strcpy(page.cfg.NandPECycle_SLC, "-1");
    EXPECT_EQ(1, page.CheckFieldRanges());  // no PE switch: not checked
    g_ShowNandPECycle = 1;
    EXPECT_EQ(0, page.CheckFieldRanges());
    EXPECT_EQ("Please Check Nand PE Value(Only support 0 ~ 65535) !!\n", LastMessage());
    strcpy(page.cfg.NandPECycle_SLC, "300");
    EXPECT_EQ(1, page.CheckFieldRanges());
    // The same 300 that just passed under the 65535 limit is now over the 255 limit of the split
    // SLC/TLC check.
    g_ShowNandPECycle_SLCTLC = 1;
    EXPECT_EQ(0, page.CheckFieldRanges());
    EXPECT_EQ("Please Check Nand PE SLC Value(Only support 0 ~ 255) !!\n", LastMessage());
    // SLC goes to its upper limit so that the check gets as far as the TLC value.
    strcpy(page.cfg.NandPECycle_SLC, "255");
    strcpy(page.cfg.NandPECycle_TLC, "256");
    EXPECT_EQ(0, page.CheckFieldRanges());
    EXPECT_EQ("Please Check Nand PE TLC Value(Only support 0 ~ 255) !!\n", LastMessage());
    strcpy(page.cfg.NandPECycle_TLC, "0");
    g_ShowOutputDriveStrength = 1;
    // 0 stands for no strength selected, which is refused while the switch is on.
    page.cfg.OutputDriveStrength = 0;
    EXPECT_EQ(0, page.CheckFieldRanges());
    EXPECT_EQ("Please selected Flash Output Strength!", LastMessage());
    EXPECT_EQ("Warning!!", messages_.Entries().back().caption);
}

TEST_F(ParameterChecksTest, LoadConfigFromCopyStaysInsideTheConfigFolder) {
    CParameterPage page(false);
    page.BuildFilePaths();
    Put("Config/Main.ini", "");
    const std::string outside = Put("elsewhere/Line7.ini", "[TEST]\nTIMEOUT=7\n");
    page.m_LoadConfigFromPath = outside;
    // The title, without extension, names the copy: "Line7" becomes Config/Line7.ini.
    page.m_LoadConfigFromTitle = "Line7";
    EXPECT_EQ(1, page.CopyLoadConfigAsFileToDefaultDir());
    EXPECT_EQ("[TEST]\nTIMEOUT=7\n", Read("Config/Line7.ini"));
    // The "\Config\" copy of itself: nothing to copy.
    page.m_LoadConfigFromPath = page.m_ProgramFolder + "\\Config\\Line7.ini";
    EXPECT_EQ(1, page.CopyLoadConfigAsFileToDefaultDir());
    // A title that would leave the folder is refused, and nothing is written.
    page.m_LoadConfigFromPath = outside;
    // The source is a real file again, so the title alone causes the refusal.
    page.m_LoadConfigFromTitle = "../../escape";
    EXPECT_EQ(0, page.CopyLoadConfigAsFileToDefaultDir());
    EXPECT_EQ("", Read("escape.ini"));
    // A source that no longer exists.
    page.m_LoadConfigFromPath = Home() + "/gone.ini";
    // A harmless title, so that the missing source is what fails.
    page.m_LoadConfigFromTitle = "gone";
    EXPECT_EQ(0, page.CopyLoadConfigAsFileToDefaultDir());
}

// The range is worked out and shown, never written: only the save writes the serial keys.
TEST_F(ParameterChecksTest, SerialRangeFromTheTemplateLeavesTheFile) {
    Put("Config/A.ini", "[TEST]\nSNLEN=2\n");
    snprintf(g_ConfigName, sizeof g_ConfigName, "A");
    CParameterPage page(false);
    page.BuildFilePaths();
    page.BuildConfigPath();
    // Differs from SNLEN=2 in the file, so a write of the length would show in the comparison
    // below.
    page.m_SerialLength = 12;
    // Two fixed letters and ten # places make up the twelve characters. The letters replace the XX
    // of both ends, while the begin keeps its digits 0000000005.
    strcpy(page.cfg.SERIALMASK, "AA##########");
    strcpy(page.cfg.SERIALBEGIN, "XX0000000005");
    strcpy(page.cfg.SERIALEND, "XX");
    page.UpdateSerialRange();
    EXPECT_STREQ("AA0000000005", page.cfg.SERIALBEGIN);
    // "XX" brought no digits, so the ten open places are filled with the highest digit, 9; with
    // g_SN16 set it is F.
    EXPECT_STREQ("AA9999999999", page.cfg.SERIALEND);
    EXPECT_EQ("[TEST]\nSNLEN=2\n", Read("Config/A.ini"));
    g_SN16 = 1;
    // Cut short again, because the first run left a full twelve-character end.
    strcpy(page.cfg.SERIALEND, "XX");
    page.UpdateSerialRange();
    EXPECT_STREQ("AAFFFFFFFFFF", page.cfg.SERIALEND);
}

TEST_F(ParameterChecksTest, Wwn16FromTheListFile) {
    Put("Config/A.ini", "[CID]\nWWN16=1\n");
    snprintf(g_ConfigName, sizeof g_ConfigName, "A");
    CParameterPage page(false);
    page.BuildFilePaths();
    page.BuildConfigPath();
    // Filled beforehand so that the clearing by the unchecked box can be seen.
    strcpy(page.cfg.WWNStr, "5000000000000001");

    // The file still says WWN16=1, so the page's value decides, not the file's.
    page.cfg.WWN16 = 0;  // box not checked: nothing read, nothing written
    Put("WWN.ini", "[WWN]\nWWN16=50,01,02,03,04,05,06,07,08,09,0A,0B,0C,0D,0E,0F\n");
    EXPECT_EQ(1, page.LoadWwn16FromFile());
    EXPECT_EQ("", page.cfg.WWNStr[0] ? std::string("set") : std::string());
    EXPECT_EQ(std::string::npos, Read("Config/A.ini").find("WWN16StrBackup"));

    page.cfg.WWN16 = 1;
    // Set together with WWN16 to show that loading the 16-byte WWN turns the other option off.
    page.cfg.WWN = 1;
    EXPECT_EQ(1, page.LoadWwn16FromFile());
    // The list entries are read as hex: "50" gives 0x50 and "0A" gives 10.
    const uint8_t expected[16] = {0x50, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15};
    EXPECT_EQ(0, memcmp(expected, page.m_Wwn16, 16));
    EXPECT_EQ(0, page.cfg.WWN);
    // The backup key holds the 16 bytes as 32 hex digits without the commas.
    EXPECT_NE(std::string::npos,
              Read("Config/A.ini").find("WWN16StrBackup=500102030405060708090A0B0C0D0E0F"));

    // An empty value, an empty file and a list of three entries instead of sixteen are all refused
    // with the same message.
    for (const char* bad : {"[WWN]\nWWN16=\n", "", "[WWN]\nWWN16=50,01,02\n"}) {
        Put("WWN.ini", bad);
        // Without this, the message of the previous bad file would satisfy the comparison.
        messages_.Clear();
        EXPECT_EQ(0, page.LoadWwn16FromFile()) << bad;
        EXPECT_EQ("Please Check the WWN.ini file!\n", LastMessage());
    }
}

}  // namespace
