/*
 * Exercises reading and writing a station's configuration file through the parameter page, plus
 * the QC switches and copy-compare patterns that have their own loaders. Most tests put a file
 * into the temporary station, select it by name, load it into the page's cfg values, optionally
 * change a value, save, and read the file's raw text back. Global switches decide which keys a
 * load reads and a save writes, so they have to be set before the page loads. The switch block,
 * the configuration name and the page pointer are globals shared between tests, which is why the
 * fixture resets the first two around each test.
 */
#include "config/config_file.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>

#include "config/config_globals.h"
#include "config/parameter_page.h"
#include "device/run_globals.h"
#include "device/switch_block.h"
#include "support/station_fixture.h"

namespace {

// Fixture for tests that work on configuration files inside the station folder. Its text helpers
// look at the raw file rather than at the page, so a fault shared by the load and the save cannot
// hide itself.
class ConfigFileTest : public mptest::StationTest {
protected:
    void SetUp() override {
        StationTest::SetUp();
        ResetSwitchBlock();
    }
    void TearDown() override {
        ResetSwitchBlock();
        // The name is a global buffer that outlives the page, so without this the next test would
        // start with this test's configuration selected.
        memset(g_ConfigName, 0, sizeof g_ConfigName);
        StationTest::TearDown();
    }
    // Points the page at "\Config\<name>.ini".
    void Select(CParameterPage* page, const char* name) {
        // The name has to be in the global before the two path builders run, because Select hands
        // it to the page in no other way. A name longer than the buffer is cut, not overrun.
        snprintf(g_ConfigName, sizeof g_ConfigName, "%s", name);
        page->BuildFilePaths();
        page->BuildConfigPath();
    }
    // The value of key in the file text (first match of "\nkey="), or "<none>".
    static std::string ValueIn(const std::string& text, const std::string& key) {
        // The leading line feed anchors the match to a line start, so a search for TMP102 cannot
        // hit a longer key that merely ends in it. It also means a key on the very first line of
        // the text is not found. The match is case-sensitive, and the section is ignored: the
        // first one holding the key wins.
        size_t at = text.find("\n" + key + "=");
        if (at == std::string::npos) return "<none>";
        // Skips the line feed, the key and the equals sign. For "\nQC=1" the match is at 0, the
        // key has 2 characters, and the value starts at 4.
        at += key.size() + 2;
        // On a last line without a line end, find_first_of returns npos and substr simply takes
        // the rest of the text.
        return text.substr(at, text.find_first_of("\r\n", at) - at);
    }
    static size_t Count(const std::string& text, const std::string& what) {
        size_t n = 0;
        // Advancing by one character rather than by the length of the match means overlapping
        // matches are counted too.
        for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1))
            ++n;
        return n;
    }
};

// The switches of the signed-firmware sample station.
void SignedStationSwitches() {
    // These add to whatever is already set, so callers reset the switch block first to get exactly
    // this station.
    g_Fennix = 1;
    g_ShowRun2Plane = 1;
    g_ShowThermalStage = 1;
    g_ShowOutputDriveStrength = 1;
    g_ShowFLASHODT_RW = 1;
    g_ShowSataSignalAdjustment = 1;
}

// Guards the round trip: opening and saving an unchanged configuration must not reorder, reformat,
// add or drop anything, whichever switches are on.
TEST_F(ConfigFileTest, LoadThenSaveLeavesTheSampleConfigurationsByteIdentical) {
    CopySampleStation();
    // Each configuration under the station it was written for; the signed one also under a
    // plain station, which leaves its conditional keys alone.
    const struct {
        const char* name;
        bool signedStation;
    } runs[] = {{"SSD256_25inch", false}, {"SSD512_M2_Secure", false}, {"SSD512_M2_Secure", true}};
    for (const auto& [name, signedStation] : runs) {
        {
            // The switches of the previous run would otherwise still be on.
            ResetSwitchBlock();
            if (signedStation) SignedStationSwitches();
            const std::string rel = std::string("Config/") + name + ".ini";
            const std::string before = Read(rel);
            // A missing file would read as empty before and after, and the comparison below would
            // pass without having tested anything.
            ASSERT_FALSE(before.empty()) << rel;
            CParameterPage page;
            Select(&page, name);
            page.ReloadConfig();
            page.SaveConfig();
            EXPECT_TRUE(messages_.Entries().empty());
            EXPECT_EQ(before, Read(rel)) << name << (signedStation ? " signed" : " plain");
        }
    }
}

