// The SSD Information reads against the simulated bench: the summary of an ISP drive, of
// drives outside the ISP and of a drive whose reply ends after the capacity; the tester
// version for the four attach cases; the CardMode and CID Setting reports with their failure
// texts; the Display All read.
#include "results/ssd_information.h"

#include <gtest/gtest.h>

#include "device/device_tables.h"
#include "device/run_globals.h"
#include "platform/message_sink.h"
#include "results/psid_sector.h"
#include "support/bench_fixture.h"

namespace {

constexpr const char* kBench =
    "[DRIVE1]\nSTAGE=ISP\nFLASHNAME=KIOXIA BiCS4 TLC 256Gb\nCAPACITY=500118192\nCES=2\n"
    "CHANNELS=4\nMODEL=SIM SSD 256\nSERIAL=SN0001\nFIRMWARE=FW01\n"
    "[DRIVE2]\nSTAGE=MPISP\n"
    "[DRIVE3]\nSTAGE=ROM\n"
    "[DRIVE4]\nSTAGE=ISP\nIOSETTING=ECHO\nCHIPVERSION=7\nREJECT=CD\n"
    "CHANGE1=CID 420 10\n"
    "[DRIVE5]\nSTAGE=ISP\nATTACH=BOARD\nBOARDDATE=74/0612\n"
    "[DRIVE6]\nSTAGE=ISP\nATTACH=BRIDGE\n"
    "[DRIVE7]\nSTAGE=ISP\nREJECT=12\n"
    "[DRIVE8]\nSTAGE=ISP\nREJECT=2A\n"
    "[DRIVE9]\nSTAGE=ISP\nFLASHIDFAILS=2\n";

class SsdInformationReadTest : public mptest::BenchTest {
protected:
    void SetUp() override {
        BenchTest::SetUp();
        g_MpRunActive = 0;
        LoadBench(kBench);
        for (int p = 1; p <= 9; ++p) {
            HubConnect[p] = 1;
            g_PortDriveId[p] = static_cast<uint8_t>(p);
        }
        g_AttachKind = ATTACH_DIRECT;
        g_BridgeIoMode = 0;
    }
    void TearDown() override {
        for (int p = 1; p <= 16; ++p) {
            HubConnect[p] = 0;
            g_PortDriveId[p] = 0;
        }
        g_AttachKind = ATTACH_DIRECT;
        g_BridgeIoMode = 0;
        BenchTest::TearDown();
    }
    std::vector<std::string> Texts() const {
        std::vector<std::string> t;
        for (const auto& m : messages_.Entries()) t.push_back(m.caption + "|" + m.text);
        return t;
    }
};

TEST_F(SsdInformationReadTest, IspDriveFillsEveryBox) {
    SsdDriveState state;
    const SsdDriveSummary s = ReadSsdDriveSummary(1, &state);
    EXPECT_TRUE(Texts().empty());
    EXPECT_EQ(" - ", *s.testerVersion);
    EXPECT_EQ("AB", *s.icVersion);
    EXPECT_EQ("500118192", *s.totalLba);
    EXPECT_EQ("TLC", *s.cellType);
    EXPECT_EQ("KIOXIA BiCS4 TLC 256Gb", *s.flashName);
    EXPECT_EQ("8", *s.dieNumber);
    EXPECT_EQ("200", *s.pureSpare);
    EXPECT_EQ("ISPSIM01", *s.realIspVersion);
    EXPECT_NE(" - ", *s.serial);
    EXPECT_NE(" - ", *s.model);
    EXPECT_EQ("0", *s.originalBad);
    EXPECT_TRUE(s.readButtonsEnabled);
    EXPECT_TRUE(state.ispMode && state.ispBlockKnown && state.infoBlockKnown);
    EXPECT_EQ(0x98, s.flashIds[1][3][0]);
    EXPECT_EQ(0, s.flashIds[2][0][0]);  // only two CEs

    const SsdReportTexts card = ReadCardModeReport(1, state);
    ASSERT_TRUE(card.cardMode);
    EXPECT_EQ(0u, card.cardMode->find("MP Flash Select: KIOXIA BiCS4 TLC 256Gb\r\n"));
    EXPECT_NE(std::string::npos, card.cardMode->find("Dram ODT : 60 Ohm \r\n"));
    EXPECT_FALSE(card.cidSetting);
    // The drive's firmware carries TCG: the PSID shows only its last four characters.
    ASSERT_EQ(1, mptest::StorePsidMsid(1, "PSIDSECRET0123456789ABCDEFGHWXYZ", "MSIDPUBLIC123456"));
    const SsdReportTexts cid = ReadCidSettingReport(1, state);
    ASSERT_TRUE(cid.cidSetting);
    EXPECT_NE(std::string::npos,
              cid.cidSetting->find("Support TCG Opal\r\nPSID:" + std::string(28, '*') +
                                   "WXYZ\r\n"
                                   "MSID:MSIDPUBLIC123456\r\n"));
    EXPECT_EQ(std::string::npos, cid.cidSetting->find("SECRET"));
    EXPECT_EQ(1024u, ReadFlashIdsForDisplay(1).size());
    EXPECT_TRUE(Texts().empty());
}

TEST_F(SsdInformationReadTest, DrivesOutsideTheIspShowDashes) {
    SsdDriveState state;
    SsdDriveSummary s = ReadSsdDriveSummary(2, &state);  // MPISP
    EXPECT_EQ((std::vector<std::string>{"|It is not ISP mode!!"}), Texts());
    EXPECT_FALSE(state.ispMode);
    EXPECT_EQ("500118192", *s.totalLba);
    for (const auto* box :
         {&s.serial, &s.model, &s.firmware, &s.realIspVersion, &s.currentSata, &s.originalBad,
          &s.totalBad, &s.pretestBad, &s.runtimeBad, &s.cidSata, &s.dieNumber})
        EXPECT_EQ(" - ", box->value_or("unset"));
    // No info block known: the CardMode report cannot read its parameters.
    messages_.Clear();
    const SsdReportTexts card = ReadCardModeReport(2, state);
    EXPECT_EQ("Get CardMode information fail.", card.cardMode.value_or(""));

    // ROM code knows no page size: the read ends after "Total LBA", the buttons stay off.
    messages_.Clear();
    s = ReadSsdDriveSummary(3, &state);
    EXPECT_EQ((std::vector<std::string>{"|It is not ISP mode!!"}), Texts());
    EXPECT_TRUE(s.totalLba);
    EXPECT_FALSE(s.cellType);
    EXPECT_FALSE(s.serial);
    EXPECT_FALSE(s.readButtonsEnabled);
}

TEST_F(SsdInformationReadTest, OutsideTheIspTheInfoBlockPageHoldsTheParameters) {
    SsdDriveState state;
    state.ispMode = false;
    state.infoBlockKnown = true;
    state.infoBlock = 2;
    state.ispBlockKnown = false;
    const SsdReportTexts card = ReadCardModeReport(1, state);
    ASSERT_TRUE(card.cardMode);
    EXPECT_NE(std::string::npos, card.cardMode->find("Page size : 16k\r\n"));
    EXPECT_NE(std::string::npos, card.cardMode->find("CardMode0 : 0x00 \r\nCardMode1 : 0x00"));
    EXPECT_NE(std::string::npos, card.cardMode->find("MP Flash Select: \r\n"));
}

TEST_F(SsdInformationReadTest, FailuresLandInTheirBoxes) {
    SsdDriveState state;
    const SsdDriveSummary s = ReadSsdDriveSummary(4, &state);
    EXPECT_EQ("7, Unknown or new version", *s.icVersion);
    // An echoed IO reply leaves out both IO sections.
    const SsdReportTexts card = ReadCardModeReport(4, state);
    EXPECT_EQ(std::string::npos, card.cardMode->find("ODT & Driving"));
    EXPECT_NE(std::string::npos, card.cardMode->find("Pretest Header"));
    // TCG in the record, PSID/MSID refused.
    const SsdReportTexts cid = ReadCidSettingReport(4, state);
    EXPECT_EQ("Get PSID/MSID information fail.", cid.cidSetting.value_or(""));
    // A failing CID page read: the CardMode box stays empty, the text goes to CID Setting.
    ReadSsdDriveSummary(7, &state);
    EXPECT_EQ("Get CID information fail.", ReadCidSettingReport(7, state).cidSetting.value_or(""));
    const SsdReportTexts failed = ReadCardModeReport(7, state);
    EXPECT_EQ("", failed.cardMode.value_or("unset"));
    EXPECT_EQ("Get CID information fail.", failed.cidSetting.value_or(""));

    // No drive at the port.
    messages_.Clear();
    g_PortDriveId[4] = 40;
    ReadSsdDriveSummary(4, &state);
    EXPECT_EQ((std::vector<std::string>{"|Open disk fail"}), Texts());
    messages_.Clear();
    EXPECT_TRUE(ReadFlashIdsForDisplay(4).empty());
    EXPECT_EQ((std::vector<std::string>{"|Open disk fail"}), Texts());
}

TEST_F(SsdInformationReadTest, ReadsThatEndTheSummary) {
    const struct {
        int port;
        bool hubConnected;
        const char* message;  // nullptr: none
        bool chipShown;
    } cases[] = {
        {8, true, "|Read chip version information fail", false},
        {9, true, "|Read disk information fail", true},
        {1, false, nullptr, false},  // no usable drive at the port: ends without a word
    };
    for (const auto& c : cases) {
        messages_.Clear();
        HubConnect[c.port] = c.hubConnected ? 1 : 0;
        SsdDriveState state;
        const SsdDriveSummary s = ReadSsdDriveSummary(c.port, &state);
        HubConnect[c.port] = 1;
        EXPECT_EQ(c.message ? std::vector<std::string>{c.message} : std::vector<std::string>{},
                  Texts())
            << c.port;
        EXPECT_TRUE(s.testerVersion) << c.port;
        EXPECT_EQ(c.chipShown, s.icVersion.has_value()) << c.port;
        EXPECT_FALSE(s.totalLba) << c.port;
        EXPECT_FALSE(s.flashIdsRead) << c.port;
        EXPECT_FALSE(s.readButtonsEnabled) << c.port;
    }
    // Display All: the refused reply has its own message, with OK and Cancel.
    messages_.Clear();
    EXPECT_TRUE(ReadFlashIdsForDisplay(9).empty());
    ASSERT_EQ(1u, messages_.Entries().size());
    EXPECT_EQ("ERROR|Read Flash ID fail.", Texts()[0]);
    EXPECT_EQ(static_cast<unsigned>(mp::MB_OKCANCEL), messages_.Entries()[0].style);
}

TEST_F(SsdInformationReadTest, TesterVersionByAttachKind) {
    const struct {
        int port, attach, ioMode;
        const char* text;
    } cases[] = {
        {1, ATTACH_DIRECT, 0, " - "},
        {5, ATTACH_TESTER_BOARD, 1, "-06-12"},      // year byte 74: no year
        {5, ATTACH_TESTER_BOARD, 0, "TB-1.02.00"},  // the version page's first 10 characters
        {6, ATTACH_GENESYS_BRIDGE, 2, "R"},         // bytes 32..35 of the bridge's page
        {1, ATTACH_TESTER_BOARD, 1, " - "},         // no board behind it: the command fails
    };
    for (const auto& c : cases) {
        g_AttachKind = c.attach;
        g_BridgeIoMode = c.ioMode;
        SsdDriveState state;
        const SsdDriveSummary s = ReadSsdDriveSummary(c.port, &state);
        EXPECT_EQ(0u, s.testerVersion.value_or("unset").find(c.text)) << c.port << " " << c.ioMode;
    }
}

TEST_F(SsdInformationReadTest, NothingOpensDuringARun) {
    g_MpRunActive = 1;
    SsdDriveState state;
    const SsdDriveSummary s = ReadSsdDriveSummary(1, &state);
    g_MpRunActive = 0;
    EXPECT_FALSE(s.icVersion);
    EXPECT_EQ((std::vector<std::string>{"|Thread is running"}), Texts());
}

}  // namespace
