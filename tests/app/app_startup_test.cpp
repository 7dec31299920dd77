// Start-up pieces of the station without a window: page set, caption, ignored-volume map,
// signed-firmware start and the exit code.
#include "app/app_startup.h"

#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <sstream>

#include "app/config_summary.h"
#include "app/run_globals.h"
#include "app/switch_block.h"
#include "app/unproduced_drives.h"
#include "config/config_globals.h"
#include "config/signing.h"
#include "device/utilities.h"
#include "platform/file_io.h"
#include "platform/paths.h"
#include "support/signing_keys.h"
#include "support/station_fixture.h"

namespace {

class StartupTest : public mptest::StationTest {
protected:
    void SetUp() override {
        StationTest::SetUp();
        ResetSwitchBlock();
        for (auto& c : g_PortErrorCode) c = 0;
    }
    void TearDown() override {
        for (auto& c : g_PortErrorCode) c = 0;
        ResetSwitchBlock();
        StationTest::TearDown();
    }
    void CopyFile(const std::string& from, const std::string& relative) {
        std::ifstream in(from, std::ios::binary);
        std::stringstream data;
        data << in.rdbuf();
        Put(relative, data.str());
    }
    void PutKeys(char firstPrivateByte = 1) {
        Put("RSAKey/A/public.bin", std::string(256, '\x02'));
        Put("RSAKey/A/private.bin", std::string(1, firstPrivateByte) + std::string(255, '\x03'));
    }
    std::vector<std::string> Texts() {
        std::vector<std::string> out;
        for (const auto& e : messages_.Entries()) out.push_back(e.caption + ": " + e.text);
        return out;
    }
};

}  // namespace

TEST_F(StartupTest, PortFailMaskAndItsEightBitExitStatus) {
    struct Case {
        std::vector<std::pair<int, int>> codes;  // port, code
        std::vector<int> unproduced;             // ports noted by the scan (0: without a port)
        int mask;
        int status;
    } cases[] = {
        {{}, {}, 0x12345678, 0xF8},                   // no port ran
        {{{5, 0x41}}, {}, 0x10, 0x10},                // ports 1..4 never ran
        {{{1, 255}, {2, 255}}, {}, 0, 0},             // every port that ran passed
        {{{3, 0x22}, {16, 0x30}}, {}, 0x8004, 0x84},  // port 16 keeps the status non-zero
        {{{9, 0x41}, {10, 255}}, {}, 0x100, 0x80},    // only port 9: never exit 0
        {{{1, 2}, {7, 9}, {8, 9}}, {}, 0xC1, 0xC1},
        // Workers that ended before the engine: the drive did not open, memory was short.
        {{{1, 255}, {2, 0xFF50}, {3, 0x58}}, {}, 0x6, 0x6},
        // Drives the scan saw but no run produced: refused (No Card !) on port 4, one that
        // lost its port to another drive (bit 31).
        {{{1, 255}}, {4}, 0x8, 0x8},
        {{{1, 255}}, {0}, static_cast<int>(0x80000000u), 0x80},
        {{}, {4, 0}, 0x12345678, 0xF8},  // nothing ran at all
    };
    for (const auto& c : cases) {
        for (auto& code : g_PortErrorCode) code = 0;
        for (auto [port, code] : c.codes) g_PortErrorCode[port - 1] = code;
        ClearUnproducedDrives();
        for (int port : c.unproduced) NoteUnproducedDrive(port, "No Card !");
        EXPECT_EQ(c.mask, ExitCodeOf(1));
        EXPECT_EQ(0, ExitCodeOf(0));
        EXPECT_EQ(c.status, ExitStatusOf(ExitCodeOf(1)));
    }
    ClearUnproducedDrives();
    EXPECT_EQ("MPSTATION_EXIT_CODE=0x12345678", ExitCodeLine(0x12345678));
    EXPECT_EQ("MPSTATION_EXIT_CODE=0x00008004", ExitCodeLine(0x8004));
}