// A save has to edit the file in place: keys the page does not know, comments and foreign sections
// stay, and known keys that are missing are added to their section.
TEST_F(ConfigFileTest, SaveKeepsForeignKeysCommentsAndOtherSections) {
    const std::string original =
        "; line 3 configuration\r\n"
        "[TEST]\r\n"
        "; the customer's lot\r\n"
        "CustomerLot=42\r\n"
        "timeout=300\r\n"
        "\r\n"
        "[Vendor]\r\n"
        "Note=keep me\r\n";
    Put("Config/Line3.ini", original);
    CParameterPage page;
    Select(&page, "Line3");
    page.LoadConfig();
    // The file spells the key in lower case, so reading 300 rather than the default 600 shows that
    // key lookup ignores case.
    EXPECT_EQ(300, page.cfg.TIMEOUT);
    page.cfg.TIMEOUT = 700;
    page.SaveConfig();

    const std::string out = Read("Config/Line3.ini");
    // Everything the page does not own is where it was; its own key keeps its spelling.
    EXPECT_EQ(0u, out.find("; line 3 configuration\r\n[TEST]\r\n; the customer's lot\r\n"
                           "CustomerLot=42\r\ntimeout=700\r\nPRETEST=0\r\n"));
    // PRETEST, which the file lacked, was added straight after the section's last key, so the
    // section that follows must still be intact.
    EXPECT_NE(std::string::npos, out.find("[Vendor]\r\nNote=keep me\r\n"));
    EXPECT_EQ(1u, Count(out, "[TEST]"));
    // Keys absent from the file are written with the defaults the load gave them, here 1 and 2.
    EXPECT_EQ("1", ValueIn(out, "FormFactor"));
    EXPECT_EQ("2", ValueIn(out, "MaxSATAspeed"));
}

TEST_F(ConfigFileTest, MissingKeysReadAsTheReadersDefaults) {
    Put("Config/Bare.ini", "[TEST]\r\nMODELSTRING=BARE MODEL\r\nCOPYCOMPAREPATTERNORDER=\r\n");
    // The thermal stage and SATA amplitude defaults checked below belong to keys that depend on
    // these switches.
    g_ShowThermalStage = 1;
    g_ShowSataSignalAdjustment = 1;
    CParameterPage page;
    Select(&page, "Bare");
    page.LoadConfig();
    const ConfigValues& v = page.cfg;
    EXPECT_STREQ("BARE MODEL", v.MODELSTRING);
    EXPECT_EQ(600, v.TIMEOUT);
    EXPECT_EQ(1, v.FormFactor);
    EXPECT_EQ(9, v.SpareRatio);
    EXPECT_STREQ("SSD DISK", v.VENDORSPECIFIC);
    EXPECT_STREQ("AA##################", v.SERIALMASK);
    EXPECT_STREQ("0", v.COPYCOMPAREPATTERNORDER);  // an empty value reads as "0"
    EXPECT_STREQ("0", v.SLCCACHESIZE);
    EXPECT_EQ(2, v.MaxSATAspeed);
    EXPECT_EQ(3, v.EraseRetryTime);
    EXPECT_EQ(50, v.DIPMSetupTime);
    EXPECT_EQ(1, v.EarlyMoveTH);
    EXPECT_EQ(1, v.EnableODTandDiffClock);
    EXPECT_EQ(1, v.FlashDDRSpeed);
    EXPECT_STREQ("1", v.ReadRetryIteration);
    EXPECT_STREQ("85", v.ThermalThrottlingStage1);
    EXPECT_STREQ("120", v.ThermalThrottlingStage3);
    EXPECT_STREQ("96", v.SataTxAmplitudeGen3);
    EXPECT_STREQ("", v.FIRMWAREVERSION);

    // A missing file is all defaults and says nothing.
    Select(&page, "NoSuchConfig");
    // The same page is reused on purpose: BARE MODEL from the previous load must give way to the
    // default and not linger.
    page.LoadConfig();
    EXPECT_STREQ("SSD DISK", page.cfg.MODELSTRING);
    EXPECT_TRUE(messages_.Entries().empty());
}

TEST_F(ConfigFileTest, EncodingsCutTextsAndTakeLeadingIntegers) {
    Put("Config/Odd.ini",
        "[TEST]\r\n"
        "TIMEOUT=12abc\r\n"
        "PRETEST=abc\r\n"
        "MODELSTRING=" +
            std::string(50, 'M') +
            "\r\n"
            "FIRMWAREVERSION=123456789\r\n"
            "STARTMASKCHAR=123\r\n"
            "ENDMASKCHAR=x\r\n"
            "SNLEN=2\r\n"
            "SERIALBEGIN=AB0000000000000001\r\n"
            "[CID]\r\n"
            "RestrictCH0CE=257\r\n"
            "AdjustTemperatureValue=-12\r\n");
    CParameterPage page;
    Select(&page, "Odd");
    page.LoadConfig();
    // The leading digits count and the rest is dropped; text with no leading digits gives 0, not
    // the key's default, as PRETEST shows.
    EXPECT_EQ(12, page.cfg.TIMEOUT);
    EXPECT_EQ(0, page.cfg.PRETEST);
    // Texts are cut to their field: 50 characters become 40 here, and the nine-digit firmware
    // version below keeps eight.
    EXPECT_EQ(std::string(40, 'M'), page.cfg.MODELSTRING);
    EXPECT_STREQ("12345678", page.cfg.FIRMWAREVERSION);
    EXPECT_EQ(12, page.cfg.STARTMASKCHAR);  // read as a text of two characters
    EXPECT_EQ(0, page.cfg.ENDMASKCHAR);
    // 257 is 0x101, and its low byte is 1.
    EXPECT_EQ(1, page.cfg.RestrictCHCE[0]);  // one byte
    EXPECT_EQ(-12, page.cfg.AdjustTemperatureValue);

    // The page showed a 20-character serial before; from now on it reads this file's own
    // length (SNLEN 2: 12 characters), and the next save writes the cut value.
    EXPECT_STREQ("AB0000000000000001", page.cfg.SERIALBEGIN);
    // The length a load takes from SNLEN applies to the next load, so the 18-character serial
    // above came through whole and the second load cuts it to 12.
    EXPECT_EQ(12, page.m_SerialLength);
    page.LoadConfig();
    EXPECT_STREQ("AB0000000000", page.cfg.SERIALBEGIN);
    page.SaveConfig();
    EXPECT_EQ("AB0000000000", ValueIn(Read("Config/Odd.ini"), "SERIALBEGIN"));

    // A hand-edited SNLEN far out of range cannot make the read run past the field.
    Put("Config/Wild.ini", "[TEST]\r\nSNLEN=500\r\nSERIALBEGIN=" + std::string(100, '7') + "\r\n");
    Select(&page, "Wild");
    page.LoadConfig();
    // The first load takes over the length from SNLEN=500 and the second one reads with it. The
    // result still stops at the 20 characters the field can hold.
    page.LoadConfig();
    EXPECT_EQ(std::string(20, '7'), page.cfg.SERIALBEGIN);
}

// One conditional key: the file, the switches, and what the load and the next save do.
struct ConditionalCase {
    const char* name;
    const char* file;
    std::function<void()> switches;
    // Presets a field so that the check after the load can tell a field left alone from one that
    // was cleared or given a default.
    std::function<void(ConfigValues*)> before;  // page state before the load
    std::function<void(const ConfigValues&)> loaded;
    std::function<void(ConfigValues*)> edit;  // change made before the save
    std::function<void(const std::string&)> saved;
};