TEST_F(StartupTest, PageSetFollowsTheModeSwitches) {
    struct Case {
        const char* settings;
        std::vector<int> slots;
        const char* firstCaption;
    } cases[] = {
        {"", {0, 2, 3, 6, 8, 10}, "Test"},
        {"[FUNCTION]\nPHYMODIFY=1\n[OPTION]\nEnPirelMode=1\n", {0, 2, 3, 6, 7, 8, 10, 17}, "Test"},
        {"[FUNCTION]\nBeQCTool=1\n[OPTION]\nENABLECLEARSMARTTOOL=1\n", {0, 16}, "QC"},
        {"[OPTION]\nENABLECLEARSMARTTOOL=1\n", {13}, "Test"},
    };
    for (const auto& c : cases) {
        ResetSwitchBlock();
        Put("RAR_UD/Setting.set", c.settings);
        ReadModeOptions();
        int flags[kPageSlots];
        EXPECT_EQ(static_cast<int>(c.slots.size()), SelectPages(flags)) << c.settings;
        std::vector<int> enabled;
        for (int i = 0; i < kPageSlots; ++i)
            if (flags[i]) enabled.push_back(i);
        EXPECT_EQ(c.slots, enabled) << c.settings;
        EXPECT_STREQ(c.firstCaption, PageCaption(PAGE_MAIN));
    }
    EXPECT_STREQ("Self Test Result", PageCaption(PAGE_SELF_TEST_RESULT));
    EXPECT_STREQ("", PageCaption(1));
}

TEST_F(StartupTest, CaptionAndToolVersion) {
    EXPECT_EQ("D0505A", ToolVersionFromCaption(kFrameTemplateCaption));
    EXPECT_EQ("", ToolVersionFromCaption("no pieces here"));
    const std::string head = "TYX Mass Production Tool" + std::string(37, ' ');
    EXPECT_EQ(head + "  - TY4810 Partial DRAM Non-IM  D0505A -     Line 3",
              ComposeFrameCaption(kFrameTemplateCaption, "Line 3"));
    EXPECT_STREQ("D0505A", g_ToolVersion);
    g_BeQCTool = 1;
    EXPECT_EQ("Partial DRAM Non-IM - TY7300 QC Tool D0505A -     Line 3",
              ComposeFrameCaption(kFrameTemplateCaption, "Line 3"));
    g_ENABLECLEARSMARTTOOL = 1;  // tested before the QC form
    EXPECT_EQ("Partial DRAM Non-IM - TY4810  Clear S.M.A.R.T. Tool Version 1.7(D0505A)",
              ComposeFrameCaption(kFrameTemplateCaption, "Line 3"));
}

TEST_F(StartupTest, BypassVolumeMapMarksCapitalLettersOnly) {
    EXPECT_EQ(0, ReadBypassVolumeMap());  // no map
    Put("Drives/C/TYX_Port_Info/BypassVol.map", "[MAP]\nVOL=D, e F,\n");
    EXPECT_EQ(1, ReadBypassVolumeMap());
    EXPECT_EQ(1, g_BypassVolume['D' - 'A']);
    EXPECT_EQ(0, g_BypassVolume['E' - 'A']);
    EXPECT_EQ(1, g_BypassVolume['F' - 'A']);
    Put("Drives/C/TYX_Port_Info/BypassVol.map", "[MAP]\nVOL=e,\n");
    EXPECT_EQ(0, ReadBypassVolumeMap());
    EXPECT_EQ(0, g_BypassVolume['D' - 'A']);
}

TEST_F(StartupTest, SignedFirmwareStartReportsEachFailure) {
    mp::DynLib lib;
    // No library.
    EXPECT_EQ(0, StartSignedFirmwareMode(&lib));
    // A file that is no library.
    Put("MSSHA256DLL.dll", "not a library");
    EXPECT_EQ(0, StartSignedFirmwareMode(&lib));
    // A library without the second entry.
    CopyFile(FAKE_SIGN_PARTIAL, "MSSHA256DLL.dll");
    EXPECT_EQ(0, StartSignedFirmwareMode(&lib));
    lib.Unload();
    // The full library, but no key files, then a key of 300 bytes, then a refused key.
    CopyFile(FAKE_SIGN_FULL, "MSSHA256DLL.dll");
    EXPECT_EQ(0, StartSignedFirmwareMode(&lib));
    lib.Unload();
    PutKeys();
    Put("RSAKey/A/public.bin", std::string(300, '\x02'));
    EXPECT_EQ(0, StartSignedFirmwareMode(&lib));
    lib.Unload();
    PutKeys(static_cast<char>(0xEE));
    EXPECT_EQ(0, StartSignedFirmwareMode(&lib));
    lib.Unload();
    const std::string keyPath = Home() + "/RSAKey/A/public.bin";
    const std::vector<std::string> expected = {
        "WARNNING: Load MSSha256 DLL fail,Error Code=126",
        "WARNNING: Load MSSha256 DLL fail,Error Code=193",
        "WARNNING: Load MSSHA256 DLL API fail,Error Code=2",
        "WARNNING: Cannot Open " + keyPath,
        "WARNNING: Cannot Open " + keyPath,
        "Error: Import key pair fail! The signing library refused public.bin and private.bin of " +
            Home() + "/RSAKey/A as one key pair (code 5): check both key files.",
    };
    EXPECT_EQ(expected, Texts());
    bool nullEntry = false;
    for (const auto& line : debug_.Lines())
        nullEntry |= line == "Null dll_DESTORY_PRIVATE_PUBLIC_KEYPAIR\n";
    EXPECT_TRUE(nullEntry);

    messages_.Clear();
    PutKeys();
    EXPECT_EQ(1, StartSignedFirmwareMode(&lib));
    EXPECT_TRUE(messages_.Entries().empty());
}

// The station's own signing library with generated key pairs; a pair whose halves do not
// belong together is refused at the import.
TEST_F(StartupTest, SignedFirmwareStartWithTheStationLibrary) {
    mp::DynLib lib;
    CopyFile(SIGN_LIBRARY, "MSSHA256DLL.dll");
    mptest::PutTestKeys(Home());
    EXPECT_EQ(1, StartSignedFirmwareMode(&lib));
    EXPECT_TRUE(messages_.Entries().empty());
    EXPECT_EQ(0, memcmp(g_SignBuffers.publicKey, mptest::TestKeyPair(0).publicKey, 256));
    EXPECT_EQ(std::vector<uint8_t>(256, 0),
              std::vector<uint8_t>(g_SignBuffers.privateKey, g_SignBuffers.privateKey + 256));
    lib.Unload();
    Put("RSAKey/A/private.bin", Read("RSAKey/B/private.bin"));
    EXPECT_EQ(0, StartSignedFirmwareMode(&lib));
    EXPECT_EQ(
        std::vector<std::string>{
            "Error: Import key pair fail! The signing library refused public.bin and private.bin "
            "of " +
            Home() + "/RSAKey/A as one key pair (code 2): check both key files."},
        Texts());
}

// A station folder without its tool settings says which folder the station used and where
// that came from, so a mistyped MPSTATION_HOME is found.
TEST_F(StartupTest, MissingToolSettingsNameTheStationFolder) {
    const char* old = std::getenv("MPSTATION_HOME");
    const std::string kept = old ? old : "";
    const std::string typo = Home() + "/statoin";
    setenv("MPSTATION_HOME", typo.c_str(), 1);
    mp::SetProgramFolderOverride(typo);
    const std::string noFolder = ToolSettingsProblem();
    mp::MakeFolders(typo);
    const std::string noFile = ToolSettingsProblem();
    mp::SetProgramFolderOverride(Home());
    if (old)
        setenv("MPSTATION_HOME", kept.c_str(), 1);
    else
        unsetenv("MPSTATION_HOME");
    EXPECT_EQ("The station folder " + typo + " (MPSTATION_HOME=" + typo +
                  ") does not exist: the station starts on its built-in settings",
              noFolder);
    EXPECT_EQ(typo + "/RAR_UD/Setting.set is missing in the station folder " + typo +
                  " (MPSTATION_HOME=" + typo + "): the station starts on its built-in settings",
              noFile);
}

TEST_F(StartupTest, ConfigurationSummaryAndStartSelection) {
    Put("Config/Line A.ini", "[TEST]\nFLASHNAME=B58R TLC\n");
    Put("Config/Line B.ini", "[TEST]\nFLASHNAME=N48R QLC\nISP_TYPE=1\n");
    EXPECT_EQ(
        std::string(23, ' ') +
            "== Current Parameter setting ==\r\nFlash:   B58R TLC\r\nFirmware:   ISP4810.bin\n",
        FormatConfigSummary("Line A"));
    EXPECT_EQ(std::string(23, ' ') +
                  "== Current Parameter setting ==\r\nFlash:   N48R QLC\r\nFirmware:   \n",
              FormatConfigSummary("Line B"));
    EXPECT_EQ("", FormatConfigSummary(""));

    ASSERT_EQ(1, LoadConfigNameList());
    struct Case {
        const char* settings;
        int index;
    } cases[] = {
        {"", 0},
        {"[INITIAL]\nLISTNO=Line B\n", 1},
        {"[OPTION]\nDEFAULT_INI_SELECT=Line A\n[INITIAL]\nLISTNO=Line B\n", 0},
        {"[INITIAL]\nLISTNO=line b\n", 0},  // case-sensitive
    };
    for (const auto& c : cases) {
        Put("RAR_UD/Setting.set", c.settings);
        EXPECT_EQ(c.index, InitialConfigIndex()) << c.settings;
    }
}