// Reading and writing depend on the switches separately: a key may be read without its switch yet
// written only with it, or the other way round. Each row therefore checks the loaded value and the
// saved text on their own.
TEST_F(ConfigFileTest, ConditionalKeysFollowTheirSwitches) {
    auto none = [] {};
    auto nothing = [](ConfigValues*) {};
    // Two address rows rest on arithmetic: 481 is 0x1E1, whose low byte 0xE1 is 225, while 0 is
    // replaced by 144 when TMP102 is 1, and the save writes that 144 back.
    const ConditionalCase cases[] = {
        {"Run2Plane off: read as 0, line untouched", "[TEST]\r\nRun2Plane=1\r\n", none, nothing,
         [](const ConfigValues& v) { EXPECT_EQ(0, v.Run2Plane); },
         [](ConfigValues* v) { v->Run2Plane = 0; },
         [](const std::string& f) { EXPECT_EQ("1", ValueIn(f, "Run2Plane")); }},
        {"Run2Plane on", "[TEST]\r\nRun2Plane=1\r\n", [] { g_ShowRun2Plane = 1; }, nothing,
         [](const ConfigValues& v) { EXPECT_EQ(1, v.Run2Plane); },
         [](ConfigValues* v) { v->Run2Plane = 0; },
         [](const std::string& f) { EXPECT_EQ("0", ValueIn(f, "Run2Plane")); }},
        {"IgnoreEraseFailStatus on: written to TEST and CID", "[TEST]\r\n",
         [] { g_ShowIgnoreEraseFailStatus = 1; }, nothing, [](const ConfigValues&) {},
         [](ConfigValues* v) { v->IgnoreEraseFailStatus = 1; },
         [](const std::string& f) {
             // The line feed in front counts whole keys at line starts, one for each of the two
             // sections.
             EXPECT_EQ(2u, Count(f, "\nIgnoreEraseFailStatus=1"));
             EXPECT_LT(f.find("IgnoreEraseFailStatus"), f.find("[CID]"));
         }},
        {"IgnoreEraseFailStatus off: field kept, nothing written", "[TEST]\r\n", none,
         [](ConfigValues* v) { v->IgnoreEraseFailStatus = 7; },
         [](const ConfigValues& v) { EXPECT_EQ(7, v.IgnoreEraseFailStatus); }, nothing,
         [](const std::string& f) { EXPECT_EQ(0u, Count(f, "IgnoreEraseFailStatus")); }},
        {"QuickErase read always, written only with its switch", "[CID]\r\nQuickErase=1\r\n", none,
         nothing, [](const ConfigValues& v) { EXPECT_EQ(1, v.QuickErase); },
         [](ConfigValues* v) { v->QuickErase = 0; },
         [](const std::string& f) { EXPECT_EQ("1", ValueIn(f, "QuickErase")); }},
        {"ADJUSTTRANNINGFAILBYPASS read only with its switch, written always",
         "[TEST]\r\nADJUSTTRANNINGFAILBYPASS=1\r\n", none, nothing,
         [](const ConfigValues& v) { EXPECT_EQ(0, v.ADJUSTTRANNINGFAILBYPASS); }, nothing,
         [](const std::string& f) { EXPECT_EQ("0", ValueIn(f, "ADJUSTTRANNINGFAILBYPASS")); }},
        {"Stage1 under both thermal switches is written once", "[CID]\r\n",
         [] { g_ShowThermalStage = g_EnableBasicThermalThrottle = 1; }, nothing,
         [](const ConfigValues&) {},
         [](ConfigValues* v) { strcpy(v->ThermalThrottlingStage1, "70"); },
         [](const std::string& f) { EXPECT_EQ(1u, Count(f, "ThermalThrottlingStage1=70")); }},
        {"SetPeakTemp missing takes MaxTemp54", "[CID]\r\nMaxTemp54=1\r\n",
         [] { g_ShowSetPeakTemp = 1; }, nothing,
         [](const ConfigValues& v) { EXPECT_EQ(1, v.SetPeakTemp); }, nothing,
         [](const std::string& f) {
             EXPECT_EQ("1", ValueIn(f, "SetPeakTemp"));
             // The old key stays as it was: its value is copied to the new key, not moved.
             EXPECT_EQ("1", ValueIn(f, "MaxTemp54"));
         }},
        {"TMP10XADDR 0 with a sensor fitted becomes 144", "[CID]\r\nTMP102=1\r\nTMP10XADDR=0\r\n",
         [] { g_ShowTMP10X = 1; }, nothing,
         [](const ConfigValues& v) { EXPECT_EQ(144, v.TMP10XADDR); }, nothing,
         [](const std::string& f) { EXPECT_EQ("144", ValueIn(f, "TMP10XADDR")); }},
        {"TMP10XADDR keeps its low byte", "[CID]\r\nTMP10XADDR=481\r\n", [] { g_ShowTMP10X = 1; },
         nothing, [](const ConfigValues& v) { EXPECT_EQ(225, v.TMP10XADDR); }, nothing,
         [](const std::string&) {}},
        {"NandPECycle alone uses the SLC field under its own key", "[CID]\r\nNandPECycle=3000\r\n",
         [] { g_ShowNandPECycle = 1; }, nothing,
         [](const ConfigValues& v) { EXPECT_STREQ("3000", v.NandPECycle_SLC); }, nothing,
         [](const std::string& f) {
             // The value lives in the SLC field, yet the save must go back to the key it was read
             // from and not add a second one.
             EXPECT_EQ("3000", ValueIn(f, "NandPECycle"));
             EXPECT_EQ("<none>", ValueIn(f, "NandPECycle_SLC"));
         }},
        {"AES without TCG clears the security identities",
         "[CID]\r\nAES=1\r\nTCG=0\r\nPSID=ABC\r\nIEEE1667=1\r\nPyrite=1\r\nOpalite=1\r\n", none,
         [](ConfigValues* v) {
             // The file has no MSID or TOLK_Security, so presetting them shows that the load
             // actively clears leftovers from an earlier configuration.
             strcpy(v->MSID, "FROM BEFORE");
             v->TOLK_Security = 1;
         },
         [](const ConfigValues& v) {
             // PSID is empty although the file holds ABC, and the save leaves that ABC in the
             // file, so the identity is dropped from the page but not from the configuration.
             EXPECT_STREQ("", v.PSID);
             EXPECT_STREQ("", v.MSID);
             EXPECT_EQ(0, v.IEEE1667 + v.Pyrite + v.Opalite + v.TOLK_Security);
         },
         nothing, [](const std::string& f) { EXPECT_EQ("ABC", ValueIn(f, "PSID")); }},
        {"AES and TCG read the identities; PSID file needs its switch",
         "[CID]\r\nAES=1\r\nTCG=1\r\nPSID=P1\r\nMSID=M1\r\nEnLoadPSIDFile=1\r\n", none, nothing,
         [](const ConfigValues& v) {
             EXPECT_STREQ("P1", v.PSID);
             EXPECT_STREQ("M1", v.MSID);
             // The file says 1, but without its switch the key reads as 0.
             EXPECT_EQ(0, v.EnLoadPSIDFile);
         },
         nothing, [](const std::string&) {}},
        {"signed-firmware keys are not read outside signed mode",
         "[Others]\r\nPublicKey=2\r\n[RDT]\r\nTLCFullDieECCTH=7\r\n", none,
         [](ConfigValues* v) {
             // The presets differ from the file's 2 and 7, so finding 1 and 3 afterwards proves
             // that the load did not touch the fields.
             v->PublicKey = 1;
             v->TLCFullDieECCTH = 3;
         },
         [](const ConfigValues& v) {
             EXPECT_EQ(1, v.PublicKey);
             EXPECT_EQ(3, v.TLCFullDieECCTH);
         },
         nothing, [](const std::string&) {}},
        {"signed mode reads them, with their defaults", "[Others]\r\nPublicKey=2\r\n",
         [] { g_Fennix = 1; }, nothing,
         [](const ConfigValues& v) {
             // PublicKey comes from the file; the others are absent and take their defaults, and
             // the save does not add PhyLossLevel to the file.
             EXPECT_EQ(2, v.PublicKey);
             EXPECT_EQ(9, v.PhyLossLevel);
             EXPECT_STREQ("0000", v.RollbackEpoch);
             EXPECT_STREQ("0100", v.SLCSamplingBlockQuantity);
             EXPECT_EQ(49, v.TLCSamplingECCTH);
         },
         nothing, [](const std::string& f) { EXPECT_EQ("<none>", ValueIn(f, "PhyLossLevel")); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Each row starts from a cleared switch block, a rewritten file and a new page, so rows
        // can be added or reordered freely.
        ResetSwitchBlock();
        c.switches();
        Put("Config/Case.ini", c.file);
        CParameterPage page;
        c.before(&page.cfg);
        Select(&page, "Case");
        page.LoadConfig();
        c.loaded(page.cfg);
        // The edit comes after the load and before the save; with an empty edit, the saved text
        // shows what the load alone leads to.
        c.edit(&page.cfg);
        page.SaveConfig();
        c.saved(Read("Config/Case.ini"));
    }
}

// Patterns are read as hexadecimal, with or without 0x and in either letter case. Unlike the
// integer keys, a value such as 1G is not cut to its leading digit but marked as malformed, and it
// keeps its place in the table.
TEST_F(ConfigFileTest, QcSwitchesAndCopyComparePatterns) {
    CopySampleStation();
    const std::string path = Home() + "/Config/SSD512_M2_Secure.ini";
    const QcCheckSettings qc = LoadQcCheckSettings(path);
    EXPECT_EQ(1, qc.CheckModelName);
    EXPECT_EQ(0, qc.CheckIDTable);
    EXPECT_EQ(1, qc.CheckFormFactor);
    EXPECT_EQ((std::vector<int>{256, 0xAA, 0x55, 257}), LoadCopyComparePatternTable(path));
    EXPECT_EQ("Pattern\\walking_ones.bin", LoadCopyCompareFiles(path)[0]);

    // A configuration without a [QC] section reads all off and saves every switch.
    const std::string bare = Put("Config/Bare.ini", "[TEST]\r\nQC=1\r\n");
    // QC=1 under [TEST] is a different key and must not switch on any check.
    QcCheckSettings changed = LoadQcCheckSettings(bare);
    EXPECT_EQ(0, changed.CheckSN);
    changed.CheckSN = 1;
    changed.CheckIDTableFilePath = "C:\\QC\\idtable.bin";
    ASSERT_EQ(1, SaveQcCheckSettings(bare, changed));
    const QcCheckSettings back = LoadQcCheckSettings(bare);
    EXPECT_EQ(1, back.CheckSN);
    EXPECT_EQ("C:\\QC\\idtable.bin", back.CheckIDTableFilePath);
    // A switch that was not changed is written too, as an explicit 0.
    EXPECT_EQ("0", ValueIn(Read("Config/Bare.ini"), "CheckFormFactor"));

    // The table ends at the first empty key and holds at most 16 patterns.
    std::string many = "[CopyCmpPattern]\r\n";
    // Builds keys 0 to 19, four more than the table takes.
    for (int i = 0; i < 20; ++i) many += std::to_string(i) + "=" + std::to_string(i) + "\r\n";
    EXPECT_EQ(16u, LoadCopyComparePatternTable(Put("Config/Many.ini", many)).size());
    // Key 1 is empty, so the 20 under key 2 is not reached; 10 is read as hexadecimal 0x10.
    EXPECT_EQ((std::vector<int>{0x10}),
              LoadCopyComparePatternTable(
                  Put("Config/Gap.ini", "[CopyCmpPattern]\r\n0=10\r\n1=\r\n2=20\r\n")));
    // A value that is no hexadecimal number is marked, not read as 0.
    EXPECT_EQ((std::vector<int>{0x5A, kPatternMalformed, kPatternMalformed, 0xFF}),
              LoadCopyComparePatternTable(
                  Put("Config/Bad.ini", "[CopyCmpPattern]\r\n0=5a\r\n1=ZZ\r\n2=1G\r\n3=0xFF\r\n")));
}

// Other code reaches the page through this global, so it must name the live page and be null once
// that page is destroyed.
TEST_F(ConfigFileTest, PagePointerNeverOutlivesThePage) {
    {
        CParameterPage page;
        EXPECT_EQ(&page, g_ParameterPage);
        {
            CParameterPage helper(false);  // a data holder does not take the pointer
            EXPECT_EQ(&page, g_ParameterPage);
        }
        // The helper's destructor has run by now and must leave a pointer that belongs to another
        // page alone.
        EXPECT_EQ(&page, g_ParameterPage);
    }
    EXPECT_EQ(nullptr, g_ParameterPage);
}

TEST_F(ConfigFileTest, UnsafeConfigurationNamesReachNoFile) {
    CParameterPage page;
    // Appended to the Config folder, this name would lead one level up to Setting.ini; the path
    // builder leaves the path empty instead.
    Select(&page, "../Setting");
    EXPECT_TRUE(page.m_ConfigPath.empty());
    page.cfg.TIMEOUT = 1;
    page.SaveConfig();  // nothing to write to
    // A file that does not exist reads as empty text, so this shows that the save created nothing
    // outside the Config folder.
    EXPECT_EQ("", Read("Setting.ini"));
}

}  // namespace
